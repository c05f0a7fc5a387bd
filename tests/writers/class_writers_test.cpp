// The appointment, contact, journal, sticky-note, task and distribution-list
// writers on hand-built records: each class's fields under their properties.
#include <gtest/gtest.h>

#include "base/text.h"
#include "store/messaging/pc_parser.h"
#include "writer_test_support.h"
#include "writers/item_writers.h"
#include "writers/split_filter.h"

namespace qm::writers::test {
namespace {

using store::PSETID_Address;
using store::PSETID_Appointment;
using store::PSETID_Common;
using store::PSETID_Log;
using store::PSETID_Note;
using store::PSETID_Task;

// Finds a named property by its property-set GUID and numeric lid, with the third NamedProperty
// member left empty. The tests below compare the result with nullptr to check that a property was
// not written at all.
const PropValue* named(const MessageData& m, const Guid& set, std::uint32_t lid) {
  return m.properties.find(NamedProperty{set, lid, {}});
}

// Builds a weekly series with one moved occurrence and one attendee and writes it. Each field is
// then expected under its lid in the named set, with the same value and, where it matters, the
// same property type.
TEST(AppointmentWriter, RecurringSeriesWithTimeZoneAndExceptions) {
  ItemRecord r = recordOf(ItemClassCode::Appointment, "IPM.Appointment", "Weekly");
  auto& a = r.appointment.emplace();
  a.startWhole = kMarch2024;
  // The tick unit follows from the split-filter test, where 864000000000 ticks is one day. So
  // 36000000000 ticks is one hour, and the meeting ends an hour after it starts.
  a.endWhole = FileTime{kMarch2024.ticks + 36000000000ull};
  a.clipStart = k1955;    // a series from before 1970 ...
  a.clipEnd = kYear3500;  // ... that never ends
  a.recurring = 1;
  a.recurrenceType = 1;
  // The recurrence and time-zone blobs are opaque bytes. The checks at 398–400 require them to be
  // copied byte for byte, so the writer must not reinterpret them.
  a.appointmentRecur = Bytes{0x04, 0x30, 0x04, 0x30, 0x0B, 0x20};
  a.timeZoneStruct = Bytes(48, 0x11);
  a.timeZoneDefinitionRecur = Bytes(30, 0x22);
  a.timeZoneDescription = "(UTC+01:00) Amsterdam";
  a.busyStatus = 0;  // free is a value
  a.location = "Room 1";
  a.subType = 1;
  a.reminderSet = 1;
  a.reminderDelta = 15;
  ItemRecord exception =
      recordOf(ItemClassCode::Appointment, "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", "Weekly (moved)");
  // 6048000000000 ticks is seven days, so the exception stands for the occurrence one week after
  // the series start.
  exception.appointment.emplace().startWhole = FileTime{kMarch2024.ticks + 6048000000000ull};
  auto att = embeddedEntry(std::move(exception));
  att.hidden = true;
  att.attachmentFlags = 2;
  att.exceptionReplaceTime = FileTime{kMarch2024.ticks + 6048000000000ull};
  att.exceptionStartTime = FileTime{kMarch2024.ticks + 6048000000000ull};
  r.attachments.push_back(std::move(att));
  store::RecipientEntry attendee;
  attendee.displayName = "Ann";
  attendee.emailAddress = "ann@example.com";
  attendee.addressType = "SMTP";
  attendee.recipientType = store::RecipientType::To;
  r.recipients.push_back(attendee);
  // The display text names a second person who is not in the recipient table. The single recipient
  // expected at 408 shows that the table wins whenever it is present.
  r.envelope->displayTo = "Ann; Ignored Display Text";

  WriteSummary s;
  const MessageData m = writeAppointment(r, {}, s);
  EXPECT_EQ(ticks(named(m, PSETID_Appointment, 0x820D)), kMarch2024.ticks);
  EXPECT_EQ(ticks(named(m, PSETID_Appointment, 0x8235)), k1955.ticks);
  EXPECT_EQ(ticks(named(m, PSETID_Appointment, 0x8236)), kYear3500.ticks);
  // The recurring flag is written twice: under the appointment lid 0x8223 and under the common
  // isRecurringName property (396).
  EXPECT_EQ(named(m, PSETID_Appointment, 0x8223)->asInteger(), 1);
  EXPECT_EQ(m.properties.find(isRecurringName())->asInteger(), 1);
  EXPECT_EQ(named(m, PSETID_Appointment, 0x8231)->asInteger(), 1);
  EXPECT_EQ(*named(m, PSETID_Appointment, 0x8216)->asBinary(), *a.appointmentRecur);
  EXPECT_EQ(*named(m, PSETID_Appointment, 0x8233)->asBinary(), *a.timeZoneStruct);
  EXPECT_EQ(*named(m, PSETID_Appointment, 0x8260)->asBinary(), *a.timeZoneDefinitionRecur);
  EXPECT_EQ(*named(m, PSETID_Appointment, 0x8234)->asString(), "(UTC+01:00) Amsterdam");
  EXPECT_EQ(named(m, PSETID_Appointment, 0x8205)->asInteger(), 0);
  // Only the type is checked here: 0x8215 must come out as a Boolean, not as the integer it was
  // stored as.
  EXPECT_EQ(named(m, PSETID_Appointment, 0x8215)->type(), mailstore::PropType::Boolean);
  EXPECT_EQ(*named(m, PSETID_Appointment, 0x8208)->asString(), "Room 1");
  EXPECT_EQ(named(m, PSETID_Common, 0x8503)->asInteger(), 1);
  EXPECT_EQ(named(m, PSETID_Common, 0x8501)->asInteger(), 15);
  // Attendees from the recipient table, not from the display text.
  ASSERT_EQ(m.recipients.size(), 1u);
  EXPECT_EQ(text(m.recipients[0], tags::PidTagEmailAddress), "ann@example.com");
  // The exception is the embedded message of the series, with its attachment properties.
  ASSERT_EQ(m.attachments.size(), 1u);
  const auto& ex = m.attachments[0];
  ASSERT_TRUE(ex.embedded);
  EXPECT_EQ(text(ex.embedded->properties, tags::PidTagMessageClass),
            "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}");
  EXPECT_EQ(integer(ex.properties, tags::PidTagAttachmentHidden), 1);
  EXPECT_EQ(integer(ex.properties, tag::PidTagAttachmentFlags), 2);
  EXPECT_EQ(ticks(ex.properties.find(tag::PidTagExceptionReplaceTime.id)), kMarch2024.ticks + 6048000000000ull);
  // complete() on the summary means the writer reported nothing as dropped or cut short for this
  // record.
  EXPECT_TRUE(s.complete());
}

TEST(AppointmentWriter, DisplayTextAttendeesOnlyWithoutARecipientTable) {
  ItemRecord r = recordOf(ItemClassCode::Appointment, "IPM.Appointment", "Lunch");
  r.envelope->displayTo = "Ann; Bob <bob@example.com>; ";
  WriteSummary s;
  const MessageData m = writeAppointment(r, {}, s);
  ASSERT_EQ(m.recipients.size(), 2u);
  EXPECT_EQ(text(m.recipients[0], tags::PidTagDisplayName), "Ann");
  EXPECT_EQ(text(m.recipients[1], tags::PidTagEmailAddress), "bob@example.com");
}

TEST(ContactWriter, FieldsPictureAndDisplayName) {
  ItemRecord r = recordOf(ItemClassCode::Contact, "IPM.Contact.Vendor", "Jane Roe");
  auto& c = r.contact.emplace();
  c.givenName = "Jane";
  c.surname = "Roe";
  c.birthday = k1955;  // before 1970: kept
  c.emailAddress = "jane@example.com";
  c.email1AddressType = "SMTP";
  c.businessTelephoneNumber = "+1 555 0100";
  c.workAddressPostalCode = "1234 AB";
  c.workAddressCountry = "Netherlands";
  c.businessCountry = "NL";
  c.gender = 1;
  // Empty strings inside multi-valued lists are dropped, not written. {"Kim", "", "Lee"} comes out
  // as {"Kim", "Lee"} at 466, and the keywords likewise at 469.
  c.childrensNames = {"Kim", "", "Lee"};
  // An importance of zero must still be written, as 458 checks; it is not treated as unset.
  r.envelope->importance = 0;
  r.envelope->keywords = {"Work", "", "VIP"};
  r.creationTime = kMarch2024;
  // The first attachment named ContactPicture.jpg, compared regardless of case, becomes the hidden
  // contact photo and sets 0x8015. The second match at 450 gets no photo property (475).
  r.attachments.push_back(fileEntry("ContactPicture.jpg", Bytes(600, 0xFF)));
  r.attachments.push_back(fileEntry("contactpicture.JPG", Bytes(10, 0xEE)));  // a second one stays a file
  WriteSummary s;
  // CompressAttachments is on, yet 474 expects the photo's 600 bytes unchanged.
  const MessageData m = writeContact(r, {Compaction::CompressAttachments, {}}, s);
  EXPECT_EQ(text(m.properties, tags::PidTagMessageClass), "IPM.Contact.Vendor");  // custom form kept
  EXPECT_EQ(text(m.properties, tags::PidTagDisplayName), "Jane Roe");
  EXPECT_EQ(text(m.properties, PropTag{0x3A06, PropType::String}), "Jane");
  EXPECT_EQ(ticks(m.properties.find(0x3A42)), k1955.ticks);
  EXPECT_EQ(ticks(m.properties.find(tags::PidTagCreationTime.id)), kMarch2024.ticks);
  EXPECT_EQ(integer(m.properties, tags::PidTagImportance), 0);
  EXPECT_EQ(*named(m, PSETID_Address, 0x8083)->asString(), "jane@example.com");
  EXPECT_EQ(*named(m, PSETID_Address, 0x8048)->asString(), "1234 AB");
  EXPECT_EQ(*named(m, PSETID_Address, 0x8049)->asString(), "Netherlands");
  EXPECT_EQ(text(m.properties, PropTag{0x3A26, PropType::String}), "NL");
  EXPECT_EQ(integer(m.properties, PropTag{0x3A4D, PropType::Int16}), 1);
  const auto* children = m.properties.find(0x3A58);
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(std::get<std::vector<std::string>>(children->data()), (std::vector<std::string>{"Kim", "Lee"}));
  const auto* keywords = m.properties.find(keywordsName());
  ASSERT_NE(keywords, nullptr);
  EXPECT_EQ(std::get<std::vector<std::string>>(keywords->data()), (std::vector<std::string>{"Work", "VIP"}));
  EXPECT_EQ(named(m, PSETID_Address, 0x8015)->asInteger(), 1);  // PidLidHasPicture
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(integer(m.attachments[0].properties, tag::PidTagAttachmentContactPhoto), 1);
  EXPECT_EQ(integer(m.attachments[0].properties, tags::PidTagAttachmentHidden), 1);
  EXPECT_EQ(m.attachments[0].data, Bytes(600, 0xFF));  // the photo is never zipped
  EXPECT_EQ(m.attachments[1].properties.find(tag::PidTagAttachmentContactPhoto.id), nullptr);
}

// The record has no stored display name, so the writer joins given name and surname with a single
// space.
TEST(ContactWriter, DisplayNameFromTheNamesWhenNotStored) {
  ItemRecord r;
  r.classCode = ItemClassCode::Contact;
  auto& c = r.contact.emplace();
  c.givenName = "Ada";
  c.surname = "Lovelace";
  WriteSummary s;
  EXPECT_EQ(text(writeContact(r, {}, s).properties, tags::PidTagDisplayName), "Ada Lovelace");
}

// The 0x8056 list is kept as stored bytes of either width; it goes out as a
// text list of the target's width, with its 0x8057 number.
TEST(ContactWriter, List8056AndNumber8057FromStoredBytesOfEitherWidth) {
  // Each case pairs the stored 0x8056 bytes with the code page used to read 8-bit text and the
  // texts expected back.
  struct Case {
    const char* what;
    Bytes stored;
    std::uint32_t codePage;
    std::vector<std::string> expected;
  };
  // encodeMultiValuedText takes the texts, then true for UTF-16 or false for 8-bit, then a code
  // page. The second case's elements both have even byte lengths, so the writer cannot tell 8-bit
  // from UTF-16 by length alone.
  const Case cases[] = {
      {"UTF-16",
       qm::encodeMultiValuedText({"ldap.example.com", "dir.example.org"}, true, 0),
       0,
       {"ldap.example.com", "dir.example.org"}},
      {"8-bit, even sizes",
       qm::encodeMultiValuedText({"ab.example.net", "xy"}, false, 1252),
       1252,
       {"ab.example.net", "xy"}},
      {"8-bit in CP932",
       qm::encodeMultiValuedText({"\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x90"}, false, 932),
       932,
       {"\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x90"}},
      {"empty element left out",
       qm::encodeMultiValuedText({"a.example", "", "b.example"}, true, 0),
       0,
       {"a.example", "b.example"}},
  };
  for (const auto& c : cases) {
    ItemRecord r = recordOf(ItemClassCode::Contact, "IPM.Contact", "Directory user");
    r.contact.emplace().namedProp8056 = c.stored;
    r.contact->namedProp8057 = 1;
    // The record's text code page is what decodes the 8-bit stored lists. The UTF-16 cases leave
    // it at 0.
    r.textCodePage = c.codePage;
    WriteSummary s;
    const MessageData m = writeContact(r, {}, s);
    const auto* list = named(m, PSETID_Address, 0x8056);
    ASSERT_NE(list, nullptr) << c.what;
    // Whatever width came in, the list goes out typed MvString, and the empty middle element of
    // the last case is dropped.
    EXPECT_EQ(list->type(), PropType::MvString) << c.what;
    EXPECT_EQ(std::get<std::vector<std::string>>(list->data()), c.expected) << c.what;
    EXPECT_EQ(named(m, PSETID_Address, 0x8057)->asInteger(), 1) << c.what;
  }
  // Without stored 8056 bytes neither 0x8056 nor 0x8057 appears, even though the contact part
  // exists.
  ItemRecord none = recordOf(ItemClassCode::Contact, "IPM.Contact", "No list");
  none.contact.emplace().givenName = "No";
  WriteSummary s;
  const MessageData m = writeContact(none, {}, s);
  EXPECT_EQ(named(m, PSETID_Address, 0x8056), nullptr);
  EXPECT_EQ(named(m, PSETID_Address, 0x8057), nullptr);
}

TEST(JournalWriter, LogFieldsAndCompanies) {
  ItemRecord r = recordOf(ItemClassCode::Journal, "IPM.Activity", "Call");
  auto& j = r.journal.emplace();
  j.logStart = k1955;
  j.logEnd = kMarch2024;
  // A zero duration is still written, as 0 under 0x8707 (550).
  j.logDuration = 0;
  j.logType = "Phone call";
  j.companies = std::vector<std::string>(60, "Acme");  // no count limit
  j.sideEffects = 0;
  WriteSummary s;
  const MessageData m = writeJournal(r, {}, s);
  EXPECT_EQ(text(m.properties, tags::PidTagMessageClass), "IPM.Activity");
  EXPECT_EQ(ticks(named(m, PSETID_Log, 0x8706)), k1955.ticks);
  EXPECT_EQ(ticks(named(m, PSETID_Log, 0x8708)), kMarch2024.ticks);
  EXPECT_EQ(named(m, PSETID_Log, 0x8707)->asInteger(), 0);
  // The log type is written under two lids, 0x8700 and 0x8712, both checked with the same text.
  EXPECT_EQ(*named(m, PSETID_Log, 0x8700)->asString(), "Phone call");
  EXPECT_EQ(*named(m, PSETID_Log, 0x8712)->asString(), "Phone call");
  // All 60 companies are kept; the writer applies no count limit to the list.
  EXPECT_EQ(std::get<std::vector<std::string>>(named(m, PSETID_Common, 0x8539)->data()).size(), 60u);
}

TEST(StickyNoteWriter, EveryColourAndPositionAsStored) {
  // Loops over note colours 0 to 4, checking that each is written as stored along with the
  // unchanged position and size.
  for (int colour = 0; colour <= 4; ++colour) {
    ItemRecord r = recordOf(ItemClassCode::StickyNote, "IPM.StickyNote", "note");
    auto& n = r.stickyNote.emplace();
    n.noteColor = colour;
    n.noteX = 0;
    // A negative position is kept as -5, not clamped to zero (570).
    n.noteY = -5;
    n.noteWidth = 200;
    n.noteHeight = 166;
    r.lastModificationTime = kMarch2024;
    WriteSummary s;
    const MessageData m = writeStickyNote(r, {}, s);
    EXPECT_EQ(named(m, PSETID_Note, 0x8B00)->asInteger(), colour);
    EXPECT_EQ(named(m, PSETID_Note, 0x8B04)->asInteger(), 0);
    EXPECT_EQ(named(m, PSETID_Note, 0x8B05)->asInteger(), -5);
    EXPECT_EQ(named(m, PSETID_Note, 0x8B02)->asInteger(), 200);
    EXPECT_EQ(ticks(m.properties.find(tags::PidTagLastModificationTime.id)), kMarch2024.ticks);
  }
}

TEST(TaskWriter, TaskFieldsWithTheirTypes) {
  ItemRecord r = recordOf(ItemClassCode::Task, "IPM.Task.Custom", "Do it");
  auto& t = r.task.emplace();
  t.taskStatus = 0;
  // Percent complete must come out as a Double holding exactly 0.5 (594–595).
  t.percentComplete = 0.5;
  t.taskDueDate = kYear3500;
  t.taskStartDate = k1955;
  // An empty owner is still written, as an empty string (598).
  t.taskOwner = "";
  t.taskComplete = 0;
  t.taskEstimatedEffort = 120;
  r.envelope->importance = 2;
  // The private flag is read from the record's appointment part even for a task. It yields both
  // the common 0x8506 = 1 and a sensitivity of 2 (602–603).
  r.appointment.emplace().isPrivate = 1;
  WriteSummary s;
  const MessageData m = writeTask(r, {}, s);
  EXPECT_EQ(text(m.properties, tags::PidTagMessageClass), "IPM.Task.Custom");
  EXPECT_EQ(named(m, PSETID_Task, 0x8101)->asInteger(), 0);
  const auto* percent = named(m, PSETID_Task, 0x8102);
  ASSERT_NE(percent, nullptr);
  EXPECT_EQ(percent->type(), mailstore::PropType::Double);
  EXPECT_EQ(std::get<double>(percent->data()), 0.5);
  EXPECT_EQ(ticks(named(m, PSETID_Task, 0x8105)), kYear3500.ticks);
  EXPECT_EQ(ticks(named(m, PSETID_Task, 0x8104)), k1955.ticks);
  EXPECT_EQ(*named(m, PSETID_Task, 0x811F)->asString(), "");
  EXPECT_EQ(named(m, PSETID_Task, 0x811C)->type(), mailstore::PropType::Boolean);
  EXPECT_EQ(named(m, PSETID_Task, 0x8111)->asInteger(), 120);
  // The private marking.
  EXPECT_EQ(named(m, PSETID_Common, 0x8506)->asInteger(), 1);
  EXPECT_EQ(integer(m.properties, tags::PidTagSensitivity), 2);

  // A task record carrying a non-task class such as IPM.Note is written as IPM.Task, while
  // IPM.Task.Custom above is kept as it is.
  ItemRecord foreign = recordOf(ItemClassCode::Task, "IPM.Note", "odd");
  WriteSummary s2;
  EXPECT_EQ(text(writeTask(foreign, {}, s2).properties, tags::PidTagMessageClass), "IPM.Task");
}

// Three hundred members with no stored ids: the writer builds one one-off entry id per member
// under 0x8054, and 0x8055 must be present too.
TEST(DistListWriter, MembersKeepTheirEntryIds) {
  ItemRecord r = recordOf(ItemClassCode::DistList, "IPM.DistList", "Team");
  std::vector<store::DistListMember> members;
  for (int i = 0; i < 300; ++i)
    members.push_back({"M" + std::to_string(i), "SMTP", "m" + std::to_string(i) + "@x.org"});
  r.distListMembers = members;
  WriteSummary s;
  const MessageData m = writeDistList(r, {}, s);
  const auto* oneOffs = named(m, PSETID_Address, 0x8054);
  const auto* ids = named(m, PSETID_Address, 0x8055);
  ASSERT_NE(oneOffs, nullptr);
  ASSERT_NE(ids, nullptr);
  const auto& list = std::get<std::vector<Bytes>>(oneOffs->data());
  ASSERT_EQ(list.size(), 300u);
  // Read back with the reader's parser: the same members.
  Bytes packed;
  {
    // Packs the written ids into the layout parseOneOffMembers reads. That layout is a
    // little-endian 32-bit count, one 32-bit offset per entry measured from the buffer start, then
    // the entries back to back. With two entries of 10 and 20 bytes the header is 12 bytes, so the
    // offsets are 12 and 22.
    const auto n = static_cast<std::uint32_t>(list.size());
    appendLe32(packed, n);
    std::uint32_t offset = 4 + 4 * n;
    for (const auto& e : list) {
      appendLe32(packed, offset);
      offset += static_cast<std::uint32_t>(e.size());
    }
    for (const auto& e : list) packed.insert(packed.end(), e.begin(), e.end());
  }
  // Parsed with code page 1252, the entries must give back the same members in the same order.
  EXPECT_EQ(store::parseOneOffMembers(packed, 1252), members);
  // 0x8053 carries the name given to recordOf, here "Team".
  EXPECT_EQ(*named(m, PSETID_Address, 0x8053)->asString(), "Team");

  // Stored member ids (a wrapped entry id of a contact) are written as they are.
  ItemRecord stored = recordOf(ItemClassCode::DistList, "IPM.DistList", "Mixed");
  // With stored ids present, both lists and the checksum under 0x804C pass through unchanged
  // instead of being rebuilt. The first list deliberately mixes a stored id with a one-off id.
  const Bytes wrapped = {0,    0,    0, 0,    0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                         0xA4, 0xA9, 0, 0xAA, 0,    0x47, 0xFA, 0xA4, 0xC3, 1,    2,    3};
  const Bytes oneOff = store::encodeOneOffEntryId({"Ann", "SMTP", "a@x"}, true, 1252);
  stored.distListMemberIds = {wrapped, oneOff};
  stored.distListOneOffIds = {oneOff, oneOff};
  stored.distListChecksum = 0x1234;
  WriteSummary s2;
  const MessageData m2 = writeDistList(stored, {}, s2);
  EXPECT_EQ(std::get<std::vector<Bytes>>(named(m2, PSETID_Address, 0x8055)->data()), stored.distListMemberIds);
  EXPECT_EQ(std::get<std::vector<Bytes>>(named(m2, PSETID_Address, 0x8054)->data()), stored.distListOneOffIds);
  EXPECT_EQ(named(m2, PSETID_Address, 0x804C)->asInteger(), 0x1234);
}

// Each class code with an otherwise empty record gets its default message class. Other falls back
// to IPM.Note, the same as mail.
TEST(ItemWriter, DispatchesByClass) {
  struct Case {
    ItemClassCode code;
    const char* expectedClass;
  } cases[] = {{ItemClassCode::Mail, "IPM.Note"},
               {ItemClassCode::Appointment, "IPM.Appointment"},
               {ItemClassCode::Contact, "IPM.Contact"},
               {ItemClassCode::Journal, "IPM.Activity"},
               {ItemClassCode::StickyNote, "IPM.StickyNote"},
               {ItemClassCode::Task, "IPM.Task"},
               {ItemClassCode::DistList, "IPM.DistList"},
               {ItemClassCode::Other, "IPM.Note"}};
  for (const auto& c : cases) {
    ItemRecord r;
    r.classCode = c.code;
    WriteSummary s;
    EXPECT_EQ(text(writeItem(r, {}, s).properties, tags::PidTagMessageClass), c.expectedClass);
  }
}

// ---- Split selection --------------------------------------------------------

TEST(SplitFilter, OneCalendarDayRuleForEveryClass) {
  // onDay covers only the local calendar day of t. next and before are made by shifting that day's
  // number by one, so after begins the following day and upTo ends the day before.
  const FileTime t = kMarch2024;
  const CalendarDay day = localDay(t);
  const CalendarDay next{day.year, day.month, day.day + 1};
  const CalendarDay before{day.year, day.month, day.day - 1};
  SplitRule onDay{std::nullopt, day, day, {}};
  SplitRule after{std::nullopt, next, std::nullopt, {}};
  SplitRule upTo{std::nullopt, std::nullopt, before, {}};

  // Mail is dated by its delivery time.
  ItemRecord mail = mailRecord("m");
  mail.envelope->messageDeliveryTime = t;
  EXPECT_TRUE(passesSplitFilter(mail, onDay));  // both ends inclusive
  EXPECT_FALSE(passesSplitFilter(mail, after));
  EXPECT_FALSE(passesSplitFilter(mail, upTo));
  ItemRecord undated = mailRecord("u");
  // A mail with no delivery time fails a dated rule.
  EXPECT_FALSE(passesSplitFilter(undated, onDay));

  ItemRecord appt = recordOf(ItemClassCode::Appointment, "IPM.Appointment", "a");
  appt.appointment.emplace().startWhole = FileTime{t.ticks + 864000000000ull};  // the next day
  appt.envelope->clientSubmitTime = t;
  EXPECT_TRUE(passesSplitFilter(appt, onDay));  // the submit time counts
  EXPECT_TRUE(passesSplitFilter(appt, after));  // so does the start
  // A task with an empty task part carries no date and fails the rule.
  ItemRecord task = recordOf(ItemClassCode::Task, "IPM.Task", "t");
  task.task.emplace();
  EXPECT_FALSE(passesSplitFilter(task, onDay));                                // dated nothing
  // This journal has no journal part, yet it passes the dated rule.
  ItemRecord journal = recordOf(ItemClassCode::Journal, "IPM.Activity", "j");  // no journal data
  EXPECT_TRUE(passesSplitFilter(journal, onDay));
  // A contact passes the after rule, which its dates are not checked against.
  ItemRecord contact = recordOf(ItemClassCode::Contact, "IPM.Contact", "c");
  EXPECT_TRUE(passesSplitFilter(contact, after));
}

TEST(SplitFilter, ChosenAddressesForMailOnly) {
  SplitRule chosen{std::nullopt, std::nullopt, std::nullopt, {"Boss@Example.com"}};
  ItemRecord from = mailRecord("f");
  from.envelope->sentRepresentingEmailAddress = "boss@example.com";
  EXPECT_TRUE(passesSplitFilter(from, chosen));
  ItemRecord to = mailRecord("t");
  store::RecipientEntry r;
  r.displayName = "Boss";
  r.smtpAddress = "BOSS@example.com";
  to.recipients.push_back(r);
  EXPECT_TRUE(passesSplitFilter(to, chosen));
  ItemRecord other = mailRecord("o");
  // A display text alone, with no address matching, does not pass.
  other.envelope->displayTo = "Someone Else";
  EXPECT_FALSE(passesSplitFilter(other, chosen));
  // The address rule applies only to mail, so a sticky note passes it unchecked.
  ItemRecord note = recordOf(ItemClassCode::StickyNote, "IPM.StickyNote", "n");
  EXPECT_TRUE(passesSplitFilter(note, chosen));
}

}  // namespace
}  // namespace qm::writers::test
