// One step of a whole-run benchmark in a child process of its own, so that
// the peak memory the kernel reports (ru_maxrss) is that step's alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace qm::bench {

struct StepResult {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
  double cpuSeconds = 0;  // user and system time: steadier than wall time on a busy machine
};

// Runs `step` (its return value is the child's exit status) in a child process.
inline StepResult inChild(const std::function<int()>& step) {
  using Clock = std::chrono::steady_clock;
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int rc = step();
    std::fflush(stdout);
    ::_exit(rc);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
  const auto cpu = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, std::chrono::duration<double>(Clock::now() - start).count(),
          usage.ru_maxrss, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

}  // namespace qm::bench
