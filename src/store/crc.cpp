/*
 * Computes a table-driven reflected CRC over a byte view, continuing from the crc value passed in;
 * no inversion is applied here. The tables are built at compile time, eight bytes are folded per
 * step, and the tail is done byte by byte.
 */
#include "store/crc.h"

#include <array>

namespace qm::store {

namespace {

// Eight tables for the slicing-by-8 form; table 0 is the plain byte table.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  constexpr CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t s = 1; s < 8; ++s)
      for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

constexpr CrcTables kTables{};

}  // namespace

std::uint32_t computeCrc(ByteView data, std::uint32_t crc) {
  const auto& t = kTables.t;
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  while (n >= 8) {
    const std::uint32_t a = loadLe32(p) ^ crc;
    const std::uint32_t b = loadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace qm::store
