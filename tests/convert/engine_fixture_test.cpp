// The engine's scan over real stores with both index builders.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

// Items listed per folder name, and the node ids listed per folder name.
struct Listing {
  // Items are keyed by folder name, not id, so two folders that share a name are counted together.
  std::map<std::string, std::size_t> counts;
  std::map<std::string, std::set<std::uint64_t>> nodes;
  RecordingReporter reporter;
};

// Runs one engine scan with a default request, then maps each listed item's folder id to the name
// that folderFound reported; an item whose folder was never reported lands under the empty name.
Listing scan(const std::filesystem::path& path, bool btree) {
  Listing out;
  auto s = openRealStore(path, btree ? Builder::BTree : Builder::Sweep);
  EXPECT_TRUE(s) << path;
  // A store that fails to open yields an empty listing, so the caller's comparisons fail instead
  // of dereferencing null.
  if (!s) return out;
  convert::StoreItemSource items(*s->messages);
  convert::SaveRequest options;
  qm::CancelToken state;
  convert::ConversionEngine(*s->index, items, options, state, out.reporter).scan();
  std::map<std::uint64_t, std::string> names;
  for (const auto& f : out.reporter.folders) names[f.id] = f.name;
  for (const auto& i : out.reporter.items) {
    ++out.counts[names[i.item.folderId]];
    out.nodes[names[i.item.folderId]].insert(i.item.nodeId);
  }
  return out;
}

struct Case {
  const char* file;
  std::map<std::string, std::size_t> counts;  // from two independent readers
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class EngineRealStores : public ::testing::TestWithParam<Case> {};

TEST_P(EngineRealStores, BTreeScanListsWhatOtherReadersFindAndTheSweepAtLeastThat) {
  QM_REQUIRE_FIXTURE(path, GetParam().file);
  const Listing btree = scan(path, true);
  for (const auto& [folder, count] : GetParam().counts)
    EXPECT_EQ(btree.counts.count(folder) ? btree.counts.at(folder) : 0, count) << folder;
  // The B-tree builder must not produce a Lost&Found folder for this store.
  EXPECT_EQ(btree.reporter.folder("Lost&Found"), nullptr);

  // The sweep also finds older versions of items; every item the B-tree lists
  // is among them, in the same folder.
  const Listing sweep = scan(path, false);
  // Only containment is checked: the sweep may list extra node ids or folders, but never miss one
  // the B-tree listed.
  for (const auto& [folder, ids] : btree.nodes) {
    ASSERT_TRUE(sweep.nodes.count(folder)) << folder;
    for (auto id : ids) EXPECT_TRUE(sweep.nodes.at(folder).count(id)) << folder << " " << std::hex << id;
  }
  // Each item recorded one by one must also arrive once in the batched rows.
  EXPECT_EQ(btree.reporter.rowsDelivered, btree.reporter.items.size());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EngineRealStores,
    ::testing::Values(Case{"ost/aspose-net__SampleOstFile.ost",
                           {{"Inbox", 12}, {"sub1", 25}, {"sub2", 29}, {"Sent Items", 6}, {"Deleted Items", 10}}},
                      Case{"pst-ansi/pst2john__97_outlook_pass12345.pst",
                           {{"Inbox", 170}, {"Deleted Items", 112}, {"Outbox", 5}, {"Sent Items", 7}}},
                      Case{"pst-unicode/aspose-net__SampleContacts.pst", {{"Contacts", 6}}},
                      Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst",
                           {{"Calendar", 1}, {"Contacts", 2}, {"Journal", 1}, {"Tasks", 1}, {"Drafts", 1}}}),
    [](const auto& info) { return "Store" + std::to_string(info.index); });

TEST(EngineRealStores, SpecialFoldersComeFromTheStoresEntryIds) {
  QM_REQUIRE_FIXTURE(path, "ost/aspose-net__SampleOstFile.ost");
  auto s = openRealStore(path, Builder::BTree);
  ASSERT_TRUE(s);
  convert::StoreItemSource items(*s->messages);
  qm::CancelToken state;
  RecordingReporter reporter;
  // The engine is kept as a named object, unlike in scan(), so its special folders can be read
  // once scan() has run.
  convert::ConversionEngine engine(*s->index, items, {}, state, reporter);
  engine.scan();
  EXPECT_EQ(engine.specialFolders().ipmSubtree, 0x2142u);  // "Root - Mailbox/IPM_SUBTREE"
  EXPECT_EQ(engine.specialFolders().deletedItems, 0x2162u);
}

}  // namespace
}  // namespace qm::test
