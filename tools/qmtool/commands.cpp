#include "qmtool/commands.h"

namespace qmtool {

std::span<const Command> commands() {
  static const Command kCommands[] = {
      {"version", [](const std::vector<std::string>&) { return 0; }},
      {"make-store", [](const std::vector<std::string>& a) { int runMakeStore(const std::vector<std::string>&); return runMakeStore(a); }},
  };
  return kCommands;
}

}  // namespace qmtool
