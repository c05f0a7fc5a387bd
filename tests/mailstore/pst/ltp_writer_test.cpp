// Heaps, BTHs, PCs and TCs built by the writer read back field by field.
#include <gtest/gtest.h>

#include "fake_ndb_writer.h"
#include "ltp_test_reader.h"
#include "mailstore/pst/bth_writer.h"
#include "mailstore/pst/heap_writer.h"
#include "mailstore/pst/property_context_writer.h"
#include "mailstore/pst/table_context_writer.h"

namespace qm::mailstore::pst {
namespace {

using test::FakeNdbWriter;
using test::LtpTestReader;

Bytes filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

LtpTestReader readerFor(const FakeNdbWriter& ndb, const SubnodeList& subs, const Bytes& data, std::size_t capacity) {
  return LtpTestReader(data, capacity, [&ndb, refs = subs.refs()](std::uint32_t nid) {
    for (const auto& r : refs)
      if (r.nid == nid) return ndb.data(r.dataBid);
    ADD_FAILURE() << "missing subnode " << nid;
    return Bytes{};
  });
}

TEST(HeapWriter, PagesFillTheirBlocksAndItemsReadBack) {
  constexpr std::size_t kCapacity = 8176;
  HeapWriter heap(kClientSigProperties, kCapacity);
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
  EXPECT_THROW(heap.allocate(Bytes(kMaxHeapItem + 1)), std::length_error);
}

TEST(BthWriter, ManyRecordsGetIndexLevelsAndStaySorted) {
  HeapWriter heap(kClientSigProperties, 8176);
  std::vector<BthRecord> records;
  for (std::uint32_t k = 0; k < 3000; ++k) {
    BthRecord r;
    appendLe32(r.key, k * 2654435761u);
    appendLe32(r.data, k);
    records.push_back(r);
  }
  sortBthRecords(records);
  const HeapId header = writeBTree(heap, 4, 4, records);
  heap.setUserRoot(header);
  const Bytes data = heap.finish();
  LtpTestReader reader(data, 8176, [](std::uint32_t) { return Bytes{}; });
  EXPECT_GE(reader.item(header.value).at(3), 1) << "index levels";
  const auto back = reader.bth(header.value);
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].first, records[i].key);
    if (i) EXPECT_LT(loadLe32(back[i - 1].first.data()), loadLe32(back[i].first.data()));
  }
}

TEST(PropertyContextWriter, ValuesOfEverySizeReadBack) {
  FakeNdbWriter ndb;
  SubnodeList subs(ndb);
  std::vector<StoredProperty> props = {
      {0x0017, 0x0003, {1, 0, 0, 0}},
      {0x0E1F, 0x000B, {1}},
      {0x0039, 0x0040, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0x0037, 0x001F, {'H', 0, 'i', 0}},
      {0x3001, 0x001F, {}},                        // empty text: HNID 0
      {0x1013, 0x0102, filled(3580, 1)},           // the largest heap item
      {0x3701, 0x0102, filled(100000, 2)},         // a subnode
  };
  for (std::uint16_t id = 0x6000; id < 0x6000 + 300; ++id) props.push_back({id, 0x0102, filled(90, static_cast<std::uint8_t>(id))});
  const auto expected = props;
  const Bytes data = buildPropertyContext(props, subs, 8176);
  ASSERT_EQ(subs.refs().size(), 1u);
  auto reader = readerFor(ndb, subs, data, 8176);
  EXPECT_GT(reader.pageCount(), 1u);
  const auto back = reader.propertyContext();
  ASSERT_EQ(back.size(), expected.size());
  for (const auto& p : expected) {
    ASSERT_TRUE(back.count(p.id)) << std::hex << p.id;
    EXPECT_EQ(back.at(p.id).type, p.type);
    Bytes want = p.data;
    if (storedInline(p.type)) want.resize(4, 0);
    EXPECT_EQ(back.at(p.id).value, want) << std::hex << p.id;
  }
}

struct TableCase {
  const char* name;
  std::size_t rows;
  bool wide;
};

class TableContextWriterTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableContextWriterTest, RowsAndCellsReadBack) {
  const auto& param = GetParam();
  FakeNdbWriter ndb(param.wide ? store::LayoutKind::Unicode : store::LayoutKind::Ansi);
  SubnodeList subs(ndb);
  const std::size_t capacity = blockCapacity(ndb.layout());
  const std::vector<std::uint32_t> cols = {0x0037001F, 0x0E080003, 0x0E060040, 0x0057000B, 0x00710102, 0x10000002};
  std::vector<TableRow> rows;
  for (std::size_t r = 0; r < param.rows; ++r) {
    TableRow row;
    row.rowId = static_cast<std::uint32_t>(0x200004 + (r << 5));
    row.rowVersion = 1;
    row.cells = {Bytes{'S', 0, static_cast<std::uint8_t>('0' + r % 10), 0}, Bytes{static_cast<std::uint8_t>(r), 1, 0, 0},
                 Bytes{1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(r)}, Bytes{static_cast<std::uint8_t>(r % 2)},
                 r % 3 ? std::optional<Bytes>{} : std::optional<Bytes>{filled(r == 0 ? 5000 : 20, 3)},
                 Bytes{7, 0}};
    rows.push_back(row);
  }
  TableOptions options{capacity, param.wide};
  const Bytes data = buildTableContext(cols, rows, subs, options);
  auto reader = readerFor(ndb, subs, data, capacity);
  const auto table = reader.tableContext(capacity, param.wide);
  EXPECT_EQ(table.tags.size(), cols.size() + 2);
  ASSERT_EQ(table.rows.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The row index maps each row id to its place.
    auto it = std::find_if(table.rowIndex.begin(), table.rowIndex.end(), [&](auto& e) { return e.first == rows[r].rowId; });
    ASSERT_NE(it, table.rowIndex.end());
    const auto& row = table.rows[it->second];
    EXPECT_EQ(loadLe32(row.at(0x67F20003).data()), rows[r].rowId);
    for (std::size_t c = 0; c < cols.size(); ++c) {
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
                                           TableCase{"ManyRowsAnsi", 900, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::mailstore::pst
