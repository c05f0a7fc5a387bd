// `BTPAGE` ([MS-PST] 2.2.2.7.7) of the NBT and BBT with its entries:
// `BTENTRY` (branch), `BBTENTRY` (block leaf) and `NBTENTRY` (node leaf).  The
// 4 KB layout keeps cEnt and cEntMax as 16-bit values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mailstore/pst/store_geometry.h"
#include "mailstore/pst/trailers.h"
#include "base/bytes.h"
#include "store/layout.h"

namespace qm::mailstore::pst {

struct BranchEntry {  // BTENTRY
  std::uint64_t btkey = 0;
  std::uint64_t bid = 0;
  std::uint64_t ib = 0;
  bool operator==(const BranchEntry&) const = default;
};

// In the 4 KB layout the entry also carries the block's inflated size:
// bid, ib, cb, cbInflated, cRef, 2 bytes of padding (as the real pages show).
struct BlockLeafEntry {  // BBTENTRY
  std::uint64_t bid = 0;
  std::uint64_t ib = 0;
  std::uint16_t cb = 0;
  std::uint16_t cRef = 0;
  std::uint16_t cbInflated = 0;  // 4 KB layout only
  bool operator==(const BlockLeafEntry&) const = default;
};

struct NodeLeafEntry {  // NBTENTRY
  std::uint64_t nid = 0;
  std::uint64_t bidData = 0;
  std::uint64_t bidSub = 0;
  std::uint32_t nidParent = 0;
  bool operator==(const NodeLeafEntry&) const = default;
};

struct BTreePage {
  std::uint16_t cEnt = 0;
  std::uint16_t cEntMax = 0;
  std::uint8_t cbEnt = 0;
  std::uint8_t cLevel = 0;
  PageTrailer trailer;
  std::vector<BranchEntry> branches;    // cLevel > 0
  std::vector<BlockLeafEntry> blocks;   // cLevel 0 of the BBT
  std::vector<NodeLeafEntry> nodes;     // cLevel 0 of the NBT
};

// The entry limits and sizes a writer uses for a page of this kind and level.
std::uint16_t btreeMaxEntries(const store::Layout& layout, PageType type, std::uint8_t level);
std::uint8_t btreeEntrySize(const store::Layout& layout, PageType type, std::uint8_t level);

// Encodes a whole page (trailer included) at file offset `ib` with page id `bid`.
Bytes encodeBTreePage(const BTreePage& page, PageType type, std::uint64_t bid, std::uint64_t ib,
                      const store::Layout& layout);
// Decodes a page as stored; entries are read up to min(cEnt, what fits).
// Empty when the page is short.
std::optional<BTreePage> decodeBTreePage(ByteView page, const store::Layout& layout);

}  // namespace qm::mailstore::pst
