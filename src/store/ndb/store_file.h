// Read-only access to a store file by positioned reads (pread); no shared file
// position, so one open file serves several readers at once.  Small reads
// (a block of a message) go through a window of the file kept per thread: the
// blocks one message is made of mostly lie close together, and one call then
// reads several of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/bytes.h"
#include "base/unique_fd.h"

namespace qm::store {

class StoreFile {
 public:
  // nullptr and `error` set when the file cannot be opened for reading.
  static std::unique_ptr<StoreFile> open(const std::filesystem::path& path, std::error_code& error);
  ~StoreFile() = default;
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  std::uint64_t size() const { return m_size; }
  const std::filesystem::path& path() const { return m_path; }

  // Reads up to out.size() bytes at `offset`; returns how many bytes are real
  // (fewer at the end of the file or on an I/O error).  The rest of `out` is
  // zeroed.
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // Reads `length` bytes at `offset`.  The result is shorter when the file ends
  // first: a short read is damage, and the caller sees it.  Requests that cannot
  // fit in the file at all give an empty buffer without allocating.
  Bytes read(std::uint64_t offset, std::size_t length) const;

  // Bytes read from the file so far, by every reader of this open file
  // (what tests measure a reading path by): what the readers asked for, not
  // what the windows took in.
  std::uint64_t bytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }

 private:
  StoreFile(UniqueFd fd, std::uint64_t size, std::filesystem::path path);
  std::size_t readDirect(std::uint64_t offset, std::span<std::uint8_t> out) const;
  UniqueFd m_fd;
  std::uint64_t m_size;
  std::filesystem::path m_path;
  mutable std::atomic<std::uint64_t> m_bytesRead{0};
  // Tells this open file's bytes in a thread's window from those of any other
  // file opened in the process (never reused).
  const std::uint64_t m_serial;
};

}  // namespace qm::store
