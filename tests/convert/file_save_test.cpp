// Saves into files through the engine: a source store made by our PST writer
// is saved as per-mail files, MBOX, DBX and contacts CSV; the output tree
// mirrors the user folders (by id, so same-named siblings stay apart), hostile
// folder names stay under the output root, failures are counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "convert/conversion_engine.h"
#include "convert/file_outputs.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "outputs/output_file.h"
#include "store/messaging/message_reader.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace qm::mailstore;
using convert::SaveTarget;

MessageData mail(const std::string& subject, const std::string& body = "") {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagBody, body.empty() ? "body of " + subject : body);
  return m;
}

MessageData withClass(const std::string& cls, const std::string& subject) {
  MessageData m = mail(subject);
  m.properties.setString(tags::PidTagMessageClass, cls);
  return m;
}

MessageData contact(const std::string& given, const std::string& surname) {
  MessageData m = withClass("IPM.Contact", given + " " + surname);
  m.properties.setString(PropTag{0x3A06, PropType::String}, given);    // PidTagGivenName
  m.properties.setString(PropTag{0x3A11, PropType::String}, surname);  // PidTagSurname
  return m;
}

// Every path below `root`, relative, "/" separated; directories end in "/".
std::set<std::string> treeOf(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
  return out;
}

std::size_t filesIn(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records of the message reader, for the engine.
struct Source {
  RealStore store;
  std::unique_ptr<store::MessageReader> messages;
  std::unique_ptr<convert::StoreItemSource> items;
};

class FileSave : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qm-file-save-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(out());
    auto store = pst::PstStore::create(m_dir / "source.pst", {});
    const auto ipm = store->ipmSubtree();
    m_inbox = store->createFolder(ipm, "Inbox", "IPF.Note");
    const auto views = store->createFolder(m_inbox, "Views", "IPF.Note");
    m_same1 = store->createFolder(ipm, "Same", "IPF.Note");
    const auto same2 = store->createFolder(ipm, "Same", "IPF.Note");
    const auto calendar = store->createFolder(ipm, "Calendar", "IPF.Appointment");
    m_contacts = store->createFolder(ipm, "Contacts", "IPF.Contact");
    store->createFolder(ipm, "Empty", "IPF.Note");
    store->addMessage(m_inbox, mail("a", "line one\nFrom here on, a quoted line\n>From already quoted\n"));
    store->addMessage(m_inbox, mail("b"));
    store->addMessage(views, mail("v"));
    store->addMessage(m_same1, mail("s1"));
    store->addMessage(same2, mail("s2"));
    store->addMessage(calendar, withClass("IPM.Appointment", "meeting"));
    store->addMessage(m_contacts, contact("Ann", "Lee"));
    store->addMessage(m_contacts, contact("Bo", "\"Quoted\", Jr."));
    store->addMessage(store->deletedItems(), mail("d"));
    store->close();
    auto opened = RealStore::open(m_dir / "source.pst", Builder::BTree);
    ASSERT_TRUE(opened);
    m_source.store = std::move(*opened);
    m_source.messages = std::make_unique<store::MessageReader>(*m_source.store.heaps);
    m_source.items = std::make_unique<convert::StoreItemSource>(*m_source.messages);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // The chosen folder is used as it is: a comma in it is no name from the store.
  fs::path out() const { return m_dir / "out, mail"; }

  convert::SaveSummary save(SaveTarget type, convert::SaveRequest options = {}) {
    options.target = type;
    if (options.destination.empty()) options.destination = out();
    options.naming = convert::NamingConvention::Subject;
    convert::ConversionEngine engine(*m_source.store.index, *m_source.items, options, m_state, m_reporter);
    auto output = convert::makeFileOutput(options);
    return engine.saveFiles(*output, m_reporter);
  }

  fs::path m_dir;
  pst::FolderId m_inbox, m_same1, m_contacts;
  Source m_source;
  qm::CancelToken m_state;
  RecordingReporter m_reporter;
};

TEST_F(FileSave, PerMailFilesMirrorTheUserFoldersById) {
  for (SaveTarget type : {SaveTarget::Msg, SaveTarget::Eml}) {
    SCOPED_TRACE(static_cast<int>(type));
    m_reporter = {};
    const auto summary = save(type);
    ASSERT_TRUE(summary.completed()) << summary.error;
    EXPECT_EQ(summary.outputRoot.parent_path(), out());
    EXPECT_TRUE(summary.outputRoot.filename().string().starts_with("converted {"));
    EXPECT_EQ(summary.written, 6u);
    EXPECT_EQ(summary.leftOut, 3u);  // the appointment and the contacts: no place in a mail file
    EXPECT_EQ(summary.skipped, 0u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(summary.filtered, 0u);
    const std::string ext = type == SaveTarget::Msg ? ".msg" : ".eml";
    const fs::path root = summary.outputRoot;
    EXPECT_EQ(treeOf(root),
              (std::set<std::string>{"Inbox/", "Inbox/a" + ext, "Inbox/b" + ext, "Inbox/Views/", "Inbox/Views/v" + ext,
                                     "Same/", "Same/s1" + ext, "Same0/", "Same0/s2" + ext, "Calendar/", "Contacts/",
                                     "Empty/", "Deleted Items/", "Deleted Items/d" + ext}));
    // Each written item was named, and every item handed over (those left
    // out too) was a progress step.
    EXPECT_EQ(m_reporter.saved.size(), 6u);
    EXPECT_EQ(m_reporter.steps.size(), 9u);
  }
  // Two runs get two output folders; the first is left as it was.
  std::set<fs::path> roots;
  for (const auto& e : fs::directory_iterator(out())) roots.insert(e.path());
  EXPECT_EQ(roots.size(), 2u);
}

// Items of a class the format cannot hold are counted as left out, each
// with its class and the reason, and one log row per folder says how many.
TEST_F(FileSave, EveryMailFormatCountsAndNamesWhatItLeavesOut) {
  const std::pair<SaveTarget, const char*> cases[] = {{SaveTarget::Msg, "MSG files hold mail only"},
                                                      {SaveTarget::Eml, "EML files hold mail only"},
                                                      {SaveTarget::Rtf, "RTF files hold mail only"},
                                                      {SaveTarget::Html, "HTML files hold mail only"},
                                                      {SaveTarget::Pdf, "PDF files hold mail only"},
                                                      {SaveTarget::Mbox, "an mbox file holds mail only"},
                                                      {SaveTarget::Dbx, "an Outlook Express store holds mail only"}};
  for (const auto& [type, reason] : cases) {
    SCOPED_TRACE(reason);
    m_reporter = {};
    const auto summary = save(type);
    ASSERT_TRUE(summary.completed()) << summary.error;
    EXPECT_EQ(summary.written, 6u);
    EXPECT_EQ(summary.leftOut, 3u);
    EXPECT_EQ(summary.skipped, 0u);
    std::multiset<std::string> leftOut;
    for (const auto& f : summary.failures)
      if (f.kind == "left out") leftOut.insert(f.reason);
    EXPECT_EQ(leftOut, (std::multiset<std::string>{std::string("appointment item: ") + reason,
                                                   std::string("contact item: ") + reason,
                                                   std::string("contact item: ") + reason}));
    std::vector<std::string> rows;
    for (const auto& row : m_reporter.log)
      if (row.starts_with("Left out ")) rows.push_back(row);
    EXPECT_EQ(rows, (std::vector<std::string>{std::string("Left out 1 items of folder Calendar: ") + reason,
                                              std::string("Left out 2 items of folder Contacts: ") + reason}));
  }
}

TEST_F(FileSave, MboxHoldsOneRecordPerMailWithQuotedFromLines) {
  const auto summary = save(SaveTarget::Mbox);
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 6u);
  const fs::path root = summary.outputRoot;
  EXPECT_EQ(treeOf(root), (std::set<std::string>{"Inbox", "Inbox.sbd/", "Inbox.sbd/Views", "Same", "Same0", "Calendar",
                                                 "Contacts", "Empty", "Deleted Items"}));
  const std::string inbox = readText(root / "Inbox");
  std::size_t records = 0;
  for (std::size_t at = 0; (at = inbox.find("From ", at)) != std::string::npos; at += 5)
    records += at == 0 || inbox.compare(at - 2, 2, "\n\n") == 0;
  EXPECT_EQ(records, 2u);
  EXPECT_TRUE(inbox.starts_with("From MAILER-DAEMON "));
  EXPECT_EQ(inbox.find('\r'), std::string::npos);  // LF line ends
  EXPECT_NE(inbox.find("\n>From here on"), std::string::npos);
  EXPECT_NE(inbox.find("\n>>From already quoted"), std::string::npos);
  EXPECT_EQ(fs::file_size(root / "Empty"), 0u);
}

TEST_F(FileSave, DbxMakesOneFilePerFolderAndTheFolderList) {
  const auto summary = save(SaveTarget::Dbx);
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 6u);
  EXPECT_EQ(treeOf(summary.outputRoot),
            (std::set<std::string>{"Folders.dbx", "Inbox.dbx", "Views.dbx", "Same.dbx", "Same1.dbx", "Calendar.dbx",
                                   "Contacts.dbx", "Empty.dbx", "Deleted Items.dbx"}));
  // Each message is kept byte for byte in its folder's file.
  EXPECT_NE(readText(summary.outputRoot / "Same1.dbx").find("Subject: s2"), std::string::npos);
  EXPECT_EQ(readText(summary.outputRoot / "Same.dbx").find("Subject: s2"), std::string::npos);
}

TEST_F(FileSave, ContactsCsvHasOneFilePerContactsFolderAndLeavesMailsOut) {
  const auto summary = save(SaveTarget::ContactsCsv);
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 2u);
  EXPECT_EQ(summary.filtered, 7u);  // mails and the appointment
  EXPECT_EQ(summary.skipped, 0u);
  EXPECT_EQ(treeOf(summary.outputRoot), (std::set<std::string>{"Contacts/", "Contacts/Contacts.csv"}));
  const std::string csv = readText(summary.outputRoot / "Contacts" / "Contacts.csv");
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF\"Title\",\"First Name\""));
  EXPECT_NE(csv.find("\r\n\"\",\"Ann\",\"\",\"Lee\""), std::string::npos);
  EXPECT_NE(csv.find("\"\"\"Quoted\"\", Jr.\""), std::string::npos);  // quotes doubled, comma kept inside
}

TEST_F(FileSave, OnlyCheckedFoldersAreSaved) {
  convert::SaveRequest options;
  options.checkedFolders[m_same1.nid.value()] = convert::CheckState::Checked;
  options.checkedFolders[m_inbox.nid.value()] = convert::CheckState::Unchecked;
  const auto summary = save(SaveTarget::Eml, options);
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 1u);
  EXPECT_EQ(treeOf(summary.outputRoot), (std::set<std::string>{"Same/", "Same/s1.eml"}));
}

TEST_F(FileSave, ADestinationThatIsNoFolderIsRefused) {
  std::ofstream(m_dir / "a-file") << "x";
  for (const fs::path& destination : {fs::path("/"), m_dir / "missing", m_dir / "a-file"}) {
    SCOPED_TRACE(destination);
    m_reporter = {};
    convert::SaveRequest options;
    options.destination = destination;
    const auto summary = save(SaveTarget::Eml, options);
    EXPECT_FALSE(summary.completed());
    EXPECT_FALSE(summary.error.empty());
    EXPECT_TRUE(summary.outputRoot.empty());
    ASSERT_EQ(m_reporter.messages.size(), 1u);
    EXPECT_EQ(m_reporter.messages[0], summary.error);
    EXPECT_EQ(m_reporter.log.back(), summary.error);
  }
  EXPECT_TRUE(fs::is_empty(out()));
}

// A file output whose folders, items and completion fail on demand.
struct FailingOutput final : convert::FileOutput {
  std::set<std::string> brokenFolders, brokenItems, fullDiskItems;
  bool brokenFinish = false;
  std::vector<std::string> written;
  void start(const outputs::OutputDir&) override {}
  convert::ItemScope scope(const store::ItemRecord& r) const override {
    return r.classCode == store::ItemClassCode::Mail ? convert::ItemScope::Write : convert::ItemScope::Skip;
  }
  void openFolder(const convert::OutputFolder& f) override {
    if (brokenFolders.count(f.names.back()))
      throw outputs::OutputFileError("cannot create", f.names.back(),
                                     std::make_error_code(std::errc::permission_denied));
  }
  convert::WriteOutcome write(const store::ItemRecord& r) override {
    const std::string subject = r.envelope->subject->text;
    if (brokenItems.count(subject))
      throw outputs::OutputFileError("cannot write", subject, std::make_error_code(std::errc::invalid_argument));
    if (fullDiskItems.count(subject))
      throw outputs::OutputFileError("cannot write", subject, std::make_error_code(std::errc::no_space_on_device));
    written.push_back(subject);
    return convert::WriteOutcome::Written;
  }
  void finish() override {
    if (brokenFinish)
      throw outputs::OutputFileError("cannot complete", "x", std::make_error_code(std::errc::permission_denied));
  }
};

TEST_F(FileSave, EveryOutputFailureIsCountedAndTheSaveIsNotASuccess) {
  struct Case {
    std::set<std::string> folders, items;
    bool finish;
    std::uint64_t written, failed;
    std::set<std::string> fullDisk = {};
    std::string reason = {};  // in the summary's error
  };
  const Case cases[] = {
      {{}, {}, false, 6, 0},
      // The folder's failure counts once, each of its two mails once more;
      // its subfolder is a folder of its own.
      {{"Inbox"}, {}, false, 4, 3, {}, "3 outputs could not be written: cannot create 'Inbox': Permission denied"},
      {{}, {"s2"}, false, 5, 1, {}, "cannot write 's2': Invalid argument"},
      {{}, {}, true, 6, 1, {}, "cannot complete 'x': Permission denied"},
      // A full disk ends the save at the first mail it refuses: the three
      // the walk met before "b" are written, nothing after it is tried.
      {{}, {}, false, 3, 1, {"b"}, "cannot write 'b': No space left on device"},
  };
  for (const auto& c : cases) {
    m_reporter = {};
    FailingOutput output;
    output.brokenFolders = c.folders;
    output.brokenItems = c.items;
    output.fullDiskItems = c.fullDisk;
    output.brokenFinish = c.finish;
    convert::SaveRequest options;
    options.target = SaveTarget::Eml;
    options.destination = out();
    convert::ConversionEngine engine(*m_source.store.index, *m_source.items, options, m_state, m_reporter);
    const auto summary = engine.saveFiles(output);
    EXPECT_EQ(summary.written, c.written);
    EXPECT_EQ(summary.failed, c.failed);
    EXPECT_EQ(summary.completed(), c.failed == 0);
    EXPECT_NE(summary.outcome, convert::SaveOutcome::Cancelled);
    EXPECT_EQ(summary.error, c.reason);
    std::size_t failureRows = 0;
    for (const auto& row : m_reporter.log) failureRows += row.starts_with("Failed") || row.starts_with("Cannot");
    EXPECT_EQ(failureRows, c.failed);
  }
}

// A progress that asks to stop once `after` items were handed over.
struct StoppingProgress final : convert::Progress {
  qm::CancelToken& state;
  std::size_t after;
  std::size_t seen = 0;
  StoppingProgress(qm::CancelToken& s, std::size_t n) : state(s), after(n) {}
  void progress(std::uint64_t, std::uint64_t, convert::Phase) override {
    if (++seen == after) state.cancel();
  }
};

TEST_F(FileSave, AStoppedSaveStillCompletesItsOutputs) {
  StoppingProgress stopping(m_state, 2);
  convert::SaveRequest options;
  options.target = SaveTarget::Dbx;
  options.destination = out();
  convert::ConversionEngine engine(*m_source.store.index, *m_source.items, options, m_state, m_reporter);
  convert::DbxFileOutput output;
  const auto summary = engine.saveFiles(output, stopping);
  EXPECT_EQ(summary.outcome, convert::SaveOutcome::Cancelled);
  EXPECT_EQ(summary.written, 2u);
  // Every file is a complete store: the Outlook Express signature, and the
  // message files count the two messages written before the stop.
  std::uint32_t messages = 0;
  for (const auto& e : fs::directory_iterator(summary.outputRoot)) {
    const std::string bytes = readText(e.path());
    ASSERT_GE(bytes.size(), 0xC8u) << e.path();
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xCF\xAD\x12\xFE", 4)) << e.path();
    if (e.path().filename() != "Folders.dbx") messages += static_cast<std::uint8_t>(bytes[0xC4]);
  }
  EXPECT_TRUE(fs::exists(summary.outputRoot / "Folders.dbx"));
  EXPECT_EQ(messages, 2u);
}

// Orphans go under Lost&Found like in a PST save, and a copy of a node read
// from the same block is written once.
// Another writer in the destination renames the new output folder, and the
// folders in it, while the save runs and leaves symbolic links to folders
// outside in their place.  The outputs are made relative to the folders held
// open, so every file still lands inside the destination (in the renamed
// folders); nothing reaches the folders outside.
TEST_F(FileSave, FoldersSwappedForLinksDuringTheSaveLeadNoWriteOutside) {
  for (SaveTarget type : {SaveTarget::Eml, SaveTarget::Mbox, SaveTarget::Dbx, SaveTarget::ContactsCsv}) {
    SCOPED_TRACE(static_cast<int>(type));
    const fs::path outside = m_dir / ("outside-" + std::to_string(static_cast<int>(type)));
    fs::create_directories(outside);
    const fs::path moved = out() / ("moved-" + std::to_string(static_cast<int>(type)));
    int created = 0;
    outputs::setCreationHookForTesting([&](const outputs::OutputDir& in, std::string_view) {
      // Inside the output root, once its first folder or file is made.
      if (in.path() == out() || ++created != 2) return;
      for (const auto& e : fs::directory_iterator(out())) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("converted {") || e.is_symlink()) continue;
        fs::rename(e.path(), moved);
        fs::create_directory_symlink(outside, e.path());
      }
      for (const auto& e : fs::directory_iterator(moved))
        if (e.is_directory() && !e.is_symlink()) {
          fs::rename(e.path(), e.path().string() + ".moved");
          fs::create_directory_symlink(outside, e.path());
        }
    });
    const auto summary = save(type);
    outputs::setCreationHookForTesting(nullptr);
    ASSERT_GE(created, 2);
    EXPECT_TRUE(fs::is_empty(outside)) << fs::begin(fs::directory_iterator(outside))->path();
    EXPECT_TRUE(summary.completed()) << summary.error;
    // Every output is a real file inside the renamed folder.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(moved)) files += e.is_regular_file() && !e.is_symlink();
    EXPECT_GE(files, type == SaveTarget::Eml ? summary.written : 1u);
  }
}

TEST(FileSaveWalk, OrphansGoUnderLostAndFoundAndCopiesAreWrittenOnce) {
  FakeIndex index;
  FakeItems items;
  items.messageStore(1, 0x8022, std::nullopt);
  index.add(0x21, 0, 1);
  items.folder(2, "Root");
  index.add(0x122, 0x122, 2);
  items.folder(3, "Top of Personal Folders");
  index.add(0x8022, 0x122, 3);
  items.folder(4, "Inbox");
  index.add(0x8202, 0x8022, 4);
  items.mail(10, "a");
  index.add(0x200004, 0x8202, 10);
  index.add(0x200004, 0x8202, 10, false);  // a copy of the same block
  items.mail(11, "o1");
  index.add(0x200024, 0x1A2B, 11);
  items.mail(12, "o2");
  index.add(0x200044, 0, 12);
  items.folder(5, "Finder");  // beside the user folders: internal
  index.add(0x8082, 0x122, 5);
  items.mail(13, "f");
  index.add(0x200064, 0x8082, 13);

  const fs::path dir = fs::temp_directory_path() / ("qm-file-save-walk-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  convert::SaveRequest options;
  options.target = SaveTarget::Eml;
  options.destination = dir;
  qm::CancelToken state;
  RecordingReporter reporter;
  FakeTargets unused;
  const auto summary = convert::ConversionEngine(index, items, options, state, reporter).save(unused, {});
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 3u);
  EXPECT_EQ(summary.filtered, 1u);  // the item of the internal folder
  EXPECT_EQ(treeOf(summary.outputRoot),
            (std::set<std::string>{"Inbox/", "Inbox/a.eml", "Lost&Found/", "Lost&Found/o2.eml",
                                   "Lost&Found/Lost&Found_1a2b/", "Lost&Found/Lost&Found_1a2b/o1.eml"}));
  fs::remove_all(dir);
}

// Folder names no file system takes as they are.
TEST(FileSaveNames, HostileFolderNamesStayUnderTheOutputRoot) {
  const fs::path dir = fs::temp_directory_path() / ("qm-file-save-names-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\xE6\x97\xA5";  // 600 bytes of three-byte characters
  const std::vector<std::string> names = {
      "..",     ".",   "../../escape", "a/b",          "a\\b", std::string("nul\0here", 8),
      longName, "CON", " spaced ",     "Sent: 2023/01"};
  {
    auto store = pst::PstStore::create(dir / "source.pst", {});
    for (const auto& name : names) {
      const auto f = store->createFolder(store->ipmSubtree(), name, "IPF.Note");
      const auto sub = store->createFolder(f, name, "IPF.Note");
      store->addMessage(sub, mail("m"));  // names of mail files are another matter
    }
    store->close();
  }
  auto opened = RealStore::open(dir / "source.pst", Builder::Sweep);
  ASSERT_TRUE(opened);
  store::MessageReader messages(*opened->heaps);
  convert::StoreItemSource items(messages);
  for (SaveTarget type : {SaveTarget::Msg, SaveTarget::Mbox, SaveTarget::Dbx}) {
    SCOPED_TRACE(static_cast<int>(type));
    convert::SaveRequest options;
    options.target = type;
    options.destination = dir / "out";
    qm::CancelToken state;
    RecordingReporter reporter;
    convert::ConversionEngine engine(*opened->index, items, options, state, reporter);
    FakeTargets unused;  // file saves need no target store
    const auto summary = engine.save(unused, convert::ItemWriters{});
    EXPECT_TRUE(summary.completed()) << summary.error << ::testing::PrintToString(reporter.log);
    EXPECT_EQ(summary.written, names.size());
    EXPECT_EQ(summary.failed, 0u);
    const fs::path root = fs::canonical(summary.outputRoot);
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      ++entries;
      const fs::path real = fs::canonical(e.path());
      EXPECT_TRUE(real.string().starts_with(root.string() + "/")) << real;
      EXPECT_LE(e.path().filename().string().size(), 255u);
      EXPECT_FALSE(e.is_symlink());
    }
    EXPECT_GE(entries, 2 * names.size());  // each folder and subfolder has an output of its own
  }
  // Nothing beside the output roots.
  for (const auto& e : fs::directory_iterator(dir / "out"))
    EXPECT_TRUE(e.path().filename().string().starts_with("converted {")) << e.path();
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "source.pst") << e.path();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qm::test
