// The disk layer both the reader and the writer use: every structure encodes
// and decodes back to itself in each layout, and on the real 4 KB pages the
// B-tree walk, the sweep and the writer's page decoder read the same entries.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/ndb/btree_index.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/header.h"
#include "store/ndb/disk/internal_block.h"
#include "store/ndb/disk/trailers.h"
#include "store/ndb/sweep_scan.h"
#include "store/store_image.h"
#include "support/fixtures.h"

namespace qm::store::disk {
namespace {

class DiskRoundTrip : public ::testing::TestWithParam<LayoutKind> {
 protected:
  const Layout& layout() const { return Layout::of(GetParam()); }
  // The largest id value the layout's fields hold, to see that no bit is lost.
  std::uint64_t big() const { return layout().wide() ? 0xFEDCBA9876543210ull : 0xFEDCBA98u; }
};

TEST_P(DiskRoundTrip, Header) {
  StoreHeader h;
  h.wMagicClient = kClientOst;
  h.wVer = layoutVersion(GetParam());
  // bidNextB has its low two bits cleared.
  h.bidNextB = BlockId{big() & ~3ull};
  h.bidNextP = BlockId{big() - 1};
  h.dwUnique = 0x12345679;
  for (std::uint32_t i = 0; i < 32; ++i) h.rgnid[i] = 0x400 + i;
  h.root.cOrphans = 3;
  h.root.ibFileEof = ByteIndex{big()};
  h.root.ibAMapLast = ByteIndex{big() - 0x1000};
  h.root.cbAMapFree = 0x1234;
  h.root.cbPMapFree = 0x40;
  h.root.nodeBTree = {BlockId{big() - 7}, ByteIndex{0x4600}, 0};
  h.root.blockBTree = {BlockId{big() - 9}, ByteIndex{0x4800}, 0};
  h.root.fAMapValid = kAMapValid2;
  h.rgbFM.fill(0x11);
  h.rgbFP.fill(0xFF);
  h.bCryptMethod = 2;
  const Bytes bytes = encodeStoreHeader(h, layout());
  ASSERT_EQ(bytes.size(), storeHeaderSize(layout()));
  auto back = decodeStoreHeader(bytes, layout());
  ASSERT_TRUE(back);
  // The CRCs are computed over the encoded bytes; the decoder fills them in, so they are zeroed
  // before comparing with h, which had none set.
  const auto [partial, full] = storeHeaderCrcs(bytes, layout());
  EXPECT_EQ(back->dwCRCPartial, partial);
  EXPECT_EQ(back->dwCRCFull, full);
  back->dwCRCPartial = back->dwCRCFull = 0;
  EXPECT_EQ(*back, h);
  // A header one byte short is refused.
  EXPECT_FALSE(decodeStoreHeader(ByteView(bytes).first(bytes.size() - 1), layout()));
}

TEST_P(DiskRoundTrip, Trailers) {
  const Bytes data(100, 0x5A);
  // The trailer records 100 stored bytes and 300 inflated ones.
  const BlockTrailer block = makeBlockTrailer(BlockId{big() & ~1ull}, ByteIndex{0x6000}, data, 300);
  Bytes bytes(layout().blockTrailer);
  encodeBlockTrailer(block, layout(), bytes);
  auto back = decodeBlockTrailer(bytes, layout());
  ASSERT_TRUE(back);
  // Only the 4 KB layout keeps the inflated size; elsewhere it is the stored one.
  EXPECT_EQ(back->cbInflated, layout().fourK() ? 300u : 100u);
  // The inflated size was checked above; copying it lets the rest be compared field by field.
  back->cbInflated = block.cbInflated;
  EXPECT_EQ(*back, block);

  Bytes page(layout().pageSize, 0x33);
  // The trailer's values are computed over the page bytes before the trailer.
  const PageTrailer trailer = makePageTrailer(PageType::BlockBTree, BlockId{big()}, ByteIndex{0x4400},
                                              ByteView(page).first(page.size() - layout().pageTrailer));
  encodePageTrailer(trailer, layout(), page);
  EXPECT_EQ(decodePageTrailer(page, layout()), trailer);
}

TEST_P(DiskRoundTrip, BTreePages) {
  const std::uint64_t b = big() & ~3ull;
  struct Case {
    PageType type;
    std::uint8_t level;
    BTreePage page;
  };
  // A level-2 node branch page, a block leaf page and a node leaf page; each case fills only its
  // own entry vector.
  std::vector<Case> cases(3);
  cases[0] = {PageType::NodeBTree, 2, {}};
  cases[0].page.branches = {{0x21, BlockId{b - 4}, ByteIndex{0x8000}}, {b, BlockId{b}, ByteIndex{b}}};
  cases[1] = {PageType::BlockBTree, 0, {}};
  cases[1].page.blocks = {{BlockId{4}, ByteIndex{0x4600}, 8176, 2, 0}, {BlockId{b}, ByteIndex{b}, 16, 1, 0}};
  cases[2] = {PageType::NodeBTree, 0, {}};
  cases[2].page.nodes = {{NodeId{0x21}, BlockId{8}, BlockId{0}, NodeId{0}},
                         {NodeId{0x7FFFFFE4}, BlockId{b}, BlockId{b - 2}, NodeId{0xFFFFFFFF}}};
  // Only the 4 KB layout keeps an inflated size different from the stored size, so only there is
  // it set for the round trip.
  if (layout().fourK()) cases[1].page.blocks[0].cbInflated = 9000;
  for (auto& c : cases) {
    BTreePage& p = c.page;
    p.cLevel = c.level;
    // The entry count is the one filled vector's size, since the other two are empty.
    p.cEnt = static_cast<std::uint16_t>(p.branches.size() + p.blocks.size() + p.nodes.size());
    p.cEntMax = btreeMaxEntries(layout(), c.type, c.level);
    p.cbEnt = btreeEntrySize(layout(), c.type, c.level);
    const Bytes bytes = encodeBTreePage(p, c.type, BlockId{b + 1}, ByteIndex{0x8000}, layout());
    ASSERT_EQ(bytes.size(), layout().pageSize);
    const auto back = decodeBTreePage(bytes, layout());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->branches, p.branches);
    EXPECT_EQ(back->blocks, p.blocks);
    EXPECT_EQ(back->nodes, p.nodes);
    // Both type bytes of the tail must equal the page type.
    EXPECT_EQ(decodePageTail(bytes, layout()),
              (PageTail{p.cEnt, p.cEntMax, p.cbEnt, p.cLevel, static_cast<std::uint8_t>(c.type),
                        static_cast<std::uint8_t>(c.type)}));
    EXPECT_EQ(back->trailer.bid, BlockId{b + 1});
  }
  // A page one byte short has no tail.
  EXPECT_FALSE(decodePageTail(Bytes(layout().pageSize - 1), layout()));
}

TEST_P(DiskRoundTrip, InternalBlocks) {
  const std::uint64_t b = big() & ~1ull;
  for (const std::uint8_t level : {1, 2}) {
    const DataTreeBlock x{level, 123456, {BlockId{4}, BlockId{b}, BlockId{8}}};
    EXPECT_EQ(decodeDataTreeBlock(encodeDataTreeBlock(x, layout()), layout()), x);
  }
  SubnodeBlock leaf;
  leaf.leaves = {{NodeId{0x671}, BlockId{b}, BlockId{0}}, {NodeId{0xFFFFFFE5}, BlockId{12}, BlockId{b - 4}}};
  const Bytes leafBytes = encodeSubnodeBlock(leaf, layout());
  EXPECT_EQ(decodeSubnodeBlock(leafBytes, layout()), leaf);
  // The children are each leaf entry's two block ids in order with zero ids left out: {b, 0} and
  // {12, b - 4} give b, 12, b - 4.
  EXPECT_EQ(internalBlockChildren(leafBytes, layout()),
            (std::vector<BlockId>{BlockId{b}, BlockId{12}, BlockId{b - 4}}));
  SubnodeBlock branch;
  branch.cLevel = 1;
  branch.branches = {{NodeId{0x21}, BlockId{b}}, {NodeId{0x8000}, BlockId{6}}};
  EXPECT_EQ(decodeSubnodeBlock(encodeSubnodeBlock(branch, layout()), layout()), branch);
  // A block shorter than its entry count says is no block.
  EXPECT_FALSE(decodeSubnodeBlock(ByteView(leafBytes).first(leafBytes.size() - 1), layout()));
}

// Readers of damaged stores take what a cut block still holds; the strict
// decoders refuse it.
TEST_P(DiskRoundTrip, SalvagedInternalBlocksKeepTheEntriesThatFit) {
  const std::uint64_t b = big() & ~1ull;
  const DataTreeBlock x{1, 99, {BlockId{4}, BlockId{b}, BlockId{8}}};
  const Bytes tree = encodeDataTreeBlock(x, layout());
  const ByteView cutTree = ByteView(tree).first(tree.size() - 1);  // the last id cut short
  EXPECT_FALSE(decodeDataTreeBlock(cutTree, layout()));
  std::size_t announced = 0;
  // announced is the entry count the block states, 3, while only two whole ids fit in the cut
  // bytes.
  const auto salvaged = salvageDataTreeBlock(cutTree, layout(), announced);
  ASSERT_TRUE(salvaged);
  EXPECT_EQ(announced, 3u);
  EXPECT_EQ(salvaged->rgbid, (std::vector<BlockId>{BlockId{4}, BlockId{b}}));

  SubnodeBlock deep;  // a level no store writes: only a salvaging reader reads it
  deep.cLevel = 3;
  deep.branches = {{NodeId{0x21}, BlockId{b}}, {NodeId{0x8000}, BlockId{6}}};
  const Bytes deepBytes = encodeSubnodeBlock(deep, layout());
  EXPECT_FALSE(decodeSubnodeBlock(deepBytes, layout()));
  // Nothing is cut, so the salvaging reader returns every entry of the level-3 block.
  EXPECT_EQ(salvageSubnodeBlock(deepBytes, layout(), announced), deep);
  EXPECT_EQ(announced, 2u);

  SubnodeBlock leaf;
  leaf.leaves = {{NodeId{0x671}, BlockId{b}, BlockId{0}}, {NodeId{0x692}, BlockId{12}, BlockId{16}}};
  const Bytes leafBytes = encodeSubnodeBlock(leaf, layout());
  // Cutting the last byte leaves the second leaf entry incomplete; the stated count is still 2,
  // but only the first entry is kept.
  const auto cutLeaf = salvageSubnodeBlock(ByteView(leafBytes).first(leafBytes.size() - 1), layout(), announced);
  ASSERT_TRUE(cutLeaf);
  EXPECT_EQ(announced, 2u);
  EXPECT_EQ(cutLeaf->leaves, std::vector<SubnodeLeafEntry>(leaf.leaves.begin(), leaf.leaves.begin() + 1));
  // Not a block of that kind at all.
  EXPECT_FALSE(salvageSubnodeBlock(tree, layout(), announced));
  EXPECT_FALSE(salvageDataTreeBlock(leafBytes, layout(), announced));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DiskRoundTrip,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         [](const auto& info) {
                           // The switch returns names for two kinds; Unicode4k breaks out to the
                           // final return.
                           switch (info.param) {
                             case LayoutKind::Ansi:
                               return "Ansi";
                             case LayoutKind::Unicode:
                               return "Unicode";
                             case LayoutKind::Unicode4k:
                               break;
                           }
                           return "Unicode4k";
                         });

// The real node-tree and block-tree leaf pages of a 4 KB store, placed as the
// roots of a file whose header the writer's encoder made: the B-tree walk
// lists what the writer's page decoder reads, and the sweep reads the same
// node entries.
TEST(DiskReal, ReaderAndWriterReadTheSameFourKPages) {
  QM_REQUIRE_FIXTURE(nodePath, "fragments/artemis-4k/btree_leaf_node.raw");
  QM_REQUIRE_FIXTURE(blockPath, "fragments/artemis-4k/btree_leaf_block.raw");
  const Layout& layout = Layout::unicode4k();
  const Bytes nodePage = test::readWholeFile(nodePath);
  const Bytes blockPage = test::readWholeFile(blockPath);
  const auto nodes = decodeBTreePage(nodePage, layout);
  const auto blocks = decodeBTreePage(blockPage, layout);
  ASSERT_TRUE(nodes && blocks);
  ASSERT_FALSE(nodes->nodes.empty());
  ASSERT_FALSE(blocks->blocks.empty());

  // Both pages sit at 4 KB-aligned offsets in a zero-filled file that ends with the block page.
  constexpr std::uint64_t kNodeAt = 0x22000, kBlockAt = 0x23000;
  Bytes file(kBlockAt + layout.pageSize, 0);
  StoreHeader h;
  h.wVer = layoutVersion(LayoutKind::Unicode4k);
  // Each root field takes the block id from its page's own trailer and the offset where the page
  // was copied.
  h.root.nodeBTree = {nodes->trailer.bid, ByteIndex{kNodeAt}, 0};
  h.root.blockBTree = {blocks->trailer.bid, ByteIndex{kBlockAt}, 0};
  const Bytes header = encodeStoreHeader(h, layout);
  // The encoded header goes at the start of the file.
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(nodePage.begin(), nodePage.end(), file.begin() + kNodeAt);
  std::copy(blockPage.begin(), blockPage.end(), file.begin() + kBlockAt);
  const test::TempFile temp(file);
  const auto loaded = loadBTreeIndex(temp.path(), layout);
  ASSERT_TRUE(loaded.index);

  EXPECT_EQ(loaded.index->blockCount(), blocks->blocks.size());
  for (const auto& e : blocks->blocks)
    EXPECT_EQ(loaded.index->findBlock(e.bid), (BlockRef{e.bid, e.ib, e.cb})) << e.bid;
  const NodeTree& tree = loaded.index->nodeTree();
  ASSERT_EQ(tree.nodes.size(), nodes->nodes.size());
  for (const auto& e : nodes->nodes) {
    const NodeRecord* n = tree.find(e.nid);
    ASSERT_TRUE(n) << e.nid;
    EXPECT_EQ(n->dataBid, e.bidData) << e.nid;
    EXPECT_EQ(n->subnodeBid, e.bidSub) << e.nid;
    EXPECT_EQ(n->parentNid, e.nidParent) << e.nid;
  }

  // readLeafPage is the sweep's reader; it may return more entries than the decoder, but its first
  // entries must match the decoder's in order.
  const auto swept = readLeafPage(nodePage, layout);
  ASSERT_GE(swept.size(), nodes->nodes.size());
  for (std::size_t i = 0; i < nodes->nodes.size(); ++i) {
    const auto& e = nodes->nodes[i];
    EXPECT_EQ(swept[i], (LeafEntry{e.nid, e.bidData, e.bidSub, e.nidParent})) << i;
  }
}

}  // namespace
}  // namespace qm::store::disk
