// UTF-8 to UTF-16LE by hand; UTF-8 to a code page through iconv.
#include "mailstore/pst/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qm::mailstore::pst {

namespace {

// Decodes one UTF-8 sequence; U+FFFD for a malformed one.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // A lead byte of 0x80–0xBF is a stray continuation byte (extra = -1); leads above 0xF4 would
  // start values past U+10FFFF.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0 || c > 0xF4) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 0x1F for two-byte, 0x0F for three-byte and 0x07 for
  // four-byte sequences.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // On a bad continuation byte, `i` stays on it, so that byte is decoded on its own next.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Maps code pages to iconv names; any other page becomes "CP" and its number, e.g. 1252 gives
// "CP1252".
std::string iconvName(std::uint32_t codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      return "CP" + std::to_string(codePage);
  }
}

}  // namespace

Bytes utf8ToUtf16le(std::string_view text) {
  // Every byte of UTF-8 gives at most two bytes of UTF-16 (a four-byte
  // sequence gives a surrogate pair, a malformed byte U+FFFD).
  Bytes out(text.size() * 2);
  std::uint8_t* to = out.data();
  auto put = [&](char32_t unit) {
    *to++ = static_cast<std::uint8_t>(unit);
    *to++ = static_cast<std::uint8_t>(unit >> 8);
  };
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, eight characters at a time.
    std::uint64_t eight = 0;
    // Takes eight bytes at a time while none has its high bit set, widening each to a UTF-16 unit
    // with a zero high byte.
    while (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080u) == 0)) {
      for (int k = 0; k < 8; ++k) {
        to[2 * k] = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
        to[2 * k + 1] = 0;
      }
      to += 16;
      i += 8;
    }
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      put(c);
      ++i;
      continue;
    }
    char32_t cp = nextCodePoint(text, i);
    // Above the BMP a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
    // and then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  // Trims the buffer to the units actually written, since the allocation was the upper bound.
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

Bytes utf8ToCodePage(std::string_view text, std::uint32_t codePage, std::uint64_t* replaced) {
  Bytes out;
  std::uint64_t unmapped = 0;
  iconv_t cd = iconv_open(iconvName(codePage).c_str(), "UTF-8");
  // A code page iconv does not know falls back to CP1252.
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("CP1252", "UTF-8");
  // With no converter at all, ASCII is kept and each non-ASCII sequence becomes one '?'.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        out.push_back(c);
        ++i;
        continue;
      }
      nextCodePoint(text, i);
      out.push_back('?');
      ++unmapped;
    }
    if (replaced) *replaced += unmapped;
    return out;
  }
  // Convert one code point at a time so that an unmappable one becomes '?'.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    nextCodePoint(text, i);
    // A copy, because iconv takes a non-const input pointer.
    std::string piece(text.substr(start, i - start));
    char buf[16];
    char* in = piece.data();
    std::size_t inLeft = piece.size();
    char* o = buf;
    std::size_t outLeft = sizeof buf;
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
      // Resets the converter's shift state after the failure, so the next code point starts clean.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
      ++unmapped;
      continue;
    }
    out.insert(out.end(), reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(o));
  }
  iconv_close(cd);
  if (replaced) *replaced += unmapped;
  return out;
}

}  // namespace qm::mailstore::pst
