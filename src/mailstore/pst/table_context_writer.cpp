// `TCINFO`, `TCOLDESC`, `TCROWID` and the row matrix with its cell existence
// bitmaps.
#include "mailstore/pst/table_context_writer.h"

#include <algorithm>
#include <stdexcept>

#include "mailstore/pst/bth_writer.h"
#include "mailstore/pst/property_context_writer.h"

namespace qm::mailstore::pst {

namespace {

constexpr std::uint32_t kLtpRowId = 0x67F20003;
constexpr std::uint32_t kLtpRowVer = 0x67F30003;

struct Column {
  std::uint32_t tag = 0;
  std::uint16_t ibData = 0;
  std::uint8_t cbData = 0;
  std::uint8_t iBit = 0;
  int source = -1;  // index into the caller's columns; -1 for the row id/version
};

// Width of a cell in the row: fixed-size values in place, others as an HNID.
std::uint8_t cellWidth(std::uint16_t type) {
  const auto size = fixedSize(type);
  return static_cast<std::uint8_t>(size ? size : 4);
}

}  // namespace

Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags,
                        const std::vector<TableRow>& rows, SubnodeList& subnodes,
                        const TableOptions& options) {
  return buildTableContext(columnTags, rows.size(), [&](std::size_t r) { return rows[r]; }, subnodes, options);
}

Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, std::size_t rowCount,
                        const std::function<TableRow(std::size_t)>& rowAt, SubnodeList& subnodes,
                        const TableOptions& options) {
  if (columnTags.size() + 2 > 255) throw std::invalid_argument("too many table columns");
  // Row layout: row id and version first, then 8-byte and 4-byte cells, then
  // 2-byte, then 1-byte cells, then the cell existence bitmap.
  std::vector<Column> columns{{kLtpRowId, 0, 4, 0, -1}, {kLtpRowVer, 4, 4, 1, -1}};
  for (std::size_t i = 0; i < columnTags.size(); ++i)
    columns.push_back(Column{columnTags[i], 0, cellWidth(static_cast<std::uint16_t>(columnTags[i])), 0,
                             static_cast<int>(i)});
  std::uint16_t offset = 8;
  std::uint8_t bit = 2;
  std::uint16_t ends[3] = {};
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
    ends[g] = offset;
  }
  const std::size_t bitmapSize = (columns.size() + 7) / 8;
  const auto rowSize = static_cast<std::uint16_t>(offset + bitmapSize);

  HeapWriter heap(kClientSigTable, options.pageCapacity);

  // Row matrix.
  const std::size_t perBlock = options.pageCapacity / rowSize;
  Bytes matrix;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;  // row id, row number
  index.reserve(rowCount);
  for (std::size_t r = 0; r < rowCount; ++r) {
    const TableRow row = rowAt(r);
    if (row.cells.size() != columnTags.size()) throw std::invalid_argument("row width differs from the columns");
    Bytes data(rowSize, 0);
    auto setBit = [&](std::uint8_t b) { data[offset + b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8)); };
    storeLe32(data.data(), row.rowId);
    storeLe32(data.data() + 4, row.rowVersion);
    setBit(0);
    setBit(1);
    for (const auto& c : columns) {
      if (c.source < 0) continue;
      const auto& cell = row.cells[static_cast<std::size_t>(c.source)];
      if (!cell) continue;
      const auto type = static_cast<std::uint16_t>(c.tag);
      if (fixedSize(type)) {
        std::copy_n(cell->begin(), std::min<std::size_t>(c.cbData, cell->size()), data.begin() + c.ibData);
      } else {
        storeLe32(data.data() + c.ibData, storeHeapValue(heap, subnodes, *cell));
      }
      setBit(c.iBit);
    }
    // Rows never straddle blocks: a block that cannot take another row is
    // padded to its full size.
    if (perBlock && r && r % perBlock == 0) matrix.resize(matrix.size() + options.pageCapacity - perBlock * rowSize, 0);
    matrix.insert(matrix.end(), data.begin(), data.end());

    index.emplace_back(row.rowId, static_cast<std::uint32_t>(r));
  }
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const HeapId rowIndex = writeBTree(heap, 4, options.wideRowIndex ? 4 : 2, index.size(), [&](std::size_t i, Bytes& out) {
    appendLe32(out, index[i].first);
    if (options.wideRowIndex) appendLe32(out, index[i].second);
    else appendLe16(out, static_cast<std::uint16_t>(index[i].second));
  });
  index = {};

  std::uint32_t hnidRows = 0;
  if (!matrix.empty()) {
    if (matrix.size() <= kMaxHeapItem) hnidRows = heap.allocate(matrix).value;
    else hnidRows = subnodes.addData(nid_type::Ltp, matrix);
  }

  std::vector<Column> sorted = columns;
  std::sort(sorted.begin(), sorted.end(), [](const Column& a, const Column& b) { return a.tag < b.tag; });
  Bytes info{kClientSigTable, static_cast<std::uint8_t>(columns.size())};
  appendLe16(info, ends[0]);
  appendLe16(info, ends[1]);
  appendLe16(info, ends[2]);
  appendLe16(info, rowSize);
  appendLe32(info, rowIndex.value);
  appendLe32(info, hnidRows);
  appendLe32(info, 0);  // hidIndex: deprecated
  for (const auto& c : sorted) {
    appendLe32(info, c.tag);
    appendLe16(info, c.ibData);
    info.push_back(c.cbData);
    info.push_back(c.iBit);
  }
  heap.setUserRoot(heap.allocate(info));
  return heap.finish();
}

}  // namespace qm::mailstore::pst
