// The RTF and HTML save-as files: which body each one is made from, how the
// HTML body's encoding is read and declared, and the header block.
#include <gtest/gtest.h>

#include <string>

#include "mailstore/html_file/html_file_writer.h"
#include "mailstore/html_file/message_bodies.h"
#include "mailstore/rtf_file/rtf_file_writer.h"
#include "mailstore/save_as_test_support.h"
#include "rtf/lzfu.h"
#include "rtf/rtf_convert.h"
#include "rtf/rtf_writer.h"

namespace qm::mailstore {
namespace {

using namespace test;

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

MessageData bare(const std::string& subject) {
  return mail(subject, {"Jane Roe", "jane@example.org"}, {{"John Doe", "john@example.com"}}, "");
}

void setRtf(MessageData& m, const std::string& rtf) {
  m.properties.setBinary(tags::PidTagRtfCompressed, rtf::compressRtf(rtf));
}

void setHtml(MessageData& m, const std::string& bytes, std::int32_t codePage) {
  m.properties.setBinary(tags::PidTagHtml, Bytes(bytes.begin(), bytes.end()));
  if (codePage) m.properties.setInt32(tags::PidTagInternetCodepage, codePage);
}

const std::string kNativeRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Native \\b bold\\b0  text.\\par}";

// The RTF file is the stored document when that is a native one, else a
// document made from the body the message has.
TEST(RtfFile, TakesTheBodyItHas) {
  {
    MessageData m = bare("native");
    setRtf(m, kNativeRtf);
    m.properties.setString(tags::PidTagBody, "Native bold text.");
    EXPECT_EQ(textOf(writeRtfFile(m)), kNativeRtf);
  }
  {
    // An RTF that only encapsulates HTML gives way to the HTML body.
    MessageData m = bare("html");
    setRtf(m, rtf::htmlToRtf("<p>old</p>"));
    setHtml(m, "<html><body><p>Caf\xE9 menu</p></body></html>", 1252);
    const std::string out = textOf(writeRtfFile(m));
    ASSERT_TRUE(out.starts_with("{\\rtf1")) << out;
    EXPECT_NE(rtf::rtfToText(out).find("Caf\xC3\xA9 menu"), std::string::npos) << out;
    EXPECT_EQ(rtf::deencapsulateHtml(out).value_or(""), "<html><body><p>Caf\xC3\xA9 menu</p></body></html>");
  }
  {
    // Plain text only: every character outside ASCII as \uN, no raw byte above 0x7F.
    MessageData m = bare("plain");
    m.properties.setString(tags::PidTagBody,
                           "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC\r\nline two");
    const std::string out = textOf(writeRtfFile(m));
    EXPECT_NE(out.find("\\u1055"), std::string::npos) << out;
    EXPECT_NE(out.find("\\u26085"), std::string::npos) << out;
    for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << out;
    EXPECT_EQ(rtf::rtfToText(out),
              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC\r\nline two");
  }
  {
    // No body at all: still an RTF document.
    const std::string out = textOf(writeRtfFile(bare("empty")));
    EXPECT_TRUE(out.starts_with("{\\rtf1")) << out;
  }
}

// The HTML body is read in its code page and the file declares UTF-8 only.
TEST(HtmlFile, BodyIsReadInItsCodePageAndDeclaredUtf8) {
  MessageData m = bare("Cyrillic");
  setHtml(m,
          "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
          "<style>p{color:red}</style></head><body lang=ru><p>\xCF\xF0\xE8\xE2\xE5\xF2</p></body></html>",
          1251);
  const std::string out = textOf(writeHtmlFile(m));
  EXPECT_NE(out.find("<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>"), std::string::npos) << out;
  EXPECT_EQ(out.find("windows-1251"), std::string::npos) << out;
  EXPECT_EQ(occurrences(out, "charset"), 1u) << out;
  EXPECT_NE(out.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(out.find("<style>p{color:red}</style>"), std::string::npos) << "the body's own head is kept";
  // The header block opens the body.
  const std::size_t body = out.find("<body lang=ru>");
  const std::size_t from = out.find("From:");
  ASSERT_NE(body, std::string::npos);
  EXPECT_GT(from, body);
  EXPECT_LT(from, out.find("<p>\xD0\x9F"));
  EXPECT_EQ(occurrences(out, "<body"), 1u);
}

TEST(HtmlFile, HeaderBlockEscapesItsValues) {
  MessageData m = bare("a <b> & \"c\"");
  m.properties.setString(tags::PidTagDisplayCc, "Ann <ann@example.net>");
  m.properties.setString(tags::PidTagBody, "x < y");
  m.attachments.push_back(fileAttachment("r&d.pdf", bytesOf("%PDF")));
  m.attachments.push_back(embeddedAttachment(bare("Inner")));
  const std::string out = textOf(writeHtmlFile(m));
  EXPECT_NE(out.find("From:</th><td>Jane Roe &lt;jane@example.org&gt;</td>"), std::string::npos) << out;
  EXPECT_NE(out.find("To:</th><td>John Doe</td>"), std::string::npos) << out;
  EXPECT_NE(out.find("Cc:</th><td>Ann &lt;ann@example.net&gt;</td>"), std::string::npos) << out;
  EXPECT_NE(out.find("Subject:</th><td>a &lt;b&gt; &amp; &quot;c&quot;</td>"), std::string::npos) << out;
  EXPECT_NE(out.find("Attachments:</th><td>r&amp;d.pdf; Inner</td>"), std::string::npos) << out;
  EXPECT_NE(out.find("Sent:</th><td>"), std::string::npos) << out;
  EXPECT_NE(out.find("x &lt; y"), std::string::npos) << out;
  EXPECT_EQ(out.find("<b>"), std::string::npos) << out;
}

// Without HTML or plain body the RTF body is shown: the HTML it encapsulates,
// else the document converted.
TEST(HtmlFile, RtfBodyIsConverted) {
  {
    MessageData m = bare("fromhtml");
    setRtf(m, rtf::htmlToRtf(
                  "<html><head><meta charset=\"iso-8859-1\"></head><body><p>Kept <i>markup</i></p></body></html>"));
    const std::string out = textOf(writeHtmlFile(m));
    EXPECT_NE(out.find("<p>Kept <i>markup</i></p>"), std::string::npos) << out;
    EXPECT_EQ(out.find("iso-8859-1"), std::string::npos) << out;
  }
  {
    MessageData m = bare("native");
    setRtf(m, kNativeRtf);
    const std::string out = textOf(writeHtmlFile(m));
    EXPECT_NE(out.find("bold"), std::string::npos) << out;
    EXPECT_EQ(out.find("\\rtf"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "<html"), 1u) << out;
  }
}

TEST(HtmlBody, BytesAreReadByTheirLabelElseAsUtf8ElseWestern) {
  struct Case {
    const char* bytes;
    std::int32_t codePage;
    const char* expected;
  };
  const Case cases[] = {
      {"<p>\x93q\x94</p>", 1252, "<p>\xE2\x80\x9Cq\xE2\x80\x9D</p>"},
      {"<p>\xE6\x97\xA5</p>", 65001, "<p>\xE6\x97\xA5</p>"},
      {"<p>\xE9t\xE9</p>", 65001, "<p>\xC3\xA9t\xC3\xA9</p>"},  // labelled UTF-8 but is not
      {"<p>\x92</p>", 20127, "<p>\xE2\x80\x99</p>"},            // US-ASCII label with 8-bit bytes
      {"\xEF\xBB\xBF<p>bom</p>", 0, "<p>bom</p>"},
      {"<p>\x82\xA0</p>", 932, "<p>\xE3\x81\x82</p>"},
  };
  for (const Case& c : cases) {
    MessageData m = bare("x");
    setHtml(m, c.bytes, c.codePage);
    EXPECT_EQ(htmlBodyUtf8(m).value_or("<none>"), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace qm::mailstore
