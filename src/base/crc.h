// The [MS-PST] CRC-32 (5.3): reflected polynomial 0xEDB88320, initial value 0,
// no final inversion.  Also the block signature of [MS-PST] 5.5.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qm {

std::uint32_t computeCrc(ByteView data, std::uint32_t crc = 0);

// ComputeSig: low 16 bits of x ^ (x >> 16), x = low 32 bits of offset ^ id.
inline std::uint16_t computeSig(std::uint64_t offset, std::uint64_t id) {
  const auto x = static_cast<std::uint32_t>(offset ^ id);
  return static_cast<std::uint16_t>(x ^ (x >> 16));
}

}  // namespace qm
