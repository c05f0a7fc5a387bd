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
    changed_.wait(guard, [&] { return cancel_ || queue_.empty() || queuedBytes_ + item.bytes <= maxBytes_; });
    if (cancel_) break;
    queuedBytes_ += item.bytes;
    peakBytes_ = std::max(peakBytes_, queuedBytes_);
    queue_.push_back(std::move(item));
    guard.unlock();
    changed_.notify_all();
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
      changed_.notify_all();
    }
    if (!queue_.empty() || finished_) break;
    changed_.wait(guard);
  }
  if (queue_.empty() || queue_.front().step != step) return std::nullopt;
  ReadAheadItem item = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= item.bytes;
  guard.unlock();
  changed_.notify_all();
  if (item.failure) std::rethrow_exception(item.failure);
  if (!item.read) return std::nullopt;
  return item;
}

std::uint64_t ReadAhead::peakBytes() const {
  const std::lock_guard guard(lock_);
  return peakBytes_;
}

}  // namespace qm::convert
