#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "base/crc.h"
#include "store/ndb/codec.h"
#include "store/ndb/inflate.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_file.h"
#include "support/fixtures.h"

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

}  // namespace
}  // namespace qm::store
