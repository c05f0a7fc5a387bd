#include "base/crc.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace qm {

// zlib computes the same CRC-32 with the register inverted before and after
// (and faster than a table loop), so the [MS-PST] value is its result with
// both inversions undone.
std::uint32_t computeCrc(ByteView data, std::uint32_t crc) {
  uLong z = ~crc & 0xFFFFFFFFu;
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  while (n > 0) {
    const std::size_t piece = std::min<std::size_t>(n, std::numeric_limits<uInt>::max());
    z = ::crc32(z, p, static_cast<uInt>(piece));
    p += piece;
    n -= piece;
  }
  return static_cast<std::uint32_t>(~z);
}

}  // namespace qm
