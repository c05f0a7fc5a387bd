// qmtool convert's split saves end to end on real stores.  By size: every
// part stays within the limit on disk, and the parts together hold the items
// of the unsplit conversion, each once, in folders of the same names.  By
// date: only the folders that took items are left in the target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "support/fixtures.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::qm::test::quoted;

// "folder name / subject" of every item our reader lists in `path`, counted.
std::map<std::string, int> itemsOf(const fs::path& path) {
  std::map<std::string, int> out;
  auto s = openRealStore(path, Builder::BTree);
  EXPECT_TRUE(s) << path;
  if (!s) return out;
  convert::StoreItemSource items(*s->messages);
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::ConversionEngine(*s->index, items, {}, state, reporter).scan();
  std::map<std::uint64_t, std::string> names;
  for (const auto& f : reporter.folders) names[f.id] = f.name;
  for (const auto& i : reporter.items) ++out[names[i.item.folderId] + " / " + i.subject];
  return out;
}

int total(const std::map<std::string, int>& items) {
  int n = 0;
  for (const auto& [key, count] : items) n += count;
  return n;
}

class ConvertSplitBySize : public ::testing::TestWithParam<const char*> {};

TEST_P(ConvertSplitBySize, PartsStayWithinTheLimitAndHoldEveryItemOnce) {
  QM_REQUIRE_FIXTURE(source, GetParam());
  const fs::path dir = fs::temp_directory_path() /
                       ("qm-split-" + std::to_string(::getpid()) + "-" + fs::path(GetParam()).stem().string());
  fs::remove_all(dir);
  fs::create_directories(dir / "parts");
  fs::create_directories(dir / "whole");
  const std::string qmtool = quoted(qmtoolPath()) + " convert --btree ";
  ASSERT_EQ(std::system((qmtool + "--split-size 1 " + quoted(source) + " " + quoted(dir / "parts" / "out.pst") +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(
      std::system((qmtool + quoted(source) + " " + quoted(dir / "whole" / "out.pst") + " >/dev/null 2>&1").c_str()), 0);

  const auto whole = itemsOf(dir / "whole" / "out.pst");
  ASSERT_GT(total(whole), 0);
  std::map<std::string, int> together;
  int parts = 0;
  for (const auto& entry : fs::directory_iterator(dir / "parts")) {
    ++parts;
    EXPECT_LE(fs::file_size(entry.path()), 1u << 20) << entry.path();
    const auto part = itemsOf(entry.path());
    EXPECT_GT(total(part), 0) << entry.path() << " took no item";
    for (const auto& [key, count] : part) together[key] += count;
  }
  EXPECT_GE(parts, 2);  // the store is larger than one part
  EXPECT_EQ(together, whole);
  fs::remove_all(dir);
}

// Items per folder name as our reader lists them, empty folders included.
std::map<std::string, int> foldersOf(const fs::path& path) {
  std::map<std::string, int> out;
  auto s = openRealStore(path, Builder::BTree);
  EXPECT_TRUE(s) << path;
  if (!s) return out;
  convert::StoreItemSource items(*s->messages);
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::ConversionEngine(*s->index, items, {}, state, reporter).scan();
  std::map<std::uint64_t, std::string> names;
  for (const auto& f : reporter.folders) out[names[f.id] = f.name] += 0;
  for (const auto& i : reporter.items) ++out[names[i.item.folderId]];
  return out;
}

TEST(ConvertSplitByDate, LeavesOnlyFoldersThatTookItems) {
  // Every mail of this store was delivered on 2012-07-23; its calendar,
  // contacts, journal, notes and tasks folders are empty.
  QM_REQUIRE_FIXTURE(source, "pst-ansi/pst2john__97_outlook_pass12345.pst");
  const fs::path dir = fs::temp_directory_path() / ("qm-split-date-" + std::to_string(::getpid()));
  struct Case {
    const char* range;
    std::map<std::string, int> user;  // folders below the IPM subtree, with what the store's tables hold
  };
  const Case cases[] = {
      {"--split-from 2012-07-22 --split-to 2012-07-24",
       {{"Deleted Items", 112}, {"Inbox", 170}, {"Outbox", 5}, {"Sent Items", 7}}},
      {"--split-from 2013-01-01 --split-to 2013-12-31", {{"Deleted Items", 0}}},  // the store's own stays
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = dir / "out.pst";
    ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert --btree " + c.range + " " + quoted(source) + " " +
                           quoted(out) + " >/dev/null 2>&1")
                              .c_str()),
              0)
        << c.range;
    auto folders = foldersOf(out);
    // The folders every new store has outside the IPM subtree.
    for (const char* fixed : {"", "Top of Personal Folders", "Search Root", "SPAM Search Folder 2"})
      folders.erase(fixed);
    EXPECT_EQ(folders, c.user) << c.range;
    if (std::system("command -v pffexport >/dev/null 2>&1") == 0)
      EXPECT_EQ(std::system(("pffexport -q -t " + quoted(dir / "x") + " " + quoted(out) + " >/dev/null 2>&1").c_str()),
                0);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConvertSplitBySize,
                         ::testing::Values("ost/aspose-net__SampleOstFile.ost",
                                           "pst-ansi/pst2john__2k_outlook_qwerty1234.pst"),
                         [](const auto& info) { return "Store" + std::to_string(info.index); });

}  // namespace
}  // namespace qm::test
