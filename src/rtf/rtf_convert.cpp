#include "rtf/rtf_convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rtf/code_page.h"
#include "rtf/rtf_tokenizer.h"

namespace qm::rtf {

namespace {

// Text and Html render the body and honour \v. The two Encapsulated modes drop \htmlrtf runs
// instead, and only EncapsulatedHtml copies \htmltag content out.
enum class Mode { Text, Html, EncapsulatedHtml, EncapsulatedText };
// Skip carries over to nested groups because a child starts as a copy of its parent's state, and
// token() returns early on Skip.
enum class Destination : std::uint8_t { Body, Skip, FontTable, ColorTable, FieldInstruction, HtmlTag };

// Compared as a whole in emit to decide whether the open span still fits; the defaults (nothing
// set, 24 half-points, colours 0) need no span at all.
struct Format {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::int32_t halfPoints = 24;
  std::int32_t color = 0;      // index into the colour table; 0 is "auto"
  std::int32_t highlight = 0;  // likewise
  bool operator==(const Format&) const = default;
};

// Copied onto m_stack at each "{" and restored at the matching "}", so anything set inside a group
// is undone when the group closes.
struct GroupState {
  Destination destination = Destination::Body;
  std::int32_t unicodeSkip = 1;  // \ucN
  std::int32_t font = -1;        // -1: the document's default font
  Format format;
  char align = 'l';      // \ql \qc \qr \qj
  bool hidden = false;   // \v
  bool htmlrtf = false;  // inside an \htmlrtf run
  // Index into m_fieldInstructions; groups inside a \field inherit it.
  int field = -1;        // the field this group belongs to
  // Cleared for each child group, so only the group that wrote "<a" writes "</a>".
  bool opensLink = false;
};

// Groups that hold no document text.  Unknown destinations marked with \* are
// skipped as well.
const std::unordered_set<std::string_view>& skippedDestinations() {
  static const std::unordered_set<std::string_view> set = {
      "stylesheet",
      "info",
      "pict",
      "object",
      "objdata",
      "header",
      "footer",
      "headerl",
      "headerr",
      "headerf",
      "footerl",
      "footerr",
      "footerf",
      "footnote",
      "xmlnstbl",
      "listtable",
      "listoverridetable",
      "revtbl",
      "rsidtbl",
      "generator",
      "themedata",
      "colorschememapping",
      "datastore",
      "latentstyles",
      "filetbl",
      "template",
      "userprops",
      "docvar",
      "nonshppict",
      "shppict",
      "shp",
      "shpinst",
      "sp",
      "sn",
      "sv",
      "bkmkstart",
      "bkmkend",
      "annotation",
      "atnid",
      "atnauthor",
      "atrfstart",
      "atrfend",
      "comment",
      "xe",
      "tc",
      "pgdsctbl",
      "fchars",
      "lchars",
      "mmathPr",
      "private",
      "pnseclvl",
      "background",
      "wgrffmtfilter",
      "fldtype",
      "formfield",
      "datafield",
      "blipuid",
      "panose",
      "falt",
      "fontemb",
      "fontfile",
      "passwordhash",
      "upr",
  };
  return set;
}

// Returns 0 for unknown words; the caller's if-with-initialiser treats 0 as "not a named
// character".
char32_t namedCharacter(std::string_view word) {
  static const std::unordered_map<std::string_view, char32_t> map = {
      {"emdash", 0x2014},    {"endash", 0x2013},    {"bullet", 0x2022},  {"lquote", 0x2018},  {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
      {"zwj", 0x200D},       {"zwnj", 0x200C},      {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
  };
  const auto it = map.find(word);
  return it == map.end() ? 0 : it->second;
}

// The target of a HYPERLINK field instruction: HYPERLINK "url" or
// HYPERLINK url; switches (\l, \o ...) are ignored.
std::string hyperlinkTarget(std::string_view instruction) {
  std::size_t p = instruction.find_first_not_of(" \t");
  // The keyword match is case-sensitive. Leading blanks are skipped first, so " HYPERLINK x" still
  // matches.
  if (p == std::string_view::npos || instruction.substr(p, 9) != "HYPERLINK") return {};
  p = instruction.find_first_not_of(" \t", p + 9);
  if (p == std::string_view::npos) return {};
  if (instruction[p] == '"') {
    const auto end = instruction.find('"', p + 1);
    return std::string(instruction.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1));
  }
  // A switch before any target, as in HYPERLINK \l "x", gives no link target.
  if (instruction[p] == '\\') return {};
  const auto end = instruction.find_first_of(" \t", p);
  return std::string(instruction.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
}

// Only links a reader may follow become anchors; "javascript:", "file:" and
// the like stay text.
bool isFollowableLink(std::string_view target) {
  std::string scheme;
  for (char c : target.substr(0, target.find(':')))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return target.find(':') != std::string_view::npos &&
         (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp");
}

// A single pass over one document; it keeps a view of the input, which must outlive it.
class Converter {
 public:
  Converter(std::string_view rtf, Mode mode) : m_rtf(rtf), m_tokens(rtf), m_mode(mode) {}

  // Runs over the document; false when it is not RTF.
  bool run();
  // Moves the output out, so it is meant to be called once, after run().
  std::string take() { return std::move(m_out); }
  Encapsulation encapsulation() const { return m_encapsulation; }

 private:
  void token(const RtfToken& t);
  void groupStart();
  void groupEnd();
  void controlWord(const RtfToken& t);
  void controlSymbol(std::uint8_t symbol);
  void text(std::string_view run);
  void bytes(std::string_view raw, std::uint32_t codePage);
  void codePoint(char32_t cp);
  void paragraph();
  void lineBreak();
  void emit(std::string_view utf8);
  void flushBytes();
  void appendInstruction(std::string_view raw);
  void appendInstructionUtf8(std::string_view utf8);

  bool visible() const;
  // \htmlrtf marks the RTF-only rendering of an encapsulated document. Only the encapsulated modes
  // drop it; Text and Html still render it.
  bool suppressed() const {
    return (m_mode == Mode::EncapsulatedHtml || m_mode == Mode::EncapsulatedText) && m_state.htmlrtf;
  }
  std::uint32_t currentCodePage() const;

  // HTML rendering.
  void openParagraph();
  void closeSpan();
  void closeParagraph();

  std::string_view m_rtf;
  RtfTokenizer m_tokens;
  Mode m_mode;
  std::string m_out;

  GroupState m_state;
  std::vector<GroupState> m_stack;
  std::size_t m_overflowDepth = 0;  // groups past kMaxGroupDepth being skipped
  // Set just after "{" so the group's first control word can be read as its destination.
  bool m_atGroupStart = false;
  // A "\*" came first in the group; it applies to the word that follows.
  bool m_starred = false;
  // Set at the first "{", so run() can stop once the stack empties again.
  bool m_started = false;
  // First unsuppressed body text; after it, \fromhtml and \fromtext no longer count.
  bool m_bodySeen = false;

  std::uint32_t m_ansiCodePage = 1252;
  std::int32_t m_defaultFont = -1;
  // Font number to code page. A value of 0 (a charset with no page) makes currentCodePage fall
  // back to the ANSI page.
  std::map<std::int32_t, std::uint32_t> m_fontCodePages;
  // The font whose table entry is being read; later \fcharset and \cpg words apply to it.
  std::int32_t m_tableFont = -1;
  // Colour table in order: "#rrggbb", or empty for an auto entry. It is indexed by \cf and
  // \highlight.
  std::vector<std::string> m_colors;
  // Components of the colour being read; -1 means not given yet.
  std::array<int, 3> m_rgb = {-1, -1, -1};
  std::vector<std::string> m_fieldInstructions;
  std::vector<bool> m_fieldLinked;  // whether the field's result already opened its link

  std::string m_pending;  // bytes waiting for decoding, all of one code page
  std::uint32_t m_pendingCodePage = 0;
  CodePageDecoder m_decoder;
  std::int32_t m_fallbackToSkip = 0;
  char32_t m_highSurrogate = 0;

  bool m_inParagraph = false;
  bool m_spanOpen = false;
  Format m_spanFormat;
  // Set by \mhtmltag, so the plain \htmltag that follows is skipped.
  bool m_skipNextHtmlTag = false;

  Encapsulation m_encapsulation = Encapsulation::None;
};

bool Converter::run() {
  // The document starts with "{\rtf"; anything else is not read.
  std::size_t start = 0;
  // Leading whitespace is allowed before "{\rtf".
  while (start < m_rtf.size() &&
         (m_rtf[start] == ' ' || m_rtf[start] == '\t' || m_rtf[start] == '\r' || m_rtf[start] == '\n'))
    ++start;
  if (m_rtf.substr(start, 5) != "{\\rtf") return false;
  for (RtfToken t = m_tokens.next(); t.kind != RtfToken::Kind::End; t = m_tokens.next()) {
    token(t);
    // Anything after the closing brace of the outermost group is ignored.
    if (m_started && m_stack.empty() && m_overflowDepth == 0) break;  // the document's group closed
  }
  // Decodes any remaining bytes and closes an open HTML paragraph, since the document may end
  // without a \par.
  flushBytes();
  if (m_mode == Mode::Html) closeParagraph();
  return true;
}

void Converter::token(const RtfToken& t) {
  using Kind = RtfToken::Kind;
  // Inside a group opened past the depth limit, only braces are counted, until the count drops
  // back to zero.
  if (m_overflowDepth > 0) {
    if (t.kind == Kind::GroupStart) ++m_overflowDepth;
    if (t.kind == Kind::GroupEnd) --m_overflowDepth;
    return;
  }
  if (t.kind == Kind::GroupStart || t.kind == Kind::GroupEnd) {
    m_fallbackToSkip = 0;
    t.kind == Kind::GroupStart ? groupStart() : groupEnd();
    return;
  }
  // The characters that stand in for a \uN for readers without Unicode.
  if (m_fallbackToSkip > 0) {
    if (t.kind == Kind::Text) {
      const auto n = std::min<std::size_t>(static_cast<std::size_t>(m_fallbackToSkip), t.text.size());
      m_fallbackToSkip -= static_cast<std::int32_t>(n);
      if (n < t.text.size()) {
        RtfToken rest = t;
        rest.text = t.text.substr(n);
        token(rest);
      }
      return;
    }
    --m_fallbackToSkip;
    return;
  }

  // Every token clears the group-start flag; only "\*" sets it again, so the word after it still
  // counts as first in the group.
  const bool wasGroupStart = std::exchange(m_atGroupStart, false);
  if (t.kind == Kind::ControlSymbol && t.symbol == '*' && wasGroupStart) {
    m_starred = true;
    m_atGroupStart = true;
    return;
  }
  const bool starred = std::exchange(m_starred, false);

  if (t.kind == Kind::ControlWord) {
    if (wasGroupStart) {
      const std::string_view word = t.text;
      Destination& d = m_state.destination;
      if (d == Destination::Skip) return;
      if (word == "fonttbl") {
        d = Destination::FontTable;
        return;
      }
      if (word == "colortbl") {
        d = Destination::ColorTable;
        return;
      }
      if (word == "fldinst") {
        // An instruction outside any \field has nowhere to go, so it is skipped.
        d = m_state.field >= 0 ? Destination::FieldInstruction : Destination::Skip;
        return;
      }
      if (word == "htmltag" || word == "mhtmltag") {
        // Tag content is kept only when de-encapsulating HTML, outside \htmlrtf, and within body
        // text.
        if (m_mode != Mode::EncapsulatedHtml || m_state.htmlrtf || d != Destination::Body) {
          d = Destination::Skip;
        } else if (word == "mhtmltag") {
          // The form with rewritten links (cid: references) replaces the
          // plain tag that follows it.
          d = Destination::HtmlTag;
          m_skipNextHtmlTag = true;
        } else {
          d = m_skipNextHtmlTag ? Destination::Skip : Destination::HtmlTag;
          m_skipNextHtmlTag = false;
        }
        flushBytes();
        return;
      }
      if (skippedDestinations().contains(word)) {
        d = Destination::Skip;
        return;
      }
      // Unknown starred destinations are skipped. \*\field and \*\fldrslt still hold text, so they
      // are let through. An unknown word without the star falls through as an ordinary control
      // word.
      if (starred && word != "field" && word != "fldrslt") {
        d = Destination::Skip;
        return;
      }
    } else if (starred && m_state.destination != Destination::Skip) {
      // "\*" in the middle of a group marks the rest of it as ignorable.
      m_state.destination = Destination::Skip;
      return;
    }
    controlWord(t);
    return;
  }

  switch (t.kind) {
    case Kind::ControlSymbol:
      controlSymbol(t.symbol);
      break;
    case Kind::HexByte: {
      const char byte = static_cast<char>(t.symbol);
      // Tag bytes are decoded with the ANSI page, not the current font's page.
      if (m_state.destination == Destination::HtmlTag) {
        bytes({&byte, 1}, m_ansiCodePage);
      } else if (m_state.destination == Destination::FieldInstruction) {
        // Inside an instruction, the byte is percent-encoded when it is not ASCII.
        appendInstruction({&byte, 1});
      } else if (m_state.destination == Destination::Body && visible()) {
        bytes({&byte, 1}, currentCodePage());
      }
      break;
    }
    case Kind::Text:
      text(t.text);
      break;
    default:
      break;  // \bin data is never text
  }
}

void Converter::groupStart() {
  // Decodes pending bytes now, while m_state still has the outer group's format, which emit uses
  // for spans.
  flushBytes();
  m_started = true;
  if (m_stack.size() >= kMaxGroupDepth) {
    // The new group gets no saved state; a depth of 1 stands for it, and token() discards its
    // contents until the matching "}".
    m_overflowDepth = 1;
    return;
  }
  m_stack.push_back(m_state);
  m_state.opensLink = false;
  m_atGroupStart = true;
  m_starred = false;
}

void Converter::groupEnd() {
  // Pending bytes are decoded under the inner group's format before it is restored.
  flushBytes();
  m_atGroupStart = false;
  m_starred = false;
  // An unmatched "}" is ignored.
  if (m_stack.empty()) return;
  if (m_state.destination == Destination::HtmlTag && m_mode == Mode::EncapsulatedHtml) m_highSurrogate = 0;
  if (m_state.opensLink) {
    closeSpan();
    m_out += "</a>";
  }
  // Called while the destination is still ColorTable, so text() stores the colour.
  if (m_state.destination == Destination::ColorTable && m_rgb != std::array<int, 3>{-1, -1, -1}) {
    // A last colour without its ";".
    text(";");
  }
  m_state = m_stack.back();
  m_stack.pop_back();
}

std::uint32_t Converter::currentCodePage() const {
  // The group's \f wins over \deff. An unknown font, or one with page 0, falls back to the ANSI
  // page.
  const std::int32_t font = m_state.font >= 0 ? m_state.font : m_defaultFont;
  if (auto it = m_fontCodePages.find(font); it != m_fontCodePages.end() && it->second != 0) return it->second;
  return m_ansiCodePage;
}

bool Converter::visible() const {
  switch (m_state.destination) {
    case Destination::Body:
      // In encapsulated modes \v is ignored and only \htmlrtf hides body text.
      if (m_mode == Mode::EncapsulatedHtml || m_mode == Mode::EncapsulatedText) return !m_state.htmlrtf;
      return !m_state.hidden;
    case Destination::HtmlTag:
      return true;
    default:
      return false;
  }
}

void Converter::controlWord(const RtfToken& t) {
  const std::string_view w = t.text;
  const std::int32_t p = t.parameter;
  // A word without a parameter, or with a nonzero one, switches on: \b turns bold on and \b0 turns
  // it off.
  const bool on = !t.hasParameter || p != 0;

  // \htmlrtf is read everywhere; everything else in an \htmlrtf run is not.
  if (w == "htmlrtf") {
    flushBytes();
    m_state.htmlrtf = on;
    return;
  }
  if (w == "ansicpg" && t.hasParameter && p > 0) {
    m_ansiCodePage = static_cast<std::uint32_t>(p);
    return;
  }
  if (w == "fromhtml" || w == "fromtext") {
    // Only the header counts: before any text of the body.
    if (!m_bodySeen && m_stack.size() == 1 && m_encapsulation == Encapsulation::None)
      m_encapsulation = w == "fromhtml" ? Encapsulation::Html : Encapsulation::Text;
    return;
  }
  if (w == "deff" && t.hasParameter) {
    m_defaultFont = p;
    return;
  }

  switch (m_state.destination) {
    case Destination::Skip:
      return;
    case Destination::FontTable:
      if (w == "f" && t.hasParameter) m_tableFont = p;
      if (w == "fcharset" && t.hasParameter && m_tableFont >= 0) {
        const auto cp = codePageOfCharset(p);
        // A charset that maps to page 0 is recorded only when the font has no page yet, so an
        // earlier \cpg or a known charset is kept.
        if (cp != 0 || !m_fontCodePages.contains(m_tableFont)) m_fontCodePages[m_tableFont] = cp;
      }
      if (w == "cpg" && t.hasParameter && p > 0 && m_tableFont >= 0)
        m_fontCodePages[m_tableFont] = static_cast<std::uint32_t>(p);
      return;
    case Destination::ColorTable: {
      // Components are clamped to 0..255 so each fits two hex digits.
      const int value = std::clamp(p, 0, 255);
      if (w == "red") m_rgb[0] = value;
      if (w == "green") m_rgb[1] = value;
      if (w == "blue") m_rgb[2] = value;
      return;
    }
    case Destination::FieldInstruction:
      if (w == "u" && t.hasParameter) {
        std::string utf8;
        appendUtf8(utf8, static_cast<char32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(p))));
        appendInstructionUtf8(utf8);
        m_fallbackToSkip = m_state.unicodeSkip;
      }
      return;
    default:
      break;
  }
  if (suppressed()) return;

  if (w == "uc") {
    m_state.unicodeSkip = std::clamp(p, 0, 16);
    return;
  }
  if (w == "u" && t.hasParameter) {
    // \uN is a signed 16-bit value; UTF-16 surrogate pairs come as two.
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(p)));
    // The fallback is skipped even when the character itself is not shown.
    m_fallbackToSkip = m_state.unicodeSkip;
    if (!visible()) return;
    // Pending bytes are flushed first so they come out before the pair. The high half waits here;
    // bytes() and codePoint() clear it.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flushBytes();
      m_highSurrogate = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && m_highSurrogate) {
      // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t cp = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
      m_highSurrogate = 0;
      codePoint(cp);
      return;
    }
    // A BMP unit, or a low surrogate with no high half before it, is written as it stands.
    codePoint(unit);
    return;
  }

  // Inside a tag only line breaks and tabs become text.
  if (m_state.destination == Destination::HtmlTag) {
    if (w == "par" || w == "line")
      emit("\r\n");
    else if (w == "tab")
      emit("\t");
    // \htmlbase and formatting words have no text here.
    return;
  }

  if (w == "field") {
    // Each \field gets a new index, and with it an empty instruction and a not-linked flag.
    m_state.field = static_cast<int>(m_fieldInstructions.size());
    m_fieldInstructions.emplace_back();
    m_fieldLinked.push_back(false);
    return;
  }
  if (w == "fldrslt") {
    // A field has one result, so one link: a document repeating \fldrslt
    // would otherwise copy an instruction of up to 8 KB per eight bytes.
    if (m_mode == Mode::Html && m_state.field >= 0 && !m_fieldLinked[static_cast<std::size_t>(m_state.field)]) {
      m_fieldLinked[static_cast<std::size_t>(m_state.field)] = true;
      const std::string target = hyperlinkTarget(m_fieldInstructions[static_cast<std::size_t>(m_state.field)]);
      if (isFollowableLink(target) && visible()) {
        // The anchor goes inside a paragraph, after earlier text, and outside any span, so the
        // span and the anchor never overlap.
        flushBytes();
        openParagraph();
        closeSpan();
        m_out += "<a href=\"";
        appendHtmlEscaped(m_out, target);
        m_out += "\">";
        m_state.opensLink = true;
      }
    }
    return;
  }

  // Rows, sections and pages all become paragraph breaks.
  if (w == "par" || w == "page" || w == "sect" || w == "row") {
    paragraph();
  } else if (w == "line") {
    lineBreak();
  } else if (w == "tab" || w == "cell") {
    // A table cell becomes a tab.
    if (visible()) emit("\t");
  } else if (char32_t named = namedCharacter(w)) {
    codePoint(named);
  } else if (w == "f" && t.hasParameter) {
    flushBytes();
    m_state.font = p;
  } else if (w == "pard") {
    m_state.align = 'l';
  } else if (w == "ql" || w == "qc" || w == "qr" || w == "qj") {
    // w[1] is the alignment letter: l, c, r or j.
    m_state.align = w[1];
  } else if (w == "plain") {
    flushBytes();
    m_state.format = Format{};
    m_state.hidden = false;
  } else if (w == "b") {
    flushBytes();
    m_state.format.bold = on;
  } else if (w == "i") {
    flushBytes();
    m_state.format.italic = on;
  } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulwave") {
    flushBytes();
    m_state.format.underline = on;
  } else if (w == "ulnone") {
    flushBytes();
    m_state.format.underline = false;
  } else if (w == "strike" || w == "striked") {
    flushBytes();
    m_state.format.strike = on;
  } else if (w == "fs" && t.hasParameter) {
    flushBytes();
    // A size of 0 or less resets to 24; sizes are capped at 3276 half-points. For example, \fs21
    // renders as 10.5pt.
    m_state.format.halfPoints = p > 0 ? std::min(p, 3276) : 24;
  } else if (w == "cf" && t.hasParameter) {
    flushBytes();
    m_state.format.color = p;
  } else if ((w == "highlight" || w == "cb" || w == "chcbpat") && t.hasParameter) {
    flushBytes();
    m_state.format.highlight = p;
  } else if (w == "v") {
    flushBytes();
    m_state.hidden = on;
  }
}

void Converter::controlSymbol(std::uint8_t symbol) {
  // Symbols carry no text in tables, skipped groups or \htmlrtf runs.
  if (m_state.destination == Destination::Skip || m_state.destination == Destination::FontTable ||
      m_state.destination == Destination::ColorTable || suppressed())
    return;
  switch (symbol) {
    case '~':
      codePoint(0x00A0);
      break;
    case '_':
      codePoint(0x2011);
      break;
    case '\n':
      // A backslash followed by a newline ends a paragraph in the body, but in a tag it is only a
      // line break.
      if (m_state.destination == Destination::HtmlTag)
        emit("\r\n");
      else
        paragraph();
      break;
    case '\t':
      if (visible()) emit("\t");
      break;
    default:
      break;  // "\-" optional hyphen, "\|", "\:" ...: no text
  }
}

void Converter::text(std::string_view run) {
  switch (m_state.destination) {
    case Destination::Body:
    case Destination::HtmlTag:
      // Only body text that is not suppressed ends the header, so \fromhtml after \htmlrtf text
      // still counts.
      if (m_state.destination == Destination::Body && !suppressed()) m_bodySeen = true;
      if (visible()) bytes(run, m_state.destination == Destination::HtmlTag ? m_ansiCodePage : currentCodePage());
      return;
    case Destination::FieldInstruction:
      appendInstruction(run);
      return;
    case Destination::ColorTable:
      // Only ";" matters: each one closes an entry. "\red255\green0\blue0;" gives "#ff0000", a
      // bare ";" gives an empty (auto) entry, and a missing component counts as 0.
      for (char c : run) {
        if (c != ';') continue;
        if (m_rgb == std::array<int, 3>{-1, -1, -1}) {
          m_colors.emplace_back();
        } else {
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", std::max(m_rgb[0], 0), std::max(m_rgb[1], 0),
                        std::max(m_rgb[2], 0));
          m_colors.emplace_back(buffer);
        }
        m_rgb = {-1, -1, -1};
      }
      return;
    default:
      return;
  }
}

// Bytes are held together so a multibyte character split across hex tokens, as in \'82\'a0,
// decodes as one. A change of code page flushes first.
void Converter::bytes(std::string_view raw, std::uint32_t codePage) {
  if (raw.empty()) return;
  if (!m_pending.empty() && m_pendingCodePage != codePage) flushBytes();
  m_highSurrogate = 0;
  m_pendingCodePage = codePage;
  m_pending += raw;
}

void Converter::flushBytes() {
  if (m_pending.empty()) return;
  std::string utf8;
  m_decoder.append(utf8, m_pending, m_pendingCodePage);
  // Cleared before emit, since emit flushes again whenever m_pending is non-empty.
  m_pending.clear();
  emit(utf8);
}

void Converter::codePoint(char32_t cp) {
  if (!visible()) return;
  flushBytes();
  m_highSurrogate = 0;
  std::string utf8;
  appendUtf8(utf8, cp);
  emit(utf8);
}

// In non-Html modes and inside tags, output is written raw; only Html mode escapes it and wraps it
// in paragraphs and spans.
void Converter::emit(std::string_view utf8) {
  if (utf8.empty()) return;
  if (!m_pending.empty()) flushBytes();
  if (m_mode != Mode::Html || m_state.destination == Destination::HtmlTag) {
    m_out += utf8;
    return;
  }
  openParagraph();
  // A change of format closes the span; the next one opens with the new style.
  if (m_spanOpen && m_spanFormat != m_state.format) closeSpan();
  if (!m_spanOpen && m_state.format != Format{}) {
    const Format& f = m_state.format;
    std::string style;
    if (f.bold) style += "font-weight:bold;";
    if (f.italic) style += "font-style:italic;";
    if (f.underline || f.strike)
      style += std::string("text-decoration:") + (f.underline ? "underline" : "") +
               (f.underline && f.strike ? " " : "") + (f.strike ? "line-through" : "") + ";";
    if (f.halfPoints != 24) {
      // Half-points to points: 21 gives "10" and then ".5", so the style reads font-size:10.5pt.
      style += "font-size:" + std::to_string(f.halfPoints / 2);
      if (f.halfPoints % 2) style += ".5";
      style += "pt;";
    }
    auto colour = [&](std::int32_t index) -> std::string {
      // Index 0 (auto) and indices past the table add no colour. A format with only such colours
      // makes no span, and emit tries again next time.
      if (index <= 0 || static_cast<std::size_t>(index) >= m_colors.size()) return {};
      return m_colors[static_cast<std::size_t>(index)];
    };
    if (auto c = colour(f.color); !c.empty()) style += "color:" + c + ";";
    if (auto c = colour(f.highlight); !c.empty()) style += "background-color:" + c + ";";
    if (!style.empty()) {
      m_out += "<span style=\"" + style + "\">";
      m_spanOpen = true;
      m_spanFormat = f;
    }
  }
  // Only a lone tab becomes &#9;, which is how tab() and cell() arrive here.
  if (utf8 == "\t") {
    m_out += "&#9;";
    return;
  }
  appendHtmlEscaped(m_out, utf8);
}

// Field instructions are kept as ASCII: characters past it are written as
// percent-encoded UTF-8, which is what a link target needs.
void Converter::appendInstruction(std::string_view raw) {
  // ASCII bytes go in as they are. A higher byte is decoded alone with the current page and then
  // percent-encoded.
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x80) {
      appendInstructionUtf8({&c, 1});
    } else {
      std::string utf8;
      m_decoder.append(utf8, {&c, 1}, currentCodePage());
      appendInstructionUtf8(utf8);
    }
  }
}

void Converter::appendInstructionUtf8(std::string_view utf8) {
  if (m_state.field < 0) return;
  std::string& instruction = m_fieldInstructions[static_cast<std::size_t>(m_state.field)];
  // A field instruction is short; a longer one is not a link anyone follows.
  if (instruction.size() > 8192) return;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // Control characters and non-ASCII bytes are written as %XX: "é" in UTF-8 (C3 A9) becomes
    // "%C3%A9".
    if (b >= 0x80 || b < 0x20) {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", b);
      instruction += buffer;
    } else {
      instruction += c;
    }
  }
}

void Converter::paragraph() {
  // Body paragraphs pass this test even when hidden; the next line decides for them by mode.
  if (!visible() && m_state.destination != Destination::Body) return;
  if (suppressed() || (m_mode != Mode::EncapsulatedHtml && m_mode != Mode::EncapsulatedText && m_state.hidden)) return;
  flushBytes();
  if (m_mode != Mode::Html) {
    m_out += "\r\n";
    return;
  }
  // Opening and then closing makes an empty paragraph, which closeParagraph fills with &nbsp;.
  if (!m_inParagraph) openParagraph();
  closeParagraph();
}

void Converter::lineBreak() {
  if (!visible()) return;
  flushBytes();
  if (m_mode != Mode::Html) {
    m_out += "\r\n";
    return;
  }
  // A <br> sits inside a paragraph and outside any span, so the next text reopens its style.
  openParagraph();
  closeSpan();
  m_out += "<br>";
}

void Converter::openParagraph() {
  if (m_inParagraph) return;
  // Alignment is read when the paragraph opens, so a \qc after text in a paragraph affects only
  // the next paragraph.
  switch (m_state.align) {
    case 'c':
      m_out += "<p style=\"margin:0;text-align:center\">";
      break;
    case 'r':
      m_out += "<p style=\"margin:0;text-align:right\">";
      break;
    case 'j':
      m_out += "<p style=\"margin:0;text-align:justify\">";
      break;
    default:
      m_out += "<p style=\"margin:0\">";
      break;
  }
  m_inParagraph = true;
}

void Converter::closeSpan() {
  if (!m_spanOpen) return;
  m_out += "</span>";
  m_spanOpen = false;
}

void Converter::closeParagraph() {
  if (!m_inParagraph) return;
  closeSpan();
  // An empty paragraph still takes a line.
  if (m_out.ends_with("\">") && m_out.rfind("<p style=") == m_out.rfind('<')) m_out += "&nbsp;";
  m_out += "</p>\n";
  m_inParagraph = false;
}

}  // namespace

// Escapes the five characters that matter in HTML text and in double-quoted attribute values;
// other bytes, including UTF-8, pass unchanged.
void appendHtmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string rtfToText(std::string_view rtf) {
  // run()'s result is not checked; input that is not RTF gives an empty string.
  Converter converter(rtf, Mode::Text);
  converter.run();
  return converter.take();
}

std::string rtfToHtmlFragment(std::string_view rtf) {
  Converter converter(rtf, Mode::Html);
  converter.run();
  return converter.take();
}

// Wraps the fragment in a minimal UTF-8 page.
std::string rtfToHtml(std::string_view rtf) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + rtfToHtmlFragment(rtf) +
         "</body></html>\n";
}

Encapsulation encapsulationOf(std::string_view rtf) {
  // The header is short: reading up to the first body text is enough, so a
  // plain pass in text mode answers it.
  Converter converter(rtf, Mode::EncapsulatedText);
  converter.run();
  return converter.encapsulation();
}

std::optional<std::string> deencapsulateHtml(std::string_view rtf) {
  Converter converter(rtf, Mode::EncapsulatedHtml);
  // nullopt when the input is not RTF or lacks \fromhtml in its header.
  if (!converter.run() || converter.encapsulation() != Encapsulation::Html) return std::nullopt;
  return converter.take();
}

std::optional<std::string> deencapsulateText(std::string_view rtf) {
  Converter converter(rtf, Mode::EncapsulatedText);
  // nullopt when the input is not RTF or lacks \fromtext in its header.
  if (!converter.run() || converter.encapsulation() != Encapsulation::Text) return std::nullopt;
  return converter.take();
}

}  // namespace qm::rtf
