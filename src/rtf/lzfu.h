// Compressed RTF ([MS-OXRTFCP]): the `LZFu` dictionary coding of RTF bodies
// (PidTagRtfCompressed) and the uncompressed `MELA` form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qm::rtf {

// [MS-OXRTFCP] 2.1.3.1.1: COMPTYPE values.
inline constexpr std::uint32_t kCompressedType = 0x75465A4C;    // "LZFu"
inline constexpr std::uint32_t kUncompressedType = 0x414C454D;  // "MELA"

struct DecompressedRtf {
  std::string text;
  // LZFu: the end-of-stream reference was reached.  MELA: all RAWSIZE bytes
  // were present.  Either way the text holds everything that could be decoded.
  bool complete = false;
  // LZFu: the header CRC matches the CONTENTS bytes.  MELA carries no CRC.
  bool crcMatches = false;
};

// Decodes a PidTagRtfCompressed value.  Empty when the header is short or the
// COMPTYPE is unknown.  Decoding stops at the end-of-stream reference or at the
// end of the CONTENTS (COMPSIZE, clipped to the bytes present), whichever comes
// first; nothing is appended.  The output never exceeds what the CONTENTS can
// expand to, whatever RAWSIZE claims.
std::optional<DecompressedRtf> decompressRtf(ByteView stored);

// Encodes RTF as an LZFu stream with its header and CRC.
Bytes compressRtf(std::string_view rtf);

// Encodes RTF in the uncompressed MELA form (CRC 0).
Bytes storeRtfUncompressed(std::string_view rtf);

}  // namespace qm::rtf
