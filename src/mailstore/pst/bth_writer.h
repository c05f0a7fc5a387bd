// `BTH` (B-tree-on-heap) builder ([MS-PST] 2.3.2): sorted records in leaf
// items of the heap, with index levels above when they do not fit in one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "mailstore/pst/heap_writer.h"

namespace qm::mailstore::pst {

struct BthRecord {
  Bytes key;   // cbKey bytes, little-endian
  Bytes data;  // cbEnt bytes
};

// Writes the tree and its `BTHHEADER` into `heap`; returns the header's id.
// `records` must be sorted by key (as little-endian unsigned numbers) with no
// duplicates.  An empty tree has hidRoot 0.
HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt, const std::vector<BthRecord>& records);

// The same with the records handed out one at a time, in key order:
// `append(i, out)` appends record i (key, then data) to `out`.  Large trees
// need not be held as separate records.
HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt, std::size_t count,
                  const std::function<void(std::size_t, Bytes&)>& append);

// A BTH written as its records come, in key order: leaves go to the heap as
// they fill, and the index nodes above them as theirs do, so that a tree of
// any size holds one unfinished node per level.
class BthBuilder {
 public:
  BthBuilder(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt);
  // Appends one record: cbKey key bytes, then cbEnt data bytes.  A key below
  // the one before is refused (std::invalid_argument).
  void add(ByteView record);
  // Writes the nodes still open and the BTHHEADER; returns the header's id.
  HeapId finish();

 private:
  struct Level {
    Bytes node;            // entries of the node being filled
    bool written = false;  // a node of this level went to the heap
  };
  // Puts `entry` into the node of `level`, writing that node first when full.
  void put(std::size_t level, ByteView entry);
  void writeNode(std::size_t level);

  HeapWriter& m_heap;
  std::uint8_t m_cbKey;
  std::uint8_t m_cbEnt;
  std::vector<Level> m_levels;
  Bytes m_lastKey;
};

// Sorts records by key as little-endian unsigned numbers.
void sortBthRecords(std::vector<BthRecord>& records);

}  // namespace qm::mailstore::pst
