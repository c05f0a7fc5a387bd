// One output file: created exclusively, removed again unless committed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/bytes.h"

namespace qm::outputs {

// A file output could not be created, written or completed.  Carries the path
// and the system error.
class OutputFileError : public std::runtime_error {
 public:
  OutputFileError(const std::string& what, std::filesystem::path path, std::error_code code);
  const std::filesystem::path& path() const { return path_; }
  std::error_code code() const { return code_; }

 private:
  std::filesystem::path path_;
  std::error_code code_;
};

// Owns an open file that this object created.  Nothing here ever opens an
// existing file for writing: creation is exclusive (O_EXCL) and does not follow
// a symbolic link in the last component.  Until commit() the file is removed by
// the destructor, so a failed output never leaves a half file behind.
class OutputFile {
 public:
  // Creates `path`; nullopt with `error` set when it exists (EEXIST) or cannot
  // be created.  `mode` is filtered by the umask as usual.
  static std::optional<OutputFile> createExclusive(const std::filesystem::path& path, std::error_code& error,
                                                   mode_t mode = 0666);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return path_; }
  bool isOpen() const { return fd_ >= 0; }

  // Writes all of `data` at the current end position.  Throws OutputFileError
  // (ENOSPC, EIO ...) when it cannot.
  void append(ByteView data);
  // Rewrites bytes already written; does not move the end position.
  void writeAt(std::uint64_t offset, ByteView data);
  // Cuts the file back to `size` bytes and continues appending there.
  void truncate(std::uint64_t size);
  std::uint64_t size() const { return size_; }

  // Closes the file and keeps it.  Throws when the close reports an error (the
  // file is then removed).
  void commit();
  // Closes and removes the file now.
  void discard() noexcept;

 private:
  OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

}  // namespace qm::outputs
