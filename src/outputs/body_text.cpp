/*
 * Reduces mail bodies to plain UTF-8 text with LF line ends. htmlToText scans HTML once and feeds
 * text runs and decoded character references into TextBuilder. TextBuilder collapses white space,
 * drops invisible characters and turns block and cell tags into line breaks and tabs; its finish
 * then trims each line and the outer blank lines. decodeHtmlBody chooses how to decode stored HTML
 * bytes: first the internet code page, then a <meta> charset, then a UTF-8 validity test.
 * mailBodyText picks the plain, HTML or compressed RTF body and routes it to the matching
 * converter.
 */
#include "outputs/body_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/text.h"
#include "rtf/code_page.h"
#include "rtf/lzfu.h"
#include "rtf/rtf_convert.h"

namespace qm::outputs {

namespace {

// Only ASCII letters change, so bytes of multi-byte UTF-8 characters pass through untouched and
// the locale plays no part.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
  // Callers pass a pos no greater than text.size(), so the subtraction cannot wrap. prefix must
  // already be lower case, since only the text side is folded.
  if (text.size() - pos < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (asciiLower(text[pos + k]) != prefix[k]) return false;
  return true;
}

// HTML 4 names of U+00A0 ... U+00FF, in code point order.
constexpr std::array<std::string_view, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct NamedEntity {
  std::string_view name;
  char32_t codePoint;
};
constexpr std::array<NamedEntity, 26> kOtherEntities = {{
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"bull", 0x2022},   {"hellip", 0x2026},
    {"euro", 0x20AC},   {"trade", 0x2122},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
    {"zwnj", 0x200C},
}};

// A Latin-1 name maps by its index: the k-th name is U+00A0 plus k, so "copy" at index 9 gives
// U+00A9. The lookup is case-sensitive, which keeps "Agrave" and "agrave" apart.
std::optional<char32_t> namedEntity(std::string_view name) {
  for (std::size_t k = 0; k < kLatin1Entities.size(); ++k)
    if (kLatin1Entities[k] == name) return static_cast<char32_t>(0xA0 + k);
  for (const auto& e : kOtherEntities)
    if (e.name == name) return e.codePoint;
  return std::nullopt;
}

// Decodes the character reference at html[pos] ('&'); returns its code point
// and moves `pos` past it, or nullopt (pos unchanged) when it is not one.
std::optional<char32_t> readCharacterReference(std::string_view html, std::size_t& pos) {
  std::size_t i = pos + 1;
  if (i < html.size() && html[i] == '#') {
    ++i;
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    std::uint32_t value = 0;
    const std::size_t digitsStart = i;
    // At most eight digits are read, so the value fits in 32 bits even in hex; any further digits
    // stay in the text.
    while (i < html.size() && i - digitsStart < 8) {
      const char c = html[i];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
      ++i;
    }
    // A bare "&#" or "&#x" is no reference: pos stays put and the caller writes the '&' as text.
    if (i == digitsStart) return std::nullopt;
    // The semicolon is optional, so "&#65 " still gives 'A' and leaves the space in the text.
    if (i < html.size() && html[i] == ';') ++i;
    pos = i;
    // References to C1 controls mean the Windows-1252 characters there, as
    // browsers read them; NUL and out-of-range values become U+FFFD.
    static constexpr std::array<char32_t, 32> kCp1252High = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // For example, "&#x80;" takes entry 0 of the table instead of U+0080.
    if (value >= 0x80 && value <= 0x9F) return kCp1252High[value - 0x80];
    if (value == 0 || value > 0x10FFFF) return 0xFFFD;
    return static_cast<char32_t>(value);
  }
  // Named references are up to ten letters and digits, matched whole. "&ampx" fails because "ampx"
  // is no name; no prefix match is tried.
  std::size_t end = i;
  while (end < html.size() && end - i < 10 && std::isalnum(static_cast<unsigned char>(html[end]))) ++end;
  if (end == i) return std::nullopt;
  const auto cp = namedEntity(html.substr(i, end - i));
  if (!cp) return std::nullopt;
  // As with numeric references, the closing semicolon is consumed only when it is there.
  pos = end < html.size() && html[end] == ';' ? end + 1 : end;
  return cp;
}

bool isBlockElement(std::string_view name) {
  static constexpr std::array<std::string_view, 28> kBlocks = {
      "p",      "div",    "h1", "h2",         "h3",  "h4",   "h5",      "h6",     "ul",      "ol",
      "li",     "table",  "tr", "blockquote", "pre", "hr",   "address", "center", "section", "article",
      "header", "footer", "dl", "dt",         "dd",  "form", "caption", "body"};
  return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

// Elements whose content is not text of the page.
bool isHiddenElement(std::string_view name) {
  return name == "script" || name == "style" || name == "head" || name == "title" || name == "xml" ||
         name == "noscript" || name == "template";
}

// Builds the output text with one pending-space flag. Collapsible white space only sets the flag,
// and a single space is written before the next visible character unless the output is at a line
// start. lineBreak, blockBoundary and tab clear the flag, so no collapsed space survives next to
// them.
class TextBuilder {
 public:
  void character(char32_t cp, bool preformatted) {
    if (cp == 0xA0) {
      // A no-break space is a space that is never collapsed.
      if (m_pendingSpace && !atLineStart()) m_out += ' ';
      m_pendingSpace = false;
      m_out += ' ';
      return;
    }
    // Soft hyphens, zero-width characters and the byte order mark are dropped without touching the
    // pending space.
    if (cp == 0xAD || cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0xFEFF) return;
    if (!preformatted && (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f')) {
      m_pendingSpace = true;
      return;
    }
    if (preformatted && cp == '\r') return;  // CR LF and lone CR come as LF
    if (m_pendingSpace && !atLineStart()) m_out += ' ';
    m_pendingSpace = false;
    // Other control characters are dropped, but only after any pending space has been written.
    if (cp < 0x20 && cp != '\t' && cp != '\n') return;
    rtf::appendUtf8(m_out, cp);
  }
  void bytes(std::string_view utf8, bool preformatted) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const char c = utf8[i];
      // ASCII bytes go through character for white-space handling; every other byte starts a
      // visible character.
      if (static_cast<unsigned char>(c) < 0x80) {
        character(static_cast<char32_t>(c), preformatted);
      } else {
        if (m_pendingSpace && !atLineStart()) m_out += ' ';
        m_pendingSpace = false;
        // A multi-byte character is copied whole (the input is valid UTF-8);
        // only U+00A0 and the invisible ones above need looking at.
        std::size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        const std::string_view ch = utf8.substr(i, n);
        if (ch == "\xC2\xA0")
          m_out += ' ';  // a no-break space, never collapsed
        else if (ch != "\xC2\xAD" && ch != "\xE2\x80\x8B" && ch != "\xE2\x80\x8C" && ch != "\xE2\x80\x8D" &&
                 ch != "\xEF\xBB\xBF")
          m_out.append(ch);
        // The loop's own increment then steps past the character's last byte.
        i += n - 1;
      }
    }
  }
  void lineBreak() {
    m_pendingSpace = false;
    m_out += '\n';
  }
  // Unlike lineBreak, repeated boundaries add at most one newline, so "</p><p>" gives one line
  // end, not a blank line.
  void blockBoundary() {
    m_pendingSpace = false;
    if (!atLineStart()) m_out += '\n';
  }
  void tab() {
    m_pendingSpace = false;
    if (!atLineStart()) m_out += '\t';
  }
  std::string finish() {
    // Trailing white space of each line goes; blank lines at both ends go.
    std::string result;
    result.reserve(m_out.size());
    std::size_t pos = 0;
    // The <= bound also handles the segment after the last newline. For "a \n", the lines are "a"
    // and an empty last line, giving "a\n", which the trim below reduces to "a".
    while (pos <= m_out.size()) {
      std::size_t end = m_out.find('\n', pos);
      if (end == std::string::npos) end = m_out.size();
      std::string_view line(m_out.data() + pos, end - pos);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      result.append(line);
      if (end < m_out.size()) result += '\n';
      pos = end + 1;
    }
    // After the per-line trim, blank lines at the ends are bare runs of '\n', so only those are
    // cut; inner blank lines stay.
    const auto first = result.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    const auto last = result.find_last_not_of('\n');
    return result.substr(first, last - first + 1);
  }

 private:
  bool atLineStart() const { return m_out.empty() || m_out.back() == '\n'; }
  std::string m_out;
  bool m_pendingSpace = false;
};

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = asciiLower(c);
  return out;
}

// The Windows code page of a MIME charset name; nullopt when unknown.
std::optional<std::uint32_t> codePageOfCharsetName(std::string name) {
  name = lowerAscii(name);
  struct Entry {
    std::string_view name;
    std::uint32_t codePage;
  };
  static constexpr std::array<Entry, 22> kNames = {{
      {"utf-8", 65001},       {"utf8", 65001},         {"us-ascii", 20127}, {"iso-8859-1", 28591}, {"latin1", 28591},
      {"shift_jis", 932},     {"shift-jis", 932},      {"sjis", 932},       {"x-sjis", 932},       {"euc-jp", 51932},
      {"iso-2022-jp", 50220}, {"gb2312", 936},         {"gbk", 936},        {"gb18030", 54936},    {"big5", 950},
      {"euc-kr", 949},        {"ks_c_5601-1987", 949}, {"koi8-r", 20866},   {"koi8-u", 21866},     {"utf-16", 1200},
      {"utf-16le", 1200},     {"tis-620", 874},
  }};
  for (const auto& e : kNames)
    if (e.name == name) return e.codePage;
  if (name.starts_with("windows-")) {
    // At most five digits are accepted, so stoul cannot throw; "windows-1251" gives 1251.
    const auto number = name.substr(8);
    if (!number.empty() && number.size() <= 5 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return static_cast<std::uint32_t>(std::stoul(number));
  }
  if (name.starts_with("iso-8859-")) {
    const auto number = name.substr(9);
    if (!number.empty() && number.size() <= 2 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 28590 + static_cast<std::uint32_t>(std::stoul(number));
  }
  return std::nullopt;
}

// The charset a document declares in its first few kilobytes
// (<meta charset=...> or <meta http-equiv content="...; charset=...">).
std::optional<std::uint32_t> declaredCodePage(ByteView stored) {
  // Only the first 8192 bytes are searched. They are lower-cased and read byte by byte, whatever
  // their encoding.
  const std::string head = lowerAscii(
      std::string_view(reinterpret_cast<const char*>(stored.data()), std::min<std::size_t>(stored.size(), 8192)));
  // Each "charset" is tried in turn. One without a following '=', or one naming an unknown
  // charset, moves the search on, so a later declaration can still match.
  for (std::size_t pos = head.find("charset"); pos != std::string::npos; pos = head.find("charset", pos + 7)) {
    std::size_t i = pos + 7;
    while (i < head.size() && isHtmlSpace(head[i])) ++i;
    if (i >= head.size() || head[i] != '=') continue;
    ++i;
    while (i < head.size() && (isHtmlSpace(head[i]) || head[i] == '"' || head[i] == '\'')) ++i;
    std::size_t end = i;
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
                                 head[end] == '_' || head[end] == ':' || head[end] == '.'))
      ++end;
    if (auto cp = codePageOfCharsetName(head.substr(i, end - i))) return cp;
  }
  return std::nullopt;
}

// When the given code page fails to decode, the default legacy code page is tried; when that also
// fails, the result is empty.
std::string bytesInCodePage(ByteView bytes, std::uint32_t codePage) {
  if (codePage == kCodePageUtf8) {
    return sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  if (codePage == kCodePageUtf16le) return utf16leToUtf8(bytes);
  if (auto text = decodeCodePage(bytes, codePage)) return std::move(*text);
  return decodeCodePage(bytes, kDefaultLegacyCodePage).value_or(std::string{});
}

// Line ends as LF, and nothing that is not valid UTF-8.
std::string normalizeLineEnds(std::string_view text) {
  // The text is sanitized first, so the CR scan runs on valid UTF-8. CR LF and a lone CR each
  // become one LF.
  const std::string clean = sanitizeUtf8(text);
  std::string out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if (clean[i] == '\r') {
      out += '\n';
      if (i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
    } else {
      out += clean[i];
    }
  }
  return out;
}

}  // namespace

// preDepth counts open <pre> elements, and white space is kept while it is above zero. cellsInRow
// counts the cells since the last <tr> or </tr>, so every cell after the first gets a tab.
std::string htmlToText(std::string_view html) {
  TextBuilder text;
  int preDepth = 0;
  int cellsInRow = 0;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    // An '&' that starts no known reference is written as a literal '&'.
    if (c == '&') {
      std::size_t next = i;
      if (const auto cp = readCharacterReference(html, next)) {
        text.character(*cp, preDepth > 0);
        i = next;
      } else {
        text.character('&', preDepth > 0);
        ++i;
      }
      continue;
    }
    if (c != '<') {
      // A whole run up to the next markup or reference is handed over at once.
      std::size_t end = html.find_first_of("<&", i);
      if (end == std::string_view::npos) end = html.size();
      text.bytes(html.substr(i, end - i), preDepth > 0);
      i = end;
      continue;
    }
    // Markup.
    if (html.compare(i, 4, "<!--") == 0) {
      const auto end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t j = i + 1;
    const bool closing = j < html.size() && html[j] == '/';
    if (closing) ++j;
    const std::size_t nameStart = j;
    // A tag name starts with a letter: "3 <4" is text.
    if (j < html.size() && std::isalpha(static_cast<unsigned char>(html[j])))
      while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == ':')) ++j;
    // "<!" and "<?" count as markup with an empty name and are skipped below.
    if (j == nameStart && !(j < html.size() && (html[j] == '!' || html[j] == '?'))) {
      // A "<" that opens no tag is text.
      text.character('<', preDepth > 0);
      ++i;
      continue;
    }
    // Names compare in lower case, and a prefix such as "o:" stays part of the name, so <o:p> is
    // neither a block nor a hidden element.
    const std::string name = lowerAscii(html.substr(nameStart, j - nameStart));
    // The end of the tag, with quoted attribute values skipped whole.
    char quote = 0;
    // A '>' inside a quoted attribute value does not end the tag. An unclosed quote runs the tag
    // to the end of the document.
    while (j < html.size()) {
      const char d = html[j];
      if (quote) {
        if (d == quote) quote = 0;
      } else if (d == '"' || d == '\'') {
        quote = d;
      } else if (d == '>') {
        break;
      }
      ++j;
    }
    i = j < html.size() ? j + 1 : html.size();
    if (name.empty()) continue;  // <!DOCTYPE ...>, <?xml ...?>

    // A hidden element's contents are skipped raw, without parsing nested tags, so an end tag of
    // another element inside does not stop the skip.
    if (!closing && isHiddenElement(name)) {
      // Skip to the matching end tag (or to the end of the document).
      std::size_t k = i;
      while (true) {
        k = html.find("</", k);
        if (k == std::string_view::npos) {
          i = html.size();
          break;
        }
        if (startsWithNoCase(html, k + 2, name)) {
          const auto gt = html.find('>', k);
          i = gt == std::string_view::npos ? html.size() : gt + 1;
          break;
        }
        k += 2;
      }
      continue;
    }
    // <br> and </br> both break the line, and repeated <br> tags give blank lines.
    if (name == "br") {
      text.lineBreak();
    } else if (name == "td" || name == "th") {
      // Only opening cell tags count; closing ones change nothing.
      if (!closing) {
        if (cellsInRow > 0) text.tab();
        ++cellsInRow;
      }
    } else if (isBlockElement(name)) {
      text.blockBoundary();
      // Both <tr> and </tr> reset the count, so each row's first cell starts without a tab.
      if (name == "tr") cellsInRow = 0;
      // An unmatched </pre> cannot push the depth below zero.
      if (name == "pre") preDepth = std::max(0, preDepth + (closing ? -1 : 1));
      // The marker is written as preformatted, so its trailing space is kept even at the start of
      // the line.
      if (name == "li" && !closing) text.bytes("\xE2\x80\xA2 ", true);
    }
  }
  return text.finish();
}

std::string decodeHtmlBody(ByteView stored, std::optional<std::int32_t> internetCodePage) {
  // A zero or negative value counts as missing. An unrecognised code page falls through to the
  // <meta> and UTF-8 tests.
  if (internetCodePage && *internetCodePage > 0) {
    const auto cp = static_cast<std::uint32_t>(*internetCodePage);
    if (cp == kCodePageUtf8 || cp == kCodePageUtf16le || isKnownCodePage(cp)) return bytesInCodePage(stored, cp);
  }
  // A declared charset is used only when it is UTF-8 or a code page that isKnownCodePage accepts.
  if (const auto cp = declaredCodePage(stored); cp && (*cp == kCodePageUtf8 || isKnownCodePage(*cp)))
    return bytesInCodePage(stored, *cp);
  const std::string_view raw(reinterpret_cast<const char*>(stored.data()), stored.size());
  // Bytes that sanitizing would leave unchanged are already valid UTF-8 and are returned as they
  // are.
  if (sanitizeUtf8(raw) == raw) return std::string(raw);
  return bytesInCodePage(stored, kDefaultLegacyCodePage);
}

std::string mailBodyText(const store::ItemRecord& record) {
  if (!record.envelope) return {};
  const auto& env = *record.envelope;
  // The first non-empty body wins, in the order plain, HTML, RTF; an empty plain body does not
  // hide the others.
  if (env.body && !env.body->empty()) return normalizeLineEnds(*env.body);
  if (env.bodyHtml && !env.bodyHtml->empty()) return htmlToText(decodeHtmlBody(*env.bodyHtml, env.internetCodepage));
  if (env.rtfCompressed && !env.rtfCompressed->empty()) {
    const auto rtfText = rtf::decompressRtf(*env.rtfCompressed);
    // A failed decompression or an empty RTF gives empty text; no other body form is tried.
    if (!rtfText || rtfText->text.empty()) return {};
    switch (rtf::encapsulationOf(rtfText->text)) {
      case rtf::Encapsulation::Html:
        // If de-encapsulation fails, the break falls through to reading the RTF itself as text.
        if (auto html = rtf::deencapsulateHtml(rtfText->text)) return htmlToText(*html);
        break;
      case rtf::Encapsulation::Text:
        if (auto plain = rtf::deencapsulateText(rtfText->text)) return normalizeLineEnds(*plain);
        break;
      case rtf::Encapsulation::None:
        break;
    }
    return normalizeLineEnds(rtf::rtfToText(rtfText->text));
  }
  return {};
}

}  // namespace qm::outputs
