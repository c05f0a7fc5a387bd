/*
 * Checks the CRC routines against independent results. PrefixCrc's range CRC must equal a direct
 * CRC of the same slice, with the carry-less-multiply path on and off. crcAppendZeros must equal
 * feeding that many zero bytes. crcUpdate and computeCrc must equal zlib at every length up to 599
 * and on several long tails.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "base/crc.h"
#include "store/ndb/range_crc.h"

namespace qm::store {
namespace {

TEST(RangeCrc, PrefixRangesMatchDirectCrc) {
  std::mt19937_64 rng(7);
  Bytes data(300000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // Both settings must agree with the same direct CRC, so a difference points at one path alone.
  for (const bool clmul : {true, false}) {
    const PrefixCrc prefix(data, clmul);
    for (int i = 0; i < 2000; ++i) {
      const std::size_t begin = rng() % data.size();
      // The end is clipped to the buffer, so some ranges run to the last byte; spans reach up to
      // 70000 bytes.
      const std::size_t end = std::min(data.size(), begin + rng() % 70000);
      ASSERT_EQ(prefix.range(begin, end), computeCrc(ByteView(data).subspan(begin, end - begin)))
          << begin << ".." << end << " clmul " << clmul;
    }
    // An empty range gives 0, whatever its position.
    EXPECT_EQ(prefix.range(5, 5), 0u);
    EXPECT_EQ(prefix.range(0, data.size()), computeCrc(data));
  }
}

TEST(RangeCrc, AppendingZerosEqualsFeedingThem) {
  // The counts include zero and lengths that are not multiples of a fold's width.
  for (std::uint64_t count : {0ull, 1ull, 63ull, 8180ull, 65535ull, 200000ull}) {
    const Bytes zeros(count, 0);
    const std::uint32_t start = 0xCA6598D0u;
    EXPECT_EQ(crcAppendZeros(start, count), computeCrc(zeros, start)) << count;
  }
  const Bytes text{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crcUpdate(0, text), 0x2DFD2D88u);
}

// Long runs are folded 16 bytes at a time where the processor can; every
// length around the fold's edges and any starting register give zlib's value.
TEST(RangeCrc, UpdateMatchesZlibAtEveryLength) {
  // zlib's crc32 complements the register on entry and exit; complementing start and result undoes
  // both, so both sides work on the bare register. That is why 1000 zero bytes from 0 stay 0. The
  // cast drops the high bits that ~ sets on a wider uLong.
  const auto zlibCrc = [](ByteView d, std::uint32_t start) {
    return static_cast<std::uint32_t>(~::crc32(~start & 0xFFFFFFFFu, d.data(), static_cast<uInt>(d.size())));
  };
  std::mt19937_64 rng(11);
  Bytes data(70000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t n = 0; n < 600; ++n)
    for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
      const ByteView d = ByteView(data).first(n);
      ASSERT_EQ(crcUpdate(start, d), zlibCrc(d, start)) << n << " from " << start;
      ASSERT_EQ(computeCrc(d, start), zlibCrc(d, start)) << n << " from " << start;
    }
  // These tails end at the buffer's end, so they start at varied offsets rather than at its
  // beginning.
  for (const std::size_t n : {4095u, 4096u, 8180u, 65535u, 70000u}) {
    const ByteView tail = ByteView(data).last(n);
    EXPECT_EQ(crcUpdate(0x0BADF00Du, tail), zlibCrc(tail, 0x0BADF00Du)) << n;
  }
  const Bytes zeros(1000, 0);
  EXPECT_EQ(crcUpdate(0, zeros), 0u);
}

}  // namespace
}  // namespace qm::store
