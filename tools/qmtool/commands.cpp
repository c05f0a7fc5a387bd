#include "qmtool/commands.h"

namespace qmtool {

std::span<const Command> commands() {
  static const Command kCommands[] = {
      {"version", [](const std::vector<std::string>&) { return 0; }},
  };
  return kCommands;
}

}  // namespace qmtool
