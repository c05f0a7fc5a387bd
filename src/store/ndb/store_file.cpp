#include "store/ndb/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace qm::store {

namespace {

// A read of up to kWindowRead bytes is served from the thread's window when
// the window holds it; otherwise the window is moved to the kWindow bytes
// from the start of the read's 4 KB page: one call for what may be several
// blocks, as the blocks of one message mostly lie side by side.  Where the
// blocks read lie apart (a store whose messages are scattered), a window
// taken costs more than it saves: after kTrialReads small reads of which few
// came from the window, the thread reads directly for a while and then tries
// again.
constexpr std::size_t kWindowRead = 4096;
constexpr std::size_t kWindow = 8192;
constexpr std::uint64_t kWindowAlign = 4096;
constexpr unsigned kTrialReads = 256;
constexpr unsigned kFewHits = kTrialReads / 4;
constexpr unsigned kDirectReads = 4096;

struct ReadWindow {
  std::uint64_t file = 0;  // serial of the open file whose bytes it holds; 0: none
  std::uint64_t start = 0;
  std::size_t size = 0;
  unsigned reads = 0, hits = 0;  // of the current trial
  unsigned direct = 0;           // small reads still to be done directly
  std::array<std::uint8_t, kWindow> bytes;
};
thread_local ReadWindow t_window;

std::atomic<std::uint64_t> g_nextFileSerial{1};

}  // namespace

std::unique_ptr<StoreFile> StoreFile::open(const std::filesystem::path& path, std::error_code& error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = std::error_code(errno, std::generic_category());
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = std::error_code(errno ? errno : EINVAL, std::generic_category());
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<StoreFile>(new StoreFile(std::move(fd), static_cast<std::uint64_t>(st.st_size), path));
}

StoreFile::StoreFile(UniqueFd fd, std::uint64_t size, std::filesystem::path path)
    : m_fd(std::move(fd)),
      m_size(size),
      m_path(std::move(path)),
      m_serial(g_nextFileSerial.fetch_add(1, std::memory_order_relaxed)) {}

std::size_t StoreFile::readDirect(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size() && offset + done < m_size) {
    const ssize_t n = ::pread(m_fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t StoreFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  ReadWindow& w = t_window;
  const bool small = out.size() <= kWindowRead && offset < m_size;
  if (small && w.file == m_serial && offset >= w.start && offset - w.start + out.size() <= w.size) {
    std::memcpy(out.data(), w.bytes.data() + (offset - w.start), out.size());
    done = out.size();
    ++w.hits;
  } else if (small && w.direct == 0) {
    // The window holds only what the file has: a read past its end is
    // short, as it is without the window.
    w.start = offset / kWindowAlign * kWindowAlign;
    w.file = 0;
    w.size = readDirect(w.start, w.bytes);
    if (w.size > 0) w.file = m_serial;
    const std::uint64_t have = w.start + w.size > offset ? w.start + w.size - offset : 0;
    done = static_cast<std::size_t>(std::min<std::uint64_t>(have, out.size()));
    if (done > 0) std::memcpy(out.data(), w.bytes.data() + (offset - w.start), done);
    // A window cut short by a failing read elsewhere in it does not cut the
    // read: the read's own bytes are asked for alone.
    if (done < out.size() && offset + out.size() <= m_size) done = readDirect(offset, out);
  } else {
    if (small) --w.direct;
    done = readDirect(offset, out);
  }
  if (small && w.direct == 0 && ++w.reads == kTrialReads) {
    if (w.hits < kFewHits) w.direct = kDirectReads;
    w.reads = w.hits = 0;
  }
  if (done < out.size()) std::memset(out.data() + done, 0, out.size() - done);
  m_bytesRead.fetch_add(done, std::memory_order_relaxed);
  return done;
}

Bytes StoreFile::read(std::uint64_t offset, std::size_t length) const {
  if (offset >= m_size) return {};
  const std::uint64_t avail = m_size - offset;
  Bytes buf(static_cast<std::size_t>(std::min<std::uint64_t>(length, avail)));
  buf.resize(readAt(offset, buf));
  return buf;
}

}  // namespace qm::store
