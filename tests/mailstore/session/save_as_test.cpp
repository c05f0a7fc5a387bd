// Messages of the session layer saved as MSG (Unicode and ANSI) and EML,
// checked by python3-olefile and python's email package.
#include <gtest/gtest.h>

#include "mailstore/prop_tags.h"
#include "mailstore/save_as_test_support.h"
#include "mailstore/session/session.h"
#include "support/fixtures.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using test::runPython;
using test::scriptPath;
using test::shellQuote;
using test::TempDir;

// Both paths are resolved from this source's directory, so the tests run from any working
// directory.
const std::string kMsgCheck = scriptPath(__FILE__, "../msg/msg_check.py");
const std::string kEmlCheck = scriptPath(__FILE__, "../eml/eml_check.py");
// A named property in the public-strings set, identified by name rather than by number.
const NamedProperty kCategories{psets::publicStrings(), std::nullopt, "Keywords"};

// A file-backed mail with the fields, recipients, attachments and an
// embedded message a conversion fills in.
Message sampleMail(const Session& session) {
  // A file-backed message is made without any logon.
  Message m = session.newFileMessage("IPM.Note");
  m.setSubject("Grüße aus Köln");
  m.set(tags::PidTagSenderName, PropValue::string("Sam Sender"));
  m.set(tags::PidTagSenderEmailAddress, PropValue::string("sam@example.com"));
  m.set(tags::PidTagSenderAddressType, PropValue::string("SMTP"));
  m.set(tags::PidTagSentRepresentingName, PropValue::string("Sam Sender"));
  m.set(tags::PidTagSentRepresentingEmailAddress, PropValue::string("sam@example.com"));
  m.set(tags::PidTagSentRepresentingAddressType, PropValue::string("SMTP"));
  // The OLE date is coerced on the put to the FILETIME kSubmitTime, as the coercion tests show,
  // and both outputs check that value.
  m.set(tags::PidTagClientSubmitTime, PropValue(PropType::AppTime, 41317.703692129627));  // an OLE date
  m.setBody("Body line\r\n");
  // High importance reads back as 2 from property 0x0017 in the MSG check.
  m.setImportance(Importance::High);
  m.recipients().add("John Doe <john@example.com>");
  // Ann Lee is the second recipient and a Cc, so the MSG check finds her in recipient storage
  // #00000001 with type 2.
  m.recipients().add("Ann Lee", "ann@example.net", "SMTP", RecipientKind::Cc);
  m.attachments().addBytes("notes.txt", test::bytesOf("attached notes"));
  m.set(kCategories, PropValue::strings({"red", "blue"}));
  Message inner = m.attachments().addEmbedded();
  inner.setSubject("inner mail");
  inner.setBody("inner body");
  // The inner message must be saved before m.save(), after which it can no longer be changed.
  inner.save();
  m.save();  // nothing to write for a file-backed message; fills the display texts
  return m;
}

struct MsgCase {
  const char* name;
  SaveFormat format;
  const char* str;  // string type suffix of tags
};

class SaveAsMsg : public ::testing::TestWithParam<MsgCase> {};

TEST_P(SaveAsMsg, OlefileFindsThePropertiesWhereOxmsgSays) {
  const auto& c = GetParam();
  TempDir dir;
  Session session(ProfileRegistry(dir / "profiles.ini"));
  const Message m = sampleMail(session);
  const fs::path file = dir / "mail.msg";
  m.saveAs(file, c.format);
  // The script prints storage path, '|', tag, '|', value, so root properties have keys like
  // '/|0037001F'.
  const auto r = runPython(kMsgCheck, shellQuote(file.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string s = c.str;
  EXPECT_EQ(r.get("/|0037" + s), "Grüße aus Köln");
  EXPECT_EQ(r.get("/|001A" + s), "IPM.Note");
  // The display-To and display-Cc texts hold recipient names only.
  EXPECT_EQ(r.get("/|0E04" + s), "John Doe");
  EXPECT_EQ(r.get("/|0E03" + s), "Ann Lee");
  EXPECT_EQ(r.get("/|00170003"), "2");
  EXPECT_EQ(r.get("/|00390040"), std::to_string(test::kSubmitTime.ticks));
  EXPECT_EQ(r.get("__recip_version1.0_#00000001/|3003" + s), "ann@example.net");
  EXPECT_EQ(r.get("__recip_version1.0_#00000001/|0C150003"), "2");
  // Binary values are printed as hex of their bytes.
  EXPECT_EQ(r.get("__attach_version1.0_#00000000/|37010102"), "6174746163686564206e6f746573");  // "attached notes"
  // The embedded message lives in the attachment's __substg1.0_3701000D sub-storage, with its own
  // properties inside.
  EXPECT_EQ(r.get("__attach_version1.0_#00000001/__substg1.0_3701000D/|0037" + s), "inner mail");
  // The named property is keyed by its set's GUID and its name, and its multi-valued string type
  // follows the format: 101F for Unicode, 101E for ANSI.
  EXPECT_EQ(r.get("/|S:00020329-0000-0000-C000-000000000046:Keywords/" + std::string(c.format == SaveFormat::MsgUnicode ? "101F" : "101E")),
            "[red,blue]");
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveAsMsg,
                         ::testing::Values(MsgCase{"Unicode", SaveFormat::MsgUnicode, "001F"},
                                           MsgCase{"Ansi", SaveFormat::MsgAnsi, "001E"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveAsEml, EmailPackageReadsHeadersPartsAndTheEmbeddedMessage) {
  TempDir dir;
  Session session(ProfileRegistry(dir / "profiles.ini"));
  const Message m = sampleMail(session);
  const fs::path file = dir / "mail.eml";
  m.saveAs(file, SaveFormat::Eml);
  const auto r = runPython(kEmlCheck, shellQuote(file.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  // The email check reports CRLF line ends, the parser's defect count, decoded headers, and the
  // plain part with escapes shown literally.
  EXPECT_EQ(r.get("crlf"), "yes");
  EXPECT_EQ(r.get("defects"), "0");
  EXPECT_EQ(r.get("hdr:subject"), "Grüße aus Köln");
  EXPECT_EQ(r.get("hdr:from"), "Sam Sender <sam@example.com>");
  EXPECT_EQ(r.get("hdr:to"), "John Doe <john@example.com>");
  EXPECT_EQ(r.get("hdr:cc"), "Ann Lee <ann@example.net>");
  // The date header is the submit time written in UTC.
  EXPECT_EQ(r.get("hdr:date"), "Tue, 12 Feb 2013 16:53:19 +0000");
  EXPECT_EQ(r.get("text/plain"), "Body line\\r\\n");
  EXPECT_EQ(r.get("attachment:notes.txt"), "sha1:d30ac049c92b038d1bba65f9ff9f2174e5bd5792:14");  // sha1sum of "attached notes"
  // The msg1 prefix marks keys of the embedded message part.
  EXPECT_EQ(r.get("msg1.hdr:subject"), "inner mail");
}

TEST(SaveAsEml, AStoreMessageWithOnlyAnRtfBodyGivesItsText) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  registry.createProfile("P", ProfileStore{dir / "s.pst", PstProvider::Unicode, "Quillmark", std::nullopt});
  Session session(registry);
  session.logon("P");
  Message m = session.defaultStore().ipmRoot().addSubfolder("Inbox", "IPF.Note").addItem("IPM.Note");
  m.setSubject("rich");
  m.setRtfBody("{\\rtf1\\ansi\\fromtext Text inside RTF\\par}");
  // With the plain body removed, the EML writer must take its text/plain part from the RTF.
  m.remove(tags::PidTagBody);  // only the RTF body is left
  const fs::path file = dir / "rich.eml";
  m.saveAs(file, SaveFormat::Eml);
  const auto r = runPython(kEmlCheck, shellQuote(file.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.get("text/plain").find("Text inside RTF"), std::string::npos) << r.output;
}

TEST(SaveAs, NeverReplacesAnExistingFile) {
  TempDir dir;
  Session session(ProfileRegistry(dir / "profiles.ini"));
  const Message m = sampleMail(session);
  const fs::path file = dir / "taken.msg";
  m.saveAs(file, SaveFormat::MsgUnicode);
  const Bytes before = qm::test::readWholeFile(file);
  // Every format is refused the same way, so the rule does not depend on the writer used.
  for (const auto format : {SaveFormat::MsgUnicode, SaveFormat::MsgAnsi, SaveFormat::Eml}) {
    try {
      m.saveAs(file, format);
      ADD_FAILURE() << "saved over an existing file";
    } catch (const StoreError& e) {
      EXPECT_EQ(e.code(), StoreErrorCode::Io);
    }
  }
  // The file's bytes are unchanged after all three refusals.
  EXPECT_EQ(qm::test::readWholeFile(file), before);
}

}  // namespace
}  // namespace qm::mailstore
