#include "store/ndb/range_crc.h"

#include <array>
#include <limits>

#include "base/crc.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QM_HAVE_CLMUL_PATH 1
#endif

namespace qm::store {

namespace {

constexpr std::uint32_t kPoly = 0xEDB88320u;  // reflected; bit 31 is x^0
constexpr std::size_t kStep = 64;             // crcUpdate64 handles one step

// Byte tables of the register: one zero byte is one step of table 0; table s
// gives the effect of a byte followed by s zero bytes (slicing by eight).
struct Tables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  constexpr Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t s = 1; s < 8; ++s)
      for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};
constexpr Tables kTables{};

// a * b modulo the polynomial, both reflected.
std::uint32_t multiplyPortable(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t take = 0u - ((a >> (31 - i)) & 1u);
    product ^= b & take;
    b = (b >> 1) ^ (kPoly & (0u - (b & 1u)));
  }
  return product;
}

#ifdef QM_HAVE_CLMUL_PATH
// The carry-less product of two reflected 32-bit values is a reflected 63-bit
// value; shifted left by one its high half is the part below x^32 and its low
// half L stands for L * x^32, which four zero-byte table steps reduce.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t multiplyClmul(std::uint32_t a, std::uint32_t b) {
  const __m128i x = _mm_cvtsi32_si128(static_cast<int>(a));
  const __m128i y = _mm_cvtsi32_si128(static_cast<int>(b));
  const auto v = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(x, y, 0))) << 1;
  const auto low = static_cast<std::uint32_t>(v);
  const auto high = static_cast<std::uint32_t>(v >> 32);
  const auto& t = kTables.t;
  return high ^ t[3][low & 0xFF] ^ t[2][(low >> 8) & 0xFF] ^ t[1][(low >> 16) & 0xFF] ^ t[0][low >> 24];
}

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
#ifdef QM_HAVE_CLMUL_PATH
  if (haveClmul()) return multiplyClmul(a, b);
#endif
  return multiplyPortable(a, b);
}

// x^(8 n) for every n a block can span (stored sizes are 16-bit) and then
// x^(8 * 2^k) for larger counts.
struct ZeroPowers {
  static constexpr std::size_t kDirect = (1u << 16) + 1024;
  std::vector<std::uint32_t> direct;
  std::array<std::uint32_t, 64> squares{};  // x^(8 * 2^k)
  ZeroPowers() : direct(kDirect) {
    std::uint32_t c = 0x80000000u;  // x^0
    for (std::size_t n = 0; n < kDirect; ++n) {
      direct[n] = c;
      c = (c >> 8) ^ kTables.t[0][c & 0xFF];
    }
    squares[0] = direct[1];
    for (std::size_t k = 1; k < squares.size(); ++k) squares[k] = multiplyPortable(squares[k - 1], squares[k - 1]);
  }
};

const ZeroPowers& zeroPowers() {
  static const ZeroPowers powers;
  return powers;
}

// The register after 64 bytes, eight at a time.
std::uint32_t crcUpdate64(std::uint32_t crc, const std::uint8_t* p) {
  const auto& t = kTables.t;
  for (int i = 0; i < 8; ++i, p += 8) {
    const std::uint32_t a = loadLe32(p) ^ crc;
    const std::uint32_t b = loadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  return crc;
}

// Four independent 64-byte CRCs (from 0), interleaved for the CPU's sake.
void crcOf64x4(const std::uint8_t* p, std::uint32_t out[4]) {
  std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  auto step = [](std::uint32_t c, const std::uint8_t* q) {
    const auto& t = kTables.t;
    const std::uint32_t a = loadLe32(q) ^ c;
    const std::uint32_t b = loadLe32(q + 4);
    return t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
           t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  };
  for (std::size_t i = 0; i < kStep; i += 8) {
    c0 = step(c0, p + i);
    c1 = step(c1, p + kStep + i);
    c2 = step(c2, p + 2 * kStep + i);
    c3 = step(c3, p + 3 * kStep + i);
  }
  out[0] = c0;
  out[1] = c1;
  out[2] = c2;
  out[3] = c3;
}

// The register after fewer than 64 bytes.
std::uint32_t crcUpdateShort(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = kTables.t;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t a = loadLe32(p) ^ crc;
    const std::uint32_t b = loadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; n > 0; --n) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The shift of a register over 64 zero bytes, as four byte tables.
const std::array<std::array<std::uint32_t, 256>, 4>& shift64Tables() {
  static const auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 4> z{};
    std::uint32_t x64 = 0x80000000u;  // x^0, then x^(8 * 64)
    for (std::size_t i = 0; i < kStep; ++i) x64 = (x64 >> 8) ^ kTables.t[0][x64 & 0xFF];
    for (std::size_t j = 0; j < 4; ++j)
      for (std::uint32_t b = 0; b < 256; ++b) z[j][b] = multiply(x64, b << (8 * j));
    return z;
  }();
  return tables;
}

#ifdef QM_HAVE_CLMUL_PATH
// The CRC (from 0) of 64 bytes by carry-less multiplication.  The CRC is
// M(x) x^32 mod P, so word j of the eight 8-byte words contributes
// W_j(x) x^(64 (7 - j) + 32); the products are summed unreduced (95 bits),
// and shifted left by one the high 32 bits are already reduced while the low
// 64 bits L stand for L(x) x^32, which is the table CRC of those 8 bytes.
const std::array<std::uint32_t, 8>& wordFactors() {
  static const auto factors = [] {
    std::array<std::uint32_t, 8> k{};
    for (std::size_t j = 0; j < 8; ++j) k[j] = zeroPowers().direct[8 * (7 - j) + 4];
    return k;
  }();
  return factors;
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t crcOf64Clmul(const std::uint8_t* p,
                                                                    const std::array<std::uint32_t, 8>& k) {
  __m128i sum = _mm_setzero_si128();
  for (std::size_t j = 0; j < 8; ++j) {
    const __m128i w = _mm_cvtsi64_si128(static_cast<long long>(loadLe64(p + 8 * j)));
    const __m128i f = _mm_cvtsi32_si128(static_cast<int>(k[j]));
    sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(w, f, 0x00));
  }
  const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum));
  const auto hi = static_cast<std::uint64_t>(_mm_extract_epi64(sum, 1));
  const auto high = static_cast<std::uint32_t>((hi << 1) | (lo >> 63));
  const std::uint64_t low = lo << 1;
  const auto a = static_cast<std::uint32_t>(low);
  const auto b = static_cast<std::uint32_t>(low >> 32);
  const auto& t = kTables.t;
  return high ^ t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
         t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
}
#endif

}  // namespace

std::uint32_t crcUpdate(std::uint32_t crc, ByteView data) { return computeCrc(data, crc); }

std::uint32_t crcAppendZeros(std::uint32_t crc, std::uint64_t count) {
  const auto& powers = zeroPowers();
  if (count < ZeroPowers::kDirect) return multiply(powers.direct[count], crc);
  for (std::size_t k = 0; count != 0 && k < powers.squares.size(); ++k, count >>= 1)
    if (count & 1) crc = multiply(powers.squares[k], crc);
  return crc;
}

PrefixCrc::PrefixCrc(ByteView data, bool allowClmul) : m_data(data) {
  // Each 64-byte step's own CRC (from 0) is independent of the others, so four
  // are computed side by side; chaining them is one 64-zero-byte shift each:
  // P(k + 1) = P(k) shifted over 64 zero bytes, plus the step's own CRC.
  const auto& z = shift64Tables();
  const std::size_t steps = data.size() / kStep;
  m_checkpoints.reset(new std::uint32_t[steps + 1]);
  std::uint32_t crc = 0;
  m_checkpoints[0] = 0;
  auto chain = [&](std::uint32_t own) {
    return z[0][crc & 0xFF] ^ z[1][(crc >> 8) & 0xFF] ^ z[2][(crc >> 16) & 0xFF] ^ z[3][crc >> 24] ^ own;
  };
  std::size_t k = 0;
#ifdef QM_HAVE_CLMUL_PATH
  if (allowClmul && haveClmul()) {
    const auto& factors = wordFactors();
    for (; k < steps; ++k) m_checkpoints[k + 1] = crc = chain(crcOf64Clmul(data.data() + k * kStep, factors));
  }
#else
  (void)allowClmul;
#endif
  for (; k + 4 <= steps; k += 4) {
    std::uint32_t own[4];
    crcOf64x4(data.data() + k * kStep, own);
    for (std::size_t i = 0; i < 4; ++i) m_checkpoints[k + i + 1] = crc = chain(own[i]);
  }
  for (; k < steps; ++k) m_checkpoints[k + 1] = crc = chain(crcUpdate64(0, data.data() + k * kStep));
}

std::uint32_t PrefixCrc::prefix(std::size_t position) const {
  const std::size_t k = position / kStep;
  return crcUpdateShort(m_checkpoints[k], m_data.data() + k * kStep, position - k * kStep);
}

std::uint32_t PrefixCrc::range(std::size_t begin, std::size_t end) const {
  // crc(A B) = crc(A) shifted over |B| zero bytes, plus crc(B).
  return prefix(end) ^ crcAppendZeros(prefix(begin), end - begin);
}

}  // namespace qm::store
