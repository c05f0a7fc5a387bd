// One mail saved as a file: the names of the seven naming conventions, names
// made from hostile store data, unique names, and each file type written from
// mails of real stores and read back by independent readers.
#include "convert/mail_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "mailstore/save_as_test_support.h"
#include "outputs/output_naming.h"
#include "rtf/lzfu.h"
#include "rtf/rtf_convert.h"
#include "rtf/rtf_writer.h"
#include "store/messaging/message_reader.h"
#include "support/real_store.h"

namespace qm::convert {
namespace {

using mailstore::test::runPython;
using mailstore::test::scriptPath;
using mailstore::test::ScriptResult;
using outputs::test::runCommand;
using outputs::test::shellQuote;
using outputs::test::TempDir;
using qm::FileTime;
using store::ItemRecord;

const std::string kMsgCheck = scriptPath(__FILE__, "../mailstore/msg/msg_check.py");
const std::string kEmlCheck = scriptPath(__FILE__, "../mailstore/eml/eml_check.py");

// The process's time zone for one test.
class TimeZone {
 public:
  // Keeps the old TZ value so the destructor can put it back, then calls tzset so that later
  // local-time conversions in this process use the new zone at once.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Restores the saved zone, or unsets TZ if it had none, and calls tzset again so the next test
  // does not inherit this test's zone.
  ~TimeZone() {
    if (m_old)
      ::setenv("TZ", m_old->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was unset before the test, which is why the destructor unsets rather than
  // writing an empty value.
  std::optional<std::string> m_old;
};

// Builds a FileTime from calendar fields read as UTC. timegm ignores TZ, unlike mktime, so the
// instant stays fixed while the tests switch zones.
FileTime utc(int y, int mo, int d, int h, int mi) {
  // Value-initialised, so seconds and the other fields not set below are zero.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon counts from zero, so 2013-02 is stored as 113 and 1.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return *qm::unixSecondsToFileTime(static_cast<std::int64_t>(timegm(&tm)));
}

// Makes a minimal IPM.Note mail. A nullopt subject leaves the envelope's subject unset, so the
// naming falls back to other fields. The body is fixed so every saved file has one.
ItemRecord mailRecord(std::optional<std::string> subject, std::optional<std::string> from,
                      std::optional<FileTime> submit) {
  ItemRecord r;
  r.classCode = store::ItemClassCode::Mail;
  r.messageClass = "IPM.Note";
  auto& e = r.envelope.emplace();
  if (subject) e.subject = store::SubjectInfo{false, 0, *subject};
  e.sentRepresentingName = from;
  e.clientSubmitTime = submit;
  e.body = "Body text.";
  return r;
}

// ---- Names -----------------------------------------------------------------

TEST(MailFileName, TheSevenConventions) {
  // Pins UTC so the date pieces in the expected names do not depend on the host's zone.
  TimeZone tz("UTC0");
  // The colon, question mark and angle brackets are dropped while spaces stay, so "Re: Budget?
  // <Q1>" becomes "Re Budget Q1". The date 2013-02-12 gives 12-02-2013 (DMY), 2013-02-12 (YMD) or
  // 02-12-2013 (MDY). Pieces are joined with no separator.
  const ItemRecord r = mailRecord("Re: Budget? <Q1>", "John Smith", utc(2013, 2, 12, 16, 53));
  struct Case {
    NamingConvention naming;
    const char* name;
  };
  for (const Case& c :
       {Case{NamingConvention::Subject, "Re Budget Q1"},
        Case{NamingConvention::SubjectDateDmy, "Re Budget Q112-02-2013"},
        Case{NamingConvention::FromSubjectDateYmd, "John SmithRe Budget Q12013-02-12"},
        Case{NamingConvention::DateDmyFromSubject, "12-02-2013John SmithRe Budget Q1"},
        Case{NamingConvention::DateYmdFromSubject, "2013-02-12John SmithRe Budget Q1"},
        Case{NamingConvention::DateMdySubjectFrom, "02-12-2013Re Budget Q1John Smith"},
        Case{NamingConvention::DateYmdSubject, "2013-02-12Re Budget Q1"}, Case{NamingConvention::None, "Re Budget Q1"}})
    EXPECT_EQ(mailFileBaseName(r, c.naming), c.name) << static_cast<int>(c.naming);
}

// Each case checks which field stands in when another is missing, and how long subjects are cut.
TEST(MailFileName, FallbacksAndDates) {
  TimeZone tz("UTC0");
  const FileTime t = utc(2013, 2, 12, 16, 53);
  struct Case {
    const char* what;
    ItemRecord record;
    NamingConvention naming;
    const char* name;
  };
  std::vector<Case> cases;
  // Without any date the date piece is left out, not replaced by "Unknown".
  cases.push_back({"no dates: no date piece", mailRecord("Plan", "Ann", std::nullopt),
                   NamingConvention::DateDmyFromSubject, "AnnPlan"});
  // A missing subject and a missing sender each become "Unknown", while the date piece still
  // appears.
  cases.push_back({"no subject or sender", mailRecord(std::nullopt, std::nullopt, t),
                   NamingConvention::FromSubjectDateYmd, "UnknownUnknown2013-02-12"});
  cases.push_back({"three-letter sender kept", mailRecord("Plan", "Bob", t), NamingConvention::DateDmyFromSubject,
                   "12-02-2013BobPlan"});
  cases.push_back(
      {"subject of cleaning characters only", mailRecord("?*/:", "Ann", t), NamingConvention::Subject, "Unknown"});
  // 20 a's, 20 b's and 20 c's: only the first 40 characters remain, so the c's are lost.
  cases.push_back({"60 characters keep 40",
                   mailRecord(std::string(20, 'a') + std::string(20, 'b') + std::string(20, 'c'), "Ann", t),
                   NamingConvention::Subject, "aaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbb"});
  // A 50-character subject is kept whole, so the cut to 40 only applies to longer subjects than
  // this.
  cases.push_back({"50 characters stay", mailRecord(std::string(50, 'x'), "Ann", t), NamingConvention::Subject,
                   "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"});
  {
    // Characters, not bytes: 60 kana keep 40 (120 bytes).
    std::string kana;
    // Each pass appends one three-byte UTF-8 character: 60 characters, 180 bytes.
    for (int i = 0; i < 60; ++i) kana += "\xE3\x81\x82";
    cases.push_back({"60 kana keep 40", mailRecord(kana, "Ann", t), NamingConvention::Subject, ""});
    // A null name sends this case to the size check below. 40 kept characters of 3 bytes each give
    // 120 bytes, which shows the cut counts characters.
    cases.back().name = nullptr;
  }
  {
    ItemRecord r = mailRecord(std::nullopt, "Ann", t);
    // With no subject, the conversation topic supplies the subject piece.
    r.envelope->conversationTopic = "Lunch";
    cases.push_back({"conversation topic", std::move(r), NamingConvention::Subject, "Lunch"});
  }
  {
    ItemRecord r = mailRecord("Plan", std::nullopt, std::nullopt);
    r.envelope->senderName = "Sender Name";
    // senderName and messageDeliveryTime stand in for the missing sentRepresentingName and
    // clientSubmitTime, giving "Sender Name" and 2020-07-04.
    r.envelope->messageDeliveryTime = utc(2020, 7, 4, 8, 0);
    cases.push_back({"sender name and delivery time", std::move(r), NamingConvention::FromSubjectDateYmd,
                     "Sender NamePlan2020-07-04"});
  }
  {
    // The conversation index starts with a FILETIME-like value, but it is no date of the mail.
    ItemRecord r = mailRecord("Plan", "Ann", std::nullopt);
    // The expected name "Plan" carries no date piece, so these bytes must not be read as a time.
    r.envelope->conversationIndex = Bytes{0x01, 0xD8, 0xA0, 0x12, 0x94, 0x97, 0xDC, 0x54, 0x60, 0x04};
    cases.push_back({"conversation index is no date", std::move(r), NamingConvention::SubjectDateDmy, "Plan"});
  }
  {
    // A record with no envelope at all: both text pieces become "Unknown" and no date appears.
    ItemRecord r;
    r.classCode = store::ItemClassCode::Mail;
    cases.push_back({"no envelope", std::move(r), NamingConvention::DateYmdFromSubject, "UnknownUnknown"});
  }
  for (const Case& c : cases) {
    const std::string name = mailFileBaseName(c.record, c.naming);
    if (c.name) {
      EXPECT_EQ(name, c.name) << c.what;
    } else {
      EXPECT_EQ(name.size(), 120u) << c.what;
    }
  }
}

// The date is the stored instant's local date: 23:30 UTC is the next day in Tokyo.
TEST(MailFileName, DateIsTheLocalDateOfTheStoredInstant) {
  const ItemRecord r = mailRecord("Plan", "Ann", utc(2013, 2, 12, 23, 30));
  {
    TimeZone tz("UTC0");
    EXPECT_EQ(mailFileBaseName(r, NamingConvention::SubjectDateDmy), "Plan12-02-2013");
  }
  {
    // POSIX TZ offsets are written with the sign inverted, so JST-9 is nine hours ahead: 23:30 UTC
    // on the 12th is 08:30 on the 13th, giving 13-02-2013.
    TimeZone tz("JST-9");
    EXPECT_EQ(mailFileBaseName(r, NamingConvention::SubjectDateDmy), "Plan13-02-2013");
  }
}

// Whatever the subject holds, the file lands in the output folder with a
// name of valid UTF-8 that fits a file-name component.
TEST(MailFileName, HostileSubjectsStayInTheOutputFolder) {
  TimeZone tz("UTC0");
  std::string longMixed;
  // Each pass adds one single-byte and one three-byte character: 120 passes give 480 bytes. Any
  // cut made by byte count can therefore land inside a character.
  for (int i = 0; i < 120; ++i) longMixed += "a\xE6\x97\xA5";  // cut points fall inside characters
  // Covers path separators and dot names, an embedded NUL, control bytes, whitespace only, a
  // reserved device name, invalid UTF-8, overlong text and characters Windows forbids in names.
  const std::string subjects[] = {
      "/",
      "../../etc/passwd",
      "..",
      ".",
      std::string("a\0b", 3),
      "\x01\x02\x7F",
      " \t ",
      "CON",
      "\xFF\xFE bad bytes",
      std::string(400, 'x'),
      longMixed,
      "a\\b:c*d?e\"f<g>h|i",
  };
  TempDir dir;
  std::set<std::filesystem::path> seen;
  for (const std::string& subject : subjects) {
    // A 300-character sender makes the From piece alone longer than a name component may be, so
    // the length limit is exercised for every subject.
    ItemRecord r = mailRecord(subject, std::string(300, 'F'), utc(2013, 2, 12, 16, 53));
    const MailFileResult saved =
        saveMailAsFile(r, SaveTarget::Html, dir.path(), {NamingConvention::FromSubjectDateYmd, true, {}, nullptr});
    const std::string name = saved.path.filename().string();
    EXPECT_EQ(saved.path.parent_path(), dir.path()) << subject;
    EXPECT_TRUE(std::filesystem::is_regular_file(saved.path)) << subject;
    EXPECT_TRUE(outputs::isValidUtf8(name)) << name;
    EXPECT_LE(name.size(), outputs::kMaxNameBytes) << name;
    EXPECT_TRUE(name.ends_with(".html")) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\0'), std::string::npos);
    // insert reports false if an earlier mail was saved to the same path, which would mean that
    // file was overwritten.
    EXPECT_TRUE(seen.insert(saved.path).second) << "overwrote " << name;
  }
  std::size_t files = 0;
  // The walk is recursive so that any folder made by "..", "/" or similar subjects would show up
  // as a wrong parent.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().parent_path(), dir.path()) << e.path();
    ++files;
  }
  // One file per subject: nothing was written twice and nothing extra was left behind.
  EXPECT_EQ(files, std::size(subjects));
}

// A taken name gets a counter in place of its last four characters; ".msg"
// inside a subject stays; no backing or reserved file is left beside.
TEST(MailFileName, UniqueNamesByExclusiveCreation) {
  TimeZone tz("UTC0");
  TempDir dir;
  // No submit time, so the name is the bare subject plus the extension.
  const ItemRecord report = mailRecord("Report", "Ann", std::nullopt);
  const ItemRecord notes = mailRecord("notes.msg copy", "Ann", std::nullopt);
  struct Case {
    const ItemRecord* record;
    SaveTarget type;
    const char* name;
  };
  // Cases run in order against the same folder, so each expected name depends on the files before
  // it. Names are taken per full file name: Report.eml is free even though Report.html exists.
  // ".msg" inside a subject is not treated as an extension.
  for (const Case& c :
       {Case{&report, SaveTarget::Html, "Report.html"}, Case{&report, SaveTarget::Html, "Report.0.html"},
        Case{&report, SaveTarget::Html, "Report.1.html"}, Case{&report, SaveTarget::Eml, "Report.eml"},
        Case{&report, SaveTarget::Eml, "Report0.eml"}, Case{&report, SaveTarget::Msg, "Report.msg"},
        Case{&notes, SaveTarget::Eml, "notes.msg copy.eml"}, Case{&notes, SaveTarget::Rtf, "notes.msg copy.rtf"}}) {
    const MailFileResult saved = saveMailAsFile(*c.record, c.type, dir.path(), {});
    EXPECT_EQ(saved.path, dir / c.name);
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // Eight saves, eight entries: no temporary or placeholder files remain.
  EXPECT_EQ(files, 8u) << "only the outputs themselves";
  // A folder that cannot take the file is an error, not a silent success.
  EXPECT_THROW(saveMailAsFile(report, SaveTarget::Eml, dir / "missing-folder", {}), outputs::OutputFileError);
}

// ---- Files from real mails ---------------------------------------------------

struct Mails {
  // Declared before the reader, so the reader, which is built on the store's heaps, is destroyed
  // first.
  test::RealStore store;
  std::unique_ptr<store::MessageReader> reader;

  // The mail at `nid`.
  ItemRecord mail(std::uint64_t nid) const {
    // read yields an empty optional when the node holds no message. Throwing ends the calling test
    // with a clear message.
    auto r = reader->read(store.index->nodeTree(), store::NodeId{nid});
    if (!r) throw std::runtime_error("no mail at that node");
    return std::move(*r);
  }
};

// Returns nullopt when the store does not open. The reader is made after the store is moved into
// m, so it is built from the heaps of the store it sits beside.
std::optional<Mails> openMails(const std::filesystem::path& path) {
  auto s = test::RealStore::open(path, test::Builder::BTree);
  if (!s) return std::nullopt;
  Mails m{std::move(*s), nullptr};
  m.reader = std::make_unique<store::MessageReader>(*m.store.heaps);
  return m;
}

// Declares <var>Path through QM_REQUIRE_FIXTURE, opens the store and binds a const reference.
// ASSERT_TRUE returns on failure, so the macro fits only test bodies that return void.
#define QM_OPEN_MAILS(var, relative)       \
  QM_REQUIRE_FIXTURE(var##Path, relative); \
  auto var##Opt = openMails(var##Path);    \
  ASSERT_TRUE(var##Opt) << var##Path;      \
  const Mails& var = *var##Opt

// The node id read as the mail under test from each fixture store.
constexpr std::uint64_t kFirstMail = 0x200024;

// Hashes the bytes with sha1sum on a temporary file and returns "sha1:<40 hex digits>:<size>".
// This is the form searched for after "|" in the check scripts' output.
std::string sha1Of(const Bytes& data, const TempDir& dir) {
  const auto path = dir / "blob.bin";
  outputs::test::writeFile(path, data);
  const auto r = runCommand("sha1sum " + shellQuote(path.string()));
  std::filesystem::remove(path);
  // The first 40 characters of sha1sum output are the hex digest, followed by the file name, which
  // is dropped.
  return "sha1:" + r.output.substr(0, 40) + ":" + std::to_string(data.size());
}

// Subject naming makes each expected file name the subject plus the extension. unicode chooses the
// string form written into MSG files.
MailFileResult save(const ItemRecord& r, SaveTarget type, const TempDir& dir, bool unicode = true) {
  MailFileOptions options;
  options.naming = NamingConvention::Subject;
  options.unicodeMsg = unicode;
  return saveMailAsFile(r, type, dir.path(), options);
}

// MSG: olefile accepts the file; msgconvert turns it into a mail with the
// subject, sender, body and attachment bytes; Unicode and ANSI files alike.
// (The ANSI file of sample1 is not among them: its Internet code page says
// US-ASCII while its body holds Windows-1252 quotes, and msgconvert then
// refuses to write the body; olefile still reads that file.)
TEST(MailFileReal, MsgPassesOlefileAndMsgconvert) {
  struct Case {
    const char* store;
    bool unicode;
    const char* subject;
    const char* from;
    const char* body;
  };
  // The third case saves mails from a Unicode store as an ANSI MSG file, so a file's string form
  // need not follow its store's.
  for (const Case& c :
       {Case{"pst-unicode/pstsdk__sample1.pst", true, "Here is a sample message", "Terry Mahaffey",
             "With a sample attachment."},
        Case{"pst-ansi/pstsdk__sample2.pst", false, "Here is a sample message", "Terry Mahaffey",
             "With a sample attachment."},
        Case{"pst-unicode/libyal-testdata__outlook.pst", false, "Welcome to Microsoft Office Outlook 2003",
             "olteam@microsoft.com", "Thank you for using Microsoft"}}) {
    QM_OPEN_MAILS(store, c.store);
    const ItemRecord r = store.mail(kFirstMail);
    TempDir dir;
    const MailFileResult saved = save(r, SaveTarget::Msg, dir, c.unicode);
    EXPECT_EQ(saved.path, dir / (std::string(c.subject) + ".msg"));
    EXPECT_EQ(saved.summary.subject, c.subject);
    EXPECT_EQ(saved.summary.attachments, static_cast<int>(r.attachments.size()));
    const ScriptResult layout = runPython(kMsgCheck, shellQuote(saved.path.string()));
    ASSERT_EQ(layout.status, 0) << layout.output;
    // The property stream's type suffix differs: 001F for Unicode strings, 001E for 8-bit strings.
    EXPECT_EQ(layout.get(c.unicode ? "/|0037001F" : "/|0037001E"), c.subject);
    const auto eml = dir / "converted.eml";
    // msgconvert runs inside the temporary folder so anything it writes stays there. Every path is
    // shell-quoted.
    const auto conv = runCommand("cd " + shellQuote(dir.path().string()) + " && msgconvert --outfile " +
                                 shellQuote(eml.string()) + " " + shellQuote(saved.path.string()));
    ASSERT_EQ(conv.status, 0) << c.store << ": " << conv.output;
    const ScriptResult m = runPython(kEmlCheck, shellQuote(eml.string()));
    ASSERT_EQ(m.status, 0) << m.output;
    EXPECT_EQ(m.get("hdr:subject"), c.subject);
    EXPECT_NE(m.get("hdr:from").find(c.from), std::string::npos) << m.output;
    EXPECT_NE(m.output.find(c.body), std::string::npos) << m.output;
    // Each attachment's bytes must reach the converted mail unchanged. An unreadable attachment is
    // hashed as empty bytes.
    for (const auto& a : r.attachments)
      EXPECT_NE(m.output.find("|" + sha1Of(a.data->read().value_or(Bytes{}), dir)), std::string::npos) << c.store;
  }
}

// EML: Python's email package reads the headers, the bodies and the
// attachment bytes.
TEST(MailFileReal, EmlParsesWithHeadersBodiesAndAttachments) {
  QM_OPEN_MAILS(store, "pst-unicode/libyal-testdata__outlook.pst");
  const ItemRecord r = store.mail(kFirstMail);
  TempDir dir;
  const MailFileResult saved = save(r, SaveTarget::Eml, dir);
  const ScriptResult m = runPython(kEmlCheck, shellQuote(saved.path.string()));
  ASSERT_EQ(m.status, 0) << m.output;
  // No parser defects and CRLF line endings.
  EXPECT_EQ(m.get("defects"), "0");
  EXPECT_EQ(m.get("crlf"), "yes");
  EXPECT_EQ(m.get("hdr:subject"), "Welcome to Microsoft Office Outlook 2003");
  EXPECT_EQ(m.get("hdr:from"), "Outlook 2003 Team <olteam@microsoft.com>");
  EXPECT_NE(m.get("hdr:to").find("New Outlook User"), std::string::npos) << m.output;
  EXPECT_NE(m.get("text/plain").find("Thank you for using Microsoft\xC2\xAE Office Outlook\xC2\xAE 2003"),
            std::string::npos);
  EXPECT_NE(m.get("text/html").find("<TITLE></TITLE>"), std::string::npos) << m.output;
  // ASSERT rather than EXPECT, so a store read differently stops here instead of hashing a wrong
  // set of attachments.
  ASSERT_EQ(r.attachments.size(), 11u);
  for (const auto& a : r.attachments) {
    // Every attachment here must carry bytes, since a missing one would be hashed as empty and
    // hide the loss.
    ASSERT_TRUE(a.data);
    EXPECT_NE(m.output.find("|" + sha1Of(a.data->read().value_or(Bytes{}), dir)), std::string::npos)
        << a.longFilename.value_or("?");
  }
}

// RTF and HTML from a mail with plain and HTML bodies.
TEST(MailFileReal, RtfAndHtmlHoldTheBody) {
  QM_OPEN_MAILS(store, "pst-unicode/pstsdk__sample1.pst");
  const ItemRecord r = store.mail(kFirstMail);
  TempDir dir;
  const std::string rtf = outputs::test::readText(save(r, SaveTarget::Rtf, dir).path);
  // Checks the RTF header before the text is extracted, so a wrong format fails with the file's
  // opening bytes shown.
  ASSERT_TRUE(rtf.starts_with("{\\rtf")) << rtf.substr(0, 80);
  EXPECT_NE(rtf::rtfToText(rtf).find("With a sample attachment."), std::string::npos);

  const MailFileResult html = save(r, SaveTarget::Html, dir);
  EXPECT_EQ(html.path, dir / "Here is a sample message.html");
  const std::string doc = outputs::test::readText(html.path);
  // Each fragment is one header row of the HTML table, plus the UTF-8 declaration and the body
  // text.
  for (const char* part :
       {"From:</th><td>Terry Mahaffey</td>", "To:</th><td>Terry Mahaffey</td>",
        "Subject:</th><td>Here is a sample message</td>", "Attachments:</th><td>leah_thumper.jpg</td>",
        "<meta charset=\"utf-8\">", "With a sample attachment."})
    EXPECT_NE(doc.find(part), std::string::npos) << part << "\n" << doc;
  // Python's HTML parser reads the document through.
  const auto parsed = runCommand(outputs::test::python() +
                                 " -c 'import sys,html.parser; p=html.parser.HTMLParser(); "
                                 "p.feed(open(sys.argv[1],encoding=\"utf-8\").read()); p.close()' " +
                                 shellQuote(html.path.string()));
  EXPECT_EQ(parsed.status, 0) << parsed.output;
}

// Probes a tool by its version command. A nonzero status, such as when the command is missing,
// counts as absent.
bool haveTool(const char* command) { return runCommand(command).status == 0; }

// "-" sends the extracted text to standard output, which runCommand collects.
std::string pdfText(const std::filesystem::path& pdf) {
  return runCommand("pdftotext -enc UTF-8 " + shellQuote(pdf.string()) + " -").output;
}

// PDF: poppler reads the subject and the body, non-Latin text included, and
// qpdf finds the file sound.
TEST(MailFileReal, PdfReadsBackAndPassesQpdf) {
  if (!haveTool("pdftotext -v") || !haveTool("qpdf --version")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  QM_OPEN_MAILS(store, "pst-unicode/pstsdk__sample1.pst");
  ItemRecord nonLatin = mailRecord("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\xA0\xB1\xE5\x91\x8A",
                                   "\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB1\xCE\xBD\xCE\xB4\xCF\x81\xCE\xBF\xCF\x82",
                                   utc(2013, 2, 12, 16, 53));
  nonLatin.envelope->body = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C";
  struct Case {
    ItemRecord record;
    std::vector<std::string> texts;
  };
  std::vector<Case> cases;
  cases.push_back(
      {store.mail(kFirstMail), {"Here is a sample message", "With a sample attachment", "leah_thumper.jpg"}});
  // Each word of the subject, the body and the sender is searched for separately.
  cases.push_back({std::move(nonLatin),
                   {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82", "\xE5\xA0\xB1\xE5\x91\x8A",
                    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xE4\xB8\x96\xE7\x95\x8C",
                    "\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB1\xCE\xBD\xCE\xB4\xCF\x81\xCE\xBF\xCF\x82"}});
  TempDir dir;
  for (const Case& c : cases) {
    // Both cases share one folder. Their different subjects give different file names.
    const MailFileResult saved = save(c.record, SaveTarget::Pdf, dir);
    EXPECT_TRUE(saved.path.filename().string().ends_with(".pdf"));
    const std::string text = pdfText(saved.path);
    for (const auto& t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    // qpdf --check exits with 0 only when it finds no structural errors.
    const auto check = runCommand("qpdf --check " + shellQuote(saved.path.string()));
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// Alpha embeds Beta, which embeds Gamma, which embeds Delta: every level
// travels inside the file, as nested storages in MSG and message/rfc822 parts
// in EML, with its own attachment.
TEST(MailFileReal, EmbeddedMessagesNestInsideTheirMail) {
  QM_OPEN_MAILS(store, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  const ItemRecord r = store.mail(kFirstMail);
  TempDir dir;
  const MailFileResult msg = save(r, SaveTarget::Msg, dir);
  // Beta, Gamma and Delta: three embedded messages, counted through every level.
  EXPECT_EQ(msg.summary.embedded, 3);
  const ScriptResult layout = runPython(kMsgCheck, shellQuote(msg.path.string()));
  ASSERT_EQ(layout.status, 0) << layout.output;
  // One step down: the second attachment's storage, then its embedded-message storage. Three steps
  // from the root reach Delta, one reaches Beta.
  const std::string level = "__attach_version1.0_#00000001/__substg1.0_3701000D/";
  EXPECT_EQ(layout.get(level + level + level + "|0037001F"), "Delta") << layout.output;
  EXPECT_EQ(layout.get(level + "|0037001F"), "Beta");

  const MailFileResult eml = save(r, SaveTarget::Eml, dir);
  const ScriptResult m = runPython(kEmlCheck, shellQuote(eml.path.string()));
  ASSERT_EQ(m.status, 0) << m.output;
  EXPECT_EQ(m.get("hdr:subject"), "Alpha");
  EXPECT_EQ(m.get("msg1.hdr:subject"), "Beta");
  EXPECT_EQ(m.get("msg1.msg1.hdr:subject"), "Gamma");
  EXPECT_EQ(m.get("msg1.msg1.msg1.hdr:subject"), "Delta");
  EXPECT_NE(m.get("msg1.msg1.msg1.text/plain").find("This is message delta."), std::string::npos) << m.output;
  // Index 1 at each level is the embedded message, matching attachment #00000001 in the MSG path.
  // Index 0 in Delta is delta.png.
  const Bytes deltaPng =
      r.attachments[1].embedded->attachments[1].embedded->attachments[1].embedded->attachments[0].data->read().value_or(
          Bytes{});
  EXPECT_NE(m.output.find("msg1.msg1.msg1.attachment:delta.png|" + sha1Of(deltaPng, dir)), std::string::npos)
      << m.output;

  // The text outputs name the embedded message among the attachments.
  const std::string html = outputs::test::readText(save(r, SaveTarget::Html, dir).path);
  // Plain attachments list by file name and embedded messages by subject, joined with "; ".
  EXPECT_NE(html.find("Attachments:</th><td>alpha.png; Beta</td>"), std::string::npos) << html;
}

// A mail whose only body is RTF gives an RTF file of those very bytes and an
// HTML file of its text.
TEST(MailFileReal, RtfOnlyMail) {
  const std::string document = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Only \\b rich\\b0  text.\\par}";
  ItemRecord r = mailRecord("Rich", "Ann", std::nullopt);
  // Removing the plain body leaves the compressed RTF as the mail's only body.
  r.envelope->body.reset();
  r.envelope->rtfCompressed = rtf::compressRtf(document);
  TempDir dir;
  // The RTF file must equal the decompressed document byte for byte.
  EXPECT_EQ(outputs::test::readText(save(r, SaveTarget::Rtf, dir).path), document);
  const std::string html = outputs::test::readText(save(r, SaveTarget::Html, dir).path);
  EXPECT_NE(html.find("rich"), std::string::npos) << html;
  const ScriptResult m = runPython(kEmlCheck, shellQuote(save(r, SaveTarget::Eml, dir).path.string()));
  // \b and \b0 are dropped and the space that ends \b0 is consumed, so "rich\b0  text." gives
  // "rich text.".
  EXPECT_NE(m.output.find("Only rich text."), std::string::npos) << m.output;
}

}  // namespace
}  // namespace qm::convert
