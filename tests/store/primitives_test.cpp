#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "base/crc.h"
#include "store/ndb/codec.h"
#include "store/ndb/inflate.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_file.h"
#include "support/fixtures.h"
#include "support/memory_file.h"

namespace qm::store {
namespace {

ByteView bytesOf(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Crc, KnownVectors) {
  struct Case {
    std::string_view text;
    std::uint32_t crc;
  };
  for (const auto& c : {Case{"abc", 0xCA6598D0u}, Case{"123456789", 0x2DFD2D88u}, Case{"", 0u}})
    EXPECT_EQ(computeCrc(bytesOf(c.text)), c.crc) << c.text;
}

TEST(Crc, SlicedAndBytewiseAgreeAtEveryAlignment) {
  Bytes data(257);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (std::size_t start = 0; start < 9; ++start) {
    ByteView v(data.data() + start, data.size() - start);
    std::uint32_t bytewise = 0;  // chaining one byte at a time gives the same CRC
    for (auto b : v) bytewise = computeCrc(ByteView(&b, 1), bytewise);
    EXPECT_EQ(computeCrc(v), bytewise) << start;
  }
}

TEST(Codec, PermuteDecodesHeapSignature) {
  Bytes b{0xFF, 0x93};
  permuteDecode(b);
  EXPECT_EQ(b, (Bytes{0xEC, 0xBC}));
  permuteEncode(b);
  EXPECT_EQ(b, (Bytes{0xFF, 0x93}));
}

TEST(Codec, PermuteWholeBuffersAgreeWithSingleBytesAtEveryAlignment) {
  Bytes data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 151 + 7);
  for (std::size_t start = 0; start < 9; ++start) {
    Bytes whole(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
    Bytes single = whole;
    permuteEncode(whole);
    for (auto& b : single) permuteEncode(std::span<std::uint8_t>(&b, 1));
    EXPECT_EQ(whole, single) << start;
    permuteDecode(whole);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), data.begin() + static_cast<std::ptrdiff_t>(start))) << start;
  }
}

TEST(Codec, CyclicTwiceIsIdentityAndKeyMatters) {
  Bytes orig(300);
  for (std::size_t i = 0; i < orig.size(); ++i) orig[i] = static_cast<std::uint8_t>(i);
  Bytes b = orig;
  cyclicCode(b, 0x12345678);
  EXPECT_NE(b, orig);
  Bytes other = orig;
  cyclicCode(other, 0x12345679);
  EXPECT_NE(b, other);
  cyclicCode(b, 0x12345678);
  EXPECT_EQ(b, orig);
}

TEST(Layout, AlignBlockStart) {
  struct Case {
    const Layout* layout;
    std::uint64_t pos;
    std::uint64_t want;
  };
  for (const auto& c : {Case{&Layout::ansi(), 0x1070 - 100, 0x1000}, Case{&Layout::unicode(), 0x1070 - 100, 0x1000},
                        Case{&Layout::unicode(), 63, 0}, Case{&Layout::unicode4k(), 0x2FE8 - 4000, 0x2000}})
    EXPECT_EQ(c.layout->alignBlockStart(c.pos), c.want) << layoutName(c.layout->kind) << " " << c.pos;
}

TEST(Inflate, RealCompressedBlockAndTruncatedStream) {
  QM_REQUIRE_FIXTURE(path, "fragments/libpff/data_block.3");
  const Bytes block = test::readWholeFile(path);
  ASSERT_EQ(block.size(), 8192u);
  const std::uint16_t stored = loadLe16(block.data() + block.size() - 24);
  ASSERT_EQ(stored, 7992u);
  ByteView data(block.data(), stored);
  ASSERT_TRUE(looksCompressed(data));
  auto out = inflateBlock(data);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 11866u);
  // A stream that needs more input than it was given fails; so does a bound
  // smaller than the real output.
  EXPECT_FALSE(inflateBlock(data.first(stored / 2)));
  EXPECT_FALSE(inflateBlock(data, 4096));
}

TEST(StoreFile, ShortReadsAreReported) {
  QM_REQUIRE_FIXTURE(path, "fragments/libpff/file_header.1");
  std::error_code ec;
  auto f = StoreFile::open(path, ec);
  ASSERT_TRUE(f) << ec.message();
  EXPECT_EQ(f->size(), 512u);
  EXPECT_TRUE(f->read(4096, 64).empty());
  EXPECT_EQ(f->read(500, 64).size(), 12u);
  Bytes buf(64, 0xAA);
  EXPECT_EQ(f->readAt(500, buf), 12u);
  EXPECT_EQ(buf[63], 0);
  EXPECT_FALSE(StoreFile::open("/nonexistent/store.ost", ec));
  EXPECT_TRUE(ec);
}

// Small reads are served from a window of the file kept per thread.  What a
// read gives must not depend on it: reads near the window's edges, past the
// end of the file, large ones, and reads of two files in turn at the same
// places (each file its own bytes) give what the file holds, zeros after it.
TEST(StoreFile, ReadsGiveTheFileWhateverTheWindowHolds) {
  auto patterned = [](std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 251);
    return b;
  };
  const Bytes oneBytes = patterned(50'000, 1), otherBytes = patterned(20'011, 7);
  const auto one = test::memoryFile(oneBytes), other = test::memoryFile(otherBytes);
  ASSERT_TRUE(one && other);
  struct Case {
    std::uint64_t offset;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {0, 64},        {64, 512},      {4000, 200},    {4090, 12},   {8192, 64},   {12280, 4096},
      {16380, 8},     {20000, 64},    {20000, 4096},  {19990, 200}, {3, 1},       {49'990, 64},
      {50'000, 64},   {60'000, 64},   {100, 4097},    {0, 20'000},  {30'000, 64}, {30'064, 64},
      {29'000, 1000}, {44'000, 4096}, {45'000, 6000}, {0, 0},       {20'011, 1},  {12'288, 4096},
  };
  for (int pass = 0; pass < 3; ++pass) {
    // The last pass follows reads that lie far apart, after which the thread
    // reads without its window for a while.
    if (pass == 2)
      for (std::uint64_t i = 0; i < 600; ++i) {
        Bytes scattered(64);
        one->readAt((i * 17'000) % 49'000, scattered);
      }
    for (const auto& c : cases) {
      for (const auto* file : {one.get(), other.get()}) {
        const Bytes& held = file == one.get() ? oneBytes : otherBytes;
        SCOPED_TRACE(testing::Message() << "pass " << pass << " size " << held.size() << " at " << c.offset << " for "
                                        << c.size);
        Bytes got(c.size, 0xEE);
        const std::size_t real = c.offset < held.size() ? std::min(c.size, held.size() - c.offset) : 0;
        EXPECT_EQ(file->readAt(c.offset, got), real);
        Bytes want(c.size, 0);
        if (real) std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(c.offset), real, want.begin());
        EXPECT_EQ(got, want);
      }
    }
  }
}

}  // namespace
}  // namespace qm::store
