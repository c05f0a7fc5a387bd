// One cancel request shared by whoever starts a job and the job itself: the
// window (or a signal handler, or a test) calls cancel(), the job polls
// cancelled() between pages, nodes and items.  The layout probe, the index
// builders and the save walk all watch the same flag, so one request ends
// whatever step is running.  Safe to use from any thread.
#pragma once

#include <atomic>

namespace qm {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel() { m_flag.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return m_flag.load(std::memory_order_relaxed); }
  // Clears a request, for a token reused by the next job.
  void reset() { m_flag.store(false, std::memory_order_relaxed); }

  // The flag itself, for the readers that take a plain atomic (the layout
  // probe, the index builders).
  const std::atomic<bool>& flag() const { return m_flag; }

 private:
  std::atomic<bool> m_flag{false};
};

}  // namespace qm
