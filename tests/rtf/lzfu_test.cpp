/*
 * Tests the compressed-RTF codec through compressRtf, decompressRtf and storeRtfUncompressed,
 * built around the two worked example streams and their texts. Each stored form starts with a
 * 16-byte header whose fields the tests edit by offset: a compressed size at 0, a raw size at 4, a
 * type at 8 and a CRC at 12. decompressRtf returns an optional result holding the text and the
 * complete and crcMatches flags. Damaged streams are expected to yield what did decode, with those
 * flags cleared, and an empty result is expected only for a short header or an unknown type.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "rtf/lzfu.h"

namespace qm::rtf {
namespace {

// The worked examples of [MS-OXRTFCP] 4.1 and 4.2.
const Bytes kSimpleExample = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1,
                              0xc5, 0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32,
                              0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62,
                              0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0};
constexpr std::string_view kSimpleText = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";

const Bytes kCrossingExample = {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a,
                                0x46, 0x75, 0xe2, 0xd4, 0x4b, 0x51, 0x41, 0x00, 0x04, 0x20,
                                0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0};
constexpr std::string_view kCrossingText = "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}";

TEST(Lzfu, PublishedExamplesBothWays) {
  struct Case {
    const Bytes* stored;
    std::string_view text;
  };
  // Each case is checked both ways, and compressRtf must reproduce the stored bytes exactly, not
  // just something that decodes to the same text, so the encoder's choice of matches is pinned
  // too.
  for (const auto& c : {Case{&kSimpleExample, kSimpleText}, Case{&kCrossingExample, kCrossingText}}) {
    const auto decoded = decompressRtf(*c.stored);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(decoded->text, c.text);
    EXPECT_TRUE(decoded->complete);
    EXPECT_TRUE(decoded->crcMatches);
    // The text is streamed into the message so a failure shows which of the two cases broke.
    EXPECT_EQ(compressRtf(c.text), *c.stored) << c.text;
  }
}

TEST(Lzfu, RoundTripsLongAndRepetitiveText) {
  std::string text = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n";
  // Multiplying by 7919 modulo 1000 gives the lines different numbers, so the body is repetitive
  // but not a single period.
  for (int i = 0; i < 2000; ++i) text += "\\par Line " + std::to_string(i * 7919 % 1000) + " of the body\r\n";
  // A long run, embedded NUL bytes and bytes above 0x7F check that the codec handles arbitrary
  // bytes, not only printable RTF.
  text += std::string(5000, 'a') + std::string(3, '\0') + "\xff\xfe}";
  const Bytes packed = compressRtf(text);
  // Bounds the ratio so a round trip that merely stored literals would fail.
  EXPECT_LT(packed.size(), text.size() / 3);
  const auto decoded = decompressRtf(packed);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, text);
  EXPECT_TRUE(decoded->complete);
  EXPECT_TRUE(decoded->crcMatches);

  // Includes the empty string, which must still produce a header that decodes to an empty,
  // complete text.
  for (std::string_view tiny : {std::string_view{}, std::string_view{"x"}, std::string_view{"{\\rtf1"}}) {
    const auto back = decompressRtf(compressRtf(tiny));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, tiny);
    EXPECT_TRUE(back->complete);
  }
}

TEST(Lzfu, UncompressedFormIsReturnedAsIs) {
  const Bytes stored = storeRtfUncompressed("{\\rtf1 hi}");
  // A 16-byte header plus the 10 bytes of "{\rtf1 hi}".
  ASSERT_EQ(stored.size(), 16u + 10u);
  const auto decoded = decompressRtf(stored);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, "{\\rtf1 hi}");
  EXPECT_TRUE(decoded->complete);

  const Bytes cut(stored.begin(), stored.end() - 3);  // RAWSIZE larger than the bytes present
  const auto partial = decompressRtf(cut);
  ASSERT_TRUE(partial);
  // Cutting 3 of the 10 text bytes leaves 7, which is exactly "{\rtf1 ".
  EXPECT_EQ(partial->text, "{\\rtf1 ");
  EXPECT_FALSE(partial->complete);
}

TEST(Lzfu, DamagedStreamsDecodeWhatIsThereAndAppendNothing) {
  // Cut inside the final reference: everything before it, nothing invented.
  Bytes cut(kSimpleExample.begin(), kSimpleExample.end() - 1);
  auto decoded = decompressRtf(cut);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, kSimpleText);
  EXPECT_FALSE(decoded->complete);
  EXPECT_FALSE(decoded->crcMatches);

  // COMPSIZE smaller than the stream: decoding stops at the declared end.
  Bytes shortDeclared = kSimpleExample;
  // The declared size counts bytes after its own field, so 12 covers the rest of the header and 4
  // leaves only the first payload bytes, which decode to the 12 characters expected below.
  shortDeclared[0] = 12 + 4;  // control byte, one reference, half of the next one
  decoded = decompressRtf(shortDeclared);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, "{\\rtf1\\ansi\\");
  EXPECT_FALSE(decoded->complete);

  // A CRC that does not match is reported, the text still decoded.
  Bytes badCrc = kSimpleExample;
  // Flipping one bit of the CRC field leaves the payload untouched, so the text must still decode
  // in full.
  badCrc[12] ^= 1;
  decoded = decompressRtf(badCrc);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, kSimpleText);
  EXPECT_FALSE(decoded->crcMatches);

  // A huge RAWSIZE is not allocated: the output is bounded by the input.
  Bytes hugeRaw = kSimpleExample;
  // Sets the raw size to the largest 32-bit value. The capacity check below bounds the reserve at
  // 8 times the stored size.
  hugeRaw[4] = hugeRaw[5] = hugeRaw[6] = hugeRaw[7] = 0xFF;
  decoded = decompressRtf(hugeRaw);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, kSimpleText);
  EXPECT_LE(decoded->text.capacity(), 8 * kSimpleExample.size());
}

TEST(Lzfu, RejectsShortHeaderAndUnknownType) {
  EXPECT_FALSE(decompressRtf(Bytes(15, 0)));
  Bytes unknown = kSimpleExample;
  // Overwrites the first byte of the type field at offset 8.
  unknown[8] = 'X';
  EXPECT_FALSE(decompressRtf(unknown));
}

TEST(Lzfu, ReferenceIntoInitialDictionary) {
  // One control byte: a reference to offset 0, length 6, then the end marker at 213.
  Bytes stored = {0, 0, 0, 0, 6, 0, 0, 0, 0x4c, 0x5a, 0x46, 0x75, 0, 0, 0, 0, 0x03, 0x00, 0x04, 0x0d, 0x50};
  // The compressed size excludes its own 4 bytes: 21 stored bytes give 17.
  stored[0] = static_cast<std::uint8_t>(stored.size() - 4);
  const auto decoded = decompressRtf(stored);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, "{\\rtf1");
  EXPECT_TRUE(decoded->complete);
}

}  // namespace
}  // namespace qm::rtf
