// Adding a store to an existing PST, end to end through qmtool: the old
// items stay as they were and the new ones arrive complete, as pffexport and
// readpst (independent readers) see the file; protected stores need their
// password; a store the writer refuses is left byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "convert/pffexport_listing.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string text;
};

Output qmtool(const std::string& args) {
  Output r;
  FILE* pipe = ::popen((quoted(qmtoolPath()) + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.text.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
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
  for (auto it = fs::recursive_directory_iterator(dir / "before.export"); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path rel = fs::relative(it->path(), dir / "before.export");
    ASSERT_TRUE(fs::exists(dir / "after.export" / rel)) << rel;
    EXPECT_EQ(readWholeFile(it->path()), readWholeFile(dir / "after.export" / rel)) << rel;
    ++compared;
  }
  EXPECT_GT(compared, 10u);

  if (haveTool("readpst"))
    EXPECT_EQ(run("readpst -j 0 -q -o " + quoted(dir.path) + " " + quoted(target)), 0);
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

TEST(PstAppend, StoreWithInvalidMapsIsRefusedAndLeftAlone) {
  QM_REQUIRE_FIXTURE(source, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  QM_REQUIRE_FIXTURE(original, "pst-ansi/pstreader-swift__Outlook98Backup.pst");
  TempDir dir("qm-append");
  const fs::path target = dir / "target.pst";
  fs::copy_file(original, target);
  const auto r = qmtool("convert " + quoted(source) + " --to pst-append " + quoted(target));
  EXPECT_EQ(r.status, 1) << r.text;
  EXPECT_NE(r.text.find("not closed cleanly"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("items written: 0\n"), std::string::npos) << r.text;
  EXPECT_EQ(readWholeFile(target), readWholeFile(original));
  // A path that is no file at all.
  const auto missing = qmtool("convert " + quoted(source) + " --to pst-append " + quoted(dir / "none.pst"));
  EXPECT_EQ(missing.status, 1) << missing.text;
  EXPECT_FALSE(fs::exists(dir / "none.pst"));
}

}  // namespace
}  // namespace qm::test
