// The sweep over a store file's bytes: every 16-byte window from 0x47F0 to the
// end is tested for the tail of a node-tree leaf page ([MS-PST] BTPAGE of the
// NBT, cLevel 0) and for a block trailer ([MS-PST] BLOCKTRAILER) whose CRC or
// signature matches.  Nothing in the header or the B-trees is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_index.h"

namespace qm::store {

// One node-tree leaf entry as found on a page ([MS-PST] NBTENTRY).
struct LeafEntry {
  NodeId nid;
  BlockId dataBid;
  BlockId subnodeBid;
  NodeId parentNid;
  friend bool operator==(const LeafEntry&, const LeafEntry&) = default;
};

// What a sweep finds, in file order.  Block ids are as stored.
struct SweepFindings {
  std::vector<BlockRef> blocks;
  std::vector<LeafEntry> entries;
  std::uint64_t leafPages = 0;
};

// The first window the sweep tests: everything before it is the header and the
// first allocation maps, never a leaf page or a data block.
inline constexpr std::uint64_t kSweepStart = 0x47F0;

// The entries of one node-tree leaf page, read the way the sweep reads them:
// the page is recognised by its tail bytes alone (entry count, maximum count,
// entry size, level, page type 0x81 twice), and entries are read up to the
// page's capacity, whatever cEnt says, until one with node id and data block
// id both 0.  Empty when `page` is not a node-tree leaf page of `layout`.
std::vector<LeafEntry> readLeafPage(ByteView page, const Layout& layout);

// Tests windows of one stretch of the file and collects what it finds.
class SweepScanner {
 public:
  // Bytes of the file a caller must supply before the first window of a
  // stretch (a block of up to 64 KiB ends in the window's trailer) and after
  // its last window.
  static constexpr std::uint64_t kLookBehind = 68 * 1024;
  static constexpr std::uint64_t kLookAhead = 32;

  SweepScanner(const Layout& layout, std::uint64_t fileSize, SweepFindings& out);

  // Tests the windows at offsets from, from + 16, ... below `to`.  `bytes`
  // holds the file from offset `base` (base <= from) at least up to
  // to + kLookAhead, zeros past the end of the file.  Bytes before `base` are
  // unavailable: a block starting there can only be judged by its signature.
  void scan(ByteView bytes, std::uint64_t base, std::uint64_t from, std::uint64_t to);

 private:
  const Layout& m_layout;
  std::uint64_t m_fileSize;
  SweepFindings& m_out;
};

// The whole sweep over a file held in memory, windows from `start`.
SweepFindings sweepBytes(ByteView file, const Layout& layout, std::uint64_t start = kSweepStart);

}  // namespace qm::store
