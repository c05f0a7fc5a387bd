/*
 * Counts usable cores from the process's CPU affinity mask, falling back to the machine's hardware
 * thread count.
 */
#include "base/threads.h"

#include <sched.h>

#include <algorithm>

namespace qm {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency() returns 0 when unknown, so max keeps the result at least 1.
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace qm
