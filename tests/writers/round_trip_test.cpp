// Real items read from the sample stores, written by the writers into a new
// store, read back by the same reader: the fields come back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mailstore/pst/pst_store.h"
#include "record_loader.h"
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

struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-roundtrip") {}
};

// The writers drop empty entries of a list, so the source side goes through this before a
// comparison; order and duplicates stay, e.g. {"a", "", "a"} gives {"a", "a"}.
std::vector<std::string> nonEmpty(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (!s.empty()) out.push_back(s);
  return out;
}

// What the writers promise to keep of a record, in a form to compare.
void expectSame(const ItemRecord& a, const ItemRecord& b, const std::string& where) {
  // Every failure below, including those of nested calls, is labelled with this item's path, which
  // grows by " > embedded" at each level.
  SCOPED_TRACE(where);
  EXPECT_EQ(a.classCode, b.classCode);
  EXPECT_EQ(a.messageClass, b.messageClass);
  if (a.creationTime) EXPECT_EQ(a.creationTime, b.creationTime);  // the store dates what had no date
  ASSERT_EQ(a.envelope.has_value(), b.envelope.has_value());
  if (a.envelope) {
    const auto& x = *a.envelope;
    const auto& y = *b.envelope;
    // A source without a subject expects its conversation topic back as the subject: no subject
    // and topic "Lunch" must read back as subject "Lunch"; neither of them expects "".
    const std::string subject = x.subject ? x.subject->text : x.conversationTopic.value_or("");
    EXPECT_EQ(subject, y.subject ? y.subject->text : "");
    EXPECT_EQ(x.clientSubmitTime, y.clientSubmitTime);
    EXPECT_EQ(x.messageDeliveryTime, y.messageDeliveryTime);
    EXPECT_EQ(x.importance, y.importance);
    EXPECT_EQ(x.body, y.body);
    EXPECT_EQ(x.bodyHtml, y.bodyHtml);
    // Compressed RTF is compared only when the source's own bytes decompress; otherwise nothing is
    // expected of the copy's RTF.
    if (x.rtfCompressed && rtf::decompressRtf(*x.rtfCompressed)) EXPECT_EQ(x.rtfCompressed, y.rtfCompressed);
    EXPECT_EQ(x.displayTo, y.displayTo);
    EXPECT_EQ(x.displayCc, y.displayCc);
    EXPECT_EQ(x.transportMessageHeaders, y.transportMessageHeaders);
    // The copy keeps one sender name and one sender address: the name is expected from the
    // sent-representing name, else the sender name; the address, on the next line, from the sender
    // address, else the sent-representing one.
    EXPECT_EQ(x.sentRepresentingName.value_or(x.senderName.value_or("")), y.sentRepresentingName.value_or(""));
    EXPECT_EQ(x.senderEmailAddress.value_or(x.sentRepresentingEmailAddress.value_or("")),
              y.senderEmailAddress.value_or(""));
    EXPECT_EQ(nonEmpty(x.keywords), y.keywords);
    EXPECT_EQ(nonEmpty(x.contacts), y.contacts);
    if (x.messageFlags) EXPECT_EQ(*x.messageFlags & 0x1, y.messageFlags.value_or(0) & 0x1);  // read state
  }
  // Recipients: each with its name, address (SMTP preferred) and type.
  std::size_t j = 0;
  for (const auto& r : a.recipients) {
    // The SMTP address wins only when present and non-empty: smtpAddress "" with emailAddress
    // "x@y" expects "x@y" back.
    const auto address = r.smtpAddress && !r.smtpAddress->empty() ? r.smtpAddress : r.emailAddress;
    // A recipient with no name, address or transmittable name is not written, so j stays put and
    // the copy must not hold it.
    if (!r.displayName && !address && !r.transmittableDisplayName) continue;
    if (r.recipientType && static_cast<std::uint32_t>(*r.recipientType) > 3) continue;  // no To, Cc or Bcc: left out
    ASSERT_LT(j, b.recipients.size());
    const auto& s = b.recipients[j++];
    if (r.displayName) EXPECT_EQ(r.displayName, s.displayName);
    EXPECT_EQ(address, s.emailAddress);
    // A source recipient of no type is expected back as To.
    EXPECT_EQ(r.recipientType.value_or(store::RecipientType::To), s.recipientType);
  }
  EXPECT_EQ(j, b.recipients.size());
  // Sub-records as stored; the contact's work postal code and country are
  // completed from the business address.
  if (a.appointment) {
    ASSERT_TRUE(b.appointment);
    EXPECT_EQ(*a.appointment, *b.appointment);
  }
  if (a.contact) {
    // A copy of the source contact is adjusted to what the writers give back, then compared as a
    // whole.
    auto expected = *a.contact;
    // The 0x8056 list comes back in the target's text width: compare its texts.
    if (expected.namedProp8056) {
      ASSERT_TRUE(b.contact && b.contact->namedProp8056);
      // Each side's texts are decoded with its own record's code page, so an ANSI and a Unicode
      // store compare equal; empty texts of the source are not expected back.
      auto texts = storedTextList(*expected.namedProp8056, a.textCodePage);
      std::erase(texts, std::string{});
      EXPECT_EQ(texts, storedTextList(*b.contact->namedProp8056, b.textCodePage));
    }
    // With its texts checked, the raw list is taken from the copy so the whole-struct comparison
    // below ignores its byte width.
    expected.namedProp8056 = b.contact ? b.contact->namedProp8056 : std::nullopt;
    if (!expected.workAddressPostalCode) expected.workAddressPostalCode = expected.postalCode;
    if (!expected.workAddressCountry) expected.workAddressCountry = expected.businessCountry;
    // A source without a business city accepts whatever city the copy holds, none included.
    if (!expected.businessCity) expected.businessCity = b.contact ? b.contact->businessCity : std::nullopt;
    expected.childrensNames = nonEmpty(expected.childrensNames);
    ASSERT_TRUE(b.contact);
    EXPECT_EQ(expected, *b.contact);
  }
  if (a.task) {
    ASSERT_TRUE(b.task);
    EXPECT_EQ(*a.task, *b.task);
  }
  if (a.journal) {
    auto expected = *a.journal;
    expected.companies = nonEmpty(expected.companies);
    ASSERT_TRUE(b.journal);
    EXPECT_EQ(expected, *b.journal);
  }
  if (a.stickyNote) {
    ASSERT_TRUE(b.stickyNote);
    EXPECT_EQ(*a.stickyNote, *b.stickyNote);
  }
  // An absent or empty member list is not compared; member ids likewise only when the source has
  // some.
  if (a.distListMembers && !a.distListMembers->empty()) EXPECT_EQ(a.distListMembers, b.distListMembers);
  if (!a.distListMemberIds.empty()) EXPECT_EQ(a.distListMemberIds, b.distListMemberIds);
  // Attachments: names, bytes, embedded messages to any depth.
  std::size_t k = 0;
  for (const auto& x : a.attachments) {
    // An attachment with neither embedded message nor data is left out unless its method is absent
    // or 1, and k is not advanced for it; one with no method and no data is kept and must read
    // back with empty bytes.
    if (!x.embedded && !x.data && x.method && *x.method != 1) continue;  // left out, counted
    ASSERT_LT(k, b.attachments.size());
    const auto& y = b.attachments[k++];
    if (x.embedded) {
      ASSERT_TRUE(y.embedded);
      // Embedded messages are compared by the same rules, recursively, together with their
      // exception replace times.
      expectSame(*x.embedded, *y.embedded, where + " > embedded");
      EXPECT_EQ(x.exceptionReplaceTime, y.exceptionReplaceTime);
      continue;
    }
    EXPECT_EQ(x.data.value_or(Bytes{}), y.data.value_or(Bytes{}));
    if (x.longFilename) EXPECT_EQ(x.longFilename, y.longFilename);
    EXPECT_EQ(x.contentId, y.contentId);
    EXPECT_EQ(x.mimeTag, y.mimeTag);
  }
  EXPECT_EQ(k, b.attachments.size());
}

// Loads every message of a fixture, writes each through writeItem into one folder of a new store
// of the given layout, reopens that store with the same loader and compares item i with what came
// back under the node id recorded for it; a missing fixture skips the test.
void roundTrip(const std::string& fixturePath, store::LayoutKind target) {
  const auto source = qm::test::fixture(fixturePath);
  if (source.empty()) GTEST_SKIP() << "fixture missing: " << fixturePath;
  auto in = RecordLoader::open(source);
  ASSERT_TRUE(in);
  std::vector<ItemRecord> records;
  for (const auto nid : in->messages()) records.push_back(in->load(nid));
  ASSERT_FALSE(records.empty());

  TempDir dir;
  const auto file = dir.path / "out.pst";
  std::vector<store::NodeId> written;
  {
    PstStoreOptions options;
    options.ndb.layout = target;
    auto pst = PstStore::create(file, options);
    const auto folder = pst->createFolder(pst->ipmSubtree(), "All", "IPF.Note");
    for (const auto& r : records) {
      WriteSummary s;
      const auto message = writeItem(r, {}, s);
      // The failure message reads notes.front() only when the expectation fails, and then notes is
      // non-empty.
      EXPECT_TRUE(s.notes.empty() || s.failed == 0) << s.notes.front();
      // written[i] belongs to records[i]; the read-back loop relies on this order.
      written.push_back(pst->addMessage(folder, message).nid);
    }
    pst->close();
  }
  auto out = RecordLoader::open(file);
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ItemRecord back = out->load(written[i]);
    std::ostringstream where;
    where << fixturePath << " item " << i << " (" << records[i].messageClass.value_or("?") << ")";
    expectSame(records[i], back, where.str());
  }
}

class RealRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RealRoundTrip, UnicodeTarget) { roundTrip(GetParam(), store::LayoutKind::Unicode); }
// The sample texts are Western: an ANSI store (code page 1252) holds them all.
TEST_P(RealRoundTrip, AnsiTarget) { roundTrip(GetParam(), store::LayoutKind::Ansi); }

INSTANTIATE_TEST_SUITE_P(Fixtures, RealRoundTrip,
                         ::testing::Values("pst-unicode/java-libpst__dist-list.pst",
                                           "pst-unicode/pstreader-swift__hughbe_Outlook.pst",
                                           "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst",
                                           "pst-unicode/aspose-net__SampleContacts.pst",
                                           "pst-unicode/pstsdk__submessage.pst", "pst-ansi/pstsdk__sample2.pst"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores:
                           // "java-libpst__dist-list.pst" becomes "java_libpst__dist_list".
                           std::string n = fs::path(info.param).stem().string();
                           for (auto& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace qm::writers::test

namespace qm::writers::test {
namespace {

// The recurring appointment of dist-list.pst keeps its series and its two
// exceptions; readpst reads the recurrence blob we wrote into a rule.
TEST(RealRoundTripSeries, RecurringAppointmentKeepsItsExceptions) {
  const auto source = qm::test::fixture("pst-unicode/java-libpst__dist-list.pst");
  if (source.empty()) GTEST_SKIP() << "fixture missing";
  auto in = RecordLoader::open(source);
  ASSERT_TRUE(in);
  std::optional<ItemRecord> series;
  // With several appointments carrying a recurrence blob, the last one read is kept.
  for (const auto nid : in->messages()) {
    auto r = in->load(nid);
    if (r.classCode == ItemClassCode::Appointment && r.appointment && r.appointment->appointmentRecur)
      series = std::move(r);
  }
  ASSERT_TRUE(series);
  TempDir dir;
  const auto file = dir.path / "series.pst";
  store::NodeId nid;
  {
    auto pst = PstStore::create(file, {});
    const auto calendar = pst->createFolder(pst->ipmSubtree(), "Calendar", "IPF.Appointment");
    WriteSummary s;
    nid = pst->addMessage(calendar, writeAppointment(*series, {}, s)).nid;
    EXPECT_TRUE(s.complete());
    // The two exceptions are written as two embedded messages.
    EXPECT_EQ(s.embedded, 2);
    pst->close();
  }
  const ItemRecord back = RecordLoader::open(file)->load(nid);
  ASSERT_TRUE(back.appointment);
  EXPECT_EQ(back.appointment->appointmentRecur, series->appointment->appointmentRecur);
  EXPECT_EQ(back.appointment->recurring, series->appointment->recurring);
  // Each exception reads back as an attachment holding an embedded appointment with a start time.
  ASSERT_EQ(back.attachments.size(), 2u);
  for (const auto& a : back.attachments) {
    ASSERT_TRUE(a.embedded);
    EXPECT_EQ(a.embedded->classCode, ItemClassCode::Appointment);
    EXPECT_TRUE(a.embedded->appointment && a.embedded->appointment->startWhole);
  }
  // Without readpst installed the test ends here, passing on the checks above.
  if (std::system("command -v readpst >/dev/null 2>&1") != 0) return;
  fs::create_directory(dir.path / "out");
  ASSERT_EQ(
      std::system(
          ("readpst -j 0 -o '" + (dir.path / "out").string() + "' '" + file.string() + "' >/dev/null 2>&1").c_str()),
      0);
  // The Calendar folder's items are read from this file as iCalendar text; an RRULE line shows
  // readpst turned the recurrence blob into a rule.
  std::ifstream ics(dir.path / "out" / "Calendar.calendar");
  const std::string text((std::istreambuf_iterator<char>(ics)), {});
  EXPECT_NE(text.find("RRULE:"), std::string::npos) << text;
}

}  // namespace
}  // namespace qm::writers::test
