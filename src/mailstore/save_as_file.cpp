// Exclusive creation of save-as files.
#include "mailstore/save_as_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace qm::mailstore {

// A write may take fewer bytes than asked, so the loop moves `done` forward by each count until
// all are out. Example: 10 bytes, a first write of 4, then a second call that starts at offset 4
// with 6 bytes left.
int writeAll(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void writeNewFile(const std::filesystem::path& path, ByteView data) {
  // With O_EXCL the open fails with EEXIST when the path already exists, so an existing file is
  // never truncated or reused.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw SaveAsError(path, std::error_code(errno, std::generic_category()));
  // The descriptor is released before the half-written file is unlinked, then the error is thrown.
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(path.c_str());
    throw SaveAsError(path, std::error_code(err, std::generic_category()));
  };
  if (const int err = writeAll(fd.get(), data)) fail(err);
  if (const int err = fd.close()) {
    throw SaveAsError(path, std::error_code(err, std::generic_category()));
  }
}

}  // namespace qm::mailstore
