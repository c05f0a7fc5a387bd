// RTF read as text and HTML, de-encapsulated, and written from text and HTML.
#include <gtest/gtest.h>

#include <string>

#include "rtf/rtf_convert.h"
#include "rtf/rtf_tokenizer.h"
#include "rtf/rtf_writer.h"

namespace qm::rtf {
namespace {

// One row of a conversion table: a label streamed into failure messages, the RTF input and the
// exact expected output.
struct Case {
  const char* name;
  std::string rtf;
  std::string expected;
};

TEST(RtfToText, Table) {
  const Case cases[] = {
      {"paragraphs", R"({\rtf1\ansi Hello\par World})", "Hello\r\nWorld"},
      {"tables skipped",
       R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;}{\stylesheet{\s0 Normal;}})"
       R"({\info{\title T}{\author A}}A\tab B\line C})",
       "A\tB\r\nC"},
      {"ansicpg", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"font charset, double-byte",
       "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}}"
       "\\f1 \\'93\\'fa\\'96\\'7b\\f0 \\'e9}",
       "\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9"},
      {"lone lead byte", "{\\rtf1\\ansicpg932 a\\'82}", "a\xEF\xBF\xBD"},
      {"raw 8-bit text", "{\\rtf1\\ansicpg1252 caf\xE9}", "caf\xC3\xA9"},
      {"unicode and fallback", "{\\rtf1 \\u8364?\\uc2\\u20013\\'3f\\'3f x}", "\xE2\x82\xAC\xE4\xB8\xAD x"},
      {"fallback ends with the group", "{\\rtf1\\uc3{\\u233 a}b}",
       "\xC3\xA9"
       "b"},
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"uc0", "{\\rtf1\\uc0\\u233 x}", "\xC3\xA9x"},
      {"unknown starred destination", R"({\rtf1 a{\*\unknown hidden}b})", "ab"},
      {"picture", R"({\rtf1 a{\pict\pngblip 89504e47}b})", "ab"},
      {"field result", R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}} end})", "link end"},
      {"escapes and symbols", R"({\rtf1 \{a\}\\ b\~c\emdash\-d})",
       "{a}\\ b\xC2\xA0"
       "c\xE2\x80\x94"
       "d"},
      {"binary data", "{\\rtf1 a\\bin3 }}}b}", "ab"},
      {"hidden text", R"({\rtf1 a{\v hidden}b})", "ab"},
      {"truncated", R"({\rtf1 abc{\b def)", "abcdef"},
      {"after the document", R"({\rtf1 a}b)", "a"},
      {"not rtf", "hello", ""},
      {"lone backslash at the end", "{\\rtf1 a\\", "a"},
      {"broken hex escape", "{\\rtf1 a\\'zb}", "azb"},
  };
  // rtfToText is expected never to fail: malformed, truncated or non-RTF input still yields a
  // string, possibly empty.
  for (const auto& c : cases) EXPECT_EQ(rtfToText(c.rtf), c.expected) << c.name;
}

TEST(RtfToHtml, Table) {
  const std::string p = "<p style=\"margin:0\">";
  // Every paragraph becomes a p with zero margin, and an empty one gets &nbsp;. \fs counts
  // half-points, so \fs32 gives 16pt, and \cf1 picks the first colour-table entry after the empty
  // default. \plain and \b0 end formatting, and \pard resets alignment. Link targets are
  // HTML-escaped and non-ASCII bytes are percent-encoded as UTF-8. A javascript: target leaves
  // only the result text, and a second \fldrslt is plain text.
  const Case cases[] = {
      {"paragraphs", R"({\rtf1 Hello\par World})", p + "Hello</p>\n" + p + "World</p>\n"},
      {"empty paragraph", R"({\rtf1 a\par\par b})", p + "a</p>\n" + p + "&nbsp;</p>\n" + p + "b</p>\n"},
      {"styles", R"({\rtf1 a{\b b}{\i i}{\ul u}{\strike s}\b0 n})",
       p + "a<span style=\"font-weight:bold;\">b</span><span style=\"font-style:italic;\">i</span>"
           "<span style=\"text-decoration:underline;\">u</span><span "
           "style=\"text-decoration:line-through;\">s</span>n</p>\n"},
      {"colour and size", R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1\fs32 R\plain x})",
       p + "<span style=\"font-size:16pt;color:#ff0000;\">R</span>x</p>\n"},
      {"escaping", R"({\rtf1 <a> & "q"})", p + "&lt;a&gt; &amp; &quot;q&quot;</p>\n"},
      {"line break", R"({\rtf1 a\line b})", p + "a<br>b</p>\n"},
      {"alignment", R"({\rtf1\qc a\par\pard b\par\qr\par})",
       "<p style=\"margin:0;text-align:center\">a</p>\n" + p +
           "b</p>\n<p style=\"margin:0;text-align:right\">&nbsp;</p>\n"},
      {"hyperlink", R"({\rtf1 {\field{\*\fldinst {HYPERLINK "http://x/?a=1&b=2"}}{\fldrslt {\ul link}}}})",
       p + "<a href=\"http://x/?a=1&amp;b=2\"><span style=\"text-decoration:underline;\">link</span></a></p>\n"},
      {"link with non-ASCII target",
       "{\\rtf1\\ansicpg1252 {\\field{\\*\\fldinst HYPERLINK \"http://x/caf\\'e9\\u8364?\"}{\\fldrslt l}}}",
       p + "<a href=\"http://x/caf%C3%A9%E2%82%AC\">l</a></p>\n"},
      {"script link stays text", R"x({\rtf1 {\field{\*\fldinst HYPERLINK "javascript:alert(1)"}{\fldrslt l}}})x",
       p + "l</p>\n"},
      // A field has one result: a repeated \fldrslt does not copy the link again.
      {"one link per field", R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://x/"}{\fldrslt a}{\fldrslt b}}})",
       p + "<a href=\"http://x/\">a</a>b</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtfToHtmlFragment(c.rtf), c.expected) << c.name;
  // rtfToHtml wraps the same fragment in a full document that declares UTF-8.
  const std::string document = rtfToHtml(R"({\rtf1 x})");
  EXPECT_TRUE(document.starts_with("<!DOCTYPE html>")) << document;
  EXPECT_NE(document.find("<meta charset=\"utf-8\">"), std::string::npos);
}

// Built the way Outlook encapsulates an HTML mail: the markup in \*\htmltag
// groups, an RTF-only rendering in \htmlrtf runs, the mhtml form of a tag
// before its plain form.
TEST(Deencapsulate, HtmlAsOutlookEncapsulatesIt) {
  // Header carries \fromhtml1. Markup lives in \*\htmltag groups with escaped braces and \par for
  // line ends, and \htmlrtf ... \htmlrtf0 brackets RTF-only rendering. An \*\mhtmltag precedes the
  // plain \*\htmltag for the same image.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl\r\n"
      "{\\f0\\fswiss Arial;}\r\n{\\f1\\fmodern Courier New;}\r\n{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
      "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
      "\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n"
      "{\\*\\htmltag19 <html>}\r\n{\\*\\htmltag34 <head>}\r\n{\\*\\htmltag1 \\par }\r\n"
      "{\\*\\htmltag241 <style>}\r\n{\\*\\htmltag241 <!--\\par p \\{ margin:0 \\}\\par -->\\par }\r\n"
      "{\\*\\htmltag249 </style>}\r\n{\\*\\htmltag41 </head>}\r\n"
      "{\\*\\htmltag50 <body>}\\htmlrtf \\lang1033 \\htmlrtf0 \r\n"
      "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 {\\*\\htmltag148 <font face=\"Arial\">}\\htmlrtf {\\f0 \\htmlrtf0 "
      "Note the "
      "line break inside a paragraph:\\htmlrtf }\\htmlrtf0 {\\*\\htmltag156 </font>}\\htmlrtf }\\htmlrtf0 \r\n"
      "{\\*\\htmltag116 <br>}\\htmlrtf \\line \\htmlrtf0 \r\n"
      "{\\*\\htmltag84 &nbsp;}\\htmlrtf \\'a0\\htmlrtf0 caf\\'e9\\tab \\u8364?\r\n"
      "{\\*\\htmltag72 </p>}\\htmlrtf \\par \\htmlrtf0 \r\n"
      "{\\*\\mhtmltag84 <img src=\"cid:image001.png@01D0\">}{\\*\\htmltag84 <img src=\"image001.png\">}\r\n"
      "{\\*\\htmltag58 </body>}\r\n{\\*\\htmltag27 </html>}}";
  ASSERT_EQ(encapsulationOf(rtf), Encapsulation::Html);
  EXPECT_EQ(
      deencapsulateHtml(rtf),
      "<html><head>\r\n<style><!--\r\np { margin:0 }\r\n-->\r\n</style></head><body><p><font face=\"Arial\">Note the "
      "line break inside a paragraph:</font><br>&nbsp;caf\xC3\xA9\t\xE2\x82\xAC</p><img src=\"cid:image001.png@01D0\">"
      "</body></html>");
  // An HTML-encapsulated document is not also readable as encapsulated text.
  EXPECT_EQ(deencapsulateText(rtf), std::nullopt);
  // The same document read as RTF shows the rendering, not the markup.
  EXPECT_EQ(rtfToText(rtf),
            "Note the line break inside a paragraph:\r\n\xC2\xA0"
            "caf\xC3\xA9\t\xE2\x82\xAC\r\n");
}

TEST(Deencapsulate, TextAndRecognition) {
  // Text encapsulated with \fromtext; the \htmlrtf run must vanish from the extracted text.
  const std::string fromText =
      "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\pard\\plain\\f0\\fs20 "
      "Line one\\par Line\\tab two\\htmlrtf  hidden\\htmlrtf0 \\par }";
  EXPECT_EQ(encapsulationOf(fromText), Encapsulation::Text);
  EXPECT_EQ(deencapsulateText(fromText), "Line one\r\nLine\ttwo\r\n");
  EXPECT_EQ(deencapsulateHtml(fromText), std::nullopt);
  // Only the header declares encapsulation.
  EXPECT_EQ(encapsulationOf(R"({\rtf1 text \fromhtml1 more})"), Encapsulation::None);
  EXPECT_EQ(encapsulationOf(R"({\rtf1 {\fromhtml1} x})"), Encapsulation::None);
  EXPECT_EQ(encapsulationOf(R"({\rtf1\ansi plain})"), Encapsulation::None);
  EXPECT_EQ(deencapsulateHtml("not rtf"), std::nullopt);
}

// Covers empty input, blank lines, tabs, RTF specials including a literal "\par", and characters
// outside the BMP.
TEST(RtfWriter, TextRoundTrips) {
  const std::string texts[] = {
      "",
      "one line",
      "two\r\nlines\r\n",
      "blank\r\n\r\n\r\nlines and\ttabs",
      "specials {braces} \\backslash\\ \\par not a word",
      "caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF",
      "  leading and trailing spaces  ",
      "12345\r\n-6789",
  };
  for (const auto& text : texts) {
    const std::string rtf = textToRtf(text);
    // The writer must escape every non-ASCII byte, so the RTF holds only 7-bit characters.
    for (char c : rtf) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "RTF is 7-bit: " << rtf;
    // Each text must survive both the plain reader and the encapsulated-text reader unchanged.
    EXPECT_EQ(rtfToText(rtf), text) << rtf;
    EXPECT_EQ(deencapsulateText(rtf), text) << rtf;
  }
  // Other line ends become CRLF; invalid UTF-8 becomes U+FFFD; other control
  // characters are dropped.
  EXPECT_EQ(rtfToText(textToRtf("a\nb\rc\x01\xFF"
                                "d")),
            "a\r\nb\r\nc\xEF\xBF\xBD"
            "d");
}

TEST(RtfWriter, HtmlRoundTrips) {
  // Includes a comment holding angle brackets, an attribute value containing '>', entities, braces
  // and a backslash, all of which must come back byte for byte.
  const std::string html =
      "<html><head><title>T &amp; t</title><style>p { margin: 0 }</style></head>\r\n"
      "<body><!-- a comment with <tags> -->\r\n<p class=\"x\" title='a>b'>Caf\xC3\xA9 &amp; &lt;co&gt; &#8364; "
      "&#x1F600; "
      "&nbsp;{x}\\y</p><div>second<br>line\tend</div>\r\n</body></html>";
  const std::string rtf = htmlToRtf(html);
  EXPECT_EQ(encapsulationOf(rtf), Encapsulation::Html);
  EXPECT_EQ(deencapsulateHtml(rtf), html);
  // Readers of plain RTF see the text, not the markup.
  EXPECT_EQ(rtfToText(rtf),
            "  Caf\xC3\xA9 & <co> \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0{x}\\y\r\nsecond\r\nline\tend\r\n ");
  // LF-only sources come back with CRLF.
  EXPECT_EQ(deencapsulateHtml(htmlToRtf("<p>a</p>\n<p>b</p>")), "<p>a</p>\r\n<p>b</p>");
  // "&" without a ";" within a reference's length is text, however many follow.
  EXPECT_EQ(deencapsulateHtml(htmlToRtf("a &&& b &amp;" + std::string(20, '&') + ";")),
            "a &&& b &amp;" + std::string(20, '&') + ";");
}

TEST(RtfReader, DeepNestingIsBounded) {
  // 200000 nested groups around "x"; the expected "ab" shows the deep text is dropped while the
  // closing braces are still matched, so "b" is read at the outer level.
  std::string rtf = "{\\rtf1 a";
  rtf += std::string(200000, '{') + "x" + std::string(200000, '}') + "b}";
  EXPECT_EQ(rtfToText(rtf), "ab");
  // Unclosed nesting of 300000 groups must end with empty text rather than exhausting the stack.
  EXPECT_EQ(rtfToText("{\\rtf1 " + std::string(300000, '{')), "");
}

TEST(RtfTokenizer, ParametersAndWords) {
  // A parameter too large for 32 bits, a 36-letter control word followed by 1, and a hex escape
  // with only one digit.
  RtfTokenizer tokens("\\fs-99999999999 \\abcdefghijklmnopqrstuvwxyzabcdefghij1 \\'4");
  auto t = tokens.next();
  EXPECT_EQ(t.text, "fs");
  // The overflowing negative parameter saturates to INT32_MIN.
  EXPECT_EQ(t.parameter, INT32_MIN);
  t = tokens.next();
  // The word's text is cut to 32 letters, yet the rest of the letters are consumed and the
  // parameter still read.
  EXPECT_EQ(t.text.size(), 32u);
  EXPECT_EQ(t.parameter, 1);
  t = tokens.next();
  // The incomplete \' escape comes back as a control symbol, and its lone digit follows as plain
  // text.
  EXPECT_EQ(t.kind, RtfToken::Kind::ControlSymbol);
  t = tokens.next();
  EXPECT_EQ(t.kind, RtfToken::Kind::Text);
  EXPECT_EQ(t.text, "4");
  EXPECT_EQ(tokens.next().kind, RtfToken::Kind::End);
}

}  // namespace
}  // namespace qm::rtf
