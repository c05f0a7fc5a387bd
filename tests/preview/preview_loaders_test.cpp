// The preview loaders on small item records: the fields a mail row shows,
// the date it is listed under, the body the pane shows, attachments held in
// memory, contact cards, task and note entries, and the summary lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "preview/loaders.h"
#include "preview/local_time.h"
#include "rtf/lzfu.h"

namespace qm::preview {
namespace {

using store::ItemClassCode;
using store::ItemRecord;
using store::RecipientType;

// Copies the characters byte for byte, with no encoding applied.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// timegm reads the fields as UTC whatever TZ is set to, so these times do not depend on
// ScopedTimeZone.
FileTime utc(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // Dereferences without a check; each time used here must convert to a FileTime.
  return *unixSecondsToFileTime(timegm(&t));
}

store::RecipientEntry recipient(RecipientType type, std::optional<std::string> name, std::string address) {
  store::RecipientEntry r;
  r.recipientType = type;
  r.addressType = "SMTP";
  r.displayName = std::move(name);
  r.emailAddress = std::move(address);
  return r;
}

// The envelope is created up front because the tests below write into it through `->`.
ItemRecord mail() {
  ItemRecord r;
  r.classCode = ItemClassCode::Mail;
  r.envelope.emplace();
  return r;
}

// Sets TZ for one scope and restores it.
class ScopedTimeZone {
 public:
  // tzset must run after setenv so the C library reads the new zone before the next local-time
  // call.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Restores the earlier value, or removes TZ if none was set, and calls tzset again so later
  // tests see the old zone.
  ~ScopedTimeZone() {
    if (m_old)
      setenv("TZ", m_old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> m_old;
};

// std::get throws std::bad_variant_access if the record was not listed as a mail.
const MailRow& rowOf(const ListedRecord& listed) { return std::get<MailRow>(listed.details); }

// To is built from To recipients only (Cc is skipped), joined with ";" and no space, each by
// display name or else address. With none, it falls back to displayTo, then received-representing,
// then received-by.
TEST(MailRowTest, ToJoinsCompleteRecipientsAndFallsBackToEnvelopeTexts) {
  struct Case {
    const char* name;
    std::vector<store::RecipientEntry> recipients;
    store::OptText displayTo, receivedRepresenting, receivedBy;
    std::string to;
  } cases[] = {
      {"joined To names, not displayTo",
       {recipient(RecipientType::To, "Ann", "ann@x"), recipient(RecipientType::Cc, "Cid", "cid@x"),
        recipient(RecipientType::To, "Bob", "bob@x")},
       "Stale",
       {},
       {},
       "Ann;Bob"},
      {"empty display name gives the address",
       {recipient(RecipientType::To, "", "ann@x"), recipient(RecipientType::To, "Bob", "bob@x")},
       {},
       {},
       {},
       "ann@x;Bob"},
      {"no complete To recipient: displayTo",
       {recipient(RecipientType::Cc, "Cid", "cid@x")},
       "Ann; Bob",
       {},
       {},
       "Ann; Bob"},
      {"received-representing before received-by", {}, {}, "rep@x", "by@x", "rep@x"},
      {"received-by last", {}, {}, {}, "by@x", "by@x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRecord r = mail();
    r.recipients = c.recipients;
    r.envelope->displayTo = c.displayTo;
    r.envelope->receivedRepresentingEmailAddress = c.receivedRepresenting;
    r.envelope->receivedByEmailAddress = c.receivedBy;
    EXPECT_EQ(rowOf(listRecord({}, r)).to, c.to);
  }
}

// Importance 2 marks high importance. Only bit 1 of the flags decides read: 0x10 and 0x8 alone
// leave the mail unread, and missing flags show as read. A sent-representing name is preferred
// over the sender name.
TEST(MailRowTest, SenderSubjectReadBitAndImportance) {
  struct Case {
    const char* name;
    store::OptText sentRepresenting, sender;
    store::OptInt flags, importance;
    std::string from;
    bool unread, high;
  } cases[] = {
      {"short sent-representing name is kept", "Bob", "Robert Sender", 1, 1, "Bob", false, false},
      {"sender name when no sent-representing", {}, "Robert Sender", 0, 2, "Robert Sender", true, true},
      {"unread with has-attachment bit", "A", {}, 0x10, 0, "A", true, false},
      {"read with has-attachment bit", "A", {}, 0x11, {}, "A", false, false},
      {"unsent bit alone is unread", "A", {}, 0x8, {}, "A", true, false},
      {"no flags: shown read", {}, {}, {}, {}, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRecord r = mail();
    r.envelope->sentRepresentingName = c.sentRepresenting;
    r.envelope->senderName = c.sender;
    r.envelope->messageFlags = c.flags;
    r.envelope->importance = c.importance;
    const MailRow row = rowOf(listRecord({}, r));
    EXPECT_EQ(row.from, c.from);
    EXPECT_EQ(row.unread, c.unread);
    EXPECT_EQ(row.highImportance, c.high);
  }
  ItemRecord topicOnly = mail();
  // An empty subject lets the conversation topic stand in.
  topicOnly.envelope->subject = store::SubjectInfo{};
  topicOnly.envelope->conversationTopic = "Topic";
  EXPECT_EQ(rowOf(listRecord({}, topicOnly)).subject, "Topic");
}

// The order is displayTo, then the sender, then displayCc as one text, then Cc and Bcc recipients
// by name or else address.
TEST(MailRowTest, CorrespondentsNameEveryoneOnceInOrder) {
  ItemRecord r = mail();
  r.envelope->displayTo = "Ann";
  r.envelope->sentRepresentingName = "Rep";
  r.envelope->displayCc = "c1@x; c2@x";
  r.recipients = {recipient(RecipientType::Cc, "Cid", "cid@x"), recipient(RecipientType::Bcc, "", "hidden@x")};
  EXPECT_EQ(rowOf(listRecord({}, r)).correspondents,
            (std::vector<std::string>{"Ann", "Rep", "c1@x; c2@x", "Cid", "hidden@x"}));
}

TEST(MailDateTest, SubmitThenDeliveryThenConversationIndex) {
  const FileTime submit = utc(2023, 3, 14, 9, 5);
  const FileTime delivery = utc(2023, 3, 15, 10, 0);
  // A conversation index whose header block carries 2021-06-01 12:00 (the
  // low 16 bits of the time are not kept).
  const FileTime indexed = utc(2021, 6, 1, 12, 0);
  // The header sits in the first 22 bytes. Bytes 0..5 carry bits 63..16 of the FILETIME in
  // big-endian order (shift 56, 48, ..., 16), so the low 16 bits are lost, as indexedKept shows.
  Bytes index(22, 0);
  for (int i = 0; i < 6; ++i)
    index[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(indexed.ticks >> (56 - 8 * i));
  const FileTime indexedKept{indexed.ticks & ~0xFFFFull};
  struct Case {
    const char* name;
    store::OptTime submit, delivery;
    store::OptBytes index;
    std::optional<FileTime> date;
  } cases[] = {
      {"submit time first", submit, delivery, index, submit},
      {"delivery time when no submit time", {}, delivery, index, delivery},
      {"conversation index header", {}, {}, index, indexedKept},
      {"index shorter than its header block", {}, {}, Bytes(index.begin(), index.begin() + 21), {}},
      {"year 4501 is no date", utc(4501, 1, 1, 0, 0), {}, {}, {}},
      {"a placeholder submit time gives way to delivery", utc(4501, 1, 1, 0, 0), delivery, {}, delivery},
      {"1965 is a date", utc(1965, 7, 4, 12, 0), {}, {}, utc(1965, 7, 4, 12, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRecord r = mail();
    r.envelope->clientSubmitTime = c.submit;
    r.envelope->messageDeliveryTime = c.delivery;
    r.envelope->conversationIndex = c.index;
    EXPECT_EQ(rowOf(listRecord({}, r)).date, c.date);
  }
}

// Each date is shown with the offset in force on that date. The year-4501 case gives empty
// strings.
TEST(LocalTimeTest, ListAndLongFormsUseTheDatesOwnOffset) {
  struct Case {
    const char* zone;
    FileTime time;
    const char* list;
    const char* longForm;
  } cases[] = {
      // Summer time in New York is UTC-4, winter time UTC-5, whatever the
      // season of the run.
      {"America/New_York", utc(2023, 7, 4, 16, 30), "Tue Jul 04 12:30:00 2023", "Tuesday, July 4, 2023 12:30:00"},
      {"America/New_York", utc(2023, 1, 10, 16, 30), "Tue Jan 10 11:30:00 2023", "Tuesday, January 10, 2023 11:30:00"},
      {"Asia/Kolkata", utc(2023, 1, 10, 16, 30), "Tue Jan 10 22:00:00 2023", "Tuesday, January 10, 2023 22:00:00"},
      {"UTC", utc(1965, 7, 4, 8, 0), "Sun Jul 04 08:00:00 1965", "Sunday, July 4, 1965 08:00:00"},
      {"UTC", utc(4501, 1, 1, 0, 0), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.list);
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(formatListDate(c.time), c.list);
    EXPECT_EQ(formatLongDate(c.time), c.longForm);
  }
  ScopedTimeZone zone("Asia/Kolkata");
  // Kolkata is UTC+5:30, so 20:00 UTC becomes 01:30 the next day, giving 2023-01-11.
  EXPECT_EQ(localDayKey(utc(2023, 1, 10, 20, 0)), "2023-01-11");
}

// --- Bodies -----------------------------------------------------------------

TEST(PreviewBodyTest, ChoosesHtmlThenRtfWithTextThenPlain) {
  // Every case has this plain body set, so it shows whenever HTML and RTF both give way.
  const std::string plain = "plain body";
  struct Case {
    const char* name;
    store::OptBytes html;
    store::OptBytes rtf;
    PreviewBody::Kind kind;
    std::string contains;
  } cases[] = {
      {"HTML before RTF", bytesOf("<html><body>H</body></html>"), rtf::compressRtf("{\\rtf1 R}"),
       PreviewBody::Kind::Html, "H"},
      {"a short RTF with text is shown", {}, rtf::compressRtf("{\\rtf1 short}"), PreviewBody::Kind::Rtf, "short"},
      {"an RTF without text leaves the plain body", {}, rtf::compressRtf("{\\rtf1 }"), PreviewBody::Kind::Text, plain},
      {"undecodable RTF leaves the plain body",
       {},
       bytesOf("not compressed rtf at all"),
       PreviewBody::Kind::Text,
       plain},
      {"fromhtml gives its HTML",
       {},
       rtf::compressRtf("{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag <p>}Encapsulated{\\*\\htmltag </p>}}"),
       PreviewBody::Kind::Html,
       "<p>Encapsulated</p>"},
      {"fromtext gives its text",
       {},
       rtf::compressRtf("{\\rtf1\\ansi\\fromtext Just text}"),
       PreviewBody::Kind::Text,
       "Just text"},
      {"uncompressed MELA RTF",
       {},
       rtf::storeRtfUncompressed("{\\rtf1 stored as is}"),
       PreviewBody::Kind::Rtf,
       "stored as is"},
      {"blank HTML gives way", bytesOf("  \r\n "), {}, PreviewBody::Kind::Text, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRecord r = mail();
    r.envelope->bodyHtml = c.html;
    r.envelope->rtfCompressed = c.rtf;
    r.envelope->body = plain;
    const PreviewBody body = previewBodyOf(r);
    EXPECT_EQ(body.kind, c.kind);
    // `contains` is checked as a substring, so wrapping added around the body does not matter.
    EXPECT_NE(body.content.find(c.contains), std::string::npos) << body.content;
  }
  // A mail with no HTML, RTF or plain body gives Kind::None.
  EXPECT_EQ(previewBodyOf(mail()).kind, PreviewBody::Kind::None);
}

TEST(PreviewBodyTest, HtmlIsDecodedWithItsCodePageAndLosesItsCharsetDeclaration) {
  ItemRecord r = mail();
  // "Привет" in Windows-1251, declared as something else.
  r.envelope->bodyHtml = bytesOf(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
      "<body>\xCF\xF0\xE8\xE2\xE5\xF2</body></html>");
  // The code page decides the decoding, not the charset the HTML declares, and that declaration is
  // removed from the result.
  r.envelope->internetCodepage = 1251;
  const PreviewBody body = previewBodyOf(r);
  ASSERT_EQ(body.kind, PreviewBody::Kind::Html);
  EXPECT_NE(body.content.find("Привет"), std::string::npos);
  EXPECT_EQ(body.content.find("charset"), std::string::npos);
}

// Attachment bytes are kept whole. The long filename wins over the short one. The first nameless
// attachment is named "fileno 0" even though it sits at position 1. An embedded item becomes its
// subject plus ".eml", typed message/rfc822.
TEST(PreviewAttachmentTest, KeepsEveryAttachmentWholeAndEmbeddedMailsAsEml) {
  ItemRecord r = mail();
  store::AttachmentEntry tiny;
  tiny.longFilename = "tiny.txt";
  tiny.filename = "TINY.TXT";
  tiny.data = bytesOf("12345");
  tiny.mimeTag = "text/plain";
  tiny.contentId = "img1@x";
  r.attachments.push_back(std::move(tiny));
  store::AttachmentEntry nameless;
  nameless.data = bytesOf("x");
  r.attachments.push_back(std::move(nameless));
  store::AttachmentEntry inner;
  inner.embedded = std::make_unique<ItemRecord>(mail());
  inner.embedded->envelope->subject = store::SubjectInfo{false, 0, "Inner"};
  inner.embedded->envelope->body = "inner body";
  r.attachments.push_back(std::move(inner));

  const ListedRecord listed = listRecord({}, r);
  EXPECT_EQ(listed.attachmentCount, 3u);

  const auto preview = itemPreviewOf(r);
  ASSERT_TRUE(preview);
  const auto& attachments = std::get<MailPreview>(*preview).attachments;
  ASSERT_EQ(attachments.size(), 3u);
  EXPECT_EQ(attachments[0], (PreviewAttachment{"tiny.txt", "text/plain", "img1@x", bytesOf("12345")}));
  EXPECT_EQ(attachments[1].name, "fileno 0");
  EXPECT_EQ(attachments[2].name, "Inner.eml");
  EXPECT_EQ(attachments[2].mime, "message/rfc822");
  const std::string eml(attachments[2].bytes.begin(), attachments[2].bytes.end());
  EXPECT_NE(eml.find("Subject: Inner"), std::string::npos);
  EXPECT_NE(eml.find("inner body"), std::string::npos);
}

// Cc recipients are joined with ";" and no space. displayCc is used only when no Cc recipient is
// present.
TEST(MailPreviewTest, CcFromRecipientsElseDisplayCc) {
  ItemRecord r = mail();
  r.envelope->subject = store::SubjectInfo{false, 0, "S"};
  r.envelope->displayCc = "Stale Cc";
  r.recipients = {recipient(RecipientType::Cc, "Cid", "cid@x"), recipient(RecipientType::Cc, "Dee", "dee@x")};
  auto p = std::get<MailPreview>(*itemPreviewOf(r));
  EXPECT_EQ(p.cc, "Cid;Dee");
  EXPECT_EQ(p.subject, "S");
  r.recipients.clear();
  p = std::get<MailPreview>(*itemPreviewOf(r));
  EXPECT_EQ(p.cc, "Stale Cc");
}

// --- Other classes -----------------------------------------------------------

TEST(ContactCardTest, SummaryOrderCardFormsCapAndTitle) {
  ItemRecord r;
  r.classCode = ItemClassCode::Contact;
  r.displayName = "Ann Smith";
  auto& c = r.contact.emplace();
  c.fileUnder = "Smith, Ann";
  c.givenName = "Ann";
  c.surname = "Smith";
  c.customerId = "C7";
  c.initials = "AS";
  c.title = "Chief";
  c.language = "en";
  c.ttyTddPhoneNumber = "555";
  c.workAddressCountry = "NZ";
  c.workAddressPostalCode = "6011";
  r.envelope.emplace().subject = store::SubjectInfo{false, 0, "Ann"};

  const ListedRecord listed = listRecord({}, r);
  // Summary lines are " label : value" ended by CRLF, in a fixed order that ends with the subject.
  EXPECT_EQ(listed.summary,
            " Fullname : Ann Smith\r\n"
            " Customer ID : C7\r\n"
            " TTY/TDD Phone : 555\r\n"
            " File As : Smith, Ann\r\n"
            " Initials : AS\r\n"
            " Job Title : Chief\r\n"
            " Language : en\r\n"
            " Work Address Postal Code : 6011\r\n"
            " Work Address Country : NZ\r\n"
            " Subject : Ann\r\n");
  const auto& card = std::get<ContactCard>(listed.details);
  EXPECT_FALSE(card.distList);
  EXPECT_EQ(card.title, "Ann");
  // The card keeps only the first seven lines, so the postal code and country are left off. The
  // differing spacing of the labels is part of the expected output.
  EXPECT_EQ(card.lines,
            (std::vector<std::string>{"Fullname : Ann Smith", "Customer ID  : C7", "TTY/TDD Phone  : 555",
                                      "File As : Smith, Ann", "Initials: AS", "Job Title: Chief", "Language: en"}));
  EXPECT_EQ(listed.logSubject, "Ann");
}

// The title is the first non-empty value of given name, surname, display name and file-as, else
// "". An empty given name counts as missing.
TEST(ContactCardTest, TitleFallsBackThroughSurnameDisplayNameAndFileAs) {
  struct Case {
    store::OptText given, surname, display, fileAs;
    std::string title;
  } cases[] = {
      {"", "Smith", "Ann Smith", "S, A", "Smith"},
      {{}, {}, "Ann Smith", "S, A", "Ann Smith"},
      {{}, {}, {}, "S, A", "S, A"},
      {{}, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    ItemRecord r;
    r.classCode = ItemClassCode::Contact;
    r.displayName = c.display;
    auto& info = r.contact.emplace();
    info.givenName = c.given;
    info.surname = c.surname;
    info.fileUnder = c.fileAs;
    EXPECT_EQ(std::get<ContactCard>(listRecord({}, r).details).title, c.title);
  }
}

TEST(ContactCardTest, DistributionListSummaryAndCard) {
  ItemRecord r;
  r.classCode = ItemClassCode::DistList;
  r.envelope.emplace().subject = store::SubjectInfo{false, 0, "Team"};
  r.distListMembers = std::vector<store::DistListMember>{{"Ann", "SMTP", "ann@x"}, {"Bob", "", ""}};
  const ListedRecord listed = listRecord({}, r);
  // A blank line follows the list name. Each member gets Name, then Email Address and Method only
  // when it has an address.
  EXPECT_EQ(listed.summary,
            " Distribution List Name : Team\r\n\r\n"
            "  Name : Ann\r\n  Email Address : ann@x\r\n  Method : SMTP\r\n"
            "  Name : Bob\r\n");
  const auto& card = std::get<ContactCard>(listed.details);
  EXPECT_TRUE(card.distList);
  EXPECT_EQ(card.title, "Team");
  // The card lists only members with an address, as "name : address".
  EXPECT_EQ(card.lines, std::vector<std::string>{"Ann : ann@x"});
}

TEST(ListedRecordTest, ClassDecidesAndEmptyItemsAreStillListed) {
  // An envelope-less list stays a list, an empty contact is still listed.
  ItemRecord list;
  list.classCode = ItemClassCode::DistList;
  EXPECT_TRUE(std::get<ContactCard>(listRecord({}, list).details).distList);
  ItemRecord contact;
  contact.classCode = ItemClassCode::Contact;
  // The first and third fields of the item reference come back as nodeId and inLostFound.
  const ListedRecord listed = listRecord({7, 3, true}, contact);
  EXPECT_EQ(listed.item.nodeId, 7u);
  EXPECT_TRUE(listed.item.inLostFound);
  EXPECT_TRUE(listed.summary.empty());
  EXPECT_TRUE(std::holds_alternative<ContactCard>(listed.details));
}

TEST(TaskEntryTest, SummaryLinesStatusAndZeroDefaults) {
  ScopedTimeZone zone("UTC");
  ItemRecord r;
  r.classCode = ItemClassCode::Task;
  r.envelope.emplace().subject = store::SubjectInfo{false, 0, "Do it"};
  r.envelope->body = "details";
  auto& t = r.task.emplace();
  t.taskDueDate = utc(2023, 3, 14, 9, 5);
  t.taskOwner = "Ann";
  t.taskStatus = 7;
  r.contact.emplace().mileage = "12 km";
  store::AttachmentEntry a;
  a.filename = "a.txt";
  r.attachments.push_back(std::move(a));

  const ListedRecord listed = listRecord({}, r);
  // The due date uses the long form in the zone set above. The Owner line has a different spacing
  // from the others, with a trailing space, and the mileage comes from the contact part.
  EXPECT_EQ(listed.summary,
            " Due Date : Tuesday, March 14, 2023 09:05:00\r\n"
            " Owner: Ann \r\n"
            " Mileage : 12 km\r\n"
            " Subject : Do it\r\n"
            " Body : details\r\n");
  EXPECT_EQ(std::get<TaskJournalEntry>(listed.details),
            (TaskJournalEntry{"Do it", utc(2023, 3, 14, 9, 5), true, 4, 0.0}));

  ItemRecord bare;
  bare.classCode = ItemClassCode::Task;
  // A task with no task, envelope or attachments gives a default-constructed entry.
  EXPECT_EQ(std::get<TaskJournalEntry>(listRecord({}, bare).details), TaskJournalEntry{});
}

TEST(CalendarEntryTest, SummaryAndConferencingLines) {
  ScopedTimeZone zone("UTC");
  ItemRecord r;
  r.classCode = ItemClassCode::Appointment;
  r.envelope.emplace().subject = store::SubjectInfo{false, 0, "Meet"};
  auto& a = r.appointment.emplace();
  a.startWhole = utc(2023, 3, 14, 9, 0);
  a.endWhole = utc(4501, 1, 1, 0, 0);
  a.location = "Room 1";
  a.conferencingType = 1;
  a.organizerAlias = "org";
  a.directory = "dir";
  a.netShowUrl = "http://x";
  const ListedRecord listed = listRecord({}, r);
  // The end time in 4501 counts as no date, so no end line appears and the entry's end is nullopt.
  // Conferencing type 1 adds a NetMeeting line from the organizer alias, and the directory is not
  // listed.
  EXPECT_EQ(listed.summary,
            " Subject : Meet\r\n"
            " Start Time : Tuesday, March 14, 2023 09:00:00\r\n"
            " Location : Room 1\r\n"
            " NetMeeting : org\r\n"
            " url : http://x\r\n");
  EXPECT_EQ(std::get<CalendarEntry>(listed.details),
            (CalendarEntry{"Meet", "Room 1", utc(2023, 3, 14, 9, 0), std::nullopt}));
}

TEST(NoteEntryTest, ColourAndText) {
  struct Case {
    store::OptInt colour;
    std::int32_t shown;
  } cases[] = {{{}, 3}, {0, 0}, {5, 5}, {9, 3}, {-1, 3}};
  for (const Case& c : cases) {
    ItemRecord r;
    r.classCode = ItemClassCode::StickyNote;
    r.envelope.emplace().body = "remember";
    if (c.colour) r.stickyNote.emplace().noteColor = c.colour;
    const ListedRecord listed = listRecord({}, r);
    EXPECT_EQ(std::get<NoteEntry>(listed.details).colour, c.shown);
    // A note's summary is its plain body text.
    EXPECT_EQ(listed.summary, "remember");
  }
  // A note whose RTF is short but holds text shows that text.
  ItemRecord r;
  r.classCode = ItemClassCode::StickyNote;
  r.envelope.emplace().rtfCompressed = rtf::compressRtf("{\\rtf1 hi}");
  EXPECT_EQ(std::get<NoteEntry>(listRecord({}, r).details).text, "hi");
}

TEST(ItemPreviewLoaderTest, KeepsTheItemItWasHandedAndTellsWhenNoneCame) {
  // handed() stays false until recordListed has been called.
  ItemPreviewLoader loader;
  EXPECT_FALSE(loader.handed());
  ItemRecord r;
  r.classCode = ItemClassCode::Journal;
  r.envelope.emplace().subject = store::SubjectInfo{false, 0, "Call"};
  r.journal.emplace().logType = "Phone call";
  convert::ItemRow row;
  row.nodeId = 42;
  row.folderId = 1;
  loader.recordListed(row, r);
  ASSERT_TRUE(loader.handed());
  EXPECT_EQ(loader.nodeId(), 42u);
  ASSERT_TRUE(loader.preview());
  const auto& j = std::get<JournalPreview>(*loader.preview());
  EXPECT_EQ(j.subject, "Call");
  EXPECT_EQ(j.type, "Phone call");
}

TEST(ItemPreviewTest, ContactsAndListsGiveTheirTitleSummaryAndAttachments) {
  ItemRecord contact;
  contact.classCode = ItemClassCode::Contact;
  auto& c = contact.contact.emplace();
  c.surname = "Kowalczyk";
  c.emailAddress = "k@example.com";
  contact.attachments.emplace_back().data = Bytes{1, 2, 3};
  // The title comes from the surname when no given name is set, and the summary is the same text
  // summaryOf gives.
  const auto p = std::get<ContactPreview>(*itemPreviewOf(contact));
  EXPECT_FALSE(p.distList);
  EXPECT_EQ(p.title, "Kowalczyk");
  EXPECT_EQ(p.summary, summaryOf(contact));
  EXPECT_NE(p.summary.find("k@example.com"), std::string::npos);
  EXPECT_EQ(p.attachments.size(), 1u);

  // A contact with nothing in it still has a preview: an empty one.
  ItemRecord bare;
  bare.classCode = ItemClassCode::Contact;
  // Even an empty contact yields a ContactPreview, not an empty optional.
  const auto empty = std::get<ContactPreview>(*itemPreviewOf(bare));
  EXPECT_TRUE(empty.title.empty());
  EXPECT_TRUE(empty.summary.empty());

  ItemRecord list;
  list.classCode = ItemClassCode::DistList;
  list.distListName = "Sales Team";
  const auto lp = std::get<ContactPreview>(*itemPreviewOf(list));
  EXPECT_TRUE(lp.distList);
  // A list's preview title matches the title of its listing card.
  EXPECT_EQ(lp.title, std::get<ContactCard>(listRecord({}, list).details).title);
}

TEST(ItemPreviewTest, NotesKeepTheirRtfTheirUnicodeTextAndASafeColour) {
  struct Case {
    const char* name;
    Bytes rtf;
    store::OptText body;
    store::OptInt colour;
    PreviewBody::Kind kind;
    std::string content;
    std::int32_t shownColour;
  } cases[] = {
      {"RTF is kept as RTF", rtf::compressRtf("{\\rtf1\\ansi {\\b Bold} note}"), {}, 2, PreviewBody::Kind::Rtf, "", 2},
      {"plain text stays Unicode", {}, "Zażółć gęślą jaźń ✓", 4, PreviewBody::Kind::Text, "Zażółć gęślą jaźń ✓", 4},
      {"an out-of-range colour is yellow", {}, "x", 77, PreviewBody::Kind::Text, "x", 3},
      {"no colour is yellow", {}, "x", {}, PreviewBody::Kind::Text, "x", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRecord r;
    r.classCode = ItemClassCode::StickyNote;
    auto& e = r.envelope.emplace();
    e.subject = store::SubjectInfo{false, 0, "Shopping"};
    if (!c.rtf.empty()) e.rtfCompressed = c.rtf;
    e.body = c.body;
    if (c.colour) r.stickyNote.emplace().noteColor = c.colour;
    const auto p = std::get<NotePreview>(*itemPreviewOf(r));
    EXPECT_EQ(p.subject, "Shopping");
    EXPECT_EQ(p.colour, c.shownColour);
    EXPECT_EQ(p.body.kind, c.kind);
    // RTF is handed on as RTF text rather than converted, so only its opening is checked.
    if (c.kind == PreviewBody::Kind::Rtf)
      EXPECT_TRUE(p.body.content.starts_with("{\\rtf1"));
    else
      EXPECT_EQ(p.body.content, c.content);
  }
}

}  // namespace
}  // namespace qm::preview
