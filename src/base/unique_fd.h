// One owned file descriptor: closed when the owner goes, moved but never
// copied.  Code that must know whether the close worked (a delayed write
// error of NFS or a quota) calls close() itself and looks at its result.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qm {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return m_fd; }
  bool isOpen() const noexcept { return m_fd >= 0; }
  explicit operator bool() const noexcept { return m_fd >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(m_fd, -1); }
  // Closes the descriptor held (ignoring how the close went) and takes `fd`.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(m_fd, fd);
    if (old >= 0) ::close(old);
  }
  // Closes now: 0, or the errno of a close that reported an error.  The
  // descriptor is gone either way; EINTR counts as closed (Linux releases
  // the descriptor before it reports the interruption).
  int close() noexcept {
    const int old = std::exchange(m_fd, -1);
    if (old < 0 || ::close(old) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int m_fd = -1;
};

}  // namespace qm
