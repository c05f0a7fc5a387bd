/*
 * Tests reading a table context. build() makes heap pages holding a header, a three-row,
 * seven-column matrix (in the heap or in a subnode) and a row index whose order differs from the
 * matrix's; before that, a Tweak may damage the header, the index or the matrix. parse() runs both
 * parseTableContext and parseTableRowIds and requires them to agree. Damage to rows or cells must
 * cost only those rows or values, while damage to the header or to the index's shape must give no
 * table. Encode/decode pairs for headers and row-id records must round-trip.
 */
#include "store/ltp/table_context.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/heap_builder.h"

namespace qm::store {
namespace {

using test::cat;
using test::HeapBuilder;
using test::le16;
using test::le32;
using test::le64;
using test::tcColumn;
using test::utf16;

// Row layout: RowId 0..4, RowVer 4..8, subject HNID 8..12, time 12..20,
// flags 20..24 | Int16 24..26 | Boolean 26 | bitmap 27 (7 columns), width 28.
constexpr std::array<std::uint16_t, 4> kRgib{24, 26, 27, 28};
// The NID under which the matrix is stored in the subnode map when build() puts it there; it is
// then also written into the header as the rows HNID.
constexpr std::uint32_t kMatrixNid = 0x2F1;

// Each descriptor gives the tag, type, cell offset, cell width and bitmap bit, matching the layout
// above; parsed values follow this descriptor order, not offset order.
std::vector<Bytes> columns() {
  return {tcColumn(0x0037, PropType::String, 8, 4, 2), tcColumn(0x0E06, PropType::SysTime, 12, 8, 3),
          tcColumn(0x0E07, PropType::Int32, 20, 4, 4), tcColumn(0x0E1B, PropType::Boolean, 26, 1, 6),
          tcColumn(0x1000, PropType::Int16, 24, 2, 5), tcColumn(0x67F2, PropType::Int32, 0, 4, 0),
          tcColumn(0x67F3, PropType::Int32, 4, 4, 1)};
}

Bytes row(std::uint32_t rowId, Hnid subject, std::uint64_t time, std::uint32_t flags, std::uint16_t small,
          std::uint8_t flag, std::uint8_t bitmap) {
  // One 28-byte row: the row id, a RowVer of 1, the cells, then the one-byte bitmap at offset 27.
  return cat({le32(rowId), le32(1), le32(subject.value), le64(time), le32(flags), le16(small), Bytes{flag, bitmap}});
}

struct Built {
  std::vector<Bytes> pages;
  SubnodeMap subnodes;
  Hnid subjectOfRow0;
};

// Three rows; the row index lists them out of order.  `tweak` may change the
// header, the index records or the matrix before the heap is made; `cbKey` is
// the row index's key size.
using Tweak = std::function<void(Bytes& info, std::vector<Bytes>& index, Bytes& matrix)>;

// Heap items are added in this order: two strings, the matrix when it is not in a subnode, the row
// index BTH, and the header as user root.
Built build(bool matrixInSubnode, const Tweak& tweak = {}, std::uint8_t cbKey = 4) {
  HeapBuilder b(kClientTableContext);
  const Hnid s0 = b.add(utf16(u"first"));
  const Hnid s1 = b.add(utf16(u"second"));
  // Bitmap 0xFE sets bits 0 to 6, counted from the high bit, so every cell of rows 0 and 2 exists;
  // rows 0 and 1 share the string s0.
  Bytes matrix = cat({row(0x200, s0, 100, 7, 0x1234, 1, 0xFE),
                      // bitmap 0xDE: the subject's bit (2) is clear, its cell holds a valid id
                      row(0x300, s0, 200, 8, 0x5678, 0, 0xDE), row(0x100, s1, 300, 9, 0x0001, 1, 0xFE)});
  // Each record is a row-id key and a 4-byte row number. Because 0x100 is matrix row 2, key order
  // differs from matrix order.
  std::vector<Bytes> index{cat({le32(0x100), le32(2)}), cat({le32(0x200), le32(0)}), cat({le32(0x300), le32(1)})};
  Bytes info = test::tcInfo(7, kRgib, Hnid{0}, Hnid{0}, columns());
  if (tweak) tweak(info, index, matrix);
  // The entry size follows the records as tweaked: 8 - 4 = 4 by default, and 6 - 4 = 2 for ANSI
  // records; an empty index keeps 4.
  const auto cbEnt = static_cast<std::uint8_t>(index.empty() ? 4 : index[0].size() - cbKey);
  const Hnid rowIndex = b.addBth(cbKey, cbEnt, index);
  Built out;
  Hnid rows;
  if (matrixInSubnode) {
    out.subnodes.entries[store::disk::NodeId{kMatrixNid}] = matrix;
    rows = Hnid{kMatrixNid};
  } else {
    rows = b.add(matrix);
  }
  // These offsets are written after the tweak, so no tweak can set them, and a header cut to 20
  // bytes still holds both (bytes 10 to 17).
  storeLe32(info.data() + 10, rowIndex.value);
  storeLe32(info.data() + 14, rows.value);
  b.setUserRoot(b.add(info));
  out.pages = b.build();
  out.subjectOfRow0 = s0;
  return out;
}

// Every case also reads the row ids alone: they must be those of the rows the
// full parse gives, damaged tables included.
std::optional<Table> parse(const Built& built, const NamedPropertyMap* names = nullptr) {
  auto heap = HeapOnNode::open(built.pages);
  if (!heap) return std::nullopt;
  auto table = parseTableContext(*heap, &built.subnodes, names);
  const auto ids = parseTableRowIds(*heap, &built.subnodes);
  // The row-id-only read must fail exactly when the full parse does, and must give the same ids in
  // the same order.
  EXPECT_EQ(ids.has_value(), table.has_value());
  if (ids && table) EXPECT_EQ(*ids, table->rowIds);
  return table;
}

void expectTheThreeRows(const Table& t) {
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.columns.size(), 7u);
  EXPECT_EQ(t.rowIds, (std::vector<std::uint32_t>{0x200, 0x300, 0x100}));  // matrix order
  // Values come in column order, each row without holes.
  const auto& r0 = t.rows[0].values;
  ASSERT_EQ(r0.size(), 7u);
  EXPECT_EQ(r0[0].id, 0x0037);
  EXPECT_EQ(r0[0].data, utf16(u"first"));
  EXPECT_EQ(r0[1].asUInt64(), 100u);
  EXPECT_EQ(r0[2].asInt32(), 7);
  EXPECT_EQ(r0[3].data, Bytes{1});  // one byte, the bitmap beside it not mixed in
  EXPECT_EQ(r0[4].data, le16(0x1234));
  EXPECT_EQ(r0[5].asUInt32(), 0x200u);
  // Row 1: the subject's cell does not exist, so there is no subject value.
  EXPECT_EQ(t.rows[1].find(0x0037), nullptr);
  // Six values: the cell whose bit is clear is left out, not kept empty.
  EXPECT_EQ(t.rows[1].values.size(), 6u);
  EXPECT_EQ(t.rows[1].find(0x0E1B)->data, Bytes{0});
  EXPECT_EQ(t.rows[2].find(0x0037)->data, utf16(u"second"));
}

TEST(TableContext, ReadsRowsFromAHeapMatrix) {
  auto t = parse(build(false));
  ASSERT_TRUE(t);
  expectTheThreeRows(*t);
}

TEST(TableContext, ReadsRowsFromASubnodeMatrix) {
  auto t = parse(build(true));
  ASSERT_TRUE(t);
  expectTheThreeRows(*t);
}

TEST(TableContext, ReadsAnsiRowIndexes) {
  // 32-bit stores keep 2-byte row numbers.
  auto t = parse(build(false, [](Bytes&, std::vector<Bytes>& index, Bytes&) {
    // Cuts each record to the 4-byte key plus a 2-byte row number; the low bytes of the
    // little-endian numbers 0, 1 and 2 stay as they were.
    for (auto& rec : index) rec.resize(6);
  }));
  ASSERT_TRUE(t);
  expectTheThreeRows(*t);
}

TEST(TableContext, EmptyTableHasNoRows) {
  // With no index records no row is listed, though the matrix is still stored, and the columns
  // still come from the header.
  auto t = parse(build(false, [](Bytes&, std::vector<Bytes>& index, Bytes&) { index.clear(); }));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->rows.empty());
  EXPECT_EQ(t->columns.size(), 7u);
}

// Damage that costs single rows or columns: the rest of the table stays.
TEST(TableContext, DamagedRowsAndColumnsAreLeftOut) {
  struct Case {
    const char* name;
    Tweak tweak;
    std::size_t rows;
    std::size_t valuesInRow0;
  };
  // Descriptor k starts at header byte 22 + 8k, with the offset at +4, the width at +6 and the bit
  // at +7. The first index record is 0x100's: sending it to row 3, or onto row 0, loses one row,
  // and popping a byte cuts the last row. Column 1 moved to offset 24 would end at 32, past width
  // 28. Column faults cost a value in each row, so row 0 keeps 6.
  const Case cases[] = {
      {"row index points past the matrix", [](Bytes&, auto& index, Bytes&) { storeLe32(index[0].data() + 4, 3); }, 2,
       7},
      {"two index records name one row", [](Bytes&, auto& index, Bytes&) { storeLe32(index[0].data() + 4, 0); }, 2, 7},
      {"matrix ends in the middle of a row", [](Bytes&, auto&, Bytes& m) { m.pop_back(); }, 2, 7},
      {"cell runs past the row end", [](Bytes& info, auto&, Bytes&) { storeLe16(info.data() + 22 + 8 * 1 + 4, 24); }, 3,
       6},
      {"cell width does not fit the type", [](Bytes& info, auto&, Bytes&) { info[22 + 8 * 2 + 6] = 2; }, 3, 6},
      {"bitmap bit beyond the bitmap", [](Bytes& info, auto&, Bytes&) { info[22 + 8 * 0 + 7] = 9; }, 3, 6},
      {"subject HNID names nothing", [](Bytes&, auto&, Bytes& m) { storeLe32(m.data() + 8, 0x7E0); }, 3, 6},
  };
  for (const auto& c : cases) {
    auto t = parse(build(false, c.tweak));
    ASSERT_TRUE(t) << c.name;
    ASSERT_EQ(t->rows.size(), c.rows) << c.name;
    EXPECT_EQ(t->rows[0].values.size(), c.valuesInRow0) << c.name;
    EXPECT_EQ(t->rows.size(), t->rowIds.size()) << c.name;
  }
}

// Damage to the header or row index: no table at all.
TEST(TableContext, DamagedHeaderGivesNothing) {
  struct Case {
    const char* name;
    Tweak tweak;
  };
  // Header bytes: 0 is bType, 1 the column count, 2 to 9 the group ends 24, 26, 27 and 28. A first
  // end of 27 passes the second, and a bitmap start of 28 leaves it no byte.
  const Case cases[] = {
      {"wrong bType", [](Bytes& info, auto&, Bytes&) { info[0] = 0x7D; }},
      {"more columns than descriptors", [](Bytes& info, auto&, Bytes&) { info[1] = 8; }},
      {"header cut short", [](Bytes& info, auto&, Bytes&) { info.resize(20); }},
      {"group offsets out of order", [](Bytes& info, auto&, Bytes&) { storeLe16(info.data() + 2, 27); }},
      {"bitmap outside the row", [](Bytes& info, auto&, Bytes&) { storeLe16(info.data() + 6, 28); }},
      {"row width 0", [](Bytes& info, auto&, Bytes&) { std::fill(info.begin() + 2, info.begin() + 10, 0); }},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse(build(false, c.tweak))) << c.name;
  // A key size of 2 makes build() split each 8-byte record as 2 + 6.
  EXPECT_FALSE(parse(build(false, {}, 2))) << "row index with 2-byte keys";
  // A heap typed as a property context, holding a header with no columns, must give no table.
  HeapBuilder pc(kClientPropertyContext);
  pc.setUserRoot(pc.add(test::tcInfo(0, kRgib, Hnid{0}, Hnid{0}, {})));
  auto heap = HeapOnNode::open(pc.build());
  ASSERT_TRUE(heap);
  EXPECT_FALSE(parseTableContext(*heap, nullptr, nullptr));
}

TEST(TableContext, HeaderRoundTrips) {
  TableInfo none;
  none.bType = kClientTableContext;
  none.rgib = {8, 8, 8, 9};

  TableInfo typical;
  typical.bType = kClientTableContext;
  typical.cCols = 3;
  typical.rgib = {12, 14, 15, 16};
  typical.hidRowIndex = Hnid{0x20};
  typical.hnidRows = Hnid{0x3F};  // a subnode
  typical.columns = {{0x0E070003, 8, 4, 2}, {0x67F20003, 0, 4, 0}, {0x67F30003, 4, 4, 1}};

  TableInfo widest;
  // Every field at its largest, with 255 descriptors whose offsets and bits all differ, so a
  // truncated or swapped field cannot round-trip.
  widest.bType = 0xFF;
  widest.cCols = 255;
  widest.rgib = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  widest.hidRowIndex = Hnid{0xFFFFFFFF};
  widest.hnidRows = Hnid{0xFFFFFFFF};
  widest.hidIndex = 0xFFFFFFFF;
  for (std::uint32_t i = 0; i < 255; ++i)
    widest.columns.push_back(
        {0xFFFF0000 | i, static_cast<std::uint16_t>(0xFFFF - i), 0xFF, static_cast<std::uint8_t>(i)});

  for (const TableInfo* info : {&none, &typical, &widest}) {
    const Bytes bytes = encodeTableInfo(*info);
    EXPECT_EQ(bytes.size(), kTableInfoSize + info->columns.size() * kTableColumnSize);
    const auto back = decodeTableInfo(bytes);
    ASSERT_TRUE(back) << int{info->cCols};
    EXPECT_EQ(*back, *info) << int{info->cCols};
  }
}

TEST(TableContext, RowIdRecordRoundTrips) {
  struct Case {
    RowIdRecord record;
    std::uint8_t indexSize;
    std::uint32_t rowIndexBack;
  };
  const Case cases[] = {
      {{0, 0}, 4, 0},
      {{0xFFFFFFFF, 0xFFFFFFFF}, 4, 0xFFFFFFFF},
      {{0x200024, 0xFFFF}, 2, 0xFFFF},
      {{0x200024, 0x12345}, 2, 0x2345},  // an ANSI index keeps the low 16 bits
  };
  for (const Case& c : cases) {
    Bytes bytes;
    appendRowIdRecord(c.record, c.indexSize, bytes);
    ASSERT_EQ(bytes.size(), kRowIdKeySize + std::size_t{c.indexSize});
    const RowIdRecord back = decodeRowIdRecord(bytes);
    EXPECT_EQ(back.rowId, c.record.rowId);
    EXPECT_EQ(back.rowIndex, c.rowIndexBack) << std::hex << c.record.rowIndex;
  }
}

}  // namespace
}  // namespace qm::store
