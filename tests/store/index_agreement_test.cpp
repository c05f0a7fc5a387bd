// The two index builders must agree on the real stores: every node the B-tree
// walk finds with a readable data block is also found by the sweep, with the
// same data block among its versions.
#include <gtest/gtest.h>

#include "store/btree_index.h"
#include "store/probe.h"
#include "store/sweep_index.h"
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
        bool found = false;
        for (auto i : sweep->nodeTree().versions(node.nid)) {
          const auto& v = sweep->nodeTree().nodes[i];
          if (v.dataBid == node.dataBid && v.data && v.data->offset == node.data->offset) found = true;
        }
        EXPECT_TRUE(found) << std::hex << "node 0x" << node.nid << " block 0x" << node.dataBid;
        ++compared;
      }
      EXPECT_GT(compared, 10u);
      ++stores;
    }
  }
  if (stores == 0) GTEST_SKIP() << "real fixtures not found (set QM_FIXTURES)";
}

}  // namespace
}  // namespace qm::store
