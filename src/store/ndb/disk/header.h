// `HEADER` and `ROOT` ([MS-PST] 2.2.2.5, 2.2.2.6) of both widths: the fields
// the node database keeps, with dwCRCPartial and (Unicode) dwCRCFull computed
// on encoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/bytes.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::store::disk {

inline constexpr std::uint32_t kHeaderMagic = 0x4E444221;  // "!BDN"

// `fAMapValid`
inline constexpr std::uint8_t kAMapInvalid = 0;
inline constexpr std::uint8_t kAMapValid1 = 1;
inline constexpr std::uint8_t kAMapValid2 = 2;

inline constexpr std::uint16_t kClientPst = 0x4D53;  // "SM"
inline constexpr std::uint16_t kClientOst = 0x4F53;  // "SO"

struct StoreRoot {
  std::uint32_t cOrphans = 0;
  ByteIndex ibFileEof;
  ByteIndex ibAMapLast;
  std::uint64_t cbAMapFree = 0;
  std::uint64_t cbPMapFree = 0;
  BlockRef nodeBTree;   // BREFNBT (id and offset)
  BlockRef blockBTree;  // BREFBBT
  std::uint8_t fAMapValid = kAMapInvalid;
  bool operator==(const StoreRoot&) const = default;
};

struct StoreHeader {
  std::uint16_t wMagicClient = kClientPst;  // "SO" for an offline store
  std::uint16_t wVer = 0;
  std::uint16_t wVerClient = 19;
  std::uint8_t bPlatformCreate = 1;
  std::uint8_t bPlatformAccess = 1;
  BlockId bidNextB;
  BlockId bidNextP;
  std::uint32_t dwUnique = 0;
  std::array<std::uint32_t, 32> rgnid{};
  StoreRoot root;
  std::array<std::uint8_t, 128> rgbFM{};
  std::array<std::uint8_t, 128> rgbFP{};
  std::uint8_t bSentinel = 0x80;
  std::uint8_t bCryptMethod = 0;
  // As stored; encodeStoreHeader computes them.
  std::uint32_t dwCRCPartial = 0;
  std::uint32_t dwCRCFull = 0;
  bool operator==(const StoreHeader&) const = default;
};

// Field offsets that differ between the widths.
struct HeaderOffsets {
  std::size_t bidNextB, bidNextP, dwUnique, rgnid, root, rgbFM, rgbFP, bSentinel, bCryptMethod, dwCRCFull;
};
const HeaderOffsets& headerOffsets(const Layout& layout);

// Offset of ROOT inside the header (used by damage tests and the checker).
std::uint64_t rootOffset(const Layout& layout);
// The header's size: 512 bytes (ANSI) or 564 (Unicode and 4 KB).
std::uint64_t storeHeaderSize(const Layout& layout);

// Encodes the header with fresh dwCRCPartial / dwCRCFull.
Bytes encodeStoreHeader(const StoreHeader& header, const Layout& layout);
// Decodes the fields as stored (CRCs included, not checked); empty when the
// bytes are too short or the magic is not "!BDN".
std::optional<StoreHeader> decodeStoreHeader(ByteView bytes, const Layout& layout);
// The CRCs the header bytes should carry: {partial, full (0 for ANSI)}.
std::pair<std::uint32_t, std::uint32_t> storeHeaderCrcs(ByteView bytes, const Layout& layout);

}  // namespace qm::store::disk
