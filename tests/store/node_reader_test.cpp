/*
 * Checks NodeReader, which turns a block reference from the index into a node's bytes. A single
 * data block is read and decoded by the store's encoding, a data tree is expanded leaf by leaf,
 * subnode blocks are listed and searched, and blocks in the 4 KB layout are inflated. Real fixture
 * stores check whole reads. StoreBuilder lays out blocks in each layout, and open() pairs those
 * bytes, possibly corrupted or cut, with a BTreeIndex over the builder's block list. Damage met
 * during a read lands in an ItemDamage only while a DamageScope on it is alive, so tests wrap
 * reads in a scope and then inspect the kinds noted.
 */
#include "store/ndb/node_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/crc.h"
#include "store/ltp/heap_reader.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/inflate.h"
#include "store/ndb/lazy_bytes.h"
#include "store/ndb/read_damage.h"
#include "support/fixtures.h"
#include "support/memory_file.h"
#include "support/store_builder.h"

namespace qm::store {
namespace {

using test::BuiltNode;
using test::StoreBuilder;

// Byte i is seed + 7i modulo 256, so seed 1 starts 1, 8, 15. Different seeds give different
// leaves, so a join in the wrong order would not match.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// The leaves the data-tree tables build on: 0x10 (300 bytes), 0x14 (200) and
// 0x18 (100).
void addLeaves(StoreBuilder& b) {
  b.addBlock(0x10, pattern(300, 1));
  b.addBlock(0x14, pattern(200, 2));
  b.addBlock(0x18, pattern(100, 3));
}

// Joins the parts in the order given into one buffer.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A store file and an index over the blocks a builder wrote (no B-trees needed).
struct Opened {
  std::unique_ptr<StoreFile> file;
  std::unique_ptr<BTreeIndex> index;
  // The reader borrows both the file and the index, so it must not outlive the Opened it came
  // from.
  NodeReader reader() const { return NodeReader(*file, *index); }
};

// Builds the in-memory file from the given bytes when passed, otherwise from the builder's own. A
// test can therefore damage or cut a copy while the index still lists every block at its built
// offset and size. The node tree is left empty.
Opened open(const StoreBuilder& b, const Bytes* bytes = nullptr) {
  Opened o;
  o.file = test::memoryFile(bytes ? *bytes : b.bytes());
  o.index = std::make_unique<BTreeIndex>(b.layout(), b.encoding(), b.blocks(), NodeTree{});
  return o;
}

// ---------------------------------------------------------------- real stores

TEST(NodeReaderReal, MessageStoreNodeReadsAsHeapInEveryStore) {
  // Counts the files actually checked, so an empty fixture directory skips instead of passing.
  std::size_t stores = 0;
  for (const char* dir : {"ost", "pst-ansi", "pst-unicode"}) {
    for (const auto& path : test::fixtureFiles(dir)) {
      SCOPED_TRACE(path.filename().string());
      // The layout comes from each file's header, since the directories mix ANSI and Unicode
      // stores.
      const Layout& layout = test::layoutFromHeader(test::readWholeFile(path));
      const auto loaded = loadBTreeIndex(path, layout);
      ASSERT_TRUE(loaded.index);
      const NodeReader reader(*loaded.file, *loaded.index);
      const NodeRecord* store = loaded.index->nodeTree().find(store::NodeId{0x21});
      ASSERT_NE(store, nullptr);
      // Node 0x21 is read through its data block; the bytes must come back complete and carry the
      // heap signature.
      const NodeData data = reader.readNodeData(*store);
      EXPECT_TRUE(data.complete);
      ASSERT_GE(data.bytes.size(), 4u);
      EXPECT_EQ(data.bytes[2], 0xEC);  // heap-on-node signature
      EXPECT_EQ(data.bytes[3], 0xBC);  // property context
      ++stores;
    }
  }
  if (stores == 0) GTEST_SKIP() << "no real stores found";
}

// Every node with data but one (0x201, not a heap) holds a heap; with a wrong
// key or a skipped decode their signatures would not show.
TEST(NodeReaderReal, CyclicStoreDecodesEveryHeap) {
  QM_REQUIRE_FIXTURE(path, "pst-unicode/pst2john__2003_high-encryption_quickquick.pst");
  const auto loaded = loadBTreeIndex(path, Layout::unicode());
  ASSERT_TRUE(loaded.index);
  const NodeReader reader(*loaded.file, *loaded.index);
  // Counts the heaps read. 65 is this fixture's number of data nodes other than 0x201, so a node
  // skipped or read twice changes the total.
  std::size_t heaps = 0;
  for (const auto& node : loaded.index->nodeTree().nodes) {
    if (!node.data || node.nid.value() == 0x201) continue;
    const NodeData d = reader.readNodeData(node);
    EXPECT_TRUE(d.complete);
    ASSERT_GE(d.bytes.size(), 4u) << std::hex << node.nid;
    EXPECT_EQ(d.bytes[2], 0xEC) << std::hex << node.nid;
    ++heaps;
  }
  EXPECT_EQ(heaps, 65u);
}

// The message of pstsdk's sample1: attachment table, recipient table, one
// attachment, and two values too large for the heap.
TEST(NodeReaderReal, MessageSubnodesAreListedWithData) {
  QM_REQUIRE_FIXTURE(path, "pst-unicode/pstsdk__sample1.pst");
  const auto loaded = loadBTreeIndex(path, Layout::unicode());
  ASSERT_TRUE(loaded.index);
  const NodeReader reader(*loaded.file, *loaded.index);
  const NodeRecord* message = loaded.index->nodeTree().find(store::NodeId{0x200024});
  ASSERT_NE(message, nullptr);
  // Lists the message's direct subnodes in block order; each is then read whole and found again by
  // id.
  const auto subnodes = reader.readSubnodes(*message);
  std::vector<std::uint32_t> ids;
  for (const auto& s : subnodes) {
    SCOPED_TRACE(s.id);
    ids.push_back(s.id.value());
    const NodeData d = reader.readSubnodeData(s);
    EXPECT_TRUE(d.complete);
    ASSERT_GE(d.bytes.size(), 4u);
    // loadLe16 reads bytes 2-3 little-endian, so EC then 7C gives 0x7CEC and EC then BC gives
    // 0xBCEC.
    if (s.id.value() < 0x8000) EXPECT_EQ(loadLe16(d.bytes.data() + 2), 0x7CEC);   // the two tables
    if (s.id.value() == 0x8025) EXPECT_EQ(loadLe16(d.bytes.data() + 2), 0xBCEC);  // the attachment
    // findSubnode searches the message's subnode block for the id and must reach the same data
    // block the listing gave.
    const auto found = reader.findSubnode(*message->subnodes, s.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data.id, s.data.id);
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x671, 0x692, 0x8025, 0x807F, 0x809F}));
}

TEST(NodeReaderReal, SubnodesOfEveryNodeReadWhole) {
  std::size_t subnodes = 0;
  for (const char* dir : {"ost", "pst-ansi", "pst-unicode"}) {
    for (const auto& path : test::fixtureFiles(dir)) {
      SCOPED_TRACE(path.filename().string());
      const auto loaded = loadBTreeIndex(path, test::layoutFromHeader(test::readWholeFile(path)));
      ASSERT_TRUE(loaded.index);
      const NodeReader reader(*loaded.file, *loaded.index);
      for (const auto& node : loaded.index->nodeTree().nodes) {
        if (!node.subnodes) continue;
        // readSubnodeTree also lists nested subnodes, so entries below other subnodes are read
        // here too.
        for (const auto& s : reader.readSubnodeTree(*node.subnodes)) {
          const NodeData d = reader.readSubnodeData(s);
          EXPECT_TRUE(d.complete) << std::hex << node.nid << " " << s.id;
          EXPECT_FALSE(d.bytes.empty()) << std::hex << node.nid << " " << s.id;
          ++subnodes;
        }
      }
    }
  }
  if (subnodes == 0) GTEST_SKIP() << "no real stores found";
}

// The OST's name-to-id map is a data tree: one heap page per leaf.
TEST(NodeReaderReal, DataTreeLeavesAreHeapPages) {
  QM_REQUIRE_FIXTURE(path, "ost/aspose-net__SampleOstFile.ost");
  const auto loaded = loadBTreeIndex(path, Layout::unicode());
  ASSERT_TRUE(loaded.index);
  const NodeReader reader(*loaded.file, *loaded.index);
  const NodeRecord* map = loaded.index->nodeTree().find(store::NodeId{0x61});
  ASSERT_TRUE(map && map->data);
  // The bit of value 2 in a block id marks an internal block, here a data tree rather than one
  // data block.
  ASSERT_TRUE(map->data->id.value() & 2);
  // Gives one entry per leaf, each holding that leaf's decoded bytes.
  const auto pages = reader.readDataBlocks(*map->data);
  ASSERT_GE(pages.size(), 2u);
  Bytes joined;
  for (const auto& p : pages) {
    EXPECT_TRUE(p.complete);
    ASSERT_GE(p.bytes.size(), 2u);
    // The first 16 bits of each page are its page map offset, which must fall within the page.
    EXPECT_LT(loadLe16(p.bytes.data()), p.bytes.size());  // page map offset inside the page
    joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
  }
  EXPECT_EQ(pages[0].bytes[2], 0xEC);
  // Reading the node whole must give exactly the leaves joined in order.
  EXPECT_EQ(reader.readNodeData(*map).bytes, joined);
}

TEST(NodeReaderReal, CompressedFourKBlockInflates) {
  QM_REQUIRE_FIXTURE(path, "fragments/libpff/data_block.3");
  const Bytes block = test::readWholeFile(path);
  ASSERT_EQ(block.size(), 8192u);
  StoreBuilder b(Layout::unicode4k(), Encoding::Permute);
  // Only the first 7992 of the fragment's 8192 bytes are stored as block 0x2618, which inflates to
  // 11866 bytes.
  b.addStoredBlock(0x2618, ByteView(block.data(), 7992));
  const auto o = open(b);
  const NodeData d = o.reader().readData(*o.index->findBlock(store::BlockId{0x2618}));
  EXPECT_TRUE(d.complete);
  ASSERT_EQ(d.bytes.size(), 11866u);
  EXPECT_EQ(d.bytes[2], 0xEC);  // not decoded after inflating
  EXPECT_EQ(d.bytes[3], 0xBC);
}

// ---------------------------------------------------------------- built blocks

class NodeReaderLayouts : public ::testing::TestWithParam<LayoutKind> {
 protected:
  const Layout& layout() const { return Layout::of(GetParam()); }
};

// Each TEST_P below runs in the ANSI, Unicode and 4 KB Unicode layouts.
INSTANTIATE_TEST_SUITE_P(All, NodeReaderLayouts,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         test::layoutTestName);

// Decoding follows the store's encoding alone: a stored block that already
// looks like a heap (bytes 2-3 EC BC) is decoded all the same.
TEST_P(NodeReaderLayouts, DataBlocksDecodeByStoreEncodingOnly) {
  for (Encoding e : {Encoding::None, Encoding::Permute, Encoding::Cyclic}) {
    SCOPED_TRACE(std::string(encodingName(e)));
    StoreBuilder b(layout(), e);
    const Bytes data = pattern(100, 3);
    // addBlock encodes the data on its way into the file, so reading 0x24 must give the plain data
    // back.
    b.addBlock(0x24, data);
    Bytes stored = pattern(64, 9);
    stored[2] = 0xEC;
    stored[3] = 0xBC;
    // addStoredBlock writes these bytes as they are. The reader still decodes them, although they
    // already look like a heap.
    b.addStoredBlock(0x28, stored);
    const auto o = open(b);
    const auto reader = o.reader();
    EXPECT_EQ(reader.readData(*o.index->findBlock(store::BlockId{0x24})).bytes, data);
    Bytes expected = stored;
    // The expected bytes run the stored ones through the same decode, keyed by block id 0x28.
    decodeBlock(expected, e, 0x28);
    const NodeData d = reader.readData(*o.index->findBlock(store::BlockId{0x28}));
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.bytes, expected);
  }
}

// Only the internal bit of the id makes a block a data tree; a data block whose
// content begins like an XBLOCK is data.
TEST_P(NodeReaderLayouts, DataTreesExpandByIdBitNotContent) {
  StoreBuilder b(layout(), Encoding::Permute);
  const Bytes a = pattern(300, 1), c = pattern(200, 2), d = pattern(100, 3);
  b.addBlock(0x10, a);
  b.addBlock(0x14, c);
  b.addBlock(0x18, d);
  // 0x22, 0x26 and 0x2A have the bit of value 2 set and are read as trees: two at level 1 over
  // leaves, and one at level 2 over those two. 0x1C has that bit clear, so the same XBLOCK bytes
  // stored there come back verbatim.
  b.addBlock(0x22, b.dataTree(1, {0x10, 0x14}));
  b.addBlock(0x26, b.dataTree(1, {0x18}));
  b.addBlock(0x2A, b.dataTree(2, {0x22, 0x26}));
  const Bytes lookalike = b.dataTree(1, {0x10, 0x14});
  b.addBlock(0x1C, lookalike);
  const auto o = open(b);
  const auto reader = o.reader();

  EXPECT_EQ(reader.readData(*o.index->findBlock(store::BlockId{0x22})).bytes, concat({a, c}));
  const NodeData two = reader.readData(*o.index->findBlock(store::BlockId{0x2A}));
  EXPECT_TRUE(two.complete);
  EXPECT_EQ(two.bytes, concat({a, c, d}));
  // The level-2 tree flattens to its three leaves in order; the second is 0x14's 200 bytes.
  const auto leaves = reader.readDataBlocks(*o.index->findBlock(store::BlockId{0x2A}));
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[1].bytes, c);
  EXPECT_EQ(reader.readData(*o.index->findBlock(store::BlockId{0x1C})).bytes, lookalike);
}

// Damaged data trees: each case builds leaves 0x10 (300 bytes), 0x14 (200),
// 0x18 (100) and a tree at 0x42, and states what the read yields.
TEST_P(NodeReaderLayouts, DamagedDataTreesTable) {
  struct Case {
    const char* name;
    std::function<void(StoreBuilder&)> build;
    std::size_t bytes;   // bytes of readData
    std::size_t leaves;  // entries of readDataBlocks
  };
  // From the rows: a gap or a repeated child ends readData at the bytes before it, while
  // readDataBlocks keeps a slot for each listed child. A tree that names itself, or a tree at the
  // wrong level, yields nothing from that point on. For example, an XBLOCK listing itself after
  // 0x10 gives 300 bytes.
  const std::vector<Case> cases = {
      {"intact",
       [](StoreBuilder& b) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x14, 0x18}));
       },
       600, 3},
      {"missing middle child: bytes up to the gap, leaves keep their places",
       [](StoreBuilder& b) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x90, 0x18}));
       },
       300, 3},
      {"same leaf twice",
       [](StoreBuilder& b) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x10, 0x14}));
       },
       300, 3},
      {"XBLOCK lists itself",
       [](StoreBuilder& b) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x42}));
       },
       300, 2},
      {"XBLOCK lists an XBLOCK",
       [](StoreBuilder& b) {
         b.addBlock(0x46, b.dataTree(1, {0x14}));
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x46}));
       },
       300, 2},
      {"XXBLOCK lists itself", [](StoreBuilder& b) { b.addBlock(0x42, b.dataTree(2, {0x42})); }, 0, 1},
      {"XXBLOCK lists a data block", [](StoreBuilder& b) { b.addBlock(0x42, b.dataTree(2, {0x10})); }, 0, 1},
      {"XXBLOCK lists the same XBLOCK twice",
       [](StoreBuilder& b) {
         b.addBlock(0x46, b.dataTree(1, {0x10, 0x14}));
         b.addBlock(0x42, b.dataTree(2, {0x46, 0x46}));
       },
       500, 3},
      {"XXBLOCK lists an XXBLOCK",
       [](StoreBuilder& b) {
         b.addBlock(0x46, b.dataTree(1, {0x10}));
         b.addBlock(0x4A, b.dataTree(2, {0x46}));
         b.addBlock(0x42, b.dataTree(2, {0x4A}));
       },
       0, 1},
      {"two XBLOCKs naming each other",
       [](StoreBuilder& b) {
         b.addBlock(0x46, b.dataTree(1, {0x10, 0x42}));
         b.addBlock(0x42, b.dataTree(1, {0x46, 0x14}));
       },
       0, 2},
      {"level byte 3", [](StoreBuilder& b) { b.addBlock(0x42, b.dataTree(3, {0x10})); }, 0, 1},
      {"XBLOCK listing no block", [](StoreBuilder& b) { b.addBlock(0x42, b.dataTree(1, {})); }, 0, 1},
      {"XXBLOCK listing no block", [](StoreBuilder& b) { b.addBlock(0x42, b.dataTree(2, {})); }, 0, 1},
      {"not a data tree",
       [](StoreBuilder& b) {
         b.addBlock(0x42, b.subnodeLeaf({{0x8025, 0x10, 0, 0}}));
       },
       0, 1},
      {"count larger than the block holds",
       [](StoreBuilder& b) {
         // Byte 2 is raised to 40 entries while the block holds only two ids. The read keeps the
         // 500 bytes of the two real leaves, and readDataBlocks reports three entries.
         Bytes t = b.dataTree(1, {0x10, 0x14});
         t[2] = 40;
         b.addBlock(0x42, t);
       },
       500, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder b(layout(), Encoding::Cyclic);
    addLeaves(b);
    c.build(b);
    const auto o = open(b);
    const auto reader = o.reader();
    const auto tree = *o.index->findBlock(store::BlockId{0x42});
    const NodeData d = reader.readData(tree);
    EXPECT_EQ(d.bytes.size(), c.bytes);
    // Only the intact tree's 600 bytes count as complete; every damaged shape reads as incomplete.
    EXPECT_EQ(d.complete, c.bytes == 600);
    EXPECT_EQ(reader.readDataBlocks(tree).size(), c.leaves);
    // Whatever comes back is a prefix in tree order, so 300 bytes or more begin with leaf 0x10.
    if (c.bytes >= 300) EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + 300), pattern(300, 1));
  }
}

// The blocks as stored are offered for copying only when the whole value is
// clean, and refusing notes no damage (the decoded read that follows does).
// Each offered block is the stored bytes with its trailer's CRC.
TEST_P(NodeReaderLayouts, StoredBlocksAreOfferedOnlyWhenClean) {
  struct Case {
    const char* name;
    // build may fill the file with damaged bytes; if it leaves it empty, the builder's own bytes
    // are used.
    std::function<void(StoreBuilder&, Bytes&)> build;  // the value is block 0x42
    bool offered;
  };
  const std::vector<Case> cases = {
      {"tree",
       [](StoreBuilder& b, Bytes&) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x14, 0x18}));
       },
       true},
      {"tree of trees",
       [](StoreBuilder& b, Bytes&) {
         b.addBlock(0x46, b.dataTree(1, {0x10, 0x14}));
         b.addBlock(0x4A, b.dataTree(1, {0x18}));
         b.addBlock(0x42, b.dataTree(2, {0x46, 0x4A}));
       },
       true},
      {"a leaf with a wrong CRC",
       [](StoreBuilder& b, Bytes& file) {
         const BlockRef bad = b.addBlock(0x1C, pattern(50, 4));
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x1C}));
         file = b.bytes();
         // XORs one byte inside leaf 0x1C's stored bytes, so its CRC no longer matches.
         file[bad.offset.value() + 3] ^= 0x55;
       },
       false},
      {"leaves out of file order",
       [](StoreBuilder& b, Bytes&) {
         // Leaves listed out of file order are still offered.
         b.addBlock(0x42, b.dataTree(1, {0x18, 0x10, 0x14}));
       },
       true},
      {"a missing leaf",
       [](StoreBuilder& b, Bytes&) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x90}));
       },
       false},
      {"same leaf twice",
       [](StoreBuilder& b, Bytes&) {
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x10}));
       },
       false},
      {"XBLOCK lists an XBLOCK",
       [](StoreBuilder& b, Bytes&) {
         b.addBlock(0x46, b.dataTree(1, {0x14}));
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x46}));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder b(layout(), Encoding::Permute);
    addLeaves(b);
    Bytes file;
    c.build(b, file);
    if (file.empty()) file = b.bytes();
    const auto o = open(b, &file);
    const auto reader = o.reader();
    const auto value = *o.index->findBlock(store::BlockId{0x42});
    ItemDamage damage;
    Bytes joined;
    std::vector<std::pair<Bytes, std::uint32_t>> blocks;
    bool offered = false;
    {
      const DamageScope scope(damage);
      // The visitor gets each leaf's stored, still-encoded bytes with a CRC. It checks that CRC
      // against the bytes, then decodes them with Permute and key 0 and joins them.
      offered = reader.visitStoredBlocks(value, [&](ByteView stored, std::uint32_t crc) {
        EXPECT_EQ(crc, computeCrc(stored));
        blocks.emplace_back(Bytes(stored.begin(), stored.end()), crc);
        Bytes plain(stored.begin(), stored.end());
        decodeBlock(plain, Encoding::Permute, 0);
        joined.insert(joined.end(), plain.begin(), plain.end());
        return true;
      });
    }
    EXPECT_FALSE(damage.any());
    EXPECT_EQ(offered, c.offered);
    // The offered blocks, decoded and joined, must equal what readData gives.
    if (offered) EXPECT_EQ(joined, reader.readData(value).bytes);

    // Kept ahead of their use (by a thread reading ahead of a writer), the
    // same blocks are offered without reading the file again; a value over
    // the limit is not kept.
    LazyBytes kept(reader, value);
    // A limit one byte below the value's size (599 for the plain three-leaf tree) must be refused.
    if (offered) EXPECT_FALSE(LazyBytes(reader, value).keepStoredBlocks(joined.size() - 1));
    {
      const DamageScope scope(damage);
      // 1 MiB is above every value built here, so keeping succeeds exactly when the blocks were
      // offered.
      EXPECT_EQ(kept.keepStoredBlocks(1u << 20), offered);
    }
    EXPECT_FALSE(damage.any());
    // keptBytes counts the stored bytes held, and is zero when refused.
    EXPECT_EQ(kept.keptBytes(), offered ? joined.size() : 0u);
    if (!offered) continue;
    // bytesRead staying unchanged across readStoredBlocks shows the kept copies served the blocks.
    // They must match the first visit's bytes and CRCs.
    const std::uint64_t before = o.file->bytesRead();
    std::vector<std::pair<Bytes, std::uint32_t>> again;
    EXPECT_TRUE(kept.readStoredBlocks([&](ByteView stored, std::uint32_t crc) {
      again.emplace_back(Bytes(stored.begin(), stored.end()), crc);
      return true;
    }));
    EXPECT_EQ(again, blocks);
    EXPECT_EQ(o.file->bytesRead(), before);
  }
}

// Adjacent leaves are read a run at a time: a tree longer than one run still
// gives every block, and a last leaf the file ends inside is refused as when
// blocks were read one by one.
TEST_P(NodeReaderLayouts, StoredLeavesAcrossRunsAndAtTheFileEnd) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "last leaf cut by the file end" : "tree longer than one read");
    StoreBuilder b(layout(), Encoding::Permute);
    // 200 leaves of 8000 bytes make 1,600,000 bytes, above 1,048,576, so the stored leaves cannot
    // arrive in one run.
    const std::size_t leaves = cut ? 3 : 200;  // 200 leaves of 8000 bytes: over 1 MiB
    std::vector<std::uint64_t> ids;
    // Leaf ids step by 4 from 0x10, which keeps the bit of value 2 clear, so each is a data block.
    for (std::size_t i = 0; i < leaves; ++i) ids.push_back(0x10 + 4 * i);
    // The tree at 0x2 declares leaves × 8000 bytes as its total.
    b.addBlock(0x2, b.dataTree(1, ids, static_cast<std::uint32_t>(leaves * 8000)));
    BlockRef last;
    // Each leaf gets its own seed, so a leaf handed over twice or out of order would break the
    // join.
    for (std::size_t i = 0; i < leaves; ++i) last = b.addBlock(ids[i], pattern(8000, static_cast<std::uint8_t>(i)));
    Bytes file = b.bytes();
    if (cut) file.resize(last.offset.value() + last.size + 2);  // the data whole, its trailer not
    const auto o = open(b, &file);
    const auto reader = o.reader();
    const auto value = *o.index->findBlock(store::BlockId{0x2});
    ItemDamage damage;
    Bytes joined;
    std::size_t blocks = 0;
    bool offered = false;
    {
      const DamageScope scope(damage);
      offered = reader.visitStoredBlocks(value, [&](ByteView stored, std::uint32_t crc) {
        EXPECT_EQ(crc, computeCrc(stored));
        Bytes plain(stored.begin(), stored.end());
        decodeBlock(plain, Encoding::Permute, 0);
        joined.insert(joined.end(), plain.begin(), plain.end());
        ++blocks;
        return true;
      });
    }
    EXPECT_FALSE(damage.any());
    // The cut leaf makes the whole value refused, yet no damage is noted.
    EXPECT_EQ(offered, !cut);
    // Every leaf before the cut one is still handed over, in order.
    EXPECT_EQ(blocks, cut ? leaves - 1 : leaves);
    if (!cut) EXPECT_EQ(joined, reader.readData(value).bytes);
  }
}

TEST_P(NodeReaderLayouts, TruncatedBlockGivesTheRealBytesOnly) {
  StoreBuilder b(layout(), Encoding::Permute);
  const Bytes data = pattern(500, 4);
  const BlockRef written = b.addBlock(0x10, data, false);
  Bytes file = b.bytes();
  // Cuts the file 120 bytes into the block, inside its data.
  file.resize(written.offset.value() + 120);
  // listBlock puts the ref into the builder's block list, which open() indexes, so the block is
  // still found after the cut.
  b.listBlock(written);
  // Block 0x14 is listed 4096 bytes beyond the file end, with a size of 300.
  b.listBlock({BlockId{0x14}, ByteIndex{file.size() + 4096}, 300});  // wholly past the end
  const auto o = open(b, &file);
  const auto reader = o.reader();
  const NodeData d = reader.readData(written);
  EXPECT_FALSE(d.complete);
  // The 120 bytes that exist come back decoded, and the read reports incomplete.
  EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + 120));
  const NodeData past = reader.readData(*o.index->findBlock(store::BlockId{0x14}));
  EXPECT_FALSE(past.complete);
  EXPECT_TRUE(past.bytes.empty());
}

TEST_P(NodeReaderLayouts, ZlibBlocksInflateOnlyInTheFourKLayout) {
  // A heap page of 4 header bytes and 3000 bytes of pattern, compressed with zlib below.
  const Bytes heap = concat({Bytes{0x0C, 0x00, 0xEC, 0xBC}, pattern(3000, 5)});
  uLongf packedSize = compressBound(heap.size());
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, heap.data(), heap.size(), Z_DEFAULT_COMPRESSION), Z_OK);
  packed.resize(packedSize);
  ASSERT_TRUE(looksCompressed(packed));
  Bytes notZlib = pattern(80, 6);
  // 78 9C is a common zlib header, so this block starts like a stream but is not one.
  notZlib[0] = 0x78;
  notZlib[1] = 0x9C;

  StoreBuilder b(layout(), Encoding::Permute);
  b.addStoredBlock(0x10, packed);
  b.addStoredBlock(0x14, notZlib);
  const auto o = open(b);
  const auto reader = o.reader();
  Bytes plainPacked = packed, plainNotZlib = notZlib;
  permuteDecode(plainPacked);
  permuteDecode(plainNotZlib);
  // In the 4 KB layout the stored stream inflates to the heap. Elsewhere it is just a block, and
  // reads as its stored bytes with Permute undone.
  EXPECT_EQ(reader.readData(*o.index->findBlock(store::BlockId{0x10})).bytes, layout().fourK() ? heap : plainPacked);
  const NodeData fallback = reader.readData(*o.index->findBlock(store::BlockId{0x14}));
  EXPECT_TRUE(fallback.complete);
  EXPECT_EQ(fallback.bytes, plainNotZlib);  // not a stream after all: a plain block

  // Offered as stored only where the stored bytes are the data: in the 4 KB
  // layout neither a stream nor a block that reads like one is.
  const auto offered = [&](std::uint64_t bid) {
    return reader.visitStoredBlocks(*o.index->findBlock(store::BlockId{bid}),
                                    [](ByteView, std::uint32_t) { return true; });
  };
  // Both blocks are offered in the 512-byte layouts, where stored bytes are the data, and refused
  // in the 4 KB layout.
  EXPECT_EQ(offered(0x10), !layout().fourK());
  EXPECT_EQ(offered(0x14), !layout().fourK());
}

// Row matrices: each leaf of a data tree gives its whole rows only.
TEST_P(NodeReaderLayouts, SubnodeDataKeepsWholeRowsPerLeaf) {
  // Leaves of 8176, 4080 and 700 bytes, built into level-1, level-2 and gapped trees.
  StoreBuilder b(layout(), Encoding::Permute);
  b.addBlock(0x10, pattern(8176, 1));
  b.addBlock(0x14, pattern(4080, 2));
  b.addBlock(0x18, pattern(700, 3));
  b.addBlock(0x22, b.dataTree(1, {0x10, 0x14}));
  b.addBlock(0x26, b.dataTree(1, {0x18}));
  b.addBlock(0x2A, b.dataTree(2, {0x22, 0x26}));
  b.addBlock(0x2E, b.dataTree(1, {0x10, 0x90, 0x14}));  // middle leaf missing
  const auto o = open(b);
  const auto reader = o.reader();
  const auto sub = [&](std::uint64_t bid) {
    // Builds a subnode entry with id 0x8001 over the given block and no nested subnodes.
    return SubnodeEntry{NodeId{0x8001}, *o.index->findBlock(store::BlockId{bid}), std::nullopt};
  };

  struct Case {
    std::uint64_t bid;
    std::uint32_t unit;
    std::size_t size;
    bool complete;
  };
  // Each leaf is cut to whole rows of the unit. 8176 / 68 is 120 rows, 8160 bytes; 4080 is exactly
  // 60 rows; 700 is 10 rows, 680 bytes; unit 0 trims nothing. 0x2E lacks its middle leaf, so only
  // 8160 bytes come back, incomplete. 0x18 is a single block, not a tree, and keeps all 700 bytes.
  for (const auto& c :
       {Case{0x22, 68, 8160 + 4080, true}, Case{0x22, 0, 8176 + 4080, true}, Case{0x2A, 68, 8160 + 4080 + 680, true},
        Case{0x2E, 68, 8160, false}, Case{0x18, 68, 700, true}}) {
    SCOPED_TRACE(c.bid);
    const NodeData d = reader.readSubnodeData(sub(c.bid), c.unit);
    EXPECT_EQ(d.bytes.size(), c.size);
    EXPECT_EQ(d.complete, c.complete);
  }
  const Bytes rows = reader.readSubnodeData(sub(0x22), 68).bytes;
  const Bytes first = pattern(8176, 1), second = pattern(4080, 2);
  // The 16 bytes trimmed from the first leaf are dropped, not carried over, so the second leaf
  // starts right at offset 8160.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 8160, rows.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), rows.begin() + 8160));
}

// ---------------------------------------------------------------- subnodes

TEST_P(NodeReaderLayouts, SubnodeListsInBlockOrder) {
  StoreBuilder b(layout(), Encoding::Permute);
  b.addBlock(0x10, pattern(50, 1));
  b.addBlock(0x14, pattern(60, 2));
  b.addBlock(0x18, pattern(70, 3));
  // A subnode leaf nested under entry 0x692, holding 0x9001.
  b.addBlock(0x32, b.subnodeLeaf({{0x9001, 0x18, 0, 0}}));
  // Two of these four entries are left out, so the SIBLOCK gives three direct entries.
  b.addBlock(0x22, b.subnodeLeaf({{0x671, 0x10, 0, 0},
                                  {0x672, 0, 0, 0},     // no data block: left out
                                  {0x673, 0x94, 0, 0},  // data block not in the store: left out
                                  {0x692, 0x14, 0x32, 0}}));
  b.addBlock(0x26, b.subnodeLeaf({{0x8025, 0x18, 0, 0}}));
  // The SIBLOCK lists the two leaf blocks, each under the first id it holds.
  b.addBlock(0x2A, b.subnodeIndex({{0x671, 0x22}, {0x8025, 0x26}}));
  const auto o = open(b);
  const auto reader = o.reader();

  const auto direct = reader.readSubnodes(*o.index->findBlock(store::BlockId{0x2A}));
  ASSERT_EQ(direct.size(), 3u);
  EXPECT_EQ(direct[0].id.value(), 0x671u);
  EXPECT_EQ(direct[1].id.value(), 0x692u);
  EXPECT_EQ(direct[2].id.value(), 0x8025u);
  ASSERT_TRUE(direct[1].subnodes);
  EXPECT_EQ(direct[1].subnodes->id.value(), 0x32u);
  EXPECT_FALSE(direct[0].subnodes);
  EXPECT_EQ(reader.readSubnodeData(direct[1]).bytes, pattern(60, 2));

  // The full tree puts nested entries right after the entry that owns them: 0x671, 0x692, 0x9001,
  // 0x8025.
  const auto all = reader.readSubnodeTree(*o.index->findBlock(store::BlockId{0x2A}));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].id.value(), 0x9001u);  // right after its parent entry

  // findSubnode also reaches the nested 0x9001.
  EXPECT_EQ(reader.findSubnode(*o.index->findBlock(store::BlockId{0x2A}), store::NodeId{0x9001})->data.id.value(),
            0x18u);
  EXPECT_EQ(reader.findSubnode(*o.index->findBlock(store::BlockId{0x2A}), store::NodeId{0x8025})->data.id.value(),
            0x18u);
  // 0x672 was left out of the listing, so it cannot be found either.
  EXPECT_FALSE(reader.findSubnode(*o.index->findBlock(store::BlockId{0x2A}), store::NodeId{0x672}));
}

TEST_P(NodeReaderLayouts, DirectSubnodeWinsOverNestedOne) {
  StoreBuilder b(layout());
  b.addBlock(0x10, pattern(50, 1));
  b.addBlock(0x14, pattern(60, 2));
  b.addBlock(0x22, b.subnodeLeaf({{0x692, 0x14, 0, 0}}));
  // 0x692 appears nested under 0x8025 (through 0x22, with data 0x14) before it appears directly
  // (with data 0x10). The direct one must win even though the nested one comes first.
  b.addBlock(0x26, b.subnodeLeaf({{0x8025, 0x10, 0x22, 0}, {0x8045, 0x10, 0, 0}, {0x692, 0x10, 0, 0}}));
  const auto o = open(b);
  EXPECT_EQ(o.reader().findSubnode(*o.index->findBlock(store::BlockId{0x26}), store::NodeId{0x692})->data.id.value(),
            0x10u);
}

TEST_P(NodeReaderLayouts, LargeSubnodeBlockListsEveryEntryThatFits) {
  StoreBuilder b(layout());
  b.addBlock(0x10, pattern(50, 1));
  std::vector<BuiltNode> entries;
  // 400 entries in one leaf, with ids stepping by 0x20.
  for (unsigned i = 0; i < 400; ++i) entries.push_back({0x8000u + 0x20 * i, 0x10, 0, 0});
  b.addBlock(0x22, b.subnodeLeaf(entries));
  Bytes overstated = b.subnodeLeaf({entries[0], entries[1]});
  // Byte 2 holds the entry count.
  overstated[2] = 0xFF;  // announces 255 entries, holds 2
  b.addBlock(0x26, overstated);
  const auto o = open(b);
  EXPECT_EQ(o.reader().readSubnodes(*o.index->findBlock(store::BlockId{0x22})).size(), 400u);
  // Only the two entries actually present in the block are listed.
  EXPECT_EQ(o.reader().readSubnodes(*o.index->findBlock(store::BlockId{0x26})).size(), 2u);
}

// Damaged subnode trees: each case states how many subnodes readSubnodes and
// readSubnodeTree give for block 0x42, and that findSubnode ends.
TEST_P(NodeReaderLayouts, DamagedSubnodeTreesTable) {
  struct Case {
    const char* name;
    std::function<void(StoreBuilder&)> build;
    std::size_t direct;
    std::size_t all;
  };
  // Every case shares block 0x10 and the SLBLOCK 0x22 holding 0x671. findSubnode looks for an id
  // present nowhere, so it must finish its walk over each damaged shape and return nothing.
  const std::vector<Case> cases = {
      {"SIBLOCK lists itself",
       [](StoreBuilder& b) {
         // The self reference is skipped, leaving only the 0x22 entry.
         b.addBlock(0x42, b.subnodeIndex({{0x671, 0x22}, {0x700, 0x42}}));
       },
       1, 1},
      {"SIBLOCK lists the same SLBLOCK twice",
       [](StoreBuilder& b) {
         // The second listing of 0x22 adds nothing.
         b.addBlock(0x42, b.subnodeIndex({{0x671, 0x22}, {0x700, 0x22}}));
       },
       1, 1},
      {"two SIBLOCKs naming each other",
       [](StoreBuilder& b) {
         b.addBlock(0x46, b.subnodeIndex({{0x671, 0x42}}));
         b.addBlock(0x42, b.subnodeIndex({{0x671, 0x46}, {0x700, 0x22}}));
       },
       1, 1},
      {"SIBLOCK lists a data block",
       [](StoreBuilder& b) {
         // 0x10 is a data block, not a subnode block, so nothing is listed.
         b.addBlock(0x42, b.subnodeIndex({{0x671, 0x10}}));
       },
       0, 0},
      {"SLBLOCK stored under a data block id",
       [](StoreBuilder& b) {
         // 0x44 has the bit of value 2 clear, making it a data-block id, so the leaf stored there
         // is not followed.
         b.addStoredBlock(0x44, b.subnodeLeaf({{0x671, 0x10, 0, 0}}));
         b.addBlock(0x42, b.subnodeIndex({{0x671, 0x44}}));
       },
       0, 0},
      {"entry whose subnodes are its own block",
       [](StoreBuilder& b) {
         // The entry's nested block is 0x42 itself and adds nothing to the full tree.
         b.addBlock(0x42, b.subnodeLeaf({{0x8025, 0x10, 0x42, 0}, {0x8045, 0x10, 0, 0}}));
       },
       2, 2},
      {"nested subnode blocks naming each other",
       [](StoreBuilder& b) {
         b.addBlock(0x46, b.subnodeLeaf({{0x9001, 0x10, 0x42, 0}}));
         // 0x42 nests 0x46, which nests 0x42 again. The full tree gives 0x8025 and 0x9001 and
         // stops there.
         b.addBlock(0x42, b.subnodeLeaf({{0x8025, 0x10, 0x46, 0}}));
       },
       1, 2},
      {"level byte 9",
       [](StoreBuilder& b) {
         Bytes t = b.subnodeIndex({{0x671, 0x22}});
         // Byte 1 is the level byte.
         t[1] = 9;
         b.addBlock(0x42, t);
       },
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder b(layout());
    b.addBlock(0x10, pattern(50, 1));
    b.addBlock(0x22, b.subnodeLeaf({{0x671, 0x10, 0, 0}}));
    c.build(b);
    const auto o = open(b);
    const auto reader = o.reader();
    const BlockRef block = *o.index->findBlock(store::BlockId{0x42});
    EXPECT_EQ(reader.readSubnodes(block).size(), c.direct);
    EXPECT_EQ(reader.readSubnodeTree(block).size(), c.all);
    EXPECT_FALSE(reader.findSubnode(block, store::NodeId{0x1234}));
  }
}

// compressBound sizes the buffer for the worst case, and the buffer is then trimmed to the real
// output. A failure is reported through EXPECT, and the buffer is still returned.
Bytes zlibOf(const Bytes& data) {
  uLongf packedSize = compressBound(data.size());
  Bytes packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION), Z_OK);
  packed.resize(packedSize);
  return packed;
}

// What a read gives and notes, with the damage it met.
struct Bounded {
  NodeData data;
  std::vector<NodeData> leaves;
  // Holds the damage noted by both reads below.
  ItemDamage damage;
};

// Runs readData and readDataBlocks under one scope, so damage from either lands in the same
// ItemDamage. The bound is passed unchanged to both.
Bounded readBounded(const NodeReader& reader, const BlockRef& block, const DataBound& bound = {}) {
  Bounded out;
  const DamageScope scope(out.damage);
  out.data = reader.readData(block, bound);
  out.leaves = reader.readDataBlocks(block, bound);
  return out;
}

// Data past what the store declares of it: each case builds the value at
// 0x42 in the 4 KB layout and states what the read keeps.  Inflation stops
// at the bound, the cut is noted, and a block past its own bound leaves the
// blocks after it readable one by one.
TEST(NodeReaderLimit, DataStopsAtWhatItsStructureDeclares) {
  // A heap page of 4 header bytes and 4000 zeros.
  const Bytes page = concat({Bytes{0x0C, 0x00, 0xEC, 0xBC}, Bytes(4000, 0)});
  struct Case {
    const char* name;
    std::function<void(StoreBuilder&)> build;
    std::size_t bytes;               // of readData
    std::vector<std::size_t> sizes;  // of each of readDataBlocks, 0 for a damaged one
    std::uint32_t leafClaims = 0;    // when set: the inflated size block 0x10's trailer declares
  };
  const std::vector<Case> cases = {
      {"blocks inflating past what a block can hold",
       [](StoreBuilder& b) {
         // Two leaves each inflate past what one block may hold and come back damaged, while
         // 0x18's 100 bytes still read. readData gives nothing because its first leaf failed.
         const Bytes bomb = zlibOf(Bytes(1u << 20, 0));  // its trailer claims 1 MiB
         b.addStoredBlock(0x10, bomb);
         b.addStoredBlock(0x14, bomb);
         b.addStoredBlock(0x18, zlibOf(Bytes(100, 0)));
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x14, 0x18}));
       },
       0,
       {0, 0, 100}},
      {"a block inflating past the size its trailer declares",
       [](StoreBuilder& b) {
         // 30000 inflated bytes against a trailer rewritten to declare 20000.
         b.addStoredBlock(0x10, zlibOf(Bytes(30000, 0)));
         b.addBlock(0x42, b.dataTree(1, {0x10}));
       },
       0,
       {0},
       20000},
      {"leaves past the XBLOCK's total",
       [](StoreBuilder& b) {
         b.addStoredBlock(0x10, zlibOf(Bytes(60000, 1)));
         b.addStoredBlock(0x14, zlibOf(Bytes(60000, 2)));
         b.addStoredBlock(0x18, zlibOf(Bytes(60000, 3)));
         // The XBLOCK declares 100000. The first leaf's 60000 fit; the second would reach 120000
         // and is refused, and no third entry follows.
         b.addBlock(0x42, b.dataTree(1, {0x10, 0x14, 0x18}, 100000));
       },
       60000,
       {60000, 0}},
      {"an XBLOCK past its own total under an XXBLOCK",
       [](StoreBuilder& b) {
         b.addBlock(0x10, pattern(300, 1));
         b.addBlock(0x14, pattern(200, 2));
         b.addBlock(0x18, pattern(100, 3));
         b.addBlock(0x46, b.dataTree(1, {0x10, 0x14}, 400));
         b.addBlock(0x4A, b.dataTree(1, {0x18}));
         // 0x42 lists 0x4A (100 bytes), then 0x46, which declares 400 but holds 500. 100 and 300
         // come back, the 200-byte leaf past the bound is refused, and readData gives 400 in all.
         b.addBlock(0x42, b.dataTree(2, {0x4A, 0x46}, 600));
       },
       400,
       {100, 300, 0}},
      {"a heap page within every bound",
       [&](StoreBuilder& b) {
         b.addStoredBlock(0x10, zlibOf(page));
         b.addBlock(0x42, b.dataTree(1, {0x10}));
       },
       page.size(),
       {page.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder b(Layout::unicode4k());
    c.build(b);
    Bytes file = b.bytes();
    if (c.leafClaims) {
      const BlockRef leaf =
          *std::find_if(b.blocks().begin(), b.blocks().end(), [](const BlockRef& r) { return r.id.value() == 0x10; });
      const Layout& l = b.layout();
      // The trailer begins at the block's span less the trailer size; the claimed size is written
      // 18 bytes into it.
      storeLe32(file.data() + leaf.offset.value() + l.blockSpan(leaf.size) - l.blockTrailer + 18, c.leafClaims);
    }
    const auto o = open(b, &file);
    const auto r = readBounded(o.reader(), *o.index->findBlock(store::BlockId{0x42}));
    EXPECT_EQ(r.data.bytes.size(), c.bytes);
    // Only a single leaf returned whole with a non-zero size counts as whole, which only the heap
    // page case meets. Every other case must note DataOverLimit.
    const bool whole = c.sizes.size() == 1 && c.sizes[0] == c.bytes && c.bytes > 0;
    EXPECT_EQ(r.data.complete, whole);
    EXPECT_EQ(r.damage.has(DamageKind::DataOverLimit), !whole);
    std::vector<std::size_t> sizes;
    for (const auto& leaf : r.leaves) {
      sizes.push_back(leaf.complete ? leaf.bytes.size() : 0);
      // Even damaged leaves hold no more than kMaxInflatedBlock bytes.
      EXPECT_LE(leaf.bytes.size(), kMaxInflatedBlock);
    }
    EXPECT_EQ(sizes, c.sizes);
  }
}

// A data tree listing one block under many ids (a crafted file: well-formed
// stores never share a block) stops at the file's size times what the layout
// can expand to, and the item it belongs to reads as nothing, saying why.
TEST_P(NodeReaderLayouts, DataStopsAtTheFileSizeBound) {
  StoreBuilder b(layout());
  // The shared block inflates to 60000 bytes in the 4 KB layout and holds 8000 elsewhere.
  const BlockRef shared =
      layout().fourK() ? b.addStoredBlock(0x10, zlibOf(Bytes(60000, 0))) : b.addBlock(0x10, pattern(8000, 4));
  std::vector<std::uint64_t> leaves;
  for (std::uint64_t i = 0; i < 300; ++i) {
    leaves.push_back(0x10 + 4 * i);
    // Ids 0x14 and up are listed at 0x10's offset and size, so all 300 leaves read the one block.
    if (i) b.listBlock({disk::BlockId{0x10 + 4 * i}, shared.offset, shared.size});
  }
  // The declared total is the 32-bit maximum, so only the file-size bound can stop the read.
  const BlockRef tree = b.addBlock(0x2002, b.dataTree(1, leaves, 0xFFFFFFFFu));
  const auto o = open(b);
  const auto reader = o.reader();
  // The limit scales with the file: its size times the layout's largest expansion.
  ASSERT_EQ(reader.dataLimit(), o.file->size() * maxExpansion(layout()));
  const auto r = readBounded(reader, tree);
  EXPECT_FALSE(r.data.complete);
  EXPECT_LE(r.data.bytes.size(), reader.dataLimit());
  // The read stops within one leaf of the limit: at or below it, and at most one leaf short of it.
  EXPECT_GE(r.data.bytes.size() + (layout().fourK() ? 60000 : 8000), reader.dataLimit());
  EXPECT_TRUE(r.damage.has(DamageKind::DataOverLimit));

  // A hand-made node whose data is the tree. Read as an item, it must give nothing and note the
  // over-limit damage.
  NodeRecord node;
  node.nid = NodeId{0x200004};
  node.dataBid = tree.id;
  node.data = tree;
  const HeapReader heaps(reader);
  ItemDamage itemDamage;
  {
    const DamageScope scope(itemDamage);
    EXPECT_FALSE(MessageReader(heaps).read(node));
  }
  EXPECT_TRUE(itemDamage.has(DamageKind::DataOverLimit));
}

// A heap page is at most one block: 8 KB less the trailer in the 512-byte
// layouts, 64 KiB inflated in the 4 KB one.  A larger one is an empty page,
// and the pages after it keep their numbers.
TEST_P(NodeReaderLayouts, HeapPagesStopAtTheLargestPage) {
  // maxHeapPage is 0xFFFF in the 4 KB layout and 8192 less the trailer otherwise.
  const std::size_t largest = maxHeapPage(layout());
  ASSERT_EQ(largest, layout().fourK() ? 0xFFFFu : 8192u - layout().blockTrailer);
  const auto heapPage = [](std::size_t size) {
    Bytes p(size, 0);
    p[2] = 0xEC;
    p[3] = 0xBC;
    return p;
  };
  StoreBuilder b(layout(), Encoding::None);
  // Pages are stored compressed in the 4 KB layout and plain elsewhere. Encoding::None keeps the
  // plain stored bytes equal to the page.
  const auto add = [&](std::uint64_t bid, const Bytes& p) {
    if (layout().fourK()) {
      b.addStoredBlock(bid, zlibOf(p));
    } else {
      b.addBlock(bid, p);
    }
  };
  add(0x10, heapPage(largest));
  // One byte over the limit in the 512-byte layouts; 200000 bytes in the 4 KB one.
  add(0x14, heapPage(layout().fourK() ? 200000 : largest + 1));
  add(0x18, heapPage(100));
  const BlockRef tree = b.addBlock(0x42, b.dataTree(1, {0x10, 0x14, 0x18}));
  const auto o = open(b);
  ItemDamage damage;
  std::vector<Bytes> pages;
  {
    const DamageScope scope(damage);
    pages = readHeapPages(o.reader(), tree);
  }
  // The oversize page still takes slot 1, so the 100-byte page stays at index 2.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].size(), largest);
  EXPECT_TRUE(pages[1].empty());
  EXPECT_EQ(pages[2].size(), 100u);
  EXPECT_TRUE(damage.has(DamageKind::DataOverLimit));
}

// An attachment's data is further held to the size the attachment declares:
// past it, nothing of the value is given, whole or piece by piece.
TEST(NodeReaderLimit, LazyValueHeldToItsDeclaredSize) {
  StoreBuilder b(Layout::unicode());
  addLeaves(b);
  const BlockRef tree = b.addBlock(0x42, b.dataTree(1, {0x10, 0x14, 0x18}));
  const auto o = open(b);
  const auto reader = o.reader();
  // 599 is one byte under the tree's 600 bytes; 600 fits exactly.
  for (const std::uint64_t bound : {599u, 600u}) {
    SCOPED_TRACE(bound);
    const LazyBytes value(reader, tree, bound);
    ItemDamage damage;
    std::optional<Bytes> whole;
    std::size_t pieces = 0;
    bool read = false;
    {
      const DamageScope scope(damage);
      whole = value.read();
      // The callback counts each chunk and never declines one. With bound 600 that makes one chunk
      // per leaf, 3 in all.
      read = value.readChunks([&](ByteView) { return ++pieces > 0; });
    }
    EXPECT_EQ(whole.has_value(), bound == 600);
    EXPECT_EQ(read, bound == 600);
    EXPECT_EQ(pieces, bound == 600 ? 3u : 0u);
    EXPECT_EQ(damage.has(DamageKind::DataOverLimit), bound != 600);
  }
}

// A block whose CRC does not match is used and noted, unless a copy that
// matches exists; a data-tree child the index lacks is noted as missing.
TEST(NodeReaderDamage, CrcMismatchPrefersAMatchingCopy) {
  // Wraps an index and forwards every member, except that blockCopies also returns the refs in
  // extra whose id matches. A case can thereby add or remove a second copy of a block.
  struct Copies final : StoreIndex {
    const StoreIndex& base;
    std::vector<BlockRef> extra;
    explicit Copies(const StoreIndex& b) : base(b) {}
    const Layout& layout() const override { return base.layout(); }
    Encoding encoding() const override { return base.encoding(); }
    std::optional<BlockRef> findBlock(BlockId bid) const override { return base.findBlock(bid); }
    std::vector<BlockRef> blockCopies(BlockId bid) const override {
      auto out = base.blockCopies(bid);
      for (const auto& e : extra)
        if (e.id == bid) out.push_back(e);
      return out;
    }
    std::size_t blockCount() const override { return base.blockCount(); }
    const NodeTree& nodeTree() const override { return base.nodeTree(); }
  };
  StoreBuilder b(Layout::unicode(), Encoding::None);
  const Bytes data = pattern(300, 9);
  // The first write of 0x10 is listed and later damaged. The second write reaches the reader only
  // through extra, as the case without a copy shows.
  const BlockRef damaged = b.addBlock(0x10, data);
  const BlockRef copy = b.addBlock(0x10, data, false);
  // The tree's second child 0x30 is in no block list.
  b.addBlock(0x1002, b.dataTree(1, {0x10, 0x30}));  // 0x30 is listed nowhere
  Bytes file = b.bytes();
  // With Encoding::None, byte 7 of the stored block is byte 7 of the data, so flipping it breaks
  // the CRC and changes data[7].
  file[damaged.offset.value() + 7] ^= 0xFF;
  const auto o = open(b, &file);
  Copies index(*o.index);

  struct Case {
    bool withCopy;
    std::uint8_t expected;
    bool crcNoted;
  };
  // Without a copy the flipped byte is returned and BlockCrc is noted. With a matching copy the
  // original byte comes back and no CRC damage is noted.
  for (const Case c : {Case{false, static_cast<std::uint8_t>(data[7] ^ 0xFF), true}, Case{true, data[7], false}}) {
    index.extra.clear();
    if (c.withCopy) index.extra.push_back(copy);
    // A new reader is built per case, since extra changes between cases.
    const NodeReader reader(*o.file, index);
    ItemDamage damage;
    NodeData read;
    {
      const DamageScope scope(damage);
      read = reader.readData(damaged);
    }
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.bytes.size(), data.size());
    EXPECT_EQ(read.bytes[7], c.expected) << c.withCopy;
    EXPECT_EQ(damage.has(DamageKind::BlockCrc), c.crcNoted);

    ItemDamage treeDamage;
    {
      const DamageScope scope(treeDamage);
      // The tree stops at the child no index lists, so it reads incomplete and BlockMissing is
      // noted.
      EXPECT_FALSE(reader.readData(*index.findBlock(store::BlockId{0x1002})).complete);
    }
    EXPECT_TRUE(treeDamage.has(DamageKind::BlockMissing));
  }
  // An intact block notes nothing.
  ItemDamage none;
  {
    const DamageScope scope(none);
    // The copy's bytes were never touched.
    o.reader().readData(copy);
  }
  EXPECT_FALSE(none.any());
}

}  // namespace
}  // namespace qm::store
