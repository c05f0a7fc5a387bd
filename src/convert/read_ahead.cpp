#include "convert/read_ahead.h"

#include <algorithm>
#include <system_error>

namespace qm::convert {

ReadAhead::ReadAhead(std::size_t steps, ReadStep read, Stopping stopping, std::uint64_t maxBytes)
    : steps_(steps), read_(std::move(read)), stopping_(std::move(stopping)), maxBytes_(maxBytes) {
  try {
    reader_ = std::thread([this] { readAll(); });
  } catch (const std::system_error&) {
    // No thread to be had: every take() finds nothing and the consumer
    // reads for itself, as without read-ahead.
    const std::lock_guard guard(lock_);
    finished_ = true;
  }
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard guard(lock_);
    cancel_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void ReadAhead::readAll() {
  for (std::size_t step = 0; step < steps_; ++step) {
    {
      const std::lock_guard guard(lock_);
      if (cancel_) break;
    }
    if (stopping_ && stopping_()) break;
    ReadAheadItem item;
    item.step = step;
    try {
      read_(item);
    } catch (...) {
      item.read = true;
      item.record.reset();
      item.failure = std::current_exception();
    }
    std::unique_lock guard(lock_);
    // Room for the item, or an empty queue: one record larger than the bound
    // still goes through, alone.
    if (!cancel_ && !queue_.empty() && queuedBytes_ + item.bytes > maxBytes_) {
      readerWaits_ = true;
      readerHolds_ = item.bytes;
      changed_.wait(guard, [&] { return cancel_ || readerMayGo(); });
      readerWaits_ = false;
    }
    if (cancel_) break;
    queuedBytes_ += item.bytes;
    peakBytes_ = std::max(peakBytes_, queuedBytes_);
    queue_.push_back(std::move(item));
    const bool wake = consumerWaits_;
    guard.unlock();
    if (wake) changed_.notify_all();
  }
  {
    const std::lock_guard guard(lock_);
    finished_ = true;
  }
  changed_.notify_all();
}

std::optional<ReadAheadItem> ReadAhead::take(std::size_t step) {
  std::unique_lock guard(lock_);
  for (;;) {
    while (!queue_.empty() && queue_.front().step < step) {
      queuedBytes_ -= queue_.front().bytes;
      queue_.pop_front();
    }
    if (!queue_.empty() || finished_) break;
    if (readerWaits_) changed_.notify_all();  // dropped items made room
    consumerWaits_ = true;
    changed_.wait(guard);
    consumerWaits_ = false;
  }
  const bool found = !queue_.empty() && queue_.front().step == step;
  std::optional<ReadAheadItem> taken;
  if (found) {
    taken = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= taken->bytes;
  }
  const bool wake = readerWaits_ && readerMayGo();
  guard.unlock();
  if (wake) changed_.notify_all();
  if (!taken) return std::nullopt;
  if (taken->failure) std::rethrow_exception(taken->failure);
  if (!taken->read) return std::nullopt;
  return taken;
}

bool ReadAhead::readerMayGo() const {
  return queue_.empty() || (queuedBytes_ + readerHolds_ <= maxBytes_ && queuedBytes_ <= maxBytes_ / 2);
}

std::uint64_t ReadAhead::peakBytes() const {
  const std::lock_guard guard(lock_);
  return peakBytes_;
}

}  // namespace qm::convert
