// `TC` (table context) builder ([MS-PST] 2.3.4): `TCINFO` with its `TCOLDESC`
// array, the row index (a BTH of dwRowID -> dwRowIndex) and the row matrix,
// in the heap when small and in a subnode when large.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "mailstore/pst/heap_writer.h"
#include "mailstore/pst/subnode_list.h"

namespace qm::mailstore::pst {

// One row: its id (PidTagLtpRowId), its version (PidTagLtpRowVer) and one cell
// per column of the table (same order); an empty cell is a missing value.
// Cell bytes are as a PC stores them: fixed-size values little-endian,
// variable-size values as their bytes.
struct TableRow {
  std::uint32_t rowId = 0;
  std::uint32_t rowVersion = 0;
  std::vector<std::optional<Bytes>> cells;
};

struct TableOptions {
  std::size_t pageCapacity = 8176;  // the node database's maxBlockData()
  bool wideRowIndex = true;         // dwRowIndex of 4 bytes (Unicode) or 2 (ANSI)
  // The rows come in ascending row-id order, so that the row index is built
  // as they come, with nothing kept per row; a row out of order is then
  // refused (std::invalid_argument).  Otherwise the (row id, row number)
  // pairs are collected and sorted: eight bytes per row.
  bool rowsInIdOrder = false;
};

// Builds the node data of a TC with the given column tags (PidTagLtpRowId and
// PidTagLtpRowVer are added in front; do not list them).  A row matrix too
// large for the heap goes to a subnode, written block by block.
Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, const std::vector<TableRow>& rows,
                        SubnodeList& subnodes, const TableOptions& options);
// Where the row matrix of a built table lies in its node data, when it is
// one heap item: its offset and the size of one row.
struct RowsInHeap {
  std::size_t offset = 0;
  std::size_t rowSize = 0;
};
// buildTableContext that also tells where the rows lie (nullopt when there
// are none, or they went to a subnode), so that a caller may set cells of
// fixed size later: a row version at offset 4 of its row.
Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, const std::vector<TableRow>& rows,
                        SubnodeList& subnodes, const TableOptions& options, std::optional<RowsInHeap>& rowsAt);
// The same with rows made one at a time; `rowAt` is asked for each row once,
// in order.
Bytes buildTableContext(const std::vector<std::uint32_t>& columnTags, std::size_t rowCount,
                        const std::function<TableRow(std::size_t)>& rowAt, SubnodeList& subnodes,
                        const TableOptions& options);
// A TC of any size written straight to the node database of `subnodes`: the
// heap's pages and the row matrix's blocks are written as they fill, so the
// memory used does not grow with the table (see rowsInIdOrder).  Returns the
// block id of the node's data.
BlockId writeTableContext(const std::vector<std::uint32_t>& columnTags, std::size_t rowCount,
                          const std::function<TableRow(std::size_t)>& rowAt, SubnodeList& subnodes,
                          const TableOptions& options);

}  // namespace qm::mailstore::pst
