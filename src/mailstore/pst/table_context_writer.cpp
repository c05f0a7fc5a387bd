// `TCINFO`, `TCOLDESC`, `TCROWID` and the row matrix with its cell existence
// bitmaps.
#include "mailstore/pst/table_context_writer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "mailstore/prop_tags.h"
#include "mailstore/pst/bth_writer.h"
#include "mailstore/pst/property_context_writer.h"
#include "store/ltp/table_context.h"

namespace qm::mailstore::pst {

namespace {

constexpr std::uint32_t kLtpRowId = tags::PidTagLtpRowId.value();
constexpr std::uint32_t kLtpRowVer = tags::PidTagLtpRowVer.value();

// A column descriptor and where its cells come from.
struct Column : store::TableColumn {
  int source = -1;  // index into the caller's columns; -1 for the row id/version
};

// Width of a cell in the row: fixed-size values in place, others as an HNID.
std::uint8_t cellWidth(store::PropType type) {
  const auto size = store::inPlaceValueSize(type);
  return static_cast<std::uint8_t>(size ? size : 4);
}

// Where each cell sits in a row: row id and version first, then 8-byte and
// 4-byte cells, then 2-byte, then 1-byte cells, then the cell existence
// bitmap.
struct RowLayout {
  std::vector<Column> columns;
  std::uint16_t ends[3] = {};  // TCI_4b, TCI_2b, TCI_1b
  std::uint16_t rowSize = 0;   // TCI_bm
};

RowLayout rowLayout(const std::vector<std::uint32_t>& columnTags) {
  if (columnTags.size() + 2 > 255) throw std::invalid_argument("too many table columns");
  RowLayout layout;
  auto& columns = layout.columns;
  columns = {{{kLtpRowId, 0, 4, 0}, -1}, {{kLtpRowVer, 4, 4, 1}, -1}};
  for (std::size_t i = 0; i < columnTags.size(); ++i) {
    Column c;
    c.tag = columnTags[i];
    c.cbData = cellWidth(c.type());
    c.source = static_cast<int>(i);
    columns.push_back(c);
  }
  std::uint16_t offset = 8;
  std::uint8_t bit = 2;
  const std::uint8_t groups[3][2] = {{8, 4}, {2, 2}, {1, 1}};
  for (int g = 0; g < 3; ++g) {
    for (std::uint8_t width : {groups[g][0], groups[g][1]}) {
      for (auto& c : columns) {
        if (c.source < 0 || c.cbData != width || c.iBit != 0) continue;
        c.ibData = offset;
        c.iBit = bit++;
        offset = static_cast<std::uint16_t>(offset + width);
      }
      if (groups[g][0] == groups[g][1]) break;
    }
    layout.ends[g] = offset;
  }
  layout.rowSize = static_cast<std::uint16_t>(offset + (columns.size() + 7) / 8);
  return layout;
}

// One row as the matrix holds it (into `data`); variable-size cells go to the
// heap, or to subnodes when large.
void encodeRow(const RowLayout& layout, const TableRow& row, HeapWriter& heap, SubnodeList& subnodes, Bytes& data) {
  if (row.cells.size() + 2 != layout.columns.size()) throw std::invalid_argument("row width differs from the columns");
  data.assign(layout.rowSize, 0);
  const std::uint16_t bitmap = layout.ends[2];
  auto setBit = [&](std::uint8_t b) { data[bitmap + b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8)); };
  storeLe32(data.data(), row.rowId);
  storeLe32(data.data() + 4, row.rowVersion);
  setBit(0);
  setBit(1);
  for (const auto& c : layout.columns) {
    if (c.source < 0) continue;
    const auto& cell = row.cells[static_cast<std::size_t>(c.source)];
    if (!cell) continue;
    if (store::inPlaceValueSize(c.type())) {
      std::copy_n(cell->begin(), std::min<std::size_t>(c.cbData, cell->size()), data.begin() + c.ibData);
    } else {
      storeLe32(data.data() + c.ibData, storeHeapValue(heap, subnodes, *cell));
    }
    setBit(c.iBit);
  }
}

Bytes tableInfo(const RowLayout& layout, HeapId rowIndex, std::uint32_t hnidRows) {
  store::TableInfo info;
  info.bType = store::kClientTableContext;
  info.cCols = static_cast<std::uint8_t>(layout.columns.size());
  info.rgib = {layout.ends[0], layout.ends[1], layout.ends[2], layout.rowSize};
  info.hidRowIndex = store::Hnid{rowIndex.value};
  info.hnidRows = store::Hnid{hnidRows};
  info.hidIndex = 0;  // deprecated
  info.columns.assign(layout.columns.begin(), layout.columns.end());
  std::sort(info.columns.begin(), info.columns.end(),
            [](const store::TableColumn& a, const store::TableColumn& b) { return a.tag < b.tag; });
  return store::encodeTableInfo(info);
}

// Blocks written one at a time and joined into one data stream at the end;
// they may come out of order (a heap's first page is written last).
class BlockStream {
 public:
  explicit BlockStream(NdbWriter& ndb) : m_ndb(ndb) {}
  void put(std::size_t index, ByteView block) {
    if (index >= m_bids.size()) m_bids.resize(index + 1);
    m_bids[index] = m_ndb.writeDataBlock(block);
    m_size += block.size();
  }
  std::size_t count() const { return m_bids.size(); }
  BlockId finish() { return m_ndb.writeDataTree(m_bids, m_size); }

 private:
  NdbWriter& m_ndb;
  std::vector<BlockId> m_bids;
  std::uint64_t m_size = 0;
};

// The row matrix: one heap item when it fits in one, else a subnode whose
// blocks are written as they fill.  Rows never straddle blocks: a block that
// cannot take another row is padded to its full size.
class RowMatrix {
 public:
  RowMatrix(SubnodeList& subnodes, std::size_t rowCount, std::size_t rowSize, std::size_t blockCapacity)
      : m_subnodes(subnodes), m_rowsPerBlock(blockCapacity / rowSize), m_capacity(blockCapacity) {
    if (rowCount * rowSize > kMaxHeapItem) {
      if (blockCapacity != subnodes.ndb().maxBlockData())
        throw std::invalid_argument("row matrix blocks must be the node database's blocks");
      m_blocks.emplace(subnodes.ndb());
    }
  }
  void add(ByteView row) {
    if (m_blocks && m_rows == m_rowsPerBlock) {
      m_block.resize(m_capacity, 0);
      m_blocks->put(m_blocks->count(), m_block);
      m_block.clear();
      m_rows = 0;
    }
    m_block.insert(m_block.end(), row.begin(), row.end());
    ++m_rows;
  }
  // hnidRows: 0 without rows.
  std::uint32_t finish(HeapWriter& heap) {
    if (m_block.empty()) return 0;
    if (!m_blocks) return heap.allocate(m_block).value;
    m_blocks->put(m_blocks->count(), m_block);
    const auto nid = m_subnodes.newNid(NidType::Ltp);
    m_subnodes.add(SubnodeRef{nid, m_blocks->finish(), {}});
    return static_cast<std::uint32_t>(nid.value());  // the subnode's id is the HNID
  }

 private:
  SubnodeList& m_subnodes;
  std::size_t m_rowsPerBlock;
  std::size_t m_capacity;
  std::optional<BlockStream> m_blocks;
  Bytes m_block;
  std::size_t m_rows = 0;  // in m_block
};

// The row index: a BTH of (dwRowID, dwRowIndex).  Built as the rows come when
// they come in row-id order, else from pairs sorted at the end.
class RowIndex {
 public:
  RowIndex(HeapWriter& heap, bool wide, bool inOrder) : m_heap(heap), m_wide(wide) {
    if (inOrder) m_tree.emplace(heap, store::kRowIdKeySize, entryWidth());
  }
  void add(std::uint32_t rowId, std::uint32_t number) {
    if (!m_tree) {
      m_pairs.emplace_back(rowId, number);
      return;
    }
    if (m_any && rowId <= m_lastId) throw std::invalid_argument("table rows are not in row-id order");
    m_any = true;
    m_lastId = rowId;
    m_record.clear();
    store::appendRowIdRecord({rowId, number}, entryWidth(), m_record);
    m_tree->add(m_record);
  }
  HeapId finish() {
    if (m_tree) return m_tree->finish();
    std::stable_sort(m_pairs.begin(), m_pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const HeapId root =
        writeBTree(m_heap, store::kRowIdKeySize, entryWidth(), m_pairs.size(), [&](std::size_t i, Bytes& out) {
          store::appendRowIdRecord({m_pairs[i].first, m_pairs[i].second}, entryWidth(), out);
        });
    m_pairs = {};
    return root;
  }

 private:
  std::uint8_t entryWidth() const { return m_wide ? 4 : 2; }

  HeapWriter& m_heap;
  bool m_wide;
  std::optional<BthBuilder> m_tree;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairs;
  Bytes m_record;
  std::uint32_t m_lastId = 0;
  bool m_any = false;
};

// Rows, row index and TCINFO into `heap`; returns the row layout and the
// row matrix's HNID.
std::pair<RowLayout, std::uint32_t> buildInto(HeapWriter& heap, const std::vector<std::uint32_t>& columnTags,
                                              std::size_t rowCount, const std::function<TableRow(std::size_t)>& rowAt,
                                              SubnodeList& subnodes, const TableOptions& options) {
  const RowLayout layout = rowLayout(columnTags);
  RowMatrix matrix(subnodes, rowCount, layout.rowSize, options.pageCapacity);
  RowIndex index(heap, options.wideRowIndex, options.rowsInIdOrder);
  Bytes data;
  for (std::size_t r = 0; r < rowCount; ++r) {
    const TableRow row = rowAt(r);
    encodeRow(layout, row, heap, subnodes, data);
    matrix.add(data);
    index.add(row.rowId, static_cast<std::uint32_t>(r));
  }
  const HeapId rowIndex = index.finish();
  const std::uint32_t hnidRows = matrix.finish(heap);
  heap.setUserRoot(heap.allocate(tableInfo(layout, rowIndex, hnidRows)));
  return {layout, hnidRows};
}

}  // namespace

Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, const std::vector<TableRow>& rows,
                        SubnodeList& subnodes, const TableOptions& options) {
  std::optional<RowsInHeap> rowsAt;
  return buildTableContext(columnTags, rows, subnodes, options, rowsAt);
}

Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, const std::vector<TableRow>& rows,
                        SubnodeList& subnodes, const TableOptions& options, std::optional<RowsInHeap>& rowsAt) {
  TableOptions sorted = options;
  sorted.rowsInIdOrder = std::adjacent_find(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
                           return a.rowId >= b.rowId;
                         }) == rows.end();
  HeapWriter heap(store::kClientTableContext, sorted.pageCapacity);
  const auto [layout, hnidRows] = buildInto(
      heap, columnTags, rows.size(), [&](std::size_t r) { return rows[r]; }, subnodes, sorted);
  rowsAt.reset();
  // A heap item's HNID has the type bits clear; a subnode's names its type.
  if (hnidRows && (hnidRows & store::disk::kNidTypeMask) == 0)
    rowsAt = RowsInHeap{heap.offsetOf(HeapId{hnidRows}), layout.rowSize};
  return heap.finish();
}

Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, std::size_t rowCount,
                        const std::function<TableRow(std::size_t)>& rowAt, SubnodeList& subnodes,
                        const TableOptions& options) {
  HeapWriter heap(store::kClientTableContext, options.pageCapacity);
  buildInto(heap, columnTags, rowCount, rowAt, subnodes, options);
  return heap.finish();
}

BlockId writeTableContext(const std::vector<std::uint32_t>& columnTags, std::size_t rowCount,
                          const std::function<TableRow(std::size_t)>& rowAt, SubnodeList& subnodes,
                          const TableOptions& options) {
  NdbWriter& ndb = subnodes.ndb();
  if (options.pageCapacity != ndb.maxBlockData())
    throw std::invalid_argument("heap pages must be the node database's blocks");
  BlockStream pages(ndb);
  HeapWriter heap(store::kClientTableContext, options.pageCapacity,
                  [&](std::size_t index, ByteView page) { pages.put(index, page); });
  buildInto(heap, columnTags, rowCount, rowAt, subnodes, options);
  heap.finishPages();
  return pages.finish();
}

}  // namespace qm::mailstore::pst
