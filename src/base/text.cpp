#include "base/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace qm {

Utf8Char decodeUtf8At(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t c = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0)
    length = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    length = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    length = 4, c = b0 & 0x07, min = 0x10000;
  else
    return {};
  if (text.size() - i < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i past it.  Invalid input
// gives U+FFFD and advances by one byte.
char32_t nextUtf8(std::string_view text, std::size_t& i) {
  const Utf8Char c = decodeUtf8At(text, i);
  if (c.length == 0) {
    ++i;
    return kReplacement;
  }
  i += c.length;
  return c.value;
}

// iconv's name for a Windows code page; empty when there is none.
std::string iconvName(std::uint32_t codePage) {
  switch (codePage) {
    case 20127:
      return "ASCII";
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 12000:
      return "UTF-32LE";
    case 12001:
      return "UTF-32BE";
    case 65000:
      return "UTF-7";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 54936:
      return "GB18030";
    case 52936:
      return "HZ-GB-2312";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 20932:
      return "EUC-JP";
    case 51932:
      return "EUC-JP-MS";
    case 51936:
      return "EUC-CN";
    case 51949:
      return "EUC-KR";
    case 50220:
    case 50221:
    case 50222:
      return "ISO-2022-JP";
    case 50225:
      return "ISO-2022-KR";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 10000:
      return "MACINTOSH";
    case 10007:
      return "MAC-CYRILLIC";
    case 874:
      return "CP874";
    case 1361:
      return "JOHAB";
    case 20936:
      return "GB2312";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  if ((codePage >= 1250 && codePage <= 1258) || (codePage >= 437 && codePage <= 869))
    return "CP" + std::to_string(codePage);
  return {};
}

// One iconv descriptor per direction and code page, kept per thread: iconv_t
// is not safe to share, and opening one per value would cost more than the
// conversion.  A code page iconv does not know is remembered as such.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

iconv_t converterFor(std::uint32_t codePage, bool toUtf8) {
  struct Slot {
    std::uint32_t codePage;
    bool toUtf8;
    std::unique_ptr<Converter> conv;  // null: unknown code page
  };
  thread_local std::vector<Slot> cache;
  auto it = std::find_if(cache.begin(), cache.end(),
                         [&](const Slot& s) { return s.codePage == codePage && s.toUtf8 == toUtf8; });
  if (it == cache.end()) {
    const std::string name = iconvName(codePage);
    std::unique_ptr<Converter> conv;
    if (!name.empty()) {
      conv = toUtf8 ? std::make_unique<Converter>("UTF-8", name) : std::make_unique<Converter>(name, "UTF-8");
      if (!conv->valid()) conv.reset();
    }
    if (cache.size() >= 16) cache.erase(cache.begin());
    cache.push_back({codePage, toUtf8, std::move(conv)});
    it = cache.end() - 1;
  }
  return it->conv ? it->conv->get() : nullptr;
}

// Runs iconv over the whole input; a sequence it cannot convert becomes
// `replacement`, and skip(rest) input bytes are stepped over.
template <class Skip>
std::string runIconv(iconv_t cd, std::string_view input, std::string_view replacement, Skip skip) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  std::string out(input.size() * 2 + 16, '\0');
  std::size_t used = 0;
  char* in = const_cast<char*>(input.data());  // iconv's signature; it does not write the input
  std::size_t inLeft = input.size();
  auto room = [&](std::size_t need) {
    if (out.size() - used < need) out.resize(std::max(out.size() * 2, used + need));
  };
  while (inLeft > 0) {
    char* dst = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    used = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      room(out.size());
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut by the end of the input.
    room(replacement.size());
    std::copy(replacement.begin(), replacement.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
    used += replacement.size();
    const std::size_t n = std::max<std::size_t>(1, std::min(inLeft, skip(std::string_view(in, inLeft))));
    in += n;
    inLeft -= n;
  }
  while (true) {  // the closing shift sequence of stateful encodings
    char* dst = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t rc = iconv(cd, nullptr, nullptr, &dst, &outLeft);
    used = out.size() - outLeft;
    if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
      room(out.size());
      continue;
    }
    break;
  }
  out.resize(used);
  return out;
}

// Code pages in which every byte below 0x80 stands for its ASCII character,
// so that pure ASCII text needs no conversion.
bool asciiCompatible(std::uint32_t codePage) {
  switch (codePage) {
    case 1200:
    case 1201:
    case 12000:
    case 12001:
    case 65000:
    case 52936:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
      return false;
    default:
      return true;
  }
}

// How many of the `n` UTF-16LE units at `p` are ASCII (1..0x7F) before the
// first that is not; four units at a time where they are.
std::size_t asciiUnits(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kNotAscii = 0xFF80FF80FF80FF80u;
  constexpr std::uint64_t kOnes = 0x0001000100010001u;
  constexpr std::uint64_t kTops = 0x8000800080008000u;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t w = loadLe64(p + 2 * i);
    // A unit of 0 borrows in `w - kOnes` and shows in its top bit.
    if ((w & kNotAscii) != 0 || ((w - kOnes) & ~w & kTops) != 0) break;
  }
  for (; i < n; ++i) {
    const std::uint16_t unit = loadLe16(p + 2 * i);
    if (unit == 0 || unit >= 0x80) break;
  }
  return i;
}

}  // namespace

std::string utf16leToUtf8(ByteView units) {
  std::string out;
  out.reserve(units.size() / 2 + units.size() / 8);
  const std::size_t n = units.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    if (const std::size_t run = asciiUnits(units.data() + 2 * i, n - i)) {
      const std::size_t at = out.size();
      out.resize(at + run);
      for (std::size_t k = 0; k < run; ++k) out[at + k] = static_cast<char>(units[2 * (i + k)]);
      i += run;
      if (i == n) break;
    }
    char32_t c = loadLe16(units.data() + 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const char32_t lo = i + 1 < n ? loadLe16(units.data() + 2 * (i + 1)) : 0;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

Bytes utf8ToUtf16le(std::string_view text) {
  Bytes out;
  appendUtf16le(text, out);
  return out;
}

void appendUtf16le(std::string_view text, Bytes& out) {
  const std::size_t need = out.size() + text.size() * 2;
  if (out.capacity() < need) out.reserve(std::max(need, 2 * out.capacity()));
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = nextUtf8(text, i);
    if (c >= 0x10000) {
      appendLe16(out, static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      appendLe16(out, static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      appendLe16(out, static_cast<std::uint16_t>(c));
    }
  }
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendUtf8(out, nextUtf8(text, i));
  return out;
}

std::string_view truncateUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  // Step back over continuation bytes to the start of the sequence that would be cut.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

bool isKnownCodePage(std::uint32_t codePage) { return converterFor(codePage, true) != nullptr; }

std::optional<std::uint32_t> ansiCodePageFor(std::uint32_t codePage) {
  switch (codePage) {
    case 65001:
    case 65000:
    case 1200:
    case 1201:
    case 12000:
    case 12001:
    case 20127:
      return std::nullopt;
    case 50220:
    case 50221:
    case 50222:
    case 51932:
    case 20932:
    case 10001:
      codePage = 932;
      break;
    case 52936:
    case 51936:
    case 20936:
    case 10008:
      codePage = 936;
      break;
    case 50225:
    case 51949:
    case 10003:
      codePage = 949;
      break;
    case 10002:
      codePage = 950;
      break;
    case 28592:
      codePage = 1250;
      break;
    case 28595:
    case 20866:
    case 21866:
    case 10007:
      codePage = 1251;
      break;
    case 28591:
    case 28605:
      codePage = 1252;
      break;
    case 28597:
      codePage = 1253;
      break;
    case 28593:
    case 28599:
      codePage = 1254;
      break;
    case 28598:
    case 38598:
      codePage = 1255;
      break;
    case 28596:
      codePage = 1256;
      break;
    case 28594:
    case 28603:
      codePage = 1257;
      break;
    case 28601:
      codePage = 874;
      break;
    default:
      break;
  }
  if (!isKnownCodePage(codePage)) return std::nullopt;
  return codePage;
}

std::optional<std::string> decodeCodePage(ByteView text, std::uint32_t codePage) {
  std::size_t length = 0;
  if (codePage == kCodePageUtf16le) return utf16leToUtf8(text);
  while (length < text.size() && text[length] != 0) ++length;
  const std::string_view input(reinterpret_cast<const char*>(text.data()), length);
  if (codePage == kCodePageUtf8) return sanitizeUtf8(input);
  const iconv_t cd = converterFor(codePage, true);
  if (!cd) return std::nullopt;
  if (asciiCompatible(codePage) && std::all_of(input.begin(), input.end(), [](char c) { return (c & 0x80) == 0; }))
    return std::string(input);
  return runIconv(cd, input, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

std::optional<Bytes> encodeCodePage(std::string_view utf8, std::uint32_t codePage) {
  if (codePage == kCodePageUtf8) {
    const std::string clean = sanitizeUtf8(utf8);
    return Bytes(clean.begin(), clean.end());
  }
  if (codePage == kCodePageUtf16le) return utf8ToUtf16le(utf8);
  const iconv_t cd = converterFor(codePage, false);
  if (!cd) return std::nullopt;
  const std::string clean = sanitizeUtf8(utf8);
  if (asciiCompatible(codePage) && std::all_of(clean.begin(), clean.end(), [](char c) { return (c & 0x80) == 0; }))
    return Bytes(clean.begin(), clean.end());
  // An unmappable character is skipped whole (its UTF-8 length) and becomes '?'.
  const std::string out = runIconv(cd, clean, "?", [](std::string_view rest) {
    std::size_t i = 0;
    nextUtf8(rest, i);
    return i;
  });
  return Bytes(out.begin(), out.end());
}

std::vector<ByteView> splitMultiValued(ByteView value) {
  std::vector<ByteView> out;
  const auto count = readLe32(value, 0);
  // Each entry needs at least its 4-byte offset: a count beyond that is damage.
  if (!count || *count > (value.size() - 4) / 4) return out;
  out.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::uint32_t start = loadLe32(value.data() + 4 + 4 * std::size_t{i});
    const std::uint32_t end =
        i + 1 < *count ? loadLe32(value.data() + 8 + 4 * std::size_t{i}) : static_cast<std::uint32_t>(value.size());
    if (start > end || end > value.size()) break;
    out.push_back(value.subspan(start, end - start));
  }
  return out;
}

std::vector<std::string> decodeMultiValuedText(ByteView value, bool unicode, std::uint32_t codePage) {
  std::vector<std::string> out;
  for (const ByteView s : splitMultiValued(value))
    out.push_back(unicode ? utf16leToUtf8(s) : decodeCodePage(s, codePage).value_or(std::string{}));
  return out;
}

Bytes encodeMultiValuedText(const std::vector<std::string>& strings, bool unicode, std::uint32_t codePage) {
  std::vector<Bytes> encoded;
  encoded.reserve(strings.size());
  for (const auto& s : strings)
    encoded.push_back(unicode ? utf8ToUtf16le(s) : encodeCodePage(s, codePage).value_or(Bytes{}));
  Bytes out;
  appendLe32(out, static_cast<std::uint32_t>(strings.size()));
  std::size_t offset = 4 + 4 * strings.size();
  for (const auto& e : encoded) {
    appendLe32(out, static_cast<std::uint32_t>(offset));
    offset += e.size();
  }
  for (const auto& e : encoded) out.insert(out.end(), e.begin(), e.end());
  return out;
}

}  // namespace qm
