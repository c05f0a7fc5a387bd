#include "mailstore/pst/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_io.h"

namespace qm::mailstore::pst {

WriteBehind::WriteBehind(int fd, std::size_t depth, std::uint64_t durableRun)
    : m_fd(fd), m_depth(depth ? depth : 1), m_durableRun(durableRun) {
  // The flusher first: the writing thread asks for flushes only if there is one.
  try {
    if (m_durableRun) m_flusher = std::thread([this] { flushRuns(); });
  } catch (const std::system_error&) {
    // The owner's own flush does all the flushing.
  }
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // write() does the writing itself.
  }
}

WriteBehind::~WriteBehind() {
  {
    const std::lock_guard guard(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_flusher.joinable()) m_flusher.join();
}

void WriteBehind::write(std::uint64_t offset, Bytes bytes, Finish finish) {
  std::unique_lock guard(m_lock);
  if (m_failure) return;
  if (!m_thread.joinable()) {
    guard.unlock();
    if (finish) finish(bytes);
    const int error = writeAllAt(m_fd, bytes, offset).value();
    guard.lock();
    m_failure = error;
    m_spares.push_back(std::move(bytes));
    return;
  }
  m_changed.wait(guard, [&] { return m_failure || m_pending.size() < m_depth; });
  if (m_failure) return;
  m_pending.push_back({offset, std::move(bytes), std::move(finish)});
  guard.unlock();
  m_changed.notify_all();
}

void WriteBehind::drain() {
  std::unique_lock guard(m_lock);
  m_changed.wait(guard, [&] { return m_pending.empty() && !m_writing; });
}

void WriteBehind::settle() {
  std::unique_lock guard(m_lock);
  m_flushWanted = false;  // the caller's own flush does it
  m_changed.wait(guard, [&] { return m_pending.empty() && !m_writing && !m_flushing; });
}

int WriteBehind::failure() const {
  const std::lock_guard guard(m_lock);
  return m_failure;
}

std::size_t WriteBehind::durableFlushes() const {
  const std::lock_guard guard(m_lock);
  return m_durableFlushes;
}

Bytes WriteBehind::spare() {
  const std::lock_guard guard(m_lock);
  if (m_spares.empty()) return {};
  Bytes buffer = std::move(m_spares.back());
  m_spares.pop_back();
  return buffer;
}

void WriteBehind::run() {
  std::unique_lock guard(m_lock);
  for (;;) {
    // What was handed over is written even when asked to stop.
    m_changed.wait(guard, [&] { return m_stop || !m_pending.empty(); });
    if (m_pending.empty()) return;
    auto [offset, bytes, finish] = std::move(m_pending.front());
    m_pending.pop_front();
    m_writing = true;
    int error = 0;
    if (!m_failure) {
      guard.unlock();
      if (finish) finish(bytes);
      finish = nullptr;  // what it holds goes here, off the lock
      error = writeAllAt(m_fd, bytes, offset).value();
      if (!error) startOnDisk(offset, bytes.size());
      guard.lock();
    }
    m_writing = false;
    if (error && !m_failure) m_failure = error;
    if (!error && m_flusher.joinable() && (m_sinceFlush += bytes.size()) >= m_durableRun) {
      m_sinceFlush = 0;
      m_flushWanted = true;
    }
    if (m_spares.size() < m_depth) m_spares.push_back(std::move(bytes));
    m_changed.notify_all();
  }
}

// The file's data is flushed to the disk while the writer goes on.  A flush
// waits for the disk (and, on a virtual disk, for the host's cache); done
// here, the one that ends the file only waits for what came after it.
void WriteBehind::flushRuns() {
  std::unique_lock guard(m_lock);
  for (;;) {
    m_changed.wait(guard, [&] { return m_stop || m_flushWanted; });
    if (m_stop) return;
    m_flushWanted = false;
    m_flushing = true;
    guard.unlock();
    const int error = ::fdatasync(m_fd) == 0 ? 0 : errno;
    guard.lock();
    m_flushing = false;
    ++m_durableFlushes;
    if (error && !m_failure) m_failure = error;
    m_changed.notify_all();
  }
}

// Written bytes start on their way to the disk in runs of a few MiB, so
// that the flush that ends the file waits for little (that flush still
// reports what fails).
void WriteBehind::startOnDisk(std::uint64_t offset, std::size_t size) {
  auto send = [&] {
    if (m_runEnd > m_runStart)
      ::sync_file_range(m_fd, static_cast<off_t>(m_runStart), static_cast<off_t>(m_runEnd - m_runStart),
                        SYNC_FILE_RANGE_WRITE);
    m_runStart = m_runEnd;
  };
  if (offset != m_runEnd) {
    send();
    m_runStart = offset;
  }
  m_runEnd = offset + size;
  if (m_runEnd - m_runStart >= kDiskRun) send();
}

}  // namespace qm::mailstore::pst
