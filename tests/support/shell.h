// Runs a command through /bin/sh for a test: its exit status and what it
// wrote to standard output and standard error, in one string.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qm::test {

struct CommandOutput {
  int status = -1;  // -1: it did not start or did not exit by itself
  std::string out;
};

inline CommandOutput shell(const std::string& command) {
  CommandOutput r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace qm::test
