// `BTH` (B-tree-on-heap) builder ([MS-PST] 2.3.2): sorted records in leaf
// items of the heap, with index levels above when they do not fit in one.
#pragma once

#include <cstdint>
#include <vector>

#include "mailstore/pst/heap_writer.h"

namespace qm::mailstore::pst {

struct BthRecord {
  Bytes key;   // cbKey bytes, little-endian
  Bytes data;  // cbEnt bytes
};

// Writes the tree and its `BTHHEADER` into `heap`; returns the header's id.
// `records` must be sorted by key (as little-endian unsigned numbers) with no
// duplicates.  An empty tree has hidRoot 0.
HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt,
                  const std::vector<BthRecord>& records);

// Sorts records by key as little-endian unsigned numbers.
void sortBthRecords(std::vector<BthRecord>& records);

}  // namespace qm::mailstore::pst
