#include "qmtool/commands.h"

namespace qmtool {

std::span<const Command> commands() {
  static const Command kCommands[] = {
      {"probe", runProbe},
      {"index", runIndex},
      {"list", runList},
      {"show", runShow},
      {"make-store", runMakeStore},
      {"scan", runScan},
      {"convert", runConvert},
      {"save-item", runSaveItem},
  };
  return kCommands;
}

}  // namespace qmtool
