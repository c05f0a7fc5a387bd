/*
 * Encodes and decodes the store header in both field layouts. offsetsOf picks the offset table for
 * the layout's width, so one encoder and one decoder serve both. Encoding fills a zeroed buffer of
 * the exact header size and then takes the CRCs from those finished bytes through storeHeaderCrcs.
 * The same function lets a reader compare stored CRCs, which decoding copies without checking.
 */
#include "mailstore/pst/store_header.h"

#include <algorithm>

#include "base/crc.h"

namespace qm::mailstore::pst {

namespace {

constexpr std::uint32_t kMagic = 0x4E444221;  // "!BDN"
// Both CRCs start at wMagicClient. The partial one covers bytes 8 to 478 and the full one bytes 8
// to 523, so neither includes dwCRCPartial at 4 or the wide dwCRCFull at 524.
constexpr std::size_t kCrcStart = 8;           // wMagicClient
constexpr std::size_t kCrcPartialLength = 471;
constexpr std::size_t kCrcFullLength = 516;

// Field offsets that differ between the widths.
struct HeaderOffsets {
  std::size_t bidNextB, bidNextP, dwUnique, rgnid, root, rgbFM, rgbFP, bSentinel, bCryptMethod, dwCRCFull;
};
constexpr HeaderOffsets kWide{516, 32, 40, 44, 180, 256, 384, 512, 513, 524};
// Narrow layouts have no dwCRCFull; its 0 is never used, because both writing and reading that
// field are guarded by wide.
constexpr HeaderOffsets kNarrow{24, 28, 32, 36, 164, 204, 332, 460, 461, 0};

const HeaderOffsets& offsetsOf(const store::Layout& layout) { return layout.wide() ? kWide : kNarrow; }

// Narrow ids are written as their low 32 bits and read back zero-extended, so a value above 32
// bits does not round-trip.
void putId(std::uint8_t* p, std::uint64_t v, bool wide) {
  if (wide) storeLe64(p, v);
  else storeLe32(p, static_cast<std::uint32_t>(v));
}
std::uint64_t getId(const std::uint8_t* p, bool wide) { return wide ? loadLe64(p) : loadLe32(p); }

}  // namespace

std::uint64_t rootOffset(const store::Layout& layout) { return offsetsOf(layout).root; }
std::uint64_t storeHeaderSize(const store::Layout& layout) { return layout.wide() ? 564 : 512; }

std::pair<std::uint32_t, std::uint32_t> storeHeaderCrcs(ByteView bytes, const store::Layout& layout) {
  if (bytes.size() < storeHeaderSize(layout)) return {0, 0};
  const auto partial = computeCrc(bytes.subspan(kCrcStart, kCrcPartialLength));
  const auto full = layout.wide() ? computeCrc(bytes.subspan(kCrcStart, kCrcFullLength)) : 0u;
  return {partial, full};
}

// Every field is placed before the CRCs are computed from the buffer, so the CRCs must be stored
// last; a field changed afterwards would leave them stale.
Bytes encodeStoreHeader(const StoreHeader& h, const store::Layout& layout) {
  const bool wide = layout.wide();
  const auto& o = offsetsOf(layout);
  Bytes out(storeHeaderSize(layout), 0);
  std::uint8_t* p = out.data();
  storeLe32(p, kMagic);
  storeLe16(p + 8, h.wMagicClient);
  storeLe16(p + 10, h.wVer);
  storeLe16(p + 12, h.wVerClient);
  p[14] = h.bPlatformCreate;
  p[15] = h.bPlatformAccess;
  putId(p + o.bidNextB, h.bidNextB, wide);
  putId(p + o.bidNextP, h.bidNextP, wide);
  storeLe32(p + o.dwUnique, h.dwUnique);
  for (std::size_t i = 0; i < 32; ++i) storeLe32(p + o.rgnid + 4 * i, h.rgnid[i]);
  std::uint8_t* r = p + o.root;
  // ROOT packs ids of width w after the 4-byte cOrphans. In the wide layout fAMapValid lands at
  // 180 + 4 + 8 * 8 = 248; in the narrow one at 164 + 4 + 8 * 4 = 200.
  const std::size_t w = wide ? 8 : 4;
  storeLe32(r, h.root.cOrphans);
  putId(r + 4, h.root.ibFileEof, wide);
  putId(r + 4 + w, h.root.ibAMapLast, wide);
  putId(r + 4 + 2 * w, h.root.cbAMapFree, wide);
  putId(r + 4 + 3 * w, h.root.cbPMapFree, wide);
  putId(r + 4 + 4 * w, h.root.nodeBTree.bid, wide);
  putId(r + 4 + 5 * w, h.root.nodeBTree.ib, wide);
  putId(r + 4 + 6 * w, h.root.blockBTree.bid, wide);
  putId(r + 4 + 7 * w, h.root.blockBTree.ib, wide);
  r[4 + 8 * w] = h.root.fAMapValid;
  std::copy(h.rgbFM.begin(), h.rgbFM.end(), p + o.rgbFM);
  std::copy(h.rgbFP.begin(), h.rgbFP.end(), p + o.rgbFP);
  p[o.bSentinel] = h.bSentinel;
  p[o.bCryptMethod] = h.bCryptMethod;
  const auto [partial, full] = storeHeaderCrcs(out, layout);
  storeLe32(p + 4, partial);
  if (wide) storeLe32(p + o.dwCRCFull, full);
  return out;
}

// The stored CRCs are copied as found; for narrow layouts dwCRCFull stays 0.
std::optional<StoreHeader> decodeStoreHeader(ByteView bytes, const store::Layout& layout) {
  if (bytes.size() < storeHeaderSize(layout) || loadLe32(bytes.data()) != kMagic) return std::nullopt;
  const bool wide = layout.wide();
  const auto& o = offsetsOf(layout);
  const std::uint8_t* p = bytes.data();
  StoreHeader h;
  h.dwCRCPartial = loadLe32(p + 4);
  h.wMagicClient = loadLe16(p + 8);
  h.wVer = loadLe16(p + 10);
  h.wVerClient = loadLe16(p + 12);
  h.bPlatformCreate = p[14];
  h.bPlatformAccess = p[15];
  h.bidNextB = getId(p + o.bidNextB, wide);
  h.bidNextP = getId(p + o.bidNextP, wide);
  h.dwUnique = loadLe32(p + o.dwUnique);
  for (std::size_t i = 0; i < 32; ++i) h.rgnid[i] = loadLe32(p + o.rgnid + 4 * i);
  const std::uint8_t* r = p + o.root;
  const std::size_t w = wide ? 8 : 4;
  h.root.cOrphans = loadLe32(r);
  h.root.ibFileEof = getId(r + 4, wide);
  h.root.ibAMapLast = getId(r + 4 + w, wide);
  h.root.cbAMapFree = getId(r + 4 + 2 * w, wide);
  h.root.cbPMapFree = getId(r + 4 + 3 * w, wide);
  h.root.nodeBTree = {getId(r + 4 + 4 * w, wide), getId(r + 4 + 5 * w, wide)};
  h.root.blockBTree = {getId(r + 4 + 6 * w, wide), getId(r + 4 + 7 * w, wide)};
  h.root.fAMapValid = r[4 + 8 * w];
  std::copy(p + o.rgbFM, p + o.rgbFM + 128, h.rgbFM.begin());
  std::copy(p + o.rgbFP, p + o.rgbFP + 128, h.rgbFP.begin());
  h.bSentinel = p[o.bSentinel];
  h.bCryptMethod = p[o.bCryptMethod];
  if (wide) h.dwCRCFull = loadLe32(p + o.dwCRCFull);
  return h;
}

}  // namespace qm::mailstore::pst
