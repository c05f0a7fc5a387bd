#include "rtf/rtf_convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdint>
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

enum class Mode { Text, Html, EncapsulatedHtml, EncapsulatedText };
enum class Destination : std::uint8_t { Body, Skip, FontTable, ColorTable, FieldInstruction, HtmlTag };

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

struct GroupState {
  Destination destination = Destination::Body;
  std::int32_t unicodeSkip = 1;  // \ucN
  std::int32_t font = -1;        // -1: the document's default font
  Format format;
  char align = 'l';      // \ql \qc \qr \qj
  bool hidden = false;   // \v
  bool htmlrtf = false;  // inside an \htmlrtf run
  int field = -1;        // the field this group belongs to
  bool opensLink = false;
};

// Groups that hold no document text.  Unknown destinations marked with \* are
// skipped as well.
const std::unordered_set<std::string_view>& skippedDestinations() {
  static const std::unordered_set<std::string_view> set = {
      "stylesheet", "info",        "pict",          "object",      "objdata",      "header",     "footer",
      "headerl",    "headerr",     "headerf",       "footerl",     "footerr",      "footerf",    "footnote",
      "xmlnstbl",   "listtable",   "listoverridetable", "revtbl",  "rsidtbl",      "generator",  "themedata",
      "colorschememapping", "datastore", "latentstyles", "filetbl", "template",    "userprops",  "docvar",
      "nonshppict", "shppict",     "shp",           "shpinst",     "sp",           "sn",         "sv",
      "bkmkstart",  "bkmkend",     "annotation",    "atnid",       "atnauthor",    "atrfstart",  "atrfend",
      "comment",    "xe",          "tc",            "pgdsctbl",    "fchars",       "lchars",     "mmathPr",
      "private",    "pnseclvl",    "background",    "wgrffmtfilter", "fldtype",    "formfield",  "datafield",
      "blipuid",    "panose",      "falt",          "fontemb",     "fontfile",     "passwordhash", "upr",
  };
  return set;
}

char32_t namedCharacter(std::string_view word) {
  static const std::unordered_map<std::string_view, char32_t> map = {
      {"emdash", 0x2014},    {"endash", 0x2013},    {"bullet", 0x2022}, {"lquote", 0x2018},
      {"rquote", 0x2019},    {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
      {"enspace", 0x2002},   {"qmspace", 0x2005},   {"zwj", 0x200D},    {"zwnj", 0x200C},
      {"ltrmark", 0x200E},   {"rtlmark", 0x200F},
  };
  const auto it = map.find(word);
  return it == map.end() ? 0 : it->second;
}

// The target of a HYPERLINK field instruction: HYPERLINK "url" or
// HYPERLINK url; switches (\l, \o ...) are ignored.
std::string hyperlinkTarget(std::string_view instruction) {
  std::size_t p = instruction.find_first_not_of(" \t");
  if (p == std::string_view::npos || instruction.substr(p, 9) != "HYPERLINK") return {};
  p = instruction.find_first_not_of(" \t", p + 9);
  if (p == std::string_view::npos) return {};
  if (instruction[p] == '"') {
    const auto end = instruction.find('"', p + 1);
    return std::string(instruction.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1));
  }
  if (instruction[p] == '\\') return {};
  const auto end = instruction.find_first_of(" \t", p);
  return std::string(instruction.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
}

// Only links a reader may follow become anchors; "javascript:", "file:" and
// the like stay text.
bool isFollowableLink(std::string_view target) {
  std::string scheme;
  for (char c : target.substr(0, target.find(':'))) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return target.find(':') != std::string_view::npos &&
         (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp");
}

class Converter {
 public:
  Converter(std::string_view rtf, Mode mode) : rtf_(rtf), tokens_(rtf), mode_(mode) {}

  // Runs over the document; false when it is not RTF.
  bool run();
  std::string take() { return std::move(out_); }
  Encapsulation encapsulation() const { return encapsulation_; }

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
  bool suppressed() const {
    return (mode_ == Mode::EncapsulatedHtml || mode_ == Mode::EncapsulatedText) && state_.htmlrtf;
  }
  std::uint32_t currentCodePage() const;

  // HTML rendering.
  void openParagraph();
  void closeSpan();
  void closeParagraph();

  std::string_view rtf_;
  RtfTokenizer tokens_;
  Mode mode_;
  std::string out_;

  GroupState state_;
  std::vector<GroupState> stack_;
  std::size_t overflowDepth_ = 0;  // groups past kMaxGroupDepth being skipped
  bool atGroupStart_ = false;
  bool starred_ = false;
  bool started_ = false;
  bool bodySeen_ = false;

  std::uint32_t ansiCodePage_ = 1252;
  std::int32_t defaultFont_ = -1;
  std::map<std::int32_t, std::uint32_t> fontCodePages_;
  std::int32_t tableFont_ = -1;
  std::vector<std::string> colors_;
  std::array<int, 3> rgb_ = {-1, -1, -1};
  std::vector<std::string> fieldInstructions_;
  std::vector<bool> fieldLinked_;  // whether the field's result already opened its link

  std::string pending_;  // bytes waiting for decoding, all of one code page
  std::uint32_t pendingCodePage_ = 0;
  CodePageDecoder decoder_;
  std::int32_t fallbackToSkip_ = 0;
  char32_t highSurrogate_ = 0;

  bool inParagraph_ = false;
  bool spanOpen_ = false;
  Format spanFormat_;
  bool skipNextHtmlTag_ = false;

  Encapsulation encapsulation_ = Encapsulation::None;
};

bool Converter::run() {
  // The document starts with "{\rtf"; anything else is not read.
  std::size_t start = 0;
  while (start < rtf_.size() && (rtf_[start] == ' ' || rtf_[start] == '\t' || rtf_[start] == '\r' || rtf_[start] == '\n'))
    ++start;
  if (rtf_.substr(start, 5) != "{\\rtf") return false;
  for (RtfToken t = tokens_.next(); t.kind != RtfToken::Kind::End; t = tokens_.next()) {
    token(t);
    if (started_ && stack_.empty() && overflowDepth_ == 0) break;  // the document's group closed
  }
  flushBytes();
  if (mode_ == Mode::Html) closeParagraph();
  return true;
}

void Converter::token(const RtfToken& t) {
  using Kind = RtfToken::Kind;
  if (overflowDepth_ > 0) {
    if (t.kind == Kind::GroupStart) ++overflowDepth_;
    if (t.kind == Kind::GroupEnd) --overflowDepth_;
    return;
  }
  if (t.kind == Kind::GroupStart || t.kind == Kind::GroupEnd) {
    fallbackToSkip_ = 0;
    t.kind == Kind::GroupStart ? groupStart() : groupEnd();
    return;
  }
  // The characters that stand in for a \uN for readers without Unicode.
  if (fallbackToSkip_ > 0) {
    if (t.kind == Kind::Text) {
      const auto n = std::min<std::size_t>(static_cast<std::size_t>(fallbackToSkip_), t.text.size());
      fallbackToSkip_ -= static_cast<std::int32_t>(n);
      if (n < t.text.size()) {
        RtfToken rest = t;
        rest.text = t.text.substr(n);
        token(rest);
      }
      return;
    }
    --fallbackToSkip_;
    return;
  }

  const bool wasGroupStart = std::exchange(atGroupStart_, false);
  if (t.kind == Kind::ControlSymbol && t.symbol == '*' && wasGroupStart) {
    starred_ = true;
    atGroupStart_ = true;
    return;
  }
  const bool starred = std::exchange(starred_, false);

  if (t.kind == Kind::ControlWord) {
    if (wasGroupStart) {
      const std::string_view word = t.text;
      Destination& d = state_.destination;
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
        d = state_.field >= 0 ? Destination::FieldInstruction : Destination::Skip;
        return;
      }
      if (word == "htmltag" || word == "mhtmltag") {
        if (mode_ != Mode::EncapsulatedHtml || state_.htmlrtf || d != Destination::Body) {
          d = Destination::Skip;
        } else if (word == "mhtmltag") {
          // The form with rewritten links (cid: references) replaces the
          // plain tag that follows it.
          d = Destination::HtmlTag;
          skipNextHtmlTag_ = true;
        } else {
          d = skipNextHtmlTag_ ? Destination::Skip : Destination::HtmlTag;
          skipNextHtmlTag_ = false;
        }
        flushBytes();
        return;
      }
      if (skippedDestinations().contains(word)) {
        d = Destination::Skip;
        return;
      }
      if (starred && word != "field" && word != "fldrslt") {
        d = Destination::Skip;
        return;
      }
    } else if (starred && state_.destination != Destination::Skip) {
      // "\*" in the middle of a group marks the rest of it as ignorable.
      state_.destination = Destination::Skip;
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
      if (state_.destination == Destination::HtmlTag) {
        bytes({&byte, 1}, ansiCodePage_);
      } else if (state_.destination == Destination::FieldInstruction) {
        appendInstruction({&byte, 1});
      } else if (state_.destination == Destination::Body && visible()) {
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
  flushBytes();
  started_ = true;
  if (stack_.size() >= kMaxGroupDepth) {
    overflowDepth_ = 1;
    return;
  }
  stack_.push_back(state_);
  state_.opensLink = false;
  atGroupStart_ = true;
  starred_ = false;
}

void Converter::groupEnd() {
  flushBytes();
  atGroupStart_ = false;
  starred_ = false;
  if (stack_.empty()) return;
  if (state_.destination == Destination::HtmlTag && mode_ == Mode::EncapsulatedHtml) highSurrogate_ = 0;
  if (state_.opensLink) {
    closeSpan();
    out_ += "</a>";
  }
  if (state_.destination == Destination::ColorTable && rgb_ != std::array<int, 3>{-1, -1, -1}) {
    // A last colour without its ";".
    text(";");
  }
  state_ = stack_.back();
  stack_.pop_back();
}

std::uint32_t Converter::currentCodePage() const {
  const std::int32_t font = state_.font >= 0 ? state_.font : defaultFont_;
  if (auto it = fontCodePages_.find(font); it != fontCodePages_.end() && it->second != 0) return it->second;
  return ansiCodePage_;
}

bool Converter::visible() const {
  switch (state_.destination) {
    case Destination::Body:
      if (mode_ == Mode::EncapsulatedHtml || mode_ == Mode::EncapsulatedText) return !state_.htmlrtf;
      return !state_.hidden;
    case Destination::HtmlTag:
      return true;
    default:
      return false;
  }
}

void Converter::controlWord(const RtfToken& t) {
  const std::string_view w = t.text;
  const std::int32_t p = t.parameter;
  const bool on = !t.hasParameter || p != 0;

  // \htmlrtf is read everywhere; everything else in an \htmlrtf run is not.
  if (w == "htmlrtf") {
    flushBytes();
    state_.htmlrtf = on;
    return;
  }
  if (w == "ansicpg" && t.hasParameter && p > 0) {
    ansiCodePage_ = static_cast<std::uint32_t>(p);
    return;
  }
  if (w == "fromhtml" || w == "fromtext") {
    // Only the header counts: before any text of the body.
    if (!bodySeen_ && stack_.size() == 1 && encapsulation_ == Encapsulation::None)
      encapsulation_ = w == "fromhtml" ? Encapsulation::Html : Encapsulation::Text;
    return;
  }
  if (w == "deff" && t.hasParameter) {
    defaultFont_ = p;
    return;
  }

  switch (state_.destination) {
    case Destination::Skip:
      return;
    case Destination::FontTable:
      if (w == "f" && t.hasParameter) tableFont_ = p;
      if (w == "fcharset" && t.hasParameter && tableFont_ >= 0) {
        const auto cp = codePageOfCharset(p);
        if (cp != 0 || !fontCodePages_.contains(tableFont_)) fontCodePages_[tableFont_] = cp;
      }
      if (w == "cpg" && t.hasParameter && p > 0 && tableFont_ >= 0) fontCodePages_[tableFont_] = static_cast<std::uint32_t>(p);
      return;
    case Destination::ColorTable: {
      const int value = std::clamp(p, 0, 255);
      if (w == "red") rgb_[0] = value;
      if (w == "green") rgb_[1] = value;
      if (w == "blue") rgb_[2] = value;
      return;
    }
    case Destination::FieldInstruction:
      if (w == "u" && t.hasParameter) {
        std::string utf8;
        appendUtf8(utf8, static_cast<char32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(p))));
        appendInstructionUtf8(utf8);
        fallbackToSkip_ = state_.unicodeSkip;
      }
      return;
    default:
      break;
  }
  if (suppressed()) return;

  if (w == "uc") {
    state_.unicodeSkip = std::clamp(p, 0, 16);
    return;
  }
  if (w == "u" && t.hasParameter) {
    // \uN is a signed 16-bit value; UTF-16 surrogate pairs come as two.
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(p)));
    fallbackToSkip_ = state_.unicodeSkip;
    if (!visible()) return;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flushBytes();
      highSurrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) {
      const char32_t cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
      highSurrogate_ = 0;
      codePoint(cp);
      return;
    }
    codePoint(unit);
    return;
  }

  if (state_.destination == Destination::HtmlTag) {
    if (w == "par" || w == "line") emit("\r\n");
    else if (w == "tab") emit("\t");
    // \htmlbase and formatting words have no text here.
    return;
  }

  if (w == "field") {
    state_.field = static_cast<int>(fieldInstructions_.size());
    fieldInstructions_.emplace_back();
    fieldLinked_.push_back(false);
    return;
  }
  if (w == "fldrslt") {
    // A field has one result, so one link: a document repeating \fldrslt
    // would otherwise copy an instruction of up to 8 KB per eight bytes.
    if (mode_ == Mode::Html && state_.field >= 0 && !fieldLinked_[static_cast<std::size_t>(state_.field)]) {
      fieldLinked_[static_cast<std::size_t>(state_.field)] = true;
      const std::string target = hyperlinkTarget(fieldInstructions_[static_cast<std::size_t>(state_.field)]);
      if (isFollowableLink(target) && visible()) {
        flushBytes();
        openParagraph();
        closeSpan();
        out_ += "<a href=\"";
        appendHtmlEscaped(out_, target);
        out_ += "\">";
        state_.opensLink = true;
      }
    }
    return;
  }

  if (w == "par" || w == "page" || w == "sect" || w == "row") {
    paragraph();
  } else if (w == "line") {
    lineBreak();
  } else if (w == "tab" || w == "cell") {
    if (visible()) emit("\t");
  } else if (char32_t named = namedCharacter(w)) {
    codePoint(named);
  } else if (w == "f" && t.hasParameter) {
    flushBytes();
    state_.font = p;
  } else if (w == "pard") {
    state_.align = 'l';
  } else if (w == "ql" || w == "qc" || w == "qr" || w == "qj") {
    state_.align = w[1];
  } else if (w == "plain") {
    flushBytes();
    state_.format = Format{};
    state_.hidden = false;
  } else if (w == "b") {
    flushBytes();
    state_.format.bold = on;
  } else if (w == "i") {
    flushBytes();
    state_.format.italic = on;
  } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulwave") {
    flushBytes();
    state_.format.underline = on;
  } else if (w == "ulnone") {
    flushBytes();
    state_.format.underline = false;
  } else if (w == "strike" || w == "striked") {
    flushBytes();
    state_.format.strike = on;
  } else if (w == "fs" && t.hasParameter) {
    flushBytes();
    state_.format.halfPoints = p > 0 ? std::min(p, 3276) : 24;
  } else if (w == "cf" && t.hasParameter) {
    flushBytes();
    state_.format.color = p;
  } else if ((w == "highlight" || w == "cb" || w == "chcbpat") && t.hasParameter) {
    flushBytes();
    state_.format.highlight = p;
  } else if (w == "v") {
    flushBytes();
    state_.hidden = on;
  }
}

void Converter::controlSymbol(std::uint8_t symbol) {
  if (state_.destination == Destination::Skip || state_.destination == Destination::FontTable ||
      state_.destination == Destination::ColorTable || suppressed())
    return;
  switch (symbol) {
    case '~': codePoint(0x00A0); break;
    case '_': codePoint(0x2011); break;
    case '\n':
      if (state_.destination == Destination::HtmlTag) emit("\r\n");
      else paragraph();
      break;
    case '\t': if (visible()) emit("\t"); break;
    default: break;  // "\-" optional hyphen, "\|", "\:" ...: no text
  }
}

void Converter::text(std::string_view run) {
  switch (state_.destination) {
    case Destination::Body:
    case Destination::HtmlTag:
      if (state_.destination == Destination::Body && !suppressed()) bodySeen_ = true;
      if (visible()) bytes(run, state_.destination == Destination::HtmlTag ? ansiCodePage_ : currentCodePage());
      return;
    case Destination::FieldInstruction:
      appendInstruction(run);
      return;
    case Destination::ColorTable:
      for (char c : run) {
        if (c != ';') continue;
        if (rgb_ == std::array<int, 3>{-1, -1, -1}) {
          colors_.emplace_back();
        } else {
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", std::max(rgb_[0], 0), std::max(rgb_[1], 0),
                        std::max(rgb_[2], 0));
          colors_.emplace_back(buffer);
        }
        rgb_ = {-1, -1, -1};
      }
      return;
    default:
      return;
  }
}

void Converter::bytes(std::string_view raw, std::uint32_t codePage) {
  if (raw.empty()) return;
  if (!pending_.empty() && pendingCodePage_ != codePage) flushBytes();
  highSurrogate_ = 0;
  pendingCodePage_ = codePage;
  pending_ += raw;
}

void Converter::flushBytes() {
  if (pending_.empty()) return;
  std::string utf8;
  decoder_.append(utf8, pending_, pendingCodePage_);
  pending_.clear();
  emit(utf8);
}

void Converter::codePoint(char32_t cp) {
  if (!visible()) return;
  flushBytes();
  highSurrogate_ = 0;
  std::string utf8;
  appendUtf8(utf8, cp);
  emit(utf8);
}

void Converter::emit(std::string_view utf8) {
  if (utf8.empty()) return;
  if (!pending_.empty()) flushBytes();
  if (mode_ != Mode::Html || state_.destination == Destination::HtmlTag) {
    out_ += utf8;
    return;
  }
  openParagraph();
  if (spanOpen_ && spanFormat_ != state_.format) closeSpan();
  if (!spanOpen_ && state_.format != Format{}) {
    const Format& f = state_.format;
    std::string style;
    if (f.bold) style += "font-weight:bold;";
    if (f.italic) style += "font-style:italic;";
    if (f.underline || f.strike)
      style += std::string("text-decoration:") + (f.underline ? "underline" : "") + (f.underline && f.strike ? " " : "") +
               (f.strike ? "line-through" : "") + ";";
    if (f.halfPoints != 24) {
      style += "font-size:" + std::to_string(f.halfPoints / 2);
      if (f.halfPoints % 2) style += ".5";
      style += "pt;";
    }
    auto colour = [&](std::int32_t index) -> std::string {
      if (index <= 0 || static_cast<std::size_t>(index) >= colors_.size()) return {};
      return colors_[static_cast<std::size_t>(index)];
    };
    if (auto c = colour(f.color); !c.empty()) style += "color:" + c + ";";
    if (auto c = colour(f.highlight); !c.empty()) style += "background-color:" + c + ";";
    if (!style.empty()) {
      out_ += "<span style=\"" + style + "\">";
      spanOpen_ = true;
      spanFormat_ = f;
    }
  }
  if (utf8 == "\t") {
    out_ += "&#9;";
    return;
  }
  appendHtmlEscaped(out_, utf8);
}

// Field instructions are kept as ASCII: characters past it are written as
// percent-encoded UTF-8, which is what a link target needs.
void Converter::appendInstruction(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x80) {
      appendInstructionUtf8({&c, 1});
    } else {
      std::string utf8;
      decoder_.append(utf8, {&c, 1}, currentCodePage());
      appendInstructionUtf8(utf8);
    }
  }
}

void Converter::appendInstructionUtf8(std::string_view utf8) {
  if (state_.field < 0) return;
  std::string& instruction = fieldInstructions_[static_cast<std::size_t>(state_.field)];
  // A field instruction is short; a longer one is not a link anyone follows.
  if (instruction.size() > 8192) return;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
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
  if (!visible() && state_.destination != Destination::Body) return;
  if (suppressed() || (mode_ != Mode::EncapsulatedHtml && mode_ != Mode::EncapsulatedText && state_.hidden)) return;
  flushBytes();
  if (mode_ != Mode::Html) {
    out_ += "\r\n";
    return;
  }
  if (!inParagraph_) openParagraph();
  closeParagraph();
}

void Converter::lineBreak() {
  if (!visible()) return;
  flushBytes();
  if (mode_ != Mode::Html) {
    out_ += "\r\n";
    return;
  }
  openParagraph();
  closeSpan();
  out_ += "<br>";
}

void Converter::openParagraph() {
  if (inParagraph_) return;
  switch (state_.align) {
    case 'c': out_ += "<p style=\"margin:0;text-align:center\">"; break;
    case 'r': out_ += "<p style=\"margin:0;text-align:right\">"; break;
    case 'j': out_ += "<p style=\"margin:0;text-align:justify\">"; break;
    default: out_ += "<p style=\"margin:0\">"; break;
  }
  inParagraph_ = true;
}

void Converter::closeSpan() {
  if (!spanOpen_) return;
  out_ += "</span>";
  spanOpen_ = false;
}

void Converter::closeParagraph() {
  if (!inParagraph_) return;
  closeSpan();
  // An empty paragraph still takes a line.
  if (out_.ends_with("\">") && out_.rfind("<p style=") == out_.rfind('<')) out_ += "&nbsp;";
  out_ += "</p>\n";
  inParagraph_ = false;
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string rtfToText(std::string_view rtf) {
  Converter converter(rtf, Mode::Text);
  converter.run();
  return converter.take();
}

std::string rtfToHtmlFragment(std::string_view rtf) {
  Converter converter(rtf, Mode::Html);
  converter.run();
  return converter.take();
}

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
  if (!converter.run() || converter.encapsulation() != Encapsulation::Html) return std::nullopt;
  return converter.take();
}

std::optional<std::string> deencapsulateText(std::string_view rtf) {
  Converter converter(rtf, Mode::EncapsulatedText);
  if (!converter.run() || converter.encapsulation() != Encapsulation::Text) return std::nullopt;
  return converter.take();
}

}  // namespace qm::rtf
