// What a converted copy keeps of its source beyond the plain fields: the
// priority of every class, the meeting type of meeting requests, the source's
// last-modification time, a folder's container class and comment; the log row
// for text an ANSI copy had to write as '?'; and hostile times (FILETIME past
// the year 9999) that every output treats as absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "convert/conversion_engine.h"
#include "convert/file_outputs.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "outputs/output_test_support.h"
#include "support/fixtures.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace qm::mailstore;

// A plain tag with a 32-bit type, set directly on each made item; the reader reports it as
// envelope->priority, which the checks below compare with the values set here.
constexpr PropTag kPriority{0x0026, PropType::Int32};
// Three distinct times. A copy that swapped creation and modification, or gave an attachment its
// message's time, fails the checks, because the attachment's modification time lies between the
// two message times.
constexpr qm::FileTime kCreated{130000000000000000ull};
constexpr qm::FileTime kModified{131000000000000000ull};
constexpr qm::FileTime kAttachmentModified{130500000000000000ull};

// A named property with the same number 0x0026 as kPriority, set only on the meeting request. A
// copy that confused the two would fail either the priority check or the meeting type check.
NamedProperty meetingTypeName() {
  return NamedProperty{psets::fromString("6ED8DA90-450B-101B-98DA-00AA003F1305"), 0x0026, {}};
}

// The smallest item: class, subject, and a body made from the subject, so every item has text for
// the ANSI copy and the file outputs to write.
MessageData item(const std::string& cls, const std::string& subject) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, cls);
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagBody, "body of " + subject);
  return m;
}

// Keeps the opened store and the item source built from its message reader together. Members are
// destroyed in reverse order of declaration, so items goes before store.
struct Opened {
  std::unique_ptr<store::OpenedStore> store;
  std::unique_ptr<convert::StoreItemSource> items;
};

// Returns nullopt when the store cannot be opened; the callers turn that into a failed expectation
// and an empty or default result.
std::optional<Opened> openStore(const fs::path& path) {
  auto s = openRealStore(path, Builder::BTree);
  if (!s) return std::nullopt;
  auto items = std::make_unique<convert::StoreItemSource>(*s->messages);
  return Opened{std::move(s), std::move(items)};
}

// Every folder and item record of a store, by display name or subject.
struct Records {
  std::map<std::string, store::ItemRecord> folders, items;
};

// Walks every node of the node tree. A record with folder info and a display name counts as a
// folder; otherwise one with a subject counts as an item. Nodes with neither are dropped, and a
// later record with the same name or subject replaces the earlier one, so the tests use unique
// names.
Records recordsOf(const fs::path& path) {
  Records out;
  auto s = openStore(path);
  EXPECT_TRUE(s) << path;
  if (!s) return out;
  for (const auto& n : s->store->index->nodeTree().nodes) {
    auto r = s->store->messages->read(n);
    if (!r) continue;
    if (r->folderInfo && r->displayName) {
      const std::string name = *r->displayName;
      out.folders[name] = std::move(*r);
    } else if (r->envelope && r->envelope->subject) {
      const std::string subject = r->envelope->subject->text;
      out.items[subject] = std::move(*r);
    }
  }
  return out;
}

class CarryOver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named by process id and test name, so parallel test processes and the tests
    // of this fixture do not share one; remove_all clears whatever an earlier run left behind.
    m_dir = fs::temp_directory_path() / ("qm-carry-over-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Opens `source` afresh and saves every item into a new PST at `target`, Unicode unless asked
  // otherwise. The fixture's reporter collects the log rows that the ANSI test reads. For a source
  // that does not open, it returns a default summary.
  convert::SaveSummary savePst(const fs::path& source, const fs::path& target, bool unicode = true) {
    auto s = openStore(source);
    EXPECT_TRUE(s);
    if (!s) return {};
    convert::SaveRequest options;
    options.target = convert::SaveTarget::Pst;
    options.destination = target;
    options.layout = unicode ? store::LayoutKind::Unicode : store::LayoutKind::Ansi;
    // The log rows checked by the ANSI test name code page 1252, so the ANSI copy sets it here; a
    // Unicode copy leaves ansiCodePage untouched.
    if (!unicode) options.ansiCodePage = 1252;
    convert::PstTargetFactory targets;
    convert::PstItemWriter writer;
    return convert::ConversionEngine(*s->store->index, *s->items, options, m_state, m_reporter)
        .save(targets, convert::pstItemWriters(writer));
  }

  fs::path m_dir;
  qm::CancelToken m_state;
  RecordingReporter m_reporter;
};

TEST_F(CarryOver, PriorityTimesFolderClassAndCommentReachThePstCopy) {
  {
    // A source made with default options and four folders under the IPM subtree. Only Settings
    // gets a comment and a non-mail container class, so the copy's Inbox shows whether a comment
    // is invented.
    auto store = pst::PstStore::create(m_dir / "source.pst", {});
    const auto ipm = store->ipmSubtree();
    const auto inbox = store->createFolder(ipm, "Inbox", "IPF.Note");
    const auto settings = store->createFolder(ipm, "Settings", "IPF.Configuration");
    store->setFolderComment(settings, "Kept for the sync client");
    const auto calendar = store->createFolder(ipm, "Calendar", "IPF.Appointment");
    const auto tasks = store->createFolder(ipm, "Tasks", "IPF.Task");
    struct Made {
      pst::FolderId folder;
      const char* cls;
      const char* subject;
      std::int32_t priority;
    };
    // Six items across the classes with priorities 1, -1 and 0. Only the meeting request gets the
    // meeting type property, through the starts_with test below.
    for (const Made& m :
         {Made{inbox, "IPM.Note", "urgent mail", 1}, Made{inbox, "IPM.Note", "slow mail", -1},
          Made{settings, "IPM.Note", "setting", 0}, Made{calendar, "IPM.Appointment", "meeting", 1},
          Made{inbox, "IPM.Schedule.Meeting.Request", "invitation", 1}, Made{tasks, "IPM.Task", "task", -1}}) {
      MessageData d = item(m.cls, m.subject);
      d.properties.setInt32(kPriority, m.priority);
      d.properties.setTime(tags::PidTagCreationTime, kCreated);
      d.properties.setTime(tags::PidTagLastModificationTime, kModified);
      if (std::string_view(m.cls).starts_with("IPM.Schedule.Meeting"))
        d.properties.set(meetingTypeName(), PropValue::int32(1));
      // Each item gets one by-value attachment with its own creation and modification times, which
      // are checked after the copy.
      AttachmentData file;
      file.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
      file.properties.setString(tags::PidTagAttachLongFilename, "notes.txt");
      file.properties.setTime(tags::PidTagCreationTime, kCreated);
      file.properties.setTime(tags::PidTagLastModificationTime, kAttachmentModified);
      file.data = {'n', 'o', 't', 'e'};
      d.attachments.push_back(std::move(file));
      store->addMessage(m.folder, d);
    }
    store->close();
  }
  // Six written items, one per Made row: the attachments do not add to the count.
  const auto summary = savePst(m_dir / "source.pst", m_dir / "copy.pst");
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 6u);

  // The first output part holds the copy. Records are keyed by name, so each lookup below finds a
  // single folder or item.
  const Records copy = recordsOf(summary.parts.at(0).path);
  ASSERT_TRUE(copy.folders.count("Settings"));
  EXPECT_EQ(copy.folders.at("Settings").messageClass, std::optional<std::string>("IPF.Configuration"));
  EXPECT_EQ(copy.folders.at("Settings").comment, std::optional<std::string>("Kept for the sync client"));
  // Inbox was made without a comment, so the copy must not gain one.
  EXPECT_EQ(copy.folders.at("Inbox").comment, std::nullopt);
  const std::map<std::string, std::int64_t> priorities{{"urgent mail", 1}, {"slow mail", -1}, {"setting", 0},
                                                       {"meeting", 1},     {"invitation", 1}, {"task", -1}};
  for (const auto& [subject, priority] : priorities) {
    ASSERT_TRUE(copy.items.count(subject)) << subject;
    const auto& r = copy.items.at(subject);
    ASSERT_TRUE(r.envelope);
    EXPECT_EQ(r.envelope->priority, priority) << subject;
    EXPECT_EQ(r.lastModificationTime, kModified) << subject;
    EXPECT_EQ(r.creationTime, kCreated) << subject;
    ASSERT_EQ(r.attachments.size(), 1u) << subject;
    EXPECT_EQ(r.attachments[0].creationTime, kCreated) << subject;
    EXPECT_EQ(r.attachments[0].lastModificationTime, kAttachmentModified) << subject;
  }
  // Only the meeting request carries the meeting type; its value 1 must survive next to its
  // priority 1.
  ASSERT_TRUE(copy.items.at("invitation").appointment);
  EXPECT_EQ(copy.items.at("invitation").appointment->meetingType, 1);
}

// The copy of the real OST keeps what pffexport shows of its meeting requests
// and appointments ("Priority" there is read from PidLidMeetingType, which has
// the same number as PidTagPriority; the items have no PidTagPriority), and
// our reader finds the same meeting types in the copy as in the source.
TEST_F(CarryOver, RealOstMeetingRequestsKeepTheirMeetingType) {
  // Skips the test unless the fixture store is present.
  QM_REQUIRE_FIXTURE(ost, "ost/aspose-net__SampleOstFile.ost");
  const auto summary = savePst(ost, m_dir / "copy.pst");
  ASSERT_TRUE(summary.completed()) << summary.error;

  // Subject and class of every item with a meeting type, with its value.
  auto meetingTypes = [](const fs::path& path) {
    // A multiset, so that items with equal class, subject and value are counted rather than
    // merged. Only message nodes whose record has an appointment part with a meeting type count.
    std::multiset<std::string> out;
    auto s = openStore(path);
    EXPECT_TRUE(s);
    if (!s) return out;
    for (const auto& n : s->store->index->nodeTree().nodes) {
      if (n.nid.type() != store::disk::NidType::NormalMessage) continue;
      auto r = s->store->messages->read(n);
      if (r && r->appointment && r->appointment->meetingType && r->envelope && r->envelope->subject)
        out.insert(r->messageClass.value_or("") + " " + r->envelope->subject->text + " = " +
                   std::to_string(*r->appointment->meetingType));
    }
    return out;
  };
  // The source must have such items; otherwise the equality below would hold trivially on two
  // empty sets.
  const auto source = meetingTypes(ost);
  EXPECT_FALSE(source.empty());
  EXPECT_EQ(meetingTypes(summary.parts.at(0).path), source);

  // The reader comparison above runs even without pffexport; only this second half is skipped.
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  auto priorities = [&](const fs::path& store, const std::string& name) {
    const auto target = m_dir / name;
    // pffexport writes its tree under the target path plus ".export", which the loop below walks.
    outputs::test::runCommand("pffexport -q -m all -t " + outputs::test::shellQuote(target.string()) + " " +
                              outputs::test::shellQuote(store.string()));
    std::multiset<std::string> out;
    // Collects the Priority lines of every Meeting.txt and Appointment.txt, each prefixed with its
    // file name, so the two exports compare as multisets regardless of their directory layout.
    for (const auto& e : fs::recursive_directory_iterator(target.string() + ".export")) {
      const auto file = e.path().filename().string();
      if (file != "Meeting.txt" && file != "Appointment.txt") continue;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line))
        if (line.starts_with("Priority:")) out.insert(file + " " + line);
    }
    return out;
  };
  const auto before = priorities(ost, "src");
  // Guards against a vacuous comparison: the source export must show at least one meeting with the
  // Urgent value.
  EXPECT_GT(before.count("Meeting.txt Priority:\t\t\t\tUrgent"), 0u);
  EXPECT_EQ(priorities(summary.parts.at(0).path, "copy"), before);
}

TEST_F(CarryOver, TextAnAnsiCopyCannotHoldGetsOneLogRowPerItem) {
  {
    auto store = pst::PstStore::create(m_dir / "source.pst", {});
    const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
    // None of this subject's letters exist in code page 1252, so this item must get a log row.
    store->addMessage(inbox, item("IPM.Note", "Привет, мир"));
    store->addMessage(inbox, item("IPM.Note", "Café au lait"));  // all of it in 1252
    // The subject is plain and only the body is Greek. The row must still appear once for the item
    // and name it by its subject.
    MessageData body = item("IPM.Note", "plain subject");
    body.properties.setString(tags::PidTagBody, "Ελληνικά in the body");
    store->addMessage(inbox, body);
    store->close();
  }
  const auto summary = savePst(m_dir / "source.pst", m_dir / "copy.pst", false);
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 3u);
  // "Characters outside code page 1252 written as '?' (N): subject"
  std::vector<std::string> subjects;
  // A row ending in "(9): Привет, мир" gives 9 through stoi on the text after '(' and gives the
  // subject as the text from colon + 3 on.
  for (const auto& row : m_reporter.log) {
    if (!row.starts_with("Characters outside code page 1252 written as '?' (")) continue;
    const auto colon = row.find("): ");
    ASSERT_NE(colon, std::string::npos) << row;
    // stoi stops at ')', so only the count is parsed. A zero count would be a row for an item that
    // lost no character.
    EXPECT_GT(std::stoi(row.substr(row.find('(') + 1)), 0) << row;
    subjects.push_back(row.substr(colon + 3));
  }
  // Sorted, so the order of the rows does not matter. In byte order "plain subject" comes first,
  // because the Cyrillic subject's UTF-8 bytes are all above ASCII. The Café item must not appear,
  // since all of its characters exist in 1252.
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"plain subject", "Привет, мир"}));
}

// FILETIME values at and past 0x8000000000000000 in every time of a mail, an
// appointment and a contact: every output type saves them (no overflow; the
// sanitizer build runs this) and the mail files carry no date for them.
class HostileTimes : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(HostileTimes, EveryOutputTreatsThemAsAbsent) {
  const qm::FileTime t{GetParam()};
  // The parameter's top four bits name the directory: 0x8000000000000000 >> 60 is 8 and all ones
  // >> 60 is 15, so the two instances use different directories.
  const fs::path dir = fs::temp_directory_path() /
                       ("qm-hostile-times-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam() >> 60));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    auto store = pst::PstStore::create(dir / "source.pst", {});
    const auto ipm = store->ipmSubtree();
    MessageData m = item("IPM.Note", "hostile mail");
    m.properties.setString(tags::PidTagSenderName, "Ann");
    m.properties.setString(tags::PidTagSenderEmailAddress, "ann@example.org");
    m.properties.setString(tags::PidTagSenderAddressType, "SMTP");
    // All four message times of the mail get the out-of-range value.
    for (const PropTag tag : {tags::PidTagClientSubmitTime, tags::PidTagMessageDeliveryTime, tags::PidTagCreationTime,
                              tags::PidTagLastModificationTime})
      m.properties.setTime(tag, t);
    store->addMessage(store->createFolder(ipm, "Inbox", "IPF.Note"), m);
    MessageData a = item("IPM.Appointment", "hostile meeting");
    const Guid appointment = psets::fromString("00062002-0000-0000-C000-000000000046");
    a.properties.set(NamedProperty{appointment, 0x820D, {}}, PropValue::time(t));  // PidLidAppointmentStartWhole
    a.properties.set(NamedProperty{appointment, 0x820E, {}}, PropValue::time(t));  // PidLidAppointmentEndWhole
    store->addMessage(store->createFolder(ipm, "Calendar", "IPF.Appointment"), a);
    MessageData c = item("IPM.Contact", "hostile contact");
    c.properties.setString(PropTag{0x3A06, PropType::String}, "Bo");
    c.properties.setTime(PropTag{0x3A42, PropType::SysTime}, t);  // PidTagBirthday
    store->addMessage(store->createFolder(ipm, "Contacts", "IPF.Contact"), c);
    store->close();
  }
  auto s = openStore(dir / "source.pst");
  ASSERT_TRUE(s);
  using convert::SaveTarget;
  // Saves the same source once per file output type, each into its own directory named by the
  // enum's integer value; SCOPED_TRACE tags any failure with that value.
  for (const SaveTarget type : {SaveTarget::Msg, SaveTarget::Eml, SaveTarget::Rtf, SaveTarget::Html, SaveTarget::Pdf,
                                SaveTarget::Mbox, SaveTarget::Dbx, SaveTarget::ContactsCsv}) {
    SCOPED_TRACE(static_cast<int>(type));
    convert::SaveRequest options;
    options.target = type;
    options.destination = dir / ("out" + std::to_string(static_cast<int>(type)));
    fs::create_directories(options.destination);
    qm::CancelToken state;
    RecordingReporter reporter;
    convert::ConversionEngine engine(*s->store->index, *s->items, options, state, reporter);
    auto output = convert::makeFileOutput(options);
    const auto summary = engine.saveFiles(*output);
    EXPECT_TRUE(summary.completed()) << summary.error;
    // A time past the year 9999 must not make any item fail.
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_GE(summary.written, 1u);
    // Only the mail outputs write a Date header; the other outputs are checked only for saving
    // without failures.
    if (type != SaveTarget::Eml && type != SaveTarget::Mbox) continue;
    bool mailSeen = false;
    for (const auto& e : fs::recursive_directory_iterator(options.destination)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // Searching for "\nDate:" catches the header on any line but the first. The subject check
      // below makes sure the scan actually saw the mail, so a missing Date cannot come from an
      // empty output.
      EXPECT_EQ(text.str().find("\nDate:"), std::string::npos) << e.path();
      mailSeen = mailSeen || text.str().find("Subject: hostile mail") != std::string::npos;
    }
    EXPECT_TRUE(mailSeen);
  }
  {
    convert::SaveRequest options;
    options.target = SaveTarget::Pst;
    options.destination = dir / "copy.pst";
    qm::CancelToken state;
    RecordingReporter reporter;
    convert::PstTargetFactory targets;
    convert::PstItemWriter writer;
    const auto summary = convert::ConversionEngine(*s->store->index, *s->items, options, state, reporter)
                             .save(targets, convert::pstItemWriters(writer));
    ASSERT_TRUE(summary.completed()) << summary.error;
    // The PST copy writes all three items, so the out-of-range times do not stop a store save
    // either.
    EXPECT_EQ(summary.written, 3u);
  }
  fs::remove_all(dir);
}

// Both values have the top bit set: 0x8000000000000000 is the smallest such value and all ones the
// largest. The lambda turns them into readable instance names.
INSTANTIATE_TEST_SUITE_P(Times, HostileTimes, ::testing::Values(0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull),
                         [](const auto& info) { return info.param == ~0ull ? "AllOnes" : "TopBit"; });

}  // namespace
}  // namespace qm::test
