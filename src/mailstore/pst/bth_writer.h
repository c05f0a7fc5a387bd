// `BTH` (B-tree-on-heap) builder ([MS-PST] 2.3.2): sorted records in leaf
// items of the heap, with index levels above when they do not fit in one.
#pragma once

#include <cstdint>
#include <functional>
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

// The same with the records handed out one at a time, in key order:
// `append(i, out)` appends record i (key, then data) to `out`.  Large trees
// need not be held as separate records.
HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt, std::size_t count,
                  const std::function<void(std::size_t, Bytes&)>& append);

// Sorts records by key as little-endian unsigned numbers.
void sortBthRecords(std::vector<BthRecord>& records);

}  // namespace qm::mailstore::pst
