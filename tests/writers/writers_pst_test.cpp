// Items of every class built by the writers, saved into a new PST (Unicode
// and ANSI) and read back by the independent readers: readpst and pffexport
// (run as programs when installed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mailstore/pst/pst_store.h"
#include "rtf/lzfu.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "writer_test_support.h"
#include "writers/item_writers.h"

namespace qm::writers::test {
namespace {

namespace fs = std::filesystem;
using mailstore::pst::PstStore;
using mailstore::pst::PstStoreOptions;
using ::qm::test::quoted;
using ::qm::test::run;

struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-writers-pst") {}
};

// Every regular file under root, read in binary, joined with newlines into one text, so an
// expected string is found whichever file a reader put it in.
std::string slurpAll(const fs::path& root) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all += std::string((std::istreambuf_iterator<char>(in)), {});
    all += "\n";
  }
  return all;
}

ItemRecord sampleMail() {
  // The subject ends in UTF-8 text with non-ASCII letters, so both layouts must encode it.
  ItemRecord r = mailRecord("Mail with everything \xC3\xA9t\xC3\xA9");
  auto& e = *r.envelope;
  e.body = "Plain body text";
  e.clientSubmitTime = kMarch2024;
  e.messageDeliveryTime = kMarch2024;
  // Flag 1 marks the mail as read.
  e.messageFlags = 1;
  e.senderName = "Sandy Sender";
  e.senderEmailAddress = "sandy@example.com";
  e.senderAddressType = "SMTP";
  e.sentRepresentingName = "Sandy Sender";
  e.sentRepresentingEmailAddress = "sandy@example.com";
  e.sentRepresentingAddressType = "SMTP";
  e.displayTo = "Rita Receiver";
  store::RecipientEntry to;
  to.displayName = "Rita Receiver";
  to.emailAddress = "rita@example.com";
  to.addressType = "SMTP";
  to.recipientType = store::RecipientType::To;
  r.recipients.push_back(to);
  r.attachments.push_back(fileEntry("tiny.txt", Bytes{'h', 'i'}));
  ItemRecord inner = mailRecord("Inner message");
  inner.envelope->body = "inner body";
  inner.attachments.push_back(fileEntry("inner.bin", Bytes(5000, 0x42)));
  // The embedded mail's 5000-byte attachment is what the pffexport test checks byte by byte.
  r.attachments.push_back(embeddedEntry(std::move(inner)));
  return r;
}

ItemRecord sampleContact() {
  ItemRecord r = recordOf(ItemClassCode::Contact, "IPM.Contact", "Jane Roe");
  r.displayName = "Jane Roe";
  auto& c = r.contact.emplace();
  c.givenName = "Jane";
  c.surname = "Roe";
  c.emailAddress = "jane@example.com";
  c.email1AddressType = "SMTP";
  c.email1DisplayName = "Jane Roe (jane@example.com)";
  c.businessTelephoneNumber = "+1 555 0100";
  c.companyName = "Acme Corp";
  // readpst must show this as BDAY:1955-07-01.
  c.birthday = k1955;
  return r;
}

// An hour-long appointment from kMarch2024 with busy status 2, which pffexport shows as
// 0x00000002.
ItemRecord sampleAppointment() {
  ItemRecord r = recordOf(ItemClassCode::Appointment, "IPM.Appointment", "Planning meeting");
  auto& a = r.appointment.emplace();
  a.startWhole = kMarch2024;
  // 36000000000 ticks of 100 ns make one hour.
  a.endWhole = FileTime{kMarch2024.ticks + 36000000000ull};
  a.location = "Room 42";
  a.busyStatus = 2;
  return r;
}

ItemRecord sampleTask() {
  ItemRecord r = recordOf(ItemClassCode::Task, "IPM.Task", "File the report");
  auto& t = r.task.emplace();
  t.taskStatus = 1;
  // pffexport prints this as 2.500000e-01.
  t.percentComplete = 0.25;
  t.taskDueDate = kMarch2024;
  return r;
}

ItemRecord sampleJournal() {
  ItemRecord r = recordOf(ItemClassCode::Journal, "IPM.Activity", "Phoned the client");
  auto& j = r.journal.emplace();
  j.logStart = kMarch2024;
  j.logType = "Phone call";
  return r;
}

ItemRecord sampleNote() {
  ItemRecord r = recordOf(ItemClassCode::StickyNote, "IPM.StickyNote", "Buy milk");
  r.envelope->body = "Buy milk";
  r.stickyNote.emplace().noteColor = 0;
  return r;
}

ItemRecord sampleList() {
  ItemRecord r = recordOf(ItemClassCode::DistList, "IPM.DistList", "Project team");
  std::vector<store::DistListMember> members;
  // 260 members, each named, typed SMTP and addressed member<i>@example.com.
  for (int i = 0; i < 260; ++i)
    members.push_back({"Member " + std::to_string(i), "SMTP", "member" + std::to_string(i) + "@example.com"});
  r.distListMembers = members;
  return r;
}

// Only write failures are gathered, summed over the seven items.
struct Summaries {
  int failed = 0;
};

// Creates a store of the given layout with six folders under the IPM subtree and adds one item of
// each sample, the distribution list going into Contacts; the failed count of every write is added
// to sums.
void writeStore(const fs::path& file, store::LayoutKind kind, Summaries& sums) {
  PstStoreOptions options;
  options.ndb.layout = kind;
  auto pst = PstStore::create(file, options);
  const auto inbox = pst->createFolder(pst->ipmSubtree(), "Inbox", "IPF.Note");
  const auto contacts = pst->createFolder(pst->ipmSubtree(), "Contacts", "IPF.Contact");
  const auto calendar = pst->createFolder(pst->ipmSubtree(), "Calendar", "IPF.Appointment");
  const auto tasks = pst->createFolder(pst->ipmSubtree(), "Tasks", "IPF.Task");
  const auto journal = pst->createFolder(pst->ipmSubtree(), "Journal", "IPF.Journal");
  const auto notes = pst->createFolder(pst->ipmSubtree(), "Notes", "IPF.StickyNote");
  const std::pair<mailstore::pst::FolderId, ItemRecord> items[] = {
      {inbox, sampleMail()}, {contacts, sampleContact()}, {contacts, sampleList()}, {calendar, sampleAppointment()},
      {tasks, sampleTask()}, {journal, sampleJournal()},  {notes, sampleNote()}};
  for (const auto& [folder, record] : items) {
    WriteSummary s;
    pst->addMessage(folder, writeItem(record, {}, s));
    sums.failed += s.failed;
  }
  // Closed before any reader opens the file.
  pst->close();
}

class WritersPst : public ::testing::TestWithParam<store::LayoutKind> {};

// Searches the readpst output for a field of each class readpst exports; the Date header shows
// kMarch2024 cut to whole seconds, 14:30:15.25 giving 14:30:15.
TEST_P(WritersPst, ReadpstFindsEveryClassWithItsFields) {
  if (!qm::test::haveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) not installed";
  TempDir dir;
  const auto file = dir.path / "writers.pst";
  Summaries sums;
  writeStore(file, GetParam(), sums);
  EXPECT_EQ(sums.failed, 0);
  fs::create_directory(dir.path / "out");
  // A non-zero status from run stops the test.
  ASSERT_EQ(run("readpst -j 0 -o " + quoted(dir.path / "out") + " " + quoted(file)), 0);
  const std::string all = slurpAll(dir.path / "out");
  for (const char* expected :
       {"Plain body text", "\"Sandy Sender\" <sandy@example.com>", "Date: Sun, 10 Mar 2024 14:30:15 +0000", "tiny.txt",
        "Inner message", "inner.bin",
        // contact (vCard), the birthday of 1955 kept
        "N:Roe;Jane", "EMAIL:jane@example.com", "ORG:Acme Corp", "+1 555 0100", "BDAY:1955-07-01",
        // appointment (iCalendar), journal; readpst writes no tasks, notes or lists
        "Planning meeting", "Room 42", "20240310T143015Z", "Phoned the client"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected;
}

// Unlike the readpst test, write failures are not checked here; this one checks pffexport's
// listing, which keeps the 0.25 s of start and due times, and the nested attachment's bytes.
TEST_P(WritersPst, PffExportFindsEveryItemAndTheNestedAttachment) {
  if (!qm::test::haveTool("pffexport")) GTEST_SKIP() << "pffexport (pff-tools) not installed";
  TempDir dir;
  const auto file = dir.path / "writers.pst";
  Summaries sums;
  writeStore(file, GetParam(), sums);
  // Run from the temporary folder with the relative name writers.pst and target out; the listing
  // is then read from out.export.
  ASSERT_EQ(run("cd " + quoted(dir.path) + " && pffexport -m all -t out writers.pst"), 0);
  const std::string all = slurpAll(dir.path / "out.export");
  for (const char* expected :
       {"Mail with everything", "rita@example.com", "Jane Roe", "Project team", "Phoned the client", "Buy milk",
        "Inner message", "Start time:\t\t\t\tMar 10, 2024 14:30:15.250000000 UTC", "Location:\t\t\t\tRoom 42",
        "Busy status:\t\t\t\t0x00000002", "Due date:\t\t\t\tMar 10, 2024 14:30:15.250000000 UTC",
        "Percentage complete:\t\t\t2.500000e-01"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected;
  // Set by the last file whose name ends in inner.bin: true only if it holds exactly 5000 bytes of
  // 0x42.
  bool nested = false;
  for (const auto& e : fs::recursive_directory_iterator(dir.path / "out.export"))
    if (e.is_regular_file() && e.path().filename().string().ends_with("inner.bin"))
      nested = qm::test::readWholeFile(e.path()) == Bytes(5000, 0x42);
  EXPECT_TRUE(nested);
}

// Names the two instances Ansi and Unicode.
INSTANTIATE_TEST_SUITE_P(Layouts, WritersPst, ::testing::Values(store::LayoutKind::Unicode, store::LayoutKind::Ansi),
                         [](const auto& info) { return info.param == store::LayoutKind::Ansi ? "Ansi" : "Unicode"; });

}  // namespace
}  // namespace qm::writers::test
