// `qmtool save-item` run as a program: one line naming the file it wrote, a
// non-zero status with the reason when it wrote nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "outputs/output_test_support.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

using outputs::test::runCommand;
using outputs::test::shellQuote;
using outputs::test::TempDir;

// Builds the command line by appending args as they are, so callers must wrap each path in
// shellQuote themselves; the returned status and output are what runCommand reports.
outputs::test::CommandResult saveItem(const std::string& args) {
  return runCommand(shellQuote(qmtoolPath().string()) + " save-item " + args);
}

TEST(QmtoolSaveItem, SavesEachTypeAndPrintsThePath) {
  QM_REQUIRE_FIXTURE(store, "pst-unicode/pstsdk__sample1.pst");
  TempDir out;
  struct Case {
    const char* type;
    const char* extra;
    const char* name;
    // The file's first bytes must begin with this; the empty value for eml means any content
    // passes, since every string starts with "".
    const char* start;  // the file's first bytes
  };
  // extra is appended after the type; the rtf case passes --naming 3, which makes the expected
  // name begin with a sender-like prefix instead of the subject alone.
  for (const Case& c : {Case{"msg", "", "Here is a sample message.msg", "\xD0\xCF\x11\xE0"},
                        Case{"eml", "--btree", "Here is a sample message.eml", ""},
                        Case{"rtf", "--naming 3", "Terry MahaffeyHere is a sample message", "{\\rtf"},
                        Case{"html", "", "Here is a sample message.html", "<"},
                        Case{"pdf", "", "Here is a sample message.pdf", "%PDF-"}}) {
    const auto run = saveItem(shellQuote(store.string()) + " 0x200024 " + shellQuote(out.path().string()) + " --to " +
                              c.type + " " + c.extra);
    ASSERT_EQ(run.status, 0) << c.type << ": " << run.output;
    ASSERT_TRUE(run.output.starts_with("saved ")) << run.output;
    // "saved " is six characters, so the path runs from index 6 to the first newline: "saved
    // /t/a.msg\n" gives "/t/a.msg"; with no newline, npos minus 6 is still huge and the rest is
    // taken.
    const std::filesystem::path path(run.output.substr(6, run.output.find('\n') - 6));
    // The file must sit one folder below out, in a folder whose name starts with "converted {".
    EXPECT_EQ(path.parent_path().parent_path(), out.path()) << path;
    EXPECT_TRUE(path.parent_path().filename().string().starts_with("converted {")) << path;
    EXPECT_TRUE(path.filename().string().starts_with(c.name)) << path;
    // Checked apart from the name, because a name prefix alone does not fix the extension.
    EXPECT_EQ(path.extension().string(), std::string(".") + c.type) << path;
    // Five bytes cover the longest expected start, "%PDF-"; substr returns the whole text when it
    // is shorter.
    const std::string head = outputs::test::readText(path).substr(0, 5);
    EXPECT_TRUE(head.starts_with(c.start)) << c.type << ": " << head;
  }
}

// Refusals exit 1 when the store or folder lacks what was asked for and 2 when the arguments are
// wrong; none may print a saved line.
TEST(QmtoolSaveItem, RefusesWithAReason) {
  QM_REQUIRE_FIXTURE(store, "pst-unicode/pstsdk__sample1.pst");
  TempDir out;
  const std::string file = shellQuote(store.string()), dir = shellQuote(out.path().string());
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  // 0x8082 is expected to give "no mail" and 0x7fffffe4 "no node"; --naming 8 is out of the range
  // 1 to 7; leaving out --to gives the usage text.
  for (const Case& c : {Case{file + " 0x8082 " + dir + " --to eml", 1, "no mail"},
                        Case{file + " 0x7fffffe4 " + dir + " --to eml", 1, "no node"},
                        Case{file + " 0x200024 " + dir + " --to doc", 2, "unknown file type"},
                        Case{file + " 0x200024 " + dir + " --to eml --naming 8", 2, "1 to 7"},
                        Case{file + " 0x200024 " + dir, 2, "usage"},
                        Case{file + " 0x200024 " + dir + "/missing --to eml", 1, "no such folder"}}) {
    const auto run = saveItem(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(run.output.starts_with("saved ")) << run.output;
  }
  // Checked once after every case, so a file left by any of the refusals fails the test.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace qm::test
