#include "store/ltp/heap_on_node.h"

#include <gtest/gtest.h>

#include <array>

#include "store/heap_builder.h"

namespace qm::store {
namespace {

using test::cat;
using test::HeapBuilder;
using test::le16;
using test::le32;

TEST(HeapOnNode, ResolvesAllocationsOnEveryPage) {
  HeapBuilder b(kClientPropertyContext);
  const Hnid a = b.add(Bytes{1, 2, 3});
  const Hnid empty = b.add(Bytes{});
  b.newPage();
  const Hnid c = b.add(Bytes{9, 8});
  auto heap = HeapOnNode::open(b.build());
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->pageCount(), 2u);
  ASSERT_TRUE(heap->allocation(a));
  EXPECT_EQ(Bytes(heap->allocation(a)->begin(), heap->allocation(a)->end()), (Bytes{1, 2, 3}));
  ASSERT_TRUE(heap->allocation(empty));
  EXPECT_TRUE(heap->allocation(empty)->empty());
  ASSERT_TRUE(heap->allocation(c));
  EXPECT_EQ(Bytes(heap->allocation(c)->begin(), heap->allocation(c)->end()), (Bytes{9, 8}));
}

TEST(HeapOnNode, OpenNeedsAHeapHeader) {
  EXPECT_FALSE(HeapOnNode::open({}));
  EXPECT_FALSE(HeapOnNode::open({Bytes{0x0C, 0, kHeapSignature, 0xBC, 0x20, 0}}));  // shorter than the header
  HeapBuilder b(kClientTableContext);
  auto pages = b.build();
  pages[0][2] = 0xED;
  EXPECT_FALSE(HeapOnNode::open(pages));
}

// One page with two allocations; each case damages it or asks for an id that
// names nothing.  Every lookup must come back empty without reading outside
// the page.
TEST(HeapOnNode, AllocationLookupRefusesDamage) {
  struct Case {
    const char* name;
    std::uint32_t hid;
    void (*damage)(Bytes& page);
  };
  const auto noDamage = [](Bytes&) {};
  const Case cases[] = {
      {"nid type bits set", (1u << 5) | 0x1F, noDamage},
      {"index 0", 0, noDamage},
      {"index beyond cAlloc", 3u << 5, noDamage},
      {"page beyond the heap", (1u << 16) | (1u << 5), noDamage},
      {"page map offset past the page", 1u << 5, [](Bytes& p) { storeLe16(p.data(), 0xFFFF); }},
      {"page map offset at the last byte", 1u << 5,
       [](Bytes& p) { storeLe16(p.data(), static_cast<std::uint16_t>(p.size() - 1)); }},
      {"page map cut short", 2u << 5, [](Bytes& p) { p.erase(p.end() - 2, p.end()); }},
      {"offsets reversed", 1u << 5,
       [](Bytes& p) {
         const std::size_t map = loadLe16(p.data());
         storeLe16(p.data() + map + 4, 16);  // start 16 > end 15
       }},
      {"allocation runs into the page map", 2u << 5,
       [](Bytes& p) {
         const std::size_t map = loadLe16(p.data());
         storeLe16(p.data() + map + 8, static_cast<std::uint16_t>(map + 2));
       }},
  };
  for (const auto& c : cases) {
    HeapBuilder b(kClientPropertyContext);
    b.add(Bytes{1, 2, 3});
    b.add(Bytes{4, 5});
    auto pages = b.build();
    c.damage(pages[0]);
    auto heap = HeapOnNode::open(pages);
    ASSERT_TRUE(heap) << c.name;
    EXPECT_FALSE(heap->allocation(Hnid{c.hid})) << c.name;
  }
}

TEST(HeapOnNode, ResolvesSubnodeHnidsThroughTheSource) {
  HeapBuilder b(kClientPropertyContext);
  const Hnid a = b.add(Bytes{7});
  auto heap = HeapOnNode::open(b.build());
  ASSERT_TRUE(heap);
  SubnodeMap subnodes;
  subnodes.entries[store::disk::NodeId{0x803F}] = Bytes{5, 6, 7, 8};

  auto fromHeap = resolveHnid(*heap, a, &subnodes);
  ASSERT_TRUE(fromHeap);
  EXPECT_FALSE(fromHeap->fromSubnode());
  auto fromSubnode = resolveHnid(*heap, Hnid{0x803F}, &subnodes);
  ASSERT_TRUE(fromSubnode);
  EXPECT_TRUE(fromSubnode->fromSubnode());
  EXPECT_EQ(Bytes(fromSubnode->view().begin(), fromSubnode->view().end()), (Bytes{5, 6, 7, 8}));
  EXPECT_FALSE(resolveHnid(*heap, Hnid{0x805F}, &subnodes));
  EXPECT_FALSE(resolveHnid(*heap, Hnid{0x803F}, nullptr));
}

TEST(BTreeOnHeap, FollowsIndexLevelsInKeyOrder) {
  // Two leaves under one index allocation, index level 1.
  HeapBuilder b(kClientPropertyContext);
  const Hnid leaf1 = b.add(cat({le16(1), Bytes{0xA}, le16(2), Bytes{0xB}}));
  b.newPage();
  const Hnid leaf2 = b.add(cat({le16(3), Bytes{0xC}}));
  const Hnid index = b.add(cat({le16(1), le32(leaf1.value), le16(3), le32(leaf2.value)}));
  const Hnid header = b.add(cat({Bytes{kBthType, 2, 1, 1}, le32(index.value)}));
  auto heap = HeapOnNode::open(b.build());
  ASSERT_TRUE(heap);
  auto bth = readBthRecords(*heap, header);
  ASSERT_TRUE(bth);
  ASSERT_EQ(bth->records.size(), 3u);
  EXPECT_EQ(bth->records[0][2], 0xA);
  EXPECT_EQ(bth->records[1][2], 0xB);
  EXPECT_EQ(bth->records[2][2], 0xC);
}

TEST(BTreeOnHeap, EmptyTreeHasNoRecordsAndDamageGivesNothing) {
  HeapBuilder b(kClientPropertyContext);
  const Hnid emptyTree = b.add(cat({Bytes{kBthType, 2, 6, 0}, le32(0)}));
  const Hnid wrongType = b.add(cat({Bytes{0xB4, 2, 6, 0}, le32(0)}));
  const Hnid zeroKey = b.add(cat({Bytes{kBthType, 0, 6, 0}, le32(0)}));
  const Hnid missingRoot = b.add(cat({Bytes{kBthType, 2, 6, 0}, le32(0x7E0)}));
  // An index level that names its own allocation: ends, with nothing.
  const Hnid selfIndex = Hnid{6u << 5};
  b.add(cat({le16(1), le32(selfIndex.value)}));  // becomes allocation 5
  const Hnid loopHeader = b.add(cat({Bytes{kBthType, 2, 6, 2}, le32(Hnid{5u << 5}.value)}));
  ASSERT_EQ(loopHeader, selfIndex);
  auto pages = b.build();
  // Point allocation 5's child at allocation 5 itself.
  auto heap0 = HeapOnNode::open(pages);
  ASSERT_TRUE(heap0);
  const ByteView five = *heap0->allocation(Hnid{5u << 5});
  const std::size_t at = static_cast<std::size_t>(five.data() - pages[0].data()) + 2;
  storeLe32(pages[0].data() + at, Hnid{5u << 5}.value);
  auto heap = HeapOnNode::open(pages);
  ASSERT_TRUE(heap);

  auto empty = readBthRecords(*heap, emptyTree);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());
  EXPECT_FALSE(readBthRecords(*heap, wrongType));
  EXPECT_FALSE(readBthRecords(*heap, zeroKey));
  EXPECT_FALSE(readBthRecords(*heap, missingRoot));
  EXPECT_FALSE(readBthRecords(*heap, loopHeader));
}

// Each header through its encoder and back, over the values at the edges of
// its fields.  The decoders are pinned to hand-laid bytes by the tests above.
TEST(HeapOnNode, HeapHeaderRoundTrips) {
  const HeapHeader cases[] = {
      {},
      {0x000C, kHeapSignature, kClientPropertyContext, Hnid{0x20}, {0x00, 0x00, 0x00, 0x00}},
      {0xFFFF, 0xFF, kClientTableContext, Hnid{0xFFFFFFFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x1FF0, kHeapSignature, 0xB5, Hnid{0x00010040}, {0x21, 0x43, 0x65, 0x87}},
  };
  for (const HeapHeader& h : cases) {
    std::array<std::uint8_t, kHeapHeaderSize> page{};
    encodeHeapHeader(h, page);
    const auto back = decodeHeapHeader(page);
    ASSERT_TRUE(back) << h.ibHnpm;
    EXPECT_EQ(*back, h) << h.ibHnpm;
  }
  // A page of just the fields a reader needs decodes without fill levels.
  std::array<std::uint8_t, kHeapHeaderSize> page{};
  encodeHeapHeader(cases[2], page);
  const auto shortHeader = decodeHeapHeader(ByteView(page).first(8));
  ASSERT_TRUE(shortHeader);
  EXPECT_EQ(shortHeader->hidUserRoot, cases[2].hidUserRoot);
  EXPECT_EQ(shortHeader->rgbFillLevel, (std::array<std::uint8_t, 4>{}));
  EXPECT_FALSE(decodeHeapHeader(ByteView(page).first(7)));
}

TEST(HeapOnNode, BitmapHeaderRoundTrips) {
  std::array<std::uint8_t, 64> ascending{};
  for (std::size_t i = 0; i < ascending.size(); ++i) ascending[i] = static_cast<std::uint8_t>(i * 4 + 1);
  std::array<std::uint8_t, 64> full{};
  full.fill(0xFF);
  const HeapBitmapHeader cases[] = {
      {},
      {0x0042, ascending},  // a distinct byte per pair of pages: order and width
      {0xFFFF, full},
      {0x1FF8, {0xF0, 0x0F}},  // levels only at the start
  };
  for (const HeapBitmapHeader& h : cases) {
    // Followed by the rest of a page, which the header does not take in.
    Bytes page(kHeapBitmapHeaderSize + 6, 0xA5);
    encodeHeapBitmapHeader(h, std::span<std::uint8_t, kHeapBitmapHeaderSize>(page.data(), kHeapBitmapHeaderSize));
    EXPECT_EQ(page.back(), 0xA5);
    const auto back = decodeHeapBitmapHeader(page);
    ASSERT_TRUE(back) << h.ibHnpm;
    EXPECT_EQ(*back, h) << h.ibHnpm;
    // The first field is shared with the other page headers: the page map
    // is found through it the same way.
    EXPECT_EQ(loadLe16(page.data()), h.ibHnpm);
    EXPECT_FALSE(decodeHeapBitmapHeader(ByteView(page).first(kHeapBitmapHeaderSize - 1))) << h.ibHnpm;
  }
}

// Which header starts each page: HNHDR on page 0, HNBITMAPHDR on page 8 and
// every 128th page after it, HNPAGEHDR elsewhere.
TEST(HeapOnNode, PageHeaderByPageIndex) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, kHeapHeaderSize},         {1, kHeapPageHeaderSize},       {7, kHeapPageHeaderSize},
      {8, kHeapBitmapHeaderSize},   {9, kHeapPageHeaderSize},       {135, kHeapPageHeaderSize},
      {136, kHeapBitmapHeaderSize}, {137, kHeapPageHeaderSize},     {264, kHeapBitmapHeaderSize},
      {65535, kHeapPageHeaderSize}, {65416, kHeapBitmapHeaderSize},
  };
  for (const auto& [index, size] : cases) {
    EXPECT_EQ(heapPageHeaderSize(index), size) << index;
    EXPECT_EQ(heapPageHasBitmap(index), size == kHeapBitmapHeaderSize) << index;
  }
}

TEST(HeapOnNode, PageMapRoundTrips) {
  struct Case {
    const char* name;
    std::uint16_t cFree;
    std::vector<std::uint16_t> offsets;
  };
  const Case cases[] = {
      {"no allocations", 0, {12}},
      {"one empty allocation", 0, {12, 12}},
      {"several", 3, {2, 7, 7, 100}},
      {"offsets at the top", 0xFFFF, {0xFFFE, 0xFFFF}},
  };
  for (const Case& c : cases) {
    // The map sits after 6 bytes of page, as ibHnpm says.
    Bytes page = cat({le16(6), Bytes{1, 2, 3, 4}});
    appendHeapPageMap(c.cFree, c.offsets, page);
    const auto map = decodeHeapPageMap(page);
    ASSERT_TRUE(map) << c.name;
    EXPECT_EQ(map->cAlloc, c.offsets.size() - 1) << c.name;
    EXPECT_EQ(map->cFree, c.cFree) << c.name;
    EXPECT_EQ(map->offsets.size(), 2 * c.offsets.size()) << c.name;
    for (std::size_t i = 1; i < c.offsets.size(); ++i) {
      const auto bounds = map->bounds(i);
      ASSERT_TRUE(bounds) << c.name << " " << i;
      EXPECT_EQ(bounds->first, c.offsets[i - 1]) << c.name << " " << i;
      EXPECT_EQ(bounds->second, c.offsets[i]) << c.name << " " << i;
    }
    EXPECT_FALSE(map->bounds(0)) << c.name;
    EXPECT_FALSE(map->bounds(c.offsets.size())) << c.name;
  }
}

TEST(BTreeOnHeap, HeaderRoundTrips) {
  const BthHeader cases[] = {
      {kBthType, 2, 6, 0, Hnid{0}},                // an empty property context
      {kBthType, 4, 2, 1, Hnid{0x00010020}},       // an ANSI row index, one index level
      {kBthType, 16, 32, 7, Hnid{0xFFFFFFE0}},     // the widest key and data, deep
      {0xFF, 0xFF, 0xFF, 0xFF, Hnid{0xFFFFFFFF}},  // every bit set
  };
  for (const BthHeader& h : cases) {
    const Bytes bytes = encodeBthHeader(h);
    EXPECT_EQ(bytes.size(), kBthHeaderSize);
    const auto back = decodeBthHeader(bytes);
    ASSERT_TRUE(back) << int{h.cbKey};
    EXPECT_EQ(*back, h) << int{h.cbKey};
  }
}

}  // namespace
}  // namespace qm::store
