/*
 * Implements the output error type, directories held open by descriptor, and files created
 * exclusively. OutputDir shares one directory descriptor among its copies and makes everything
 * below it with mkdirat or openat relative to that descriptor, with O_NOFOLLOW and O_CLOEXEC.
 * OutputFile is created with O_EXCL, tracks the end position for append in m_size, and unlinks
 * itself by name from its held folder on discard or destruction unless commit closed it. A test
 * hook can run before every file or folder is created.
 */
#include "outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_io.h"
#include "base/storage_fault.h"

namespace qm::outputs {

// The message reads "what 'path': system text"; storage faults get FailureScope::Target, every
// other error FailureScope::Step.
OutputFileError::OutputFileError(const std::string& what, std::filesystem::path path, std::error_code code)
    : qm::Error(what + " '" + path.string() + "': " + code.message(),
                isStorageFault(code) ? FailureScope::Target : FailureScope::Step),
      m_path(std::move(path)),
      m_code(code) {}

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// A function-local static, made on first use and shared by all outputs.
std::function<void(const OutputDir&, std::string_view)>& creationHook() {
  static std::function<void(const OutputDir&, std::string_view)> hook;
  return hook;
}

// One plain component: not empty, not "." or "..", no separator, no NUL.
bool plainName(std::string_view name) {
  // For example "a/b", "." and ".." are rejected, while "..." passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// O_NOFOLLOW guards only the last component; EINTR is retried, and -1 is returned with errno set.
int openAt(int dirFd, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void setCreationHookForTesting(std::function<void(const OutputDir&, std::string_view)> hook) {
  creationHook() = std::move(hook);
}

// ---- OutputDir ----

OutputDir::OutputDir(UniqueFd fd, std::filesystem::path path)
    : m_fd(std::make_shared<const UniqueFd>(std::move(fd))), m_path(std::move(path)) {}

OutputDir OutputDir::open(const std::filesystem::path& path) {
  int fd;
  do {
    // Unlike openAt, this open follows links anywhere in the path.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw OutputFileError("cannot open the folder", path, lastError());
  return OutputDir(UniqueFd(fd), path);
}

std::optional<OutputDir> OutputDir::makeSubfolder(std::string_view name, std::error_code& error) const {
  const std::filesystem::path shown = m_path / std::filesystem::path(std::string(name));
  if (!isOpen() || !plainName(name)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  // The hook runs only for a valid name, before mkdirat.
  if (const auto& hook = creationHook()) hook(*this, name);
  const std::string n(name);
  // The mode is reduced by the umask; EEXIST reaches the caller through `error`, which subfolder
  // relies on.
  if (::mkdirat(fd(), n.c_str(), 0777) != 0) {
    error = lastError();
    return std::nullopt;
  }
  // Opened without following a link: a folder swapped for one in between
  // fails here instead of leading elsewhere.
  const int sub = openAt(fd(), n, O_RDONLY | O_DIRECTORY);
  if (sub < 0) {
    error = lastError();
    return std::nullopt;
  }
  error.clear();
  return OutputDir(UniqueFd(sub), shown);
}

OutputDir OutputDir::subfolder(std::string_view name) const {
  std::error_code error;
  if (auto made = makeSubfolder(name, error)) return std::move(*made);
  const std::filesystem::path shown = m_path / std::filesystem::path(std::string(name));
  // Only an existing entry falls through to being opened; every other mkdir error is thrown.
  if (error != std::errc::file_exists) throw OutputFileError("cannot create the folder", shown, error);
  // O_NOFOLLOW: a symbolic link planted under the root must not lead outside it.
  const int sub = openAt(fd(), std::string(name), O_RDONLY | O_DIRECTORY);
  if (sub < 0) {
    const int e = errno;
    // A symbolic link (ELOOP under O_NOFOLLOW) and a plain file (ENOTDIR) are both reported as
    // not_a_directory.
    throw OutputFileError("not a folder", shown,
                          e == ELOOP || e == ENOTDIR ? std::make_error_code(std::errc::not_a_directory)
                                                     : std::error_code(e, std::generic_category()));
  }
  return OutputDir(UniqueFd(sub), shown);
}

UniqueFd OutputDir::openFile(std::string_view name, int flags) const {
  const std::filesystem::path shown = m_path / std::filesystem::path(std::string(name));
  if (!isOpen() || !plainName(name))
    throw OutputFileError("cannot open", shown, std::make_error_code(std::errc::invalid_argument));
  const int fd = openAt(this->fd(), std::string(name), flags);
  if (fd < 0) throw OutputFileError("cannot open", shown, lastError());
  return UniqueFd(fd);
}

// ---- OutputFile ----

OutputFile::OutputFile(UniqueFd fd, OutputDir dir, std::string name)
    : m_fd(std::move(fd)),
      m_dir(std::move(dir)),
      m_name(std::move(name)),
      m_path(m_dir.path() / std::filesystem::path(m_name)) {}

std::optional<OutputFile> OutputFile::createExclusive(const OutputDir& dir, std::string_view name,
                                                      std::error_code& error, mode_t mode) {
  if (!dir.isOpen() || !plainName(name)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  if (const auto& hook = creationHook()) hook(dir, name);
  std::string n(name);
  // O_EXCL fails with EEXIST for any existing name, a dangling link included.
  const int fd = openAt(dir.fd(), n, O_RDWR | O_CREAT | O_EXCL, mode);
  if (fd < 0) {
    error = lastError();
    return std::nullopt;
  }
  error.clear();
  return OutputFile(UniqueFd(fd), dir, std::move(n));
}

std::optional<OutputFile> OutputFile::createExclusive(const std::filesystem::path& path, std::error_code& error,
                                                      mode_t mode) {
  OutputDir dir;
  try {
    // A bare file name is created in ".".
    dir = OutputDir::open(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  } catch (const OutputFileError& e) {
    error = e.code();
    return std::nullopt;
  }
  // A path ending in a separator has an empty filename, which plainName rejects as
  // invalid_argument.
  return createExclusive(dir, path.filename().string(), error, mode);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_dir(std::move(other.m_dir)),
      m_name(std::move(other.m_name)),
      m_path(std::move(other.m_path)),
      m_size(other.m_size) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The target's own file is closed and removed before it takes over the other one.
    discard();
    m_fd = std::move(other.m_fd);
    m_dir = std::move(other.m_dir);
    m_name = std::move(other.m_name);
    m_path = std::move(other.m_path);
    m_size = other.m_size;
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

// The end position is left unchanged.
void OutputFile::writeAt(std::uint64_t offset, ByteView data) {
  if (!m_fd)
    throw OutputFileError("write to a closed file", m_path, std::make_error_code(std::errc::bad_file_descriptor));
  if (const std::error_code error = writeAllAt(m_fd.get(), data, offset))
    throw OutputFileError("cannot write", m_path, error);
}

void OutputFile::append(ByteView data) {
  writeAt(m_size, data);
  // The end position moves only after the whole write succeeded; after a throw, the next append
  // writes over the partial bytes.
  m_size += data.size();
}

void OutputFile::truncate(std::uint64_t size) {
  if (!m_fd)
    throw OutputFileError("truncate a closed file", m_path, std::make_error_code(std::errc::bad_file_descriptor));
  int rc;
  do {
    // A size past the current end extends the file with zero bytes.
    rc = ::ftruncate(m_fd.get(), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw OutputFileError("cannot truncate", m_path, lastError());
  m_size = size;
}

void OutputFile::commit() {
  if (!m_fd)
    throw OutputFileError("commit a closed file", m_path, std::make_error_code(std::errc::bad_file_descriptor));
  // close() may report a delayed write error (NFS, quota); a file whose bytes
  // may be missing is not kept.
  if (const int error = m_fd.close()) {
    ::unlinkat(m_dir.fd(), m_name.c_str(), 0);
    throw OutputFileError("cannot complete", m_path, {error, std::generic_category()});
  }
}

void OutputFile::discard() noexcept {
  if (!m_fd) return;
  // After commit the descriptor is already closed, so a committed file is not removed; the unlink
  // result is ignored.
  m_fd.reset();
  ::unlinkat(m_dir.fd(), m_name.c_str(), 0);
}

}  // namespace qm::outputs
