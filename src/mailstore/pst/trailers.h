// `PAGETRAILER` and `BLOCKTRAILER` ([MS-PST] 2.2.2.7.1, 2.2.2.8.1) in the three
// layouts: 12 bytes (ANSI: bid before dwCRC), 16 bytes (Unicode: dwCRC before
// bid) and 24 bytes (4 KB layout: the Unicode fields, then 8 more bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "mailstore/pst/store_geometry.h"
#include "base/bytes.h"
#include "store/layout.h"

namespace qm::mailstore::pst {

struct PageTrailer {
  std::uint8_t ptype = 0;
  std::uint8_t ptypeRepeat = 0;
  std::uint16_t wSig = 0;
  std::uint32_t dwCRC = 0;
  std::uint64_t bid = 0;
  bool operator==(const PageTrailer&) const = default;
};

struct BlockTrailer {
  std::uint16_t cb = 0;
  std::uint16_t wSig = 0;
  std::uint32_t dwCRC = 0;
  std::uint64_t bid = 0;
  std::uint32_t cbInflated = 0;  // 4 KB layout only: logical size of the block
  bool operator==(const BlockTrailer&) const = default;
};

// The trailer a writer puts on a page: the repeat, the signature (0 on map
// pages, whose bid is their own offset) and the CRC of the page data.
PageTrailer makePageTrailer(PageType type, std::uint64_t bid, std::uint64_t offset, ByteView pageData);
void encodePageTrailer(const PageTrailer& trailer, const store::Layout& layout, std::span<std::uint8_t> page);
// Reads the trailer at the end of a whole page; empty when the page is short.
std::optional<PageTrailer> decodePageTrailer(ByteView page, const store::Layout& layout);

// The trailer of a block holding `stored` bytes at `offset`.
BlockTrailer makeBlockTrailer(std::uint64_t bid, std::uint64_t offset, ByteView stored, std::uint32_t inflated);
void encodeBlockTrailer(const BlockTrailer& trailer, const store::Layout& layout, std::span<std::uint8_t> trailerBytes);
std::optional<BlockTrailer> decodeBlockTrailer(ByteView trailerBytes, const store::Layout& layout);

}  // namespace qm::mailstore::pst
