/*
 * Turns the property rows of items, attachments and recipients into typed records, and sorts
 * message and folder classes into item kinds. An item row first gets a code page from codePageOf;
 * then each value is looked up by findRule, using a binary search in one of two tables sorted on
 * first use: fixed ids, or the LIDs of numeric named properties. Most rules create their
 * sub-record through ItemContext and then store the value if its type fits. Flags in ItemContext
 * let one property beat another whatever order the row lists them in. The file also parses and
 * builds one-off entry ids for distribution list members.
 */
#include "store/pc_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "store/property_tags.h"

namespace qm::store {

namespace {

// Some stores keep a text copy of the body under 0x6619 (elsewhere the id of
// PidTagUserEntryId, a binary value); it is taken only when text-typed.
constexpr std::uint16_t kAlternateBodyId = 0x6619;

// ---- Values by type, each read bounded by the value's size ----------------

bool isUnicodeText(std::uint16_t type) { return type == pt::Unicode; }
// Both UTF-16LE and 8-bit strings count as text; only the 8-bit kind depends on the item's code
// page.
bool isText(std::uint16_t type) { return type == pt::Unicode || type == pt::String8; }

// Any other type gives nullopt. setIf ignores nullopt, so a wrongly typed value leaves an earlier
// good one in place instead of clearing it.
OptText textOf(const PropertyValue& v, std::uint32_t codePage) {
  if (v.type == pt::Unicode) return utf16leToUtf8(v.data);
  if (v.type == pt::String8) return decodeCodePage(v.data, codePage);
  return std::nullopt;
}

// Each width is read only when enough bytes are present, and shorter data gives nullopt. Int16 is
// sign-extended, so the bytes FF FF give -1, and a Boolean becomes 0 or 1 from its first byte.
OptInt intOf(const PropertyValue& v) {
  switch (v.type) {
    case pt::Int32:
      if (v.data.size() >= 4) return static_cast<std::int32_t>(loadLe32(v.data.data()));
      break;
    case pt::Int16:
      if (v.data.size() >= 2) return static_cast<std::int16_t>(loadLe16(v.data.data()));
      break;
    case pt::Boolean:
      if (!v.data.empty()) return v.data[0] != 0 ? 1 : 0;
      break;
    case pt::Int64:  // a 64-bit value in a 32-bit field: kept only when it fits
      if (v.data.size() >= 8) {
        const auto x = static_cast<std::int64_t>(loadLe64(v.data.data()));
        // For example, 0x100000000 is out of range and gives nullopt, while -5 stored as Int64 is
        // kept as -5.
        if (x >= INT32_MIN && x <= INT32_MAX) return static_cast<std::int32_t>(x);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Any type intOf accepts can serve as a flag: a non-zero Int32, Int16 or fitting Int64 reads as
// true.
std::optional<bool> boolOf(const PropertyValue& v) {
  if (const auto i = intOf(v)) return *i != 0;
  return std::nullopt;
}

// The 64-bit count is kept raw in a FileTime, with no conversion to another epoch.
OptTime timeOf(const PropertyValue& v) {
  if (v.type == pt::SysTime && v.data.size() >= 8) return FileTime{loadLe64(v.data.data())};
  return std::nullopt;
}

// The bits are copied with memcpy so the integer is reinterpreted without breaking aliasing rules;
// a Float is widened to double.
std::optional<double> doubleOf(const PropertyValue& v) {
  if (v.type == pt::Double && v.data.size() >= 8) {
    const std::uint64_t bits = loadLe64(v.data.data());
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (v.type == pt::Float && v.data.size() >= 4) {
    const std::uint32_t bits = loadLe32(v.data.data());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  return std::nullopt;
}

// Every type except Object yields its raw data, text types included. A BYTES rule given a
// text-typed value therefore stores the encoded bytes.
OptBytes bytesOf(const PropertyValue& v) {
  if (v.type == pt::Object) return std::nullopt;  // a subnode reference, not content
  return v.data;
}

// The flag passed on tells the decoder whether entries are UTF-16LE or 8-bit in codePage.
std::optional<std::vector<std::string>> stringsOf(const PropertyValue& v, std::uint32_t codePage) {
  if (v.type == pt::MvUnicode) return decodeMultiValuedText(v.data, true, codePage);
  if (v.type == pt::MvString8) return decodeMultiValuedText(v.data, false, codePage);
  return std::nullopt;
}

// setIf lets the last valid value win; fillIf below lets the first one win and never overwrites.
// Both ignore nullopt.
template <class T>
void setIf(std::optional<T>& field, std::optional<T> value) {
  if (value) field = std::move(value);
}
template <class T>
void fillIf(std::optional<T>& field, std::optional<T> value) {
  if (!field && value) field = std::move(value);
}

// ---- The item table ---------------------------------------------------------

// State of one parse of one property context.
struct ItemContext {
  // A reference into the caller's record, which must outlive the context.
  ItemRecord& rec;
  // Chosen once per row by codePageOf and used for every 8-bit text of the item.
  std::uint32_t codePage;
  // Set after the first text-typed message class, so later message class values are ignored.
  bool classTaken = false;
  bool startFromWhole = false;  // PidLidAppointmentStartWhole beats PidLidClipStart
  bool endFromWhole = false;
  // Set by a text PidLidLogType, so PidLidLogTypeDesc no longer fills logType.
  bool logTypeFromType = false;  // PidLidLogType beats PidLidLogTypeDesc

  ItemRecord& item() { return rec; }
  // Each accessor creates its optional sub-record on first use. A rule that calls one marks the
  // item as having that part even when the value is then rejected.
  MessageEnvelope& envelope() { return rec.envelope ? *rec.envelope : rec.envelope.emplace(); }
  FolderInfo& folder() { return rec.folderInfo ? *rec.folderInfo : rec.folderInfo.emplace(); }
  ContactInfo& contact() { return rec.contact ? *rec.contact : rec.contact.emplace(); }
  AppointmentInfo& appointment() { return rec.appointment ? *rec.appointment : rec.appointment.emplace(); }
  JournalInfo& journal() { return rec.journal ? *rec.journal : rec.journal.emplace(); }
  StickyNoteInfo& note() { return rec.stickyNote ? *rec.stickyNote : rec.stickyNote.emplace(); }
  TaskInfo& task() { return rec.task ? *rec.task : rec.task.emplace(); }

  // Decodes with this row's code page; non-text types give nullopt.
  OptText text(const PropertyValue& v) const { return textOf(v, codePage); }
};

using ItemApply = void (*)(ItemContext&, const PropertyValue&);

// Each rule first names its sub-record (creating it), then reads the value.
#define TEXT(SUB, F) [](ItemContext& c, const PropertyValue& v) { auto& s = c.SUB(); setIf(s.F, c.text(v)); }
// Each macro yields a lambda with no captures, so it converts to the ItemApply function pointer
// the tables store.
#define INT(SUB, F) [](ItemContext& c, const PropertyValue& v) { auto& s = c.SUB(); setIf(s.F, intOf(v)); }
#define TIME(SUB, F) [](ItemContext& c, const PropertyValue& v) { auto& s = c.SUB(); setIf(s.F, timeOf(v)); }
#define BYTES(SUB, F) [](ItemContext& c, const PropertyValue& v) { auto& s = c.SUB(); setIf(s.F, bytesOf(v)); }
#define FLAG(SUB, F) [](ItemContext& c, const PropertyValue& v) { auto& s = c.SUB(); setIf(s.F, boolOf(v)); }
// Replaces the whole list with the last valid multi-valued text; a wrong type leaves the list as
// it was.
#define STRINGS(SUB, F)                                                   \
  [](ItemContext& c, const PropertyValue& v) {                            \
    auto& s = c.SUB();                                                    \
    if (auto list = stringsOf(v, c.codePage)) s.F = std::move(*list);     \
  }
// Only creates the sub-record, so the property's presence alone marks the item; the value is never
// read.
#define CREATE(SUB) [](ItemContext& c, const PropertyValue&) { c.SUB(); }

// Only the first text-typed message class is kept, and its class code is derived from it at the
// same time.
void applyMessageClass(ItemContext& c, const PropertyValue& v) {
  if (c.classTaken) return;
  auto text = c.text(v);
  if (!text) return;  // not a text: a later message class may still come
  c.rec.classCode = classOfMessageClass(*text);
  c.rec.messageClass = std::move(text);
  c.classTaken = true;
}

// Neither consults nor sets classTaken. It overwrites a message class already taken, and a message
// class value that comes later still replaces it.
void applyContainerClass(ItemContext& c, const PropertyValue& v) {
  auto text = c.text(v);
  if (!text) return;
  c.rec.classCode = classOfContainerClass(*text);
  c.rec.messageClass = std::move(text);
}

// A subject is marked only when its first character is U+0001 (8-bit: the
// byte 0x01); the next character is the prefix length, the text follows.
void applySubject(ItemContext& c, const PropertyValue& v) {
  // The envelope is created before the type check, so even a non-text subject gives the item an
  // envelope.
  auto& env = c.envelope();
  if (!isText(v.type)) return;
  SubjectInfo subject;
  // UTF-16 units are two bytes: the marker must be 01 00 and the prefix length a 16-bit word.
  const std::size_t unit = isUnicodeText(v.type) ? 2 : 1;
  const ByteView data = v.data;
  // For example, the 8-bit value 01 04 "RE: Hi" is marked with prefixLength 4, and its text is
  // "RE: Hi".
  const bool marked = data.size() >= unit && data[0] == 0x01 && (unit == 1 || data[1] == 0);
  ByteView rest = data;
  if (marked) {
    subject.marked = true;
    if (data.size() >= 2 * unit)
      subject.prefixLength = unit == 2 ? loadLe16(data.data() + 2) : data[1];
    // The min keeps the subspan in bounds when the value holds only the marker and no length.
    rest = data.subspan(std::min(data.size(), 2 * unit));
  }
  // Builds a copy with the same id and type but only the bytes after the marker, so textOf decodes
  // just the text.
  PropertyValue textValue{v.id, v.type, std::nullopt, Bytes(rest.begin(), rest.end())};
  // If decoding fails the subject is still set, with empty text and any marker fields kept.
  subject.text = c.text(textValue).value_or(std::string{});
  env.subject = std::move(subject);
}

// The last valid body wins, so PidTagBody replaces any alternate body stored before it.
void applyBody(ItemContext& c, const PropertyValue& v) {
  auto& env = c.envelope();
  setIf(env.body, c.text(v));
}

// Needs a text type because this id holds binary elsewhere. It fills only a body that is absent or
// empty, so it never beats PidTagBody, whichever comes first.
void applyAlternateBody(ItemContext& c, const PropertyValue& v) {
  if (!isText(v.type)) return;
  auto& env = c.envelope();
  if (!env.body || env.body->empty()) setIf(env.body, c.text(v));
}

// The HTML body exactly as stored; a text-typed one is held as UTF-8.
void applyBodyHtml(ItemContext& c, const PropertyValue& v) {
  // A text value is decoded and held as UTF-8 bytes, and a binary one is copied raw. In both cases
  // the last valid value wins.
  auto& env = c.envelope();
  if (isText(v.type)) {
    if (auto text = c.text(v)) env.bodyHtml = Bytes(text->begin(), text->end());
  } else {
    setIf(env.bodyHtml, bytesOf(v));
  }
}

void applyKeywords(ItemContext& c, const PropertyValue& v) {
  auto& env = c.envelope();
  if (!env.keywords.empty()) return;  // the first Keywords value of the item counts
  if (auto list = stringsOf(v, c.codePage)) env.keywords = std::move(*list);
}

// The entries of a multi-valued binary value, each copied.
std::vector<Bytes> binariesOf(const PropertyValue& v) {
  // Any type but MvBinary gives an empty list.
  std::vector<Bytes> out;
  if (v.type != pt::MvBinary) return out;
  for (const ByteView entry : splitMultiValued(v.data)) out.emplace_back(entry.begin(), entry.end());
  return out;
}

void applyMemberIds(ItemContext& c, const PropertyValue& v) {
  // An empty result leaves the list open, so a later non-empty value can still fill it.
  if (c.rec.distListMemberIds.empty()) c.rec.distListMemberIds = binariesOf(v);
}

void applyOneOffMembers(ItemContext& c, const PropertyValue& v) {
  // The members list is created before the type check. Parsed members from each MvBinary value are
  // appended, so several values add up, while only the first non-empty raw id list is kept.
  auto& members = c.rec.distListMembers ? *c.rec.distListMembers : c.rec.distListMembers.emplace();
  if (v.type != pt::MvBinary) return;
  if (c.rec.distListOneOffIds.empty()) c.rec.distListOneOffIds = binariesOf(v);
  auto parsed = parseOneOffMembers(v.data, c.codePage);
  members.insert(members.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
}

// Binds a fixed property id to the rule that applies its value.
struct TagRule {
  std::uint16_t id;
  ItemApply apply;
};

// Binds a property set and LID to a rule; lookups match the LID first, then the set.
struct NamedRule {
  NamedId name;
  ItemApply apply;
};

// Fixed ids, sorted by id.
const std::vector<TagRule>& tagRules() {
  // Built and sorted once on first call, as a function-local static, so the order written below
  // does not matter to the binary search in findRule.
  static const std::vector<TagRule> rules = [] {
    std::vector<TagRule> r = {
        {PidTagImportance, INT(envelope, importance)},
        {PidTagMessageClass, applyMessageClass},
        {PidTagPriority, INT(envelope, priority)},
        {PidTagReportTime, TIME(envelope, reportTime)},
        {PidTagSensitivity, INT(envelope, sensitivity)},
        {PidTagSubject, applySubject},
        {PidTagClientSubmitTime, TIME(envelope, clientSubmitTime)},
        {PidTagSentRepresentingSearchKey, BYTES(envelope, sentRepresentingSearchKey)},
        {PidTagSentRepresentingName, TEXT(envelope, sentRepresentingName)},
        {PidTagOriginalSubject, TEXT(envelope, originalSubject)},
        {PidTagOriginalSubmitTime, TIME(envelope, originalSubmitTime)},
        {PidTagReplyRecipientNames, TEXT(envelope, replyRecipientNames)},
        {PidTagReceivedBySearchKey, BYTES(envelope, receivedBySearchKey)},
        {PidTagReceivedRepresentingSearchKey, BYTES(envelope, receivedRepresentingSearchKey)},
        {PidTagSentRepresentingAddressType, TEXT(envelope, sentRepresentingAddressType)},
        {PidTagSentRepresentingEmailAddress, TEXT(envelope, sentRepresentingEmailAddress)},
        {PidTagConversationTopic, TEXT(envelope, conversationTopic)},
        {PidTagConversationIndex, BYTES(envelope, conversationIndex)},
        {PidTagOriginalDisplayBcc, TEXT(envelope, originalDisplayBcc)},
        {PidTagOriginalDisplayCc, TEXT(envelope, originalDisplayCc)},
        {PidTagOriginalDisplayTo, TEXT(envelope, originalDisplayTo)},
        {PidTagReceivedByAddressType, TEXT(envelope, receivedByAddressType)},
        {PidTagReceivedByEmailAddress, TEXT(envelope, receivedByEmailAddress)},
        {PidTagReceivedRepresentingAddressType, TEXT(envelope, receivedRepresentingAddressType)},
        {PidTagReceivedRepresentingEmailAddress, TEXT(envelope, receivedRepresentingEmailAddress)},
        {PidTagTransportMessageHeaders, TEXT(envelope, transportMessageHeaders)},
        {PidTagSenderName, TEXT(envelope, senderName)},
        {PidTagSenderSearchKey, BYTES(envelope, senderSearchKey)},
        {PidTagSenderAddressType, TEXT(envelope, senderAddressType)},
        {PidTagSenderEmailAddress, TEXT(envelope, senderEmailAddress)},
        {PidTagDisplayBcc, TEXT(envelope, displayBcc)},
        {PidTagDisplayCc, TEXT(envelope, displayCc)},
        {PidTagDisplayTo, TEXT(envelope, displayTo)},
        {PidTagMessageDeliveryTime, TIME(envelope, messageDeliveryTime)},
        {PidTagMessageFlags, INT(envelope, messageFlags)},
        {PidTagMessageSize, INT(envelope, messageSize)},
        {PidTagBody, applyBody},
        {PidTagRtfCompressed, BYTES(envelope, rtfCompressed)},
        {PidTagBodyHtml, applyBodyHtml},
        {PidTagInternetMessageId, TEXT(envelope, internetMessageId)},
        {PidTagInReplyToId, TEXT(envelope, inReplyToId)},
        {PidTagOriginalMessageId, TEXT(envelope, originalMessageId)},
        {PidTagIconIndex, INT(envelope, iconIndex)},
        {PidTagFlagStatus, INT(envelope, flagStatus)},
        {PidTagDisplayName, TEXT(item, displayName)},
        // PidTagEmailAddress beats PidLidEmail1EmailAddress.
        {PidTagEmailAddress, TEXT(contact, emailAddress)},
        {PidTagComment, TEXT(item, comment)},
        {PidTagCreationTime, TIME(item, creationTime)},
        {PidTagLastModificationTime, TIME(item, lastModificationTime)},
        {PidTagIpmSubtreeEntryId, BYTES(folder, ipmSubtreeEntryId)},
        {PidTagIpmWastebasketEntryId, BYTES(folder, ipmWastebasketEntryId)},
        {PidTagFinderEntryId, BYTES(folder, finderEntryId)},
        {PidTagContentCount, INT(folder, contentCount)},
        {PidTagContentUnreadCount, INT(folder, contentUnreadCount)},
        {PidTagContainerClass, applyContainerClass},
        {PidTagAccount, TEXT(contact, account)},
        {PidTagCallbackTelephoneNumber, TEXT(contact, callbackTelephoneNumber)},
        {PidTagGeneration, TEXT(contact, generation)},
        {PidTagGivenName, TEXT(contact, givenName)},
        {PidTagGovernmentIdNumber, TEXT(contact, governmentIdNumber)},
        {PidTagBusinessTelephoneNumber, TEXT(contact, businessTelephoneNumber)},
        {PidTagHomeTelephoneNumber, TEXT(contact, homeTelephoneNumber)},
        {PidTagInitials, TEXT(contact, initials)},
        {PidTagKeyword, TEXT(contact, keyword)},
        {PidTagLanguage, TEXT(contact, language)},
        {PidTagLocation, TEXT(contact, location)},
        {PidTagMailPermission, FLAG(contact, mailPermission)},
        {PidTagOrganizationalIdNumber, TEXT(contact, organizationalIdNumber)},
        {PidTagSurname, TEXT(contact, surname)},
        {PidTagPostalAddress, TEXT(contact, postalAddress)},
        {PidTagCompanyName, TEXT(contact, companyName)},
        {PidTagTitle, TEXT(contact, title)},
        {PidTagDepartmentName, TEXT(contact, departmentName)},
        {PidTagOfficeLocation, TEXT(contact, officeLocation)},
        {PidTagPrimaryTelephoneNumber, TEXT(contact, primaryTelephoneNumber)},
        {PidTagBusiness2TelephoneNumber, TEXT(contact, business2TelephoneNumber)},
        {PidTagMobileTelephoneNumber, TEXT(contact, mobileTelephoneNumber)},
        {PidTagRadioTelephoneNumber, TEXT(contact, radioTelephoneNumber)},
        {PidTagCarTelephoneNumber, TEXT(contact, carTelephoneNumber)},
        {PidTagOtherTelephoneNumber, TEXT(contact, otherTelephoneNumber)},
        {PidTagTransmittableDisplayName, TEXT(contact, transmittableDisplayName)},
        {PidTagPagerTelephoneNumber, TEXT(contact, pagerTelephoneNumber)},
        {PidTagPrimaryFaxNumber, TEXT(contact, primaryFaxNumber)},
        {PidTagBusinessFaxNumber, TEXT(contact, businessFaxNumber)},
        {PidTagHomeFaxNumber, TEXT(contact, homeFaxNumber)},
        {PidTagCountry, TEXT(contact, businessCountry)},
        // PidTagLocality beats PidLidWorkAddressCity.
        {PidTagLocality, TEXT(contact, businessCity)},
        {PidTagStateOrProvince, TEXT(contact, stateOrProvince)},
        {PidTagStreetAddress, TEXT(contact, streetAddress)},
        {PidTagPostalCode, TEXT(contact, postalCode)},
        {PidTagPostOfficeBox, TEXT(contact, postOfficeBox)},
        {PidTagTelexNumber, TEXT(contact, telexNumber)},
        {PidTagIsdnNumber, TEXT(contact, isdnNumber)},
        {PidTagAssistantTelephoneNumber, TEXT(contact, assistantTelephoneNumber)},
        {PidTagHome2TelephoneNumber, TEXT(contact, home2TelephoneNumber)},
        {PidTagAssistant, TEXT(contact, assistant)},
        {PidTagSendRichInfo, FLAG(contact, sendRichInfo)},
        {PidTagWeddingAnniversary, TIME(contact, weddingAnniversary)},
        {PidTagBirthday, TIME(contact, birthday)},
        {PidTagHobbies, TEXT(contact, hobbies)},
        {PidTagMiddleName, TEXT(contact, middleName)},
        {PidTagDisplayNamePrefix, TEXT(contact, displayNamePrefix)},
        {PidTagProfession, TEXT(contact, profession)},
        {PidTagReferredByName, TEXT(contact, referredByName)},
        {PidTagSpouseName, TEXT(contact, spouseName)},
        {PidTagComputerNetworkName, TEXT(contact, computerNetworkName)},
        {PidTagCustomerId, TEXT(contact, customerId)},
        {PidTagTelecommunicationsDeviceForDeafTelephoneNumber, TEXT(contact, ttyTddPhoneNumber)},
        {PidTagFtpSite, TEXT(contact, ftpSite)},
        {PidTagGender, [](ItemContext& c, const PropertyValue& v) {
           // Kept only when it fits 16 bits; for example 40000 is dropped and leaves any earlier
           // gender in place.
           auto& s = c.contact();
           if (const auto i = intOf(v); i && *i >= INT16_MIN && *i <= INT16_MAX) s.gender = static_cast<std::int16_t>(*i);
         }},
        {PidTagManagerName, TEXT(contact, managerName)},
        {PidTagNickname, TEXT(contact, nickname)},
        {PidTagPersonalHomePage, TEXT(contact, personalHomePage)},
        {PidTagBusinessHomePage, TEXT(contact, businessHomePage)},
        {PidTagCompanyMainTelephoneNumber, TEXT(contact, companyMainTelephoneNumber)},
        {PidTagChildrensNames, STRINGS(contact, childrensNames)},
        {PidTagHomeAddressCity, TEXT(contact, homeAddressCity)},
        {PidTagHomeAddressCountry, TEXT(contact, homeAddressCountry)},
        {PidTagHomeAddressPostalCode, TEXT(contact, homeAddressPostalCode)},
        {PidTagHomeAddressStateOrProvince, TEXT(contact, homeAddressStateOrProvince)},
        {PidTagHomeAddressStreet, TEXT(contact, homeAddressStreet)},
        {PidTagHomeAddressPostOfficeBox, TEXT(contact, homeAddressPostOfficeBox)},
        {PidTagOtherAddressCity, TEXT(contact, otherAddressCity)},
        {PidTagOtherAddressCountry, TEXT(contact, otherAddressCountry)},
        {PidTagOtherAddressPostalCode, TEXT(contact, otherAddressPostalCode)},
        {PidTagOtherAddressStateOrProvince, TEXT(contact, otherAddressStateOrProvince)},
        {PidTagOtherAddressStreet, TEXT(contact, otherAddressStreet)},
        {PidTagOtherAddressPostOfficeBox, TEXT(contact, otherAddressPostOfficeBox)},
        {PidTagInternetCodepage, INT(envelope, internetCodepage)},
        {PidTagMessageCodepage, INT(envelope, messageCodepage)},
        {kAlternateBodyId, applyAlternateBody},
    };
    // findRule relies on this order for std::lower_bound.
    std::sort(r.begin(), r.end(), [](const TagRule& a, const TagRule& b) { return a.id < b.id; });
    return r;
  }();
  return rules;
}

// Numeric named properties, sorted by LID (the set is checked on a match).
const std::vector<NamedRule>& namedRules() {
  // Sorted on the LID alone. Rules for the same LID in different sets end up next to each other,
  // and findRule scans that run for the set.
  static const std::vector<NamedRule> rules = [] {
    std::vector<NamedRule> r = {
        {PidLidFileUnder, TEXT(contact, fileUnder)},
        {PidLidHomeAddress, TEXT(contact, homeAddress)},
        {PidLidWorkAddress, TEXT(contact, workAddress)},
        {PidLidOtherAddress, TEXT(contact, otherAddress)},
        {PidLidContact8044, CREATE(contact)},
        {PidLidWorkAddressCity, [](ItemContext& c, const PropertyValue& v) {
           auto& s = c.contact();
           // Fills only an empty businessCity. PidTagLocality uses setIf, so it wins whether it
           // comes before or after this value.
           fillIf(s.businessCity, c.text(v));
         }},
        {PidLidWorkAddressPostalCode, TEXT(contact, workAddressPostalCode)},
        {PidLidWorkAddressCountry, TEXT(contact, workAddressCountry)},
        {PidLidContactUserField1, TEXT(contact, userField1)},
        {PidLidContactUserField2, TEXT(contact, userField2)},
        {PidLidContactUserField3, TEXT(contact, userField3)},
        {PidLidContactUserField4, TEXT(contact, userField4)},
        {PidLidDistributionListOneOffMembers, applyOneOffMembers},
        {PidLidDistributionListMembers, applyMemberIds},
        {PidLidDistributionListName, [](ItemContext& c, const PropertyValue& v) { setIf(c.rec.distListName, c.text(v)); }},
        {PidLidDistributionListChecksum, [](ItemContext& c, const PropertyValue& v) { setIf(c.rec.distListChecksum, intOf(v)); }},
        {PidLidContact8056, BYTES(contact, namedProp8056)},
        {PidLidContact8057, INT(contact, namedProp8057)},
        {PidLidInstantMessagingAddress, TEXT(contact, instantMessagingAddress)},
        {PidLidEmail1DisplayName, TEXT(contact, email1DisplayName)},
        {PidLidEmail1AddressType, TEXT(contact, email1AddressType)},
        {PidLidEmail1EmailAddress, [](ItemContext& c, const PropertyValue& v) {
           auto& s = c.contact();
           // Same order-independent precedence as the city: PidTagEmailAddress overwrites, this
           // only fills.
           fillIf(s.emailAddress, c.text(v));
         }},
        {PidLidEmail1OriginalDisplayName, TEXT(contact, email1OriginalDisplayName)},
        {PidLidEmail1OriginalEntryId, [](ItemContext& c, const PropertyValue& v) {
           // Stored on the appointment sub-record, creating it even for a contact, and only the
           // first valid value is kept.
           auto& s = c.appointment();
           fillIf(s.email1OriginalEntryId, bytesOf(v));
         }},
        {PidLidEmail2DisplayName, TEXT(contact, email2DisplayName)},
        {PidLidEmail2AddressType, TEXT(contact, email2AddressType)},
        {PidLidEmail2EmailAddress, TEXT(contact, email2EmailAddress)},
        {PidLidEmail2OriginalDisplayName, TEXT(contact, email2OriginalDisplayName)},
        {PidLidEmail3DisplayName, TEXT(contact, email3DisplayName)},
        {PidLidContact80A1, TEXT(contact, namedProp80A1)},
        {PidLidEmail3AddressType, TEXT(contact, email3AddressType)},
        {PidLidEmail3EmailAddress, TEXT(contact, email3EmailAddress)},
        {PidLidEmail3OriginalDisplayName, TEXT(contact, email3OriginalDisplayName)},
        {PidLidContact80CF, TEXT(contact, namedProp80CF)},
        {PidLidFreeBusyLocation, TEXT(contact, freeBusyLocation)},
        {PidLidTaskStatus, INT(task, taskStatus)},
        {PidLidPercentComplete, [](ItemContext& c, const PropertyValue& v) {
           auto& s = c.task();
           // Accepts Double or Float, so a Float percentage is widened.
           setIf(s.percentComplete, doubleOf(v));
         }},
        {PidLidTeamTask, INT(task, teamTask)},
        {PidLidTaskStartDate, TIME(task, taskStartDate)},
        {PidLidTaskDueDate, TIME(task, taskDueDate)},
        {PidLidTaskDateCompleted, TIME(task, taskDateCompleted)},
        {PidLidTaskActualEffort, INT(task, taskActualEffort)},
        {PidLidTaskEstimatedEffort, INT(task, taskEstimatedEffort)},
        {PidLidTaskVersion, INT(task, taskVersion)},
        {PidLidTaskComplete, INT(task, taskComplete)},
        {PidLidTaskOwner, TEXT(task, taskOwner)},
        {PidLidBusyStatus, INT(appointment, busyStatus)},
        {PidLidLocation, TEXT(appointment, location)},
        {PidLidAppointmentStartWhole, [](ItemContext& c, const PropertyValue& v) {
           // Assigns directly and sets startFromWhole. A ClipStart seen earlier is replaced, and
           // one seen later can no longer change startWhole.
           auto& s = c.appointment();
           if (auto t = timeOf(v)) {
             s.startWhole = t;
             c.startFromWhole = true;
           }
         }},
        {PidLidAppointmentEndWhole, [](ItemContext& c, const PropertyValue& v) {
           // The end time follows the same rule as the start, through endFromWhole.
           auto& s = c.appointment();
           if (auto t = timeOf(v)) {
             s.endWhole = t;
             c.endFromWhole = true;
           }
         }},
        {PidLidAppointmentDuration, INT(appointment, duration)},
        {PidLidAppointmentColor, INT(appointment, color)},
        {PidLidAppointmentSubType, INT(appointment, subType)},
        {PidLidAppointmentRecur, BYTES(appointment, appointmentRecur)},
        {PidLidAppointmentStateFlags, INT(appointment, stateFlags)},
        {PidLidRecurring, INT(appointment, recurring)},
        {PidLidMeetingType, INT(appointment, meetingType)},
        {PidLidRecurrenceType, INT(appointment, recurrenceType)},
        {PidLidRecurrencePattern, TEXT(appointment, recurrencePattern)},
        {PidLidTimeZoneDescription, TEXT(appointment, timeZoneDescription)},
        {PidLidTimeZoneStruct, BYTES(appointment, timeZoneStruct)},
        {PidLidAppointmentTimeZoneDefinitionStartDisplay, BYTES(appointment, timeZoneDefinitionStartDisplay)},
        {PidLidAppointmentTimeZoneDefinitionEndDisplay, BYTES(appointment, timeZoneDefinitionEndDisplay)},
        {PidLidAppointmentTimeZoneDefinitionRecur, BYTES(appointment, timeZoneDefinitionRecur)},
        {PidLidClipStart, [](ItemContext& c, const PropertyValue& v) {
           // clipStart is always updated. startWhole takes the clip time only until a StartWhole
           // value has been seen, so with ClipStart first and StartWhole second the latter ends up
           // in startWhole.
           auto& s = c.appointment();
           auto t = timeOf(v);
           setIf(s.clipStart, t);
           if (!c.startFromWhole) setIf(s.startWhole, t);
         }},
        {PidLidClipEnd, [](ItemContext& c, const PropertyValue& v) {
           // Mirrors ClipStart for the end time.
           auto& s = c.appointment();
           auto t = timeOf(v);
           setIf(s.clipEnd, t);
           if (!c.endFromWhole) setIf(s.endWhole, t);
         }},
        {PidLidConferencingCheck, INT(appointment, conferencingCheck)},
        {PidLidConferencingType, INT(appointment, conferencingType)},
        {PidLidDirectory, TEXT(appointment, directory)},
        {PidLidOrganizerAlias, TEXT(appointment, organizerAlias)},
        {PidLidNetShowUrl, TEXT(appointment, netShowUrl)},
        {PidLidReminderDelta, INT(appointment, reminderDelta)},
        {PidLidReminderTime, TIME(task, reminderTime)},
        {PidLidReminderSet, INT(appointment, reminderSet)},
        {PidLidPrivate, INT(appointment, isPrivate)},
        {PidLidSideEffects, INT(journal, sideEffects)},
        {PidLidReminderPlaySound, INT(task, reminderPlaySound)},
        {PidLidReminderFileParameter, TEXT(task, reminderFileParameter)},
        {PidLidFlagRequest, TEXT(contact, flagRequest)},
        {PidLidMileage, TEXT(contact, mileage)},
        {PidLidBilling, TEXT(contact, billing)},
        {PidLidCompanies, STRINGS(journal, companies)},
        {PidLidContacts, STRINGS(envelope, contacts)},
        {PidLidReminderSignalTime, TIME(appointment, reminderSignalTime)},
        {PidLidLogType, [](ItemContext& c, const PropertyValue& v) {
           // Only a text value counts and sets the flag; a wrongly typed one leaves logType open
           // for the description.
           auto& s = c.journal();
           if (auto t = c.text(v)) {
             s.logType = std::move(t);
             c.logTypeFromType = true;
           }
         }},
        {PidLidLogStart, TIME(journal, logStart)},
        {PidLidLogDuration, INT(journal, logDuration)},
        {PidLidLogEnd, TIME(journal, logEnd)},
        {PidLidLogTypeDesc, [](ItemContext& c, const PropertyValue& v) {
           // Used only while no text PidLidLogType has been seen; an earlier description is
           // replaced once PidLidLogType arrives.
           auto& s = c.journal();
           if (!c.logTypeFromType) setIf(s.logType, c.text(v));
         }},
        {PidLidNoteColor, INT(note, noteColor)},
        {PidLidNoteWidth, INT(note, noteWidth)},
        {PidLidNoteHeight, INT(note, noteHeight)},
        {PidLidNoteX, INT(note, noteX)},
        {PidLidNoteY, INT(note, noteY)},
    };
    // Only the LID is compared, matching the scan in findRule.
    std::sort(r.begin(), r.end(), [](const NamedRule& a, const NamedRule& b) { return a.name.lid < b.name.lid; });
    return r;
  }();
  return rules;
}

#undef TEXT
#undef INT
#undef TIME
#undef BYTES
#undef FLAG
#undef STRINGS
#undef CREATE

// Returns the rule for one value, or nullptr when the value is not one this parser takes.
ItemApply findRule(const PropertyValue& v) {
  if (!v.named) {
    // Ids from 0x8000 up are named ids; without a resolved name there is nothing to match them
    // against.
    if (v.id >= 0x8000) return nullptr;  // a named id the store's map did not resolve
    const auto& rules = tagRules();
    const auto it = std::lower_bound(rules.begin(), rules.end(), v.id,
                                     [](const TagRule& r, std::uint16_t id) { return r.id < id; });
    return it != rules.end() && it->id == v.id ? it->apply : nullptr;
  }
  // A name without a LID is a string name, and the only one handled is Keywords in
  // PS_PUBLIC_STRINGS.
  if (!v.named->lid) return isNamed(v, PS_PUBLIC_STRINGS, kNameKeywords) ? applyKeywords : nullptr;
  const auto& rules = namedRules();
  const std::uint32_t lid = *v.named->lid;
  auto it = std::lower_bound(rules.begin(), rules.end(), lid,
                             [](const NamedRule& r, std::uint32_t l) { return r.name.lid < l; });
  // Walks every rule with this LID and takes the first whose property set equals the value's.
  for (; it != rules.end() && it->name.lid == lid; ++it)
    if (it->name.set == v.named->set) return it->apply;
  return nullptr;
}

// ---- Class patterns -----------------------------------------------------------

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // Only ASCII A to Z are folded; other bytes, including those of UTF-8 sequences, must match
  // exactly.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// One prefix and the item kind it stands for; the tables below are searched in order.
struct ClassPattern {
  std::string_view prefix;
  ItemClassCode code;
};

// Tested in order; the first prefix that matches decides.  Message classes
// are case-insensitive ([MS-OXCMSG] 2.2.1.3).
constexpr ClassPattern kMessageClasses[] = {
    {"IPM.Note", ItemClassCode::Mail},
    {"IPM.Post", ItemClassCode::Mail},
    {"IPM.Fax", ItemClassCode::Mail},
    {"IPM.Recall.Report.Failure", ItemClassCode::Mail},
    {"IPM.Recall.Report.Success", ItemClassCode::Mail},
    {"REPORT.IPM.Note.IPNRN", ItemClassCode::Mail},
    {"REPORT.IPM.Note.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Note.DR", ItemClassCode::Mail},
    {"REPORT.IPM.Note.Delayed.DR", ItemClassCode::Mail},
    {"IPM.Document", ItemClassCode::Mail},
    {"IPM.Outlook.Recall", ItemClassCode::Mail},
    {"IPM.Recall.Report", ItemClassCode::Mail},
    {"IPM.Remote", ItemClassCode::Mail},
    {"IPM.Report", ItemClassCode::Mail},
    {"IPM.Resend", ItemClassCode::Mail},
    {"REPORT.IPM.Note.IPNNRN", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Request.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Resp.Pos.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Resp.Tent.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Canceled.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Note.SMIME.NDR", ItemClassCode::Mail},
    {"IPM.Contact", ItemClassCode::Contact},
    {"IPM.Appointment", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Resp.Pos", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Request", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Canceled", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Resp.Neg", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Resp.Tent", ItemClassCode::Appointment},
    {"IPM.StickyNote", ItemClassCode::StickyNote},
    {"IPM.Activity", ItemClassCode::Journal},
    {"IPM.Task", ItemClassCode::Task},  // also IPM.TaskRequest.*
    {"IPM.DistList", ItemClassCode::DistList},
    // The exceptions of a recurring appointment, embedded in its attachments
    // ([MS-OXOCAL] 2.2.10.1.2).
    {"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", ItemClassCode::Appointment},
};

// Container classes are compared as written ([MS-OXOSFLD] values).
constexpr ClassPattern kContainerClasses[] = {
    {"IPF.Note", ItemClassCode::Mail},
    {"IPF.Imap", ItemClassCode::Mail},
    {"IPF.Contact", ItemClassCode::Contact},
    {"IPF.Journal", ItemClassCode::Journal},
    {"IPF.Appointment", ItemClassCode::Appointment},
    {"IPF.StickyNote", ItemClassCode::StickyNote},
    {"IPF.Task", ItemClassCode::Task},
};

// ---- One-off entry ids ------------------------------------------------------

// MAPI_ONE_OFF_UID ([MS-OXCDATA] 2.2.5.1).
constexpr std::array<std::uint8_t, 16> kOneOffProvider = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                                          0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
// Bit in the flags word at offset 22 that marks the three strings as UTF-16LE.
constexpr std::uint16_t kOneOffUnicode = 0x8000;  // MAPI_ONE_OFF_UNICODE
// Four bytes of flags, the 16-byte provider uid, then two 16-bit words, so the strings start at
// offset 24.
constexpr std::size_t kOneOffHeader = 24;         // flags, provider, version, flags

// Reads one zero-terminated string at `at`, bounded by the entry; advances
// `at` past its terminator.  Empty when the terminator is missing.
std::optional<std::string> readOneOffString(ByteView entry, std::size_t& at, bool unicode, std::uint32_t codePage) {
  // The terminator is searched in whole units from `at`, so a UTF-16 terminator is found only at
  // an even distance from the start of the string.
  const std::size_t unit = unicode ? 2 : 1;
  for (std::size_t end = at; end + unit <= entry.size(); end += unit) {
    const bool zero = unicode ? (entry[end] == 0 && entry[end + 1] == 0) : entry[end] == 0;
    if (!zero) continue;
    const ByteView s = entry.subspan(at, end - at);
    // `at` moves past the terminator only on success; a missing terminator leaves it unchanged.
    at = end + unit;
    if (unicode) return utf16leToUtf8(s);
    // An 8-bit string that fails to decode becomes an empty string, not nullopt, so the entry
    // still counts as whole.
    return decodeCodePage(s, codePage).value_or(std::string{});
  }
  return std::nullopt;
}

}  // namespace

// PidTagMessageCodepage is tried before PidTagInternetCodepage. A value that is missing, zero or
// negative, or that ansiCodePageFor does not map, falls through to the next id.
std::optional<std::uint32_t> declaredCodePage(const PropertyRow& row) {
  for (const std::uint16_t id : {PidTagMessageCodepage, PidTagInternetCodepage})
    if (const PropertyValue* v = row.find(id))
      if (const auto cp = intOf(*v); cp && *cp > 0)
        if (const auto ansi = ansiCodePageFor(static_cast<std::uint32_t>(*cp))) return *ansi;
  return std::nullopt;
}

// Fallback order: the row's own declared page, then a known store code page, then a known legacy
// setting, then kDefaultLegacyCodePage. An unknown store code page is skipped, not used.
std::uint32_t codePageOf(const PropertyRow& row, const TextPolicy& policy) {
  if (const auto own = declaredCodePage(row)) return *own;
  if (policy.storeCodePage && isKnownCodePage(*policy.storeCodePage)) return *policy.storeCodePage;
  if (isKnownCodePage(policy.legacyCodePage)) return policy.legacyCodePage;
  return kDefaultLegacyCodePage;
}

// Applies every value of the row to the record in row order; values with no rule are skipped.
void parseItemProperties(const PropertyRow& row, ItemRecord& record, const TextPolicy& policy) {
  ItemContext context{record, codePageOf(row, policy)};
  // The chosen page is kept on the record, so later readers of the item can decode 8-bit text the
  // same way.
  record.textCodePage = context.codePage;
  for (const PropertyValue& v : row.values)
    if (const ItemApply apply = findRule(v)) apply(context, v);
}

// Only fixed ids below 0x8000 are read for attachments; named properties are skipped.
void parseAttachmentProperties(const PropertyRow& row, AttachmentEntry& attachment, std::uint32_t codePage) {
  for (const PropertyValue& v : row.values) {
    if (v.named || v.id >= 0x8000) continue;
    switch (v.id) {
      case PidTagAttachFilename: setIf(attachment.filename, textOf(v, codePage)); break;
      case PidTagAttachLongFilename: setIf(attachment.longFilename, textOf(v, codePage)); break;
      case PidTagAttachMimeTag: setIf(attachment.mimeTag, textOf(v, codePage)); break;
      case PidTagAttachContentId: setIf(attachment.contentId, textOf(v, codePage)); break;
      case PidTagAttachContentLocation: setIf(attachment.contentLocation, textOf(v, codePage)); break;
      case PidTagDisplayName: setIf(attachment.displayName, textOf(v, codePage)); break;
      case PidTagAttachDataBinary:
        // An object-typed value names the subnode of an embedded message; the
        // message node reader resolves it.
        if (v.type == pt::Binary) attachment.data = v.data;
        break;
      case PidTagAttachSize: setIf(attachment.size, intOf(v)); break;
      case PidTagAttachExtension: setIf(attachment.extension, textOf(v, codePage)); break;
      // The long pathname overwrites whatever is there, including a value filled from
      // PidTagAttachPathname.
      case PidTagAttachLongPathname:
        if (auto t = textOf(v, codePage)) attachment.longPathname = std::move(t);
        break;
      case PidTagAttachPathname:
        // The short pathname fills longPathname only while it is empty, so the long form wins
        // whichever order they come in.
        if (!attachment.longPathname) setIf(attachment.longPathname, textOf(v, codePage));
        break;
      case PidTagRenderingPosition: setIf(attachment.renderingPosition, intOf(v)); break;
      case PidTagAttachFlags: setIf(attachment.attachFlags, intOf(v)); break;
      case PidTagExceptionReplaceTime: setIf(attachment.exceptionReplaceTime, timeOf(v)); break;
      case PidTagAttachmentLinkId: setIf(attachment.attachmentLinkId, intOf(v)); break;
      case PidTagExceptionStartTime: setIf(attachment.exceptionStartTime, timeOf(v)); break;
      case PidTagExceptionEndTime: setIf(attachment.exceptionEndTime, timeOf(v)); break;
      case PidTagAttachmentFlags: setIf(attachment.attachmentFlags, intOf(v)); break;
      case PidTagAttachmentHidden: setIf(attachment.hidden, boolOf(v)); break;
      case PidTagAttachmentContactPhoto: setIf(attachment.contactPhoto, boolOf(v)); break;
      case PidTagAttachMethod: setIf(attachment.method, intOf(v)); break;
      case PidTagCreationTime: setIf(attachment.creationTime, timeOf(v)); break;
      case PidTagLastModificationTime: setIf(attachment.lastModificationTime, timeOf(v)); break;
      case PidTagLtpRowId:
        // The value is cast to 32 bits unsigned, so a negative Int32 keeps its bit pattern; for
        // example -1 becomes 0xFFFFFFFF.
        if (const auto id = intOf(v)) attachment.rowId = static_cast<std::uint32_t>(*id);
        break;
      default: break;
    }
  }
}

// Builds one recipient from a row; fields the row lacks stay empty, and named properties are
// skipped.
RecipientEntry parseRecipientRow(const PropertyRow& row, std::uint32_t codePage) {
  RecipientEntry r;
  for (const PropertyValue& v : row.values) {
    if (v.named || v.id >= 0x8000) continue;
    switch (v.id) {
      case PidTagAddressType: setIf(r.addressType, textOf(v, codePage)); break;
      case PidTagDisplayName: setIf(r.displayName, textOf(v, codePage)); break;
      case PidTagEmailAddress: setIf(r.emailAddress, textOf(v, codePage)); break;
      case PidTagSmtpAddress: setIf(r.smtpAddress, textOf(v, codePage)); break;
      case PidTagTransmittableDisplayName: setIf(r.transmittableDisplayName, textOf(v, codePage)); break;
      case PidTagRecipientType:
        // The high bits carry flags (MAPI_P1, MAPI_SUBMITTED); the type is 0..3.
        if (const auto t = intOf(v)) r.recipientType = static_cast<RecipientType>(static_cast<std::uint32_t>(*t) & 0x3);
        break;
      default: break;
    }
  }
  return r;
}

// The first matching prefix decides, so "IPM.TaskRequest.Accept" is a Task through "IPM.Task" and
// "ipm.note.smime" is Mail through "IPM.Note".
ItemClassCode classOfMessageClass(std::string_view messageClass) {
  for (const auto& p : kMessageClasses)
    if (startsWithIgnoringCase(messageClass, p.prefix)) return p.code;
  // Only the bare class "IPM", in any case, counts as Mail; a longer class with no matching prefix
  // is Other.
  if (messageClass.size() == 3 && startsWithIgnoringCase(messageClass, "IPM")) return ItemClassCode::Mail;
  return ItemClassCode::Other;
}

// Container classes match case-sensitively, but the DistList fallback ignores case.
ItemClassCode classOfContainerClass(std::string_view containerClass) {
  for (const auto& p : kContainerClasses)
    if (containerClass.starts_with(p.prefix)) return p.code;
  if (startsWithIgnoringCase(containerClass, "IPM.DistList")) return ItemClassCode::DistList;
  return ItemClassCode::Other;
}

// Entries shorter than the header, or whose provider uid at offset 4 is not the one-off uid, are
// skipped. Display name, address type and address are read in that order, each starting where the
// last one ended.
std::vector<DistListMember> parseOneOffMembers(ByteView value, std::uint32_t codePage) {
  std::vector<DistListMember> members;
  for (const ByteView entry : splitMultiValued(value)) {
    if (entry.size() < kOneOffHeader) continue;
    if (!std::equal(kOneOffProvider.begin(), kOneOffProvider.end(), entry.begin() + 4)) continue;
    const bool unicode = (loadLe16(entry.data() + 22) & kOneOffUnicode) != 0;
    std::size_t at = kOneOffHeader;
    auto name = readOneOffString(entry, at, unicode, codePage);
    // Each string is read only when the one before it succeeded, so one missing terminator ends
    // the entry.
    auto type = name ? readOneOffString(entry, at, unicode, codePage) : std::nullopt;
    auto address = type ? readOneOffString(entry, at, unicode, codePage) : std::nullopt;
    if (!address) continue;  // cut short: not a whole entry
    members.push_back({std::move(*name), std::move(*type), std::move(*address)});
  }
  return members;
}

// Writes the same layout parseOneOffEntry members are read from: zero flags, the provider uid, a
// zero version word, then the Unicode flag. Each of the three strings follows with a terminator
// one unit wide.
Bytes encodeOneOffEntryId(const DistListMember& member, bool unicode, std::uint32_t codePage) {
  Bytes out;
  appendLe32(out, 0);  // flags
  for (const std::uint8_t b : kOneOffProvider) out.push_back(b);
  appendLe16(out, 0);
  appendLe16(out, unicode ? kOneOffUnicode : 0);
  for (const std::string* s : {&member.displayName, &member.addressType, &member.emailAddress}) {
    // A string the code page cannot encode is written as empty, leaving only its terminator.
    const Bytes text = unicode ? utf8ToUtf16le(*s) : encodeCodePage(*s, codePage).value_or(Bytes{});
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), unicode ? 2 : 1, 0);
  }
  return out;
}

}  // namespace qm::store
