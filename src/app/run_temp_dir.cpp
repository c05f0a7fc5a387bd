/*
 * Makes the run's temporary folder and removes directory trees without following symbolic links.
 * RunTempDir creates the folder once in its constructor and hands it to removeTreeNoFollow on
 * removal, which empties each directory through its descriptor before removing it.
 */
#include "app/run_temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qm::app {

namespace {

// Empties the directory open as `fd` (which this function closes).
bool emptyDirectory(int fd, int depth) {
  // On success fdopendir owns the descriptor and closedir below closes it; on failure it is closed
  // here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    // Deeper than 256 levels a directory falls to the plain unlink, which fails on it and makes
    // the result false.
    if (S_ISDIR(st.st_mode) && depth < 256) {
      const int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !emptyDirectory(child, depth + 1)) ok = false;
      if (::unlinkat(::dirfd(dir), e->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(::dirfd(dir), e->d_name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

bool removeTreeNoFollow(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link or file in the directory's place fails to open and is unlinked itself; a path already
  // gone counts as removed.
  if (fd < 0) return ::unlink(dir.c_str()) == 0 || errno == ENOENT;  // a link in its place goes itself
  const bool ok = emptyDirectory(fd, 0);
  // rmdir runs even after a failed emptying; both must succeed.
  return ::rmdir(dir.c_str()) == 0 && ok;
}

RunTempDir::RunTempDir(const std::filesystem::path& parent) {
  std::error_code ec;
  const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (ec) return;
  std::string templ = (base / "quorvTemp_5_0-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return;  // mkdtemp makes it 0700
  m_path = templ;
}

void RunTempDir::remove() {
  if (m_path.empty()) return;
  removeTreeNoFollow(m_path);
  // Clearing the path makes later calls, including the destructor's, do nothing.
  m_path.clear();
}

}  // namespace qm::app
