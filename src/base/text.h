// Text of store values: UTF-16LE and Windows code pages to and from UTF-8.
// Text inside the core is UTF-8; these are the only conversions at the store
// boundary (code pages through iconv).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qm {

inline constexpr std::uint32_t kDefaultLegacyCodePage = 1252;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;
inline constexpr std::uint32_t kCodePageUtf16le = 1200;

// UTF-16LE to UTF-8.  Ends at the first U+0000 unit or the end of the bytes
// (an odd last byte is ignored); an unpaired surrogate becomes U+FFFD.
std::string utf16leToUtf8(ByteView units);

// UTF-8 to UTF-16LE without terminator; invalid UTF-8 becomes U+FFFD.
Bytes utf8ToUtf16le(std::string_view text);
// The same, appended to `out`.
void appendUtf16le(std::string_view text, Bytes& out);

// The UTF-8 sequence at text[i] (i < text.size()): its scalar value and its
// length in bytes; a length of 0 when the bytes there are no valid,
// shortest-form encoding of a scalar value (an overlong form, a surrogate, a
// value past U+10FFFF, a cut sequence).
struct Utf8Char {
  char32_t value = 0;
  std::size_t length = 0;
};
Utf8Char decodeUtf8At(std::string_view text, std::size_t i);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view text);

// The longest prefix of `text` of at most maxBytes bytes that does not cut a
// UTF-8 sequence in two.
std::string_view truncateUtf8(std::string_view text, std::size_t maxBytes);

// Whether iconv knows the Windows code page (932, 1252, 65001, 20127 ...).
bool isKnownCodePage(std::uint32_t codePage);

// The Windows ANSI code page that 8-bit MAPI strings of a message labelled
// with `codePage` are held in: an Internet code page is replaced by the
// Windows code page of its script family (ISO-2022-JP and EUC-JP by 932,
// KOI8-R by 1251, ISO-8859-1 by 1252 ...); a Windows code page stays as it
// is.  Empty for labels that say nothing about 8-bit strings (UTF-8, UTF-16,
// UTF-7, US-ASCII) and for code pages iconv does not know.
std::optional<std::uint32_t> ansiCodePageFor(std::uint32_t codePage);

// 8-bit text in a Windows code page to UTF-8.  Ends at the first zero byte;
// a byte sequence the code page does not define becomes U+FFFD.  Empty when
// the code page is unknown.
std::optional<std::string> decodeCodePage(ByteView text, std::uint32_t codePage);

// UTF-8 to a Windows code page; characters the code page cannot hold become
// '?'.  Empty when the code page is unknown.
std::optional<Bytes> encodeCodePage(std::string_view utf8, std::uint32_t codePage);

// The entries of a multi-valued variable-size value ([MS-PST] 2.3.3.4.2: a
// count, an offset per entry, then the entries), up to the first entry whose
// offsets do not fit the value.  The views point into `value`.
std::vector<ByteView> splitMultiValued(ByteView value);

// The strings of a multi-valued text value (PtypMultipleString8 or
// PtypMultipleUnicode as a heap holds it, [MS-PST] 2.3.3.4.2: a count, an
// offset per string, then the strings).  Every read is bounded by the value;
// a string whose offsets do not fit ends the list.
std::vector<std::string> decodeMultiValuedText(ByteView value, bool unicode, std::uint32_t codePage);

// The inverse: the count-prefixed layout of decodeMultiValuedText.
Bytes encodeMultiValuedText(const std::vector<std::string>& strings, bool unicode, std::uint32_t codePage);

}  // namespace qm
