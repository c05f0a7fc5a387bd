// The run's private temporary folder: made with mkdtemp under the system's
// temporary directory (mode 0700, a fresh name each run, so nobody on a
// shared /tmp can plant files in it), removed with its contents at exit.
// Removal never follows a symbolic link: a link inside is removed itself.
#pragma once

#include <filesystem>

namespace qm::app {

class RunTempDir {
 public:
  // Makes "quorvTemp_5_0-XXXXXX" under `parent` (the system's temporary
  // directory when empty).  path() is empty when it could not be made.
  explicit RunTempDir(const std::filesystem::path& parent = {});
  ~RunTempDir() { remove(); }
  RunTempDir(const RunTempDir&) = delete;
  RunTempDir& operator=(const RunTempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  bool valid() const { return !m_path.empty(); }
  // Removes the folder and everything in it; later calls do nothing.
  void remove();

 private:
  std::filesystem::path m_path;
};

// Removes `dir` and what is below it without following any symbolic link
// (walks with directory descriptors and O_NOFOLLOW).  False when something
// could not be removed.
bool removeTreeNoFollow(const std::filesystem::path& dir);

}  // namespace qm::app
