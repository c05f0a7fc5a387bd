// The store-file search of Find Mailbox: walks a folder (and, when asked,
// its subfolders) for Outlook data files and hands them out in batches.
// Plain C++, run on a job's thread; it touches nothing of the dialog.
//
// The walk is iterative and depth first: a folder's files, by name, before
// its subfolders, by name.  It never follows a symlink to a directory, keeps
// the (st_dev, st_ino) of every directory it entered (bind mounts can make
// loops without symlinks), and skips directories on kernel-only file systems
// (proc, sysfs, cgroup ...).  A directory it cannot read gives nothing and
// the walk goes on.  The stop flag is polled before every directory entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qm::app {

struct FoundStoreFile {
  std::string path;  // full path, as walked
  std::uint64_t size = 0;
  std::optional<std::time_t> created;  // birth time, when the file system keeps one
  std::optional<std::time_t> accessed;
  std::optional<std::time_t> modified;
  friend bool operator==(const FoundStoreFile&, const FoundStoreFile&) = default;
};

// Whether a file name is one the search lists: ends in ".ost" or ".pst",
// in any case, with something before the dot.
bool isStoreFileName(std::string_view name);

// Whether a `statfs` f_type is a kernel-only file system the walk skips.
bool isPseudoFileSystem(unsigned long fsType);

// The folders "Look in" offers besides "/" and the home folder: the mount
// points of /proc/self/mountinfo text on real file systems (no kernel-only
// ones, no memory file systems, no squashfs images), without repeats, sorted.
std::vector<std::string> realMountPoints(std::string_view mountinfo);
// Whether a mountinfo file-system type names a real (disk or network) one.
bool isRealMountType(std::string_view fsType);

class MailboxFinder {
 public:
  static constexpr std::size_t kBatch = 64;

  struct Outcome {
    std::size_t found = 0;       // files listed by this walk
    bool duplicateSeen = false;  // a file was already listed
    bool stopped = false;        // the stop flag ended the walk
  };

  // `listed`: the paths listed before (by earlier searches); the walk adds
  // to it.  Paths compare exactly: Linux paths are case-sensitive.
  explicit MailboxFinder(std::unordered_set<std::string> listed = {}) : m_listed(std::move(listed)) {}

  // Walks `root`.  `batch` receives the files found, at most kBatch at a
  // time, in walk order, on the calling thread.
  Outcome run(const std::string& root, bool subfolders, const std::atomic<bool>& stop,
              const std::function<void(std::vector<FoundStoreFile>)>& batch);

  std::unordered_set<std::string>& listed() { return m_listed; }
  std::unordered_set<std::string> takeListed() { return std::move(m_listed); }

 private:
  std::unordered_set<std::string> m_listed;
};

}  // namespace qm::app
