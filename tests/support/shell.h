// Runs a command through /bin/sh for a test: its exit status and what it
// wrote to standard output (with standard error too, for shell()).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qm::test {

struct CommandOutput {
  int status = -1;  // -1: it did not start or did not exit by itself
  std::string out;
};

// Standard output only: standard error goes where `command` sends it (this
// process's own unless it says otherwise).
inline CommandOutput commandOutput(const std::string& command) {
  CommandOutput r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Standard output and standard error in one string.
inline CommandOutput shell(const std::string& command) { return commandOutput(command + " 2>&1"); }

}  // namespace qm::test
