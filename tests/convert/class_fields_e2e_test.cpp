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

#include "store/message_reader.h"
#include "store/property_tags.h"
#include "support/fixtures.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using store::ItemClassCode;
using store::ItemRecord;

bool haveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qm-class-e2e-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    if (!std::getenv("QM_KEEP_TEMP")) fs::remove_all(path, ec);
  }
};

bool isClassItem(ItemClassCode c) {
  return c == ItemClassCode::Appointment || c == ItemClassCode::Contact || c == ItemClassCode::Journal ||
         c == ItemClassCode::StickyNote || c == ItemClassCode::Task || c == ItemClassCode::DistList;
}

std::string subjectOf(const ItemRecord& r) {
  return r.envelope && r.envelope->subject ? r.envelope->subject->text : std::string{};
}

// A store's items of the classes under test, with the raw property row of
// each (for what the record does not keep: flags and stored types).
struct ReadItem {
  ItemRecord record;
  store::PropertyRow row;
};

std::vector<ReadItem> classItems(const fs::path& path) {
  std::vector<ReadItem> out;
  auto s = RealStore::open(path, Builder::BTree);
  if (!s) return out;
  const store::MessageReader reader(*s->heaps);
  for (const auto& node : s->index->nodeTree().nodes) {
    if ((node.nid & 0x1F) != 0x04) continue;
    auto record = reader.read(node);
    if (!record || !isClassItem(record->classCode)) continue;
    auto row = s->heaps->readPropertyContext(node);
    out.push_back({std::move(*record), row ? std::move(*row) : store::PropertyRow{}});
  }
  return out;
}

const store::PropertyValue* named(const store::PropertyRow& row, const store::NamedId& id) {
  for (const auto& v : row.values)
    if (store::isNamed(v, id)) return &v;
  return nullptr;
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (!s.empty()) out.push_back(s);
  return out;
}

// The first difference of the class fields of `b` from those of `a`, or "".
std::string difference(const ItemRecord& a, const ItemRecord& b, int depth = 0) {
  std::ostringstream d;
  if (a.classCode != b.classCode) return "class";
  if (a.messageClass != b.messageClass) return "message class " + b.messageClass.value_or("-");
  if (subjectOf(a) != subjectOf(b)) return "subject " + subjectOf(b);
  if (a.envelope && b.envelope) {
    if (a.envelope->importance && a.envelope->importance != b.envelope->importance) return "importance";
    if (nonEmpty(a.envelope->keywords) != b.envelope->keywords) return "keywords";
  }
  if (a.appointment && (!b.appointment || *a.appointment != *b.appointment)) return "appointment fields";
  if (a.contact) {
    auto expected = *a.contact;
    // The work postal code and country are completed from the business address.
    if (!expected.workAddressPostalCode) expected.workAddressPostalCode = expected.postalCode;
    if (!expected.workAddressCountry) expected.workAddressCountry = expected.businessCountry;
    if (!expected.businessCity && b.contact) expected.businessCity = b.contact->businessCity;
    expected.childrensNames = nonEmpty(expected.childrensNames);
    if (!b.contact) return "no contact fields";
    if (expected != *b.contact) return "contact fields";
  }
  if (a.task && (!b.task || *a.task != *b.task)) return "task fields";
  if (a.journal) {
    auto expected = *a.journal;
    expected.companies = nonEmpty(expected.companies);
    if (!b.journal || expected != *b.journal) return "journal fields";
  }
  if (a.stickyNote && (!b.stickyNote || *a.stickyNote != *b.stickyNote)) return "note fields";
  if (a.classCode == ItemClassCode::DistList) {
    if (a.distListMemberIds != b.distListMemberIds) return "list member ids";
    if (!a.distListOneOffIds.empty() && a.distListOneOffIds != b.distListOneOffIds) return "list one-off ids";
    if (a.distListMembers && a.distListMembers != b.distListMembers) return "list members";
    if (a.distListName && a.distListName != b.distListName) return "list name";
  }
  // Exceptions of a series and the contact photo: embedded messages and
  // attachments with their own properties.
  if (a.attachments.size() != b.attachments.size()) return "attachment count";
  for (std::size_t i = 0; i < a.attachments.size(); ++i) {
    const auto& x = a.attachments[i];
    const auto& y = b.attachments[i];
    if (x.exceptionReplaceTime != y.exceptionReplaceTime || x.exceptionStartTime != y.exceptionStartTime ||
        x.exceptionEndTime != y.exceptionEndTime)
      return "exception times of attachment " + std::to_string(i);
    if (x.contactPhoto.value_or(false) != y.contactPhoto.value_or(false)) return "photo flag";
    if (x.data && x.data != y.data) return "attachment bytes";
    if (!!x.embedded != !!y.embedded) return "embedded message";
    if (x.embedded && depth < 4) {
      const auto inner = difference(*x.embedded, *y.embedded, depth + 1);
      if (!inner.empty()) return "embedded " + std::to_string(i) + ": " + inner;
    }
  }
  return {};
}

struct Case {
  const char* file;
  const char* options;
  bool pffCompare;  // pffexport reads the source's texts as they are (8-bit text as cp1252)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file << " " << c.options; }

class ClassFieldsEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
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
  std::vector<bool> used(after.size(), false);
  for (const auto& item : before) {
    const auto& a = item.record;
    std::string firstDifference = "missing";
    for (std::size_t j = 0; j < after.size() && !firstDifference.empty(); ++j) {
      if (used[j] || after[j].record.classCode != a.classCode || subjectOf(after[j].record) != subjectOf(a)) continue;
      const auto diff = difference(a, after[j].record);
      if (diff.empty()) {
        used[j] = true;
        firstDifference.clear();
        // Stored types the record does not show.
        const auto& row = after[j].row;
        if (a.task && a.task->percentComplete) {
          const auto* v = named(row, {store::PSETID_Task, 0x8102});
          EXPECT_TRUE(v && v->type == 0x0005) << subjectOf(a) << ": percent complete as a double";
        }
        if (a.appointment && a.appointment->recurring.value_or(0)) {
          const auto* v = named(row, {store::PSETID_Appointment, 0x8223});
          EXPECT_TRUE(v && v->type == 0x000B) << subjectOf(a) << ": PidLidRecurring";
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
  std::multimap<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file() || name == "Message.txt" || name == "Recipients.txt" || name == "OutlookHeaders.txt" ||
        name == "ConversationIndex.txt" || it->path().parent_path().filename() == "Attachments")
      continue;
    std::ifstream in(it->path());
    std::string subject, section, line;
    bool inSection = false;
    while (std::getline(in, line)) {
      if (line.starts_with("Subject:")) subject = line.substr(line.find_first_not_of('\t', 8));
      for (const char* head : {"Appointment:", "Contact:", "Task:", "Activity:", "Distribution list:", "Note:"})
        if (line == head) inSection = true;
      if (inSection && line.empty()) break;
      // The task version is not kept (the record has no field for it).
      if (inSection && !line.starts_with("Version:")) section += line + "\n";
    }
    if (!section.empty()) out.emplace(name + " " + subject, section);
  }
  return out;
}

TEST_P(ClassFieldsEndToEnd, PffExportSeesTheSameClassFields) {
  if (!GetParam().pffCompare) GTEST_SKIP() << "pffexport decodes this store's 8-bit texts differently";
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  ASSERT_EQ(std::system(("pffexport -q -m all -t " + quoted(dir.path / "src") + " " + quoted(source) + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("pffexport -q -m all -t " + quoted(dir.path / "dst") + " " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
  const auto before = pffSections(dir.path / "src.export");
  const auto after = pffSections(dir.path / "dst.export");
  ASSERT_FALSE(before.empty());
  for (const auto& [key, section] : before) {
    bool found = false;
    const auto [from, to] = after.equal_range(key);
    for (auto it = from; it != to && !found; ++it) found = it->second == section;
    EXPECT_TRUE(found) << key << "\n" << section << "\nfirst copy:\n"
                       << (from == to ? std::string("none") : from->second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ClassFieldsEndToEnd,
    ::testing::Values(Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "", true},
                      Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "--ansi", true},
                      Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "--btree", true},
                      Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "--btree --ansi", true},
                      Case{"pst-unicode/java-libpst__dist-list.pst", "", true},
                      Case{"pst-unicode/java-libpst__dist-list.pst", "--ansi", true},
                      Case{"pst-unicode/java-libpst__dist-list.pst", "--btree", true},
                      Case{"pst-unicode/java-libpst__dist-list.pst", "--btree --ansi", true},
                      Case{"pst-unicode/aspose-net__SampleContacts.pst", "", true},
                      Case{"pst-unicode/aspose-net__SampleContacts.pst", "--btree --ansi", true},
                      Case{"pst-ansi/pst-extractor__contacts97-2002.pst", "", false},
                      Case{"pst-ansi/pst-extractor__contacts97-2002.pst", "--btree", false},
                      Case{"ost/aspose-net__SampleOstFile.ost", "--btree", true},
                      Case{"ost/aspose-net__SampleOstFile.ost", "--ansi", true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace qm::test
