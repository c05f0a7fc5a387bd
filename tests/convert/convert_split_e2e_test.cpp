// qmtool convert --split-size end to end on real stores: every part stays
// within the limit on disk, and the parts together hold the items of the
// unsplit conversion, each once, in folders of the same names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// "folder name / subject" of every item our reader lists in `path`, counted.
std::map<std::string, int> itemsOf(const fs::path& path) {
  std::map<std::string, int> out;
  auto s = openRealStore(path, Builder::BTree);
  EXPECT_TRUE(s) << path;
  if (!s) return out;
  convert::StoreItemSource items(*s->messages);
  convert::RunState state;
  RecordingReporter reporter;
  RecordingSink sink;
  convert::ConversionEngine(*s->index, items, {}, state, reporter).scan(&sink);
  std::map<std::uint64_t, std::string> names;
  for (const auto& f : reporter.folders) names[f.id] = f.name;
  for (const auto& i : sink.items) ++out[names[i.item.folderId] + " / " + i.subject];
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
  const fs::path dir = fs::temp_directory_path() / ("qm-split-" + std::to_string(::getpid()) + "-" +
                                                    fs::path(GetParam()).stem().string());
  fs::remove_all(dir);
  fs::create_directories(dir / "parts");
  fs::create_directories(dir / "whole");
  const std::string qmtool = quoted(qmtoolPath()) + " convert --btree ";
  ASSERT_EQ(std::system((qmtool + "--split-size 1 " + quoted(source) + " " + quoted(dir / "parts" / "out.pst") +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(std::system((qmtool + quoted(source) + " " + quoted(dir / "whole" / "out.pst") + " >/dev/null 2>&1").c_str()),
            0);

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

INSTANTIATE_TEST_SUITE_P(Fixtures, ConvertSplitBySize,
                         ::testing::Values("ost/aspose-net__SampleOstFile.ost",
                                           "pst-ansi/pst2john__2k_outlook_qwerty1234.pst"),
                         [](const auto& info) { return "Store" + std::to_string(info.index); });

}  // namespace
}  // namespace qm::test
