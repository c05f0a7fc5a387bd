#include "qmtool/commands.h"

namespace qmtool {

std::span<const Command> commands() {
  static const Command kCommands[] = {
      {"probe", runProbe},
      {"index", runIndex},
      {"make-store", [](const std::vector<std::string>& a) { int runMakeStore(const std::vector<std::string>&); return runMakeStore(a); }},
  };
  return kCommands;
}

}  // namespace qmtool
