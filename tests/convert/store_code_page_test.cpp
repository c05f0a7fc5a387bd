// A Japanese Outlook 97-2002 store names no code page of its own; its one
// contact declares CP932.  Its folder names are decoded with CP932 by either
// index builder and arrive in Japanese in a Unicode PST copy.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "convert/conversion_engine.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "store/ndb/disk/ids.h"
#include "support/real_store.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

// The contacts folder's display name, checked in the source store and again in its copy; a
// plain-ASCII suffix follows the Japanese part.
constexpr const char* kContacts = "連絡先 (Contact dedicated)";

// Reads every node of the index's node tree whose id types it as a normal folder and keeps its
// display name; nodes that fail to read or carry no name are skipped, and equal names collapse
// into one entry.
std::set<std::string> folderNames(const store::OpenedStore& s) {
  std::set<std::string> out;
  const auto& tree = s.index->nodeTree();
  for (const auto& node : tree.nodes)
    if (store::disk::NodeId{node.nid}.type() == store::disk::NidType::NormalFolder)
      if (const auto r = s.messages->read(tree, node.nid); r && r->displayName) out.insert(*r->displayName);
  return out;
}

TEST(StoreCodePage, FolderNamesOfTheCp932StoreInItsUnicodeCopy) {
  QM_REQUIRE_FIXTURE(path, "pst-ansi/pst-extractor__contacts97-2002.pst");
  // Each builder makes its own index of the same file, so the names must come out equal whichever
  // walk found the folder nodes.
  for (const Builder builder : {Builder::Sweep, Builder::BTree}) {
    const auto source = openRealStore(path, builder);
    ASSERT_TRUE(source);
    const auto names = folderNames(*source);
    EXPECT_TRUE(names.count(kContacts));
    EXPECT_TRUE(names.count("Outlook データ ファイルのトップ"));
    EXPECT_TRUE(names.count("削除済みアイテム"));
  }

  // The copy is made from the sweep-built index; the copy itself is reopened with the B-tree walk
  // below.
  const auto source = openRealStore(path, Builder::Sweep);
  ASSERT_TRUE(source);
  const TempDir dir("qm-store-cp");
  convert::StoreItemSource items(*source->messages);
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.destination = dir / "copy.pst";
  options.source.path = path;
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::PstTargetFactory targets;
  convert::PstItemWriter writer;
  // The engine walks the index, reads items through the store's messages and writes them with the
  // PST writers into a target made by the factory.
  const auto summary = convert::ConversionEngine(*source->index, items, options, state, reporter)
                           .save(targets, convert::pstItemWriters(writer));
  ASSERT_TRUE(summary.completed()) << summary.error;
  // The contact is the store's one item, so exactly one write is expected.
  EXPECT_EQ(summary.written, 1u);
  const auto copy = openRealStore(dir / "copy.pst", Builder::BTree);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(folderNames(*copy).count(kContacts));
}

}  // namespace
}  // namespace qm::test
