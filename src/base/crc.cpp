#include "base/crc.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QM_HAVE_CLMUL_FOLD 1
#endif

namespace qm {

namespace {

// zlib computes the same CRC-32 with the register inverted before and after
// (and faster than a table loop), so the [MS-PST] value is its result with
// both inversions undone.
std::uint32_t zlibCrc(ByteView data, std::uint32_t crc) {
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

#ifdef QM_HAVE_CLMUL_FOLD
// x^n modulo the CRC polynomial, reflected (bit 31 stands for x^0).
constexpr std::uint32_t powerOfX(unsigned n) {
  std::uint32_t r = 0x80000000u;
  for (unsigned i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
  return r;
}

// Folding: 16 bytes A followed by 16 bytes N are, as a polynomial, A x^128 + N.
// With A = L x^64 + H (L its first 8 bytes), A x^128 is congruent to
// L (x^192 mod P) + H (x^128 mod P), of degree below 96, so the 32 bytes fold
// into 16 with the same CRC.  The reflected product of a 64-bit word and a
// constant held in the top half of a 64-bit word comes out one bit short of
// the 128-bit block's alignment, so the constants are taken one power lower.
constexpr std::uint64_t kByFirst = std::uint64_t{powerOfX(191)} << 32;
constexpr std::uint64_t kBySecond = std::uint64_t{powerOfX(127)} << 32;

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

// The register after `n` bytes (a multiple of 16, at least 32) from `crc`:
// the register goes into the first four bytes, the blocks fold into one, and
// that one's CRC is the whole run's.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldBlocks(const std::uint8_t* p, std::size_t n,
                                                                  std::uint32_t crc) {
  const __m128i factors = _mm_set_epi64x(static_cast<long long>(kBySecond), static_cast<long long>(kByFirst));
  __m128i acc =
      _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(static_cast<int>(crc)));
  for (std::size_t at = 16; at < n; at += 16) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    acc = _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(acc, factors, 0x00), _mm_clmulepi64_si128(acc, factors, 0x11)), next);
  }
  std::uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), acc);
  return zlibCrc(ByteView(last, sizeof last), 0);
}
#endif

}  // namespace

std::uint32_t computeCrc(ByteView data, std::uint32_t crc) {
#ifdef QM_HAVE_CLMUL_FOLD
  // Runs of 256 bytes and more are folded 16 bytes at a time by carry-less
  // multiplication, several times faster than zlib's tables.
  if (data.size() >= 256 && haveClmul()) {
    const std::size_t blocks = data.size() - data.size() % 16;
    return zlibCrc(data.subspan(blocks), foldBlocks(data.data(), blocks, crc));
  }
#endif
  return zlibCrc(data, crc);
}

}  // namespace qm
