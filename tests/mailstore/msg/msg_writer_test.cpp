// MSG files checked from outside: olefile and a reading of the [MS-OXMSG]
// streams (msg_check.py), msgconvert, and the layout of real Outlook files.
#include "mailstore/msg/msg_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mailstore/msg/cfb_directory.h"
#include "mailstore/pst/text_encoding.h"
#include "mailstore/save_as_test_support.h"

namespace qm::mailstore {
namespace {

using namespace test;

// Path to the checker that lists the streams and property values of a MSG file.
const std::string kCheck = scriptPath(__FILE__, "msg_check.py");
// The EML checker, reused to read what msgconvert produces.
const std::string kEmlCheck = scriptPath(__FILE__, "../eml/eml_check.py");

const Guid kInternetHeaders = psets::internetHeaders();

// Every call reuses the same path inside the TempDir, so the earlier blob is deleted first. The
// result has the "sha1:<digest>:<size>" form the checker prints.
std::string sha1(const Bytes& b, const TempDir& dir) {
  const auto path = dir / "blob.bin";
  std::filesystem::remove(path);
  writeFile(path, b);
  auto r = runCommand("sha1sum " + shellQuote(path.string()));
  return "sha1:" + r.output.substr(0, 40) + ":" + std::to_string(b.size());
}

// A mail with every part the writer lays out: recipients of two kinds, a plain
// and an HTML body, an attachment larger than the mini-stream cutoff, one by
// reference, an embedded message holding another embedded message, and named
// properties of several sets, numeric and by name, single and multi-valued.
MessageData richMail(const std::string& subject) {
  MessageData m =
      mail(subject, {"Jane Roe", "jane@example.org"},
           {{"John Doe", "john@example.com", tags::kRecipientTo}, {"Ann Lee", "ann@example.net", tags::kRecipientCc}},
           "Body line one\r\nline two\r\n");
  m.properties.setBinary(tags::PidTagHtml, bytesOf("<html><body><p>Hi</p></body></html>"));
  m.properties.setInt32(tags::PidTagImportance, 2);
  // Named properties in three forms: a numeric id in the common set, string names in public
  // strings and internet headers, and a numeric id in the MAPI set with a multi-valued type.
  m.properties.set(NamedProperty{psets::common(), 0x8514, {}}, PropValue::boolean(true));
  m.properties.set(NamedProperty{psets::publicStrings(), std::nullopt, "Keywords"},
                   PropValue::strings({"red", "blue"}));
  m.properties.set(NamedProperty{kInternetHeaders, std::nullopt, "x-custom"}, PropValue::string("v1"));
  m.properties.set(NamedProperty{psets::mapi(), 0x6700, {}}, PropValue::int32s({7, -1}));
  m.properties.set(tags::PidTagConversationIndex, PropValue::binary(bytesOf("0123456789abcdefghijkl")));
  // A plain tag, not a named one, holding multi-valued binary data.
  m.properties.set(PropKey::id(0x6610), PropValue::binaries({bytesOf("a"), bytesOf("bc")}));
  m.attachments.push_back(fileAttachment("report.bin", binaryBlob(5000), "application/octet-stream"));

  AttachmentData byRef;
  byRef.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByRefOnly);
  byRef.properties.setString(tags::PidTagAttachLongPathname, "/srv/share/plan.pdf");
  byRef.properties.setString(tags::PidTagAttachLongFilename, "plan.pdf");
  m.attachments.push_back(std::move(byRef));

  MessageData inner2 = mail("Level two", {"Bob", "bob@example.com"}, {{"Eve", "eve@example.com"}}, "deep\r\n");
  inner2.attachments.push_back(fileAttachment("deep.txt", bytesOf("deep attachment")));
  MessageData inner1 = mail("Level one", {"Carl", "carl@example.com"}, {{"Dora", "dora@example.com"}}, "one\r\n");
  inner1.properties.set(NamedProperty{kInternetHeaders, std::nullopt, "x-custom"}, PropValue::string("inner"));
  inner1.attachments.push_back(embeddedAttachment(std::move(inner2)));
  m.attachments.push_back(embeddedAttachment(std::move(inner1)));
  return m;
}

struct EncodingCase {
  const char* name;
  MsgFormat format;
  std::uint32_t codePage;
  const char* subject;
  const char* str;  // the string type suffix in tags
};

class MsgLayout : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(MsgLayout, StreamsAreWhereOxmsgSaysAndValuesReadBack) {
  const EncodingCase& c = GetParam();
  TempDir dir;
  const auto path = dir / "mail.msg";
  const MessageData m = richMail(c.subject);
  writeFile(path, writeMsg(m, {c.format, c.codePage}));

  const ScriptResult r = runPython(kCheck, shellQuote(path.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string s = c.str;
  // Attachment storages are numbered in order with eight hex digits. Index 2 is the embedded
  // message because the file attachment and the by-reference one come first.
  const std::string att0 = "__attach_version1.0_#00000000/", att1 = "__attach_version1.0_#00000001/";
  const std::string emb1 = "__attach_version1.0_#00000002/__substg1.0_3701000D/";
  const std::string emb2 = emb1 + "__attach_version1.0_#00000000/__substg1.0_3701000D/";
  // Keys are a storage path, then '|', then the property id and type. The type is 001F (Unicode)
  // or 001E (8-bit), depending on the case.
  EXPECT_EQ(r.get("/|0037" + s), c.subject);
  EXPECT_EQ(r.get("/|1000" + s), "Body line one\\r\\nline two\\r\\n");
  EXPECT_EQ(r.get("/|00170003"), "2");
  EXPECT_EQ(r.get("/|00390040"), std::to_string(kSubmitTime.ticks));
  EXPECT_EQ(r.get("/|0E04" + s), "John Doe");
  EXPECT_EQ(r.get("/|0E03" + s), "Ann Lee");
  // The display Bcc string exists but is empty, since the mail has no Bcc recipient.
  EXPECT_EQ(r.get("/|0E02" + s), "");
  EXPECT_EQ(r.get("__recip_version1.0_#00000000/|3001" + s), "John Doe");
  EXPECT_EQ(r.get("__recip_version1.0_#00000001/|3003" + s), "ann@example.net");
  // A recipient type of 2 marks Ann Lee as Cc.
  EXPECT_EQ(r.get("__recip_version1.0_#00000001/|0C150003"), "2");
  EXPECT_EQ(r.get(att0 + "|37010102"), sha1(binaryBlob(5000), dir));
  EXPECT_EQ(r.get(att0 + "|3707" + s), "report.bin");
  // Attach method 4 is by-reference-only, so the pathname is stored without any data stream.
  EXPECT_EQ(r.get(att1 + "|37050003"), "4");
  EXPECT_EQ(r.get(att1 + "|370D" + s), "/srv/share/plan.pdf");
  EXPECT_EQ(r.values.count(att1 + "|37010102"), 0u) << "a by-reference attachment has no data stream";
  // The checker reports an object property as "<storage>" when it is a sub-storage and not a
  // stream.
  EXPECT_EQ(r.get("__attach_version1.0_#00000002/|3701000D"), "<storage>");
  EXPECT_EQ(r.get(emb1 + "|0037" + s), "Level one");
  EXPECT_EQ(r.get(emb1 + "__recip_version1.0_#00000000/|3001" + s), "Dora");
  EXPECT_EQ(r.get(emb2 + "|0037" + s), "Level two");
  EXPECT_EQ(r.get(emb2 + att0 + "|37010102"), "64656570206174746163686d656e74");  // "deep attachment"
  // Named properties: one map for the whole file, embedded messages included.
  EXPECT_EQ(r.get("/|N:00062008-0000-0000-C000-000000000046:8514/000B"), "1");
  // Turns the string type into its multi-valued form. For example, "001F" becomes "101F", so the
  // Keywords list is read as an array.
  EXPECT_EQ(r.get("/|S:00020329-0000-0000-C000-000000000046:Keywords/1" + s.substr(1)), "[red,blue]");
  EXPECT_EQ(r.get("/|S:00020386-0000-0000-C000-000000000046:x-custom/" + s), "v1");
  EXPECT_EQ(r.get(emb1 + "|S:00020386-0000-0000-C000-000000000046:x-custom/" + s), "inner");
  // The two int32 values 7 and -1 are shown as little-endian bytes: 07000000 and ffffffff.
  EXPECT_EQ(r.get("/|N:00020328-0000-0000-C000-000000000046:6700/1003"), "07000000ffffffff");
  EXPECT_EQ(r.get("/|66101102"), "[61,6263]");
  if (c.format == MsgFormat::Unicode) {
    // Only Unicode files carry the store support mask, and it must include the Unicode flag.
    EXPECT_EQ(std::stoll(r.get("/|340D0003")) & tags::kStoreUnicodeOk, tags::kStoreUnicodeOk);
  } else {
    EXPECT_EQ(r.values.count("/|340D0003"), 0u);
    // ANSI files record their code page, and every embedded message repeats it.
    EXPECT_EQ(r.get("/|3FFD0003"), std::to_string(c.codePage));
    EXPECT_EQ(r.get(emb1 + "|3FFD0003"), std::to_string(c.codePage));
  }
}

// One Unicode case and two ANSI code pages. The 932 case uses a double-byte code page, and the
// 1252 case a single-byte one.
INSTANTIATE_TEST_SUITE_P(
    Encodings, MsgLayout,
    ::testing::Values(EncodingCase{"Unicode", MsgFormat::Unicode, 0, "Grüße – 日本語 テスト", "001F"},
                      EncodingCase{"AnsiCp932", MsgFormat::Ansi, 932, "日本語 Non Unicode タイトル", "001E"},
                      EncodingCase{"AnsiCp1252", MsgFormat::Ansi, 1252, "Grüße aus Köln", "001E"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgWriter, AnsiCodePageComesFromTheMessage) {
  struct Case {
    std::int32_t messageCp, internetCp;
    std::uint32_t expected;
  };
  // Expected choices: the message code page when it is an ANSI one (932); 65001 and 1200 are
  // passed over; internet code page 50220 gives 932 and 1251 stays 1251; 65001, 28591 or nothing
  // leaves the default 1252.
  for (const Case& c : {Case{932, 0, 932}, Case{65001, 50220, 932}, Case{0, 1251, 1251}, Case{0, 65001, 1252},
                        Case{0, 0, 1252}, Case{1200, 28591, 1252}}) {
    MessageData m;
    if (c.messageCp) m.properties.setInt32(tags::PidTagMessageCodepage, c.messageCp);
    if (c.internetCp) m.properties.setInt32(tags::PidTagInternetCodepage, c.internetCp);
    EXPECT_EQ(msgCodePage(m), c.expected) << c.messageCp << "/" << c.internetCp;
  }
}

// msgconvert reads the file back into a mail with the same content.
TEST_P(MsgLayout, MsgconvertGivesTheSameMail) {
  const EncodingCase& c = GetParam();
  TempDir dir;
  const auto msg = dir / "mail.msg", eml = dir / "mail.eml";
  writeFile(msg, writeMsg(richMail(c.subject), {c.format, c.codePage}));
  auto conv = runCommand("cd " + shellQuote(dir.path().string()) + " && msgconvert --outfile " +
                         shellQuote(eml.string()) + " " + shellQuote(msg.string()));
  ASSERT_EQ(conv.status, 0) << conv.output;
  const ScriptResult r = runPython(kEmlCheck, shellQuote(eml.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  if (c.format == MsgFormat::Unicode) {
    EXPECT_EQ(r.get("hdr:subject"), c.subject);
  } else {
    // msgconvert copies 8-bit strings into the headers as they are.
    const Bytes raw = qm::test::readWholeFile(eml);
    // ANSI subjects are searched for as bytes in the target code page, because msgconvert writes
    // them unencoded.
    const Bytes subject = pst::utf8ToCodePage(c.subject, c.codePage);
    EXPECT_NE(std::search(raw.begin(), raw.end(), subject.begin(), subject.end()), raw.end());
  }
  EXPECT_NE(r.get("hdr:from").find("jane@example.org"), std::string::npos) << r.output;
  EXPECT_NE(r.get("hdr:to").find("john@example.com"), std::string::npos) << r.output;
  EXPECT_NE(r.get("hdr:cc").find("ann@example.net"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Body line one"), std::string::npos) << r.output;
  // The EML checker lists each attachment's hash after a '|'. Finding it shows the 5,000-byte
  // attachment came through unchanged.
  EXPECT_NE(r.output.find("|" + sha1(binaryBlob(5000), dir)), std::string::npos) << r.output;
}

// The storages of a file we write have the shape of the storages Outlook
// wrote for the same content, and the checker that reads ours accepts the
// real files.
TEST(MsgWriter, LayoutMatchesOutlookFiles) {
  QM_REQUIRE_FIXTURE(inMsg, "reference/msg/msgreader__msgInMsg.msg");
  for (const auto& f : qm::test::fixtureFiles("reference/msg")) {
    // Only the reference files whose names start with "msgreader__" are checked here.
    if (f.extension() != ".msg" || f.filename().string().rfind("msgreader__", 0) != 0) continue;
    const ScriptResult real = runPython(kCheck, shellQuote(f.string()));
    EXPECT_EQ(real.status, 0) << f << "\n" << real.output;
  }
  // msgInMsg: an embedded message (one recipient) and a file attachment.
  MessageData m = mail("I have attachments!", {"A", "a@example.com"}, {}, "x");
  // Mirrors the content of the reference msgInMsg file, so that the two storage layouts can be
  // compared.
  m.attachments.push_back(embeddedAttachment(mail("inner", {"B", "b@example.com"}, {{"C", "c@example.com"}}, "y")));
  m.attachments.push_back(fileAttachment("a.txt", bytesOf("abc")));
  TempDir dir;
  writeFile(dir / "ours.msg", writeMsg(m));
  const ScriptResult ours = runPython(kCheck, shellQuote((dir / "ours.msg").string()));
  const ScriptResult real = runPython(kCheck, shellQuote(inMsg.string()));
  ASSERT_EQ(ours.status, 0) << ours.output;
  // Keeps only the checker's "storage:" keys, which describe the shape of the storage tree and not
  // the values in it.
  auto storages = [](const ScriptResult& r) {
    std::vector<std::string> out;
    for (const auto& [k, v] : r.values)
      if (k.rfind("storage:", 0) == 0) out.push_back(k);
    return out;
  };
  EXPECT_EQ(storages(ours), storages(real));
}

// Hundreds of siblings in one storage: the directory stays a balanced
// red-black tree (msg_check.py), and readers that walk it recursively do not
// go one level deeper per sibling.
TEST(MsgWriter, ManyAttachmentsKeepTheDirectoryBalanced) {
  MessageData m = mail("many", {"A", "a@example.com"}, {{"B", "b@example.com"}}, "x");
  // 150 attachments, so the last one is numbered 0x95, which is 149.
  for (int i = 0; i < 150; ++i)
    m.attachments.push_back(fileAttachment("f" + std::to_string(i) + ".bin", binaryBlob(100)));
  TempDir dir;
  writeFile(dir / "many.msg", writeMsg(m));
  const ScriptResult r = runPython(kCheck, shellQuote((dir / "many.msg").string()));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.get("__attach_version1.0_#00000095/|3707001F"), "f149.bin");
  auto conv = runCommand("msgconvert --outfile " + shellQuote((dir / "many.eml").string()) + " " +
                         shellQuote((dir / "many.msg").string()));
  ASSERT_EQ(conv.status, 0) << conv.output;
  // msgconvert's output is checked for its deep-recursion warning, which shows up when the
  // directory tree is too deep.
  EXPECT_EQ(conv.output.find("Deep recursion"), std::string::npos) << conv.output;
}

TEST(MsgWriter, DirectoryBalancingLeavesOtherBytesAlone) {
  const Bytes good = writeMsg(mail("s", {"A", "a@example.com"}, {}, "b"));
  // The input is cut to its first 600 bytes.
  Bytes truncated(good.begin(), good.begin() + 600);
  Bytes wrongShift = good;
  // One header byte is changed, so the input no longer describes a valid layout.
  wrongShift[0x1E] = 7;
  // Each input is taken by value, so it is a separate copy. Invalid input must return false and
  // leave every byte unchanged.
  for (Bytes input : {Bytes{}, binaryBlob(4096), truncated, wrongShift}) {
    const Bytes before = input;
    EXPECT_FALSE(balanceDirectoryTrees(input));
    EXPECT_EQ(input, before);
  }
  Bytes again = good;
  // The writer's output is already balanced. Balancing it again reports success and changes
  // nothing.
  EXPECT_TRUE(balanceDirectoryTrees(again));
  EXPECT_EQ(again, good) << "balancing is idempotent";
}

// Embedding stops at a fixed depth instead of recursing without bound.
TEST(MsgWriter, DeepEmbeddingStopsAtTheLimit) {
  TempDir dir;
  writeFile(dir / "deep.msg", writeMsg(nestedMail(100)));
  const ScriptResult r = runPython(kCheck, shellQuote((dir / "deep.msg").string()));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string path;
  // Builds the storage path 64 embedded levels deep. Each level is the first attachment's object
  // storage.
  for (int level = 1; level <= 64; ++level) path += "__attach_version1.0_#00000000/__substg1.0_3701000D/";
  EXPECT_EQ(r.get(path + "|0037001F"), "level 64");
  // No 65th embedded message storage may exist.
  EXPECT_EQ(r.values.count(path + "__attach_version1.0_#00000000/__substg1.0_3701000D/|0037001F"), 0u);
  // The attachment at level 64 still has method 5 (embedded message), even though its message
  // storage is left out.
  EXPECT_EQ(r.get(path + "__attach_version1.0_#00000000/|37050003"), "5");
}

}  // namespace
}  // namespace qm::mailstore
