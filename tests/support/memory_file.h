// A StoreFile over bytes held in memory (an anonymous memfd), for tests and
// fuzz targets that build or damage stores without touching the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "store/ndb/store_file.h"

namespace qm::test {

inline std::unique_ptr<store::StoreFile> memoryFile(ByteView bytes) {
  const UniqueFd fd(::memfd_create("qm-store", MFD_CLOEXEC));
  if (!fd) return nullptr;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::error_code error;
  auto file =
      done == bytes.size() ? store::StoreFile::open("/proc/self/fd/" + std::to_string(fd.get()), error) : nullptr;
  return file;
}

}  // namespace qm::test
