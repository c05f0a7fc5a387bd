// EML files read back with Python's email package (policy default).
#include "mailstore/eml/eml_writer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/library_log.h"
#include "mailstore/save_as_test_support.h"

namespace qm::mailstore {
namespace {

using namespace test;

const std::string kCheck = scriptPath(__FILE__, "eml_check.py");

struct Written {
  Bytes raw;
  ScriptResult read;
};

// Writes the message to a fresh temporary file, then has the Python checker parse it. Every test
// that calls this asserts that the checker exits cleanly, that lines end in CRLF, that no line
// exceeds the 998-character limit of RFC 5322, and that the parser reports no defects. The raw
// bytes are returned as well, so tests can search the exact encoding.
Written writeAndRead(const MessageData& m, const EmlOptions& options = {}) {
  TempDir dir;
  const auto path = dir / "mail.eml";
  writeFile(path, writeEml(m, options));
  // Members are initialised in declaration order, so the file is read back before the checker
  // runs. Both happen while the TempDir is still alive.
  Written w{qm::test::readWholeFile(path), runPython(kCheck, shellQuote(path.string()))};
  // The checker's output is streamed on failure, so a nonzero status shows its traceback.
  EXPECT_EQ(w.read.status, 0) << w.read.output;
  EXPECT_EQ(w.read.get("crlf"), "yes");
  EXPECT_LE(std::stoi(w.read.get("maxline")), 998);
  EXPECT_EQ(w.read.get("defects"), "0") << w.read.output;
  return w;
}

// Builds a string in the same "sha1:<40 hex digits>:<byte count>" form that the checkers report
// for parts, so the two can be compared directly. The first 40 characters of sha1sum's output are
// the hex digest. For example, a 700-byte blob gives "sha1:" plus the digest, then ":700".
std::string sha1Of(const Bytes& data) {
  TempDir dir;
  writeFile(dir / "b", data);
  return "sha1:" + runCommand("sha1sum " + shellQuote((dir / "b").string())).output.substr(0, 40) + ":" +
         std::to_string(data.size());
}

// Searches for a byte-for-byte substring in the raw file, with no decoding or unfolding. A header
// that was folded or encoded differently will not match.
bool contains(const Bytes& raw, const std::string& text) {
  return std::search(raw.begin(), raw.end(), text.begin(), text.end()) != raw.end();
}

// Has one recipient of each kind (To, Cc and Bcc), so the header tests see every recipient header.
// The body uses CRLF line ends.
MessageData basicMail() {
  return mail("Quarterly report", {"Jane Roe", "jane@example.org"},
              {{"John Doe", "john@example.com", tags::kRecipientTo},
               {"Ann Lee", "ann@example.net", tags::kRecipientCc},
               {"Bob", "bob@example.net", tags::kRecipientBcc}},
              "Hello,\r\nsee attached.\r\n");
}

TEST(EmlWriter, HeadersComeFromTheProperties) {
  MessageData m = basicMail();
  // Importance 2 is expected to give both the Importance header "High" and the X-Priority header
  // "1 (Highest)".
  m.properties.setInt32(tags::PidTagImportance, 2);
  m.properties.setString(tags::PidTagInternetMessageId, "<abc.123@example.org>");
  const Written w = writeAndRead(m);
  const ScriptResult& r = w.read;
  EXPECT_EQ(r.get("hdr:subject"), "Quarterly report");
  EXPECT_EQ(r.get("hdr:from"), "Jane Roe <jane@example.org>");
  EXPECT_EQ(r.get("hdr:to"), "John Doe <john@example.com>");
  EXPECT_EQ(r.get("hdr:cc"), "Ann Lee <ann@example.net>");
  EXPECT_EQ(r.get("hdr:bcc"), "Bob <bob@example.net>");
  // This time matches the client submit time that mail() sets. The test further down removes that
  // time and gets 16:54:19, the delivery time, instead.
  EXPECT_EQ(r.get("hdr:date"), "Tue, 12 Feb 2013 16:53:19 +0000");
  EXPECT_EQ(r.get("hdr:message-id"), "<abc.123@example.org>");
  EXPECT_EQ(r.get("hdr:importance"), "High");
  EXPECT_EQ(r.get("hdr:x-priority"), "1 (Highest)");
  EXPECT_EQ(r.get("hdr:mime-version"), "1.0");
  EXPECT_EQ(r.get("structure"), "text/plain");
  // The checker escapes CR and LF, so the body's CRLF line ends appear here as literal backslash
  // sequences.
  EXPECT_EQ(r.get("text/plain"), "Hello,\\r\\nsee attached.\\r\\n");
}

// Once the MIME library is set up, its warnings and criticals go to the
// caller's log, never to stderr.
TEST(EmlWriter, LibraryMessagesGoToTheLogNotStderr) {
  // Writing a message first makes the MIME library set up before the log scope is opened.
  writeEml(basicMail(), {});
  std::vector<std::string> messages;
  testing::internal::CaptureStderr();
  {
    const LibraryLogScope scope(messages);
    g_log("gmime", G_LOG_LEVEL_CRITICAL, "%s", "part without content");
    g_log("GLib", G_LOG_LEVEL_WARNING, "%s", "conversion failed");
  }
  // This is logged after the scope has closed. It must reach neither the captured messages nor
  // stderr, so outside a scope it is dropped.
  g_log("gmime", G_LOG_LEVEL_CRITICAL, "%s", "outside any scope");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(messages, (std::vector<std::string>{"gmime: part without content", "GLib: conversion failed"}));
}

TEST(EmlWriter, DateFallsBackToDeliveryTimeAndMessageIdIsMade) {
  MessageData m = basicMail();
  // With the submit time gone, the Date header has to come from the delivery time, which is one
  // minute later.
  m.properties.remove(PropKey::id(tags::PidTagClientSubmitTime.id));
  // Importance 0 maps to "Low" and to X-Priority "5 (Lowest)".
  m.properties.setInt32(tags::PidTagImportance, 0);
  const ScriptResult r = writeAndRead(m).read;
  EXPECT_EQ(r.get("hdr:date"), "Tue, 12 Feb 2013 16:54:19 +0000");
  EXPECT_EQ(r.get("hdr:importance"), "Low");
  EXPECT_EQ(r.get("hdr:x-priority"), "5 (Lowest)");
  const std::string id = r.get("hdr:message-id");
  // The properties set no Message-ID, so one is generated. Its domain is taken from the sender's
  // address, example.org.
  EXPECT_TRUE(id.starts_with("<") && id.ends_with("@example.org>")) << id;
  // A second write of the same message must give the same generated id.
  EXPECT_EQ(writeAndRead(m).read.get("hdr:message-id"), id) << "the made id is stable";
}

// Times past the year 9999 (FILETIME 0x8000000000000000 and up is no time at
// all) are left out as if absent; they never overflow into a wrong date.
TEST(EmlWriter, TimesPastTheYear9999AreLeftOut) {
  // The three values are the first FILETIME with the top bit set, the largest 64-bit value, and
  // the year-10000 bound. Each must be treated as no time at all.
  for (const std::uint64_t ticks :
       {std::uint64_t{0x8000000000000000ull}, std::uint64_t{0xFFFFFFFFFFFFFFFFull}, kFileTimeYear10000}) {
    MessageData m = basicMail();
    m.properties.setTime(tags::PidTagClientSubmitTime, FileTime{ticks});
    m.properties.setTime(tags::PidTagMessageDeliveryTime, FileTime{ticks});
    const Bytes raw = writeEml(m);
    // The leading CRLF anchors the match to the start of a header line, so "Date:" inside another
    // header cannot match.
    EXPECT_FALSE(contains(raw, "\r\nDate:")) << ticks;
    EXPECT_TRUE(contains(raw, "\r\nSubject: Quarterly report\r\n")) << ticks;
  }
  // When only the submit time is out of range, the valid delivery time is still used.
  MessageData m = basicMail();
  m.properties.setTime(tags::PidTagClientSubmitTime, FileTime{0xFFFFFFFFFFFFFFFFull});
  EXPECT_TRUE(contains(writeEml(m), "\r\nDate: Tue, 12 Feb 2013 16:54:19 +0000\r\n")) << "the delivery time stands in";
}

// 5,000 recipients of 1,000-character names: every address reaches the To
// header (they are added in one pass; bench/ measures the time).
TEST(EmlWriter, ThousandsOfLongRecipientsAllReachTheHeader) {
  std::vector<Person> to;
  for (int i = 0; i < 5000; ++i) {
    // Each name is padded by repeating the filler and then cut to exactly 1,000 characters. For
    // example, "Recipient 7 " grows past 1,000 characters and is then resized down.
    std::string name = "Recipient " + std::to_string(i) + " ";
    while (name.size() < 1000) name += "long name ";
    name.resize(1000);
    to.push_back({name, "r" + std::to_string(i) + "@example.org", tags::kRecipientTo});
  }
  const Bytes raw = writeEml(mail("many", {"Jane Roe", "jane@example.org"}, to, "b"));
  const std::string text(raw.begin(), raw.end());
  // The first empty line ends the header block. Only addresses before it are counted, so the body
  // cannot supply matches.
  const auto headerEnd = text.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  std::vector<bool> seen(5000);
  for (auto at = text.find("<r"); at < headerEnd; at = text.find("<r", at + 1)) {
    const auto end = text.find("@example.org>", at);
    // With no closing domain left, the scan stops rather than calling substr with npos.
    if (end == std::string::npos) break;
    const int i = std::stoi(text.substr(at + 2, end - at - 2));
    if (i >= 0 && i < 5000) seen[static_cast<std::size_t>(i)] = true;
  }
  // Counts distinct indices, not matches. A repeated address cannot make up for a missing one.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 5000);
}

TEST(EmlWriter, NonAsciiSubjectAndNamesRoundTripAsEncodedWords) {
  // The 120 x's make the subject longer than one 75-character encoded word of RFC 2047, so it must
  // be split and still decode to the same text.
  const std::string subject = "Grüße – 日本語の件名 " + std::string(120, 'x') + " ünd Schluss";
  MessageData m =
      mail(subject, {"Jürgen Müller", "juergen@example.de"},
           {{"山田 太郎", "taro@example.jp"}, {"O'Brien, Seán", "sean@example.ie", tags::kRecipientCc}}, "Grüße\r\n");
  const Written w = writeAndRead(m);
  EXPECT_EQ(w.read.get("hdr:subject"), subject);
  EXPECT_EQ(w.read.get("hdr:from"), "Jürgen Müller <juergen@example.de>");
  EXPECT_EQ(w.read.get("hdr:to"), "山田 太郎 <taro@example.jp>");
  EXPECT_EQ(w.read.get("hdr:cc"), "\"O'Brien, Seán\" <sean@example.ie>");
  EXPECT_EQ(w.read.get("text/plain"), "Grüße\\n");  // quoted-printable line ends decode to LF
  // Every byte of the whole file is checked, not just the headers, so bodies must use a transfer
  // encoding as well.
  EXPECT_TRUE(std::all_of(w.raw.begin(), w.raw.end(), [](std::uint8_t c) { return c < 0x80; }))
      << "headers and bodies are 7-bit";
}

TEST(EmlWriter, DisplayTextsStandInForMissingRecipientRows) {
  // The message has no recipient rows at all, so the To and Cc headers can only come from the
  // display strings.
  MessageData m = mail("s", {"Jane", "jane@example.org"}, {}, "b");
  m.properties.setString(tags::PidTagDisplayTo, "John Doe <john@example.com>; Ann Lee; bob@example.net");
  m.properties.setString(tags::PidTagDisplayCc, "Carl Cc");
  const ScriptResult r = writeAndRead(m).read;
  // An entry that has an address keeps it. A bare name such as "Ann Lee" becomes an empty group,
  // "Ann Lee:;". A bare address stays as it is.
  EXPECT_EQ(r.get("hdr:to"), "John Doe <john@example.com>, Ann Lee:;, bob@example.net");
  EXPECT_EQ(r.get("hdr:cc"), "Carl Cc:;");
}

// Exchange stores give native addresses (EX distinguished names); only
// Internet addresses go into the headers.
TEST(EmlWriter, ExchangeAddressesGiveWayToInternetAddresses) {
  const std::string dn = "/o=ExchangeLabs/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=ku";
  struct Case {
    const char* name;
    bool senderSmtp, originalFrom;
    const char* from;
  };
  // Sender fallbacks in order. The SMTP address property comes first, then the From line of the
  // stored transport headers, and with neither of these the name alone is written as an empty
  // group.
  for (const Case& c : {Case{"smtp property", true, false, "Uno Kenji <ku@example.onmicrosoft.com>"},
                        Case{"original header", false, true, "Kenji Uno <ku@example.jp>"},
                        Case{"name only", false, false, "Uno Kenji:;"}}) {
    MessageData m = mail("s", {"Uno Kenji", dn}, {}, "b");
    // Marks the sender's address as an Exchange one, so the distinguished name must not appear as
    // an email address.
    m.properties.setString(tags::PidTagSentRepresentingAddressType, "EX");
    if (c.senderSmtp) m.properties.setString(tags::PidTagSenderSmtpAddress, "ku@example.onmicrosoft.com");
    if (c.originalFrom)
      m.properties.setString(tags::PidTagTransportMessageHeaders, "From: Kenji Uno <ku@example.jp>\r\n");
    PropertyBag withSmtp = recipientRow({"Dora", dn});
    withSmtp.setString(tags::PidTagSmtpAddress, "dora@example.com");
    // One recipient row carries an SMTP address and the other only the distinguished name. The
    // second is expected to be written as a name-only group.
    m.recipients = {withSmtp, recipientRow({"Exchange Only", dn})};
    const ScriptResult r = writeAndRead(m).read;
    EXPECT_EQ(r.get("hdr:from"), c.from) << c.name;
    EXPECT_EQ(r.get("hdr:to"), "Dora <dora@example.com>, Exchange Only:;") << c.name;
  }
}

// One row of the structure table: which parts the message gets, and the MIME tree the checker must
// report, written as type(child,child).
struct StructureCase {
  const char* name;
  bool text, html, inlineImage, attachment;
  const char* structure;
};

class EmlStructure : public ::testing::TestWithParam<StructureCase> {};

TEST_P(EmlStructure, BodiesAndAttachmentsNestAsMimeSays) {
  const StructureCase& c = GetParam();
  MessageData m = basicMail();
  // Removing the plain body is what makes the HtmlOnly and HtmlWithInlineImage cases have no text
  // part.
  if (!c.text) m.properties.remove(PropKey::id(tags::PidTagBody.id));
  const std::string html =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
      "<body><p>Gr\xFC\xDF"
      "e</p><img src=\"cid:logo@x\"></body></html>";
  if (c.html) m.properties.setBinary(tags::PidTagHtml, bytesOf(html));
  const Bytes png = binaryBlob(700), pdf = binaryBlob(9000);
  // The content id matches the img src, which is what lets the image go into multipart/related
  // next to the HTML.
  if (c.inlineImage) m.attachments.push_back(fileAttachment("logo.png", png, "image/png", "<logo@x>"));
  if (c.attachment) m.attachments.push_back(fileAttachment("Bericht für Köln.pdf", pdf));
  const Written w = writeAndRead(m);
  const ScriptResult& r = w.read;
  EXPECT_EQ(r.get("structure"), c.structure);
  if (c.html) {
    EXPECT_EQ(r.get("text/html:charset"), "windows-1252");
    EXPECT_NE(r.get("text/html").find("<p>Grüße</p>"), std::string::npos) << r.get("text/html");
  }
  // The inline image is only checked when HTML is present. Without HTML it is an ordinary
  // attachment, as in the last case.
  if (c.inlineImage && c.html) {
    EXPECT_EQ(r.get("inline:logo.png"), sha1Of(png));
    EXPECT_EQ(r.get("inline:logo.png:cid"), "<logo@x>");
  }
  if (c.attachment) {
    EXPECT_EQ(r.get("attachment:Bericht für Köln.pdf"), sha1Of(pdf));
    EXPECT_EQ(r.get("attachment:Bericht für Köln.pdf:type"), "application/pdf");
    EXPECT_TRUE(contains(w.raw, "filename*=")) << "RFC 2231 file name";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmlStructure,
    ::testing::Values(
        StructureCase{"TextOnly", true, false, false, false, "text/plain"},
        StructureCase{"HtmlOnly", false, true, false, false, "text/html"},
        StructureCase{"TextAndHtml", true, true, false, false, "multipart/alternative(text/plain,text/html)"},
        StructureCase{"HtmlWithInlineImage", false, true, true, false, "multipart/related(text/html,image/png)"},
        StructureCase{"Everything", true, true, true, true,
                      "multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/png)),"
                      "application/pdf)"},
        StructureCase{"CidWithoutHtmlIsAnAttachment", true, false, true, false,
                      "multipart/mixed(text/plain,image/png)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored MIME type is used only when it is a valid RFC 2045 type/subtype;
// damaged bytes in it give application/octet-stream, never a header the
// reader refuses.  Without one, the file name's extension tells.
TEST(EmlWriter, AttachmentTypeFallsBackForAnInvalidStoredType) {
  // Expected outcomes: a stored type with damaged bytes falls back; a valid stored type wins over
  // the file extension (b.bin gives image/gif); a type with parameters or with an empty subtype is
  // rejected; an empty stored type leaves the extension to decide.
  const struct {
    const char* stored;
    const char* name;
    const char* type;
  } cases[] = {{"ima\xc2\x92"
                "e/gif",
                "a.gif", "application/octet-stream"},
               {"image/gif", "b.bin", "image/gif"},
               {"text/plain; charset=x", "c.txt", "application/octet-stream"},
               {"image/", "d.gif", "application/octet-stream"},
               {"", "e.gif", "image/gif"}};
  MessageData m = basicMail();
  for (const auto& c : cases) m.attachments.push_back(fileAttachment(c.name, binaryBlob(40), c.stored));
  const Written w = writeAndRead(m);
  for (const auto& c : cases) EXPECT_EQ(w.read.get(std::string("attachment:") + c.name + ":type"), c.type) << c.name;
  // The damaged bytes must not reach the file in any header.
  EXPECT_FALSE(contains(w.raw,
                        "ima\xc2\x92"
                        "e"));
}

TEST(EmlWriter, EmbeddedMessagesNestAsRfc822Parts) {
  MessageData inner2 = mail("Level two – ü", {"Bob", "bob@example.com"}, {{"Eve", "eve@example.com"}}, "deep\r\n");
  inner2.attachments.push_back(fileAttachment("deep.bin", binaryBlob(300)));
  MessageData inner1 = mail("Level one", {"Carl", "carl@example.com"}, {{"Dora", "dora@example.com"}}, "one\r\n");
  // Nests two levels: the outer mail holds "Level one", which holds "Level two".
  inner1.attachments.push_back(embeddedAttachment(std::move(inner2)));
  MessageData m = basicMail();
  m.attachments.push_back(embeddedAttachment(std::move(inner1)));
  const ScriptResult r = writeAndRead(m).read;
  EXPECT_EQ(r.get("structure"), "multipart/mixed(text/plain,message/rfc822)");
  // The checker records that an embedded message named after its subject plus ".eml" was found.
  EXPECT_EQ(r.get("embedded:Level one.eml"), "1");
  EXPECT_EQ(r.get("msg1.hdr:subject"), "Level one");
  EXPECT_EQ(r.get("msg1.hdr:to"), "Dora <dora@example.com>");
  // Each "msg1." prefix steps one embedded message deeper.
  EXPECT_EQ(r.get("msg1.msg1.hdr:subject"), "Level two – ü");
  EXPECT_EQ(r.get("msg1.msg1.text/plain"), "deep\\r\\n");
  EXPECT_EQ(r.get("msg1.msg1.attachment:deep.bin"), sha1Of(binaryBlob(300)));
}

TEST(EmlWriter, DeepEmbeddingStopsAtTheLimit) {
  // Builds 100 nested levels. Only 64 are kept.
  const ScriptResult r = writeAndRead(nestedMail(100)).read;
  std::string prefix;
  for (int level = 1; level <= 64; ++level) prefix += "msg1.";
  EXPECT_EQ(r.get(prefix + "hdr:subject"), "level 64");
  // Level 64 is plain text with no multipart wrapper, so nothing is attached below it.
  EXPECT_EQ(r.get(prefix + "structure"), "text/plain");
}

// The stored transport headers are copied into the output. The MIME headers in them are left out
// and the writer's own are used, and everything after the first empty line is ignored.
TEST(EmlWriter, OriginalHeadersAreKeptButNotTheirMimeLines) {
  MessageData m = basicMail();
  m.properties.setString(tags::PidTagTransportMessageHeaders,
                         "Received: from mx.example.org (mx.example.org [192.0.2.1])\r\n"
                         "\tby mail.example.com; Tue, 12 Feb 2013 16:53:20 +0000\r\n"
                         "Message-ID: <orig-1@example.org>\r\n"
                         "Subject: old subject\r\n"
                         "MIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"old\"\r\n"
                         "Content-Transfer-Encoding: 7bit\r\n"
                         "X-Mailer: Example Mailer 1.0\r\n"
                         "X-Note: Grüße aus Köln\r\n"
                         "\r\n"
                         "Not a header: the block ended\r\n");
  const Written w = writeAndRead(m);
  const ScriptResult& r = w.read;
  EXPECT_EQ(r.get("hdr:received"),
            "from mx.example.org (mx.example.org [192.0.2.1])\tby mail.example.com; Tue, 12 Feb 2013 16:53:20 +0000");
  EXPECT_TRUE(contains(w.raw, "[192.0.2.1])\r\n\tby mail.example.com")) << "folding kept";
  EXPECT_EQ(r.get("hdr:message-id"), "<orig-1@example.org>");
  EXPECT_EQ(r.get("hdr:x-mailer"), "Example Mailer 1.0");
  EXPECT_EQ(r.get("hdr:x-note"), "Grüße aus Köln");
  // The non-ASCII X-Note value has to be encoded, since the whole file must stay 7-bit.
  EXPECT_TRUE(std::all_of(w.raw.begin(), w.raw.end(), [](std::uint8_t c) { return c < 0x80; }));
  EXPECT_FALSE(contains(w.raw, "Not a header"));
  // The Subject from the properties replaces the old Subject line in the transport headers.
  EXPECT_EQ(r.get("hdr:subject"), "Quarterly report");
  // Exactly one Subject and one MIME-Version header may appear, so the copied ones were not added
  // next to the writer's own.
  EXPECT_EQ(r.values.count("hdr:subject"), 1u);
  EXPECT_EQ(r.values.count("hdr:mime-version"), 1u);
  EXPECT_EQ(r.get("headercount:content-type"), "1");
  EXPECT_FALSE(contains(w.raw, "boundary=\"old\""));
}

// RTF-only bodies: the decompressor expands PidTagRtfCompressed; the RTF is
// de-encapsulated or converted.
TEST(EmlWriter, RtfOnlyBodiesAreDeencapsulatedOrConverted) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* structure;
    const char* html;  // expected inside the HTML part
    const char* text;  // expected inside the text part
  };
  const Case cases[] = {
      {"fromhtml",
       "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Hello \\'e9t\\'e9"
       "\\htmlrtf }\\htmlrtf0 {\\*\\htmltag72 </p>}}",
       "text/html", "<p>Hello été</p>", nullptr},
      {"fromtext", "{\\rtf1\\ansi\\fromtext Plain \\'e9t\\'e9\\par\n}", "text/plain", nullptr, "Plain été"},
      {"rich", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Rich \\b bold\\b0  text\\par}",
       "multipart/alternative(text/plain,text/html)", "bold", "Rich bold text"},
  };
  for (const Case& c : cases) {
    MessageData m = basicMail();
    m.properties.remove(PropKey::id(tags::PidTagBody.id));
    m.properties.setBinary(tags::PidTagRtfCompressed, bytesOf(std::string("compressed:") + c.rtf));
    EmlOptions options;
    options.rtfDecompressor = [](ByteView stored) -> std::optional<std::string> {
      const std::string s(stored.begin(), stored.end());
      if (!s.starts_with("compressed:")) return std::nullopt;
      return s.substr(11);
    };
    const ScriptResult r = writeAndRead(m, options).read;
    EXPECT_EQ(r.get("structure"), c.structure) << c.name;
    if (c.html) EXPECT_NE(r.get("text/html").find(c.html), std::string::npos) << c.name << ": " << r.get("text/html");
    if (c.text) EXPECT_NE(r.get("text/plain").find(c.text), std::string::npos) << c.name << ": " << r.get("text/plain");
    // Without a decompressor the RTF cannot be read, and the message still comes out as
    // text/plain.
    EXPECT_EQ(writeAndRead(m).read.get("structure"), "text/plain") << "without a decompressor";
  }
}

TEST(EmlWriter, LongLinesStayWithinTheLimit) {
  MessageData m = basicMail();
  m.properties.setString(tags::PidTagSubject, std::string(3000, 's'));
  // A single 5,000-character body line has to be wrapped by the transfer encoding and still decode
  // to the same text.
  m.properties.setString(tags::PidTagBody, std::string(5000, 'b') + "\r\nshort\r\n");
  m.properties.setString(tags::PidTagTransportMessageHeaders, "X-Long: " + std::string(1500, 'h') + "\r\n");
  const ScriptResult r = writeAndRead(m).read;  // checks the line limit
  EXPECT_EQ(r.get("hdr:subject"), std::string(3000, 's'));
  EXPECT_EQ(r.get("text/plain"), std::string(5000, 'b') + "\\r\\nshort\\r\\n");
}

TEST(EmlWriter, CharsetNamesOfCodePages) {
  // An unknown code page such as 12345 gives an empty name.
  for (auto [cp, name] : {std::pair<std::uint32_t, const char*>{65001, "utf-8"},
                          {932, "shift_jis"},
                          {1252, "windows-1252"},
                          {28592, "iso-8859-2"},
                          {50220, "iso-2022-jp"},
                          {12345, ""}})
    EXPECT_EQ(charsetOfCodePage(cp), name) << cp;
}

}  // namespace
}  // namespace qm::mailstore
