#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_time.h"
#include "base/text.h"

namespace qm::store {
namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Text, Utf16ToUtf8) {
  struct Case {
    Bytes in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{'H', 0, 'i', 0}, "Hi"},
      {{0xE9, 0x00}, "\xC3\xA9"},                      // U+00E9
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // U+1F600 as a surrogate pair
      {{0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},         // high surrogate without its pair
      {{0x00, 0xDE, 'y', 0}, "\xEF\xBF\xBDy"},         // lone low surrogate
      {{0x3D, 0xD8}, "\xEF\xBF\xBD"},                  // high surrogate at the very end
      {{'a', 0, 0, 0, 'b', 0}, "a"},                   // ends at U+0000
      {{'a', 0, 'b'}, "a"},                            // odd last byte ignored
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16leToUtf8(c.in), c.want);
}

// ASCII runs are copied several units at a time: a run of any length, ended
// by each kind of unit, comes out as the units taken one by one would.
TEST(Text, Utf16ToUtf8AsciiRunsOfEveryLength) {
  struct Stop {
    Bytes units;
    std::string want;
    bool ends = false;  // the text ends there
  };
  const std::vector<Stop> stops = {
      {{}, ""},
      {{0, 0, 'z', 0}, "", true},                      // U+0000
      {{0x7F, 0}, "\x7F"},                             // the last ASCII unit
      {{0x80, 0}, "\xC2\x80"},                         // the first that is not
      {{0x41, 0x01}, "\xC5\x81"},                      // U+0141: an ASCII low byte
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {{0x3D, 0xD8}, "\xEF\xBF\xBD"},                  // a lone high surrogate
  };
  for (std::size_t run = 0; run < 20; ++run)
    for (std::size_t s = 0; s < stops.size(); ++s) {
      Bytes in;
      std::string want;
      for (std::size_t k = 0; k < run; ++k) {
        const char c = static_cast<char>('a' + k % 26);
        in.push_back(static_cast<std::uint8_t>(c));
        in.push_back(0);
        want.push_back(c);
      }
      in.insert(in.end(), stops[s].units.begin(), stops[s].units.end());
      in.insert(in.end(), {'!', 0, 'b', 0});
      want += stops[s].want;
      if (!stops[s].ends) want += "!b";
      EXPECT_EQ(utf16leToUtf8(in), want) << "run " << run << ", stop " << s;
    }
}

TEST(Text, Utf8ToUtf16RoundTripAndInvalidInput) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(utf16leToUtf8(utf8ToUtf16le(text)), text);
  EXPECT_EQ(utf8ToUtf16le("\xC0\xAF"), (Bytes{0xFD, 0xFF, 0xFD, 0xFF}));  // overlong form
  EXPECT_EQ(sanitizeUtf8("a\xE6\x97"), "a\xEF\xBF\xBD\xEF\xBF\xBD");      // cut sequence
}

// One sequence at a position: its value and length, or length 0 for bytes
// that are no shortest-form encoding of a scalar value.
TEST(Text, DecodeUtf8AtOnePosition) {
  struct Case {
    std::string text;
    std::size_t at;
    char32_t value;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"a", 0, 'a', 1},
      {"x\xC3\xA9", 1, 0xE9, 2},
      {"\xE2\x82\xAC", 0, 0x20AC, 3},
      {"\xEF\xBF\xBD", 0, 0xFFFD, 3},  // a real U+FFFD is valid
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"\xC0\x80", 0, 0, 0},          // overlong
      {"\xE0\x80\xAF", 0, 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0, 0},  // past U+10FFFF
      {"\xE2\x82", 0, 0, 0},          // cut at the end
      {"\xE2x\xAC", 0, 0, 0},         // not a continuation byte
      {"\x80", 0, 0, 0},              // a continuation byte alone
      {"\xFF", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decodeUtf8At(c.text, c.at);
    EXPECT_EQ(got.length, c.length) << c.text;
    if (c.length) EXPECT_EQ(got.value, c.value) << c.text;
  }
}

TEST(Text, CodePagesBothWays) {
  struct Case {
    std::uint32_t codePage;
    Bytes stored;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {1252,
       {'G', 'r', 0xFC, 0xDF, 'e'},
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {1252, {0x80}, "\xE2\x82\xAC"},                                                       // euro sign
      {932, {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},  // 日本語
      {1251, {0xCF, 0xF0, 0xE8}, "\xD0\x9F\xD1\x80\xD0\xB8"},                               // При
      {936, {0xD6, 0xD0}, "\xE4\xB8\xAD"},                                                  // 中
      {28591, {0xE9}, "\xC3\xA9"},
      {65001, {0xC3, 0xA9}, "\xC3\xA9"},
      {20127, {'A', 'B'}, "AB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeCodePage(c.stored, c.codePage), c.utf8) << c.codePage;
    EXPECT_EQ(encodeCodePage(c.utf8, c.codePage), c.stored) << c.codePage;
  }
}

TEST(Text, CodePageFaults) {
  EXPECT_FALSE(decodeCodePage(bytes("abc"), 4242));
  EXPECT_FALSE(encodeCodePage("abc", 4242));
  EXPECT_FALSE(isKnownCodePage(0));
  EXPECT_TRUE(isKnownCodePage(932));
  // A lead byte cut by the end of the value, and one undefined byte.
  EXPECT_EQ(decodeCodePage(Bytes{'a', 0x93}, 932), "a\xEF\xBF\xBD");
  EXPECT_EQ(decodeCodePage(Bytes{'a', 0x81, 'b'}, 1252).value().substr(0, 1), "a");
  // Ends at the first zero byte.
  EXPECT_EQ(decodeCodePage(Bytes{'a', 0, 'b'}, 1252), "a");
  // A character the code page cannot hold becomes '?'.
  EXPECT_EQ(encodeCodePage("x\xE6\x97\xA5y", 1252), bytes("x?y"));
}

TEST(Text, AnsiCodePageOfAnInternetCodePage) {
  struct Case {
    std::uint32_t label;
    std::optional<std::uint32_t> ansi;
  };
  const Case cases[] = {{1252, 1252},          {932, 932},           {50220, 932},          {51932, 932},
                        {20866, 1251},         {28591, 1252},        {28592, 1250},         {52936, 936},
                        {65001, std::nullopt}, {1200, std::nullopt}, {20127, std::nullopt}, {4242, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ansiCodePageFor(c.label), c.ansi) << c.label;
}

TEST(Text, MultiValuedStrings) {
  const std::vector<std::string> words = {"Red", "Gr\xC3\xBCn", ""};
  for (bool unicode : {true, false}) {
    const Bytes packed = encodeMultiValuedText(words, unicode, 1252);
    EXPECT_EQ(decodeMultiValuedText(packed, unicode, 1252), words) << unicode;
  }
  // Damaged: a count larger than the value, an offset past the end.
  EXPECT_TRUE(decodeMultiValuedText(Bytes{0xFF, 0xFF, 0, 0, 8, 0, 0, 0}, false, 1252).empty());
  Bytes bad = encodeMultiValuedText({"ab", "cd"}, false, 1252);
  bad[8] = 200;  // the second string starts past the end, so the first cannot end there
  EXPECT_TRUE(decodeMultiValuedText(bad, false, 1252).empty());
  EXPECT_TRUE(decodeMultiValuedText(Bytes{1, 0}, false, 1252).empty());
}

TEST(FileTime, UnixSeconds) {
  struct Case {
    std::uint64_t ticks;
    std::int64_t seconds;
  };
  for (const auto& c : {Case{116444736000000000ull, 0}, Case{125911584000000000ull, 946684800}, Case{0, -11644473600},
                        Case{116444735999999999ull, -1}, Case{116444736000000001ull, 0}})
    EXPECT_EQ(fileTimeToUnixSeconds(FileTime{c.ticks}), c.seconds) << c.ticks;
  EXPECT_EQ(unixSecondsToFileTime(946684800), FileTime{125911584000000000ull});
  EXPECT_EQ(unixSecondsToFileTime(-11644473600), FileTime{0});
  EXPECT_FALSE(unixSecondsToFileTime(-11644473601));
  EXPECT_EQ(fileTimeToUnixSeconds(FileTime{~0ull}), 1833029933770);  // no overflow at the top
  // Dates end with the year 9999: what lies above is no usable time.
  EXPECT_EQ(formatIso8601Utc(FileTime{kFileTimeYear10000 - kTicksPerSecond}), "9999-12-31T23:59:59Z");
  EXPECT_EQ(usableUnixSeconds(FileTime{kFileTimeYear10000 - 1}), 253402300799);
  for (const std::uint64_t ticks : {kFileTimeYear10000, std::uint64_t{0x8000000000000000ull}, ~std::uint64_t{0}})
    EXPECT_FALSE(usableUnixSeconds(FileTime{ticks})) << ticks;
  EXPECT_EQ(usableUnixSeconds(FileTime{0}), -11644473600);
}

TEST(FileTime, Iso8601BothWays) {
  struct Case {
    std::uint64_t ticks;
    const char* text;
  };
  for (const auto& c :
       {Case{125911584000000000ull, "2000-01-01T00:00:00Z"}, Case{0, "1601-01-01T00:00:00Z"},
        Case{116444736000000000ull - 10000000, "1969-12-31T23:59:59Z"},
        Case{132539328000000000ull, "2021-01-01T00:00:00Z"}, Case{126278784000000000ull, "2001-03-01T00:00:00Z"}}) {
    EXPECT_EQ(formatIso8601Utc(FileTime{c.ticks}), c.text);
    EXPECT_EQ(parseIso8601Utc(c.text), FileTime{c.ticks}) << c.text;
  }
  EXPECT_EQ(parseIso8601Utc("2000-01-01 00:00:00.5"), FileTime{125911584005000000ull});
  for (const char* bad : {"", "2000-01-01", "2000-13-01T00:00:00Z", "2001-02-29T00:00:00Z", "2000-01-01T00:00:00Zx"})
    EXPECT_FALSE(parseIso8601Utc(bad)) << bad;
  EXPECT_TRUE(parseIso8601Utc("2000-02-29T12:00:00Z"));
  EXPECT_EQ(readFileTime(Bytes{0, 0x40, 0xDD, 0xA3, 0x57, 0x45, 0xB3, 0x0C}), FileTime{0x0CB34557A3DD4000ull});
  EXPECT_FALSE(readFileTime(Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace qm::store
