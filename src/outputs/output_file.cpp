#include "outputs/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qm::outputs {

OutputFileError::OutputFileError(const std::string& what, std::filesystem::path path, std::error_code code)
    : std::runtime_error(what + " '" + path.string() + "': " + code.message()),
      path_(std::move(path)),
      code_(code) {}

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }
}  // namespace

std::optional<OutputFile> OutputFile::createExclusive(const std::filesystem::path& path, std::error_code& error,
                                                      mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = lastError();
    return std::nullopt;
  }
  error.clear();
  return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::writeAt(std::uint64_t offset, ByteView data) {
  if (fd_ < 0) throw OutputFileError("write to a closed file", path_, std::make_error_code(std::errc::bad_file_descriptor));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputFileError("cannot write", path_, lastError());
    if (n == 0) throw OutputFileError("cannot write", path_, std::make_error_code(std::errc::no_space_on_device));
    done += static_cast<std::size_t>(n);
  }
}

void OutputFile::append(ByteView data) {
  writeAt(size_, data);
  size_ += data.size();
}

void OutputFile::truncate(std::uint64_t size) {
  if (fd_ < 0) throw OutputFileError("truncate a closed file", path_, std::make_error_code(std::errc::bad_file_descriptor));
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw OutputFileError("cannot truncate", path_, lastError());
  size_ = size;
}

void OutputFile::commit() {
  if (fd_ < 0) throw OutputFileError("commit a closed file", path_, std::make_error_code(std::errc::bad_file_descriptor));
  // close() may report a delayed write error (NFS, quota); a file whose bytes
  // may be missing is not kept.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    const auto code = lastError();
    ::unlink(path_.c_str());
    throw OutputFileError("cannot complete", path_, code);
  }
}

void OutputFile::discard() noexcept {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(path_.c_str());
}

}  // namespace qm::outputs
