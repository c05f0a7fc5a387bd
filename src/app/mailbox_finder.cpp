/*
 * Finds store files (.ost, .pst) by walking folders with POSIX directory calls, and reads mount
 * points from mountinfo text. run() keeps an explicit stack of folders. For each folder it opens
 * the directory and skips it when the device and inode were seen before or the file system is
 * kernel-only. It then reads the entries, lists matching regular files in name order, and pushes
 * subfolders so they pop in name order. Files get their size and times from statx, are checked
 * against the set of listed paths, and reach the callback in batches.
 */
#include "app/mailbox_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace qm::app {

namespace {

// Only the ASCII letters of `s` are lowercased, so `tail` must be given in lowercase; "Box.PST"
// ends with ".pst".
bool endsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  // Avoids a double slash when walking "/": "/" and "a.pst" give "/a.pst".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescapeMountField(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded: "\040" gives (0<<6)|(4<<3)|0 =
    // 32, a blank. Any other backslash is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string_view> splitBlanks(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

std::optional<std::time_t> timeOf(const struct statx_timestamp& t, bool present) {
  if (!present) return std::nullopt;
  return static_cast<std::time_t>(t.tv_sec);
}

}  // namespace

bool isStoreFileName(std::string_view name) {
  // The size test needs at least one character before the dot, so ".pst" alone is not a store file
  // name.
  return name.size() > 4 && (endsWithNoCase(name, ".ost") || endsWithNoCase(name, ".pst"));
}

bool isPseudoFileSystem(unsigned long fsType) {
  // Kernel-only file systems ([linux/magic.h] values): nothing on them is a
  // user's file, and some (proc, sysfs) are huge or endless to walk.
  switch (fsType) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x6165676c:  // pstore
    case 0xcafe4a11:  // bpf
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0xf97cff8c:  // selinuxfs
    case 0x42494e4d:  // binfmt_misc
    case 0x19800202:  // mqueue
    case 0xde5e81e4:  // efivarfs
    case 0x6e736673:  // nsfs
    case 0x67596969:  // rpc_pipefs
      return true;
    default:
      return false;
  }
}

bool isRealMountType(std::string_view fsType) {
  static const std::set<std::string_view> kNotReal = {
      "proc",       "sysfs",  "devtmpfs",   "devpts",    "cgroup",  "cgroup2",   "debugfs",     "tracefs",
      "securityfs", "pstore", "bpf",        "configfs",  "fusectl", "selinuxfs", "binfmt_misc", "mqueue",
      "efivarfs",   "nsfs",   "rpc_pipefs", "hugetlbfs", "autofs",  "tmpfs",     "ramfs",       "squashfs"};
  return !fsType.empty() && !kNotReal.contains(fsType);
}

std::vector<std::string> realMountPoints(std::string_view mountinfo) {
  // Each line: id parent major:minor root mount-point options [optional
  // fields] - fstype source super-options ([proc(5)]).
  std::set<std::string> points;
  while (!mountinfo.empty()) {
    const std::size_t nl = mountinfo.find('\n');
    const std::string_view line = mountinfo.substr(0, nl);
    mountinfo = nl == std::string_view::npos ? std::string_view{} : mountinfo.substr(nl + 1);
    const auto fields = splitBlanks(line);
    if (fields.size() < 7) continue;
    // Optional fields start at index 6, after the options at index 5, so the "-" separator is
    // searched from there. A line without it, or with no type after it, is skipped.
    const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (dash == fields.end() || dash + 1 == fields.end()) continue;
    if (!isRealMountType(*(dash + 1))) continue;
    // The mount point is field 4. A decoded point that is empty or not absolute is dropped, and
    // the set removes repeats and sorts the rest.
    std::string point = unescapeMountField(fields[4]);
    if (point.empty() || point.front() != '/') continue;
    points.insert(std::move(point));
  }
  return {points.begin(), points.end()};
}

MailboxFinder::Outcome MailboxFinder::run(const std::string& root, bool subfolders, const std::atomic<bool>& stop,
                                          const std::function<void(std::vector<FoundStoreFile>)>& batch) {
  Outcome outcome;
  std::vector<FoundStoreFile> pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    batch(std::move(pending));
    pending.clear();
  };

  std::set<std::pair<dev_t, ino_t>> visited;
  // Caches, per device, whether its file system is kernel-only, so fstatfs runs once per device.
  std::map<dev_t, bool> pseudoByDevice;
  // Folders still to walk, the next on top.  The root may itself be a
  // symlink the user picked; below it no directory symlink is entered.
  std::vector<std::pair<std::string, bool>> stack{{root, true}};

  while (!stack.empty()) {
    if (stop.load(std::memory_order_relaxed)) {
      outcome.stopped = true;
      break;
    }
    auto [folder, isRoot] = std::move(stack.back());
    stack.pop_back();

    // O_NOFOLLOW makes opening a symlink below the root fail, so such a folder is skipped.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    const int fd = ::open(folder.c_str(), flags);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      continue;
    }
    auto pseudo = pseudoByDevice.find(st.st_dev);
    if (pseudo == pseudoByDevice.end()) {
      struct statfs fs {};
      // When fstatfs fails, the file system counts as not kernel-only and the folder is still
      // read.
      const bool skip = ::fstatfs(fd, &fs) == 0 && isPseudoFileSystem(static_cast<unsigned long>(fs.f_type));
      pseudo = pseudoByDevice.emplace(st.st_dev, skip).first;
    }
    if (pseudo->second) {
      ::close(fd);
      continue;
    }
    // On success, fdopendir owns the descriptor and the closedir below closes it; on failure, the
    // descriptor is closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }

    std::vector<std::string> files;
    std::vector<std::string> folders;
    while (true) {
      if (stop.load(std::memory_order_relaxed)) {
        outcome.stopped = true;
        break;
      }
      const dirent* e = ::readdir(dir);
      if (!e) break;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      // Some file systems leave d_type unknown. fstatat without following links then classifies
      // the entry, and an entry that cannot be stat'ed is skipped.
      if (type == DT_UNKNOWN) {
        struct stat es {};
        if (::fstatat(::dirfd(dir), e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(es.st_mode) ? DT_DIR : S_ISLNK(es.st_mode) ? DT_LNK : S_ISREG(es.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (subfolders) folders.emplace_back(name);
      } else if ((type == DT_REG || type == DT_LNK) && isStoreFileName(name)) {
        files.emplace_back(name);
      }
    }

    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
      if (stop.load(std::memory_order_relaxed)) {
        outcome.stopped = true;
        break;
      }
      // Follows a symlink: one to a regular file counts as that file.
      struct statx sx {};
      // A dangling link fails here and is skipped. A link to a directory or device fails the
      // S_ISREG test.
      if (::statx(::dirfd(dir), name.c_str(), AT_STATX_SYNC_AS_STAT,
                  STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) != 0)
        continue;
      if (!S_ISREG(sx.stx_mode)) continue;
      std::string path = joinPath(folder, name);
      // A path already listed, by this walk or an earlier one, sets duplicateSeen and is neither
      // counted nor sent.
      if (!m_listed.insert(path).second) {
        outcome.duplicateSeen = true;
        continue;
      }
      FoundStoreFile f;
      f.path = std::move(path);
      f.size = sx.stx_size;
      // Each time is set only when statx reports it in stx_mask; the birth time in particular may
      // be missing.
      f.created = timeOf(sx.stx_btime, (sx.stx_mask & STATX_BTIME) != 0);
      f.accessed = timeOf(sx.stx_atime, (sx.stx_mask & STATX_ATIME) != 0);
      f.modified = timeOf(sx.stx_mtime, (sx.stx_mask & STATX_MTIME) != 0);
      pending.push_back(std::move(f));
      ++outcome.found;
      if (pending.size() >= kBatch) flush();
    }
    ::closedir(dir);
    // A stop during the entries or the files still closes the directory first. The partial batch
    // goes out with the flush after the loop.
    if (outcome.stopped) break;

    std::sort(folders.begin(), folders.end());
    // Pushing in reverse order makes the stack pop the first name next: "a" and "b" are pushed b,
    // then a, so "a" and all its subfolders are walked before "b".
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.emplace_back(joinPath(folder, *it), false);
  }
  flush();
  return outcome;
}

}  // namespace qm::app
