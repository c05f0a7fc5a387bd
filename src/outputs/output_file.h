// One output file: created exclusively, removed again unless committed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "base/bytes.h"
#include "base/error.h"
#include "base/unique_fd.h"

namespace qm::outputs {

// A file output could not be created, written or completed.  Carries the path
// and the system error; one the storage itself refused (base/storage_fault.h)
// leaves the destination unusable.
class OutputFileError : public qm::Error {
 public:
  OutputFileError(const std::string& what, std::filesystem::path path, std::error_code code);
  const std::filesystem::path& path() const { return m_path; }
  std::error_code code() const { return m_code; }

 private:
  std::filesystem::path m_path;
  std::error_code m_code;
};

// A folder of the output, held open.  Everything below it is made relative
// to the held descriptor (mkdirat, openat) and never through a symbolic
// link, so renaming the folder, or replacing it or a folder below it by a
// link, cannot send a later write anywhere else.  Copies share the
// descriptor; path() is how the folder was reached, for messages, reports
// and links, never for opening.
class OutputDir {
 public:
  OutputDir() = default;
  // Opens a folder the user chose (a link the user named is followed).
  // Throws OutputFileError.
  static OutputDir open(const std::filesystem::path& path);

  bool isOpen() const { return m_fd != nullptr; }
  int fd() const { return m_fd ? m_fd->get() : -1; }
  const std::filesystem::path& path() const { return m_path; }

  // Makes the folder `name` (one plain component) inside and opens it;
  // nullopt with `error` set when the name is taken (EEXIST) or the folder
  // cannot be made.
  std::optional<OutputDir> makeSubfolder(std::string_view name, std::error_code& error) const;
  // The folder `name` inside, made when missing; an existing folder is
  // used.  Throws OutputFileError when it cannot be made, or exists as
  // anything but a folder (a file, a symbolic link).
  OutputDir subfolder(std::string_view name) const;
  // Opens a file made earlier inside (`flags` as for open(2); never follows
  // a link).  Throws OutputFileError.
  UniqueFd openFile(std::string_view name, int flags) const;

 private:
  OutputDir(UniqueFd fd, std::filesystem::path path);
  std::shared_ptr<const UniqueFd> m_fd;
  std::filesystem::path m_path;
};

// For tests: `hook` runs before every file or folder the outputs create,
// with the folder it goes into and its name (empty: no hook).  Set it only
// while no output is being written.
void setCreationHookForTesting(std::function<void(const OutputDir&, std::string_view)> hook);

// Owns an open file that this object created.  Nothing here ever opens an
// existing file for writing: creation is exclusive (O_EXCL) and does not follow
// a symbolic link in the last component.  Until commit() the file is removed by
// the destructor, so a failed output never leaves a half file behind.
class OutputFile {
 public:
  // Creates `path`; nullopt with `error` set when it exists (EEXIST) or cannot
  // be created.  `mode` is filtered by the umask as usual.
  static std::optional<OutputFile> createExclusive(const OutputDir& dir, std::string_view name, std::error_code& error,
                                                   mode_t mode = 0666);
  // The same in the folder `path` names (opened for the call).
  static std::optional<OutputFile> createExclusive(const std::filesystem::path& path, std::error_code& error,
                                                   mode_t mode = 0666);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return m_path; }
  // The folder it lies in and its name there.
  const OutputDir& folder() const { return m_dir; }
  const std::string& name() const { return m_name; }
  bool isOpen() const { return m_fd.isOpen(); }

  // Writes all of `data` at the current end position.  Throws OutputFileError
  // (ENOSPC, EIO ...) when it cannot.
  void append(ByteView data);
  // Rewrites bytes already written; does not move the end position.
  void writeAt(std::uint64_t offset, ByteView data);
  // Cuts the file back to `size` bytes and continues appending there.
  void truncate(std::uint64_t size);
  std::uint64_t size() const { return m_size; }
  // For a writer that puts the bytes in itself (a library writing through a
  // descriptor of its own); size() does not count what it writes.
  int fd() const { return m_fd.get(); }

  // Closes the file and keeps it.  Throws when the close reports an error (the
  // file is then removed).
  void commit();
  // Closes and removes the file now.
  void discard() noexcept;

 private:
  OutputFile(UniqueFd fd, OutputDir dir, std::string name);
  UniqueFd m_fd;
  OutputDir m_dir;
  std::string m_name;
  std::filesystem::path m_path;
  std::uint64_t m_size = 0;
};

}  // namespace qm::outputs
