// Reading a store ahead of the one who writes what it reads: a thread of its
// own reads the records of a fixed list of steps, in order, into a queue
// bounded by the bytes the queued records hold, so that reading the source
// and writing the target overlap.  The consumer takes them in the same order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/item_record.h"
#include "store/read_damage.h"

namespace qm::convert {

// One step read ahead: what the read gave, and what it would have told the
// log had it run where the consumer runs.
struct ReadAheadItem {
  std::size_t step = 0;
  bool read = false;  // false: the step was passed over, the consumer reads it itself if it wants it
  std::optional<store::ItemRecord> record;
  store::ItemDamage damage;
  std::vector<std::string> notes;
  std::exception_ptr failure;  // what the read threw, thrown again by take()
  std::uint64_t bytes = 0;     // what the item counts for in the queue
};

class ReadAhead {
 public:
  // Fills `item` for one step (its `step` is set); runs on the reader thread.
  using ReadStep = std::function<void(ReadAheadItem& item)>;
  // Polled before each step: true ends the reading.
  using Stopping = std::function<bool()>;
  // The queue holds at most this many bytes of records, or one record of any
  // size when it is empty.
  static constexpr std::uint64_t kDefaultBytes = 4u << 20;

  // Starts the reader thread over steps 0 .. steps - 1.
  ReadAhead(std::size_t steps, ReadStep read, Stopping stopping, std::uint64_t maxBytes = kDefaultBytes);
  // Stops the reader (a read in progress completes) and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The item of `step`, waiting for it; items of earlier steps not taken are
  // dropped.  nullopt when the reader stopped before it or passed it over.
  // A read that threw throws here.  Steps are taken in increasing order.
  std::optional<ReadAheadItem> take(std::size_t step);

  // The most bytes the queue held at once (a test hook).
  std::uint64_t peakBytes() const;

 private:
  void readAll();
  // Whether the waiting reader's item now goes in (with lock_ held).
  bool readerMayGo() const;

  const std::size_t steps_;
  const ReadStep read_;
  const Stopping stopping_;
  const std::uint64_t maxBytes_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ReadAheadItem> queue_;  // guarded by lock_, as are the three below
  std::uint64_t queuedBytes_ = 0, peakBytes_ = 0;
  bool finished_ = false;  // the reader will add nothing more
  bool cancel_ = false;    // the consumer is gone
  // Who waits, for what: each side wakes the other only when it has to, the
  // reader once the queue has room for its item and is down to half its
  // bound, so that the two threads do not wake each other at every item.
  bool consumerWaits_ = false;
  bool readerWaits_ = false;
  std::uint64_t readerHolds_ = 0;  // the bytes of the item the waiting reader holds
  std::thread reader_;     // last: starts once everything above exists
};

}  // namespace qm::convert
