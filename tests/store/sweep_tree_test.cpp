#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "store/ndb/sweep_tree.h"

namespace qm::store {
namespace {

LeafEntry leaf(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid, std::uint64_t parentNid) {
  return {NodeId{nid}, BlockId{dataBid}, BlockId{subnodeBid}, NodeId{parentNid}};
}

// One block per id, each at its own offset.
SweepBlockMap blocksFor(std::initializer_list<std::uint64_t> ids) {
  std::vector<BlockRef> found;
  std::uint64_t offset = 0x10000;
  for (auto id : ids) found.push_back({BlockId{id}, ByteIndex{offset += 0x200}, 64});
  return SweepBlockMap(std::move(found));
}

std::vector<std::uint64_t> nidsOf(const NodeTree& tree, std::span<const std::uint32_t> positions) {
  std::vector<std::uint64_t> out;
  for (auto p : positions) out.push_back(tree.nodes[p].nid.value());
  return out;
}

using Nids = std::vector<std::uint64_t>;

TEST(SweepTree, FoldersHoldTheirItemsInIdOrder) {
  const auto blocks = blocksFor({0x100, 0x104, 0x108, 0x10C});
  const std::vector<LeafEntry> entries{
      leaf(0x200044, 0x10C, 0, 0x8022),                           // second item, met first
      leaf(0x8022, 0x100, 0, 0x8022),                             // the folder names itself as parent: top level
      leaf(0x200024, 0x108, 0, 0x8022), leaf(0x21, 0x104, 0, 0),  // an internal node without parent
  };
  const NodeTree tree = buildSweepNodeTree(entries, blocks);
  ASSERT_EQ(tree.nodes.size(), 4u);
  EXPECT_EQ(nidsOf(tree, tree.topLevel), (Nids{0x8022, 0x21}));
  const NodeRecord* folder = tree.find(store::NodeId{0x8022});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->parentNid.value(), 0x8022u);  // as stored
  EXPECT_EQ(folder->parent, kNoNode);
  EXPECT_EQ(nidsOf(tree, folder->children), (Nids{0x200024, 0x200044}));
  EXPECT_EQ(tree.nodes[folder->children[0]].parent, tree.topLevel[0]);
  EXPECT_EQ(tree.find(store::NodeId{0x200024})->data, blocks.find(store::BlockId{0x108}));
}

TEST(SweepTree, NoiseDuplicatesAndMissingBlocks) {
  const auto blocks = blocksFor({0x100, 0x104, 0x108});
  const std::vector<LeafEntry> entries{
      leaf(0x8022, 0x100, 0, 0x8022),
      leaf(0x200024, 0x104, 0, 0x8022),
      leaf(0x200024, 0x104, 0, 0x8022),              // the same entry on an older page
      leaf(0x200024, 0x108, 0, 0x8022),              // a later version of the item
      leaf(0x300024, 0x300024, 0x300024, 0x300024),  // one value everywhere: noise
      leaf(0x200064, 0x10C, 0, 0x8022),              // data block never found
      leaf(0x400024, 0x100, 0, 0x400022),            // parent never found
  };
  const NodeTree tree = buildSweepNodeTree(entries, blocks);
  EXPECT_EQ(tree.nodes.size(), 4u);
  EXPECT_FALSE(tree.find(store::NodeId{0x300024}));
  EXPECT_FALSE(tree.find(store::NodeId{0x200064}));
  const auto versions = tree.versions(store::NodeId{0x200024});
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_TRUE(tree.nodes[versions[0]].firstVersion);
  EXPECT_EQ(tree.nodes[versions[0]].dataBid.value(), 0x104u);
  EXPECT_FALSE(tree.nodes[versions[1]].firstVersion);
  EXPECT_EQ(tree.nodes[versions[1]].dataBid.value(), 0x108u);
  EXPECT_EQ(tree.find(store::NodeId{0x8022})->children.size(), 2u);
  EXPECT_EQ(nidsOf(tree, tree.topLevel), (Nids{0x8022, 0x400024}));
}

// Old copies of pages repeat entries: each counts once, in the order first
// met, whether a node has a few versions or many.
TEST(SweepTree, RepeatedEntriesCountOnceHoweverManyVersions) {
  for (const std::uint64_t count : {3u, 16u, 17u, 40u}) {
    SCOPED_TRACE(count);
    std::vector<std::uint64_t> ids{0x100};
    for (std::uint64_t v = 0; v < count; ++v) ids.push_back(0x1000 + 4 * v);
    std::vector<BlockRef> found;
    for (std::size_t i = 0; i < ids.size(); ++i) found.push_back({BlockId{ids[i]}, ByteIndex{0x10000 + 0x200 * i}, 64});
    const SweepBlockMap blocks(std::move(found));
    // Versions met from the highest block id down, then every one again in
    // the other order, one of them a third time.
    std::vector<LeafEntry> entries{leaf(0x8022, 0x100, 0, 0x8022)};
    for (std::uint64_t v = count; v-- > 0;) entries.push_back(leaf(0x200024, 0x1000 + 4 * v, 0, 0x8022));
    for (std::uint64_t v = 0; v < count; ++v) entries.push_back(leaf(0x200024, 0x1000 + 4 * v, 0, 0x8022));
    entries.push_back(leaf(0x200024, 0x1000, 0, 0x8022));
    entries.push_back(leaf(0x8022, 0x100, 0, 0x8022));

    const NodeTree tree = buildSweepNodeTree(entries, blocks);
    ASSERT_EQ(tree.nodes.size(), count + 1);
    ASSERT_EQ(tree.versions(store::NodeId{0x8022}).size(), 1u);
    const auto versions = tree.versions(store::NodeId{0x200024});
    ASSERT_EQ(versions.size(), count);
    for (std::uint64_t i = 0; i < count; ++i) {
      EXPECT_EQ(tree.nodes[versions[i]].dataBid.value(), 0x1000 + 4 * (count - 1 - i));
      EXPECT_EQ(tree.nodes[versions[i]].firstVersion, i == 0);
    }
    EXPECT_EQ(tree.find(store::NodeId{0x8022})->children.size(), count);
  }
}

TEST(SweepTree, EveryCopyOfADataBlockIsAVersion) {
  const SweepBlockMap blocks(std::vector<BlockRef>{{BlockId{0x100}, ByteIndex{0x10000}, 64},
                                                   {BlockId{0x104}, ByteIndex{0x10200}, 64},
                                                   {BlockId{0x104}, ByteIndex{0x20000}, 64},
                                                   {BlockId{0x104}, ByteIndex{0x30000}, 64}});
  const std::vector<LeafEntry> entries{leaf(0x8022, 0x100, 0, 0x8022), leaf(0x200024, 0x104, 0, 0x8022)};
  const NodeTree tree = buildSweepNodeTree(entries, blocks);
  const NodeRecord* folder = tree.find(store::NodeId{0x8022});
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->children.size(), 3u);
  std::vector<std::uint64_t> offsets;
  for (auto c : folder->children) {
    offsets.push_back(tree.nodes[c].data->offset.value());
    EXPECT_EQ(tree.nodes[c].firstVersion, c == folder->children[0]);
  }
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0x10200, 0x30000, 0x20000}));
}

// An item whose id is below its folder's, in a folder whose id is below its
// own parent's: built in id order, the folder would be made before its parent
// exists.  All three still hang together.
TEST(SweepTree, ParentsAreLinkedWhateverTheirIdOrder) {
  const auto blocks = blocksFor({0x100, 0x104, 0x108});
  const std::vector<LeafEntry> entries{
      leaf(0x400022, 0x100, 0, 0x400022),
      leaf(0x300022, 0x104, 0, 0x400022),
      leaf(0x200024, 0x108, 0, 0x300022),
  };
  const NodeTree tree = buildSweepNodeTree(entries, blocks);
  ASSERT_EQ(nidsOf(tree, tree.topLevel), (Nids{0x400022}));
  const NodeRecord& root = tree.nodes[tree.topLevel[0]];
  ASSERT_EQ(nidsOf(tree, root.children), (Nids{0x300022}));
  EXPECT_EQ(nidsOf(tree, tree.nodes[root.children[0]].children), (Nids{0x200024}));
  // The folder was made once, with its item, not again at its own turn.
  EXPECT_EQ(tree.versions(store::NodeId{0x300022}).size(), 1u);
}

TEST(SweepTree, ParentLoopsEndAtTheTopLevel) {
  const auto blocks = blocksFor({0x100, 0x104, 0x108});
  const std::vector<LeafEntry> entries{
      leaf(0x1002, 0x100, 0, 0x2002),
      leaf(0x2002, 0x104, 0, 0x1002),
      leaf(0x3002, 0x108, 0, 0x1002),
  };
  const NodeTree tree = buildSweepNodeTree(entries, blocks);
  ASSERT_EQ(tree.nodes.size(), 3u);
  // 0x2002 was made first (for its child 0x1002), when 0x1002 did not exist yet.
  ASSERT_EQ(nidsOf(tree, tree.topLevel), (Nids{0x2002}));
  const NodeRecord* a = tree.find(store::NodeId{0x1002});
  EXPECT_EQ(nidsOf(tree, tree.nodes[tree.topLevel[0]].children), (Nids{0x1002}));
  EXPECT_EQ(nidsOf(tree, a->children), (Nids{0x3002}));
}

// Many random entries, parents among them or not, loops included: every node
// is reached exactly once from the top level and sits under the first node of
// its parent id, or at the top level.
TEST(SweepTree, RandomEntriesGiveAWellFormedTree) {
  std::mt19937_64 rng(42);
  std::vector<BlockRef> found;
  for (std::uint64_t i = 1; i <= 5000; ++i) found.push_back({BlockId{i * 4}, ByteIndex{i * 512}, 64});
  const SweepBlockMap blocks(found);
  std::vector<LeafEntry> entries;
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t nid = 1 + rng() % 8000;
    const std::uint32_t parent = rng() % 4 == 0 ? 0 : static_cast<std::uint32_t>(1 + rng() % 8000);
    entries.push_back(leaf(nid, 4 * (1 + rng() % 6000), 0, parent));
  }
  const NodeTree tree = buildSweepNodeTree(entries, blocks);
  std::vector<int> seen(tree.nodes.size(), 0);
  std::vector<std::uint32_t> stack(tree.topLevel.begin(), tree.topLevel.end());
  for (auto t : tree.topLevel) EXPECT_EQ(tree.nodes[t].parent, kNoNode);
  while (!stack.empty()) {
    const auto i = stack.back();
    stack.pop_back();
    ASSERT_LT(i, tree.nodes.size());
    ASSERT_EQ(seen[i]++, 0) << "node reached twice";
    for (auto c : tree.nodes[i].children) {
      EXPECT_EQ(tree.nodes[c].parent, i);
      EXPECT_EQ(tree.nodes[c].parentNid, tree.nodes[i].nid);
      stack.push_back(c);
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(tree.nodes.size()));
  for (const auto& n : tree.nodes) ASSERT_TRUE(n.data);
}

}  // namespace
}  // namespace qm::store
