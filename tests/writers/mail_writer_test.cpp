// The mail writer on hand-built records: envelope, bodies, sender,
// recipients, attachments under every compaction option, embedded messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rtf/lzfu.h"
#include "writer_test_support.h"
#include "writers/item_writers.h"
#include "writers/writer_frame.h"

namespace qm::writers::test {
namespace {

namespace fs = std::filesystem;

// The five flag bits set below add up to 0x5D, and only 0x1 and 0x8 come back (0x09). Importance 0
// is still written rather than dropped. The submit time must match to the tick, and an unset
// delivery time stays absent. The summary takes its subject and To line from what was written.
TEST(MailWriter, EnvelopeAsStored) {
  ItemRecord r = mailRecord("Quarterly report");
  auto& e = *r.envelope;
  // 0x1 + 0x4 + 0x8 + 0x10 + 0x40 = 93 = 0x5D on input.
  e.messageFlags = 0x1 | 0x4 | 0x8 | 0x10 | 0x40;  // read, submit, unsent, has-attach, associated
  e.importance = 0;
  e.flagStatus = 2;
  e.iconIndex = 0x105;
  e.clientSubmitTime = kMarch2024;
  e.displayTo = "Ann; Bob";
  e.displayCc = "Cid";
  e.transportMessageHeaders = "Received: x\r\n";
  e.conversationTopic = "Quarterly report";
  WriteSummary s;
  const MessageData m = writeMail(r, {}, s);
  EXPECT_EQ(text(m.properties, tags::PidTagMessageClass), "IPM.Note");
  EXPECT_EQ(integer(m.properties, tags::PidTagMessageFlags), 0x1 | 0x8);  // settable bits only
  EXPECT_EQ(integer(m.properties, tags::PidTagImportance), 0);            // low is written
  EXPECT_EQ(integer(m.properties, tag::PidTagFlagStatus), 2);
  EXPECT_EQ(integer(m.properties, tags::PidTagIconIndex), 0x105);
  EXPECT_EQ(text(m.properties, tags::PidTagSubject), "Quarterly report");
  EXPECT_EQ(text(m.properties, tags::PidTagDisplayTo), "Ann; Bob");
  EXPECT_EQ(text(m.properties, tags::PidTagDisplayCc), "Cid");
  EXPECT_EQ(text(m.properties, tags::PidTagTransportMessageHeaders), "Received: x\r\n");
  EXPECT_EQ(ticks(m.properties.find(tags::PidTagClientSubmitTime.id)), kMarch2024.ticks);  // to the 100 ns
  EXPECT_EQ(m.properties.find(tags::PidTagMessageDeliveryTime.id), nullptr);               // missing stays missing
  EXPECT_EQ(s.subject, "Quarterly report");
  EXPECT_EQ(s.to, "Ann; Bob");
  EXPECT_TRUE(s.complete());
}

// First case: with the subject reset, the conversation topic fills both PidTagSubject and the
// summary. Second case: a Mail record with no envelope at all still gets class IPM.Note and flags
// 1, and it gets no subject property.
TEST(MailWriter, SubjectFallsBackToTopicAndMissingEnvelopeIsRead) {
  ItemRecord r = mailRecord("");
  r.envelope->subject.reset();
  r.envelope->conversationTopic = "Topic only";
  WriteSummary s;
  EXPECT_EQ(text(writeMail(r, {}, s).properties, tags::PidTagSubject), "Topic only");
  EXPECT_EQ(s.subject, "Topic only");

  ItemRecord bare;
  bare.classCode = ItemClassCode::Mail;
  WriteSummary s2;
  const MessageData m = writeMail(bare, {}, s2);
  EXPECT_EQ(text(m.properties, tags::PidTagMessageClass), "IPM.Note");
  // Without an envelope there are no stored flags, so only the read bit (1) is written.
  EXPECT_EQ(integer(m.properties, tags::PidTagMessageFlags), 1);
  EXPECT_EQ(m.properties.find(tags::PidTagSubject.id), nullptr);
}

// A report class is kept exactly as stored, lowercase included, not replaced by IPM.Note. Its
// report time and original-message properties are copied, and the 1955 time must come back tick
// for tick.
TEST(MailWriter, ReportClassKeepsItsOriginalMessageProperties) {
  ItemRecord r = mailRecord("Undeliverable: hi");
  r.messageClass = "report.ipm.note.ndr";
  r.envelope->reportTime = kMarch2024;
  r.envelope->originalSubmitTime = k1955;
  r.envelope->originalSubject = "hi";
  r.envelope->originalDisplayTo = "Zed";
  WriteSummary s;
  const MessageData m = writeMail(r, {}, s);
  EXPECT_EQ(text(m.properties, tags::PidTagMessageClass), "report.ipm.note.ndr");
  EXPECT_EQ(ticks(m.properties.find(tag::PidTagReportTime.id)), kMarch2024.ticks);
  EXPECT_EQ(ticks(m.properties.find(tag::PidTagOriginalSubmitTime.id)), k1955.ticks);
  EXPECT_EQ(text(m.properties, tag::PidTagOriginalSubject), "hi");
  EXPECT_EQ(text(m.properties, tag::PidTagOriginalDisplayTo), "Zed");
}

// Both cases run once with a well-formed compressed RTF and once with five bytes that cannot be
// decompressed. Plain text, HTML bytes and code page must come out the same in both. Only the RTF
// property differs: it is present or left out. A left-out RTF raises the summary's skipped count
// by exactly one.
TEST(MailWriter, EveryBodyIsWrittenAndABadRtfCostsNothingElse) {
  const std::string rtfText = "{\\rtf1\\ansi\\ansicpg1252 Hello there, this is RTF}";
  struct Case {
    const char* name;
    bool goodRtf;
  } cases[] = {{"good RTF", true}, {"undecodable RTF", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRecord r = mailRecord("b");
    r.envelope->body = "Hello there";
    const std::string html = "<html><head><meta charset=\"iso-8859-2\"></head><body>Hi</body></html>";
    r.envelope->bodyHtml = Bytes(html.begin(), html.end());
    // rtf::compressRtf gives a stream the writer accepts, while {1,2,3,4,5} gives one it rejects.
    r.envelope->rtfCompressed = c.goodRtf ? rtf::compressRtf(rtfText) : Bytes{1, 2, 3, 4, 5};
    WriteSummary s;
    const MessageData m = writeMail(r, {}, s);
    EXPECT_EQ(text(m.properties, tags::PidTagBody), "Hello there");
    ASSERT_NE(m.properties.find(tags::PidTagHtml.id), nullptr);
    EXPECT_EQ(*m.properties.find(tags::PidTagHtml.id)->asBinary(), *r.envelope->bodyHtml);
    // No code page is declared on the envelope here, so it comes from the HTML's meta charset:
    // iso-8859-2 gives 28592.
    EXPECT_EQ(integer(m.properties, tags::PidTagInternetCodepage), 28592);
    EXPECT_EQ(m.properties.find(tags::PidTagRtfCompressed.id) != nullptr, c.goodRtf);
    EXPECT_EQ(s.skipped, c.goodRtf ? 0 : 1);
  }
}

// Each case checks htmlCodePage's order of preference. A declared nonzero page wins over the HTML,
// so 1252 is kept despite a utf-8 meta. Without one, the charset of an http-equiv or charset meta
// is used; the name matches case-insensitively and may be quoted in either style. Text outside a
// meta tag is ignored. A declared 0 counts as undeclared, and a charset without an exact match
// falls to 65001, as does no declaration at all.
TEST(MailWriter, HtmlCodePageByDeclarationThenCharsetThenUtf8) {
  struct Case {
    std::optional<std::int32_t> declared;
    std::string html;
    std::uint32_t expected;
  } cases[] = {
      {1252, "<meta charset=utf-8>", 1252},
      {std::nullopt, "<meta http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">", 932},
      {std::nullopt, "<p>charset=not-a-charset</p><meta CHARSET='windows-1251'>", 1251},
      {std::nullopt, "<p>no declaration</p>", 65001},
      {0, "<meta charset=\"iso-8859-1x\">", 65001},  // no exact match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    ItemRecord r = mailRecord("h");
    r.envelope->internetCodepage = c.declared;
    r.envelope->bodyHtml = Bytes(c.html.begin(), c.html.end());
    EXPECT_EQ(htmlCodePage(r), c.expected);
  }
}

// The Internet code page an item declares stays with it without an HTML body.
TEST(MailWriter, InternetCodePageKeptWithoutHtml) {
  // Runs once with 50220 declared and once with nothing declared. The item has only a plain body,
  // so the property must appear exactly when a value was declared.
  for (const std::optional<std::int32_t> declared :
       {std::optional<std::int32_t>(50220), std::optional<std::int32_t>()}) {
    ItemRecord r = mailRecord("c");
    r.envelope->body = "plain";
    r.envelope->internetCodepage = declared;
    WriteSummary s;
    const MessageData m = writeMail(r, {}, s);
    EXPECT_EQ(m.properties.find(tags::PidTagInternetCodepage.id) != nullptr, declared.has_value());
    if (declared) EXPECT_EQ(integer(m.properties, tags::PidTagInternetCodepage), 50220);
  }
}

// The sender fields are copied as stored, including an Exchange-style address with type EX. The
// summary's sender prefers the represented name over the sender name.
TEST(MailWriter, SenderAndRepresentingAsStoredExchangeKept) {
  ItemRecord r = mailRecord("s");
  auto& e = *r.envelope;
  e.senderName = "Al";  // 2 bytes: still a name
  e.senderEmailAddress = "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=AL";
  e.senderAddressType = "EX";
  e.sentRepresentingName = "Boss Person";
  e.sentRepresentingEmailAddress = "boss@example.com";
  e.sentRepresentingAddressType = "SMTP";
  WriteSummary s;
  const MessageData m = writeMail(r, {}, s);
  EXPECT_EQ(text(m.properties, tags::PidTagSenderName), "Al");
  EXPECT_EQ(text(m.properties, tags::PidTagSenderEmailAddress), "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=AL");
  EXPECT_EQ(text(m.properties, tags::PidTagSenderAddressType), "EX");
  EXPECT_EQ(text(m.properties, tags::PidTagSentRepresentingName), "Boss Person");
  EXPECT_EQ(text(m.properties, tags::PidTagSentRepresentingEmailAddress), "boss@example.com");
  EXPECT_EQ(text(m.properties, tags::PidTagSentRepresentingAddressType), "SMTP");
  EXPECT_EQ(s.sender, "Boss Person");

  // When mailRecord's defaults are extended with only a represented address, the writer fills
  // PidTagSenderEmailAddress from it. The summary sender then falls back to that address, since no
  // name is available.
  ItemRecord onlyRepresenting = mailRecord("s");
  onlyRepresenting.envelope->sentRepresentingEmailAddress = "x@y.org";
  WriteSummary s2;
  const MessageData m2 = writeMail(onlyRepresenting, {}, s2);
  EXPECT_EQ(text(m2.properties, tags::PidTagSenderEmailAddress), "x@y.org");
  EXPECT_EQ(s2.sender, "x@y.org");
}

// Six entries go in and three rows come out, in input order. In the EX entry the SMTP address
// replaces the stored one, with type SMTP, and it stays Cc (2). The address-only entry takes its
// address as display name and gets type SMTP, as Bcc (3). The X500 entry keeps its type, and its
// unset recipient type comes out as 1. The entry with neither name nor address, the 0xFFFFFFFF
// entry and the type-4 entry are dropped, each counted in skipped.
TEST(MailWriter, RecipientsPreferSmtpAndDefaultTheirType) {
  ItemRecord r = mailRecord("r");
  store::RecipientEntry ex;
  ex.displayName = "Exchange Person";
  ex.addressType = "EX";
  ex.emailAddress = "/O=ORG/CN=EP";
  ex.smtpAddress = "ep@example.com";
  ex.recipientType = store::RecipientType::Cc;
  store::RecipientEntry plain;
  plain.emailAddress = "plain@example.com";  // no name, no type
  plain.recipientType = store::RecipientType::Bcc;
  store::RecipientEntry x500;
  x500.displayName = "Legacy";
  x500.addressType = "X500";
  x500.emailAddress = "c=US;o=Org";
  store::RecipientEntry nobody;  // neither name nor address
  nobody.recipientType = store::RecipientType::To;
  // Types no mail uses are left out, not turned into Bcc or originator rows.
  store::RecipientEntry unknown = ex;
  unknown.recipientType = store::RecipientType(0xFFFFFFFF);
  store::RecipientEntry four = ex;
  four.recipientType = store::RecipientType(4);
  r.recipients = {ex, plain, x500, nobody, unknown, four};
  WriteSummary s;
  const MessageData m = writeMail(r, {}, s);
  ASSERT_EQ(m.recipients.size(), 3u);
  EXPECT_EQ(text(m.recipients[0], tags::PidTagEmailAddress), "ep@example.com");
  EXPECT_EQ(text(m.recipients[0], tags::PidTagAddressType), "SMTP");
  EXPECT_EQ(integer(m.recipients[0], tags::PidTagRecipientType), 2);
  EXPECT_EQ(text(m.recipients[1], tags::PidTagDisplayName), "plain@example.com");
  EXPECT_EQ(text(m.recipients[1], tags::PidTagAddressType), "SMTP");
  EXPECT_EQ(integer(m.recipients[1], tags::PidTagRecipientType), 3);
  EXPECT_EQ(text(m.recipients[2], tags::PidTagAddressType), "X500");
  EXPECT_EQ(integer(m.recipients[2], tags::PidTagRecipientType), 1);
  EXPECT_EQ(s.recipients, 3);
  EXPECT_EQ(s.skipped, 3);
}

// Four attachments go in. A 2-byte file is kept whole, its extension is taken from a long name
// that includes a Windows path, and rendering position -1 survives. A 70000-byte image keeps its
// size and both content fields. An unnamed attachment with data is written as "fileno 0". An empty
// one is left out and adds one to skipped.
TEST(MailWriter, AttachmentsKeepEveryByteAndTheirMetadata) {
  ItemRecord r = mailRecord("a");
  auto tiny = fileEntry("x:\\tmp\\report.pdf", Bytes{'%', 'P'});  // fewer than 10 bytes
  tiny.mimeTag = "application/pdf";
  tiny.renderingPosition = -1;
  tiny.attachFlags = 4;
  auto inlineImage = fileEntry("logo.png", Bytes(70000, 0x89));
  inlineImage.contentId = "logo@1";
  inlineImage.contentLocation = "http://x/logo.png";
  r.attachments.push_back(std::move(tiny));
  r.attachments.push_back(std::move(inlineImage));
  r.attachments.emplace_back().data = Bytes{'x'};  // no name
  r.attachments.emplace_back();                    // no name, no data: nothing to carry, left out
  WriteSummary s;
  const MessageData m = writeMail(r, {}, s);
  ASSERT_EQ(m.attachments.size(), 3u);
  EXPECT_EQ(m.attachments[0].data, (Bytes{'%', 'P'}));
  EXPECT_EQ(text(m.attachments[0].properties, tags::PidTagAttachLongFilename), "x:\\tmp\\report.pdf");
  EXPECT_EQ(text(m.attachments[0].properties, tags::PidTagAttachExtension), ".pdf");
  EXPECT_EQ(text(m.attachments[0].properties, tags::PidTagAttachMimeTag), "application/pdf");
  EXPECT_EQ(integer(m.attachments[0].properties, tags::PidTagRenderingPosition), -1);
  EXPECT_EQ(integer(m.attachments[0].properties, tags::PidTagAttachFlags), 4);
  EXPECT_EQ(m.attachments[1].data.size(), 70000u);
  EXPECT_EQ(text(m.attachments[1].properties, tags::PidTagAttachContentId), "logo@1");
  EXPECT_EQ(text(m.attachments[1].properties, tag::PidTagAttachContentLocation), "http://x/logo.png");
  EXPECT_EQ(text(m.attachments[2].properties, tags::PidTagAttachLongFilename), "fileno 0");
  // Not every attachment is inline: the item shows its paper clip.
  EXPECT_EQ(m.properties.find(nameOf(lid::SmartNoAttach)), nullptr);
  EXPECT_EQ(s.attachments, 3);
  EXPECT_EQ(s.skipped, 1);

  // With a single attachment carrying a content id, every attachment is inline, so the flag is
  // present with value 1.
  ItemRecord onlyInline = mailRecord("i");
  auto img = fileEntry("a.png", Bytes(20, 1));
  img.contentId = "a@b";
  onlyInline.attachments.push_back(std::move(img));
  WriteSummary s2;
  const MessageData m2 = writeMail(onlyInline, {}, s2);
  const auto* flag = m2.properties.find(nameOf(lid::SmartNoAttach));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->asInteger(), 1);
}

// Creates a fresh directory in the system temp folder and removes it with everything inside on
// destruction.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string t = (fs::temp_directory_path() / "qm-writers-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it is given the mutable buffer of the
    // string t.
    path = ::mkdtemp(t.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
};

// Builds a mail with one attachment of each kind: a 3000-byte file, a 50-byte inline image with a
// content id, and an embedded message that holds its own 40-byte file. This lets each compaction
// option show which kinds it changes and which it leaves alone.
ItemRecord mailWithFileInlineAndEmbedded() {
  ItemRecord r = mailRecord("compact");
  r.attachments.push_back(fileEntry("report.pdf", Bytes(3000, 'r')));
  auto img = fileEntry("logo.png", Bytes(50, 'i'));
  img.contentId = "logo@x";
  r.attachments.push_back(std::move(img));
  ItemRecord inner = mailRecord("inner");
  inner.attachments.push_back(fileEntry("inner.txt", Bytes(40, 'n')));
  r.attachments.push_back(embeddedEntry(std::move(inner)));
  return r;
}

// Each block writes the same record under one compaction option and checks the file attachment
// changes while the inline image and the embedded message keep their bytes. Extraction writes into
// folder.path.
TEST(MailWriter, CompactionOptions) {
  TempFolder folder;
  const ItemRecord r = mailWithFileInlineAndEmbedded();
  {
    SCOPED_TRACE("1071: the file becomes a ZIP archive by value; inline and embedded stay");
    WriteSummary s;
    // The file is replaced by an archive, and ".zip" is appended to its long filename. The data
    // starts with the ZIP signature bytes 'P' 'K'.
    const MessageData m = writeMail(r, {Compaction::CompressAttachments, {}}, s);
    ASSERT_EQ(m.attachments.size(), 3u);
    EXPECT_EQ(text(m.attachments[0].properties, tags::PidTagAttachLongFilename), "report.pdf.zip");
    ASSERT_GE(m.attachments[0].data.size(), 4u);
    EXPECT_EQ(m.attachments[0].data[0], 'P');
    EXPECT_EQ(m.attachments[0].data[1], 'K');
    // The archive's contents are checked only where python3 is available; otherwise only the
    // signature and the other attachments are checked.
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
      // The archive holds the file under its own name, extension kept, with its bytes.
      const auto zip = folder.path / "archive.zip";
      std::ofstream(zip, std::ios::binary)
          .write(reinterpret_cast<const char*>(m.attachments[0].data.data()),
                 static_cast<std::streamsize>(m.attachments[0].data.size()));
      // The Python check asserts that the archive passes testzip, holds exactly one entry named
      // report.pdf, and that the entry reads back as 3000 'r' bytes. The path is single-quoted for
      // the shell.
      const std::string check =
          "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
          "assert z.testzip() is None; assert z.namelist()==['report.pdf']; "
          "assert z.read('report.pdf')==b'r'*3000\" '" +
          zip.string() + "'";
      EXPECT_EQ(std::system(check.c_str()), 0);
      fs::remove(zip);
    }
    EXPECT_EQ(m.attachments[1].data, Bytes(50, 'i'));
    ASSERT_TRUE(m.attachments[2].embedded);
    EXPECT_EQ(m.attachments[2].embedded->attachments.at(0).data, Bytes(40, 'n'));  // never compacted inside
    EXPECT_TRUE(s.complete());
  }
  {
    SCOPED_TRACE("1073: the file is extracted and linked");
    WriteSummary s;
    // With an open output folder, the file's bytes go to disk in that folder. The attachment keeps
    // only a by-reference method and the path, with empty data. The inline image stays by value.
    const MessageData m = writeMail(r, {Compaction::ExtractAttachments, outputs::OutputDir::open(folder.path)}, s);
    ASSERT_EQ(m.attachments.size(), 3u);
    EXPECT_EQ(integer(m.attachments[0].properties, tags::PidTagAttachMethod), tags::kAttachByRefOnly);
    const auto path = text(m.attachments[0].properties, tags::PidTagAttachLongPathname);
    ASSERT_TRUE(path);
    EXPECT_TRUE(m.attachments[0].data.empty());
    std::ifstream in(*path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, std::string(3000, 'r'));
    EXPECT_EQ(fs::path(*path).parent_path(), folder.path);
    EXPECT_EQ(integer(m.attachments[1].properties, tags::PidTagAttachMethod), tags::kAttachByValue);
  }
  {
    SCOPED_TRACE("1074: zipped into the folder and linked under the unchanged name");
    WriteSummary s;
    const MessageData m =
        writeMail(r, {Compaction::ExtractCompressAttachments, outputs::OutputDir::open(folder.path)}, s);
    const auto path = text(m.attachments[0].properties, tags::PidTagAttachLongPathname);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).extension(), ".zip");
    EXPECT_TRUE(fs::exists(*path));
    EXPECT_EQ(text(m.attachments[0].properties, tags::PidTagAttachLongFilename), "report.pdf");
  }
  {
    SCOPED_TRACE("1076: nothing, counted");
    WriteSummary s;
    // Removal drops all three attachments, inline and embedded included, and each one counts as
    // skipped.
    const MessageData m = writeMail(r, {Compaction::RemoveAttachments, {}}, s);
    EXPECT_TRUE(m.attachments.empty());
    EXPECT_EQ(s.skipped, 3);
  }
  {
    SCOPED_TRACE("an extraction that fails (no folder) attaches the bytes and is counted");
    WriteSummary s;
    // A default OutputDir cannot be written to, so the file stays attached by value with all its
    // bytes. That counts as one failure, which makes the summary incomplete.
    const MessageData m = writeMail(r, {Compaction::ExtractAttachments, outputs::OutputDir{}}, s);
    EXPECT_EQ(m.attachments.at(0).data, Bytes(3000, 'r'));
    EXPECT_EQ(s.failed, 1);
    EXPECT_FALSE(s.complete());
  }
}

// Builds four levels: Alpha holds Beta, Beta holds the contact Gamma, Gamma holds Delta, and Delta
// holds a 1-byte file. The loop walks down one level per subject. At each level it checks the
// attachment is an embedded message whose display name and inner subject are that subject.
TEST(MailWriter, EmbeddedMessagesNestToAnyDepthWithTheirClasses) {
  ItemRecord delta = mailRecord("Delta");
  delta.attachments.push_back(fileEntry("d.txt", Bytes{'d'}));
  ItemRecord gamma = recordOf(ItemClassCode::Contact, "IPM.Contact", "Gamma");
  gamma.contact.emplace().givenName = "Gamma";
  gamma.attachments.push_back(embeddedEntry(std::move(delta)));
  ItemRecord beta = mailRecord("Beta");
  beta.attachments.push_back(embeddedEntry(std::move(gamma)));
  ItemRecord alpha = mailRecord("Alpha");
  alpha.attachments.push_back(embeddedEntry(std::move(beta)));
  WriteSummary s;
  // CompressAttachments is chosen so that the last check shows a file inside an embedded message
  // is not compacted.
  const MessageData m = writeMail(alpha, {Compaction::CompressAttachments, {}}, s);
  const MessageData* level = &m;
  for (const char* subject : {"Beta", "Gamma", "Delta"}) {
    ASSERT_EQ(level->attachments.size(), 1u) << subject;
    const auto& a = level->attachments[0];
    ASSERT_TRUE(a.embedded) << subject;
    EXPECT_EQ(integer(a.properties, tags::PidTagAttachMethod), tags::kAttachEmbeddedMessage);
    EXPECT_EQ(text(a.properties, tags::PidTagDisplayName), subject);
    EXPECT_EQ(text(a.embedded->properties, tags::PidTagSubject), subject);
    level = a.embedded.get();
  }
  // The second level is Gamma, written with its own class, not as IPM.Note.
  EXPECT_EQ(text(m.attachments[0].embedded->attachments[0].embedded->properties, tags::PidTagMessageClass),
            "IPM.Contact");
  EXPECT_EQ(level->attachments.at(0).data, Bytes{'d'});
  // Each of the three nested messages counts once toward embedded.
  EXPECT_EQ(s.embedded, 3);
}

}  // namespace
}  // namespace qm::writers::test
