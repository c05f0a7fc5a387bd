/*
 * Encodes and decodes the store header in both widths. Bytes 0 to 15 sit at fixed offsets in every
 * layout. Later fields come from the offset table that layout.wide() selects, and ROOT's fields
 * follow its start at id-width steps. Encoding fills a zeroed buffer, then computes the CRCs over
 * the finished bytes and stores them last. Decoding keeps the stored CRCs unchecked, so callers
 * can compare them with storeHeaderCrcs.
 */
#include "store/ndb/disk/header.h"

#include <algorithm>

#include "base/crc.h"
#include "store/ndb/disk/width.h"

namespace qm::store::disk {

namespace {

// The CRCs start after the magic (bytes 0 to 3) and dwCRCPartial (4 to 7). The partial CRC covers
// bytes 8 to 478; the full one covers 8 to 523, ending just before dwCRCFull at 524 in the wide
// table.
constexpr std::size_t kCrcStart = 8;  // wMagicClient
constexpr std::size_t kCrcPartialLength = 471;
constexpr std::size_t kCrcFullLength = 516;

// Each table's fields abut. In the wide one, rgnid spans 44 to 171, rgbFM and rgbFP take 128 bytes
// each from 256 to 511, and bSentinel follows at 512. The narrow table's dwCRCFull of 0 is never
// used, because that field is only read or written when wide.
constexpr HeaderOffsets kWide{516, 32, 40, 44, 180, 256, 384, 512, 513, 524};
constexpr HeaderOffsets kNarrow{24, 28, 32, 36, 164, 204, 332, 460, 461, 0};

}  // namespace

const HeaderOffsets& headerOffsets(const Layout& layout) { return layout.wide() ? kWide : kNarrow; }

std::uint64_t rootOffset(const Layout& layout) { return headerOffsets(layout).root; }
std::uint64_t storeHeaderSize(const Layout& layout) { return layout.wide() ? 564 : 512; }

std::pair<std::uint32_t, std::uint32_t> storeHeaderCrcs(ByteView bytes, const Layout& layout) {
  // Too-short input yields {0, 0}.
  if (bytes.size() < storeHeaderSize(layout)) return {0, 0};
  const auto partial = computeCrc(bytes.subspan(kCrcStart, kCrcPartialLength));
  const auto full = layout.wide() ? computeCrc(bytes.subspan(kCrcStart, kCrcFullLength)) : 0u;
  return {partial, full};
}

Bytes encodeStoreHeader(const StoreHeader& h, const Layout& layout) {
  const auto& o = headerOffsets(layout);
  Bytes out(storeHeaderSize(layout), 0);
  std::uint8_t* p = out.data();
  storeLe32(p, kHeaderMagic);
  storeLe16(p + 8, h.wMagicClient);
  storeLe16(p + 10, h.wVer);
  storeLe16(p + 12, h.wVerClient);
  p[14] = h.bPlatformCreate;
  p[15] = h.bPlatformAccess;
  storeId(p + o.bidNextB, h.bidNextB, layout);
  storeId(p + o.bidNextP, h.bidNextP, layout);
  storeLe32(p + o.dwUnique, h.dwUnique);
  for (std::size_t i = 0; i < 32; ++i) storeLe32(p + o.rgnid + 4 * i, h.rgnid[i]);
  // ROOT is cOrphans (4 bytes), then eight id-width fields, then fAMapValid at 4+8w, which is
  // root+68 with an id width of 8.
  std::uint8_t* r = p + o.root;
  const std::size_t w = layout.idSize;
  storeLe32(r, h.root.cOrphans);
  storeId(r + 4, h.root.ibFileEof, layout);
  storeId(r + 4 + w, h.root.ibAMapLast, layout);
  storeId(r + 4 + 2 * w, h.root.cbAMapFree, layout);
  storeId(r + 4 + 3 * w, h.root.cbPMapFree, layout);
  storeId(r + 4 + 4 * w, h.root.nodeBTree.id, layout);
  storeId(r + 4 + 5 * w, h.root.nodeBTree.offset, layout);
  storeId(r + 4 + 6 * w, h.root.blockBTree.id, layout);
  storeId(r + 4 + 7 * w, h.root.blockBTree.offset, layout);
  r[4 + 8 * w] = h.root.fAMapValid;
  std::copy(h.rgbFM.begin(), h.rgbFM.end(), p + o.rgbFM);
  std::copy(h.rgbFP.begin(), h.rgbFP.end(), p + o.rgbFP);
  p[o.bSentinel] = h.bSentinel;
  p[o.bCryptMethod] = h.bCryptMethod;
  // Computed only after every field is written, since the CRCs cover them; h's own dwCRCPartial
  // and dwCRCFull are not used.
  const auto [partial, full] = storeHeaderCrcs(out, layout);
  storeLe32(p + 4, partial);
  if (layout.wide()) storeLe32(p + o.dwCRCFull, full);
  return out;
}

std::optional<StoreHeader> decodeStoreHeader(ByteView bytes, const Layout& layout) {
  // Only length and magic are checked; sentinel, encoding byte and CRCs are returned as stored.
  if (bytes.size() < storeHeaderSize(layout) || loadLe32(bytes.data()) != kHeaderMagic) return std::nullopt;
  const auto& o = headerOffsets(layout);
  const std::uint8_t* p = bytes.data();
  StoreHeader h;
  h.dwCRCPartial = loadLe32(p + 4);
  h.wMagicClient = loadLe16(p + 8);
  h.wVer = loadLe16(p + 10);
  h.wVerClient = loadLe16(p + 12);
  h.bPlatformCreate = p[14];
  h.bPlatformAccess = p[15];
  h.bidNextB = BlockId{loadId(p + o.bidNextB, layout)};
  h.bidNextP = BlockId{loadId(p + o.bidNextP, layout)};
  h.dwUnique = loadLe32(p + o.dwUnique);
  for (std::size_t i = 0; i < 32; ++i) h.rgnid[i] = loadLe32(p + o.rgnid + 4 * i);
  const std::uint8_t* r = p + o.root;
  const std::size_t w = layout.idSize;
  h.root.cOrphans = loadLe32(r);
  h.root.ibFileEof = ByteIndex{loadId(r + 4, layout)};
  h.root.ibAMapLast = ByteIndex{loadId(r + 4 + w, layout)};
  h.root.cbAMapFree = loadId(r + 4 + 2 * w, layout);
  h.root.cbPMapFree = loadId(r + 4 + 3 * w, layout);
  h.root.nodeBTree = {BlockId{loadId(r + 4 + 4 * w, layout)}, ByteIndex{loadId(r + 4 + 5 * w, layout)}};
  h.root.blockBTree = {BlockId{loadId(r + 4 + 6 * w, layout)}, ByteIndex{loadId(r + 4 + 7 * w, layout)}};
  h.root.fAMapValid = r[4 + 8 * w];
  std::copy(p + o.rgbFM, p + o.rgbFM + 128, h.rgbFM.begin());
  std::copy(p + o.rgbFP, p + o.rgbFP + 128, h.rgbFP.begin());
  h.bSentinel = p[o.bSentinel];
  h.bCryptMethod = p[o.bCryptMethod];
  if (layout.wide()) h.dwCRCFull = loadLe32(p + o.dwCRCFull);
  return h;
}

}  // namespace qm::store::disk
