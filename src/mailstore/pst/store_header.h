// `HEADER` and `ROOT` ([MS-PST] 2.2.2.5, 2.2.2.6) of both widths: the fields
// the node database keeps, with dwCRCPartial and (Unicode) dwCRCFull computed
// on encoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "store/layout.h"

namespace qm::mailstore::pst {

// `BREF`: a block or page id and its file offset.
struct BlockRef {
  std::uint64_t bid = 0;
  std::uint64_t ib = 0;
  bool operator==(const BlockRef&) const = default;
};

// `fAMapValid`
inline constexpr std::uint8_t kAMapInvalid = 0;
inline constexpr std::uint8_t kAMapValid1 = 1;
inline constexpr std::uint8_t kAMapValid2 = 2;

struct StoreRoot {
  std::uint32_t cOrphans = 0;
  std::uint64_t ibFileEof = 0;
  std::uint64_t ibAMapLast = 0;
  std::uint64_t cbAMapFree = 0;
  std::uint64_t cbPMapFree = 0;
  BlockRef nodeBTree;   // BREFNBT
  BlockRef blockBTree;  // BREFBBT
  std::uint8_t fAMapValid = kAMapInvalid;
  bool operator==(const StoreRoot&) const = default;
};

struct StoreHeader {
  std::uint16_t wMagicClient = 0x4D53;  // "SM"; "SO" for an offline store
  std::uint16_t wVer = 0;
  std::uint16_t wVerClient = 19;
  std::uint8_t bPlatformCreate = 1;
  std::uint8_t bPlatformAccess = 1;
  std::uint64_t bidNextB = 0;
  std::uint64_t bidNextP = 0;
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

inline constexpr std::uint16_t kClientPst = 0x4D53;  // "SM"
inline constexpr std::uint16_t kClientOst = 0x4F53;  // "SO"

// Offsets of ROOT inside the header (used by damage tests and the checker).
std::uint64_t rootOffset(const store::Layout& layout);
// The header's size: 512 bytes (ANSI) or 564 (Unicode and 4 KB).
std::uint64_t storeHeaderSize(const store::Layout& layout);

// Encodes the header with fresh dwCRCPartial / dwCRCFull.
Bytes encodeStoreHeader(const StoreHeader& header, const store::Layout& layout);
// Decodes the fields as stored (CRCs included, not checked); empty when the
// bytes are too short or the magic is not "!BDN".
std::optional<StoreHeader> decodeStoreHeader(ByteView bytes, const store::Layout& layout);
// The CRCs the header bytes should carry: {partial, full (0 for ANSI)}.
std::pair<std::uint32_t, std::uint32_t> storeHeaderCrcs(ByteView bytes, const store::Layout& layout);

}  // namespace qm::mailstore::pst
