// A PST made through the session layer (folders of every container class,
// mails with each body kind, recipients of each kind, attachments by value
// and by reference, embedded messages three deep, named properties of
// several sets) read back by our own reader and by pffexport and readpst.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "mailstore/prop_tags.h"
#include "mailstore/save_as_test_support.h"
#include "mailstore/session/session.h"
#include "rtf/lzfu.h"
#include "store/message_reader.h"
#include "support/fixtures.h"
#include "support/real_store.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using ::qm::test::pattern;
using test::runCommand;
using test::shellQuote;
using test::TempDir;

const NamedProperty kCommonReminder{psets::common(), 0x8503, {}};        // PidLidReminderSet
const NamedProperty kKeyword{psets::publicStrings(), std::nullopt, "QuillmarkLabel"};
const NamedProperty kEmail1{psets::address(), 0x8083, {}};              // PidLidEmail1EmailAddress
const NamedProperty kLocation{psets::appointment(), 0x8208, {}};        // PidLidLocation
const NamedProperty kTaskStatus{psets::task(), 0x8101, {}};             // PidLidTaskStatus

// Stored through setRtfBody and read back compressed. After decompression the text must equal this
// string exactly, and the plain body the reader reports must contain "Hello from RTF" with the
// markup gone.
const std::string kRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Hello from {\\b RTF}\\par second line\\par}";

// What the sample store holds, for the checks.
struct Sample {
  // Where the PST is written; every reader in these tests opens this path.
  fs::path file;
  fs::path referenced;  // the file attached by reference
  std::map<std::string, std::uint32_t> messageNids;  // subject -> node id
  std::map<std::string, std::size_t> counts;         // folder path -> items
  // Each entry is expected back byte for byte, both from our reader and from the external tools.
  std::map<std::string, Bytes> attachments;          // file name -> bytes
  std::map<std::string, std::string> folderClasses;  // folder name -> container class
};

// Builds the whole sample store under dir and returns what the checks expect of it. The files the
// store draws on (the referenced text file and report.bin) are written first. Then a profile is
// registered, the session logs on, and folders and items are created and saved one at a time. The
// session is logged off before the paths are returned, ahead of any reader opening the file.
Sample writeSample(const fs::path& dir, PstProvider provider) {
  Sample s;
  s.file = dir / "made.pst";
  s.referenced = dir / "linked.txt";
  std::ofstream(s.referenced) << "stays here";
  const fs::path onDisk = dir / "report.bin";
  // 70,000 patterned bytes, written to report.bin and also kept as the expected content of that
  // attachment.
  s.attachments["report.bin"] = pattern(70000, 3);
  {
    // The stream lives in its own scope, so report.bin is closed with all its bytes before addFile
    // reads it.
    std::ofstream out(onDisk, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.attachments["report.bin"].data()),
              static_cast<std::streamsize>(s.attachments["report.bin"].size()));
  }
  // This file never exists on disk: it goes in through addBytes, as deep.dat does further down.
  s.attachments["notes.txt"] = test::bytesOf("plain notes");
  s.attachments["deep.dat"] = pattern(3000, 9);

  ProfileRegistry registry(dir / "profiles.ini");
  // "Quillmark" is the store's display name; the readpst test looks for its output under
  // out/Quillmark.
  registry.createProfile("Sample", ProfileStore{s.file, provider, "Quillmark", std::nullopt});
  Session session(registry);
  session.logon("Sample");
  Store store = session.defaultStore();
  Folder root = store.ipmRoot();

  // std::map iterates its keys in sorted order, so the folders are created alphabetically.
  // folderClasses records each name and class for the hierarchy check.
  for (const auto& [name, cls] : std::map<std::string, std::string>{{"Inbox", "IPF.Note"},
                                                                    {"Calendar", "IPF.Appointment"},
                                                                    {"Contacts", "IPF.Contact"},
                                                                    {"Journal", "IPF.Journal"},
                                                                    {"Notes", "IPF.StickyNote"},
                                                                    {"Tasks", "IPF.Task"}}) {
    root.addSubfolder(name, cls);
    s.folderClasses[name] = cls;
  }
  Folder inbox = *root.findSubfolder("INBOX");  // names match without regard to case
  // This gives the "Inbox/Sub" entry of counts; only the bulk messages go here.
  Folder sub = inbox.addSubfolder("Sub", "IPF.Note");

  // Saves a message, then takes the last four bytes of its entry id as a little-endian node id and
  // files it under the subject. Subjects must differ, since a later message with the same subject
  // would replace the earlier id. The bulk and embedded messages are never passed here.
  auto keep = [&](Message& m) {
    m.save();
    const Bytes id = m.entryId();
    s.messageNids[m.subject()] = loadLe32(id.data() + id.size() - 4);
  };

  Message plain = inbox.addItem("IPM.Note");
  plain.setSubject("plain mail");
  plain.setBody("Plain body\r\n");
  plain.set(tags::PidTagSenderName, PropValue::string("Sam Sender"));
  plain.setImportance(Importance::High);
  // Four recipients in four forms: name, address and type given separately; "name <address>" in
  // one string; a bare address; a bare name with no address. The reader expects them back in this
  // order, at indices 0 to 3.
  plain.recipients().add("John Doe", "john@example.com", "SMTP", RecipientKind::To);
  plain.recipients().add("Ann Lee <ann@example.net>", RecipientKind::Cc);
  plain.recipients().add("hidden@example.org", RecipientKind::Bcc);
  plain.recipients().add("Just A Name", RecipientKind::To);
  // Attachment order is checked by index. First comes the file from disk, named after its file
  // name, report.bin. Then come the in-memory bytes, and last the by-reference link, which must
  // carry no data.
  plain.attachments().addFile(onDisk);
  plain.attachments().addBytes("notes.txt", s.attachments["notes.txt"]);
  plain.attachments().addReference(s.referenced);
  // The tag is requested with PropType::Boolean while the value is int32 1. The reader later
  // checks that the stored property has type 0x000B.
  plain.set(plain.namedPropertyTag(kCommonReminder, PropType::Boolean), PropValue::int32(1));
  // Unlike the reminder and the contact's address, this property goes in through the set overload
  // that takes the NamedProperty itself.
  plain.set(kKeyword, PropValue::string("urgent"));
  keep(plain);

  Message html = inbox.addItem("IPM.Note");
  html.setSubject("html mail");
  // The second argument is a code page for the HTML bytes.
  html.setHtmlBody("<html><body><p>Hello <b>HTML</b></p></body></html>", 65001);
  html.recipients().add("John Doe <john@example.com>");
  keep(html);

  Message rich = inbox.addItem("IPM.Note");
  rich.setSubject("rtf mail");
  rich.setRtfBody(kRtf);
  keep(rich);

  // A chain of embedded messages three deep under "level 0". Each embedded message is saved before
  // the one that holds it, innermost first, and the outer one last through keep. The reader
  // expects each attachment's display name to equal the subject of the message it holds.
  Message outer = inbox.addItem("IPM.Note");
  outer.setSubject("level 0");
  outer.setBody("outer");
  Message level1 = outer.attachments().addEmbedded();
  level1.setSubject("level 1");
  Message level2 = level1.attachments().addEmbedded();
  level2.setSubject("level 2");
  // The only level given a message class explicitly; the two above use addEmbedded without one.
  Message level3 = level2.attachments().addEmbedded("IPM.Note");
  level3.setSubject("level 3");
  level3.setBody("innermost");
  level3.attachments().addBytes("deep.dat", s.attachments["deep.dat"]);
  level3.save();
  level2.save();
  level1.save();
  keep(outer);

  // Three plain items in Sub, saved without keep because the checks only count them.
  for (int i = 0; i < 3; ++i) {
    Message m = sub.addItem("IPM.Note");
    m.setSubject("bulk " + std::to_string(i));
    m.save();
  }

  // Calendar, Contacts and Tasks were all created in the loop above, so these lookups find them.
  Message meeting = root.findSubfolder("Calendar")->addItem("IPM.Appointment");
  meeting.setSubject("meeting");
  meeting.set(kLocation, PropValue::string("Room 7"));
  keep(meeting);
  Message contact = root.findSubfolder("Contacts")->addItem("IPM.Contact");
  contact.setSubject("Carl Contact");
  contact.set(contact.namedPropertyTag(kEmail1, PropType::String), PropValue::string("carl@example.com"));
  keep(contact);
  Message task = root.findSubfolder("Tasks")->addItem("IPM.Task");
  task.setSubject("a task");
  // Read back later as a little-endian 32-bit value equal to 2.
  task.set(kTaskStatus, PropValue::int32(2));
  keep(task);

  // The ids a store gives named properties are the same for every message.
  EXPECT_EQ(task.namedPropertyId(kEmail1), contact.namedPropertyId(kEmail1));
  EXPECT_NE(task.namedPropertyId(kEmail1), task.namedPropertyId(kTaskStatus));

  // Inbox holds plain, html, rtf and level 0. The three embedded messages live inside attachments
  // and are not counted. Journal and Notes stay empty.
  s.counts = {{"Inbox", 4}, {"Inbox/Sub", 3}, {"Calendar", 1}, {"Contacts", 1}, {"Tasks", 1},
              {"Journal", 0}, {"Notes", 0}};
  session.logoff();
  return s;
}

// Every TEST_P below runs once per PstProvider value given to INSTANTIATE_TEST_SUITE_P at the end
// of the file.
class SessionStore : public ::testing::TestWithParam<PstProvider> {};

// Turns a property's bytes into a std::string for comparison. A value of type 0x001F is taken two
// bytes at a time, keeping the first byte of each pair, so 'H',0,'i',0 gives "Hi"; any other type
// is copied byte by byte. A null pointer gives "<missing>", which then shows up in the failing
// expectation.
std::string text(const store::PropertyValue* v) {
  if (!v) return "<missing>";
  std::string s;
  const bool wide = v->type == 0x001F;
  for (std::size_t i = 0; i < v->data.size(); i += wide ? 2 : 1) s.push_back(static_cast<char>(v->data[i]));
  return s;
}

TEST_P(SessionStore, OwnReaderReadsWhatTheLayerWrote) {
  TempDir dir;
  const Sample s = writeSample(dir.path(), GetParam());
  // The same checks run against the store as opened with each qm::test::Builder value.
  for (const auto builder : {qm::test::Builder::BTree, qm::test::Builder::Sweep}) {
    auto opened = qm::test::RealStore::open(s.file, builder);
    ASSERT_TRUE(opened);
    const auto& tree = opened->index->nodeTree();
    const store::MessageReader reader(*opened->heaps);

    // Folders below the IPM subtree, with their container classes.
    const auto hierarchy = opened->heaps->readTable(*tree.find(0x802D));
    ASSERT_TRUE(hierarchy);
    std::map<std::string, std::string> classes;
    for (const auto rowId : hierarchy->rowIds) {
      const auto* folder = tree.find(rowId);
      ASSERT_TRUE(folder);
      const auto pc = opened->heaps->readPropertyContext(*folder);
      // The text of property 0x3001 is the key compared with the folder names. A folder without
      // 0x3613 maps to an empty class.
      classes[text(pc->find(0x3001))] = pc->find(0x3613) ? text(pc->find(0x3613)) : "";
    }
    for (const auto& [name, cls] : s.folderClasses) EXPECT_EQ(classes[name], cls) << name;
    // writeSample never creates Deleted Items, so it must come from the store the session layer
    // made.
    EXPECT_TRUE(classes.count("Deleted Items"));

    // The plain mail: body, importance, sender, every recipient, attachments.
    const auto plain = reader.read(tree, s.messageNids.at("plain mail"));
    ASSERT_TRUE(plain && plain->envelope);
    EXPECT_EQ(plain->envelope->body.value_or(""), "Plain body\r\n");
    EXPECT_EQ(plain->envelope->displayTo.value_or(""), "John Doe; Just A Name");
    EXPECT_EQ(plain->envelope->displayCc.value_or(""), "Ann Lee");
    EXPECT_EQ(plain->envelope->displayBcc.value_or(""), "hidden@example.org");
    ASSERT_EQ(plain->recipients.size(), 4u);
    EXPECT_EQ(plain->recipients[1].displayName.value_or(""), "Ann Lee");
    EXPECT_EQ(plain->recipients[1].emailAddress.value_or(""), "ann@example.net");
    // SMTP is expected as the address type even though this recipient was added from one string
    // with no type given.
    EXPECT_EQ(plain->recipients[1].addressType.value_or(""), "SMTP");
    EXPECT_EQ(plain->recipients[2].emailAddress.value_or(""), "hidden@example.org");
    EXPECT_FALSE(plain->recipients[3].emailAddress.has_value());
    ASSERT_EQ(plain->attachments.size(), 3u);
    EXPECT_EQ(plain->attachments[0].longFilename.value_or(""), "report.bin");
    EXPECT_EQ(plain->attachments[0].data.value_or(Bytes{}), s.attachments.at("report.bin"));
    EXPECT_EQ(plain->attachments[1].data.value_or(Bytes{}), s.attachments.at("notes.txt"));
    // The by-reference attachment: method 4 and no data, since its file stays outside the store.
    EXPECT_EQ(plain->attachments[2].method.value_or(0), 4);
    EXPECT_FALSE(plain->attachments[2].data.has_value());
    // Importance and the named properties are not part of the reader's record, so the raw property
    // context of the same node is read.
    const auto plainPc = opened->heaps->readPropertyContext(*tree.find(s.messageNids.at("plain mail")));
    ASSERT_TRUE(plainPc->find(0x0017));
    EXPECT_EQ(loadLe32(plainPc->find(0x0017)->data.data()), 2u);  // importance high
    // Named properties are found by property set plus numeric id, or by set plus name, as a few
    // lines below.
    const auto* reminder = plainPc->findNamed(kCommonReminder.set, *kCommonReminder.lid);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->type, 0x000B);
    EXPECT_EQ(text(plainPc->findNamed(kKeyword.set, kKeyword.name)), "urgent");

    // HTML and RTF bodies.
    const auto html = reader.read(tree, s.messageNids.at("html mail"));
    ASSERT_TRUE(html && html->envelope && html->envelope->bodyHtml);
    // Only the fragment is searched for, so any markup around it does not affect the check.
    const std::string markup(html->envelope->bodyHtml->begin(), html->envelope->bodyHtml->end());
    EXPECT_NE(markup.find("<b>HTML</b>"), std::string::npos);
    const auto rich = reader.read(tree, s.messageNids.at("rtf mail"));
    ASSERT_TRUE(rich && rich->envelope && rich->envelope->rtfCompressed);
    const auto rtf = rtf::decompressRtf(*rich->envelope->rtfCompressed);
    // The decompressed data must also pass its own CRC check, not just match in text.
    ASSERT_TRUE(rtf && rtf->crcMatches);
    EXPECT_EQ(rtf->text, kRtf);
    EXPECT_NE(rich->envelope->body.value_or("").find("Hello from RTF"), std::string::npos);

    // Three levels of embedded messages, the innermost with its file.
    const auto outer = reader.read(tree, s.messageNids.at("level 0"));
    ASSERT_TRUE(outer);
    // Walks down one embedded message per level; after the loop it points at level 3. Each level
    // is owned by outer, which lives to the end of this iteration.
    const store::ItemRecord* at = &*outer;
    for (int level = 1; level <= 3; ++level) {
      ASSERT_EQ(at->attachments.size(), 1u) << level;
      ASSERT_TRUE(at->attachments[0].embedded) << level;
      EXPECT_EQ(at->attachments[0].displayName.value_or(""), "level " + std::to_string(level));
      at = at->attachments[0].embedded.get();
      ASSERT_TRUE(at->envelope && at->envelope->subject);
      EXPECT_EQ(at->envelope->subject->text, "level " + std::to_string(level));
    }
    // The innermost message holds the only attachment in the chain that is not an embedded
    // message.
    ASSERT_EQ(at->attachments.size(), 1u);
    EXPECT_EQ(at->attachments[0].data.value_or(Bytes{}), s.attachments.at("deep.dat"));

    // Named properties of the address, appointment and task sets.
    const auto contactPc = opened->heaps->readPropertyContext(*tree.find(s.messageNids.at("Carl Contact")));
    EXPECT_EQ(text(contactPc->findNamed(kEmail1.set, *kEmail1.lid)), "carl@example.com");
    const auto meetingPc = opened->heaps->readPropertyContext(*tree.find(s.messageNids.at("meeting")));
    EXPECT_EQ(text(meetingPc->findNamed(kLocation.set, *kLocation.lid)), "Room 7");
    const auto taskPc = opened->heaps->readPropertyContext(*tree.find(s.messageNids.at("a task")));
    const auto* status = taskPc->findNamed(kTaskStatus.set, *kTaskStatus.lid);
    ASSERT_TRUE(status);
    EXPECT_EQ(loadLe32(status->data.data()), 2u);
  }
}

// Counts the entries in folder that look like exported items. With directories set, a directory
// whose name ends in a digit counts; otherwise a regular file whose name is all digits counts. So
// a directory "Item3" counts, and a file "12" counts but "12.eml" does not. With the error_code
// overload, a missing folder counts as 0 instead of throwing.
std::size_t numberedEntries(const fs::path& folder, bool directories) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const auto name = e.path().filename().string();
    if (directories ? e.is_directory() && std::isdigit(static_cast<unsigned char>(name.back()))
                    : e.is_regular_file() && name.find_first_not_of("0123456789") == std::string::npos)
      ++n;
  }
  return n;
}

// Finds every regular file under root named exactly name, or ending in "_" or "-" followed by it.
// So "notes.txt", "2_notes.txt" and "a-notes.txt" all match. The tests expect exactly one match
// per attachment.
std::vector<fs::path> filesNamed(const fs::path& root, const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto f = e.path().filename().string();
    if (e.is_regular_file() && (f == name || f.ends_with("_" + name) || f.ends_with("-" + name))) out.push_back(e.path());
  }
  return out;
}

TEST_P(SessionStore, PffExportReadsFoldersItemsAndAttachments) {
  if (!qm::test::haveTool("pffexport")) GTEST_SKIP() << "pffexport (pff-tools) not installed";
  TempDir dir;
  const Sample s = writeSample(dir.path(), GetParam());
  // The command runs from the sample directory, so the relative target "out" puts pffexport's
  // output there, as out.export.
  const auto run = runCommand("cd " + shellQuote(dir.path().string()) + " && pffexport -m all -t out made.pst");
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path top = dir.path() / "out.export" / "Top of Personal Folders";
  // Each folder of the sample must hold as many item directories as counts says, empty folders
  // included.
  for (const auto& [folder, count] : s.counts) EXPECT_EQ(numberedEntries(top / folder, true), count) << folder;
  for (const auto& [name, bytes] : s.attachments) {
    // deep.dat sits three embedded levels down, yet it must be found exactly once like the others.
    const auto found = filesNamed(dir.path() / "out.export", name);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(qm::test::readWholeFile(found[0]), bytes) << name;
  }
}

TEST_P(SessionStore, ReadpstReadsFoldersItemsAndAttachments) {
  if (!qm::test::haveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) not installed";
  TempDir dir;
  const Sample s = writeSample(dir.path(), GetParam());
  // The output directory is created before the run and passed with -o.
  fs::create_directory(dir.path() / "out");
  const auto run = runCommand("readpst -j 0 -D -S -o " + shellQuote((dir.path() / "out").string()) + " " +
                              shellQuote(s.file.string()));
  ASSERT_EQ(run.status, 0) << run.output;
  // Named after the store display name given in writeSample.
  const fs::path top = dir.path() / "out" / "Quillmark";
  // readpst makes no folder for an empty one and skips task items.
  for (const auto& [folder, count] : s.counts)
    if (count > 0 && folder != "Tasks") EXPECT_EQ(numberedEntries(top / folder, false), count) << folder;
  // Only the two attachments of the plain mail are looked for here.
  for (const std::string name : {"report.bin", "notes.txt"}) {
    const auto found = filesNamed(dir.path() / "out", name);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(qm::test::readWholeFile(found[0]), s.attachments.at(name)) << name;
  }
  // Stays empty when no Inbox file has the plain mail's subject line; the two checks below then
  // fail and print the empty text.
  std::string content;
  for (const auto& e : fs::directory_iterator(top / "Inbox")) {
    if (!e.is_regular_file()) continue;
    const auto bytes = qm::test::readWholeFile(e.path());
    const std::string text(bytes.begin(), bytes.end());
    if (text.find("Subject: plain mail") != std::string::npos) content = text;
  }
  // The same names, in the same order, as the reader's display To line.
  EXPECT_NE(content.find("To: John Doe; Just A Name"), std::string::npos) << content;
  EXPECT_NE(content.find("Cc: Ann Lee"), std::string::npos) << content;
}

// The generator turns each provider into the test-name suffix "Unicode" or "Ansi".
INSTANTIATE_TEST_SUITE_P(Providers, SessionStore, ::testing::Values(PstProvider::Unicode, PstProvider::Ansi),
                         [](const auto& info) { return info.param == PstProvider::Unicode ? "Unicode" : "Ansi"; });

}  // namespace
}  // namespace qm::mailstore
