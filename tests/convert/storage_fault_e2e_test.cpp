// qmtool convert onto storage that refuses writes: a 3 MB tmpfs (mounted
// when the tests run as root) and a file-size limit set in the child that
// runs qmtool.  Every save ends as a failed save: a non-zero exit (never a
// signal), "result: failed: <reason>" on the summary line, and no PST left
// behind that cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/qmtool_child.h"
#include "support/real_store.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// The saves of the table, on top of "convert SOURCE <target>".
struct Case {
  const char* name;
  std::vector<std::string> options;
  bool toFolder;  // file saves take a folder, PST saves a file name in it
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"pst", {}, false},
      {"ansi", {"--ansi"}, false},
      {"compact", {"--compact", "1071", "--empty-deleted"}, false},
      {"split", {"--split-size", "1"}, false},
      {"eml", {"--to", "eml"}, true},
      {"mbox", {"--to", "mbox"}, true},
      {"dbx", {"--to", "dbx"}, true},
  };
  return all;
}

class StorageFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    m_source = new TempDir("qm-fault-src");
    ASSERT_EQ(makeLargeSource(*m_source / "source.pst"), 0);
  }
  static void TearDownTestSuite() {
    delete m_source;
    m_source = nullptr;
  }
  static fs::path sourcePath() { return *m_source / "source.pst"; }

  // Runs one case into `dir` and checks the failed save's signs.
  void expectFailedSave(const Case& c, const fs::path& dir, const fs::path& log, rlim_t fileLimit,
                        const std::string& reason) {
    std::vector<std::string> args{"convert", sourcePath().string(),
                                  c.toFolder ? dir.string() : (dir / "out.pst").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = runQmtool(args, log, fileLimit);
    EXPECT_FALSE(r.signalled) << c.name << "\n" << r.out;
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    const std::string result = resultLine(r.out);
    EXPECT_TRUE(result.starts_with("result: failed: ")) << c.name << ": " << result;
    EXPECT_NE(result.find(reason), std::string::npos) << c.name << ": " << result;
    // Every PST left behind opens; the parts the summary lists are among them.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.path().extension() != ".pst") continue;
      EXPECT_NE(openRealStore(entry.path(), Builder::BTree), nullptr) << c.name << ": " << entry.path();
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("pst ")) EXPECT_TRUE(fs::exists(line.substr(4))) << c.name << ": " << line;
  }

  static TempDir* m_source;
};

TempDir* StorageFaults::m_source = nullptr;

TEST_F(StorageFaults, AFullDiskFailsEverySave) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir work("qm-fault-disk");
  for (const Case& c : cases()) {
    const fs::path disk = work / c.name;
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    expectFailedSave(c, disk, work / (std::string(c.name) + ".log"), 0, "No space left on device");
    ::umount(disk.c_str());
  }
}

TEST_F(StorageFaults, AFileSizeLimitFailsEverySaveOfLargeFiles) {
  TempDir work("qm-fault-limit");
  for (const Case& c : cases()) {
    if (std::string(c.name) == "eml") continue;  // one small file per mail: within the limit
    const fs::path dir = work / c.name;
    fs::create_directories(dir);
    expectFailedSave(c, dir, work / (std::string(c.name) + ".log"), 768 << 10, "File too large");
  }
}

// Attachments larger than the file-size limit, extracted by a compacting
// save: the first file the folder refuses ends the save with its reason,
// rather than counting a failed step per item and going on.
TEST(StorageFaultsOfTheAttachmentFolder, TheFirstRefusedFileEndsTheSave) {
  TempDir work("qm-fault-attach");
  ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(work / "big.pst") +
                " --layout unicode --folders 2 --items 20 --attachment-kb 600 --seed 7"),
            0);
  for (const std::string mode : {"1073", "1074"}) {
    const fs::path dir = work / mode;
    fs::create_directories(dir);
    const ToolRun r = runQmtool({"convert", (work / "big.pst").string(), (dir / "out.pst").string(), "--compact", mode},
                                work / (mode + ".log"), 500 << 10);
    EXPECT_FALSE(r.signalled) << mode << "\n" << r.out;
    EXPECT_EQ(r.exitCode, 1) << mode << "\n" << r.out;
    const std::string refused = "result: failed: cannot write '" + (dir / "big").string() + "/";
    EXPECT_TRUE(resultLine(r.out).starts_with(refused)) << mode << "\n" << r.out;
    EXPECT_NE(resultLine(r.out).find("File too large"), std::string::npos) << mode << "\n" << r.out;
    EXPECT_NE(r.out.find("\nitem steps failed: 0\n"), std::string::npos) << mode << "\n" << r.out;
    EXPECT_NE(r.out.find("\nitems written: 0\n"), std::string::npos) << mode << "\n" << r.out;
    EXPECT_NE(openRealStore(dir / "out.pst", Builder::BTree), nullptr) << mode;
  }
}

}  // namespace
}  // namespace qm::test
