#include "store/ndb/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::store {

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
    : m_fd(std::move(fd)), m_size(size), m_path(std::move(path)) {}

std::size_t StoreFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size() && offset + done < m_size) {
    const ssize_t n = ::pread(m_fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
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
