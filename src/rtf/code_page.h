// 8-bit text of a Windows code page turned into UTF-8 (iconv).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qm::rtf {

// The Windows code page of an RTF \fcharsetN value; 0 when the charset means
// "the document's default" (DEFAULT, SYMBOL and unknown charsets).
std::uint32_t codePageOfCharset(std::int32_t charset);

// Converts bytes of Windows code pages to UTF-8, keeping one converter per
// code page.  Bytes that do not decode become U+FFFD; an unknown code page is
// read as 1252.  Not shared between threads.
class CodePageDecoder {
 public:
  CodePageDecoder() = default;
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  void append(std::string& out, std::string_view bytes, std::uint32_t codePage);

 private:
  void* converterFor(std::uint32_t codePage);
  std::map<std::uint32_t, void*> m_converters;
};

// Appends the UTF-8 form of `codePoint` (U+FFFD for surrogates and values
// past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace qm::rtf
