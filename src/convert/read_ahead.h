// Reading a store ahead of the one who writes what it reads: threads of their
// own (one, or several where the source may be read from several threads at
// once) read the records of a fixed list of steps, taking up the steps in
// order, into a queue bounded by the bytes the queued records hold, so that
// reading the source and writing the target overlap.  The consumer takes them
// in step order, whatever order the reads end in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/prepared_item.h"
#include "store/messaging/item_record.h"
#include "store/ndb/read_damage.h"

namespace qm::convert {

// One step read ahead: what the read gave, and what it would have told the
// log had it run where the consumer runs.
struct ReadAheadItem {
  std::size_t step = 0;
  bool read = false;  // false: the step was passed over, the consumer reads it itself if it wants it
  // On the heap, where it stays: what was prepared of it refers to it.
  std::unique_ptr<store::ItemRecord> record;
  std::unique_ptr<PreparedItem> prepared;  // made of the record by the reader, if anything
  store::ItemDamage damage;
  std::vector<std::string> notes;
  std::exception_ptr failure;  // what the read threw, thrown again by take()
  std::uint64_t bytes = 0;     // what the item counts for in the queue
};

class ReadAhead {
 public:
  // Fills `item` for one step (its `step` is set); runs on a reader thread,
  // on several at once when there are several.
  using ReadStep = std::function<void(ReadAheadItem& item)>;
  // Polled before each step: true ends the reading.
  using Stopping = std::function<bool()>;
  // The queue holds at most this many bytes of records, or one record of any
  // size when it is empty.  With several readers, a record of a step before
  // every queued one goes in as well: the consumer waits for it.
  static constexpr std::uint64_t kDefaultBytes = 4u << 20;

  // Starts `threads` reader threads (at least one) over steps 0 .. steps - 1.
  ReadAhead(std::size_t steps, ReadStep read, Stopping stopping, std::uint64_t maxBytes = kDefaultBytes,
            unsigned threads = 1);
  // Stops the readers (reads in progress complete) and waits for them.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The item of `step`, waiting for it; items of earlier steps not taken are
  // dropped.  nullopt when the readers stopped before it or passed it over.
  // A read that threw throws here.  Steps are taken in increasing order.
  std::optional<ReadAheadItem> take(std::size_t step);

  // Takes back what the consumer is done with (a record taken, and what was
  // prepared of it): a reader frees it before its next step, so that the
  // consumer does not spend its time on that.  With no reader left, it is
  // freed here.
  void giveBack(std::unique_ptr<PreparedItem> prepared, std::unique_ptr<store::ItemRecord> record) noexcept;

  // The most bytes the queue held at once (a test hook).
  std::uint64_t peakBytes() const;

 private:
  void readSteps();
  // Whether a reader's record of `step`, `bytes` large, goes in now, and
  // whether the waiting readers should look again (both with m_lock held).
  bool mayQueue(std::size_t step, std::uint64_t bytes) const;
  bool roomForReaders() const;

  const std::size_t m_steps;
  const ReadStep m_read;
  const Stopping m_stopping;
  const std::uint64_t m_maxBytes;

  mutable std::mutex m_lock;
  std::condition_variable m_itemQueued;  // the consumer waits on it
  std::condition_variable m_roomMade;    // readers wait on it
  // Guarded by m_lock, as is everything below.  Records by step; `m_frontier`
  // is the first step whose read has not ended: the consumer waits until it
  // is past the step it wants.
  std::map<std::size_t, ReadAheadItem> m_queue;
  std::size_t m_nextStep = 0;    // the next step a reader takes up
  std::size_t m_consumerAt = 0;  // the step the consumer last asked for
  std::size_t m_frontier = 0;
  std::set<std::size_t> m_arrived;  // steps past the frontier read (queued or passed)
  // Given back, not yet freed.  The prepared items refer to the records:
  // they are declared after them, to go first.
  std::vector<std::unique_ptr<store::ItemRecord>> m_spentRecords;
  std::vector<std::unique_ptr<PreparedItem>> m_spentPrepared;
  std::uint64_t m_queuedBytes = 0, m_peakBytes = 0;
  unsigned m_running = 0;  // readers that have not ended
  bool m_cancel = false;   // the consumer is gone
  // Who waits: each side wakes the other only when it has to (readers once
  // the queue is down to half its bound), so that the threads do not wake
  // each other at every item.
  std::optional<std::size_t> m_consumerWants;
  unsigned m_readersWaiting = 0;
  // The consumer's own: given back since the last batch went to the readers.
  static constexpr std::size_t kGiveBackBatch = 16;
  std::vector<std::unique_ptr<store::ItemRecord>> m_givenRecords;
  std::vector<std::unique_ptr<PreparedItem>> m_givenPrepared;
  std::vector<std::thread> m_readers;  // last: they start once everything above exists
};

}  // namespace qm::convert
