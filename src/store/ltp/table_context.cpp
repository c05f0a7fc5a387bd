// Table contexts ([MS-PST] 2.3.4).
#include "store/ltp/table_context.h"

#include <algorithm>

#include "store/ltp/heap_values.h"

namespace qm::store {

namespace {

// Reads the column's existence bit from the bitmap that starts at rgib[2], counting bits from the
// high bit of each byte. For example, iBit 10 tests bitmap byte 1 with mask 0x80 >> 2 = 0x20. The
// caller must already have checked that iBit / 8 falls inside the bitmap and that the bitmap lies
// inside the row.
bool cellExists(ByteView row, const TableInfo& info, const TableColumn& column) {
  const std::uint8_t bits = row[info.bitmapOffset() + column.iBit / 8];
  return bits & (0x80 >> (column.iBit % 8));
}

}  // namespace

// The fixed header takes 22 bytes: bType, cCols, four 16-bit offsets and three 32-bit ids. The
// cCols 8-byte descriptors follow it, so with cCols 3 the input must hold 22 + 24 = 46 bytes or
// nullopt comes back.
std::optional<TableInfo> decodeTableInfo(ByteView bytes) {
  if (bytes.size() < kTableInfoSize) return std::nullopt;
  TableInfo info;
  info.bType = bytes[0];
  info.cCols = bytes[1];
  for (std::size_t i = 0; i < 4; ++i) info.rgib[i] = loadLe16(bytes.data() + 2 + 2 * i);
  info.hidRowIndex = Hnid{loadLe32(bytes.data() + 10)};
  info.hnidRows = Hnid{loadLe32(bytes.data() + 14)};
  info.hidIndex = loadLe32(bytes.data() + 18);
  if (!fits(bytes, kTableInfoSize, std::size_t{info.cCols} * kTableColumnSize)) return std::nullopt;
  info.columns.reserve(info.cCols);
  for (std::size_t i = 0; i < info.cCols; ++i) {
    const std::uint8_t* d = bytes.data() + kTableInfoSize + i * kTableColumnSize;
    // Each descriptor is laid out as tag (4 bytes), ibData (2), cbData (1), iBit (1), all
    // little-endian.
    info.columns.push_back(TableColumn{loadLe32(d), loadLe16(d + 4), d[6], d[7]});
  }
  return info;
}

// The stored cCols is written rather than columns.size(), so a header whose count disagrees with
// its descriptors is written back as it stands.
Bytes encodeTableInfo(const TableInfo& info) {
  Bytes out{info.bType, info.cCols};
  out.reserve(kTableInfoSize + info.columns.size() * kTableColumnSize);
  for (const std::uint16_t ib : info.rgib) appendLe16(out, ib);
  appendLe32(out, info.hidRowIndex.value);
  appendLe32(out, info.hnidRows.value);
  appendLe32(out, info.hidIndex);
  for (const TableColumn& c : info.columns) {
    appendLe32(out, c.tag);
    appendLe16(out, c.ibData);
    out.push_back(c.cbData);
    out.push_back(c.iBit);
  }
  return out;
}

// The width of rowIndex is taken from the record size: 8 or more bytes gives a 32-bit index,
// anything shorter a 16-bit one. The record must hold at least kRowIdKeySize + 2 bytes, because
// the loads read without checking.
RowIdRecord decodeRowIdRecord(ByteView record) {
  const std::uint8_t* p = record.data();
  return {loadLe32(p), record.size() >= kRowIdKeySize + 4u ? loadLe32(p + 4) : loadLe16(p + 4)};
}

// Any indexSize other than 4 writes 2 bytes and keeps only the low 16 bits, so 70000 is stored as
// 4464.
void appendRowIdRecord(const RowIdRecord& record, std::uint8_t indexSize, Bytes& out) {
  appendLe32(out, record.rowId);
  if (indexSize == 4)
    appendLe32(out, record.rowIndex);
  else
    appendLe16(out, static_cast<std::uint16_t>(record.rowIndex));
}

namespace {

// The rows of a table context, with their values unless `values` is false
// (then only the row ids are filled in).
std::optional<Table> parseTable(const HeapOnNode& heap, const SubnodeSource* subnodes, const NamedPropertyMap* names,
                                bool values) {
  // Both the heap's client signature and the header's own bType must name a table context.
  if (heap.clientSignature() != kClientTableContext) return std::nullopt;
  const auto header = heap.allocation(heap.userRoot());
  if (!header) return std::nullopt;
  const auto info = decodeTableInfo(*header);
  if (!info || info->bType != kClientTableContext) return std::nullopt;
  const auto& rgib = info->rgib;
  // The four groups end in order, and the bitmap ends the row.
  if (!(rgib[0] <= rgib[1] && rgib[1] <= rgib[2] && rgib[2] <= rgib[3]) || info->rowWidth() == 0 ||
      std::size_t{info->bitmapOffset()} + info->bitmapSize() > info->rowWidth())
    return std::nullopt;

  Table table;
  table.columns = info->columns;

  // An index of any other shape rejects the whole table. An empty index or a zero hnidRows instead
  // yields a table that has columns but no rows.
  const auto index = readBthRecords(heap, info->hidRowIndex);
  if (!index || index->header.cbKey != kRowIdKeySize || (index->header.cbEnt != 2 && index->header.cbEnt != 4))
    return std::nullopt;
  if (index->records.empty() || info->hnidRows.value == 0) return table;

  const auto matrix = resolveHnid(heap, info->hnidRows, subnodes, info->rowWidth());
  if (!matrix) return table;
  const ByteView rows = matrix->view();
  const std::size_t width = info->rowWidth();
  // Integer division drops a trailing partial row: a 100-byte matrix with width 24 gives 4 rows
  // and leaves 4 bytes unused.
  const std::size_t matrixRows = rows.size() / width;

  // Rows in matrix order, each once; index records that point past the
  // matrix are damage and name no row.
  struct RowRef {
    std::uint32_t number;
    std::uint32_t id;
  };
  std::vector<RowRef> refs;
  refs.reserve(index->records.size());
  for (ByteView rec : index->records) {
    const RowIdRecord r = decodeRowIdRecord(rec);
    // Records whose index is at or past matrixRows are dropped, which keeps every later subspan
    // inside the matrix.
    if (r.rowIndex < matrixRows) refs.push_back({r.rowIndex, r.rowId});
  }
  // The stable sort keeps index order among equal row numbers, so unique keeps the first record
  // for each matrix row. Records (id 7, row 2) then (id 9, row 2) leave only id 7.
  std::stable_sort(refs.begin(), refs.end(), [](const RowRef& a, const RowRef& b) { return a.number < b.number; });
  refs.erase(
      std::unique(refs.begin(), refs.end(), [](const RowRef& a, const RowRef& b) { return a.number == b.number; }),
      refs.end());

  // Row-id mode stops here, so no column is checked and no cell is read.
  if (!values) {
    table.rowIds.reserve(refs.size());
    for (const RowRef& ref : refs) table.rowIds.push_back(ref.id);
    return table;
  }

  // Columns whose cell or bitmap bit lies outside the row, or whose width does
  // not fit their type, are never read.
  std::vector<TableColumn> readable;
  readable.reserve(info->columns.size());
  for (const auto& c : info->columns) {
    // Columns are vetted once per table rather than once per row. Variable types need a 4-byte
    // HNID cell, and fixed types need exactly inPlaceValueSize bytes; a type whose size is 0 is
    // never read.
    if (std::size_t{c.ibData} + c.cbData > width || c.iBit / 8u >= info->bitmapSize()) continue;
    const bool byReference = isVariableType(c.type());
    if (byReference ? c.cbData != 4 : (inPlaceValueSize(c.type()) == 0 || c.cbData != inPlaceValueSize(c.type())))
      continue;
    readable.push_back(c);
  }

  HeapValueReader reader(heap, subnodes, names);
  table.rows.reserve(refs.size());
  table.rowIds.reserve(refs.size());
  for (const RowRef& ref : refs) {
    const ByteView row = rows.subspan(std::size_t{ref.number} * width, width);
    PropertyRow out;
    out.values.reserve(readable.size());
    for (const auto& c : readable) {
      // Missing cells and values the reader rejects are skipped, so positions in out.values do not
      // line up with columns.
      if (!cellExists(row, *info, c)) continue;
      const ByteView cell = row.subspan(c.ibData, c.cbData);
      auto v = isVariableType(c.type()) ? reader.referencedValue(c.id(), c.type(), Hnid{loadLe32(cell.data())})
                                        : reader.inlineValue(c.id(), c.type(), cell);
      if (v) out.values.push_back(std::move(*v));
    }
    // The id and the row are pushed together so that rowIds stays parallel to rows.
    table.rowIds.push_back(ref.id);
    table.rows.push_back(std::move(out));
  }
  return table;
}

}  // namespace

std::optional<Table> parseTableContext(const HeapOnNode& heap, const SubnodeSource* subnodes,
                                       const NamedPropertyMap* names) {
  return parseTable(heap, subnodes, names, true);
}

std::optional<std::vector<std::uint32_t>> parseTableRowIds(const HeapOnNode& heap, const SubnodeSource* subnodes) {
  // No name map is passed because no values are read; only the row ids of the parsed table are
  // kept.
  auto table = parseTable(heap, subnodes, nullptr, false);
  if (!table) return std::nullopt;
  return std::move(table->rowIds);
}

}  // namespace qm::store
