// qmtool: the headless driver of the engine, for tests, benchmarks and checks
// from outside.  Its output is stable: scripts read it.
#include <signal.h>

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

// Ctrl-C or SIGTERM stops a conversion as the window's Stop does: the save
// ends as stopped (an existing store it was adding to is put back as it
// was) and prints its counts.  A second signal ends the process at once.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void stopOnSignal(int signal) {
  g_stopSignal = signal;
  qmtool::commandCancel().cancel();
}

void stopOnSignals() {
  (void)qmtool::commandCancel();  // made before a handler can reach it
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal the shell chose to ignore (a background job's SIGINT) stays
    // ignored.
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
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
  if (cmd == "convert") stopOnSignals();
  for (const auto& c : qmtool::commands())
    if (cmd == c.name) {
      const int status = c.run(args);
      // Stopped by a signal: the shell's status for one.
      return g_stopSignal ? 128 + g_stopSignal : status;
    }
  return usage();
}
