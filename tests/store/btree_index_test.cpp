/*
 * Tests loadBTreeIndex, which walks a store's node and block B-trees into a StoreIndex of blocks
 * and a NodeTree of parent-linked nodes. Real fixture stores must load with no message, one status
 * line and the usual top nodes; stores made by StoreBuilder in each layout are then loaded whole
 * or with their bytes edited, and each test states how many blocks and nodes survive.
 * RecordingSink captures what the loader reports, so failing loads are checked by their single
 * message and kind. reachableNodes checks that the NodeTree is a forest, with each node reached
 * once from the top level.
 */
#include "store/ndb/btree_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "support/fixtures.h"
#include "support/memory_file.h"
#include "support/store_builder.h"

namespace qm::store {
namespace {

using test::StoreBuilder;

// Records what the builder tells the user.
struct RecordingSink : ScanSink {
  // Each message with its kind; the tests expect at most one per load.
  std::vector<std::pair<std::string, MessageKind>> messages;
  std::vector<std::string> statuses;
  // Returned by cancelled(); setting it before a load makes the loader stop.
  bool stop = false;
  void message(std::string_view text, MessageKind kind) override { messages.emplace_back(text, kind); }
  void status(std::string_view text) override { statuses.emplace_back(text); }
  bool cancelled() const override { return stop; }
};

// Wraps the bytes in an in-memory file and returns only the index; the path overload instead
// returns a struct holding both file and index. Returns null when the memory file cannot be made.
std::unique_ptr<StoreIndex> loadBytes(const Bytes& bytes, const Layout& layout, ScanSink* sink = nullptr) {
  auto file = test::memoryFile(bytes);
  if (!file) return nullptr;
  return loadBTreeIndex(*file, layout, sink);
}

// Every node reachable from the top level exactly once (no lost node, no loop).
std::size_t reachableNodes(const NodeTree& tree) {
  // The walk starts from the indices of the top-level nodes; children are indices into the same
  // nodes vector.
  std::vector<std::uint32_t> stack(tree.topLevel.begin(), tree.topLevel.end());
  std::vector<bool> seen(tree.nodes.size(), false);
  std::size_t count = 0;
  while (!stack.empty()) {
    const auto i = stack.back();
    stack.pop_back();
    // A node seen twice means two parents or a loop; returning 0 makes every comparison with the
    // node count fail.
    if (seen[i]) return 0;
    seen[i] = true;
    ++count;
    for (auto c : tree.nodes[i].children) stack.push_back(c);
  }
  return count;
}

// ---------------------------------------------------------------- real stores

struct StoreFacts {
  const char* file;
  Encoding encoding;
};

// Every fixture under the three directories must load; each file's layout is read from its own
// header.
TEST(BTreeIndexReal, EveryRealStoreBuildsWithItsKnownNodes) {
  std::size_t stores = 0;
  for (const char* dir : {"ost", "pst-ansi", "pst-unicode"}) {
    for (const auto& path : test::fixtureFiles(dir)) {
      SCOPED_TRACE(path.filename().string());
      const Bytes header = test::readWholeFile(path);
      const Layout& layout = test::layoutFromHeader(header);
      RecordingSink sink;
      const auto loaded = loadBTreeIndex(path, layout, &sink);
      ASSERT_TRUE(loaded.file);
      ASSERT_TRUE(loaded.index) << (sink.messages.empty() ? "" : sink.messages[0].first);
      const StoreIndex& index = *loaded.index;
      EXPECT_TRUE(sink.messages.empty());
      // A good store gives exactly this one status line and no message.
      EXPECT_EQ(sink.statuses, std::vector<std::string>{"Scanning File (It may take some time to scan a file)"});
      EXPECT_GT(index.blockCount(), 10u);
      const NodeTree& tree = index.nodeTree();
      EXPECT_GT(tree.nodes.size(), 20u);
      // Message store, name-to-id map, root folder and the root's tables.
      for (std::uint64_t nid : {0x21, 0x61, 0x122, 0x12D, 0x12E, 0x12F}) {
        const NodeRecord* node = tree.find(store::NodeId{nid});
        ASSERT_NE(node, nullptr) << std::hex << nid;
        EXPECT_TRUE(node->data) << std::hex << nid;
      }
      // The parent field is an index link, so kNoNode here means the root folder sits at the top
      // level.
      EXPECT_EQ(tree.find(store::NodeId{0x122})->parent, kNoNode);  // the root folder is its own parent
      EXPECT_EQ(reachableNodes(tree), tree.nodes.size());
      // The header's bCryptMethod decides the encoding.
      EXPECT_EQ(static_cast<std::uint8_t>(index.encoding()), header[layout.wide() ? 513 : 461]);
      ++stores;
    }
  }
  // The test is skipped only when no fixture store exists at all; any store found must pass.
  if (stores == 0) GTEST_SKIP() << "no real stores found";
}

TEST(BTreeIndexReal, EncodingsOfTheNoneAndCyclicStores) {
  QM_REQUIRE_FIXTURE(plain, "pst-unicode/pst2john__2003_no-encryption_quickquick.pst");
  QM_REQUIRE_FIXTURE(cyclic, "pst-unicode/pst2john__2003_high-encryption_quickquick.pst");
  // The index is dereferenced without a check; a failed load would crash here rather than fail
  // cleanly.
  EXPECT_EQ(loadBTreeIndex(plain, Layout::unicode()).index->encoding(), Encoding::None);
  EXPECT_EQ(loadBTreeIndex(cyclic, Layout::unicode()).index->encoding(), Encoding::Cyclic);
}

// The damaged store's header CRC is wrong, which the walk does not check; its
// block-tree root page carries garbage entries, so the walk fails and says so.
TEST(BTreeIndexReal, DamagedStoreFailsWithCorruptMessage) {
  QM_REQUIRE_FIXTURE(path, "damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst");
  RecordingSink sink;
  const auto loaded = loadBTreeIndex(path, Layout::unicode(), &sink);
  // The file opens, so the failure comes from the walk itself and not from opening.
  ASSERT_TRUE(loaded.file);
  EXPECT_FALSE(loaded.index);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, "File is corrupt.");
  EXPECT_EQ(sink.messages[0].second, MessageKind::Error);
}

// An ANSI store read with the Unicode layout takes its header fields from other offsets; the
// loader reports corruption instead of returning an index.
TEST(BTreeIndexReal, WrongLayoutIsRefusedNotMisread) {
  QM_REQUIRE_FIXTURE(path, "pst-ansi/pstsdk__test_ansi.pst");
  RecordingSink sink;
  EXPECT_FALSE(loadBTreeIndex(path, Layout::unicode(), &sink).index);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, "File is corrupt.");
}

// Opening failure gives its own message, distinct from "File is corrupt.", and leaves both file
// and index empty.
TEST(BTreeIndex, SourceThatCannotBeOpened) {
  RecordingSink sink;
  const auto loaded = loadBTreeIndex("/nonexistent/store.ost", Layout::unicode(), &sink);
  EXPECT_FALSE(loaded.file);
  EXPECT_FALSE(loaded.index);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, "Error in opening file.");
}

// ---------------------------------------------------------------- built stores

class BTreeIndexLayouts : public ::testing::TestWithParam<LayoutKind> {
 protected:
  // Layout::of gives the layout for the test's parameter, so each test runs once per layout kind.
  const Layout& layout() const { return Layout::of(GetParam()); }

  // A store with `count` nodes 0x21, 0x41, ... each with its own data block,
  // all children of the first one; block ids 4, 8, 12, ...
  StoreBuilder manyNodes(unsigned count) const {
    StoreBuilder b(layout());
    for (unsigned i = 0; i < count; ++i) {
      const Bytes data(32, static_cast<std::uint8_t>(i));
      b.addBlock(4 * (i + 1), data);
      // The last argument is the parent nid: node 0 has parent 0 and goes to the top level, and
      // every later node hangs under 0x21. For example, i = 2 gives nid 0x61 with block 12,
      // holding 32 bytes of 2.
      b.addNode(0x21 + 0x20 * i, 4 * (i + 1), 0, i == 0 ? 0 : 0x21);
    }
    return b;
  }
};

INSTANTIATE_TEST_SUITE_P(All, BTreeIndexLayouts,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         test::layoutTestName);

TEST_P(BTreeIndexLayouts, MultiLevelTreesFindEveryBlockAndNode) {
  auto b = manyNodes(40);
  // With three entries a page, 40 leaf entries need 14 leaf pages, then 5, then 2, then 1 root
  // page, so the root sits at level 3.
  const Bytes file = b.build(3);  // three entries a page: four levels
  // front() is the root page.
  ASSERT_GE(b.nodePages().front().level, 3u);
  const auto index = loadBytes(file, layout());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->blockCount(), 40u);
  ASSERT_EQ(index->nodeTree().nodes.size(), 40u);
  for (unsigned i = 0; i < 40; ++i) {
    const NodeRecord* n = index->nodeTree().find(store::NodeId{0x21 + 0x20 * i});
    ASSERT_NE(n, nullptr) << i;
    ASSERT_TRUE(n->data);
    EXPECT_EQ(n->data->id.value(), 4u * (i + 1));
    EXPECT_EQ(n->data->size, 32u);
  }
  EXPECT_EQ(index->nodeTree().topLevel.size(), 1u);
  // All nodes but 0x21 name 0x21 as parent.
  EXPECT_EQ(index->nodeTree().find(store::NodeId{0x21})->children.size(), 39u);
  EXPECT_FALSE(index->findBlock(store::BlockId{0}));
  EXPECT_TRUE(index->findBlock(store::BlockId{4 | 1}));  // bit 0 is ignored
  // Block ids are 4, 8, ... 160, so 0 and 6 match none even with bit 0 ignored.
  EXPECT_FALSE(index->findBlock(store::BlockId{6}));
}

// A parent that comes after its children in the node tree, on another leaf
// page, still gets them; an unknown parent, parent 0 and the node itself as
// parent all put the node at the top level; a loop of parents is cut.
TEST_P(BTreeIndexLayouts, NodeTreeLinksParentsFoundAnywhere) {
  StoreBuilder b(layout());
  b.addBlock(4, Bytes(16, 1));
  b.addNode(0x21, 4, 0, 0);
  b.addNode(0x42, 4, 0, 0x8062);  // parent on a later page
  b.addNode(0x43, 4, 0, 0x8062);
  b.addNode(0x64, 4, 0, 0x64);      // its own parent
  b.addNode(0x85, 4, 0, 0x7777);    // parent that does not exist
  b.addNode(0x1001, 4, 0, 0x1002);  // a loop of two
  b.addNode(0x1002, 4, 0, 0x1001);
  b.addNode(0x8062, 4, 0, 0x21);
  // Two entries a page spread the eight nodes over four leaf pages.
  const auto index = loadBytes(b.build(2), layout());
  ASSERT_TRUE(index);
  const NodeTree& tree = index->nodeTree();
  ASSERT_EQ(tree.nodes.size(), 8u);
  const NodeRecord* parent = tree.find(store::NodeId{0x8062});
  ASSERT_EQ(parent->children.size(), 2u);
  EXPECT_EQ(tree.nodes[parent->children[0]].nid.value(), 0x42u);
  EXPECT_EQ(tree.nodes[parent->children[1]].nid.value(), 0x43u);
  // parent holds an index into nodes, not a nid.
  EXPECT_EQ(tree.nodes[parent->parent].nid.value(), 0x21u);
  for (std::uint64_t top : {0x21, 0x64, 0x85})
    EXPECT_EQ(tree.find(store::NodeId{top})->parent, kNoNode) << std::hex << top;
  // The parent link is kNoNode, but parentNid keeps the value read from the page.
  EXPECT_EQ(tree.find(store::NodeId{0x85})->parentNid.value(), 0x7777u);  // the stored value stays
  // Which of the two links is cut is left open; the test needs only one of them cut.
  const bool loopCut =
      tree.find(store::NodeId{0x1001})->parent == kNoNode || tree.find(store::NodeId{0x1002})->parent == kNoNode;
  EXPECT_TRUE(loopCut);
  // After the cut, both loop nodes are still reached, each exactly once.
  EXPECT_EQ(reachableNodes(tree), tree.nodes.size());
}

// Ids above 0x7FFFFFFF are kept: the walk's upper bound is the layout's largest id.
TEST_P(BTreeIndexLayouts, LargeIdsAreKept) {
  StoreBuilder b(layout());
  // Both values are multiples of 4 and above 0x7FFFFFFF; the wide one also needs more than 32
  // bits.
  const std::uint64_t big = layout().wide() ? 0x123456780ull : 0xFFFFFF00ull;
  b.addBlock(4, Bytes(16, 1));
  b.addBlock(big, Bytes(16, 2));
  b.addNode(0x21, 4, 0, 0);
  // A nid with the top bit of a 32-bit value set.
  b.addNode(0x80000021, big, 0, 0x21);
  const auto index = loadBytes(b.build(2), layout());
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->findBlock(store::BlockId{big}));
  ASSERT_NE(index->nodeTree().find(store::NodeId{0x80000021}), nullptr);
  EXPECT_TRUE(index->nodeTree().find(store::NodeId{0x80000021})->data);
}

// Full leaf pages whose count claims more than a page holds: exactly the
// page's capacity of entries is read.
TEST_P(BTreeIndexLayouts, FullPagesAreReadToTheirCapacity) {
  StoreBuilder b(layout());
  // The counts fill one leaf page of each tree exactly, which the two asserts below confirm.
  for (unsigned i = 0; i < layout().maxBranch; ++i) b.addBlock(4 * (i + 1), Bytes(16, 1));
  for (unsigned i = 0; i < layout().maxNodeLeaf; ++i) b.addNode(0x21 + 0x20 * i, 4, 0, 0);
  Bytes file = b.build();
  ASSERT_EQ(b.blockPages().size(), 1u);
  ASSERT_EQ(b.nodePages().size(), 1u);
  // Writes the largest value the count field holds: 16 bits on 4 KB pages, 8 bits otherwise.
  b.setPageCount(file, b.blockPages()[0].offset, layout().fourK() ? 0xFFFF : 0xFF);
  b.setPageCount(file, b.nodePages()[0].offset, layout().fourK() ? 0xFFFF : 0xFF);
  const auto index = loadBytes(file, layout());
  ASSERT_TRUE(index);
  // The walk stops at the page's capacity, not at the stored count.
  EXPECT_EQ(index->blockCount(), layout().maxBranch);
  EXPECT_EQ(index->nodeTree().nodes.size(), layout().maxNodeLeaf);
}

// Damage to the pages of a four-level tree.  Each case edits the built file
// and states how many of the 40 nodes the walk still finds.
struct PageDamage {
  const char* name;
  std::function<void(const StoreBuilder&, Bytes&)> damage;
  std::size_t nodesLeft;  // 0: the load fails with "File is corrupt."
};

TEST_P(BTreeIndexLayouts, DamagedNodePagesTable) {
  // Node pages of the fanout-3 tree over 40 nodes, root first: level 3 (1 page,
  // 2 entries), level 2 (2 pages), level 1 (5 pages), leaves (14 pages, 3 nodes each).
  const auto leaf = [](const StoreBuilder& b, unsigned i) { return b.nodePages()[8 + i].offset; };
  // Level-1 pages follow the root and the two level-2 pages, so they start at index 3; page 0
  // covers leaves 0 to 2.
  const auto branch1 = [](const StoreBuilder& b, unsigned i) { return b.nodePages()[3 + i].offset; };
  // Worked counts: leaf 1 holds 0x81, 0xA1 and 0xC1, so a first key of 0x22 drops all three (37).
  // Leaf 0 holds 0x21, 0x41 and 0x61, and a third key of 0x81 reaches the next parent key, so only
  // two are kept (39). Leaf 2's second key of 0x20 falls below 0xE1, so one entry is kept (38).
  const std::vector<PageDamage> cases = {
      {"intact", [](const StoreBuilder&, Bytes&) {}, 40},
      {"child's first key below the parent's key: child skipped",
       [&](const StoreBuilder& b, Bytes& f) { b.putId(f, leaf(b, 1), 0x22); }, 37},
      {"child's first key above the parent's key but below the next: accepted",
       [&](const StoreBuilder& b, Bytes& f) {
         // Entry 1 of the first level-1 page is the key for leaf 1, 0x81; lowering it to 0x80
         // leaves the leaf's first key above it but below the next key.
         const std::uint64_t key = b.getId(f, branch1(b, 0) + b.entryOffset(1, true, 1));
         b.putId(f, branch1(b, 0) + b.entryOffset(1, true, 1), key - 1);
       },
       40},
      {"key at or past the next parent key ends the page",
       [&](const StoreBuilder& b, Bytes& f) { b.putId(f, leaf(b, 0) + b.entryOffset(0, true, 2), 0x81); }, 39},
      {"keys out of order end the page",
       [&](const StoreBuilder& b, Bytes& f) { b.putId(f, leaf(b, 2) + b.entryOffset(0, true, 1), 0x20); }, 38},
      {"zero key ends the page",
       [&](const StoreBuilder& b, Bytes& f) { b.putId(f, leaf(b, 3) + b.entryOffset(0, true, 1), 0); }, 38},
      {"entry count below the entries written: stale entries stay out",
       [&](const StoreBuilder& b, Bytes& f) { b.setPageCount(f, leaf(b, 4), 1); }, 38},
      {"entry count above the capacity is bounded",
       [&](const StoreBuilder& b, Bytes& f) { b.setPageCount(f, leaf(b, 5), 255); }, 40},
      {"child level does not match: child skipped",
       [&](const StoreBuilder& b, Bytes& f) { b.setPageLevel(f, leaf(b, 6), 1); }, 37},
      {"child points back to its parent: skipped, no loop",
       [&](const StoreBuilder& b, Bytes& f) {
         // The field 2 ids past the entry's key is the child's file offset; pointing it at the
         // branch page itself loses leaf 1's three nodes.
         b.putId(f, branch1(b, 0) + b.entryOffset(1, true, 1) + 2 * b.layout().idSize, branch1(b, 0));
       },
       37},
      {"child beyond the end of the file: skipped",
       [&](const StoreBuilder& b, Bytes& f) {
         // Entry 0 of the second level-1 page leads to leaf 3; an offset 8 bytes before the end
         // cannot hold a whole page.
         b.putId(f, branch1(b, 1) + b.entryOffset(1, true, 0) + 2 * b.layout().idSize, f.size() - 8);
       },
       37},
      {"child with the wrong page type: skipped",
       [&](const StoreBuilder& b, Bytes& f) { f[leaf(b, 7) + b.layout().pageSize - b.layout().pageTrailer] = 0x80; },
       37},
      {"root page with the wrong type: load fails",
       [&](const StoreBuilder& b, Bytes& f) {
         // The first trailer byte of the root page is overwritten, so the root is no longer a
         // valid node page.
         f[b.nodePages()[0].offset + b.layout().pageSize - b.layout().pageTrailer] = 0x80;
       },
       0},
      {"root level byte absurd: load fails",
       [&](const StoreBuilder& b, Bytes& f) { b.setPageLevel(f, b.nodePages()[0].offset, 200); }, 0},
      {"root page offset past the end: load fails",
       [&](const StoreBuilder& b, Bytes& f) { b.putId(f, b.layout().wide() ? 224 : 188, f.size() + 4096); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = manyNodes(40);
    Bytes file = b.build(3);
    // 22 = 1 + 2 + 5 + 14 pages, the shape the helpers above index into.
    ASSERT_EQ(b.nodePages().size(), 22u);
    c.damage(b, file);
    RecordingSink sink;
    const auto index = loadBytes(file, layout(), &sink);
    if (c.nodesLeft == 0) {
      EXPECT_FALSE(index);
      ASSERT_EQ(sink.messages.size(), 1u);
      EXPECT_EQ(sink.messages[0].first, "File is corrupt.");
      continue;
    }
    ASSERT_TRUE(index);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(index->nodeTree().nodes.size(), c.nodesLeft);
    EXPECT_EQ(reachableNodes(index->nodeTree()), c.nodesLeft);
    // Only node pages are damaged, so the block tree keeps all 40 blocks in every surviving case.
    EXPECT_EQ(index->blockCount(), 40u);
  }
}

TEST_P(BTreeIndexLayouts, DamagedBlockTreeDropsOnlyItsSubtree) {
  auto b = manyNodes(40);
  Bytes file = b.build(3);
  const auto& leaf = b.blockPages()[8];  // blocks 4, 8, 12
  b.putId(file, leaf.offset, 2);         // first key below the key its parent promised (4)
  const auto index = loadBytes(file, layout());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->blockCount(), 37u);
  // Losing the leaf drops blocks 4, 8 and 12; node 0xC1's block 24 is on another leaf and stays.
  EXPECT_FALSE(index->findBlock(store::BlockId{8}));
  EXPECT_FALSE(index->nodeTree().find(store::NodeId{0x41})->data);  // the node stays, without its data
  EXPECT_TRUE(index->nodeTree().find(store::NodeId{0xC1})->data);
}

TEST_P(BTreeIndexLayouts, HeaderChecksTable) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;
    MessageKind kind;
  };
  const unsigned w = layout().idSize;
  // Header offsets of the node and block tree root fields, wide layouts first.
  const std::size_t nodeRoot = layout().wide() ? 224 : 188, blockRoot = layout().wide() ? 240 : 196;
  // Bad magic and an empty file give a warning that the file is not a store; the other cases give
  // a corruption error. Cutting the file to 100 bytes removes the root fields in every layout.
  const std::vector<Case> cases = {
      {"bad magic", [](Bytes& f) { f[0] = 'X'; }, "Not a valid OST file.", MessageKind::Warning},
      {"empty file", [](Bytes& f) { f.clear(); }, "Not a valid OST file.", MessageKind::Warning},
      {"node root 0", [&](Bytes& f) { std::fill_n(f.begin() + nodeRoot, w, 0); }, "File is corrupt.",
       MessageKind::Error},
      {"block root 0", [&](Bytes& f) { std::fill_n(f.begin() + blockRoot, w, 0); }, "File is corrupt.",
       MessageKind::Error},
      {"file ends inside the header", [](Bytes& f) { f.resize(100); }, "File is corrupt.", MessageKind::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh two-node store, so the cases do not affect one another.
    Bytes file = manyNodes(2).build();
    c.damage(file);
    RecordingSink sink;
    EXPECT_FALSE(loadBytes(file, layout(), &sink));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].first, c.message);
    EXPECT_EQ(sink.messages[0].second, c.kind);
  }
}

// A block tree alone, with no node in the node tree, is refused.
TEST_P(BTreeIndexLayouts, EmptyNodeTreeIsCorrupt) {
  StoreBuilder b(layout());
  b.addBlock(4, Bytes(16, 1));
  RecordingSink sink;
  EXPECT_FALSE(loadBytes(b.build(), layout(), &sink));
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].first, "File is corrupt.");
}

TEST_P(BTreeIndexLayouts, CancelStopsWithoutMessage) {
  RecordingSink sink;
  sink.stop = true;
  EXPECT_FALSE(loadBytes(manyNodes(10).build(3), layout(), &sink));
  // Cancelling returns no index and, unlike the failures above, reports no message.
  EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace qm::store
