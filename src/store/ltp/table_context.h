// `TC`: the table context of [MS-PST] 2.3.4: `TCINFO` with its column
// descriptors (`TCOLDESC`), the row index (a BTH of `TCROWID`) and the row
// matrix, held in the heap or in a subnode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/ltp/heap_on_node.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_row.h"

namespace qm::store {

// `TCOLDESC`
struct TableColumn {
  std::uint32_t tag = 0;     // property id << 16 | type
  std::uint16_t ibData = 0;  // cell offset in the row
  std::uint8_t cbData = 0;   // cell width
  std::uint8_t iBit = 0;     // bit in the cell existence bitmap
  std::uint16_t id() const { return static_cast<std::uint16_t>(tag >> 16); }
  PropType type() const { return static_cast<PropType>(tag & 0xFFFF); }
  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// `TCINFO`
struct TableInfo {
  std::uint8_t bType = 0;
  std::uint8_t cCols = 0;
  std::array<std::uint16_t, 4> rgib{};  // TCI_4b, TCI_2b, TCI_1b, TCI_bm (the row width)
  Hnid hidRowIndex;
  Hnid hnidRows;
  std::uint32_t hidIndex = 0;  // deprecated
  std::vector<TableColumn> columns;

  std::uint16_t rowWidth() const { return rgib[3]; }
  std::uint16_t bitmapOffset() const { return rgib[2]; }
  std::size_t bitmapSize() const { return (std::size_t{cCols} + 7) / 8; }
  friend bool operator==(const TableInfo&, const TableInfo&) = default;
};
inline constexpr std::size_t kTableInfoSize = 22, kTableColumnSize = 8;

// Decodes a TC header; nullopt when `bytes` cannot hold it and its cCols
// descriptors.
std::optional<TableInfo> decodeTableInfo(ByteView bytes);
// The header as stored: the fields as given (cCols included) and then the
// descriptors in the order given.
Bytes encodeTableInfo(const TableInfo& info);

// `TCROWID`, the row index's records: dwRowID (4) key, dwRowIndex 4 bytes
// (Unicode) or 2 (ANSI).
inline constexpr std::uint8_t kRowIdKeySize = 4;
struct RowIdRecord {
  std::uint32_t rowId = 0;
  std::uint32_t rowIndex = 0;  // the row's place in the row matrix
  friend bool operator==(const RowIdRecord&, const RowIdRecord&) = default;
};
// `record` holds kRowIdKeySize + 4 bytes, or kRowIdKeySize + 2.
RowIdRecord decodeRowIdRecord(ByteView record);
// `indexSize` is 4 or 2; with 2, rowIndex is cut to 16 bits.
void appendRowIdRecord(const RowIdRecord& record, std::uint8_t indexSize, Bytes& out);

struct Table {
  std::vector<TableColumn> columns;   // every column the header declares
  std::vector<std::uint32_t> rowIds;  // dwRowID of each row (PidTagLtpRowId), parallel to rows
  std::vector<PropertyRow> rows;      // in row-matrix order
};

// The rows of a heap whose client signature is bTypeTC.  nullopt when the heap
// is not a table context or its header or row index is damaged (header past
// its allocation, offsets out of order, cell existence bitmap outside the row,
// row index not a BTH of 4-byte keys).  Rows are those the row index names
// that lie wholly inside the row matrix.  In each row a column yields a value
// only when its cell exists (bitmap bit set), its cell lies inside the row,
// its width fits its type and its value can be read; the row has no empty
// slots.  A row matrix kept in a subnode is asked for in whole rows.
std::optional<Table> parseTableContext(const HeapOnNode& heap, const SubnodeSource* subnodes,
                                       const NamedPropertyMap* names);

// The row ids of the same rows, in the same order, for callers that want no
// values: the row matrix is read (it bounds which rows exist) but no cell is.
std::optional<std::vector<std::uint32_t>> parseTableRowIds(const HeapOnNode& heap, const SubnodeSource* subnodes);

}  // namespace qm::store
