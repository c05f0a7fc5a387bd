/*
 * Tests how item, attachment and recipient property rows are turned into records. Small helpers
 * build PropertyValue objects with little-endian payloads. parse wraps the values in one
 * PropertyRow and runs parseItemProperties with a TextPolicy. The cases cover message and
 * container class mapping, subject markers, the choice of code page for 8-bit text, bodies,
 * matching of named properties, precedence between properties, and type and size checks. The
 * attachment, recipient and one-off member readers are tested directly. A final table-driven test
 * feeds every read row of propertyTable() a lone value and checks that the row's field is filled.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "store/ltp/property_tags.h"
#include "store/messaging/pc_parser.h"
#include "store/messaging/property_table.h"

namespace qm::store {
namespace {

// Copies the characters byte for byte with no encoding, for 8-bit text and binary payloads.
Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The named part is nullopt, so the value is a plain tagged property; the helpers below encode a
// payload and then call this.
PropertyValue value(std::uint16_t id, PropType type, Bytes data) { return {id, type, std::nullopt, std::move(data)}; }
PropertyValue unicode(std::uint16_t id, std::string_view utf8) {
  // Unicode text is held as UTF-16LE, so the parser must decode it back to UTF-8 for the
  // expectations to match.
  return value(id, PropType::String, utf8ToUtf16le(utf8));
}
PropertyValue ansi(std::uint16_t id, Bytes bytes) { return value(id, PropType::String8, std::move(bytes)); }
// The payload is exactly four little-endian bytes; NumericValuesCheckTypeAndSize shows that the
// parser checks this size.
PropertyValue int32(std::uint16_t id, std::uint32_t v) {
  Bytes b;
  appendLe32(b, v);
  return value(id, PropType::Int32, b);
}
// Eight little-endian bytes of ticks; for example, ticks 100 is what the precedence test expects
// as FileTime{100}.
PropertyValue systime(std::uint16_t id, std::uint64_t ticks) {
  Bytes b;
  appendLe64(b, ticks);
  return value(id, PropType::SysTime, b);
}
// A named property as the heap reader hands it: some store-local id and what
// the store's map says it is.
PropertyValue named(const NamedId& n, PropertyValue v) {
  // The id is built from the low 11 bits of the lid. For example, lid 0x8501 gives 0x501 and so id
  // 0x8501. The unresolved case in NamedPropertiesMatchBySetAndLid shows that this id alone fills
  // nothing.
  v.id = static_cast<std::uint16_t>(0x8000 + (n.lid & 0x7FF));
  // The empty name string marks the property as named by lid.
  v.named = NamedProperty{n.set, n.lid, {}};
  return v;
}
// Builds a string-named multi-valued text property with no lid, under the fixed store-local id
// 0x8123.
PropertyValue keywords(const Guid& set, std::string name, std::vector<std::string> words) {
  return {0x8123, PropType::MvString, NamedProperty{set, std::nullopt, std::move(name)},
          encodeMultiValuedText(words, true, 0)};
}

// The default TextPolicy leads to code page 1252 for 8-bit text, as the "default 1252" case shows.
ItemRecord parse(std::vector<PropertyValue> values, TextPolicy policy = {}) {
  ItemRecord r;
  parseItemProperties(PropertyRow{std::move(values)}, r, policy);
  return r;
}

TEST(ClassPatterns, MessageClasses) {
  struct Case {
    std::string_view text;
    ItemClassCode code;
  };
  // Message classes match regardless of case. Plain "IPM" is Mail, while "IPM." with an empty
  // suffix is Other. An OLE class counts as Appointment only with the GUID suffix shown.
  const Case cases[] = {
      {"IPM.Note", ItemClassCode::Mail},
      {"IPM.Note.SMIME.MultipartSigned", ItemClassCode::Mail},
      {"ipm.post", ItemClassCode::Mail},
      {"IPM", ItemClassCode::Mail},
      {"REPORT.IPM.Note.NDR", ItemClassCode::Mail},
      // Message classes are case-insensitive: the mixed-case form Outlook
      // writes is a mail report, and so is an all-lower-case recall.
      {"REPORT.IPM.Schedule.Meeting.Request.NDR", ItemClassCode::Mail},
      {"ipm.outlook.recall", ItemClassCode::Mail},
      {"IPM.Appointment", ItemClassCode::Appointment},
      {"IPM.Schedule.Meeting.Request", ItemClassCode::Appointment},
      {"IPM.Schedule.Meeting.Canceled", ItemClassCode::Appointment},
      {"IPM.Contact", ItemClassCode::Contact},
      {"IPM.DistList", ItemClassCode::DistList},
      {"IPM.StickyNote", ItemClassCode::StickyNote},
      {"IPM.Activity", ItemClassCode::Journal},
      {"IPM.Task", ItemClassCode::Task},
      {"IPM.TaskRequest.Accept", ItemClassCode::Task},
      {"ipm.TASKREQUEST", ItemClassCode::Task},
      {"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", ItemClassCode::Appointment},
      {"IPM.OLE.CLASS", ItemClassCode::Other},
      {"IPM.Sharing", ItemClassCode::Other},
      {"IPM.", ItemClassCode::Other},
      {"Mail", ItemClassCode::Other},
      {"", ItemClassCode::Other},
  };
  // Streaming c.text names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(classOfMessageClass(c.text), c.code) << c.text;
}

TEST(ClassPatterns, ContainerClasses) {
  struct Case {
    std::string_view text;
    ItemClassCode code;
  };
  // Unlike message classes, these are case-sensitive: "ipf.note" is Other. Bare "IPF" is also
  // Other, while bare "IPM" is Mail.
  const Case cases[] = {
      {"IPF.Note", ItemClassCode::Mail},
      {"IPF.Note.OutlookHomepage", ItemClassCode::Mail},
      {"IPF.Imap", ItemClassCode::Mail},
      {"IPF.Contact", ItemClassCode::Contact},
      {"IPF.Appointment", ItemClassCode::Appointment},
      {"IPF.Journal", ItemClassCode::Journal},
      {"IPF.StickyNote", ItemClassCode::StickyNote},
      {"IPF.Task", ItemClassCode::Task},
      {"ipf.note", ItemClassCode::Other},
      {"IPF", ItemClassCode::Other},
      {"IPF.Configuration", ItemClassCode::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classOfContainerClass(c.text), c.code) << c.text;
}

TEST(PcParser, MessageClassFirstTextWinsAndFoldersUseContainerClass) {
  // The Int32 value under the message class tag is skipped for its type. The first text value then
  // wins, so the later "IPM.Note" is ignored.
  auto r = parse({int32(PidTagMessageClass, 7), unicode(PidTagMessageClass, "IPM.Contact"),
                  unicode(PidTagMessageClass, "IPM.Note")});
  EXPECT_EQ(r.classCode, ItemClassCode::Contact);
  EXPECT_EQ(r.messageClass, "IPM.Contact");

  // With no message class, the container class fills both classCode and messageClass. The content
  // count creates folderInfo.
  r = parse(
      {unicode(PidTagDisplayName, "Inbox"), int32(PidTagContentCount, 12), unicode(PidTagContainerClass, "IPF.Note")});
  EXPECT_EQ(r.classCode, ItemClassCode::Mail);
  EXPECT_EQ(r.messageClass, "IPF.Note");
  EXPECT_EQ(r.displayName, "Inbox");
  ASSERT_TRUE(r.folderInfo);
  EXPECT_EQ(r.folderInfo->contentCount, 12);
  EXPECT_FALSE(r.envelope);  // a folder has no message envelope
  EXPECT_FALSE(r.contact);   // nor does a display name make it a contact

  // Without any class property, the class code is None, not Other.
  EXPECT_EQ(parse({unicode(PidTagDisplayName, "x")}).classCode, ItemClassCode::None);
}

TEST(PcParser, MarkedSubjects) {
  struct Case {
    const char* what;
    PropertyValue v;
    bool marked;
    std::uint16_t prefixLength;
    std::string text;
  };
  // The marker is a UTF-16LE unit 0x0001, then a unit holding the prefix length (5 here), then the
  // text. The expected prefixLength is that stored value, and the text leaves out both units.
  Bytes u16marked = {0x01, 0x00, 0x05, 0x00};
  const Bytes reHi = utf8ToUtf16le("RE: Hi");
  u16marked.insert(u16marked.end(), reHi.begin(), reHi.end());
  // Only a leading 0x0001 unit, or 0x01 byte in 8-bit text, marks a subject. Short texts and
  // non-ASCII first characters stay plain. A marker with nothing after it is still marked, with
  // prefix 0 and empty text. In 8-bit text the second byte is the prefix length.
  const Case cases[] = {
      {"unicode marked", value(PidTagSubject, PropType::String, u16marked), true, 5, "RE: Hi"},
      {"unicode plain", unicode(PidTagSubject, "Hello"), false, 0, "Hello"},
      {"unicode e-acute is plain", unicode(PidTagSubject, "\xC3\xA9t\xC3\xA9"), false, 0, "\xC3\xA9t\xC3\xA9"},
      {"unicode U+0101 is plain", unicode(PidTagSubject, "\xC4\x81x"), false, 0, "\xC4\x81x"},
      {"unicode two characters", unicode(PidTagSubject, "Hi"), false, 0, "Hi"},
      {"unicode one character", unicode(PidTagSubject, "A"), false, 0, "A"},
      {"unicode marker only", value(PidTagSubject, PropType::String, {0x01, 0x00}), true, 0, ""},
      {"ansi marked", ansi(PidTagSubject, raw("\x01\x04RE: Hi")), true, 4, "RE: Hi"},
      {"ansi marked one byte of text",
       ansi(PidTagSubject, raw("\x01\x04"
                               "A")),
       true, 4, "A"},
      {"ansi E-acute is plain", ansi(PidTagSubject, {0xC9, 't', 0xE9}), false, 0, "\xC3\x89t\xC3\xA9"},
      {"ansi two bytes", ansi(PidTagSubject, raw("Ok")), false, 0, "Ok"},
  };
  // Each case expects an envelope holding a subject, since a subject value alone creates both.
  for (const auto& c : cases) {
    const auto r = parse({c.v});
    ASSERT_TRUE(r.envelope && r.envelope->subject) << c.what;
    EXPECT_EQ(r.envelope->subject->marked, c.marked) << c.what;
    EXPECT_EQ(r.envelope->subject->prefixLength, c.prefixLength) << c.what;
    EXPECT_EQ(r.envelope->subject->text, c.text) << c.what;
  }
}

// The order tested is the message code page, then the internet code page, then the store code page
// from the policy, then the legacy setting, then 1252.
TEST(PcParser, EightBitTextUsesTheMessageThenStoreThenSettingCodePage) {
  const Bytes shiftJis = {0x93, 0xFA, 0x96, 0x7B};  // 日本 in CP932
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";
  const Bytes cyrillic = {0xCF, 0xF0, 0xE8};  // При in CP1251
  struct Case {
    const char* what;
    std::vector<PropertyValue> values;
    // Per the "legacy setting" and "store code page" cases, the first member of TextPolicy is the
    // legacy setting and the second the store code page.
    TextPolicy policy;
    std::string want;
    std::uint32_t codePage;
  };
  const std::vector<Case> cases = {
      {"message code page", {ansi(PidTagDisplayName, shiftJis), int32(PidTagMessageCodepage, 932)}, {}, nihon, 932},
      {"internet code page", {ansi(PidTagDisplayName, shiftJis), int32(PidTagInternetCodepage, 932)}, {}, nihon, 932},
      // ISO-2022-JP labels the MIME form; the 8-bit strings are in its Windows family, 932.
      {"internet code page family",
       {ansi(PidTagDisplayName, shiftJis), int32(PidTagInternetCodepage, 50220)},
       {},
       nihon,
       932},
      {"UTF-8 label says nothing about 8-bit strings",
       {ansi(PidTagDisplayName, shiftJis), int32(PidTagInternetCodepage, 65001)},
       TextPolicy{1252, 932},
       nihon,
       932},
      {"message beats internet",
       {ansi(PidTagDisplayName, shiftJis), int32(PidTagInternetCodepage, 1252), int32(PidTagMessageCodepage, 932)},
       {},
       nihon,
       932},
      {"unknown message code page falls back",
       {ansi(PidTagDisplayName, shiftJis), int32(PidTagMessageCodepage, 4242)},
       TextPolicy{1252, 932},
       nihon,
       932},
      {"store code page", {ansi(PidTagDisplayName, shiftJis)}, TextPolicy{1252, 932}, nihon, 932},
      {"legacy setting",
       {ansi(PidTagDisplayName, cyrillic)},
       TextPolicy{1251, std::nullopt},
       "\xD0\x9F\xD1\x80\xD0\xB8",
       1251},
      {"default 1252",
       {ansi(PidTagDisplayName, {'G', 'r', 0xFC, 0xDF, 'e'})},
       {},
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       1252},
      {"unicode ignores code pages",
       {unicode(PidTagDisplayName, nihon), int32(PidTagMessageCodepage, 1251)},
       {},
       nihon,
       1251},
  };
  // textCodePage records the chosen page even when only Unicode text was present, as the last case
  // expects 1251.
  for (const auto& c : cases) {
    const auto r = parse(c.values, c.policy);
    EXPECT_EQ(r.displayName, c.want) << c.what;
    EXPECT_EQ(r.textCodePage, c.codePage) << c.what;
  }
}

TEST(PcParser, BodiesAreKeptAsHeld) {
  // The Unicode body is kept as UTF-8 and the HTML body as its bytes. A binary value under 0x6619
  // has no effect on the text body.
  auto r = parse({unicode(PidTagBody, "h\xC3\xA9llo"), value(PidTagBodyHtml, PropType::Binary, raw("abc")),
                  value(0x6619, PropType::Binary, raw("entry id"))});
  ASSERT_TRUE(r.envelope);
  EXPECT_EQ(r.envelope->body, "h\xC3\xA9llo");
  // Six bytes: 'h', the two-byte sequence, then "llo".
  EXPECT_EQ(r.envelope->body->size(), 6u);  // the byte length of the text as held
  EXPECT_EQ(r.envelope->bodyHtml, raw("abc"));

  // An empty body falls back to the text under 0x6619, while a non-empty body wins over it.
  r = parse({unicode(PidTagBody, ""), unicode(0x6619, "fallback")});
  EXPECT_EQ(r.envelope->body, "fallback");
  r = parse({unicode(PidTagBody, "main"), unicode(0x6619, "fallback")});
  EXPECT_EQ(r.envelope->body, "main");
}

TEST(PcParser, NamedPropertiesMatchBySetAndLid) {
  // The inner id 0 is replaced by named(), so only the set and lid identify the property.
  PropertyValue delta = named(PidLidReminderDelta, int32(0, 15));
  auto r = parse({unicode(PidTagMessageClass, "IPM.Note"), delta});
  EXPECT_EQ(r.classCode, ItemClassCode::Mail);
  ASSERT_TRUE(r.appointment);  // a reminder on a mail still fills the appointment fields
  EXPECT_EQ(r.appointment->reminderDelta, 15);

  // The right lid in the wrong set, and a plain id equal to a named one, both leave the record
  // without appointment or contact parts.
  PropertyValue wrongSet = named(NamedId{PSETID_Address, 0x8501}, int32(0, 15));
  PropertyValue unresolved = int32(0x8501, 15);  // a store-local id the map did not resolve
  r = parse({wrongSet, unresolved});
  EXPECT_FALSE(r.appointment);
  EXPECT_FALSE(r.contact);

  // A task version alone is enough to create the task part.
  r = parse({named(PidLidTaskVersion, int32(0, 1))});
  EXPECT_TRUE(r.task);
}

TEST(PcParser, PrecedenceBetweenPropertiesOfOneField) {
  const auto city = unicode(PidTagLocality, "Berlin");
  const auto workCity = named(PidLidWorkAddressCity, unicode(0, "Paris"));
  const auto email = unicode(PidTagEmailAddress, "a@x");
  const auto email1 = named(PidLidEmail1EmailAddress, unicode(0, "b@x"));
  // Both orders are tried, so a result must not depend on row order. The plain locality beats the
  // work address city, and the plain e-mail address beats Email1.
  for (const auto& order : {std::vector<PropertyValue>{city, workCity, email, email1},
                            std::vector<PropertyValue>{workCity, email1, city, email}}) {
    const auto r = parse(order);
    EXPECT_EQ(r.contact->businessCity, "Berlin");
    EXPECT_EQ(r.contact->emailAddress, "a@x");
  }
  // The named property is used when it is the only source.
  EXPECT_EQ(parse({workCity}).contact->businessCity, "Paris");

  const auto start = named(PidLidAppointmentStartWhole, systime(0, 100));
  const auto clipStart = named(PidLidClipStart, systime(0, 200));
  const auto clipEnd = named(PidLidClipEnd, systime(0, 300));
  // Clip start and end never replace the start. With no end given, the clip end also fills
  // endWhole.
  for (const auto& order :
       {std::vector<PropertyValue>{start, clipStart, clipEnd}, std::vector<PropertyValue>{clipEnd, clipStart, start}}) {
    const auto r = parse(order);
    EXPECT_EQ(r.appointment->startWhole, FileTime{100});
    EXPECT_EQ(r.appointment->clipStart, FileTime{200});
    EXPECT_EQ(r.appointment->endWhole, FileTime{300});  // no end: the clip end stands in
    EXPECT_EQ(r.appointment->clipEnd, FileTime{300});
  }

  const auto logType = named(PidLidLogType, unicode(0, "Phone call"));
  const auto logDesc = named(PidLidLogTypeDesc, unicode(0, "Telefonat"));
  // The log type wins over the description even when it comes second. The description is used when
  // it stands alone.
  EXPECT_EQ(parse({logDesc, logType}).journal->logType, "Phone call");
  EXPECT_EQ(parse({logDesc}).journal->logType, "Telefonat");
}

TEST(PcParser, NumericValuesCheckTypeAndSize) {
  auto r =
      parse({value(PidTagImportance, PropType::Int32, {2, 0}), value(PidTagMessageFlags, PropType::Int32, {1, 0, 0, 0}),
             value(PidTagGender, PropType::Int16, {2, 0}), value(PidTagMailPermission, PropType::Boolean, {1}),
             value(PidTagCreationTime, PropType::SysTime, {1, 2, 3}),
             value(PidTagIconIndex, PropType::Binary, {1, 0, 0, 0})});
  ASSERT_TRUE(r.envelope);
  EXPECT_FALSE(r.envelope->importance);  // two bytes are not an Int32
  EXPECT_EQ(r.envelope->messageFlags, 1);
  EXPECT_FALSE(r.envelope->iconIndex);  // not a number at all
  EXPECT_EQ(r.contact->gender, 2);
  EXPECT_EQ(r.contact->mailPermission, true);
  EXPECT_FALSE(r.creationTime);

  Bytes half;
  appendLe64(half, 0x3FE0000000000000ull);  // 0.5
  r = parse({named(PidLidPercentComplete, value(0, PropType::Double, half))});
  EXPECT_EQ(r.task->percentComplete, 0.5);
}

TEST(PcParser, KeywordsAndRawEntryIds) {
  // Only the first "Keywords" value in PS_PUBLIC_STRINGS is kept. The duplicate, the lower-case
  // name and the other set are all ignored, so the string name matches by case.
  auto r = parse({keywords(PS_PUBLIC_STRINGS, "Keywords", {"Red", "Blue"}),
                  keywords(PS_PUBLIC_STRINGS, "Keywords", {"Green"}), keywords(PS_PUBLIC_STRINGS, "keywords", {"x"}),
                  keywords(PSETID_Common, "Keywords", {"y"})});
  ASSERT_TRUE(r.envelope);
  EXPECT_EQ(r.envelope->keywords, (std::vector<std::string>{"Red", "Blue"}));

  // The entry id is kept raw. The later one-byte value does not replace the first, which is also
  // what fills the appointment part.
  const Bytes entryId = {0, 0, 0, 0, 0x81, 0x2B, 0x1F, 0xA4, 9, 9};
  r = parse({named(PidLidEmail1OriginalEntryId, value(0, PropType::Binary, entryId)),
             named(PidLidEmail1OriginalEntryId, value(0, PropType::Binary, {1}))});
  ASSERT_TRUE(r.appointment);
  EXPECT_EQ(r.appointment->email1OriginalEntryId, entryId);

  // The recurrence blob and the compressed RTF are kept as stored bytes, not parsed or inflated.
  const Bytes recur(40, 7);
  r = parse({named(PidLidAppointmentRecur, value(0, PropType::Binary, recur)), unicode(PidTagDisplayName, "x"),
             value(PidTagRtfCompressed, PropType::Binary, raw("LZFu..."))});
  EXPECT_EQ(r.appointment->appointmentRecur, recur);
  EXPECT_EQ(r.envelope->rtfCompressed, raw("LZFu..."));
}

TEST(PcParser, AttachmentPropertiesFillTheAttachmentOnly) {
  AttachmentEntry a;
  // The third argument is the code page for 8-bit text. The row id comes from PidTagLtpRowId.
  parseAttachmentProperties(PropertyRow{{int32(PidTagAttachSize, 4096), systime(PidTagCreationTime, 5),
                                         unicode(PidTagAttachLongFilename, "report.pdf"), int32(PidTagAttachMethod, 1),
                                         int32(PidTagLtpRowId, 0x8025)}},
                            a, 1252);
  EXPECT_EQ(a.size, 4096);
  EXPECT_FALSE(a.data);  // the declared size is not content
  EXPECT_EQ(a.longFilename, "report.pdf");
  EXPECT_EQ(a.rowId, 0x8025u);
  EXPECT_EQ(a.method, 1);

  // The same entry is reused, so each call adds to what earlier calls filled. The Object value
  // must leave data empty.
  parseAttachmentProperties(
      PropertyRow{{value(PidTagAttachDataBinary, PropType::Object, {0x21, 0x80, 0, 0, 9, 0, 0, 0})}}, a, 1252);
  EXPECT_FALSE(a.data);  // an object value is a subnode reference
  // A Binary value sets data, and the 8-bit file name is decoded with the 1252 passed in.
  parseAttachmentProperties(PropertyRow{{value(PidTagAttachDataBinary, PropType::Binary, raw("%PDF")),
                                         ansi(PidTagAttachFilename, {'r', 0xE9, '.', 't'})}},
                            a, 1252);
  EXPECT_EQ(a.data, raw("%PDF"));
  EXPECT_EQ(a.filename, "r\xC3\xA9.t");

  // A linked file's long path wins over its short one, in either order.
  for (const bool longFirst : {true, false}) {
    std::vector<PropertyValue> values{unicode(PidTagAttachPathname, "C:\\PLAN~1.PDF"),
                                      unicode(PidTagAttachLongPathname, "C:\\plan.pdf")};
    // The swap runs the long path first on one pass and second on the other.
    if (longFirst) std::swap(values[0], values[1]);
    AttachmentEntry linked;
    parseAttachmentProperties(PropertyRow{values}, linked, 1252);
    EXPECT_EQ(linked.longPathname, "C:\\plan.pdf");
  }
  AttachmentEntry shortOnly;
  parseAttachmentProperties(PropertyRow{{unicode(PidTagAttachPathname, "C:\\PLAN~1.PDF")}}, shortOnly, 1252);
  // With no long pathname, the short one fills longPathname.
  EXPECT_EQ(shortOnly.longPathname, "C:\\PLAN~1.PDF");
}

// The flags choose which fields join the recipient type, so each case can drop one field needed
// for completeness.
PropertyRow recipient(std::uint32_t type, bool addressType, bool name, bool email, bool smtp) {
  PropertyRow row;
  row.values.push_back(int32(PidTagRecipientType, type));
  if (addressType) row.values.push_back(unicode(PidTagAddressType, "SMTP"));
  if (name) row.values.push_back(unicode(PidTagDisplayName, "Ann"));
  if (email) row.values.push_back(unicode(PidTagEmailAddress, "ann@x"));
  if (smtp) row.values.push_back(unicode(PidTagSmtpAddress, "ann@x"));
  return row;
}

TEST(PcParser, RecipientRowsStandOnTheirOwn) {
  struct Case {
    PropertyRow row;
    RecipientType type;
    bool complete;
  };
  // A row is complete with an address type, a display name, and either an e-mail or an SMTP
  // address. 0x10000003 reads as Bcc and 0x80000001 as To, while 4, 5 and 0xFFFFFFFF are kept as
  // given.
  const Case cases[] = {
      {recipient(1, true, true, true, false), RecipientType::To, true},
      {recipient(1, true, true, false, true), RecipientType::To, true},           // SMTP address suffices
      {recipient(2, false, true, true, true), RecipientType::Cc, false},          // no address type
      {recipient(3, true, false, true, true), RecipientType::Bcc, false},         // no display name
      {recipient(1, true, true, false, false), RecipientType::To, false},         // no address at all
      {recipient(0x10000003, true, true, true, true), RecipientType::Bcc, true},  // flag bits masked off
      {recipient(0x80000001, true, true, true, true), RecipientType::To, true},   // MAPI_SUBMITTED
      // Types no mail uses stay as they are: never To, Cc, Bcc or originator.
      {recipient(4, true, true, true, true), RecipientType(4), true},
      {recipient(5, true, true, true, true), RecipientType(5), true},
      {recipient(0xFFFFFFFF, true, true, true, true), RecipientType(0xFFFFFFFF), true},
  };
  for (const auto& c : cases) {
    const RecipientEntry r = parseRecipientRow(c.row, 1252);
    EXPECT_EQ(r.recipientType, c.type);
    EXPECT_EQ(r.isComplete(), c.complete);
  }

  // An incomplete row does not hide a complete one of its type, whatever the order.
  ItemRecord item;
  // There is one complete To, a Cc without an address type, and a To without any address.
  item.recipients = {parseRecipientRow(recipient(1, true, true, true, false), 1252),
                     parseRecipientRow(recipient(2, false, true, true, false), 1252),
                     parseRecipientRow(recipient(1, true, true, false, false), 1252)};
  EXPECT_TRUE(item.hasCompleteRecipient(RecipientType::To));
  EXPECT_FALSE(item.hasCompleteRecipient(RecipientType::Cc));
  EXPECT_FALSE(item.hasCompleteRecipient(RecipientType::Bcc));
}

TEST(OneOffMembers, EntriesOfBothWidths) {
  // The wide member's name is not ASCII; it goes only through the encoder form called with true
  // and code page 0.
  const DistListMember bob{"Bob", "SMTP", "bob@example.com"};
  const DistListMember shortOne{"Bo", "EX", "/o=x"};
  const DistListMember wide{"\xE5\xB1\xB1\xE7\x94\xB0 Zo\xC3\xAB", "SMTP", "yamada@example.jp"};
  Bytes foreign = encodeOneOffEntryId(bob, false, 1252);
  // Per its comment, this makes the entry another provider's; the expected members leave it out.
  foreign[4] = 0x00;  // another provider
  Bytes cut = encodeOneOffEntryId(bob, true, 1252);
  // The truncated entry and the ten zero bytes at the end of the pack are both expected to be
  // skipped.
  cut.resize(cut.size() - 3);  // the e-mail address loses its terminator

  // Lays out a multi-valued binary value: a count, then a 32-bit offset per entry from the start
  // of the value, then the entries back to back. With 7 entries, the first offset is 4 + 28 = 32.
  const auto pack = [](const std::vector<Bytes>& entries) {
    Bytes out;
    appendLe32(out, static_cast<std::uint32_t>(entries.size()));
    std::size_t offset = 4 + 4 * entries.size();
    for (const auto& e : entries) {
      appendLe32(out, static_cast<std::uint32_t>(offset));
      offset += e.size();
    }
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
  };
  const Bytes value = pack({encodeOneOffEntryId(bob, false, 1252), encodeOneOffEntryId(shortOne, false, 1252), foreign,
                            encodeOneOffEntryId(bob, true, 0), encodeOneOffEntryId(wide, true, 0), cut, Bytes(10, 0)});
  const auto members = parseOneOffMembers(value, 1252);
  // Both encoded forms of bob decode to the same member, and the order of the good entries is
  // kept.
  EXPECT_EQ(members, (std::vector<DistListMember>{bob, shortOne, bob, wide}));

  // Through the parser, as the distribution list's named property.
  const auto r =
      parse({unicode(PidTagMessageClass, "IPM.DistList"),
             named(PidLidDistributionListOneOffMembers, PropertyValue{0, PropType::MvBinary, std::nullopt, value})});
  EXPECT_EQ(r.classCode, ItemClassCode::DistList);
  ASSERT_TRUE(r.distListMembers);
  EXPECT_EQ(r.distListMembers->size(), 4u);

  // An empty value, an enormous count, and a single offset far past the end all give no members.
  for (const Bytes& bad : {Bytes{}, Bytes{0xFF, 0xFF, 0xFF, 0x7F}, Bytes{1, 0, 0, 0, 0xFF, 0, 0, 0}})
    EXPECT_TRUE(parseOneOffMembers(bad, 1252).empty());
}

// A value of the type a field is read from, under the row's property.
PropertyValue valueFor(const PropertyField& row, const FieldView& field) {
  // One 8-byte payload serves both SysTime and Double fields.
  Bytes eight;
  appendLe64(eight, 0x01D9'0000'0000'0000ull);
  // Visits the field's pointer type and picks a payload of a PropType that field is read from. An
  // absent field gives an empty value.
  PropertyValue v = std::visit(
      [&](const auto& f) -> PropertyValue {
        using P = std::remove_cvref_t<decltype(f)>;
        using T = std::remove_cvref_t<std::remove_pointer_t<P>>;
        if constexpr (std::is_same_v<P, std::monostate>)
          return {};
        else if constexpr (std::is_same_v<T, OptInt> || std::is_same_v<T, std::optional<std::int16_t>> ||
                           std::is_same_v<T, std::optional<std::uint32_t>> ||
                           std::is_same_v<T, std::optional<RecipientType>>)
          return value(0, PropType::Int32, Bytes{7, 0, 0, 0});
        else if constexpr (std::is_same_v<T, OptTime>)
          return value(0, PropType::SysTime, eight);
        else if constexpr (std::is_same_v<T, OptBytes>)
          return value(0, PropType::Binary, Bytes{1, 2, 3});
        else if constexpr (std::is_same_v<T, std::optional<bool>>)
          return value(0, PropType::Boolean, Bytes{1, 0});
        else if constexpr (std::is_same_v<T, std::optional<double>>)
          return value(0, PropType::Double, eight);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>)
          return value(0, PropType::MvString, encodeMultiValuedText({"a", "b"}, true, 0));
        else
          return unicode(0, "IPM.Note text");  // texts and the subject
      },
      field);
  // Plain rows take the table's id. Named rows get the id 0x8123 and either their lid or their
  // string name, as named() and keywords() build them.
  if (!row.key.isNamed()) {
    v.id = row.key.id;
  } else {
    v.id = 0x8123;
    v.named = row.key.name.empty() ? NamedProperty{row.key.set, row.key.lid, {}}
                                   : NamedProperty{row.key.set, std::nullopt, std::string(row.key.name)};
  }
  return v;
}

// Optional fields count when set and containers when non-empty; no field never counts.
bool holdsValue(const FieldView& field) {
  return std::visit(
      [](const auto& f) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, std::monostate>)
          return false;
        else if constexpr (requires { f->has_value(); })
          return f->has_value();
        else
          return !f->empty();
      },
      field);
}

// Every row the parser reads by, plainly or by a step of its own, fills its
// field of the item, the attachment or the recipient row from a lone value of
// the field's type.
TEST(PropertyTableReading, EveryReadRowFillsItsField) {
  // view gives the row's field in a record of the given shape. Index 0 (monostate) means the row
  // has no field there. The parsed record is then viewed through the same row, and its field must
  // exist and hold a value.
  const auto check = [](const PropertyField& row, auto shape, auto parseOne) {
    row.slot(shape);
    const FieldView field = row.view(shape);
    // No field: distribution list members (ParseOneOffMembers and the dist list
    // tests) and an attachment's data (AttachmentPropertiesFillTheAttachmentOnly).
    if (field.index() == 0) return;
    SCOPED_TRACE(std::string(row.label));
    const auto parsed = parseOne(valueFor(row, field));
    const FieldView back = row.view(parsed);
    ASSERT_NE(back.index(), 0u);
    EXPECT_TRUE(holdsValue(back));
  };
  // Rows marked Ignore are skipped. Each other row goes to the reader for its part's record kind,
  // with one lone value.
  for (const auto& row : propertyTable()) {
    if (row.read == ReadRule::Ignore) continue;
    switch (recordKindOf(row.part)) {
      case RecordKind::Item:
        check(row, ItemRecord{}, [](PropertyValue v) { return parse({std::move(v)}); });
        break;
      case RecordKind::Attachment:
        check(row, AttachmentEntry{}, [](PropertyValue v) {
          AttachmentEntry a;
          // Attachment and recipient rows are read with code page 1252, like the tests above.
          parseAttachmentProperties(PropertyRow{{std::move(v)}}, a, 1252);
          return a;
        });
        break;
      case RecordKind::Recipient:
        check(row, RecipientEntry{},
              [](PropertyValue v) { return parseRecipientRow(PropertyRow{{std::move(v)}}, 1252); });
        break;
    }
  }
}
}  // namespace
}  // namespace qm::store
