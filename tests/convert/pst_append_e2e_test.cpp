// Adding a store to an existing PST, end to end through qmtool: the old
// items stay as they were and the new ones arrive complete, as pffexport and
// readpst (independent readers) see the file; protected stores need their
// password; a store the writer refuses is left byte for byte as it was, and
// so is one whose append fails (a full disk, a file-size limit); a process
// killed while appending leaves the old store or the new one, never less.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/pffexport_listing.h"
#include "mailstore/pst/pst_checker.h"
#include "support/fixtures.h"
#include "support/qmtool_child.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string text;
};

Output qmtool(const std::string& args) {
  CommandOutput r = shell(quoted(qmtoolPath()) + " " + args);
  return {r.status, std::move(r.out)};
}

TEST(PstAppend, OldItemsStayAndTheSourcesFoldersArriveComplete) {
  QM_REQUIRE_FIXTURE(source, "ost/aspose-net__SampleOstFile.ost");
  QM_REQUIRE_FIXTURE(original, "pst-unicode/libyal-testdata__outlook.pst");
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  TempDir dir("qm-append");
  const fs::path target = dir / "target.pst";
  fs::copy_file(original, target);
  const auto r = qmtool("convert --btree " + quoted(source) + " --to pst-append " + quoted(target));
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("result: saved"), std::string::npos) << r.text;

  ASSERT_EQ(run("pffexport -q -t " + quoted(dir / "src") + " " + quoted(source)), 0);
  ASSERT_EQ(run("pffexport -q -t " + quoted(dir / "before") + " " + quoted(original)), 0);
  ASSERT_EQ(run("pffexport -q -t " + quoted(dir / "after") + " " + quoted(target)), 0);
  const std::string top = "Top of Personal Folders";
  const auto src = itemsPerFolder(dir / "src.export" / "Root - Mailbox/IPM_SUBTREE");
  const auto before = itemsPerFolder(dir / "before.export" / top);
  const auto after = itemsPerFolder(dir / "after.export" / top);
  ASSERT_FALSE(src.empty());
  // Each folder holds what it held plus what the source's folder of the same
  // path holds (the source's Inbox goes into the store's Inbox ...).
  std::map<std::string, int> expected = before;
  // (The folders "Contacts", "Notes" and "Tasks" at the top look like item
  // folders to this listing: the top's own count is the store's.)
  for (const auto& [folder, n] : src)
    if (folder != ".") expected[folder] += n;
  EXPECT_EQ(after, expected);

  // Every file pffexport wrote for the old items is the same byte for byte.
  std::size_t compared = 0;
  for (auto it = fs::recursive_directory_iterator(dir / "before.export"); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path rel = fs::relative(it->path(), dir / "before.export");
    ASSERT_TRUE(fs::exists(dir / "after.export" / rel)) << rel;
    EXPECT_EQ(readWholeFile(it->path()), readWholeFile(dir / "after.export" / rel)) << rel;
    ++compared;
  }
  EXPECT_GT(compared, 10u);

  if (haveTool("readpst")) EXPECT_EQ(run("readpst -j 0 -q -o " + quoted(dir.path) + " " + quoted(target)), 0);
  // Our reader sees the store's own items and the new ones.
  const auto listed = qmtool("list " + quoted(target));
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.text.find("Welcome to Microsoft Office Outlook 2003"), std::string::npos);
  EXPECT_NE(listed.text.find("\"sub1\" class=mail items=25"), std::string::npos) << listed.text;
}

TEST(PstAppend, ProtectedStoreTakesOnlyItsPassword) {
  QM_REQUIRE_FIXTURE(source, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  QM_REQUIRE_FIXTURE(original, "pst-ansi/pst2john__97_outlook_pass12345.pst");
  TempDir dir("qm-append");
  const fs::path target = dir / "target.pst";
  fs::copy_file(original, target);
  std::ofstream(dir / "wrong") << "12345\n";
  std::ofstream(dir / "right") << "pass12345\n";
  for (const char* file : {"", "wrong"}) {
    SCOPED_TRACE(file);
    const std::string pw = *file ? " --password-file " + quoted(dir / file) : "";
    const auto r = qmtool("convert " + quoted(source) + " --to pst-append " + quoted(target) + pw);
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_NE(r.text.find("Login to selected MS Outlook profile failed."), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("wrong password"), std::string::npos) << r.text;
    EXPECT_EQ(readWholeFile(target), readWholeFile(original));
  }
  // The password also comes from standard input.
  const auto r = qmtool("convert " + quoted(source) + " --to pst-append " + quoted(target) + " --password-file - < " +
                        quoted(dir / "right"));
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("items written: 1\n"), std::string::npos) << r.text;
  EXPECT_NE(qmtool("list " + quoted(target)).text.find("subject=\"Alpha\""), std::string::npos);
}

// pffexport's items per folder of a store, below the top of its user
// folders; empty when pffexport fails.  (The top's own count is left out:
// folders named "Contacts", "Notes" or "Tasks" look like items there.)
std::map<std::string, int> exportedItems(const fs::path& store, const fs::path& work, const std::string& name) {
  const fs::path top = work / (name + ".export");
  fs::remove_all(top);
  if (run("LC_ALL=C.UTF-8 pffexport -q -t " + quoted(work / name) + " " + quoted(store)) != 0) return {};
  auto items = itemsPerFolder(top / "Top of Personal Folders");
  items.erase(".");
  fs::remove_all(top);
  return items;
}

std::map<std::string, int> plus(std::map<std::string, int> a, const std::map<std::string, int>& b) {
  for (const auto& [folder, n] : b) a[folder] += n;
  return a;
}

// Source and target stores made by qmtool, shared by the tests below: a
// source of about 5 MB (more than the limits below take) and a small target.
class PstAppendFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    m_dir = new TempDir("qm-append-src");
    ASSERT_EQ(makeLargeSource(*m_dir / "source.pst"), 0);
    ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(*m_dir / "target.pst") +
                  " --layout unicode --folders 4 --items 30 --attachment-kb 4 --seed 3"),
              0);
  }
  static void TearDownTestSuite() {
    delete m_dir;
    m_dir = nullptr;
  }
  static fs::path source() { return *m_dir / "source.pst"; }
  static fs::path target() { return *m_dir / "target.pst"; }

  // Runs the append into `into` (a copy of the target) and checks the signs
  // of a failed one: exit code 1, never a signal, the result line with
  // `reason` and that nothing was added, the log row of the close saying it
  // too, and the file byte for byte as it was.
  void expectFailedAppend(const fs::path& into, rlim_t fileLimit, const std::string& reason) {
    const Bytes before = readWholeFile(into);
    const fs::path log = into.parent_path().parent_path() / (into.parent_path().filename().string() + ".log");
    const pid_t pid =
        startQmtool({"convert", source().string(), "--to", "pst-append", into.string(), "--verbose"}, log, fileLimit);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string out = readWholeFileText(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    const std::string result = resultLine(out);
    EXPECT_TRUE(result.starts_with("result: failed: ")) << out;
    const std::string unchanged = "nothing was added: " + into.string() + " is as it was";
    EXPECT_NE(result.find(reason), std::string::npos) << result;
    EXPECT_TRUE(result.ends_with("; " + unchanged)) << result;
    EXPECT_NE(out.find("\nlog Error in closing " + into.string() + ": "), std::string::npos) << out;
    EXPECT_NE(out.find(unchanged + "\n"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(into)) << "the store was removed";
    EXPECT_TRUE(readWholeFile(into) == before) << "the store changed";
  }

  static std::string readWholeFileText(const fs::path& p) {
    const Bytes b = readWholeFile(p);
    return std::string(b.begin(), b.end());
  }

  static TempDir* m_dir;
};

TempDir* PstAppendFaults::m_dir = nullptr;

TEST_F(PstAppendFaults, AFileSizeLimitLeavesTheStoreAsItWas) {
  TempDir work("qm-append-limit");
  fs::create_directories(work / "limit");
  const fs::path into = work / "limit" / "t.pst";
  fs::copy_file(target(), into);
  expectFailedAppend(into, fs::file_size(into) + (1 << 20), "File too large");
}

TEST_F(PstAppendFaults, AFullDiskLeavesTheStoreAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir work("qm-append-disk");
  const fs::path disk = work / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const fs::path into = disk / "t.pst";
  fs::copy_file(target(), into);
  expectFailedAppend(into, 0, "No space left on device");
  ::umount(disk.c_str());
}

// Killed as the file grows past each of these points (or at its end, when
// the run is quicker): the store reads as the old one or as the old one
// with everything added, never less, and takes the next append.
TEST_F(PstAppendFaults, AKilledAppendLeavesTheOldStoreOrTheNewOne) {
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  TempDir work("qm-append-kill");
  const auto before = exportedItems(target(), work.path, "before");
  const auto src = exportedItems(source(), work.path, "src");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(src.empty());
  const auto added = plus(before, src);
  const std::uintmax_t size = fs::file_size(target());
  for (const std::uintmax_t grown : {std::uintmax_t{1}, std::uintmax_t{1} << 20, std::uintmax_t{3} << 20,
                                     std::uintmax_t{5} << 20, std::uintmax_t{6} << 20}) {
    SCOPED_TRACE("killed after " + std::to_string(grown) + " more bytes");
    const fs::path into = work / "t.pst";
    fs::remove(into);
    fs::copy_file(target(), into);
    const pid_t pid = startQmtool({"convert", source().string(), "--to", "pst-append", into.string()}, work / "log");
    int status = 0;
    pid_t done = 0;
    std::error_code ec;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && fs::file_size(into, ec) < size + grown) ::usleep(200);
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    ASSERT_TRUE(fs::exists(into)) << "the store was removed";
    const auto now = exportedItems(into, work.path, "now");
    EXPECT_TRUE(now == before || now == added) << "neither the old store nor the new one";
    EXPECT_EQ(run(quoted(qmtoolPath()) + " list " + quoted(into)), 0);
    // The next append finds the store as it is (its maps rebuilt if the
    // kill came after the commit) and adds everything once more.
    const auto again = startQmtool({"convert", source().string(), "--to", "pst-append", into.string()}, work / "log2");
    ASSERT_EQ(::waitpid(again, &status, 0), again);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readWholeFileText(work / "log2");
    EXPECT_EQ(exportedItems(into, work.path, "again"), plus(now, src));
  }
}

// Ctrl-C or SIGTERM once the file has begun to grow stops the run as the
// window's Stop does: the store byte for byte as it was, the result line
// "stopped", the shell's status for the signal, and the next append works.
TEST_F(PstAppendFaults, AStopBySignalLeavesTheStoreAsItWas) {
  TempDir work("qm-append-stop");
  const std::uintmax_t size = fs::file_size(target());
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    const fs::path into = work / "t.pst";
    fs::remove(into);
    fs::copy_file(target(), into);
    const Bytes before = readWholeFile(into);
    const pid_t pid = startQmtool({"convert", source().string(), "--to", "pst-append", into.string()}, work / "log");
    int status = 0;
    pid_t done = 0;
    std::error_code ec;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && fs::file_size(into, ec) <= size) ::usleep(200);
    ASSERT_EQ(done, 0) << "the run ended before it could be stopped";
    ::kill(pid, signal);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string out = readWholeFileText(work / "log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << out;
    EXPECT_EQ(resultLine(out), "result: stopped") << out;
    EXPECT_NE(out.find("items written: 0\n"), std::string::npos) << out;
    EXPECT_TRUE(readWholeFile(into) == before) << "the store changed";
    const ToolRun again = runQmtool({"convert", source().string(), "--to", "pst-append", into.string()}, work / "log2");
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(resultLine(again.out), "result: saved") << again.out;
  }
}

// The store being saved, under its own path, a symbolic link and a hard
// link, is refused before it is opened for writing: no sign-in failure, a
// result line that says why, and the file as it was.
TEST_F(PstAppendFaults, AStoreIsNotAddedToItself) {
  TempDir work("qm-append-self");
  const fs::path store = work / "self.pst";
  fs::copy_file(target(), store);
  fs::create_symlink(store, work / "link.pst");
  fs::create_hard_link(store, work / "hard.pst");
  const Bytes before = readWholeFile(store);
  for (const char* name : {"self.pst", "link.pst", "hard.pst"}) {
    SCOPED_TRACE(name);
    const auto r = qmtool("convert " + quoted(store) + " --to pst-append " + quoted(work / name));
    EXPECT_EQ(r.status, 1) << r.text;
    const std::string result = resultLine(r.text);
    EXPECT_TRUE(result.starts_with("result: failed: ")) << r.text;
    EXPECT_NE(result.find("cannot be added to itself"), std::string::npos) << result;
    EXPECT_EQ(r.text.find("Login to selected MS Outlook profile failed."), std::string::npos) << r.text;
    EXPECT_TRUE(readWholeFile(store) == before);
  }
}

// A store another program has open for writing is left alone, and the
// result says so (not that a sign-in failed).
TEST_F(PstAppendFaults, AStoreInUseIsLeftAlone) {
  TempDir work("qm-append-busy");
  const fs::path store = work / "busy.pst";
  fs::copy_file(target(), store);
  const Bytes before = readWholeFile(store);
  const int fd = ::open(store.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto r = qmtool("convert " + quoted(source()) + " --to pst-append " + quoted(store));
  ::close(fd);
  EXPECT_EQ(r.status, 1) << r.text;
  EXPECT_NE(resultLine(r.text).find("is in use by another program"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("Login to selected MS Outlook profile failed."), std::string::npos) << r.text;
  EXPECT_TRUE(readWholeFile(store) == before);
}

// Stores whose maps are marked not valid, as a crashed writer leaves them:
// one of ours (its free space dirtied, every AMap saying all is free) and a
// real one.  The maps are rebuilt from the B-trees and the store is added
// to; the independent readers read it whole.
TEST_F(PstAppendFaults, MapsMarkedNotValidAreRebuiltAndTheStoreAddedTo) {
  TempDir work("qm-append-rebuild");
  std::vector<fs::path> stores{work / "ours.pst"};
  fs::copy_file(target(), stores[0]);
  Bytes spoiled = readWholeFile(stores[0]);
  ASSERT_GT(spoilMaps(spoiled, 16), 0u);
  std::ofstream(stores[0], std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(spoiled.data()), static_cast<std::streamsize>(spoiled.size()));
  const fs::path real = fixturesDir() / "pst-ansi/pstreader-swift__Outlook98Backup.pst";
  if (fs::exists(real)) {
    stores.push_back(work / "real.pst");
    fs::copy_file(real, stores[1]);
  }
  const auto src = haveTool("pffexport") ? exportedItems(source(), work.path, "src") : std::map<std::string, int>{};
  for (const auto& store : stores) {
    SCOPED_TRACE(store.filename().string());
    const auto before =
        haveTool("pffexport") ? exportedItems(store, work.path, "before") : std::map<std::string, int>{};
    const auto r = qmtool("convert " + quoted(source()) + " --to pst-append " + quoted(store));
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(resultLine(r.text), "result: saved") << r.text;
    if (haveTool("pffexport")) EXPECT_EQ(exportedItems(store, work.path, "after"), plus(before, src));
    if (haveTool("readpst"))
      EXPECT_EQ(run("LC_ALL=C.UTF-8 readpst -j 0 -q -o " + quoted(work.path) + " " + quoted(store)), 0);
  }
  const auto missing = qmtool("convert " + quoted(source()) + " --to pst-append " + quoted(work / "none.pst"));
  EXPECT_EQ(missing.status, 1) << missing.text;
  EXPECT_FALSE(fs::exists(work / "none.pst"));
}

}  // namespace
}  // namespace qm::test
