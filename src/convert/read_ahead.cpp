#include "convert/read_ahead.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace qm::convert {

ReadAhead::ReadAhead(std::size_t steps, ReadStep read, Stopping stopping, std::uint64_t maxBytes, unsigned threads)
    : m_steps(steps), m_read(std::move(read)), m_stopping(std::move(stopping)), m_maxBytes(maxBytes) {
  const unsigned wanted = std::max(threads, 1u);
  const std::lock_guard guard(m_lock);  // readers start only once all are counted
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      m_readers.emplace_back([this] { readSteps(); });
      ++m_running;
    } catch (const std::system_error&) {
      // No thread to be had: with none at all, every take() finds nothing
      // and the consumer reads for itself, as without read-ahead.
      break;
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard guard(m_lock);
    m_cancel = true;
  }
  m_roomMade.notify_all();
  m_itemQueued.notify_all();
  for (auto& reader : m_readers) reader.join();
}

void ReadAhead::readSteps() {
  // One turn at the lock per step: the step read is queued and the next one
  // taken up together.  The stop is polled before that turn, without the lock.
  bool stop = m_stopping && m_stopping();
  std::unique_lock guard(m_lock);
  for (;;) {
    // A step taken up is always read and queued (unless the consumer left):
    // the steps the consumer can have end where the readers stopped.
    if (stop || m_cancel || m_nextStep >= m_steps) break;
    const std::size_t step = m_nextStep++;
    auto spentPrepared = std::move(m_spentPrepared);
    auto spentRecords = std::move(m_spentRecords);
    m_spentPrepared.clear();
    m_spentRecords.clear();
    guard.unlock();
    spentPrepared.clear();  // they refer to the records
    spentRecords.clear();
    ReadAheadItem item;
    item.step = step;
    try {
      m_read(item);
    } catch (...) {
      item.read = true;
      item.prepared.reset();
      item.record.reset();
      item.failure = std::current_exception();
    }
    stop = m_stopping && m_stopping();
    guard.lock();
    // A step the consumer has gone past is not queued: it would only take
    // room until the consumer drops it.
    auto passed = [&] { return step < m_consumerAt; };
    if (!m_cancel && !passed() && !mayQueue(step, item.bytes)) {
      ++m_readersWaiting;
      m_roomMade.wait(guard, [&] { return m_cancel || passed() || mayQueue(step, item.bytes); });
      --m_readersWaiting;
    }
    if (m_cancel) break;
    const bool dropped = passed();
    if (!dropped) {
      m_queuedBytes += item.bytes;
      m_peakBytes = std::max(m_peakBytes, m_queuedBytes);
      m_queue.emplace(step, std::move(item));
    }
    m_arrived.insert(step);
    while (!m_arrived.empty() && *m_arrived.begin() == m_frontier) {
      m_arrived.erase(m_arrived.begin());
      ++m_frontier;
    }
    if (m_consumerWants && *m_consumerWants < m_frontier) m_itemQueued.notify_one();
    if (dropped) {
      guard.unlock();
      item = ReadAheadItem();  // freed without the lock held
      guard.lock();
    }
  }
  if (--m_running == 0) m_itemQueued.notify_one();
}

// One record larger than the bound goes in alone; with several readers, so
// does a record of a step before every queued one, which the consumer needs
// before any of those.
bool ReadAhead::mayQueue(std::size_t step, std::uint64_t bytes) const {
  return m_queue.empty() || m_queuedBytes + bytes <= m_maxBytes || m_queue.begin()->first > step;
}

bool ReadAhead::roomForReaders() const { return m_queue.empty() || m_queuedBytes <= m_maxBytes / 2; }

std::optional<ReadAheadItem> ReadAhead::take(std::size_t step) {
  std::unique_lock guard(m_lock);
  m_consumerAt = step;
  for (;;) {
    // Earlier steps not taken are dropped.
    while (!m_queue.empty() && m_queue.begin()->first < step) {
      m_queuedBytes -= m_queue.begin()->second.bytes;
      m_queue.erase(m_queue.begin());
    }
    if (m_frontier > step || m_running == 0) break;
    // About to wait: a reader waiting for room may hold the record wanted.
    if (m_readersWaiting) m_roomMade.notify_all();
    m_consumerWants = step;
    m_itemQueued.wait(guard);
    m_consumerWants.reset();
  }
  std::optional<ReadAheadItem> taken;
  if (const auto it = m_queue.find(step); it != m_queue.end()) {
    taken = std::move(it->second);
    m_queue.erase(it);
    m_queuedBytes -= taken->bytes;
  }
  const bool wakeReaders = m_readersWaiting && roomForReaders();
  guard.unlock();
  if (wakeReaders) m_roomMade.notify_all();
  if (!taken) return std::nullopt;
  if (taken->failure) std::rethrow_exception(taken->failure);
  if (!taken->read) return std::nullopt;
  return taken;
}

void ReadAhead::giveBack(std::unique_ptr<PreparedItem> prepared, std::unique_ptr<store::ItemRecord> record) noexcept {
  // Collected here first and handed over a batch at a time: fewer turns at
  // the lock the readers share.  Room is made before anything moves, so
  // that a prepared item never outlives its record.
  try {
    m_givenRecords.reserve(m_givenRecords.size() + 1);
    m_givenPrepared.reserve(m_givenPrepared.size() + 1);
  } catch (...) {
    prepared.reset();  // freed here, before its record
    record.reset();
    return;
  }
  if (prepared) m_givenPrepared.push_back(std::move(prepared));
  if (record) m_givenRecords.push_back(std::move(record));
  if (m_givenRecords.size() < kGiveBackBatch) return;
  {
    const std::lock_guard guard(m_lock);
    if (m_running > 0 && !m_cancel) {
      if (m_spentRecords.empty() && m_spentPrepared.empty()) {
        std::swap(m_spentPrepared, m_givenPrepared);
        std::swap(m_spentRecords, m_givenRecords);
        return;
      }
      bool room = true;
      try {
        m_spentRecords.reserve(m_spentRecords.size() + m_givenRecords.size());
        m_spentPrepared.reserve(m_spentPrepared.size() + m_givenPrepared.size());
      } catch (...) {
        room = false;
      }
      if (room) {
        std::move(m_givenRecords.begin(), m_givenRecords.end(), std::back_inserter(m_spentRecords));
        std::move(m_givenPrepared.begin(), m_givenPrepared.end(), std::back_inserter(m_spentPrepared));
      }
    }
  }
  // What went to the readers is left empty here; what did not (no reader
  // left, or no room) is freed here.
  m_givenPrepared.clear();
  m_givenRecords.clear();
}

std::uint64_t ReadAhead::peakBytes() const {
  const std::lock_guard guard(m_lock);
  return m_peakBytes;
}

}  // namespace qm::convert
