#include "qmtool/commands.h"

namespace qmtool {

std::span<const Command> commands() {
  static const Command kCommands[] = {
      {"probe", runProbe},
      {"index", runIndex},
  };
  return kCommands;
}

}  // namespace qmtool
