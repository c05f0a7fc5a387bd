// qmtool run as a child process by the tests that need more than a shell
// gives: a file-size limit of its own (RLIMIT_FSIZE), its pid to kill, and
// whether a signal ended it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace qm::test {

// Starts qmtool with `args`, its standard output and error going to `log`;
// `fileLimit` (bytes, 0: none) becomes its RLIMIT_FSIZE.  The child's pid.
inline pid_t startQmtool(const std::vector<std::string>& args, const std::filesystem::path& log, rlim_t fileLimit = 0) {
  std::vector<std::string> argv{qmtoolPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(126);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  // The tests send these: not ignored, whatever started the test program.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  if (fileLimit) {
    const rlimit limit{fileLimit, fileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::execv(raw[0], raw.data());
  _exit(127);
}

struct ToolRun {
  bool signalled = false;
  int exitCode = -1;
  std::string out;
};

// startQmtool() waited for, with what it wrote.
inline ToolRun runQmtool(const std::vector<std::string>& args, const std::filesystem::path& log, rlim_t fileLimit = 0) {
  const pid_t pid = startQmtool(args, log, fileLimit);
  ToolRun run;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.signalled = WIFSIGNALED(status);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

// The line of qmtool's output that starts "result: ", or an empty string.
inline std::string resultLine(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("result: ")) return line;
  return {};
}

// A Unicode source store of about 5 MB (8 folders of mails with 40 KB
// attachments): more than the small disks and file-size limits of the
// storage fault tests take.  qmtool make-store's exit status.
inline int makeLargeSource(const std::filesystem::path& path) {
  return run(quoted(qmtoolPath()) + " make-store " + quoted(path) +
             " --layout unicode --folders 8 --items 400 --attachment-kb 40 --seed 7");
}

}  // namespace qm::test
