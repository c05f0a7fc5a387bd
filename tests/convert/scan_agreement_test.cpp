// Every real store scans the same with the sweep as with the B-tree walk:
// the same folders (ids, parents, names, classes) and the same items in the
// same folders.  What the sweep finds beyond the node B-tree (deleted items left
// in free space) lies only in Lost&Found, never among the user's folders.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "support/fixtures.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

struct ScanResult {
  // Outside Lost&Found: id, parent, name, class.
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::string, store::ItemClassCode>> folders;
  std::map<std::uint64_t, std::uint64_t> items;  // node -> folder, outside Lost&Found
  std::set<std::uint64_t> recovered;             // nodes in Lost&Found
};

std::optional<ScanResult> scan(const std::filesystem::path& path, Builder builder) {
  const auto opened = openRealStore(path, builder);
  if (!opened) return std::nullopt;
  convert::StoreItemSource items(*opened->messages);
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::ConversionEngine(*opened->index, items, {}, state, reporter).scan();
  ScanResult out;
  for (const auto& f : reporter.folders)
    if (!f.lostFound) out.folders.emplace(f.id, f.parentId, f.name, f.classCode);
  for (const auto& i : reporter.items) {
    if (i.item.inLostFound)
      out.recovered.insert(i.item.nodeId);
    else
      EXPECT_TRUE(out.items.emplace(i.item.nodeId, i.item.folderId).second) << "listed twice: " << i.item.nodeId;
  }
  return out;
}

TEST(ScanAgreement, SweepListsWhatTheBTreeListsAndRecoversTheRestApart) {
  std::size_t stores = 0, items = 0;
  for (const char* dir : {"ost", "pst-ansi", "pst-unicode"}) {
    for (const auto& path : fixtureFiles(dir)) {
      SCOPED_TRACE(path.filename().string());
      const auto btree = scan(path, Builder::BTree);
      const auto sweep = scan(path, Builder::Sweep);
      ASSERT_TRUE(btree && sweep);
      EXPECT_EQ(sweep->folders, btree->folders);
      EXPECT_EQ(sweep->items, btree->items);
      for (const auto nid : btree->recovered) EXPECT_EQ(sweep->recovered.count(nid), 1u) << std::hex << nid;  // orphans
      for (const auto nid : sweep->recovered) EXPECT_EQ(btree->items.count(nid), 0u) << std::hex << nid;
      items += btree->items.size();
      ++stores;
    }
  }
  if (stores == 0) GTEST_SKIP() << "real fixtures not found (set QM_FIXTURES)";
  EXPECT_GT(items, 500u);
}

}  // namespace
}  // namespace qm::test
