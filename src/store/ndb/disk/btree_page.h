// `BTPAGE` ([MS-PST] 2.2.2.7.7) of the NBT and BBT with its entries:
// `BTENTRY` (branch), `BBTENTRY` (block leaf) and `NBTENTRY` (node leaf).  The
// 4 KB layout keeps cEnt and cEntMax as 16-bit values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/disk/trailers.h"
#include "store/ndb/layout.h"

namespace qm::store::disk {

struct BranchEntry {        // BTENTRY
  std::uint64_t btkey = 0;  // a node id in the NBT, a block id in the BBT
  BlockId bid;
  ByteIndex ib;
  bool operator==(const BranchEntry&) const = default;
};

// In the 4 KB layout the entry also carries the block's inflated size:
// bid, ib, cb, cbInflated, cRef, 2 bytes of padding (as the real pages show).
struct BlockLeafEntry {  // BBTENTRY
  BlockId bid;
  ByteIndex ib;
  std::uint16_t cb = 0;
  std::uint16_t cRef = 0;
  std::uint16_t cbInflated = 0;  // 4 KB layout only
  bool operator==(const BlockLeafEntry&) const = default;
};

struct NodeLeafEntry {  // NBTENTRY
  NodeId nid;
  BlockId bidData;
  BlockId bidSub;
  NodeId nidParent;  // 32 bits on disk
  bool operator==(const NodeLeafEntry&) const = default;
};

// The counts at the end of a page's entry area and the trailer's type bytes.
struct PageTail {
  unsigned cEnt = 0;
  unsigned cEntMax = 0;
  unsigned cbEnt = 0;
  unsigned cLevel = 0;
  std::uint8_t ptype = 0;
  std::uint8_t ptypeRepeat = 0;
  friend bool operator==(const PageTail&, const PageTail&) = default;
};

struct BTreePage {
  std::uint16_t cEnt = 0;
  std::uint16_t cEntMax = 0;
  std::uint8_t cbEnt = 0;
  std::uint8_t cLevel = 0;
  PageTrailer trailer;
  std::vector<BranchEntry> branches;   // cLevel > 0
  std::vector<BlockLeafEntry> blocks;  // cLevel 0 of the BBT
  std::vector<NodeLeafEntry> nodes;    // cLevel 0 of the NBT
};

// The entry limits and sizes of a page of this kind and level.
std::uint16_t btreeMaxEntries(const Layout& layout, PageType type, std::uint8_t level);
std::uint8_t btreeEntrySize(const Layout& layout, PageType type, std::uint8_t level);

// nullopt when `page` is shorter than a page of `layout`.
std::optional<PageTail> decodePageTail(ByteView page, const Layout& layout);

// One entry at `p`, which must hold the layout's entry size.
BranchEntry decodeBranchEntry(const std::uint8_t* p, const Layout& layout);
BlockLeafEntry decodeBlockLeafEntry(const std::uint8_t* p, const Layout& layout);
NodeLeafEntry decodeNodeLeafEntry(const std::uint8_t* p, const Layout& layout);
void encodeBranchEntry(const BranchEntry& e, std::uint8_t* p, const Layout& layout);
void encodeBlockLeafEntry(const BlockLeafEntry& e, std::uint8_t* p, const Layout& layout);
void encodeNodeLeafEntry(const NodeLeafEntry& e, std::uint8_t* p, const Layout& layout);

// Encodes a whole page (trailer included) at file offset `ib` with page id `bid`.
Bytes encodeBTreePage(const BTreePage& page, PageType type, BlockId bid, ByteIndex ib, const Layout& layout);
// Decodes a page as stored; entries are read up to min(cEnt, what fits).
// Empty when the page is short.
std::optional<BTreePage> decodeBTreePage(ByteView page, const Layout& layout);

}  // namespace qm::store::disk
