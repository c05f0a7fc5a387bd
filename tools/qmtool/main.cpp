// qmtool: the headless driver of the engine, for tests, benchmarks and checks
// from outside.  Its output is stable: scripts read it.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace {

void printUsage(std::FILE* to) {
  std::fputs("usage: qmtool <command> [options]\ncommands:\n", to);
  for (const auto& c : qmtool::commands()) std::fprintf(to, "  %s %s\n", c.name, c.help);
  std::fputs("every command that reads a store takes --progress: \"progress: done/total phase\" lines on stderr\n", to);
}

int usage() {
  printUsage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A file that reaches the process's file-size limit must fail its write
  // with EFBIG, which the save reports, not end the process unannounced.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) return usage();
  const std::string_view cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") {
    printUsage(stdout);
    return 0;
  }
  if (cmd == "--version") {
    std::printf("qmtool %s\n", QM_VERSION);
    return 0;
  }
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--progress")
      qmtool::printProgress(true);
    else
      args.emplace_back(argv[i]);
  }
  for (const auto& c : qmtool::commands())
    if (cmd == c.name) return c.run(args);
  return usage();
}
