#include "mailstore/pst/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_io.h"

namespace qm::mailstore::pst {

WriteBehind::WriteBehind(int fd, std::size_t depth, std::uint64_t durableRun)
    : fd_(fd), depth_(depth ? depth : 1), durableRun_(durableRun) {
  // The flusher first: the writing thread asks for flushes only if there is one.
  try {
    if (durableRun_) flusher_ = std::thread([this] { flushRuns(); });
  } catch (const std::system_error&) {
    // The owner's own flush does all the flushing.
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // write() does the writing itself.
  }
}

WriteBehind::~WriteBehind() {
  {
    const std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (flusher_.joinable()) flusher_.join();
}

void WriteBehind::write(std::uint64_t offset, Bytes bytes) {
  std::unique_lock guard(lock_);
  if (failure_) return;
  if (!thread_.joinable()) {
    guard.unlock();
    const int error = writeAllAt(fd_, bytes, offset).value();
    guard.lock();
    failure_ = error;
    bytes.clear();
    spares_.push_back(std::move(bytes));
    return;
  }
  changed_.wait(guard, [&] { return failure_ || pending_.size() < depth_; });
  if (failure_) return;
  pending_.emplace_back(offset, std::move(bytes));
  guard.unlock();
  changed_.notify_all();
}

void WriteBehind::drain() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return pending_.empty() && !writing_; });
}

void WriteBehind::settle() {
  std::unique_lock guard(lock_);
  flushWanted_ = false;  // the caller's own flush does it
  changed_.wait(guard, [&] { return pending_.empty() && !writing_ && !flushing_; });
}

int WriteBehind::failure() const {
  const std::lock_guard guard(lock_);
  return failure_;
}

std::size_t WriteBehind::durableFlushes() const {
  const std::lock_guard guard(lock_);
  return durableFlushes_;
}

Bytes WriteBehind::spare() {
  const std::lock_guard guard(lock_);
  if (spares_.empty()) return {};
  Bytes buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

void WriteBehind::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    // What was handed over is written even when asked to stop.
    changed_.wait(guard, [&] { return stop_ || !pending_.empty(); });
    if (pending_.empty()) return;
    auto [offset, bytes] = std::move(pending_.front());
    pending_.pop_front();
    writing_ = true;
    int error = 0;
    if (!failure_) {
      guard.unlock();
      error = writeAllAt(fd_, bytes, offset).value();
      if (!error) startOnDisk(offset, bytes.size());
      guard.lock();
    }
    writing_ = false;
    if (error && !failure_) failure_ = error;
    if (!error && flusher_.joinable() && (sinceFlush_ += bytes.size()) >= durableRun_) {
      sinceFlush_ = 0;
      flushWanted_ = true;
    }
    bytes.clear();
    if (spares_.size() < depth_) spares_.push_back(std::move(bytes));
    changed_.notify_all();
  }
}

// The file's data is flushed to the disk while the writer goes on.  A flush
// waits for the disk (and, on a virtual disk, for the host's cache); done
// here, the one that ends the file only waits for what came after it.
void WriteBehind::flushRuns() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stop_ || flushWanted_; });
    if (stop_) return;
    flushWanted_ = false;
    flushing_ = true;
    guard.unlock();
    const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
    guard.lock();
    flushing_ = false;
    ++durableFlushes_;
    if (error && !failure_) failure_ = error;
    changed_.notify_all();
  }
}

// Written bytes start on their way to the disk in runs of a few MiB, so
// that the flush that ends the file waits for little (that flush still
// reports what fails).
void WriteBehind::startOnDisk(std::uint64_t offset, std::size_t size) {
  auto send = [&] {
    if (runEnd_ > runStart_)
      ::sync_file_range(fd_, static_cast<off_t>(runStart_), static_cast<off_t>(runEnd_ - runStart_),
                        SYNC_FILE_RANGE_WRITE);
    runStart_ = runEnd_;
  };
  if (offset != runEnd_) {
    send();
    runStart_ = offset;
  }
  runEnd_ = offset + size;
  if (runEnd_ - runStart_ >= kDiskRun) send();
}

}  // namespace qm::mailstore::pst
