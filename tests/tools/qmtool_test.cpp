// qmtool run as a program on the real stores: its output lines are what
// scripts read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "store/store_image.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

struct ToolRun {
  std::string output;
  int status;
};

ToolRun runQmtool(const std::string& args) {
  const std::string command = "'" + qmtoolPath().string() + "' " + args + " 2>&1";
  ToolRun run{{}, -1};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(Qmtool, ProbePrintsTheLayout) {
  struct Case { const char* file; const char* line; };
  for (const auto& c : {Case{"ost/aspose-net__SampleOstFile.ost", "layout: unicode\n"},
                        Case{"pst-ansi/go-pst__32-bit.pst", "layout: ansi\n"},
                        Case{"pst-unicode/pstsdk__sample1.pst", "layout: unicode\n"},
                        Case{"damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst",
                             "layout: unicode\n"}}) {
    const auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << c.file;
    const ToolRun run = runQmtool("probe " + quoted(path));
    EXPECT_EQ(run.output, c.line) << c.file;
    EXPECT_EQ(run.status, 0) << c.file;
  }
}

TEST(Qmtool, IndexPrintsTheSweepFigures) {
  struct Case { const char* file; const char* lines; };
  for (const auto& c : {Case{"ost/aspose-net__SampleOstFile.ost",
                             "blocks: 1478\nnodes: 536\nencoding: permute\ntop-level nodes: 336\n"},
                        Case{"pst-ansi/go-pst__32-bit.pst",
                             "blocks: 29\nnodes: 35\nencoding: permute\ntop-level nodes: 30\n"},
                        Case{"pst-unicode/pst2john__2003_high-encryption_quickquick.pst",
                             "blocks: 1152\nnodes: 72\nencoding: cyclic\ntop-level nodes: 30\n"},
                        Case{"pst-unicode/pst2john__2003_no-encryption_quickquick.pst",
                             "blocks: 756\nnodes: 52\nencoding: none\ntop-level nodes: 27\n"}}) {
    const auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << c.file;
    const ToolRun run = runQmtool("index " + quoted(path));
    EXPECT_EQ(run.output, c.lines) << c.file;
    EXPECT_EQ(run.status, 0) << c.file;
  }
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
}

}  // namespace
}  // namespace qm::test
