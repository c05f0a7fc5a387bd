// qmtool convert end to end, class by class: every appointment, contact,
// journal entry, sticky note, task and distribution list of a real store
// arrives in the new PST (Unicode and ANSI, B-tree walk and sweep) with its
// class fields, as our reader and an independent reader (pffexport) see the
// source and the copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mailstore/message_data.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "store/ltp/property_tags.h"
#include "store/messaging/message_reader.h"
#include "store/messaging/pc_parser.h"
#include "support/fixtures.h"
#include "support/real_store.h"
#include "support/temp_dir.h"
#include "writers/named_props.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::qm::test::quoted;
using store::ItemClassCode;
using store::ItemRecord;

// Gives the shared TempDir the fixed prefix of these tests, so it can be default-constructed as a
// fixture member and in the generated-store test.
struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-class-e2e") {}
};

// The six classes these tests compare; mail and other items in a store are ignored.
bool isClassItem(ItemClassCode c) {
  return c == ItemClassCode::Appointment || c == ItemClassCode::Contact || c == ItemClassCode::Journal ||
         c == ItemClassCode::StickyNote || c == ItemClassCode::Task || c == ItemClassCode::DistList;
}

// Empty when there is no envelope or subject, so all such items match each other by subject.
std::string subjectOf(const ItemRecord& r) {
  return r.envelope && r.envelope->subject ? r.envelope->subject->text : std::string{};
}

// A store's items of the classes under test, with the raw property row of
// each (for what the record does not keep: flags and stored types).
struct ReadItem {
  ItemRecord record;
  store::PropertyRow row;
};

// Reads the store through its B-tree index and returns each class item of a normal message node
// together with its property row. An unreadable property context gives an empty row. A store that
// does not open gives an empty list, which the callers reject with an emptiness or size assertion.
std::vector<ReadItem> classItems(const fs::path& path) {
  std::vector<ReadItem> out;
  auto s = RealStore::open(path, Builder::BTree);
  if (!s) return out;
  const store::MessageReader reader(*s->heaps);
  for (const auto& node : s->index->nodeTree().nodes) {
    if (node.nid.type() != store::disk::NidType::NormalMessage) continue;
    auto record = reader.read(node);
    if (!record || !isClassItem(record->classCode)) continue;
    store::readAttachmentsWhole(*record);  // the records outlive the store
    auto row = s->heaps->readPropertyContext(node);
    out.push_back({std::move(*record), row ? std::move(*row) : store::PropertyRow{}});
  }
  return out;
}

// Returns the first value of the row that isNamed matches for `id`, or nullptr. The pointer is
// valid only as long as the row lives.
const store::PropertyValue* named(const store::PropertyRow& row, const store::NamedId& id) {
  for (const auto& v : row.values)
    if (store::isNamed(v, id)) return &v;
  return nullptr;
}

// Drops empty strings; used where the copy is expected to leave out the empty entries of a source
// list.
std::vector<std::string> nonEmpty(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (!s.empty()) out.push_back(s);
  return out;
}

// The first difference of the class fields of `b` from those of `a`, or "".
std::string difference(const ItemRecord& a, const ItemRecord& b, int depth = 0) {
  std::ostringstream d;
  // The checks run in a fixed order and the first mismatch returns its label, so a label names the
  // earliest failing field, not all of them. Most fields are checked only when the source has
  // them, so a copy may add values the source lacks without causing a difference.
  if (a.classCode != b.classCode) return "class";
  if (a.messageClass != b.messageClass) return "message class " + b.messageClass.value_or("-");
  if (subjectOf(a) != subjectOf(b)) return "subject " + subjectOf(b);
  // Optional fields are compared only when set in the source: a source without a creation time
  // passes against any copy.
  if (a.creationTime && a.creationTime != b.creationTime) return "creation time";
  if (a.displayName && a.displayName != b.displayName) return "display name " + b.displayName.value_or("-");
  if (a.envelope && b.envelope) {
    if (a.envelope->importance && a.envelope->importance != b.envelope->importance) return "importance";
    if (a.envelope->priority && a.envelope->priority != b.envelope->priority) return "priority";
    if (a.envelope->sensitivity && a.envelope->sensitivity != b.envelope->sensitivity) return "sensitivity";
    // Keywords are compared whenever both records have an envelope. The source's list, without
    // empty entries, must equal the copy's list exactly.
    if (nonEmpty(a.envelope->keywords) != b.envelope->keywords) return "keywords";
  }
  // The appointment, task and note parts are compared whole with their own operator!=, and the
  // copy must have the part whenever the source does.
  if (a.appointment && (!b.appointment || *a.appointment != *b.appointment)) return "appointment fields";
  if (a.contact) {
    // The expected contact starts from the source's and is adjusted for each way the copy may
    // differ; it is then compared whole at the end.
    auto expected = *a.contact;
    // The work postal code and country are completed from the business address.
    if (!expected.workAddressPostalCode) expected.workAddressPostalCode = expected.postalCode;
    if (!expected.workAddressCountry) expected.workAddressCountry = expected.businessCountry;
    // A copy that fills in a business city the source lacked is accepted, by taking the city from
    // the copy itself.
    if (!expected.businessCity && b.contact) expected.businessCity = b.contact->businessCity;
    expected.childrensNames = nonEmpty(expected.childrensNames);
    // Checked only after the completions above, which touch `expected` alone.
    if (!b.contact) return "no contact fields";
    // The 0x8056 list comes in the target's text width: its texts count.
    if (expected.namedProp8056) {
      if (!b.contact->namedProp8056) return "contact list 0x8056";
      // Each list is decoded with its own record's code page, so a Unicode source and an ANSI copy
      // compare by text. The raw value is then set to the copy's, so the final whole comparison
      // does not fail on its bytes.
      if (nonEmpty(writers::storedTextList(*expected.namedProp8056, a.textCodePage)) !=
          writers::storedTextList(*b.contact->namedProp8056, b.textCodePage))
        return "contact list 0x8056 texts";
      expected.namedProp8056 = b.contact->namedProp8056;
    }
    if (expected != *b.contact) return "contact fields";
  }
  if (a.task && (!b.task || *a.task != *b.task)) return "task fields";
  if (a.journal) {
    auto expected = *a.journal;
    // The source's company list, without empty entries, must match the copy's; the rest of the
    // journal part is compared as it is.
    expected.companies = nonEmpty(expected.companies);
    if (!b.journal || expected != *b.journal) return "journal fields";
  }
  if (a.stickyNote && (!b.stickyNote || *a.stickyNote != *b.stickyNote)) return "note fields";
  // Member ids are compared even when empty; one-off ids, members and the list name are compared
  // only when the source has them.
  if (a.classCode == ItemClassCode::DistList) {
    if (a.distListMemberIds != b.distListMemberIds) return "list member ids";
    if (!a.distListOneOffIds.empty() && a.distListOneOffIds != b.distListOneOffIds) return "list one-off ids";
    if (a.distListMembers && a.distListMembers != b.distListMembers) return "list members";
    if (a.distListName && a.distListName != b.distListName) return "list name";
  }
  // Exceptions of a series and the contact photo: embedded messages and
  // attachments with their own properties.
  if (a.attachments.size() != b.attachments.size()) return "attachment count";
  // Attachments are paired by position, so the copy must keep their order.
  for (std::size_t i = 0; i < a.attachments.size(); ++i) {
    const auto& x = a.attachments[i];
    const auto& y = b.attachments[i];
    if (x.exceptionReplaceTime != y.exceptionReplaceTime || x.exceptionStartTime != y.exceptionStartTime ||
        x.exceptionEndTime != y.exceptionEndTime)
      return "exception times of attachment " + std::to_string(i);
    // An absent photo flag counts as false on both sides.
    if (x.contactPhoto.value_or(false) != y.contactPhoto.value_or(false)) return "photo flag";
    if (x.data && x.data != y.data) return "attachment bytes";
    // Presence must match before the recursion below dereferences y.embedded.
    if (!!x.embedded != !!y.embedded) return "embedded message";
    // The recursion stops at depth 4, so the item itself and up to four levels of embedded
    // messages below it are compared.
    if (x.embedded && depth < 4) {
      const auto inner = difference(*x.embedded, *y.embedded, depth + 1);
      // The label carries the path: a subject mismatch in the first attachment's message reads
      // "embedded 0: subject " followed by the copy's subject.
      if (!inner.empty()) return "embedded " + std::to_string(i) + ": " + inner;
    }
  }
  return {};
}

// One qmtool convert run: a fixture path, the command-line options for it, and whether pffexport's
// view of the source can be compared.
struct Case {
  const char* file;
  const char* options;
  bool pffCompare;  // pffexport reads the source's texts as they are (8-bit text as cp1252)
};

// Lets gtest print a parameter as its file and options instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << " " << c.options; }

class ClassFieldsEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
  // Every test of the suite converts the fixture once, here. A missing fixture skips the test, and
  // a non-zero exit of qmtool fails it before any comparison. The tool's output is discarded.
  void SetUp() override {
    source = fixture(GetParam().file);
    if (source.empty()) GTEST_SKIP() << "fixture not found: " << GetParam().file;
    out = dir.path / "out.pst";
    ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert " + GetParam().options + " " + quoted(source) + " " +
                           quoted(out) + " >/dev/null 2>&1")
                              .c_str()),
              0);
  }
  TempDir dir;
  fs::path source, out;
};

TEST_P(ClassFieldsEndToEnd, OurReaderFindsEveryItemWithItsClassFields) {
  const auto before = classItems(source);
  const auto after = classItems(out);
  ASSERT_FALSE(before.empty());
  // Marks copies that are already matched, so two source items with the same class and subject
  // need two distinct copies.
  std::vector<bool> used(after.size(), false);
  for (const auto& item : before) {
    const auto& a = item.record;
    std::string firstDifference = "missing";
    // Scans the candidates until one matches; a match clears firstDifference, which ends the loop.
    // With no match, the message gives the difference from the first candidate of the same class
    // and subject, and stays "missing" when there is no candidate at all.
    for (std::size_t j = 0; j < after.size() && !firstDifference.empty(); ++j) {
      if (used[j] || after[j].record.classCode != a.classCode || subjectOf(after[j].record) != subjectOf(a)) continue;
      const auto diff = difference(a, after[j].record);
      if (diff.empty()) {
        used[j] = true;
        firstDifference.clear();
        // Stored types the record does not show.
        const auto& row = after[j].row;
        // The record shows values, not how they are stored, so these two stored types are checked
        // in the matched copy's raw row.
        if (a.task && a.task->percentComplete) {
          const auto* v = named(row, {store::PSETID_Task, 0x8102});
          EXPECT_TRUE(v && v->type == store::PropType::Double) << subjectOf(a) << ": percent complete as a double";
        }
        if (a.appointment && a.appointment->recurring.value_or(0)) {
          const auto* v = named(row, {store::PSETID_Appointment, 0x8223});
          EXPECT_TRUE(v && v->type == store::PropType::Boolean) << subjectOf(a) << ": PidLidRecurring";
        }
      } else if (firstDifference == "missing") {
        firstDifference = diff;
      }
    }
    EXPECT_TRUE(firstDifference.empty()) << itemClassName(a.classCode) << " \"" << subjectOf(a)
                                         << "\": " << firstDifference;
  }
}

// The class section pffexport prints for each item ("Appointment:",
// "Contact:", "Task:", "Activity:", "Distribution list:", "Note:") with the
// item's kind and subject.
std::multimap<std::string, std::string> pffSections(const fs::path& root) {
  // Keyed by file name and subject, in a multimap because several items may share both.
  std::multimap<std::string, std::string> out;
  std::error_code ec;
  // The error_code form ends the walk on a missing export directory or a read error instead of
  // throwing.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Skips pffexport's general files and everything inside an Attachments directory, so only the
    // per-item class files are read.
    if (!it->is_regular_file() || name == "Message.txt" || name == "Recipients.txt" || name == "OutlookHeaders.txt" ||
        name == "ConversationIndex.txt" || it->path().parent_path().filename() == "Attachments")
      continue;
    std::ifstream in(it->path());
    std::string subject, section, line;
    bool inSection = false;
    while (std::getline(in, line)) {
      // The subject is the text after the tabs that follow "Subject:".
      if (line.starts_with("Subject:")) subject = line.substr(line.find_first_not_of('\t', 8));
      // A section starts at a line that is exactly one of the headings and runs up to the next
      // empty line. Lines before the heading are not kept, and a file without a heading adds
      // nothing.
      for (const char* head : {"Appointment:", "Contact:", "Task:", "Activity:", "Distribution list:", "Note:"})
        if (line == head) inSection = true;
      if (inSection && line.empty()) break;
      if (inSection) section += line + "\n";
    }
    if (!section.empty()) out.emplace(name + " " + subject, section);
  }
  return out;
}

TEST_P(ClassFieldsEndToEnd, PffExportSeesTheSameClassFields) {
  // Stores whose 8-bit texts pffexport reads differently are skipped, as their Case marks.
  if (!GetParam().pffCompare) GTEST_SKIP() << "pffexport decodes this store's 8-bit texts differently";
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  ASSERT_EQ(
      std::system(
          ("pffexport -q -m all -t " + quoted(dir.path / "src") + " " + quoted(source) + " >/dev/null 2>&1").c_str()),
      0);
  ASSERT_EQ(
      std::system(
          ("pffexport -q -m all -t " + quoted(dir.path / "dst") + " " + quoted(out) + " >/dev/null 2>&1").c_str()),
      0);
  const auto before = pffSections(dir.path / "src.export");
  const auto after = pffSections(dir.path / "dst.export");
  ASSERT_FALSE(before.empty());
  // Every source section must appear exactly, under the same file name and subject, among the
  // copy's sections; the copy may have more.
  for (const auto& [key, section] : before) {
    bool found = false;
    const auto [from, to] = after.equal_range(key);
    // Any one of the copies with that key may match.
    for (auto it = from; it != to && !found; ++it) found = it->second == section;
    EXPECT_TRUE(found) << key << "\n"
                       << section << "\nfirst copy:\n"
                       << (from == to ? std::string("none") : from->second);
  }
}

// The instances are named Case0 to Case14 by position, since fixture paths contain characters that
// gtest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(Fixtures, ClassFieldsEndToEnd,
                         ::testing::Values(Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "", true},
                                           Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "--ansi", true},
                                           Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "--btree", true},
                                           Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "--btree --ansi",
                                                true},
                                           Case{"pst-unicode/java-libpst__dist-list.pst", "", true},
                                           Case{"pst-unicode/java-libpst__dist-list.pst", "--ansi", true},
                                           Case{"pst-unicode/java-libpst__dist-list.pst", "--btree", true},
                                           Case{"pst-unicode/java-libpst__dist-list.pst", "--btree --ansi", true},
                                           Case{"pst-unicode/aspose-net__SampleContacts.pst", "", true},
                                           Case{"pst-unicode/aspose-net__SampleContacts.pst", "--btree --ansi", true},
                                           Case{"pst-ansi/pst-extractor__contacts97-2002.pst", "", false},
                                           Case{"pst-ansi/pst-extractor__contacts97-2002.pst", "--btree", false},
                                           Case{"pst-ansi/pst-extractor__contacts97-2002.pst", "--ansi", false},
                                           Case{"ost/aspose-net__SampleOstFile.ost", "--btree", true},
                                           Case{"ost/aspose-net__SampleOstFile.ost", "--ansi", true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace qm::test

// ---- Generated source stores: what the real ones lack ---------------------

namespace qm::test {
namespace {

namespace tags = mailstore::tags;
using mailstore::MessageData;
using mailstore::NamedProperty;
using mailstore::PropTag;
using mailstore::PropType;
using mailstore::PropValue;

// Times as FILETIME ticks.
constexpr std::uint64_t k1901 = 94733280000000000ull;        // 1901-03-15, a birthday before 1970
constexpr std::uint64_t k3100 = 473168736000000000ull;       // 3100-06-01
constexpr std::uint64_t kNoEnd = 915045983400000000ull;      // 4500-08-31 23:59, the end of a series without end
constexpr std::uint64_t kMon9 = 133546212000000000ull;       // 2024-03-11 09:00
constexpr std::uint64_t kMon10 = 133546248000000000ull;      // 2024-03-11 10:00
constexpr std::uint64_t kNextMon9 = 133552260000000000ull;   // 2024-03-18 09:00
constexpr std::uint64_t kNextMon11 = 133552332000000000ull;  // 2024-03-18 11:00

// Wraps FILETIME ticks as a time value for tagged or named properties.
PropValue at(std::uint64_t ticks) { return PropValue::time(mailstore::FileTime{ticks}); }
// A named property given by numeric id in `set`, with no string name.
NamedProperty lid(const store::Guid& set, std::uint32_t id) { return NamedProperty{set, id, {}}; }
// Keywords is named by a string in PS_PUBLIC_STRINGS, not by a numeric id.
NamedProperty keywords() { return NamedProperty{store::PS_PUBLIC_STRINGS, std::nullopt, "Keywords"}; }
// Built once on first use and then shared, so the returned reference stays valid.
const store::Guid& psetidMeeting() {
  static const store::Guid g = mailstore::psets::fromString("6ED8DA90-450B-101B-98DA-00AA003F1305");
  return g;
}

// Every generated item starts with creation time kMon9, so the creation time that difference
// compares is always set.
MessageData item(const char* messageClass, const std::string& subject) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, messageClass);
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.set(tags::PidTagCreationTime, at(kMon9));
  return m;
}

// The embedded message of one series exception: its own subject, its start and end, and the text
// the copy must show as its location.
MessageData exception(const std::string& subject, std::uint64_t start, std::uint64_t end, const std::string& where) {
  MessageData m = item("IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", subject);
  m.properties.set(lid(store::PSETID_Appointment, 0x820D), at(start));
  m.properties.set(lid(store::PSETID_Appointment, 0x820E), at(end));
  m.properties.set(lid(store::PSETID_Appointment, 0x8208), PropValue::string(where));
  return m;
}

// Wraps `inner` as a hidden embedded attachment with three exception times. The reader surfaces
// these as exceptionReplaceTime, exceptionStartTime and exceptionEndTime, which difference
// compares.
mailstore::AttachmentData exceptionAttachment(MessageData inner, std::uint64_t replace, std::uint64_t start,
                                              std::uint64_t end) {
  mailstore::AttachmentData a;
  a.properties.setInt32(tags::PidTagAttachMethod, 5);
  a.properties.setString(tags::PidTagDisplayName, "Untitled");
  a.properties.set(PropTag{0x7FF9, PropType::SysTime}, at(replace));  // PidTagExceptionReplaceTime
  a.properties.set(PropTag{0x7FFB, PropType::SysTime}, at(start));    // PidTagExceptionStartTime
  a.properties.set(PropTag{0x7FFC, PropType::SysTime}, at(end));      // PidTagExceptionEndTime
  a.properties.setInt32(PropTag{0x7FFD, PropType::Int32}, 2);         // PidTagAttachmentFlags
  a.properties.setBool(tags::PidTagAttachmentHidden, true);
  a.embedded = std::make_unique<MessageData>(std::move(inner));
  return a;
}

// [MS-OXOCNTC] 2.2.2.2.1: a wrapped entry id of a contact of this store.
Bytes wrappedContactId(std::uint32_t n) {
  // The bytes are built in this order: four zero bytes, a fixed 16-byte identifier, one type byte,
  // then the inner id, made of four zero bytes, the bytes 0x10 to 0x1F and a little-endian
  // four-byte number 0x200024 + 32·n. For n = 1 that number is 0x200044, stored as 44 00 20 00.
  Bytes b(4, 0);
  for (std::uint8_t x :
       {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11, 0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4})
    b.push_back(x);
  b.push_back(0xC3);
  Bytes inner(4, 0);
  for (int i = 0; i < 16; ++i) inner.push_back(static_cast<std::uint8_t>(0x10 + i));
  for (int i = 0; i < 4; ++i) inner.push_back(static_cast<std::uint8_t>((0x200024 + 32 * n) >> (8 * i)));
  b.insert(b.end(), inner.begin(), inner.end());
  return b;
}

// The list test checks that all 300 survive in both id lists.
constexpr int kMembers = 300;

// One item per row of each writer's table, and what the copy must show.
void writeSource(const fs::path& path) {
  // Five class folders under the IPM subtree; each item below goes into the folder of its class.
  auto pst = mailstore::pst::PstStore::create(path, {});
  const auto calendar = pst->createFolder(pst->ipmSubtree(), "Calendar", "IPF.Appointment");
  const auto contacts = pst->createFolder(pst->ipmSubtree(), "Contacts", "IPF.Contact");
  const auto notes = pst->createFolder(pst->ipmSubtree(), "Notes", "IPF.StickyNote");
  const auto tasks = pst->createFolder(pst->ipmSubtree(), "Tasks", "IPF.Task");
  const auto journal = pst->createFolder(pst->ipmSubtree(), "Journal", "IPF.Journal");
  using store::PSETID_Appointment;

  {  // A daily series without end, free time, two exceptions.
    // The series runs from kMon9 to kMon10 with the end kNoEnd set beside it. The checks on the
    // copy expect busy status 0, a recurrence blob and a time zone structure.
    MessageData m = item("IPM.Appointment", "Daily stand-up");
    auto& p = m.properties;
    p.set(lid(PSETID_Appointment, 0x820D), at(kMon9));
    p.set(lid(PSETID_Appointment, 0x820E), at(kMon10));
    p.set(lid(PSETID_Appointment, 0x8235), at(kMon9));
    p.set(lid(PSETID_Appointment, 0x8236), at(kNoEnd));
    p.set(lid(PSETID_Appointment, 0x8223), PropValue::boolean(true));
    p.set(lid(psetidMeeting(), 0x0005), PropValue::boolean(true));
    p.set(lid(PSETID_Appointment, 0x8231), PropValue::int32(1));
    p.set(lid(PSETID_Appointment, 0x8232), PropValue::string("every day from 09:00 to 10:00"));
    p.set(lid(PSETID_Appointment, 0x8216), PropValue::binary(Bytes{0x04, 0x30, 0x04, 0x30, 0x0A, 0x20, 0x00, 0x00, 0x23,
                                                                   0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    p.set(lid(PSETID_Appointment, 0x8234), PropValue::string("(UTC) Coordinated Universal Time"));
    p.set(lid(PSETID_Appointment, 0x8233), PropValue::binary(Bytes(48, 0)));
    p.set(lid(PSETID_Appointment, 0x8205), PropValue::int32(0));
    p.set(lid(PSETID_Appointment, 0x8208), PropValue::string("Room 1"));
    p.set(lid(store::PSETID_Common, 0x8503), PropValue::boolean(true));
    p.set(lid(store::PSETID_Common, 0x8501), PropValue::int32(15));
    // 9,000,000,000 ticks of 100 ns are 900 seconds, so this time lies 15 minutes before kMon9.
    p.set(lid(store::PSETID_Common, 0x8560), at(kMon9 - 9000000000ull));
    // The first exception replaces the kNextMon9 occurrence and runs from 09:00 to 11:00 that day
    // in Room 2.
    m.attachments.push_back(exceptionAttachment(exception("Daily stand-up", kNextMon9, kNextMon11, "Room 2"), kNextMon9,
                                                kNextMon9, kNextMon11));
    // 864,000,000,000 ticks are one day, so this exception is the occurrence two days after kMon9,
    // from 09:00 to 10:00 on 2024-03-13, under a new subject.
    m.attachments.push_back(exceptionAttachment(
        exception("Daily stand-up (moved)", kMon9 + 2 * 864000000000ull, kMon10 + 2 * 864000000000ull, "Hall"),
        kMon9 + 2 * 864000000000ull, kMon9 + 2 * 864000000000ull, kMon10 + 2 * 864000000000ull));
    pst->addMessage(calendar, m);
  }
  {  // No end time, out of office, low importance; categories by name only.
    // Has a start but no end. The copy must not invent an end, and must keep busy status 3,
    // conferencing type 2 and importance 0.
    MessageData m = item("IPM.Appointment", "Open-ended visit");
    m.properties.set(lid(PSETID_Appointment, 0x820D), at(kMon9));
    m.properties.set(lid(PSETID_Appointment, 0x8205), PropValue::int32(3));
    m.properties.set(lid(PSETID_Appointment, 0x8241), PropValue::int32(2));
    m.properties.setInt32(tags::PidTagImportance, 0);
    m.properties.set(keywords(), PropValue::strings({"Blue", "Green"}));
    m.properties.set(lid(store::PSETID_Address, 0x8085), PropValue::binary(Bytes{0x00, 0x00, 0x00, 0x00, 0x81}));
    pst->addMessage(calendar, m);
  }
  {  // Birthday before 1970, anniversary after 3000, photo, low importance.
    // A contact with dates before 1970 and after 3000, a 12-entry text list under 0x8056, 25
    // children and a hidden photo attachment.
    MessageData m = item("IPM.Contact", "Ada Early");
    auto& p = m.properties;
    p.setString(tags::PidTagDisplayName, "Ada Early");
    p.setString(PropTag{0x3A06, PropType::String}, "Ada");
    p.setString(PropTag{0x3A11, PropType::String}, "Early");
    p.set(PropTag{0x3A42, PropType::SysTime}, at(k1901));
    p.set(PropTag{0x3A41, PropType::SysTime}, at(k3100));
    p.setString(PropTag{0x3A08, PropType::String}, "+44 20 7946 0000");
    p.setString(PropTag{0x3A29, PropType::String}, "1 Engine Street");
    p.setString(PropTag{0x3A27, PropType::String}, "London");
    p.setString(PropTag{0x3A2A, PropType::String}, "N1 9GU");
    p.setString(PropTag{0x3A26, PropType::String}, "United Kingdom");
    p.set(lid(store::PSETID_Address, 0x8048), PropValue::string("N1 9GU"));
    p.set(lid(store::PSETID_Address, 0x8049), PropValue::string("United Kingdom"));
    p.set(lid(store::PSETID_Address, 0x8083), PropValue::string("ada@example.org"));
    p.set(lid(store::PSETID_Address, 0x8082), PropValue::string("SMTP"));
    p.set(lid(store::PSETID_Address, 0x8015), PropValue::boolean(true));
    // Two fixed servers plus ten generated ones make 12 entries, the first "ils.example.org" and
    // the last "s9.example.com", as checked on the copy.
    std::vector<std::string> servers{"ils.example.org", "dir.example.net"}, children;
    for (int i = 0; i < 10; ++i) servers.push_back("s" + std::to_string(i) + ".example.com");
    for (int i = 0; i < 25; ++i) children.push_back("Child " + std::to_string(i));
    p.set(lid(store::PSETID_Address, 0x8056), PropValue::strings(servers));
    p.set(PropTag{0x3A58, PropType::MvString}, PropValue::strings(children));  // no count limit
    p.set(lid(store::PSETID_Address, 0x8057), PropValue::int32(1));
    p.setInt32(tags::PidTagImportance, 0);
    mailstore::AttachmentData photo;
    // The photo carries its bytes in data and is flagged hidden and as the contact photo.
    photo.properties.setInt32(tags::PidTagAttachMethod, 1);
    photo.properties.setString(tags::PidTagAttachLongFilename, "ContactPicture.jpg");
    photo.properties.setString(tags::PidTagAttachExtension, ".jpg");
    photo.properties.setBool(tags::PidTagAttachmentHidden, true);
    photo.properties.setBool(PropTag{0x7FFF, PropType::Boolean}, true);  // PidTagAttachmentContactPhoto
    photo.data = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9};
    m.attachments.push_back(std::move(photo));
    pst->addMessage(contacts, m);
  }
  {  // Birthday far ahead, no picture.
    // A custom contact class: the copy must keep the class text unchanged, and pffexport shows
    // this item as a plain message.
    MessageData m = item("IPM.Contact.Vendor", "Zed Late");
    m.properties.setString(tags::PidTagDisplayName, "Zed Late");
    m.properties.setString(PropTag{0x3A11, PropType::String}, "Late");
    m.properties.set(PropTag{0x3A42, PropType::SysTime}, at(k3100));
    pst->addMessage(contacts, m);
  }
  {  // More than 255 members: wrapped entry ids of contacts and one-off entries.
    MessageData m = item("IPM.DistList", "Everybody");
    std::vector<Bytes> members, oneOffs;
    // Even members are wrapped contact ids, and odd ones reuse the one-off id just made, while the
    // one-off list gets all 300 entries. So member 0 is wrappedContactId(0) and member 1 equals
    // oneOffs[1].
    for (int i = 0; i < kMembers; ++i) {
      const store::DistListMember one{"Member " + std::to_string(i), "SMTP", "m" + std::to_string(i) + "@example.org"};
      oneOffs.push_back(store::encodeOneOffEntryId(one, true, 1252));
      members.push_back(i % 2 == 0 ? wrappedContactId(i) : oneOffs.back());
    }
    m.properties.set(lid(store::PSETID_Address, 0x8053), PropValue::string("Everybody"));
    m.properties.set(lid(store::PSETID_Address, 0x8055), PropValue::binaries(members));
    m.properties.set(lid(store::PSETID_Address, 0x8054), PropValue::binaries(oneOffs));
    // Read back as distListChecksum, which the test compares with 0x1234567.
    m.properties.set(lid(store::PSETID_Address, 0x804C), PropValue::int32(0x1234567));
    pst->addMessage(contacts, m);
  }
  // The copy must keep each note's colour and its x and y values of 10·colour and 20·colour, for
  // example 40 and 80 for colour 4.
  for (int colour = 0; colour <= 4; ++colour) {  // Notes of every colour, each at its own place.
    MessageData m = item("IPM.StickyNote", "Note colour " + std::to_string(colour));
    m.properties.setString(tags::PidTagBody, "Note colour " + std::to_string(colour));
    m.properties.set(lid(store::PSETID_Note, 0x8B00), PropValue::int32(colour));
    m.properties.set(lid(store::PSETID_Note, 0x8B02), PropValue::int32(200 + colour));
    m.properties.set(lid(store::PSETID_Note, 0x8B03), PropValue::int32(160 + colour));
    m.properties.set(lid(store::PSETID_Note, 0x8B04), PropValue::int32(10 * colour));
    m.properties.set(lid(store::PSETID_Note, 0x8B05), PropValue::int32(20 * colour));
    pst->addMessage(notes, m);
  }
  // Status and percent pairs. Status 2 is the one with 1.0, the true flag and a completion date of
  // kNextMon11; status 0 gets importance 0.
  const std::pair<int, double> progress[] = {{0, 0.0}, {1, 0.25}, {2, 1.0}, {3, 0.5}, {4, 0.75}};
  for (const auto& [status, percent] : progress) {  // Every task status with its progress.
    MessageData m = item("IPM.Task", "Task status " + std::to_string(status));
    m.properties.set(lid(store::PSETID_Task, 0x8101), PropValue::int32(status));
    m.properties.set(lid(store::PSETID_Task, 0x8102), PropValue::float64(percent));
    m.properties.set(lid(store::PSETID_Task, 0x8104), at(kMon9));
    m.properties.set(lid(store::PSETID_Task, 0x8105), at(kNextMon9));
    m.properties.set(lid(store::PSETID_Task, 0x811C), PropValue::boolean(status == 2));
    if (status == 2) m.properties.set(lid(store::PSETID_Task, 0x810F), at(kNextMon11));
    if (status == 0) m.properties.setInt32(tags::PidTagImportance, 0);
    pst->addMessage(tasks, m);
  }
  {  // A phone call of an hour.
    // A journal entry with a type, a start, an end, a value of 60 and two companies, which the
    // copy must keep in this order.
    MessageData m = item("IPM.Activity", "Call with the auditor");
    m.properties.set(lid(store::PSETID_Log, 0x8700), PropValue::string("Phone call"));
    m.properties.set(lid(store::PSETID_Log, 0x8706), at(kMon9));
    m.properties.set(lid(store::PSETID_Log, 0x8708), at(kMon10));
    m.properties.set(lid(store::PSETID_Log, 0x8707), PropValue::int32(60));
    m.properties.set(lid(store::PSETID_Common, 0x8539), PropValue::strings({"Audit Ltd", "Acme"}));
    pst->addMessage(journal, m);
  }
  pst->close();
}

// Returns the first item with this subject, or nullptr; when `row` is given, it receives that
// item's property row. The generated subjects are unique.
const ItemRecord* bySubject(const std::vector<ReadItem>& items, const std::string& subject,
                            const store::PropertyRow** row = nullptr) {
  for (const auto& i : items)
    if (subjectOf(i.record) == subject) {
      if (row) *row = &i.row;
      return &i.record;
    }
  return nullptr;
}

class GeneratedStoreEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(GeneratedStoreEndToEnd, EveryClassKeepsWhatTheRealStoresLack) {
  TempDir dir;
  // Generates the source, converts it with the parameter's options, then compares whole records
  // and single values of the copy.
  const fs::path source = dir.path / "source.pst", out = dir.path / "out.pst";
  writeSource(source);
  ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert " + GetParam() + " " + quoted(source) + " " + quoted(out) +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  const auto before = classItems(source);
  const auto after = classItems(out);
  // 16 items: two appointments, two contacts, one list, five notes, five tasks and one journal
  // entry. The exceptions are embedded, not message nodes, so they do not count.
  ASSERT_EQ(before.size(), 16u);
  // Every item as a whole: the same class fields as the source.
  for (const auto& item : before) {
    // Unlike the fixture test, each copy is found by subject alone.
    const auto* copy = bySubject(after, subjectOf(item.record));
    ASSERT_TRUE(copy) << subjectOf(item.record);
    EXPECT_EQ(difference(item.record, *copy), "") << subjectOf(item.record);
  }

  // The values the rows stand for, read from the copy.
  const store::PropertyRow* row = nullptr;
  const auto* series = bySubject(after, "Daily stand-up", &row);
  ASSERT_TRUE(series && series->appointment);
  // Spot checks of single values in the copy, so that a failure names the value rather than just a
  // field group.
  EXPECT_EQ(series->appointment->clipEnd, qm::FileTime{kNoEnd});
  EXPECT_EQ(series->appointment->busyStatus, 0);
  EXPECT_TRUE(series->appointment->appointmentRecur && series->appointment->timeZoneStruct);
  EXPECT_TRUE(named(*row, {psetidMeeting(), 0x0005})) << "PidLidIsRecurring";
  ASSERT_EQ(series->attachments.size(), 2u);
  for (const auto& a : series->attachments) {
    ASSERT_TRUE(a.embedded);
    EXPECT_EQ(a.embedded->messageClass, "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}");
    EXPECT_TRUE(a.embedded->appointment && a.embedded->appointment->location);
    // Each exception attachment keeps its replace time and its hidden flag.
    EXPECT_TRUE(a.exceptionReplaceTime && a.hidden.value_or(false));
  }
  const auto* visit = bySubject(after, "Open-ended visit");
  ASSERT_TRUE(visit && visit->appointment && visit->envelope);
  // No end was given, so none may appear.
  EXPECT_FALSE(visit->appointment->endWhole);
  EXPECT_EQ(visit->appointment->busyStatus, 3);
  EXPECT_EQ(visit->appointment->conferencingType, 2);
  EXPECT_EQ(visit->envelope->importance, 0);
  EXPECT_EQ(visit->envelope->keywords, (std::vector<std::string>{"Blue", "Green"}));

  const auto* ada = bySubject(after, "Ada Early", &row);
  ASSERT_TRUE(ada && ada->contact && ada->envelope);
  EXPECT_EQ(ada->contact->birthday, qm::FileTime{k1901});
  EXPECT_EQ(ada->contact->weddingAnniversary, qm::FileTime{k3100});
  EXPECT_EQ(ada->envelope->importance, 0);
  EXPECT_EQ(ada->displayName, "Ada Early");
  ASSERT_TRUE(ada->contact->namedProp8056);
  // Decoded with the copy's own code page, so the check holds for an ANSI copy too.
  const auto servers = writers::storedTextList(*ada->contact->namedProp8056, ada->textCodePage);
  ASSERT_EQ(servers.size(), 12u);
  EXPECT_EQ(servers.front(), "ils.example.org");
  EXPECT_EQ(servers.back(), "s9.example.com");
  EXPECT_EQ(ada->contact->childrensNames.size(), 25u);
  EXPECT_EQ(ada->contact->namedProp8057, 1);
  // Exactly one attachment, so a copy that stored the picture a second time fails here.
  ASSERT_EQ(ada->attachments.size(), 1u);  // the photo, once
  EXPECT_TRUE(ada->attachments[0].contactPhoto.value_or(false));
  const auto* hasPicture = named(*row, {store::PSETID_Address, 0x8015});
  // The boolean's raw data must be the single byte 1.
  EXPECT_TRUE(hasPicture && hasPicture->data == Bytes{1}) << "PidLidHasPicture";
  const auto* zed = bySubject(after, "Zed Late");
  ASSERT_TRUE(zed && zed->contact);
  EXPECT_EQ(zed->contact->birthday, qm::FileTime{k3100});
  EXPECT_EQ(zed->messageClass, "IPM.Contact.Vendor");

  const auto* list = bySubject(after, "Everybody");
  ASSERT_TRUE(list);
  // All 300 member ids survive, the first still the wrapped id of contact 0.
  ASSERT_EQ(list->distListMemberIds.size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(list->distListMemberIds[0], wrappedContactId(0));
  EXPECT_EQ(list->distListOneOffIds.size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(list->distListChecksum, 0x1234567);

  for (int colour = 0; colour <= 4; ++colour) {
    const auto* note = bySubject(after, "Note colour " + std::to_string(colour));
    ASSERT_TRUE(note && note->stickyNote) << colour;
    EXPECT_EQ(note->stickyNote->noteColor, colour);
    EXPECT_EQ(note->stickyNote->noteX, 10 * colour);
    EXPECT_EQ(note->stickyNote->noteY, 20 * colour);
  }
  const auto* idle = bySubject(after, "Task status 0", &row);
  ASSERT_TRUE(idle && idle->task && idle->envelope);
  EXPECT_EQ(idle->task->taskStatus, 0);
  // percentComplete equals 0.0 only if it is present, so a copy that dropped the zero value fails.
  EXPECT_EQ(idle->task->percentComplete, 0.0);
  EXPECT_EQ(idle->envelope->importance, 0);
  const auto* percent = named(*row, {store::PSETID_Task, 0x8102});
  EXPECT_TRUE(percent && percent->type == store::PropType::Double) << "percent complete as a double";
  const auto* done = bySubject(after, "Task status 2");
  ASSERT_TRUE(done && done->task);
  EXPECT_EQ(done->task->percentComplete, 1.0);
  EXPECT_EQ(done->task->taskDateCompleted, qm::FileTime{kNextMon11});

  const auto* call = bySubject(after, "Call with the auditor");
  ASSERT_TRUE(call && call->journal);
  EXPECT_EQ(call->journal->logType, "Phone call");
  EXPECT_EQ(call->journal->logEnd, qm::FileTime{kMon10});
  EXPECT_EQ(call->journal->companies, (std::vector<std::string>{"Audit Ltd", "Acme"}));

  // Each value with its property's own type.
  struct Typed {
    const char* subject;
    store::NamedId id;
    std::uint16_t type;
  };
  // The expected type code of each property as written in a Unicode copy.
  const Typed typed[] = {
      {"Daily stand-up", {store::PSETID_Appointment, 0x8205}, 0x0003},    // busy status
      {"Daily stand-up", {store::PSETID_Appointment, 0x8223}, 0x000B},    // recurring
      {"Daily stand-up", {store::PSETID_Appointment, 0x8236}, 0x0040},    // clip end
      {"Daily stand-up", {store::PSETID_Appointment, 0x8216}, 0x0102},    // recurrence blob
      {"Daily stand-up", {store::PSETID_Common, 0x8503}, 0x000B},         // reminder set
      {"Open-ended visit", {store::PSETID_Appointment, 0x8241}, 0x0003},  // conferencing type
      {"Ada Early", {store::PSETID_Address, 0x8056}, 0x101F},             // list 0x8056, target's width
      {"Ada Early", {store::PSETID_Address, 0x8057}, 0x0003},
      {"Note colour 0", {store::PSETID_Note, 0x8B00}, 0x0003},
      {"Task status 0", {store::PSETID_Task, 0x8101}, 0x0003},
      {"Task status 0", {store::PSETID_Task, 0x8102}, 0x0005},
      {"Task status 2", {store::PSETID_Task, 0x811C}, 0x000B},
      {"Everybody", {store::PSETID_Address, 0x8055}, 0x1102},
      {"Call with the auditor", {store::PSETID_Log, 0x8707}, 0x0003},
  };
  const bool ansi = std::string(GetParam()).find("--ansi") != std::string::npos;
  for (const auto& t : typed) {
    const store::PropertyRow* r = nullptr;
    ASSERT_TRUE(bySubject(after, t.subject, &r)) << t.subject;
    const auto* v = named(*r, t.id);
    // In an ANSI copy a Unicode string type becomes the 8-bit one: 0x101F has low bits 0x01F, so
    // the 0x8056 list is expected as 0x101E, while all other codes stay as listed.
    const std::uint16_t expected = ansi && (t.type & 0x0FFF) == 0x001F ? t.type - 1 : t.type;
    EXPECT_TRUE(v && store::code(v->type) == expected) << t.subject << " 0x" << std::hex << t.id.lid;
  }

  // Without pffexport the test ends here and passes.
  if (!haveTool("pffexport")) return;
  ASSERT_EQ(
      std::system(
          ("pffexport -q -m all -t " + quoted(dir.path / "src") + " " + quoted(source) + " >/dev/null 2>&1").c_str()),
      0);
  ASSERT_EQ(
      std::system(
          ("pffexport -q -m all -t " + quoted(dir.path / "dst") + " " + quoted(out) + " >/dev/null 2>&1").c_str()),
      0);
  const auto sections = pffSections(dir.path / "src.export");
  const auto copies = pffSections(dir.path / "dst.export");
  // Every item and both exceptions; pffexport shows the custom-form contact
  // as a plain message.
  EXPECT_EQ(sections.size(), 17u);
  // The copy must show exactly the same sections, no more and no fewer.
  EXPECT_EQ(copies, sections);
}

// In the name lambda, "--btree --ansi" loses its dashes to become "btree ansi", and the space
// becomes '_', giving btree_ansi; the empty option list is named sweep.
INSTANTIATE_TEST_SUITE_P(Options, GeneratedStoreEndToEnd, ::testing::Values("", "--ansi", "--btree", "--btree --ansi"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::erase(n, '-');
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n.empty() ? std::string("sweep") : n;
                         });

}  // namespace
}  // namespace qm::test
