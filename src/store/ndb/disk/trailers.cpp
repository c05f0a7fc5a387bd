/*
 * Builds, writes and reads the trailers of pages and blocks, putting CRC and id in the order each
 * layout uses. The make functions fill a trailer from the id, the file offset and the bytes it
 * covers. Encode writes the trailer into a buffer and decode reads it back, both using the shared
 * load helpers for the common fields.
 */
#include "store/ndb/disk/trailers.h"

#include "base/crc.h"

namespace qm::store::disk {

bool isMapPage(PageType type) {
  return type == PageType::AllocationMap || type == PageType::PageMap || type == PageType::FreeMap ||
         type == PageType::FreePageMap;
}

PageTrailer makePageTrailer(PageType type, BlockId bid, ByteIndex offset, ByteView pageData) {
  PageTrailer t;
  t.ptype = t.ptypeRepeat = static_cast<std::uint8_t>(type);
  t.wSig = isMapPage(type) ? 0 : computeSig(offset.value(), bid.value());
  t.dwCRC = computeCrc(pageData);
  t.bid = bid;
  return t;
}

void encodePageTrailer(const PageTrailer& t, const Layout& layout, std::span<std::uint8_t> page) {
  // The trailer fills the page's last pageTrailer bytes: from byte 500 in a 512-byte ANSI page.
  std::uint8_t* p = page.data() + page.size() - layout.pageTrailer;
  p[0] = t.ptype;
  p[1] = t.ptypeRepeat;
  storeLe16(p + 2, t.wSig);
  if (layout.wide()) {
    storeLe32(p + 4, t.dwCRC);
    storeLe64(p + 8, t.bid.value());
    // The 4 KB layout's last 8 bytes hold 1 in every real page seen.
    if (layout.fourK()) storeLe64(p + 16, 1);
  } else {
    storeLe32(p + 4, static_cast<std::uint32_t>(t.bid.value()));
    storeLe32(p + 8, t.dwCRC);
  }
}

std::optional<PageTrailer> decodePageTrailer(ByteView page, const Layout& layout) {
  if (page.size() < layout.pageSize) return std::nullopt;
  // The position is taken from pageSize, not from the span's end, so a longer view still gives the
  // trailer of its first page.
  const std::uint8_t* p = page.data() + layout.pageSize - layout.pageTrailer;
  PageTrailer t;
  t.ptype = p[0];
  t.ptypeRepeat = p[1];
  t.wSig = loadLe16(p + 2);
  loadCrcAndBid(p, layout, t.dwCRC, t.bid);
  return t;
}

BlockTrailer makeBlockTrailer(BlockId bid, ByteIndex offset, ByteView stored, std::uint32_t inflated) {
  BlockTrailer t;
  // cb keeps only the low 16 bits of the stored size.
  t.cb = static_cast<std::uint16_t>(stored.size());
  t.wSig = computeSig(offset.value(), bid.value());
  t.dwCRC = computeCrc(stored);
  t.bid = bid;
  t.cbInflated = inflated;
  return t;
}

void encodeBlockTrailer(const BlockTrailer& t, const Layout& layout, std::span<std::uint8_t> out) {
  // Unlike the page trailer, this writes from the start of `out`, which must hold the layout's
  // blockTrailer bytes.
  std::uint8_t* p = out.data();
  storeLe16(p, t.cb);
  storeLe16(p + 2, t.wSig);
  if (layout.wide()) {
    storeLe32(p + 4, t.dwCRC);
    storeLe64(p + 8, t.bid.value());
    if (layout.fourK()) {
      // Real 4 KB-layout blocks carry 2, then the inflated size (equal to cb
      // when the block is not compressed).
      storeLe16(p + 16, 2);
      storeLe32(p + 18, t.cbInflated);
      storeLe16(p + 22, 0);
    }
  } else {
    storeLe32(p + 4, static_cast<std::uint32_t>(t.bid.value()));
    storeLe32(p + 8, t.dwCRC);
  }
}

std::optional<BlockTrailer> decodeBlockTrailer(ByteView in, const Layout& layout) {
  if (in.size() < layout.blockTrailer) return std::nullopt;
  BlockTrailer t = loadBlockTrailer(in.data(), layout);
  // Only the 4 KB layout stores the inflated size, at byte 18; in the other layouts it stays equal
  // to cb.
  if (layout.fourK()) t.cbInflated = loadLe32(in.data() + 18);
  return t;
}

}  // namespace qm::store::disk
