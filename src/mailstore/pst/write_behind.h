// Writes to a file handed to a thread of its own, done in the order given,
// so that the one who fills the buffers goes on while the kernel copies
// them.  At most a few writes wait at once; the first that fails stops the
// rest and is told to the caller by failure().  As the file grows, what is
// written is made durable on a second thread, so that the flush that ends
// the file finds little left to wait for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace qm::mailstore::pst {

class WriteBehind {
 public:
  static constexpr std::uint64_t kDurableRun = 32u << 20;

  // Writes to `fd`, which stays open while this lives; `depth` writes may
  // wait at once, and every `durableRun` bytes written the file's data is
  // flushed to the disk (fdatasync) behind the writes.  Without a thread to
  // be had, writes are done in write() and nothing is flushed; a
  // `durableRun` of 0 leaves all flushing to the owner.
  explicit WriteBehind(int fd, std::size_t depth = 8, std::uint64_t durableRun = kDurableRun);
  // Waits for the writes handed over (a failure among them is dropped).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Work on the bytes of a write done by the thread that writes them, just
  // before it writes them.
  using Finish = std::function<void(std::span<std::uint8_t>)>;

  // Hands `bytes` over to be written at `offset`, waiting while `depth`
  // writes wait; `finish`, when given, is done on them first.  Nothing more
  // is written (or finished) once a write failed.
  void write(std::uint64_t offset, Bytes bytes, Finish finish = {});
  // Waits until every write handed over is done.
  void drain();
  // As drain(), and waits for a flush to the disk under way.  A flush of the
  // caller's own that follows then reports every failure not yet told by
  // failure(): the system tells a failed write-back to one flush only.
  void settle();
  // The errno of the first write or flush that failed (ENOSPC for a write
  // that wrote nothing without an error); 0 while none did.
  int failure() const;
  // How many flushes to the disk were done behind the writes.
  std::size_t durableFlushes() const;
  // The buffer of a write done, for reuse: it still holds the bytes of that
  // write (refilling it costs no zeroing).  Empty when there is none.
  Bytes spare();

 private:
  void run();
  void flushRuns();
  void startOnDisk(std::uint64_t offset, std::size_t size);

  const int m_fd;
  const std::size_t m_depth;
  const std::uint64_t m_durableRun;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  // Guarded by m_lock, as is everything below.
  struct Pending {
    std::uint64_t offset;
    Bytes bytes;
    Finish finish;
  };
  std::deque<Pending> m_pending;
  bool m_writing = false;  // the thread holds a write taken from m_pending
  bool m_stop = false;
  int m_failure = 0;
  std::vector<Bytes> m_spares;
  bool m_flushWanted = false;  // m_durableRun bytes were written since the last flush
  bool m_flushing = false;
  std::size_t m_durableFlushes = 0;
  // The writing thread's own: the written bytes not yet sent on to the disk, one
  // run of writes one after another.
  static constexpr std::uint64_t kDiskRun = 8u << 20;
  std::uint64_t m_runStart = 0, m_runEnd = 0;
  std::uint64_t m_sinceFlush = 0;
  // Last: they start once everything above exists.
  std::thread m_flusher;
  std::thread m_thread;
};

}  // namespace qm::mailstore::pst
