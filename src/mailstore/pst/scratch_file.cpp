/*
 * Gives the store writer a scratch file with no directory entry, created on first need and
 * addressed by absolute offset. open() tries the chosen directory, then the system temporary
 * directory. write() opens on demand, while read() requires an earlier open or write. Both loop
 * over pwrite/pread until the whole range has moved, and every I/O failure leaves through fail(),
 * which throws with the label.
 */
#include "mailstore/pst/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mailstore/pst/ndb_writer.h"

namespace qm::mailstore::pst {

namespace {

// Returns -1 instead of throwing so that open() can go on to the next directory; an empty path
// gives -1 at once.
int openUnlinked(const std::filesystem::path& dir) {
  if (dir.empty()) return -1;
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string templ = (dir / "qm-scratch-XXXXXX").string();
  // mkstemp rewrites the XXXXXX in place, so templ must stay writable; unlinking it straight after
  // leaves only the descriptor.
  const int tmp = ::mkstemp(templ.data());
  if (tmp < 0) return -1;
  ::unlink(templ.c_str());
  ::fcntl(tmp, F_SETFD, FD_CLOEXEC);
  return tmp;
}

}  // namespace

ScratchFile::ScratchFile(std::filesystem::path dir, std::string label)
    : m_dir(std::move(dir)), m_label(std::move(label)) {}

void ScratchFile::open() {
  if (m_fd) return;
  m_fd.reset(openUnlinked(m_dir));
  if (!m_fd) {
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    if (!ec) m_fd.reset(openUnlinked(tmp));
  }
  if (!m_fd) fail("cannot create");
}

void ScratchFile::write(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  open();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(m_fd.get(), data + done, size - done, static_cast<off_t>(offset + done));
    // Interrupted calls are retried; a write that moves zero bytes counts as failure, since the
    // loop would otherwise spin without progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write");
    done += static_cast<std::size_t>(n);
  }
}

void ScratchFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  if (size == 0) return;
  if (!m_fd) throw PstError(m_label + ": read before anything was written");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pread(m_fd.get(), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes read means offset + done has reached the end of what was written.
    if (n == 0) throw PstError(m_label + ": read past its end");
    if (n < 0) fail("cannot read");
    done += static_cast<std::size_t>(n);
  }
}

void ScratchFile::fail(const char* what) const {
  // A scratch file lies beside the store: a full disk here is the store's.
  throw PstIoError(std::string(what) + " the " + m_label,
                   std::error_code(errno ? errno : ENOSPC, std::generic_category()));
}

}  // namespace qm::mailstore::pst
