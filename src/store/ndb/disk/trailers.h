// `PAGETRAILER` and `BLOCKTRAILER` ([MS-PST] 2.2.2.7.1, 2.2.2.8.1) in the three
// layouts: 12 bytes (ANSI: bid before dwCRC), 16 bytes (Unicode: dwCRC before
// bid) and 24 bytes (4 KB layout: the Unicode fields, then 8 more bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::store::disk {

struct PageTrailer {
  std::uint8_t ptype = 0;
  std::uint8_t ptypeRepeat = 0;
  std::uint16_t wSig = 0;
  std::uint32_t dwCRC = 0;
  BlockId bid;
  bool operator==(const PageTrailer&) const = default;
};

struct BlockTrailer {
  std::uint16_t cb = 0;
  std::uint16_t wSig = 0;
  std::uint32_t dwCRC = 0;
  BlockId bid;
  std::uint32_t cbInflated = 0;  // 4 KB layout only: logical size of the block (cb elsewhere)
  bool operator==(const BlockTrailer&) const = default;
};

// Map pages (AMap, PMap, FMap, FPMap) carry signature 0: their id is their offset.
bool isMapPage(PageType type);

// The trailer a writer puts on a page: the repeat, the signature (0 on map
// pages) and the CRC of the page data.
PageTrailer makePageTrailer(PageType type, BlockId bid, ByteIndex offset, ByteView pageData);
void encodePageTrailer(const PageTrailer& trailer, const Layout& layout, std::span<std::uint8_t> page);
// Reads the trailer at the end of a whole page; empty when the page is short.
std::optional<PageTrailer> decodePageTrailer(ByteView page, const Layout& layout);

// The trailer of a block holding `stored` bytes at `offset`.
BlockTrailer makeBlockTrailer(BlockId bid, ByteIndex offset, ByteView stored, std::uint32_t inflated);
void encodeBlockTrailer(const BlockTrailer& trailer, const Layout& layout, std::span<std::uint8_t> trailerBytes);
// Reads a trailer from its first byte; empty when fewer than the layout's
// trailer size are given.
std::optional<BlockTrailer> decodeBlockTrailer(ByteView trailerBytes, const Layout& layout);

// The fields every layout has (cb, wSig, dwCRC, bid) of a block trailer at
// `p`, which must hold 12 bytes (ANSI) or 16; cbInflated is left equal to cb.
// For loops that test many windows of one buffer.
// dwCRC and bid of a page or block trailer whose first four bytes are at
// `p`: the CRC comes first in the wide layouts, the id in ANSI.
inline void loadCrcAndBid(const std::uint8_t* p, const Layout& layout, std::uint32_t& crc, BlockId& bid) {
  if (layout.wide()) {
    crc = loadLe32(p + 4);
    bid = BlockId{loadLe64(p + 8)};
  } else {
    bid = BlockId{loadLe32(p + 4)};
    crc = loadLe32(p + 8);
  }
}

inline BlockTrailer loadBlockTrailer(const std::uint8_t* p, const Layout& layout) {
  BlockTrailer t;
  t.cb = loadLe16(p);
  t.wSig = loadLe16(p + 2);
  t.cbInflated = t.cb;
  loadCrcAndBid(p, layout, t.dwCRC, t.bid);
  return t;
}

}  // namespace qm::store::disk
