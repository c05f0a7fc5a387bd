#include "rtf/rtf_writer.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "rtf/code_page.h"

namespace qm::rtf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next scalar value of `text` at `i`, advancing `i`; invalid bytes give
// U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const Utf8Char c = decodeUtf8At(text, i);
  i += c.length ? c.length : 1;
  return c.length ? c.value : kReplacement;
}

void appendUnicodeEscape(std::string& out, char32_t cp) {
  auto unit = [&](std::uint32_t u) {
    // \uN takes a signed 16-bit number.
    out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(u))) + "?";
  };
  if (cp >= 0x10000) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

// RTF text for `text`: specials escaped, line ends as \par, tabs as \tab,
// other control characters left out, non-ASCII as \uN.
void appendRtfText(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\\par\r\n";
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const char32_t cp = nextCodePoint(text, i);
    if (cp == '\\' || cp == '{' || cp == '}') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\tab ";
    } else if (cp < 0x20 || cp == 0x7F) {
      // Other control characters have no place in text.
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      appendUnicodeEscape(out, cp);
    }
  }
}

constexpr std::string_view kFontTable = "\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The lower-case name of the tag at `tag` ("<P class=x>" gives "p", "</div>"
// gives "/div").
std::string tagName(std::string_view tag) {
  std::string name;
  std::size_t i = 1;
  if (i < tag.size() && tag[i] == '/') name += tag[i++];
  while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == ':' || tag[i] == '-'))
    name += asciiLower(tag[i++]);
  return name;
}

// Where the tag starting at `from` ends (one past its ">"), quotes honoured.
std::size_t tagEnd(std::string_view html, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

char32_t decodeReference(std::string_view ref) {
  // ref is "&...;"
  const std::string_view body = ref.substr(1, ref.size() - 2);
  if (body.starts_with("#x") || body.starts_with("#X")) {
    char32_t v = 0;
    for (char c : body.substr(2)) {
      const int d = std::isdigit(static_cast<unsigned char>(c))      ? c - '0'
                    : (asciiLower(c) >= 'a' && asciiLower(c) <= 'f') ? asciiLower(c) - 'a' + 10
                                                                     : -1;
      if (d < 0 || v > 0x10FFFF) return kReplacement;
      v = v * 16 + static_cast<char32_t>(d);
    }
    return v;
  }
  if (body.starts_with("#")) {
    char32_t v = 0;
    for (char c : body.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || v > 0x10FFFF) return kReplacement;
      v = v * 10 + static_cast<char32_t>(c - '0');
    }
    return v;
  }
  if (body == "amp") return '&';
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  if (body == "nbsp") return 0xA0;
  if (body == "copy") return 0xA9;
  if (body == "reg") return 0xAE;
  return 0;
}

void appendHtmlTag(std::string& out, std::string_view content) {
  out += "{\\*\\htmltag64 ";
  appendRtfText(out, content);
  out += "}";
}

bool isBreakingTag(const std::string& name) {
  static const std::string_view names[] = {"br",  "/p",  "/div", "/tr",    "/li",         "/h1",  "/h2", "/h3",
                                           "/h4", "/h5", "/h6",  "/table", "/blockquote", "/pre", "hr"};
  for (auto n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

std::string textToRtf(std::string_view utf8Text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\fbidis ";
  out += kFontTable;
  out += "\\uc1\\pard\\plain\\f0\\fs20 ";
  appendRtfText(out, utf8Text);
  out += "}";
  return out;
}

std::string htmlToRtf(std::string_view html) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 ";
  out += kFontTable;
  out += "\\uc1\\pard\\plain\\f0\\fs20 {\\*\\htmltag64}\r\n";
  // Text inside these elements is not shown by a browser.
  std::string hiddenUntil;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      std::size_t end;
      if (html.substr(i, 4) == "<!--") {
        const auto close = html.find("-->", i + 4);
        end = close == std::string_view::npos ? html.size() : close + 3;
      } else {
        end = tagEnd(html, i);
      }
      const std::string_view tag = html.substr(i, end - i);
      appendHtmlTag(out, tag);
      const std::string name = tagName(tag);
      if (hiddenUntil.empty() && (name == "head" || name == "style" || name == "script" || name == "title"))
        hiddenUntil = "/" + name;
      else if (!hiddenUntil.empty() && name == hiddenUntil)
        hiddenUntil.clear();
      if (hiddenUntil.empty() && isBreakingTag(name)) out += "\\htmlrtf \\par \\htmlrtf0 ";
      i = end;
      continue;
    }
    // A run of text up to the next tag.
    std::size_t next = html.find('<', i);
    if (next == std::string_view::npos) next = html.size();
    const std::string_view run = html.substr(i, next - i);
    if (!hiddenUntil.empty()) {
      appendHtmlTag(out, run);
      i = next;
      continue;
    }
    std::size_t k = 0;
    while (k < run.size()) {
      const char c = run[k];
      if (c == '\r' || c == '\n') {
        // Source line ends are white space to a browser: kept for the HTML,
        // shown as a space.
        const std::size_t width = (c == '\r' && k + 1 < run.size() && run[k + 1] == '\n') ? 2 : 1;
        appendHtmlTag(out, run.substr(k, width));
        out += "\\htmlrtf  \\htmlrtf0 ";
        k += width;
        continue;
      }
      if (c == '&') {
        // A reference is short: looking further would make a run of "&" quadratic.
        const auto near = run.substr(k, 11).find(';');
        const auto semicolon = near == std::string_view::npos ? near : k + near;
        if (semicolon != std::string_view::npos) {
          const std::string_view ref = run.substr(k, semicolon - k + 1);
          appendHtmlTag(out, ref);
          if (const char32_t cp = decodeReference(ref)) {
            std::string utf8;
            appendUtf8(utf8, cp);
            out += "\\htmlrtf ";
            appendRtfText(out, utf8);
            out += "\\htmlrtf0 ";
          }
          k = semicolon + 1;
          continue;
        }
      }
      std::size_t stop = run.find_first_of("\r\n&", k + 1);
      if (stop == std::string_view::npos) stop = run.size();
      appendRtfText(out, run.substr(k, stop - k));
      k = stop;
    }
    i = next;
  }
  out += "}";
  return out;
}

}  // namespace qm::rtf
