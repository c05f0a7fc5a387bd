#include <gtest/gtest.h>

#include <random>
#include <set>

#include "store/ndb/disk/btree_page.h"
#include "store/ndb/sweep_block_map.h"
#include "store/ndb/sweep_scan.h"
#include "store/store_image.h"
#include "support/fixtures.h"

namespace qm::store {
namespace {

using disk::decodePageTail;
using disk::PageTail;
using test::leaf;
using test::StoreImage;

BlockRef ref(std::uint64_t id, std::uint64_t offset, std::uint32_t size) {
  return {BlockId{id}, ByteIndex{offset}, size};
}

TEST(SweepScan, RealLeafPageReadsItsEntries) {
  QM_REQUIRE_FIXTURE(path, "fragments/artemis-4k/btree_leaf_node.raw");
  const Bytes page = test::readWholeFile(path);
  EXPECT_EQ(decodePageTail(page, Layout::unicode4k()), (PageTail{117, 126, 32, 0, 0x81, 0x81}));
  // The sweep reads every slot, cEnt or not: the 9 past cEnt are older entries
  // left behind when the page was last rewritten.
  const auto entries = readLeafPage(page, Layout::unicode4k());
  ASSERT_EQ(entries.size(), 126u);
  EXPECT_EQ(entries[0], leaf(0x21, 0x110BC, 0, 0));
  EXPECT_EQ(entries[2].nid.value(), 0x122u);
  EXPECT_EQ(entries[2].parentNid.value(), 0x122u);
  EXPECT_TRUE(readLeafPage(page, Layout::unicode()).empty());

  // Found by the sweep where it lies in a file.
  StoreImage image(Layout::unicode4k());
  image.grow(0x8000);
  std::copy(page.begin(), page.end(), image.bytes().begin() + 0x6000);
  const auto found = sweepBytes(image.bytes(), Layout::unicode4k());
  EXPECT_EQ(found.leafPages, 1u);
  EXPECT_EQ(found.entries, entries);
}

TEST(SweepScan, BranchAndBlockTreePagesAreNotLeafPages) {
  struct Case {
    const char* file;
    const Layout* layout;
    PageTail tail;
  };
  for (const auto& c :
       {Case{"fragments/artemis-4k/node.raw", &Layout::unicode4k(), {6, 169, 24, 1, 0x81, 0x81}},
        Case{"fragments/artemis-4k/block.raw", &Layout::unicode4k(), {31, 169, 24, 1, 0x80, 0x80}},
        Case{"fragments/artemis-4k/btree_leaf_block.raw", &Layout::unicode4k(), {100, 169, 24, 0, 0x80, 0x80}},
        Case{"fragments/libpff/index_node.3", &Layout::unicode4k(), {3, 169, 24, 1, 0x81, 0x81}},
        Case{"fragments/libpff/index_node.2", &Layout::unicode(), {13, 20, 24, 1, 0x81, 0x81}},
        Case{"fragments/libpff/index_node.1", &Layout::ansi(), {6, 41, 12, 1, 0x81, 0x81}}}) {
    const auto path = test::fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << c.file;
    const Bytes page = test::readWholeFile(path);
    EXPECT_EQ(decodePageTail(page, *c.layout), c.tail) << c.file;
    EXPECT_TRUE(readLeafPage(page, *c.layout).empty()) << c.file;
  }
}

// Real blocks moved to another offset: their signature no longer fits the
// offset, their CRC still does.
TEST(SweepScan, RealBlocksAreFoundByTheirCrc) {
  struct Case {
    const char* file;
    const Layout* layout;
    std::uint64_t bid;
    std::uint32_t size;
  };
  for (const auto& c : {Case{"fragments/libpff/data_block.1", &Layout::ansi(), 0, 1384},
                        Case{"fragments/libpff/data_block.2", &Layout::unicode(), 0, 3128},
                        Case{"fragments/libpff/data_block.3", &Layout::unicode4k(), 0x2618, 7992},
                        Case{"fragments/artemis-4k/block_raw.raw", &Layout::unicode4k(), 0x110BC, 456}}) {
    const auto path = test::fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << c.file;
    const Bytes block = test::readWholeFile(path);
    StoreImage image(*c.layout, 0x6000);
    image.bytes().insert(image.bytes().end(), block.begin(), block.end());
    image.grow(image.bytes().size() + 4096);
    const auto found = sweepBytes(image.bytes(), *c.layout);
    ASSERT_EQ(found.blocks.size(), 1u) << c.file;
    EXPECT_EQ(found.blocks[0].offset.value(), 0x6000u) << c.file;
    EXPECT_EQ(found.blocks[0].size, c.size) << c.file;
    if (c.bid != 0) EXPECT_EQ(found.blocks[0].id.value(), c.bid) << c.file;
  }
}

class SweepTrailer : public ::testing::TestWithParam<LayoutKind> {
 protected:
  const Layout& layout() const { return Layout::of(GetParam()); }
};

// Each row: one block at 0x6000 whose trailer has one field changed.
TEST_P(SweepTrailer, AcceptsWhenCrcOrSignatureMatches) {
  struct Case {
    const char* name;
    std::uint64_t bid;
    std::size_t size;
    void (*damage)(StoreImage::Trailer&);
    bool ansiOrUnicode, fourK;  // expected in each layout family
  };
  const Case cases[] = {
      {"intact", 0x10004, 100, [](StoreImage::Trailer&) {}, true, true},
      {"bad crc", 0x10004, 100, [](StoreImage::Trailer& t) { t.crc ^= 1; }, true, true},
      {"bad signature", 0x10004, 100, [](StoreImage::Trailer& t) { t.sig ^= 1; }, true, true},
      {"bad crc and signature", 0x10004, 100,
       [](StoreImage::Trailer& t) {
         t.sig ^= 1;
         t.crc ^= 1;
       },
       false, false},
      // offset ^ id = 0: the signature computes to 0 and is stored as 0.
      {"signature 0 that computes to 0", 0x6000, 100, [](StoreImage::Trailer&) {}, true, true},
      {"signature 0 that computes to 0, bad crc", 0x6000, 100, [](StoreImage::Trailer& t) { t.crc ^= 1; }, false,
       false},
      {"signature 0 that computes otherwise", 0x10004, 100, [](StoreImage::Trailer& t) { t.sig = 0; }, false, false},
      {"block id 0", 0, 100, [](StoreImage::Trailer&) {}, false, false},
      {"stored size 15", 0x10004, 15, [](StoreImage::Trailer&) {}, false, false},
      {"stored size 8180", 0x10004, 8180, [](StoreImage::Trailer&) {}, true, true},
      {"stored size 8181", 0x10004, 8181, [](StoreImage::Trailer&) {}, false, true},
  };
  for (const auto& c : cases) {
    StoreImage image(layout());
    Bytes data(c.size);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto trailer = image.trailerFor(0x6000, c.bid, data);
    c.damage(trailer);
    image.putBlock(0x6000, data, trailer);
    image.grow(0x10000);
    const auto found = sweepBytes(image.bytes(), layout());
    const bool expected = layout().fourK() ? c.fourK : c.ansiOrUnicode;
    ASSERT_EQ(found.blocks.size(), expected ? 1u : 0u) << c.name;
    if (expected) EXPECT_EQ(found.blocks[0], ref(c.bid, 0x6000, static_cast<std::uint32_t>(c.size))) << c.name;
  }
}

// Zero bytes have CRC 0: a stored CRC of 0 over zeros is no evidence, only a
// matching signature makes such a block.
TEST_P(SweepTrailer, ZeroCrcOverZerosNeedsTheSignature) {
  for (const bool sigIntact : {true, false}) {
    StoreImage image(layout());
    const Bytes zeros(100, 0);
    auto trailer = image.trailerFor(0x6000, 0x10004, zeros);
    ASSERT_EQ(trailer.crc, 0u);
    if (!sigIntact) trailer.sig ^= 1;
    image.putBlock(0x6000, zeros, trailer);
    image.grow(0x10000);
    EXPECT_EQ(sweepBytes(image.bytes(), layout()).blocks.size(), sigIntact ? 1u : 0u) << sigIntact;
  }
}

TEST_P(SweepTrailer, FileEndCutsBlocksAndWindows) {
  StoreImage image(layout());
  image.addBlock(0x10004, 200, 0x11);
  const std::uint64_t last = image.addBlock(0x10008, 200, 0x22);
  // Cut inside the last block: its trailer is gone, the first block stays.
  Bytes cut(image.bytes().begin(), image.bytes().begin() + static_cast<std::ptrdiff_t>(last + 100));
  const auto found = sweepBytes(cut, layout());
  ASSERT_EQ(found.blocks.size(), 1u);
  EXPECT_EQ(found.blocks[0].id.value(), 0x10004u);
  // Nothing past the start: no window at all.
  EXPECT_TRUE(sweepBytes(ByteView(image.bytes()).first(kSweepStart - 16), layout()).blocks.empty());
}

TEST_P(SweepTrailer, RandomBytesGiveOnlyBlocksInsideTheFile) {
  std::mt19937_64 rng(static_cast<unsigned>(GetParam()) + 11);
  Bytes data(1 << 20);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const auto found = sweepBytes(data, layout(), 0);
  for (const auto& b : found.blocks) {
    EXPECT_GT(b.offset.value(), 0u);
    EXPECT_LE(b.offset.value() + b.size, data.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SweepTrailer,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         [](const auto& info) {
                           return std::string(info.param == LayoutKind::Ansi      ? "Ansi"
                                              : info.param == LayoutKind::Unicode ? "Unicode"
                                                                                  : "FourK");
                         });

// In the 32-bit layout the trailer sits 4 bytes into its window; the block's
// last bytes before it may look like the start of a page tail (31, 16, 0).
TEST(SweepScan, AnsiTrailerAfterTailLikeBytesIsStillTried) {
  StoreImage image(Layout::ansi());
  const std::uint64_t at = image.addBlock(0x10004, 40, 0x33);
  const std::uint64_t trailer = at + Layout::ansi().blockSpan(40) - 12;
  image.bytes()[trailer - 3] = 31;
  image.bytes()[trailer - 2] = 16;
  image.bytes()[trailer - 1] = 0;
  const auto found = sweepBytes(image.bytes(), Layout::ansi());
  ASSERT_EQ(found.blocks.size(), 1u);
  EXPECT_EQ(found.blocks[0].offset.value(), at);
}

TEST(SweepBlockMap, CopiesKeepFileOrderAndDropRepeats) {
  // Three copies of one id in file order, one met twice, one other block.
  const SweepBlockMap map(std::vector<BlockRef>{ref(0x104, 0x6000, 100), ref(0x208, 0x6400, 50),
                                                ref(0x104, 0x7000, 100),
                                                ref(0x105, 0x8000, 90),  // bit 0 set: the same block id
                                                ref(0x104, 0x7000, 100)});
  EXPECT_EQ(map.idCount(), 2u);
  EXPECT_EQ(map.blockCount(), 4u);
  EXPECT_EQ(map.find(store::BlockId{0x104}), ref(0x104, 0x6000, 100));
  EXPECT_EQ(map.find(store::BlockId{0x105}), map.find(store::BlockId{0x104}));
  const auto copies = map.copies(store::BlockId{0x104});
  ASSERT_EQ(copies.size(), 3u);  // the first met, then the later ones newest first
  EXPECT_EQ(copies[0].offset.value(), 0x6000u);
  EXPECT_EQ(copies[1].offset.value(), 0x8000u);
  EXPECT_EQ(copies[2].offset.value(), 0x7000u);
  EXPECT_FALSE(map.find(store::BlockId{0}));
  EXPECT_FALSE(map.find(store::BlockId{0x300}));
  EXPECT_TRUE(map.copies(store::BlockId{0}).empty());
}

// Every id is found whatever the spread of the ids: steady steps, ids that
// crowd together, ids up to the top of the 64-bit range; ids between, below
// and above the stored ones are not.
TEST(SweepBlockMap, FindsEveryIdHoweverSpread) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ids;
  };
  std::vector<std::uint64_t> steady, crowded, wide;
  for (std::uint64_t i = 1; i <= 1000; ++i) steady.push_back(i * 4);
  for (std::uint64_t i = 1; i <= 500; ++i) crowded.push_back(0x100 + i * 2);
  crowded.push_back(0x40000000);
  std::mt19937_64 rng(5);
  for (int i = 0; i < 300; ++i) wide.push_back(rng() & ~std::uint64_t{1});
  wide.push_back(0xFFFFFFFFFFFFFFFEull);
  wide.push_back(2);
  const std::vector<Case> cases{{"one block", {0x10}},
                                {"three blocks", {0x4, 0x8, 0x10000}},
                                {"steady", steady},
                                {"crowded", crowded},
                                {"whole range", wide}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BlockRef> found;
    std::set<std::uint64_t> present;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      found.push_back(ref(c.ids[i], 0x10000 + 0x100 * i, 64));
      present.insert(c.ids[i]);
    }
    const SweepBlockMap map(found);
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(map.find(store::BlockId{c.ids[i]}), ref(c.ids[i], 0x10000 + 0x100 * i, 64)) << c.ids[i];
      EXPECT_EQ(map.copies(store::BlockId{c.ids[i] | 1}).size(), 1u) << c.ids[i];
    }
    std::vector<std::uint64_t> absent{0xFFFFFFFFFFFFFFFCull, *present.rbegin() + 2, 0x2};
    for (const std::uint64_t id : present) absent.push_back(id + 2);
    for (const std::uint64_t id : absent) {
      if (present.count(id) || id == 0) continue;
      EXPECT_FALSE(map.find(store::BlockId{id})) << id;
    }
  }
}

// Blocks end on the layout's alignment: a copy of a valid trailer 16 bytes
// before the real one (in the block's padding) is not where a block can end
// and is not taken.
TEST(SweepScan, TrailersAreLookedForWhereBlocksEnd) {
  StoreImage image(Layout::unicode());
  const Bytes data(16, 0x5A);
  const auto trailer = image.trailerFor(0x6000, 0x10004, data);
  image.putBlock(0x6000, data, trailer);
  const std::uint64_t early = 0x6000 + Layout::unicode().blockSpan(16) - 32;
  storeLe16(image.bytes().data() + early, trailer.size);
  storeLe16(image.bytes().data() + early + 2, trailer.sig);
  storeLe32(image.bytes().data() + early + 4, trailer.crc);
  storeLe64(image.bytes().data() + early + 8, trailer.bid);
  const auto found = sweepBytes(image.bytes(), Layout::unicode());
  ASSERT_EQ(found.blocks.size(), 1u);
  EXPECT_EQ(found.blocks[0], ref(0x10004, 0x6000, 16));
}

}  // namespace
}  // namespace qm::store
