// Mail bodies as plain text: HTML read as text, the body sources in their
// order (plain, HTML, RTF with its encapsulated forms).
#include <gtest/gtest.h>

#include <string>

#include "outputs/body_text.h"
#include "rtf/lzfu.h"

namespace qm::outputs {
namespace {

// Copies the characters as bytes, with no terminating zero.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(HtmlToText, Table) {
  struct Case {
    const char* name;
    std::string html;
    std::string expected;
  };
  // Outside pre, runs of whitespace fold into one space. Paragraphs and br end lines, cells are
  // separated by tabs and rows by line ends, list items get a bullet, and head, style, script and
  // comments vanish. Unknown entities and a lone & or < stay as text, and a script never closed
  // drops the rest. A non-breaking space becomes a plain space, so "&nbsp;x" after a space gives
  // two spaces. No line end is left at the end.
  const Case cases[] = {
      {"paragraphs and breaks", "<p>Hello\n  world</p><p>Second<br>line</p>", "Hello world\nSecond\nline"},
      {"head, script, style and comments",
       "<html><head><title>T</title><style>p{x:y}</style></head>"
       "<body><!-- hidden --><script>var a='<p>';</script>Text</body></html>",
       "Text"},
      {"entities", "a &amp; b &lt;c&gt; &quot;d&quot; &eacute;&#233;&#xE9; &euro;&#128; &nbsp;x &bogus; & y",
       "a & b <c> \"d\" \xC3\xA9\xC3\xA9\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC  x &bogus; & y"},
      {"Outlook's empty paragraphs keep the blank line",
       "<p class=MsoNormal>One</p><p class=MsoNormal>&nbsp;</p>"
       "<p class=MsoNormal>Two</p>",
       "One\n\nTwo"},
      {"table cells and rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
       "a\tb\nc\td"},
      {"list items", "<ul><li>one</li><li>two</li></ul>", "\xE2\x80\xA2 one\n\xE2\x80\xA2 two"},
      {"pre keeps its spacing", "<pre>a  b\r\n  c</pre>after", "a  b\n  c\nafter"},
      {"attribute with > inside quotes", "<a href=\"x>y\" title='>'>link</a> text", "link text"},
      {"stray < is text", "1 < 2 and 3 <4", "1 < 2 and 3 <4"},
      {"unterminated hidden element", "a<script>never ends", "a"},
      {"non-ASCII text kept", "<b>\xE6\x97\xA5\xE6\x9C\xAC</b>\xC2\xA0x", "\xE6\x97\xA5\xE6\x9C\xAC x"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlToText(c.html), c.expected) << c.name;
}

TEST(DecodeHtmlBody, CodePageFromPropertyThenMetaThenUtf8) {
  // "Café" in Windows-1252.
  const Bytes latin = bytesOf("<p>Caf\xE9</p>");
  // The code page argument wins. Without it, a meta charset is used, then UTF-8 if the bytes are
  // valid UTF-8, and otherwise 1252.
  EXPECT_EQ(decodeHtmlBody(latin, 1252), "<p>Caf\xC3\xA9</p>");
  EXPECT_EQ(decodeHtmlBody(latin, std::nullopt), "<p>Caf\xC3\xA9</p>");  // not UTF-8: 1252
  const Bytes sjis = bytesOf("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">\x93\xfa");
  EXPECT_NE(decodeHtmlBody(sjis, std::nullopt).find("\xE6\x97\xA5"), std::string::npos);
  EXPECT_EQ(decodeHtmlBody(bytesOf("\xE6\x97\xA5"), std::nullopt), "\xE6\x97\xA5");
}

// Each step adds a source that must win over those already set. Bare RTF gives its own text, and
// RTF with \fromhtml1 gives the text of the HTML it wraps. bodyHtml beats any RTF, and a non-empty
// plain body beats HTML. A record with no envelope gives "".
TEST(MailBodyText, PlainThenHtmlThenRtf) {
  store::ItemRecord record;
  EXPECT_EQ(mailBodyText(record), "");
  auto& env = record.envelope.emplace();
  env.rtfCompressed = rtf::compressRtf("{\\rtf1\\ansi Rich\\par text}");
  EXPECT_EQ(mailBodyText(record), "Rich\ntext");
  env.rtfCompressed = rtf::compressRtf(
      "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64 <p>}Wrapped{\\*\\htmltag72 </p>}{\\*\\htmltag64 <p>}html"
      "{\\*\\htmltag72 </p>}}");
  EXPECT_EQ(mailBodyText(record), "Wrapped\nhtml");
  env.bodyHtml = bytesOf("<div>From <b>HTML</b></div>");
  EXPECT_EQ(mailBodyText(record), "From HTML");
  env.body = "";  // an empty plain body does not hide the others
  EXPECT_EQ(mailBodyText(record), "From HTML");
  env.body = "Plain\r\nbody\rend";
  // CR LF and a lone CR both end up as LF.
  EXPECT_EQ(mailBodyText(record), "Plain\nbody\nend");
}

}  // namespace
}  // namespace qm::outputs
