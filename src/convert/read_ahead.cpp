#include "convert/read_ahead.h"

#include <algorithm>
#include <system_error>

namespace qm::convert {

ReadAhead::ReadAhead(std::size_t steps, ReadStep read, Stopping stopping, std::uint64_t maxBytes, unsigned threads)
    : steps_(steps), read_(std::move(read)), stopping_(std::move(stopping)), maxBytes_(maxBytes) {
  const unsigned wanted = std::max(threads, 1u);
  const std::lock_guard guard(lock_);  // readers start only once all are counted
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      readers_.emplace_back([this] { readSteps(); });
      ++running_;
    } catch (const std::system_error&) {
      // No thread to be had: with none at all, every take() finds nothing
      // and the consumer reads for itself, as without read-ahead.
      break;
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard guard(lock_);
    cancel_ = true;
  }
  roomMade_.notify_all();
  itemQueued_.notify_all();
  for (auto& reader : readers_) reader.join();
}

void ReadAhead::readSteps() {
  std::unique_lock guard(lock_);
  for (;;) {
    guard.unlock();
    const bool stop = stopping_ && stopping_();
    guard.lock();
    // A step taken up is always read and queued (unless the consumer left):
    // the steps the consumer can have end where the readers stopped.
    if (stop || cancel_ || nextStep_ >= steps_) break;
    const std::size_t step = nextStep_++;
    guard.unlock();
    ReadAheadItem item;
    item.step = step;
    try {
      read_(item);
    } catch (...) {
      item.read = true;
      item.prepared.reset();
      item.record.reset();
      item.failure = std::current_exception();
    }
    guard.lock();
    // A step the consumer has gone past is not queued: it would only take
    // room until the consumer drops it.
    auto passed = [&] { return step < consumerAt_; };
    if (!cancel_ && !passed() && !mayQueue(step, item.bytes)) {
      ++readersWaiting_;
      roomMade_.wait(guard, [&] { return cancel_ || passed() || mayQueue(step, item.bytes); });
      --readersWaiting_;
    }
    if (cancel_) break;
    const bool dropped = passed();
    if (!dropped) {
      queuedBytes_ += item.bytes;
      peakBytes_ = std::max(peakBytes_, queuedBytes_);
      queue_.emplace(step, std::move(item));
    }
    arrived_.insert(step);
    while (!arrived_.empty() && *arrived_.begin() == frontier_) {
      arrived_.erase(arrived_.begin());
      ++frontier_;
    }
    if (consumerWants_ && *consumerWants_ < frontier_) itemQueued_.notify_one();
    if (dropped) {
      guard.unlock();
      item = ReadAheadItem();  // freed without the lock held
      guard.lock();
    }
  }
  if (--running_ == 0) itemQueued_.notify_one();
}

// One record larger than the bound goes in alone; with several readers, so
// does a record of a step before every queued one, which the consumer needs
// before any of those.
bool ReadAhead::mayQueue(std::size_t step, std::uint64_t bytes) const {
  return queue_.empty() || queuedBytes_ + bytes <= maxBytes_ || queue_.begin()->first > step;
}

bool ReadAhead::roomForReaders() const { return queue_.empty() || queuedBytes_ <= maxBytes_ / 2; }

std::optional<ReadAheadItem> ReadAhead::take(std::size_t step) {
  std::unique_lock guard(lock_);
  consumerAt_ = step;
  for (;;) {
    // Earlier steps not taken are dropped.
    while (!queue_.empty() && queue_.begin()->first < step) {
      queuedBytes_ -= queue_.begin()->second.bytes;
      queue_.erase(queue_.begin());
    }
    if (frontier_ > step || running_ == 0) break;
    // About to wait: a reader waiting for room may hold the record wanted.
    if (readersWaiting_) roomMade_.notify_all();
    consumerWants_ = step;
    itemQueued_.wait(guard);
    consumerWants_.reset();
  }
  std::optional<ReadAheadItem> taken;
  if (const auto it = queue_.find(step); it != queue_.end()) {
    taken = std::move(it->second);
    queue_.erase(it);
    queuedBytes_ -= taken->bytes;
  }
  if (readersWaiting_ && roomForReaders()) roomMade_.notify_all();
  guard.unlock();
  if (!taken) return std::nullopt;
  if (taken->failure) std::rethrow_exception(taken->failure);
  if (!taken->read) return std::nullopt;
  return taken;
}

std::uint64_t ReadAhead::peakBytes() const {
  const std::lock_guard guard(lock_);
  return peakBytes_;
}

}  // namespace qm::convert
