// The two index builders must agree on the real stores: every node the B-tree
// walk finds with a readable data block is also found by the sweep, in the
// version the B-tree names (same data block at the same place, same parent),
// and that is the sweep's only version of it; every node the sweep keeps
// beyond the B-tree's is marked unlisted.
#include <gtest/gtest.h>

#include "store/ndb/btree_index.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"
#include "support/fixtures.h"

namespace qm::store {
namespace {

TEST(IndexAgreement, SweepFindsEveryNodeOfTheBTrees) {
  std::size_t stores = 0;
  for (const char* dir : {"ost", "pst-ansi", "pst-unicode"}) {
    for (const auto& path : test::fixtureFiles(dir)) {
      SCOPED_TRACE(path.filename().string());
      std::error_code ec;
      auto file = StoreFile::open(path, ec);
      ASSERT_TRUE(file) << ec.message();
      auto kind = probeLayout(*file);
      ASSERT_TRUE(kind);
      const Layout& layout = Layout::of(*kind);
      auto btree = loadBTreeIndex(*file, layout);
      auto sweep = buildSweepIndex(*file, layout);
      ASSERT_TRUE(btree);
      ASSERT_TRUE(sweep);
      EXPECT_EQ(btree->encoding(), sweep->encoding());

      std::size_t compared = 0;
      for (const auto& node : btree->nodeTree().nodes) {
        // The sweep recognises a block by its trailer and indexes only blocks
        // of at least 16 bytes; a node without such a block is not its to find.
        if (!node.data || node.data->size < 16) continue;
        const auto versions = sweep->nodeTree().versions(node.nid);
        ASSERT_EQ(versions.size(), 1u) << std::hex << "node 0x" << node.nid;
        const auto& v = sweep->nodeTree().nodes[versions.front()];
        EXPECT_TRUE(v.dataBid == node.dataBid && v.data && v.data->offset == node.data->offset)
            << std::hex << "node 0x" << node.nid << " block 0x" << node.dataBid << " (sweep: 0x" << v.dataBid << ")";
        EXPECT_EQ(v.parentNid, node.parentNid) << std::hex << "node 0x" << node.nid;
        EXPECT_FALSE(v.unlisted);
        ++compared;
      }
      EXPECT_GT(compared, 10u);
      for (const auto& v : sweep->nodeTree().nodes)
        EXPECT_EQ(v.unlisted, btree->nodeTree().find(v.nid) == nullptr) << std::hex << "node 0x" << v.nid;
      ++stores;
    }
  }
  if (stores == 0) GTEST_SKIP() << "real fixtures not found (set QM_FIXTURES)";
}

}  // namespace
}  // namespace qm::store
