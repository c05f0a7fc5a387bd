// qmtool run as a program on the real stores: its output lines are what
// scripts read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "rtf/rtf_convert.h"
#include "store/store_image.h"
#include "support/fixtures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

struct ToolRun {
  std::string output;
  int status;
};

// Its stdout and stderr together, unless `streams` says otherwise.
ToolRun runQmtool(const std::string& args, const std::string& streams = "2>&1") {
  CommandOutput run = commandOutput("'" + qmtoolPath().string() + "' " + args + " " + streams);
  return {std::move(run.out), run.status};
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(Qmtool, ProbePrintsTheLayout) {
  struct Case {
    const char* file;
    const char* line;
  };
  for (const auto& c :
       {Case{"ost/aspose-net__SampleOstFile.ost", "layout: unicode\n"},
        Case{"pst-ansi/go-pst__32-bit.pst", "layout: ansi\n"},
        Case{"pst-unicode/pstsdk__sample1.pst", "layout: unicode\n"},
        Case{"damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst", "layout: unicode\n"}}) {
    const auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << c.file;
    const ToolRun run = runQmtool("probe " + quoted(path));
    EXPECT_EQ(run.output, c.line) << c.file;
    EXPECT_EQ(run.status, 0) << c.file;
  }
}

TEST(Qmtool, IndexPrintsTheSweepFigures) {
  struct Case {
    const char* file;
    const char* lines;
  };
  for (const auto& c :
       {Case{"ost/aspose-net__SampleOstFile.ost",
             "blocks: 1478\nnodes: 392\nencoding: permute\ntop-level nodes: 231\n"},
        Case{"pst-ansi/go-pst__32-bit.pst", "blocks: 29\nnodes: 31\nencoding: permute\ntop-level nodes: 26\n"},
        Case{"pst-unicode/pst2john__2003_high-encryption_quickquick.pst",
             "blocks: 1152\nnodes: 65\nencoding: cyclic\ntop-level nodes: 25\n"},
        Case{"pst-unicode/pst2john__2003_no-encryption_quickquick.pst",
             "blocks: 756\nnodes: 49\nencoding: none\ntop-level nodes: 25\n"}}) {
    const auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << c.file;
    const ToolRun run = runQmtool("index " + quoted(path));
    EXPECT_EQ(run.output, c.lines) << c.file;
    EXPECT_EQ(run.status, 0) << c.file;
  }
}

// An ANSI store that names no code page of its own: its folder names take the
// code page its items declare (CP932 here), with either index builder.
TEST(Qmtool, ListDecodesFolderNamesWithTheItemsCodePage) {
  const auto path = fixture("pst-ansi/pst-extractor__contacts97-2002.pst");
  if (path.empty()) GTEST_SKIP() << "fixture not found";
  for (const char* builder : {"", " --btree"}) {
    const ToolRun run = runQmtool("list " + quoted(path) + builder);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("\n  folder 0x8022 \"Outlook データ ファイルのトップ\" class=none items=0\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\n    folder 0x80a2 \"連絡先 (Contact dedicated)\" class=contact items=1\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\norphan items: 0\nrecovered items: 0\n"), std::string::npos) << run.output;
  }
}

// The scan (the window's folder tree) follows the same code-page rule as
// the listing and lists the same folders: the CP932 store as it is, and an
// ANSI copy our writer made of it.
TEST(Qmtool, ScanDecodesAndListsFoldersAsTheListingDoes) {
  const auto path = fixture("pst-ansi/pst-extractor__contacts97-2002.pst");
  if (path.empty()) GTEST_SKIP() << "fixture not found";
  TempDir dir("qm-tool-scan-cp");
  const auto copy = dir / "ansi-copy.pst";
  ASSERT_EQ(runQmtool("convert " + quoted(path) + " " + quoted(copy) + " --ansi", ">/dev/null 2>&1").status, 0);
  // The ids of the folder lines ("folder 0x8022 ..."), indented or not.
  const auto folderIds = [](const std::string& text) {
    static const std::regex kFolder("(^|\n) *folder (0x[0-9a-f]+) ");
    std::set<std::string> ids;
    for (std::sregex_iterator it(text.begin(), text.end(), kFolder), end; it != end; ++it) ids.insert((*it)[2].str());
    return ids;
  };
  for (const auto& store : {path, copy}) {
    for (const char* builder : {"", " --btree"}) {
      SCOPED_TRACE(store.string() + builder);
      const ToolRun scan = runQmtool("scan " + quoted(store) + builder, "2>/dev/null");
      const ToolRun list = runQmtool("list " + quoted(store) + builder, "2>/dev/null");
      ASSERT_EQ(scan.status, 0) << scan.output;
      EXPECT_NE(scan.output.find(" \"連絡先 (Contact dedicated)\"\n"), std::string::npos) << scan.output;
      EXPECT_NE(scan.output.find("\ncount \"連絡先 (Contact dedicated)\" 1\n"), std::string::npos) << scan.output;
      EXPECT_EQ(folderIds(scan.output), folderIds(list.output)) << scan.output << list.output;
    }
  }
}

// The Outlook 97 store keeps deleted mails in free space: the sweep counts
// them as recovered and lists the same folders and items as the B-tree walk.
TEST(Qmtool, ListCountsRecoveredItemsApart) {
  const auto path = fixture("pst-ansi/pst2john__97_outlook_pass12345.pst");
  if (path.empty()) GTEST_SKIP() << "fixture not found";
  const ToolRun sweep = runQmtool("list " + quoted(path));
  const ToolRun btree = runQmtool("list " + quoted(path) + " --btree");
  const auto tail = sweep.output.rfind("orphan items:");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_EQ(sweep.output.substr(0, tail), btree.output.substr(0, btree.output.rfind("orphan items:")));
  EXPECT_EQ(sweep.output.substr(tail), "orphan items: 0\nrecovered items: 183\n");
  EXPECT_NE(btree.output.find("\nrecovered items: 0\n"), std::string::npos);
}

TEST(Qmtool, RefusesWhatItCannotRead) {
  const ToolRun missing = runQmtool("probe /nonexistent/mailbox.ost");
  EXPECT_EQ(missing.output, "Error in opening file.\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(runQmtool("index /nonexistent/mailbox.ost").output, "Error in opening file.\n");

  const Bytes noise(0x20000, 0x5A);
  const TempFile notAStore(noise, ".pst");
  for (const char* cmd : {"probe ", "index ", "index --btree "}) {
    const ToolRun run = runQmtool(cmd + quoted(notAStore.path()));
    EXPECT_EQ(run.output, "Not a valid OST file.\n") << cmd;
    EXPECT_EQ(run.status, 1) << cmd;
  }
  EXPECT_EQ(runQmtool("index").status, 2);
  // A save says its result also when the source does not open.
  TempDir dir("qm-tool-refuse");
  const ToolRun convert = runQmtool("convert " + quoted(notAStore.path()) + " " + quoted(dir / "out.pst"));
  EXPECT_EQ(convert.output, "Not a valid OST file.\nresult: failed: Not a valid OST file.\n");
  EXPECT_EQ(convert.status, 1);
}

// --help prints the usage on stdout with every command and succeeds;
// --version prints the version; no command or an unknown one prints the usage
// on stderr and fails with 2.
TEST(Qmtool, HelpVersionAndUsage) {
  const ToolRun help = runQmtool("--help", "2>/dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: qmtool <command> [options]\ncommands:\n", 0), 0u) << help.output;
  for (const char* cmd : {"probe", "index", "list", "show", "scan", "convert", "save-item", "make-store"})
    EXPECT_NE(help.output.find(std::string("\n  ") + cmd + " "), std::string::npos) << cmd << "\n" << help.output;
  EXPECT_EQ(runQmtool("-h", "2>/dev/null").output, help.output);

  const ToolRun version = runQmtool("--version", "2>/dev/null");
  EXPECT_EQ(version.output, std::string("qmtool ") + QM_VERSION + "\n");
  EXPECT_EQ(version.status, 0);

  for (const char* args : {"", "frobnicate", "--helpme"}) {
    const ToolRun run = runQmtool(args, "2>&1 >/dev/null");
    EXPECT_EQ(run.output, help.output) << args;
    EXPECT_EQ(run.status, 2) << args;
  }
}

// A save that fails shows its message on stderr once; a target that refused
// the sign-in adds its reason after it.
TEST(Qmtool, FailedSaveShowsItsMessageOnce) {
  const auto source = fixture("pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  if (source.empty()) GTEST_SKIP() << "fixture not found";
  TempDir dir("qm-tool-failed");
  const std::string noStore = (dir / "none.pst").string();
  const std::string noFolder = (dir / "none").string() + "/";
  struct Case {
    std::string args, stderrText;
  };
  const Case cases[] = {
      {"--to pst-append " + quoted(std::filesystem::path(noStore)),
       "Login to selected MS Outlook profile failed.\n Please try again!\nNo store file " + noStore + "\n"},
      {quoted(std::filesystem::path(noFolder)) + " --to eml",
       "The destination must be an existing folder other than the file system's root: " + noFolder + "\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runQmtool("convert " + quoted(source) + " " + c.args, "2>&1 >/dev/null");
    EXPECT_EQ(run.output, c.stderrText) << c.args;
    EXPECT_EQ(run.status, 1) << c.args;
  }
}

// The generated stores declare their RTF bodies as code page 1252, so the
// accented words of their text must come back from the RTF as they went in,
// not as the bytes of their UTF-8 form read as 1252 ("naÃ¯ve").
TEST(Qmtool, MadeStoreRtfBodiesReadBackAsTheirText) {
  TempDir dir("qm-tool-made-rtf");
  const auto store = dir.path / "made.pst";
  const auto out = dir.path / "out";
  std::filesystem::create_directory(out);
  ASSERT_EQ(runQmtool("make-store " + quoted(store) + " --layout unicode --folders 2 --items 40 --seed 7").status, 0);
  ASSERT_EQ(runQmtool("convert " + quoted(store) + " " + quoted(out) + " --to rtf").status, 0);
  std::size_t accented = 0, files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
    if (e.path().extension() != ".rtf") continue;
    ++files;
    const Bytes bytes = readWholeFile(e.path());
    const std::string text = rtf::rtfToText(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(text.find("\xC3\x83"), std::string::npos) << e.path() << ": " << text;
    if (text.find("na\xC3\xAFve") != std::string::npos || text.find("Z\xC3\xBCrich") != std::string::npos) ++accented;
  }
  EXPECT_GT(files, 0u);
  EXPECT_GT(accented, 0u);
}

}  // namespace
}  // namespace qm::test
