// The store-file walk of Find Mailbox on a temporary tree: which files it
// lists and in which order, what it refuses to enter (directory symlinks,
// unreadable folders), repeats across searches, stopping, and the tables that
// decide which file systems are walked and offered.
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/mailbox_finder.h"

using qm::app::FoundStoreFile;
using qm::app::MailboxFinder;

namespace fs = std::filesystem;

namespace {

// Makes the parent folders, then writes `bytes` copies of 'x', so the file's size equals `bytes`;
// zero leaves an empty file.
void touch(const fs::path& p, std::size_t bytes = 0) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << std::string(bytes, 'x');
}

// Holds what one run delivered: the paths in delivery order, the full records, how many times the
// callback ran, and the run's outcome.
struct Walk {
  std::vector<std::string> paths;
  std::vector<FoundStoreFile> files;
  std::size_t batches = 0;
  MailboxFinder::Outcome outcome;
};

// Runs the finder with a local stop flag that is never set, unless the caller passes its own flag;
// that flag is then set once the first batch has arrived, so the walk is asked to stop after
// delivering exactly one batch.
Walk walk(MailboxFinder& finder, const std::string& root, bool subfolders,
          std::atomic<bool>* stopAfterBatch = nullptr) {
  Walk w;
  std::atomic<bool> stop{false};
  std::atomic<bool>& flag = stopAfterBatch ? *stopAfterBatch : stop;
  w.outcome = finder.run(root, subfolders, flag, [&](std::vector<FoundStoreFile> batch) {
    ++w.batches;
    for (auto& f : batch) {
      w.paths.push_back(f.path);
      w.files.push_back(std::move(f));
    }
    if (stopAfterBatch) stopAfterBatch->store(true);
  });
  return w;
}

}  // namespace

class MailboxFinderTest : public QObject {
  Q_OBJECT

 private:
  // Holds the tree for the whole test case; cleanupTestCase gives the locked folder its
  // permissions back so that this directory can be removed.
  QTemporaryDir m_dir;
  fs::path m_root;

 private Q_SLOTS:
  // Builds the tree once for every test: store names in mixed case, a longer extension, a bare
  // extension, a folder named like a store, a deep file, a link looping back to the top, a folder
  // link named like a store, and file links that are live and dangling.
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_root = fs::path(m_dir.path().toStdString()) / "tree";
    touch(m_root / "a.ost", 1536);
    touch(m_root / "b.OST");
    touch(m_root / "c.pst", 10);
    touch(m_root / "y.ostx");
    touch(m_root / ".ost");
    touch(m_root / "notes.txt");
    fs::create_directories(m_root / "x.ost");
    touch(m_root / "x.ost" / "inner.Pst");
    touch(m_root / "d1" / "d2" / "d3" / "deep.pst");
    fs::create_directory_symlink(m_root, m_root / "d1" / "up");             // a loop back to the top
    fs::create_directory_symlink(m_root / "d1" / "d2", m_root / "d2.pst");  // a directory link with a store's name
    fs::create_symlink(m_root / "c.pst", m_root / "link.pst");              // counts as a file
    fs::create_symlink(m_root / "missing.pst", m_root / "dangling.pst");    // points nowhere
    touch(m_root / "locked" / "hidden.ost");
    ::chmod((m_root / "locked").c_str(), 0);
  }

  // Restores the owner's rights on the folder set to mode 0, so that it and its file can be
  // deleted.
  void cleanupTestCase() { ::chmod((m_root / "locked").c_str(), 0700); }

  // The top folder's files come first, in name order (a, b, c, link), and then the subfolders in
  // name order (d1, locked, x.ost). The walk leaves out y.ostx, .ost, notes.txt, the x.ost folder
  // itself, the d2.pst folder link and the dangling link, and it lists deep.pst once, even though
  // the d1/up loop leads back to it.
  void listsStoreFilesFilesFirstThenSubfoldersByName() {
    MailboxFinder finder;
    const Walk w = walk(finder, m_root.string(), true);
    const std::string r = m_root.string();
    std::vector<std::string> expected = {r + "/a.ost", r + "/b.OST", r + "/c.pst", r + "/link.pst",
                                         r + "/d1/d2/d3/deep.pst"};
    // Root reads any folder whatever its mode.
    if (::geteuid() == 0) expected.push_back(r + "/locked/hidden.ost");
    // The x.ost folder is walked like any folder even though its name matches a store file, and it
    // sorts after "locked".
    expected.push_back(r + "/x.ost/inner.Pst");
    QCOMPARE(w.paths, expected);
    QCOMPARE(w.outcome.found, expected.size());
    QVERIFY(!w.outcome.duplicateSeen);
    QVERIFY(!w.outcome.stopped);
    // a.ost was written with 1536 bytes in initTestCase.
    QCOMPARE(w.files[0].size, std::uint64_t{1536});
    QVERIFY(w.files[0].modified.has_value());
    QVERIFY(w.files[0].accessed.has_value());
    // The link reports its target's size.
    QCOMPARE(w.files[3].size, std::uint64_t{10});
  }

  // Only the four top-level files are listed; the x.ost folder and the d2.pst folder link are not.
  void withoutSubfoldersOnlyTheTopFolder() {
    MailboxFinder finder;
    const Walk w = walk(finder, m_root.string(), false);
    const std::string r = m_root.string();
    QCOMPARE(w.paths, (std::vector<std::string>{r + "/a.ost", r + "/b.OST", r + "/c.pst", r + "/link.pst"}));
  }

  // The separator is not doubled when a name is joined to the root, so "tree/" still gives
  // "tree/a.ost".
  void aRootWithItsTrailingSlashGivesNoDoubledSlash() {
    MailboxFinder finder;
    const Walk w = walk(finder, m_root.string() + "/", false);
    QCOMPARE(w.paths.size(), std::size_t{4});
    for (const auto& p : w.paths) QVERIFY2(p.find("//") == std::string::npos, p.c_str());
    QCOMPARE(w.paths.front(), m_root.string() + "/a.ost");
  }

  // One finder remembers every path it has listed across its runs. A second run over the same tree
  // delivers nothing and sets duplicateSeen, and a later run lists only the file that is new.
  void theSameFolderTwiceListsNothingNewAndSaysSo() {
    MailboxFinder finder;
    const Walk first = walk(finder, m_root.string(), true);
    QVERIFY(first.outcome.found > 0);
    const Walk second = walk(finder, m_root.string(), true);
    QCOMPARE(second.outcome.found, std::size_t{0});
    QVERIFY(second.paths.empty());
    QVERIFY(second.outcome.duplicateSeen);
    // Linux names are case-sensitive: a file differing only in case is new.
    touch(m_root / "A.ost");
    const Walk third = walk(finder, m_root.string(), false);
    QCOMPARE(third.paths, std::vector<std::string>{m_root.string() + "/A.ost"});
    fs::remove(m_root / "A.ost");
  }

  // A root that cannot be opened produces no callback at all, not even an empty batch.
  void aFolderThatCannotBeOpenedGivesNothing() {
    MailboxFinder finder;
    const Walk w = walk(finder, (m_root / "no-such-folder").string(), true);
    QCOMPARE(w.outcome.found, std::size_t{0});
    QCOMPARE(w.batches, std::size_t{0});
  }

  // Writes 150 files named m1000.pst through m1149.pst, plus sub/later.pst, for 151 in all. Every
  // number has four digits, so name order matches numeric order.
  void filesLeaveInBatchesAndAStopEndsTheWalk() {
    const fs::path many = fs::path(m_dir.path().toStdString()) / "many";
    for (int i = 0; i < 150; ++i) touch(many / (std::to_string(1000 + i).insert(0, 1, 'm').append(".pst")));
    touch(many / "sub" / "later.pst");

    MailboxFinder all;
    const Walk whole = walk(all, many.string(), true);
    QCOMPARE(whole.outcome.found, std::size_t{151});
    // With batches of 64, the first two batches carry 128 top-level files, and the last carries
    // the remaining 22 together with later.pst, making 23.
    QCOMPARE(whole.batches, std::size_t{3});  // 64, 64, then the rest at the end

    MailboxFinder stopped;
    std::atomic<bool> stop{false};
    // The stop flag is set after the first batch, so the walk ends with 64 files found; m1000 is
    // the first, which makes m1063.pst the 64th and last.
    const Walk part = walk(stopped, many.string(), true, &stop);
    QVERIFY(part.outcome.stopped);
    QCOMPARE(part.outcome.found, MailboxFinder::kBatch);
    QCOMPARE(part.paths.back(), (many / "m1063.pst").string());
  }

  // Each row pairs a file-system type number, named by the row, with whether isPseudoFileSystem
  // must report it as a kernel file system that is not walked.
  void kernelFileSystemsAreNotWalked_data() {
    QTest::addColumn<qulonglong>("type");
    QTest::addColumn<bool>("pseudo");
    QTest::newRow("proc") << 0x9fa0ull << true;
    QTest::newRow("sysfs") << 0x62656572ull << true;
    QTest::newRow("devpts") << 0x1cd1ull << true;
    QTest::newRow("cgroup2") << 0x63677270ull << true;
    QTest::newRow("debugfs") << 0x64626720ull << true;
    QTest::newRow("tracefs") << 0x74726163ull << true;
    QTest::newRow("ext4") << 0xef53ull << false;
    QTest::newRow("tmpfs") << 0x01021994ull << false;
    QTest::newRow("btrfs") << 0x9123683eull << false;
    QTest::newRow("overlay") << 0x794c7630ull << false;
    QTest::newRow("nfs") << 0x6969ull << false;
  }
  void kernelFileSystemsAreNotWalked() {
    QFETCH(qulonglong, type);
    QFETCH(bool, pseudo);
    QCOMPARE(qm::app::isPseudoFileSystem(static_cast<unsigned long>(type)), pseudo);
  }

  // The mount point is the fifth field of each line, and the file-system type follows " - ". The
  // proc, sysfs, devtmpfs, tmpfs, squashfs and cgroup2 mounts are dropped, and the line without
  // fields is skipped. The second /home mount appears only once, "\040" becomes a space, and the
  // result is sorted.
  void lookInOffersRealMountPointsSorted() {
    const std::string mountinfo =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "23 1 0:22 / /sys rw - sysfs sysfs rw\n"
        "24 1 0:5 / /dev rw - devtmpfs udev rw\n"
        "25 1 0:23 / /run rw shared:5 - tmpfs tmpfs rw\n"
        "26 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "27 26 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "28 26 0:40 / /var/lib/docker/overlay2/m rw - overlay overlay rw,lowerdir=/a\n"
        "29 26 0:41 / /mnt/share rw master:3 shared:9 - nfs server:/export rw\n"
        "30 26 8:17 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n"
        "31 26 8:2 / /home rw - ext4 /dev/sda2 rw\n"
        "32 26 0:24 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        "broken line\n"
        "33 26 8:2 /x /home rw - ext4 /dev/sda2 rw";
    const std::vector<std::string> expected = {"/", "/home", "/media/My Disk", "/mnt/share",
                                               "/var/lib/docker/overlay2/m"};
    QCOMPARE(qm::app::realMountPoints(mountinfo), expected);
  }

  // A name is listed only when its extension is exactly ost or pst, in any case, and something
  // comes before the dot.
  void storeFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::newRow("ost") << "a.ost" << true;
    QTest::newRow("OST") << "b.OST" << true;
    QTest::newRow("Pst") << "c.Pst" << true;
    QTest::newRow("longer") << "y.ostx" << false;
    QTest::newRow("bare") << ".ost" << false;
    QTest::newRow("other") << "mail.msg" << false;
  }
  void storeFileNames() {
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QCOMPARE(qm::app::isStoreFileName(name.toStdString()), listed);
  }
};

QTEST_GUILESS_MAIN(MailboxFinderTest)
#include "mailbox_finder_test.moc"
