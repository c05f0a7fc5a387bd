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

int usage() {
  std::fputs(
      "usage: qmtool <command> [options]\n"
      "commands:\n"
      "  probe FILE                 print the store layout\n"
      "  index FILE [--btree]       build the store index and print its figures\n"
      "  list FILE [--btree] [--json]        folders and items of a store\n"
      "  show FILE NODEID [--btree] [--json] every field of one record\n"
      "  scan FILE [--btree] [--json]        what a scan reports: folders, items, log rows\n"
      "  convert FILE OUT.pst [options]      save the store as a new PST (run without options for them)\n"
      "  make-store OUT --layout L [options] write a synthetic store for tests and benchmarks\n"
      "every command that reads a store takes --progress: \"progress: done/total phase\" lines on stderr\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A file that reaches the process's file-size limit must fail its write
  // with EFBIG, which the save reports, not end the process unannounced.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) return usage();
  const std::string_view cmd = argv[1];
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
