// A small work-sharing loop: tasks numbered 0 .. count-1 taken in turn by a
// few threads, the calling one among them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace qm {

// The cores this process may run on: those of its CPU affinity (taskset, a
// container's CPU set), not every core of the machine; at least 1.
unsigned usableCores();

// Runs task(0) ... task(count - 1) on up to `threads` threads, the calling
// one among them, and returns when all are done.  A thread that cannot be
// started leaves its share to the others.
template <class Task>
void eachOnThreads(std::size_t count, unsigned threads, const Task& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t extra = std::min<std::size_t>(threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0);
  for (std::size_t i = 0; i < extra; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads do the work
    }
  }
  work();
  for (auto& t : helpers) t.join();
}

}  // namespace qm
