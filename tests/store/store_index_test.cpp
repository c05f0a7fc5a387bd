/*
 * Tests the node index. NodeTree::finish turns each node's parent position into children lists,
 * and versions and find look nodes up by id. The tests also check that a copied tree stands on its
 * own, and that OptionalBlockRef and PackedBlockRef keep every bit of a BlockRef.
 */
#include <gtest/gtest.h>

#include <memory>

#include "store/ndb/store_index.h"

namespace qm::store {
namespace {

// parent is a position in NodeTree::nodes, not a node id; kNoNode marks a node without a parent.
NodeRecord nodeOf(std::uint64_t nid, std::uint32_t parent, bool firstVersion = true) {
  NodeRecord n;
  n.nid = NodeId{nid};
  n.parent = parent;
  n.firstVersion = firstVersion;
  return n;
}

std::vector<std::uint32_t> listOf(const ChildList& children) { return {children.begin(), children.end()}; }

using Positions = std::vector<std::uint32_t>;

// Positions 1 and 2 name 0 as parent, so node 0 lists {1, 2}. Position 3 names 1. Position 4 names
// 99, which is past the five nodes, so no list holds it.
TEST(NodeTree, FinishLaysOutChildrenFromTheParentLinks) {
  NodeTree tree;
  tree.nodes = {nodeOf(0x122, kNoNode), nodeOf(0x8022, 0), nodeOf(0x8042, 0), nodeOf(0x200024, 1),
                nodeOf(0x200044, 99)};  // a link past the end lists it nowhere
  tree.topLevel = {0};
  tree.finish();
  EXPECT_EQ(listOf(tree.nodes[0].children), (Positions{1, 2}));
  EXPECT_EQ(listOf(tree.nodes[1].children), (Positions{3}));
  EXPECT_TRUE(tree.nodes[2].children.empty());
  EXPECT_EQ(std::vector<std::uint32_t>(tree.nodes[0].children.rbegin(), tree.nodes[0].children.rend()),
            (Positions{2, 1}));

  // Links changed after a first finish() take effect with the next one.
  tree.nodes[2].parent = 1;
  // Lists are rebuilt from scratch. Node 2 moves from node 0's list to node 1's, where children
  // stay in position order: {2, 3}.
  tree.finish();
  EXPECT_EQ(listOf(tree.nodes[0].children), (Positions{1}));
  EXPECT_EQ(listOf(tree.nodes[1].children), (Positions{2, 3}));
}

// Per id: the first versions (the one placed last leading), then the further
// versions in position order.
TEST(NodeTree, VersionsPutTheFirstVersionFirst) {
  // Id 0x24 sits at positions 0, 1, 3 and 4, with first versions at 0 and 3. Position 3 leads
  // because it was placed last, then 0, then the further versions 1 and 4.
  NodeTree tree;
  tree.nodes = {nodeOf(0x24, kNoNode), nodeOf(0x24, kNoNode, false), nodeOf(0x44, kNoNode), nodeOf(0x24, kNoNode),
                nodeOf(0x24, kNoNode, false)};
  tree.finish();
  const auto v = tree.versions(store::NodeId{0x24});
  EXPECT_EQ(Positions(v.begin(), v.end()), (Positions{3, 0, 1, 4}));
  // find returns the leading entry of versions.
  EXPECT_EQ(tree.find(store::NodeId{0x24}), &tree.nodes[3]);
  EXPECT_EQ(tree.find(store::NodeId{0x44}), &tree.nodes[2]);
  EXPECT_TRUE(tree.versions(store::NodeId{0x64}).empty());
  EXPECT_EQ(tree.find(store::NodeId{0x64}), nullptr);
  EXPECT_EQ(tree.find(store::NodeId{0}), nullptr);
}

TEST(NodeTree, ACopyOutlivesTheTreeItWasCopiedFrom) {
  auto original = std::make_unique<NodeTree>();
  original->nodes = {nodeOf(0x8022, kNoNode), nodeOf(0x200024, 0), nodeOf(0x200044, 0)};
  original->topLevel = {0};
  original->finish();
  // Both copy construction and assignment are checked.
  NodeTree copied(*original);
  NodeTree assigned;
  assigned = *original;
  // The original is destroyed before anything is read, so the copies' children lists and lookups
  // must not refer to its storage.
  original.reset();
  for (const NodeTree* tree : {&copied, &assigned}) {
    EXPECT_EQ(listOf(tree->nodes[0].children), (Positions{1, 2}));
    ASSERT_NE(tree->find(store::NodeId{0x200044}), nullptr);
    EXPECT_EQ(tree->find(store::NodeId{0x200044})->nid.value(), 0x200044u);
  }
}

TEST(OptionalBlockRef, KeepsEveryValueAndReadsLikeAnOptional) {
  // The cases put values above 32 bits, and all-ones values, into each field, so any narrowing in
  // the packed form would change the unpacked value.
  const BlockRef cases[] = {
      {BlockId{0x4}, ByteIndex{0x4400}, 64},
      {BlockId{0xFFFFFFFFFFFFFFFEull}, ByteIndex{0xFFFFFFFFFFFFFFFFull}, 0xFFFFFFFFu},  // every bit of each field
      {BlockId{0x1'0000'0005ull}, ByteIndex{0x12'3456'7890ull}, 0x10000},
  };
  for (const BlockRef& b : cases) {
    OptionalBlockRef slot = b;
    ASSERT_TRUE(slot);
    EXPECT_EQ(*slot, b);
    EXPECT_EQ(slot->offset, b.offset);
    EXPECT_EQ(std::optional<BlockRef>(slot), std::optional<BlockRef>(b));
    EXPECT_EQ(PackedBlockRef(b).unpack(), b);
    slot.reset();
    EXPECT_FALSE(slot);
  }
  // Block id 0 is no block.
  EXPECT_FALSE(OptionalBlockRef(BlockRef{BlockId{0}, ByteIndex{0x4400}, 64}));
  // An empty std::optional converts to an empty slot, and an empty slot converts back to nullopt.
  EXPECT_FALSE(OptionalBlockRef(std::optional<BlockRef>()));
  EXPECT_EQ(std::optional<BlockRef>(OptionalBlockRef()), std::nullopt);
}

}  // namespace
}  // namespace qm::store
