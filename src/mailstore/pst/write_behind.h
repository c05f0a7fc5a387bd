// Writes to a file handed to a thread of its own, done in the order given,
// so that the one who fills the buffers goes on while the kernel copies
// them.  At most a few writes wait at once; the first that fails stops the
// rest and is told to the caller by failure().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace qm::mailstore::pst {

class WriteBehind {
 public:
  // Writes to `fd`, which stays open while this lives; `depth` writes may
  // wait at once.  Without a thread to be had, writes are done in write().
  explicit WriteBehind(int fd, std::size_t depth = 2);
  // Waits for the writes handed over (a failure among them is dropped).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Hands `bytes` over to be written at `offset`, waiting while `depth`
  // writes wait.  Nothing more is written once a write failed.
  void write(std::uint64_t offset, Bytes bytes);
  // Waits until every write handed over is done.
  void drain();
  // The errno of the first write that failed (ENOSPC for one that wrote
  // nothing without an error); 0 while none did.
  int failure() const;
  // An empty buffer of a write done, its capacity kept for reuse.
  Bytes spare();

 private:
  void run();
  void startOnDisk(std::uint64_t offset, std::size_t size);

  const int fd_;
  const std::size_t depth_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_, as is everything below.
  std::deque<std::pair<std::uint64_t, Bytes>> pending_;
  bool writing_ = false;  // the thread holds a write taken from pending_
  bool stop_ = false;
  int failure_ = 0;
  std::vector<Bytes> spares_;
  // The thread's own: the written bytes not yet sent on to the disk, one
  // run of writes one after another.
  static constexpr std::uint64_t kDiskRun = 8u << 20;
  std::uint64_t runStart_ = 0, runEnd_ = 0;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace qm::mailstore::pst
