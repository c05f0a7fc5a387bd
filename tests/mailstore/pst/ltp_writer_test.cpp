// Heaps, BTHs, PCs and TCs built by the writer read back field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fake_ndb_writer.h"
#include "ltp_test_reader.h"
#include "mailstore/pst/bth_writer.h"
#include "mailstore/pst/heap_writer.h"
#include "mailstore/pst/property_context_writer.h"
#include "mailstore/pst/table_context_writer.h"
#include "store/ltp/property_context.h"

namespace qm::mailstore::pst {
namespace {

using test::FakeNdbWriter;
using test::LtpTestReader;

// Byte i is seed + 7i modulo 256, so data of another seed or length differs. For example, seed 1
// gives 1, 8, 15, ...
Bytes filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// The subnode list's refs are copied when the reader is made, so build everything first. ndb is
// held by reference and must outlive the reader. An unknown nid counts as a test failure and reads
// as empty.
LtpTestReader readerFor(const FakeNdbWriter& ndb, const SubnodeList& subs, const Bytes& data, std::size_t capacity) {
  return LtpTestReader(data, capacity, [&ndb, refs = subs.refs()](std::uint32_t nid) {
    for (const auto& r : refs)
      if (r.nid == store::disk::NodeId{nid}) return ndb.data(r.dataBid);
    ADD_FAILURE() << "missing subnode " << nid;
    return Bytes{};
  });
}

// Forty items of 500 to 1007 bytes, about 30 KB in all, spread over more than two pages of 8176
// bytes.
TEST(HeapWriter, PagesFillTheirBlocksAndItemsReadBack) {
  constexpr std::size_t kCapacity = 8176;
  HeapWriter heap(store::kClientPropertyContext, kCapacity);
  std::vector<std::pair<HeapId, Bytes>> items;
  for (int i = 0; i < 40; ++i) {
    Bytes b = filled(static_cast<std::size_t>(500 + i * 13), static_cast<std::uint8_t>(i));
    items.emplace_back(heap.allocate(b), b);
  }
  heap.setUserRoot(items.front().first);
  const Bytes data = heap.finish();
  LtpTestReader reader(data, kCapacity, [](std::uint32_t) { return Bytes{}; });
  EXPECT_GT(reader.pageCount(), 2u);
  // Every page but the last is one whole block.
  EXPECT_EQ(data.size() / kCapacity, reader.pageCount() - 1);
  EXPECT_EQ(reader.userRoot(), items.front().first.value);
  for (const auto& [id, bytes] : items) EXPECT_EQ(reader.item(id.value), bytes);
  // One byte over the largest heap item is refused.
  EXPECT_THROW(heap.allocate(Bytes(kMaxHeapItem + 1)), std::length_error);
}

// The fill level [MS-PST] 2.3.1.2 gives a page with `free` bytes left.
std::uint8_t expectedFillLevel(std::size_t free) {
  // The level is the number of thresholds that free lies below. 4000 gives 0, 3000 gives 1, 8
  // gives 14, and 5 gives 15.
  const std::size_t limits[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768, 512, 256, 128, 64, 32, 16, 8};
  std::uint8_t level = 0;
  while (level < 15 && free < limits[level]) ++level;
  return level;
}

// A heap of over 136 pages (bitmap pages at 8 and 136) written through a page
// sink: the pages leave as they fill, out of order, and make the same heap as
// one built in memory, with every page's fill level where [MS-PST] puts it.
TEST(HeapWriter, StreamedPagesMakeTheSameHeapWithTheirFillLevels) {
  constexpr std::size_t kCapacity = 8176;
  std::map<std::size_t, Bytes> streamed;
  std::vector<std::size_t> order;
  std::size_t mostHeld = 0, allocated = 0;
  // The sink records each page by its index, flags any page sent twice, and notes the order in
  // which pages leave.
  HeapWriter heap(store::kClientTableContext, kCapacity, [&](std::size_t index, ByteView page) {
    EXPECT_FALSE(streamed.count(index)) << "page " << index << " twice";
    streamed[index] = Bytes(page.begin(), page.end());
    order.push_back(index);
  });
  // A twin heap built in memory must hand out the same ids and end as the same bytes.
  HeapWriter inMemory(store::kClientTableContext, kCapacity);
  std::vector<std::pair<HeapId, Bytes>> items;
  for (int i = 0; i < 3000; ++i) {
    // Mixed sizes leave each page with its own amount of free space.
    Bytes b = filled(static_cast<std::size_t>(1 + (i * 7919) % 900), static_cast<std::uint8_t>(i));
    const HeapId id = heap.allocate(b);
    EXPECT_EQ(inMemory.allocate(b), id);
    items.emplace_back(id, std::move(b));
    // The top 16 bits of the newest id give the highest page in use, so pages allocated = that
    // index + 1. The gap to pages sent is how many pages the writer still holds.
    allocated = (id.value >> 16) + 1;
    mostHeld = std::max(mostHeld, allocated - streamed.size());
  }
  heap.setUserRoot(items.back().first);
  inMemory.setUserRoot(items.back().first);
  // Over 140 pages reach the second bitmap page at 136.
  EXPECT_GT(allocated, 140u);
  EXPECT_LE(mostHeld, 3u) << "page 0, the latest bitmap page and the page being filled";
  EXPECT_EQ(heap.finishPages(), allocated);
  ASSERT_EQ(streamed.size(), allocated);
  // At least one page leaves after a page with a higher index.
  EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));

  Bytes data;
  // std::map iterates in index order, so this concatenation lays the pages out as in one buffer.
  for (const auto& [index, page] : streamed) data.insert(data.end(), page.begin(), page.end());
  EXPECT_EQ(data, inMemory.finish());
  LtpTestReader reader(data, kCapacity, [](std::uint32_t) { return Bytes{}; });
  EXPECT_EQ(reader.userRoot(), items.back().first.value);
  for (const auto& [id, bytes] : items) EXPECT_EQ(reader.item(id.value), bytes);

  // Free bytes of each page: between its last item and its page map (the
  // last page is not padded: up to the page capacity).
  auto level = [&](std::size_t p) {
    const Bytes& page = streamed.at(p);
    const auto map = loadLe16(page.data());
    const auto count = loadLe16(page.data() + map);
    std::size_t used = loadLe16(page.data() + map + 4 + 2 * count);
    // The end of the last item is rounded up to an even offset. An item ending at 8091 counts as
    // 8092, so a map at 8100 leaves 8 free bytes, which is level 14.
    used += used % 2;
    const std::size_t free = p + 1 < allocated ? map - used : kCapacity - page.size();
    return expectedFillLevel(free);
  };
  // Entry k of a packed 4-bit array starting at byte `at`: even k is a low nibble, odd k a high
  // nibble. k=3 is the high nibble of byte at+1.
  auto nibble = [&](const Bytes& page, std::size_t at, std::size_t k) {
    return static_cast<std::uint8_t>(k % 2 ? page[at + k / 2] >> 4 : page[at + k / 2] & 0x0F);
  };
  // Page 0 holds the levels of pages 0 to 7 from byte 8. Each bitmap page holds the levels of
  // itself and the 127 pages after it from byte 2, and 8 + 128 = 136.
  for (std::size_t p = 0; p < 8; ++p) EXPECT_EQ(nibble(streamed.at(0), 8, p), level(p)) << "page " << p;
  for (std::size_t bitmap : {std::size_t{8}, std::size_t{136}})
    for (std::size_t p = bitmap; p < std::min(allocated, bitmap + 128); ++p)
      EXPECT_EQ(nibble(streamed.at(bitmap), 2, p - bitmap), level(p)) << "page " << p;
  // A heap already finished page by page cannot be finished again.
  EXPECT_THROW(heap.finish(), std::logic_error);
}

TEST(BthWriter, ManyRecordsGetIndexLevelsAndStaySorted) {
  HeapWriter heap(store::kClientPropertyContext, 8176);
  std::vector<BthRecord> records;
  for (std::uint32_t k = 0; k < 3000; ++k) {
    BthRecord r;
    // Multiplying by 2654435761 modulo 2^32 scatters the keys, so sorting really reorders them.
    appendLe32(r.key, k * 2654435761u);
    appendLe32(r.data, k);
    records.push_back(r);
  }
  sortBthRecords(records);
  const HeapId header = writeBTree(heap, 4, 4, records);
  heap.setUserRoot(header);
  const Bytes data = heap.finish();
  LtpTestReader reader(data, 8176, [](std::uint32_t) { return Bytes{}; });
  // 3000 records of 8 bytes overflow one leaf, so at least one index level is needed.
  EXPECT_GE(reader.item(header.value).at(3), 1) << "index levels";
  const auto back = reader.bth(header.value);
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].first, records[i].key);
    if (i) EXPECT_LT(loadLe32(back[i - 1].first.data()), loadLe32(back[i].first.data()));
  }
}

// A tree gains an index level exactly when its nodes overflow one heap item
// (447 records of 8 bytes, 447 index entries).
TEST(BthWriter, LevelsGrowAtFullNodes) {
  // 447 records of 8 bytes (3576 bytes) fill one leaf, and 448 need a second leaf and an index.
  // Index entries are also 8 bytes, a key and a HID, so 447*447 records fit under one index node,
  // and one more needs a second level.
  const struct {
    std::size_t records;
    int levels;
  } cases[] = {{0, 0}, {1, 0}, {447, 0}, {448, 1}, {447 * 447, 1}, {447 * 447 + 1, 2}};
  for (const auto& c : cases) {
    HeapWriter heap(store::kClientTableContext, 8176);
    BthBuilder tree(heap, 4, 4);
    Bytes record;
    for (std::uint32_t k = 0; k < c.records; ++k) {
      record.clear();
      appendLe32(record, 3 * k + 1);
      appendLe32(record, k);
      tree.add(record);
    }
    const HeapId header = tree.finish();
    heap.setUserRoot(header);
    const Bytes data = heap.finish();
    LtpTestReader reader(data, 8176, [](std::uint32_t) { return Bytes{}; });
    EXPECT_EQ(reader.item(header.value).at(3), c.levels) << c.records << " records";
    // The root HID is 0 exactly when the tree is empty.
    EXPECT_EQ(loadLe32(reader.item(header.value).data() + 4) == 0, c.records == 0);
    const auto back = reader.bth(header.value);
    ASSERT_EQ(back.size(), c.records);
    for (std::uint32_t k = 0; k < c.records; ++k) {
      ASSERT_EQ(loadLe32(back[k].first.data()), 3 * k + 1);
      ASSERT_EQ(loadLe32(back[k].second.data()), k);
    }
  }
  HeapWriter heap(store::kClientTableContext, 8176);
  BthBuilder tree(heap, 4, 4);
  tree.add(Bytes{5, 0, 0, 0, 1, 0, 0, 0});
  // Key 4 after key 5 is out of order.
  EXPECT_THROW(tree.add(Bytes{4, 0, 0, 0, 2, 0, 0, 0}), std::invalid_argument);
  // A 4-byte record is shorter than the 4-byte key plus 4-byte data.
  EXPECT_THROW(tree.add(Bytes{6, 0, 0, 0}), std::invalid_argument);
}

// The values run from an inline Int32 and Boolean, through an 8-byte time and a string held in
// heap items, and HNID 0 for empty text, up to the largest heap item and 100000 bytes that need a
// subnode.
TEST(PropertyContextWriter, ValuesOfEverySizeReadBack) {
  FakeNdbWriter ndb;
  SubnodeList subs(ndb);
  std::vector<StoredProperty> props = {
      {0x0017, PropType::Int32, {1, 0, 0, 0}},
      {0x0E1F, PropType::Boolean, {1}},
      {0x0039, PropType::SysTime, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0x0037, PropType::String, {'H', 0, 'i', 0}},
      {0x3001, PropType::String, {}},                 // empty text: HNID 0
      {0x1013, PropType::Binary, filled(3580, 1)},    // the largest heap item
      {0x3701, PropType::Binary, filled(100000, 2)},  // a subnode
  };
  // Three hundred more values of 90 bytes push the heap past one page.
  for (std::uint16_t id = 0x6000; id < 0x6000 + 300; ++id)
    props.push_back({id, PropType::Binary, filled(90, static_cast<std::uint8_t>(id))});
  const auto expected = props;
  const Bytes data = buildPropertyContext(props, subs, 8176);
  // Only the 100000-byte value goes to a subnode.
  ASSERT_EQ(subs.refs().size(), 1u);
  auto reader = readerFor(ndb, subs, data, 8176);
  EXPECT_GT(reader.pageCount(), 1u);
  const auto back = reader.propertyContext();
  ASSERT_EQ(back.size(), expected.size());
  for (const auto& p : expected) {
    ASSERT_TRUE(back.count(p.id)) << std::hex << p.id;
    EXPECT_EQ(back.at(p.id).type, store::code(p.type));
    Bytes want = p.data;
    // The reader returns all 4 record bytes, so a Boolean {1} compares as {1,0,0,0}.
    if (store::pcValueInRecord(p.type)) want.resize(4, 0);
    EXPECT_EQ(back.at(p.id).value, want) << std::hex << p.id;
  }
}

// How a table is built: in memory from a vector of rows, or written to the
// node database as its rows come.
enum class Build { Vector, Streamed };

struct TableCase {
  const char* name;
  std::size_t rows;
  bool wide;
  Build build = Build::Vector;
  bool shuffled = false;  // row ids not in ascending order
};

class TableContextWriterTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableContextWriterTest, RowsAndCellsReadBack) {
  const auto& param = GetParam();
  // The layout sets the block capacity, and wide also means 4-byte row-index values.
  FakeNdbWriter ndb(param.wide ? store::LayoutKind::Unicode : store::LayoutKind::Ansi);
  SubnodeList subs(ndb);
  const std::size_t capacity = blockCapacity(ndb.layout());
  // Column 4, a binary, is set only in every third row. Row 0 gets 5000 bytes, more than one heap
  // item holds.
  const std::vector<std::uint32_t> cols = {0x0037001F, 0x0E080003, 0x0E060040, 0x0057000B, 0x00710102, 0x10000002};
  std::vector<TableRow> rows;
  for (std::size_t r = 0; r < param.rows; ++r) {
    TableRow row;
    // 7919 is prime and shares no factor with 900 or 2000, so r*7919 mod rows is a permutation and
    // the ids stay distinct. With 900 rows, r=1 gives slot 719.
    const std::size_t slot = param.shuffled ? (r * 7919) % param.rows : r;
    // Steps of 32 keep every id's low five bits at 4.
    row.rowId = static_cast<std::uint32_t>(0x200004 + (slot << 5));
    row.rowVersion = 1;
    row.cells = {Bytes{'S', 0, static_cast<std::uint8_t>('0' + r % 10), 0},
                 Bytes{static_cast<std::uint8_t>(r), 1, 0, 0},
                 Bytes{1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(r)},
                 Bytes{static_cast<std::uint8_t>(r % 2)},
                 r % 3 ? std::optional<Bytes>{} : std::optional<Bytes>{filled(r == 0 ? 5000 : 20 + r % 200, 3)},
                 Bytes{7, 0}};
    rows.push_back(row);
  }
  TableOptions options{capacity, param.wide};
  Bytes data;
  if (param.build == Build::Vector) {
    data = buildTableContext(cols, rows, subs, options);
  } else {
    // The writer is promised id order only when the ids ascend. The callback below checks that
    // each row is asked for once, in order.
    options.rowsInIdOrder = !param.shuffled;
    std::size_t next = 0;
    const store::disk::BlockId bid = writeTableContext(
        cols, rows.size(),
        [&](std::size_t r) {
          EXPECT_EQ(r, next++) << "rows are asked for once, in order";
          return rows.at(r);
        },
        subs, options);
    data = ndb.data(bid);
  }
  auto reader = readerFor(ndb, subs, data, capacity);
  const auto table = reader.tableContext(capacity, param.wide);
  // Two columns more than given: one is the row id 0x67F20003, checked below.
  EXPECT_EQ(table.tags.size(), cols.size() + 2);
  ASSERT_EQ(table.rows.size(), rows.size());
  ASSERT_EQ(table.rowIndex.size(), rows.size());
  // The row index ascends strictly, whatever order the rows were built in.
  for (std::size_t i = 1; i < table.rowIndex.size(); ++i)
    EXPECT_LT(table.rowIndex[i - 1].first, table.rowIndex[i].first);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The row index maps each row id to its place.
    auto it =
        std::find_if(table.rowIndex.begin(), table.rowIndex.end(), [&](auto& e) { return e.first == rows[r].rowId; });
    ASSERT_NE(it, table.rowIndex.end());
    // The index value is the row's position in the matrix.
    const auto& row = table.rows[it->second];
    EXPECT_EQ(loadLe32(row.at(0x67F20003).data()), rows[r].rowId);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      // A cell left unset must not have its bitmap bit set.
      if (!rows[r].cells[c]) {
        EXPECT_FALSE(row.count(cols[c])) << "cell " << c << " of row " << r << " should not exist";
        continue;
      }
      ASSERT_TRUE(row.count(cols[c])) << "cell " << c << " of row " << r;
      EXPECT_EQ(row.at(cols[c]), *rows[r].cells[c]) << "cell " << c << " of row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TableContextWriterTest,
                         ::testing::Values(TableCase{"EmptyUnicode", 0, true}, TableCase{"FewRowsInHeap", 5, true},
                                           TableCase{"ManyRowsInSubnode", 900, true},
                                           TableCase{"ManyRowsAnsi", 900, false},
                                           TableCase{"ShuffledIds", 900, true, Build::Vector, true},
                                           TableCase{"StreamedEmpty", 0, true, Build::Streamed},
                                           TableCase{"StreamedFewRows", 5, true, Build::Streamed},
                                           TableCase{"StreamedUnicode", 6000, true, Build::Streamed},
                                           TableCase{"StreamedAnsi", 6000, false, Build::Streamed},
                                           TableCase{"StreamedShuffledIds", 2000, true, Build::Streamed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The third option promises rows in id order. Ids 0x24, 0x44, 0x44 break that with a repeat, so
// the write is refused.
TEST(TableContextWriter, RowsOutOfTheirPromisedOrderAreRefused) {
  FakeNdbWriter ndb;
  SubnodeList subs(ndb);
  TableOptions options{blockCapacity(ndb.layout()), true, true};
  const std::uint32_t ids[] = {0x24, 0x44, 0x44};
  EXPECT_THROW(writeTableContext(
                   {0x0E080003}, 3,
                   [&](std::size_t r) {
                     return TableRow{ids[r], 0, {Bytes{1, 0, 0, 0}}};
                   },
                   subs, options),
               std::invalid_argument);
}

}  // namespace
}  // namespace qm::mailstore::pst
