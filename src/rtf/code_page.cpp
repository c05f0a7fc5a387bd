/*
 * Decodes 8-bit text of Windows code pages into UTF-8 through iconv, caching one converter per
 * code page in the decoder. append asks converterFor for a handle; converterFor maps the code page
 * to an iconv name, opens it once and falls back to the 1252 converter when opening fails. Bytes
 * iconv rejects become U+FFFD one at a time, and appendUtf8 encodes those replacements and the
 * output of the no-converter path.
 */
#include "rtf/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace qm::rtf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Pages without an explicit case map by range or by prefix: 28592 gives "ISO-8859-2", 1251 gives
// "WINDOWS-1251", and 932 falls through to "CP932".
std::string iconvName(std::uint32_t codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 20127:
      return "ASCII";
    case 950:
      return "BIG5";
    case 1361:
      return "JOHAB";
    case 10000:
      return "MACINTOSH";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    case 50220:
      return "ISO-2022-JP";
    case 54936:
      return "GB18030";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage >= 1250 && codePage <= 1258) return "WINDOWS-" + std::to_string(codePage);
  return "CP" + std::to_string(codePage);
}

}  // namespace

std::uint32_t codePageOfCharset(std::int32_t charset) {
  switch (charset) {
    case 0:
      return 1252;  // ANSI_CHARSET is Western, whatever \ansicpg says
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    case 255:
      return 850;
    default:
      return 0;  // DEFAULT, SYMBOL, unknown: the document's code page
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  // Surrogate halves and values past U+10FFFF become U+FFFD before the byte count is chosen; for
  // example 0xE9 yields the two bytes C3 A9.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

CodePageDecoder::~CodePageDecoder() {
  // Entries holding the -1 sentinel mark code pages whose open failed and own no converter.
  for (auto& [codePage, converter] : m_converters)
    if (converter != reinterpret_cast<void*>(-1)) ::iconv_close(static_cast<iconv_t>(converter));
}

void* CodePageDecoder::converterFor(std::uint32_t codePage) {
  if (auto it = m_converters.find(codePage); it != m_converters.end()) return it->second;
  iconv_t converter = ::iconv_open("UTF-8", iconvName(codePage).c_str());
  // The fallback is fetched before the failed page is stored as -1, so later lookups of that page
  // hit the cache and append redirects them to 1252; a failed 1252 is itself stored and returned
  // as -1, which ends the recursion.
  if (converter == reinterpret_cast<iconv_t>(-1) && codePage != 1252) {
    void* fallback = converterFor(1252);
    m_converters[codePage] = reinterpret_cast<void*>(-1);
    return fallback;
  }
  m_converters[codePage] = converter;
  return converter;
}

void CodePageDecoder::append(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  if (bytes.empty()) return;
  void* handle = converterFor(codePage);
  if (handle == reinterpret_cast<void*>(-1)) handle = converterFor(1252);
  if (handle == reinterpret_cast<void*>(-1)) {
    // No converter at all: ASCII passes, the rest is unreadable.
    for (char c : bytes)
      appendUtf8(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : kReplacement);
    return;
  }
  auto converter = static_cast<iconv_t>(handle);
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    // Output iconv produced before stopping is flushed before the error is examined; E2BIG only
    // means the 1024-byte buffer filled, so the loop goes on with an empty buffer.
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (rc == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a lead byte without its trail byte): one byte is
      // replaced and the rest goes on.
      appendUtf8(out, kReplacement);
      ++in;
      --inLeft;
      ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace qm::rtf
