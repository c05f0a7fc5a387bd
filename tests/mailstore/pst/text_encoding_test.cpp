// Text as a store writes it: UTF-16LE with surrogate pairs, or 8-bit in a
// code page with '?' for what the code page lacks.
#include <gtest/gtest.h>

#include "mailstore/pst/text_encoding.h"

namespace qm::mailstore::pst {
namespace {

TEST(TextEncoding, Utf16KeepsEveryCharacterAndReplacesBrokenUtf8) {
  EXPECT_EQ(utf8ToUtf16le("A\xC3\xA9"), (Bytes{'A', 0, 0xE9, 0}));
  EXPECT_EQ(utf8ToUtf16le("\xF0\x9F\x98\x80"), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));  // U+1F600
  EXPECT_EQ(utf8ToUtf16le("a\xFF"
                          "b"),
            (Bytes{'a', 0, 0xFD, 0xFF, 'b', 0}));
  EXPECT_EQ(utf8ToUtf16le("\xE2\x82"), (Bytes{0xFD, 0xFF}));  // cut short at the end
  // Runs of ASCII go eight at a time: other characters anywhere around such a
  // run, and runs of every length, come out as they do one at a time.
  for (std::size_t before = 0; before < 20; ++before)
    for (std::size_t after = 0; after < 10; ++after) {
      const std::string text = std::string(before, 'x') + "\xC3\xA9" + std::string(after, 'y') + "\xFF";
      Bytes expected;
      for (std::size_t i = 0; i < before; ++i) expected.insert(expected.end(), {'x', 0});
      expected.insert(expected.end(), {0xE9, 0});
      for (std::size_t i = 0; i < after; ++i) expected.insert(expected.end(), {'y', 0});
      expected.insert(expected.end(), {0xFD, 0xFF});
      EXPECT_EQ(utf8ToUtf16le(text), expected) << before << " " << after;
    }
}

TEST(TextEncoding, CodePagesMapWhatTheyHold) {
  struct Case {
    std::uint32_t codePage;
    const char* text;
    Bytes expected;
  };
  const Case cases[] = {
      {1252, "caf\xC3\xA9 \xE2\x82\xAC", {'c', 'a', 'f', 0xE9, ' ', 0x80}},
      {1252, "\xE4\xB8\xAD", {'?'}},
      {932, "\xE3\x81\x82", {0x82, 0xA0}},  // HIRAGANA A in Shift-JIS
      {1251, "\xD0\x96", {0xC6}},           // CYRILLIC ZHE
      {65001, "\xC3\xA9", {0xC3, 0xA9}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToCodePage(c.text, c.codePage), c.expected) << c.codePage << " " << c.text;
  TextEncoding ansi(false, 1252);
  EXPECT_EQ(ansi.stringType(), store::PropType::String8);
  EXPECT_EQ(TextEncoding(true, 1252).stringType(), store::PropType::String);
}

}  // namespace
}  // namespace qm::mailstore::pst
