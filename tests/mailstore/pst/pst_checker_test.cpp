// The structural checker must accept the real stores Outlook and the PST SDK
// wrote before it can judge ours.
#include <gtest/gtest.h>

#include "mailstore/pst/pst_checker.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

TEST(PstChecker, AcceptsRealStores) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"pst-unicode", "pst-ansi", "ost"})
    for (auto& f : fixtureFiles(dir)) files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no real stores found under " << fixturesDir();
  for (const auto& f : files) {
    const auto report = checkPst(f, MapCheck::Lenient);
    EXPECT_TRUE(report.ok()) << f.filename() << "\n" << report.text();
    EXPECT_GT(report.nodeCount, 10u) << f.filename();
    EXPECT_GT(report.blockCount, 10u) << f.filename();
  }
}

}  // namespace
}  // namespace qm::test
