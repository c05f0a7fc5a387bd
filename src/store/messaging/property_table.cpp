/*
 * Builds one static table that ties each known property of an item, folder, attachment or
 * recipient row to several things: the record part and field it fills, the type a walk writes it
 * as, its place in the show listing, the rule the parser reads it by and the writer step, plus an
 * optional fallback field. The macros turn a field name into a part, a label and a pair of slot
 * and view functions. Slot functions give a writable place, creating an optional part on demand,
 * and view functions give a read-only place or monostate. readRowFor finds the row for one
 * property value through a per-kind index built once from the table, leaving out Ignore rows, and
 * shownFields lists one part's rows in display order. All of them hand out pointers into the one
 * const static vector, so those pointers stay valid for the program's life.
 */
#include "store/messaging/property_table.h"

#include <algorithm>
#include <tuple>

namespace qm::store {

namespace {

using Read = ReadRule;
using Write = WriteStep;

// A field of the record itself.
template <auto Member>
struct Top {
  // Returns the address of the member itself, so the parser writes straight into the record. The
  // member pointer is a template argument, so each field gets its own plain functions that a row
  // can hold as function pointers.
  static FieldSlot slot(ItemRecord& r) { return &(r.*Member); }
  // The const form lets displays and writers read the live value from a record they may not
  // change.
  static FieldView view(const ItemRecord& r) { return &(r.*Member); }
};

// A field of one of the record's parts.
template <auto Part, auto Member>
struct In {
  // The parts are optional-like members (tested, emplaced, dereferenced). A slot on an empty part
  // emplaces it first, so storing any one of its properties is enough to bring the whole part into
  // being.
  static FieldSlot slot(ItemRecord& r) {
    auto& part = r.*Part;
    if (!part) part.emplace();
    // The address points inside the part's stored value, so it stays usable only while the part
    // itself is not reset or replaced.
    return &((*part).*Member);
  }
  // Viewing never creates the part: an absent part yields monostate instead of a pointer, so a
  // reader can tell "this item has no such part" apart from a field that exists but is empty.
  static FieldView view(const ItemRecord& r) {
    const auto& part = r.*Part;
    if (!part) return std::monostate{};
    return &((*part).*Member);
  }
};

// A part met without a field of its own.
template <auto Part>
struct Only {
  // Creates the part and hands back monostate, so the value itself is stored nowhere. The table
  // uses this for PidLidContact8044, whose presence alone gives the item a contact part.
  static FieldSlot slot(ItemRecord& r) {
    if (!(r.*Part)) (r.*Part).emplace();
    return std::monostate{};
  }
  // There is no field behind the part, so there is never anything to show.
  static FieldView view(const ItemRecord&) { return std::monostate{}; }
};

// A property the parser reads into something other than a field (the
// members of a distribution list).
struct Nothing {
  // Both functions give monostate; the value is handled by the parser's own step (these rows use
  // Read::Own), here to build the distribution-list members.
  static FieldSlot slot(ItemRecord&) { return std::monostate{}; }
  static FieldView view(const ItemRecord&) { return std::monostate{}; }
};

// A field of one attachment or recipient row of an item.
template <class Entry, auto Member>
struct Of {
  // Unlike Top and In, these take the attachment or recipient entry rather than the ItemRecord,
  // because each attachment and recipient row is parsed into its own entry
  // (parseAttachmentProperties, parseRecipientRow). An entry has no optional parts, so the address
  // always exists.
  static FieldSlot slot(Entry& e) { return &(e.*Member); }
  static FieldView view(const Entry& e) { return &(e.*Member); }
};

// A property of an attachment or recipient row that a step of the parser's
// own reads into something other than a field (an attachment's data).
template <class Entry>
struct NothingOf {
  // The entry-side twin of Nothing, used for PidTagAttachDataBinary, whose bytes the parser reads
  // itself.
  static FieldSlot slot(Entry&) { return std::monostate{}; }
  static FieldView view(const Entry&) { return std::monostate{}; }
};

// Each of these macros expands to four consecutive initializers of a row: the record part, a
// label, the slot function and the view function. The label is the field name made into a string,
// so ITEM(displayName) gives RecordPart::Item, "displayName" and the two functions of
// Top<&ItemRecord::displayName>.
#define ITEM(F) RecordPart::Item, #F, &Top<&ItemRecord::F>::slot, &Top<&ItemRecord::F>::view
// The _AS forms take the label as a separate argument, so a row may show a label other than the
// member's name; the plain forms pass #F.
#define ENVELOPE(F) ENVELOPE_AS(F, #F)
#define ENVELOPE_AS(F, LABEL)                                                         \
  RecordPart::Envelope, LABEL, &In<&ItemRecord::envelope, &MessageEnvelope::F>::slot, \
      &In<&ItemRecord::envelope, &MessageEnvelope::F>::view
// The _VIEW macros give only a view function. It goes in a row's last place as the field that
// stands in under a fallback, e.g. ENVELOPE_VIEW(sentRepresentingName) behind senderName.
#define ENVELOPE_VIEW(F) &In<&ItemRecord::envelope, &MessageEnvelope::F>::view
#define FOLDER(F) FOLDER_AS(F, #F)
#define FOLDER_AS(F, LABEL)                                                      \
  RecordPart::Folder, LABEL, &In<&ItemRecord::folderInfo, &FolderInfo::F>::slot, \
      &In<&ItemRecord::folderInfo, &FolderInfo::F>::view
#define FOLDER_VIEW(F) &In<&ItemRecord::folderInfo, &FolderInfo::F>::view
#define CONTACT(F) CONTACT_AS(F, #F)
#define CONTACT_AS(F, LABEL)                                                    \
  RecordPart::Contact, LABEL, &In<&ItemRecord::contact, &ContactInfo::F>::slot, \
      &In<&ItemRecord::contact, &ContactInfo::F>::view
#define CONTACT_VIEW(F) &In<&ItemRecord::contact, &ContactInfo::F>::view
#define APPOINTMENT(F) APPOINTMENT_AS(F, #F)
#define APPOINTMENT_AS(F, LABEL)                                                            \
  RecordPart::Appointment, LABEL, &In<&ItemRecord::appointment, &AppointmentInfo::F>::slot, \
      &In<&ItemRecord::appointment, &AppointmentInfo::F>::view
#define APPOINTMENT_VIEW(F) &In<&ItemRecord::appointment, &AppointmentInfo::F>::view
#define JOURNAL(F) JOURNAL_AS(F, #F)
#define JOURNAL_AS(F, LABEL)                                                    \
  RecordPart::Journal, LABEL, &In<&ItemRecord::journal, &JournalInfo::F>::slot, \
      &In<&ItemRecord::journal, &JournalInfo::F>::view
#define JOURNAL_VIEW(F) &In<&ItemRecord::journal, &JournalInfo::F>::view
#define STICKYNOTE(F) STICKYNOTE_AS(F, #F)
#define STICKYNOTE_AS(F, LABEL)                                                          \
  RecordPart::StickyNote, LABEL, &In<&ItemRecord::stickyNote, &StickyNoteInfo::F>::slot, \
      &In<&ItemRecord::stickyNote, &StickyNoteInfo::F>::view
#define STICKYNOTE_VIEW(F) &In<&ItemRecord::stickyNote, &StickyNoteInfo::F>::view
#define TASK(F) TASK_AS(F, #F)
#define TASK_AS(F, LABEL) \
  RecordPart::Task, LABEL, &In<&ItemRecord::task, &TaskInfo::F>::slot, &In<&ItemRecord::task, &TaskInfo::F>::view
#define TASK_VIEW(F) &In<&ItemRecord::task, &TaskInfo::F>::view
// ATTACHMENT and RECIPIENT go through Of, so their functions take the entry, and their parts are
// the ones recordKindOf sends to the Attachment and Recipient read indexes.
#define ATTACHMENT(F)                                                          \
  RecordPart::Attachment, #F, &Of<AttachmentEntry, &AttachmentEntry::F>::slot, \
      &Of<AttachmentEntry, &AttachmentEntry::F>::view
#define RECIPIENT(F)                                                        \
  RecordPart::Recipient, #F, &Of<RecipientEntry, &RecipientEntry::F>::slot, \
      &Of<RecipientEntry, &RecipientEntry::F>::view
// These rows have no field to name, so their label is empty.
#define PART_ONLY(P, MEMBER) RecordPart::P, "", &Only<&ItemRecord::MEMBER>::slot, &Only<&ItemRecord::MEMBER>::view
// Used for the distribution-list member properties of an item, which the parser turns into members
// itself.
#define NO_FIELD(P) RecordPart::P, "", &Nothing::slot, &Nothing::view
// Used only for the attachment data row.
#define NO_ATTACHMENT_FIELD \
  RecordPart::Attachment, "", &NothingOf<AttachmentEntry>::slot, &NothingOf<AttachmentEntry>::view

// A value-initialized PropType. Rows carrying it are read and may be shown, but are not written by
// a walk; every such row in this table also has Write::None.
constexpr PropType kNotWritten{};

// {property, type written (kNotWritten: not written by a walk), part and field, place in
//  qmtool show, how the parser reads it, the writer step[, fallback, the field
//  that stands in]}
const std::vector<PropertyField>& rows() {
  // Row order does not decide lookups, since ReadIndex sorts the rows. The shown number decides
  // display order within a part, and 0 keeps a row out of shownFields. Some fields take two
  // properties: one row reads with Set and another with IfEmpty (businessCity from PidTagLocality
  // and PidLidWorkAddressCity), or the other is Ignore, which is written but left out of every
  // read index. Fallback rows pair sender and sent-representing name, address and type both ways
  // when empty, and workAddressCountry/workAddressPostalCode fall back to
  // businessCountry/postalCode when absent. One property may appear once per record kind.
  static const std::vector<PropertyField> table = {
      // ---- Item
      {tag(PidTagCreationTime), PropType::SysTime, ITEM(creationTime), 4, Read::Set, Write::ItemTimes},
      {tag(PidTagLastModificationTime), PropType::SysTime, ITEM(lastModificationTime), 5, Read::Set, Write::ItemTimes},
      {tag(PidTagDisplayName), PropType::String, ITEM(displayName), 2, Read::Set, Write::DisplayName},
      {tag(PidTagComment), PropType::String, ITEM(comment), 3, Read::Set, Write::Comment},
      {tag(PidTagMessageClass), kNotWritten, ITEM(messageClass), 1, Read::Own, Write::None},
      {tag(PidTagContainerClass), kNotWritten, ITEM(messageClass), 0, Read::Own, Write::None},
      {named(PidLidDistributionListOneOffMembers), kNotWritten, NO_FIELD(Item), 0, Read::Own, Write::None},
      {named(PidLidDistributionListMembers), kNotWritten, NO_FIELD(Item), 0, Read::Own, Write::None},
      {named(PidLidDistributionListName), kNotWritten, ITEM(distListName), 0, Read::Set, Write::None},
      {named(PidLidDistributionListChecksum), kNotWritten, ITEM(distListChecksum), 0, Read::Set, Write::None},

      // ---- Envelope
      {tag(PidTagIconIndex), PropType::Int32, ENVELOPE(iconIndex), 15, Read::Set, Write::Message},
      {tag(PidTagImportance), PropType::Int32, ENVELOPE(importance), 11, Read::Set, Write::Message},
      {tag(PidTagPriority), PropType::Int32, ENVELOPE(priority), 45, Read::Set, Write::Message},
      {tag(PidTagSensitivity), PropType::Int32, ENVELOPE(sensitivity), 46, Read::Set, Write::Message},
      {tag(PidTagConversationTopic), PropType::String, ENVELOPE(conversationTopic), 22, Read::Set, Write::Subject},
      {tag(PidTagConversationIndex), PropType::Binary, ENVELOPE(conversationIndex), 5, Read::Set, Write::Subject},
      {tag(PidTagDisplayTo), PropType::String, ENVELOPE(displayTo), 33, Read::Set, Write::DisplayTexts},
      {tag(PidTagDisplayCc), PropType::String, ENVELOPE(displayCc), 3, Read::Set, Write::DisplayTexts},
      {tag(PidTagDisplayBcc), PropType::String, ENVELOPE(displayBcc), 2, Read::Set, Write::DisplayTexts},
      {tag(PidTagClientSubmitTime), PropType::SysTime, ENVELOPE(clientSubmitTime), 4, Read::Set, Write::Times},
      {tag(PidTagMessageDeliveryTime), PropType::SysTime, ENVELOPE(messageDeliveryTime), 6, Read::Set, Write::Times},
      {tag(PidTagReportTime), PropType::SysTime, ENVELOPE(reportTime), 41, Read::Set, Write::Report},
      {tag(PidTagOriginalSubmitTime), PropType::SysTime, ENVELOPE(originalSubmitTime), 42, Read::Set, Write::Report},
      {tag(PidTagOriginalSubject), PropType::String, ENVELOPE(originalSubject), 43, Read::Set, Write::Report},
      {tag(PidTagOriginalDisplayBcc), PropType::String, ENVELOPE(originalDisplayBcc), 38, Read::Set, Write::Report},
      {tag(PidTagOriginalDisplayCc), PropType::String, ENVELOPE(originalDisplayCc), 39, Read::Set, Write::Report},
      {tag(PidTagOriginalDisplayTo), PropType::String, ENVELOPE(originalDisplayTo), 40, Read::Set, Write::Report},
      {tag(PidTagTransportMessageHeaders), PropType::String, ENVELOPE(transportMessageHeaders), 9, Read::Set,
       Write::InternetHeaders},
      {tag(PidTagInternetMessageId), PropType::String, ENVELOPE(internetMessageId), 14, Read::Set,
       Write::InternetHeaders},
      {tag(PidTagInReplyToId), PropType::String, ENVELOPE(inReplyToId), 13, Read::Set, Write::InternetHeaders},
      {tag(PidTagOriginalMessageId), PropType::String, ENVELOPE(originalMessageId), 28, Read::Set,
       Write::InternetHeaders},
      {tag(PidTagReplyRecipientNames), PropType::String, ENVELOPE(replyRecipientNames), 27, Read::Set,
       Write::InternetHeaders},
      {tag(PidTagSenderName), PropType::String, ENVELOPE(senderName), 21, Read::Set, Write::Sender, Fallback::WhenEmpty,
       ENVELOPE_VIEW(sentRepresentingName)},
      {tag(PidTagSenderEmailAddress), PropType::String, ENVELOPE(senderEmailAddress), 32, Read::Set, Write::Sender,
       Fallback::WhenEmpty, ENVELOPE_VIEW(sentRepresentingEmailAddress)},
      {tag(PidTagSenderAddressType), PropType::String, ENVELOPE(senderAddressType), 31, Read::Set, Write::Sender,
       Fallback::WhenEmpty, ENVELOPE_VIEW(sentRepresentingAddressType)},
      {tag(PidTagSenderSearchKey), PropType::Binary, ENVELOPE(senderSearchKey), 20, Read::Set, Write::Sender},
      {tag(PidTagSentRepresentingName), PropType::String, ENVELOPE(sentRepresentingName), 19, Read::Set, Write::Sender,
       Fallback::WhenEmpty, ENVELOPE_VIEW(senderName)},
      {tag(PidTagSentRepresentingEmailAddress), PropType::String, ENVELOPE(sentRepresentingEmailAddress), 30, Read::Set,
       Write::Sender, Fallback::WhenEmpty, ENVELOPE_VIEW(senderEmailAddress)},
      {tag(PidTagSentRepresentingAddressType), PropType::String, ENVELOPE(sentRepresentingAddressType), 29, Read::Set,
       Write::Sender, Fallback::WhenEmpty, ENVELOPE_VIEW(senderAddressType)},
      {tag(PidTagSentRepresentingSearchKey), PropType::Binary, ENVELOPE(sentRepresentingSearchKey), 18, Read::Set,
       Write::Sender},
      {tag(PidTagReceivedByEmailAddress), PropType::String, ENVELOPE(receivedByEmailAddress), 24, Read::Set,
       Write::Sender},
      {tag(PidTagReceivedByAddressType), PropType::String, ENVELOPE(receivedByAddressType), 23, Read::Set,
       Write::Sender},
      {tag(PidTagReceivedBySearchKey), PropType::Binary, ENVELOPE(receivedBySearchKey), 16, Read::Set, Write::Sender},
      {tag(PidTagReceivedRepresentingEmailAddress), PropType::String, ENVELOPE(receivedRepresentingEmailAddress), 26,
       Read::Set, Write::Sender},
      {tag(PidTagReceivedRepresentingAddressType), PropType::String, ENVELOPE(receivedRepresentingAddressType), 25,
       Read::Set, Write::Sender},
      {tag(PidTagReceivedRepresentingSearchKey), PropType::Binary, ENVELOPE(receivedRepresentingSearchKey), 17,
       Read::Set, Write::Sender},
      {named(PS_PUBLIC_STRINGS, kNameKeywords), PropType::MvString, ENVELOPE(keywords), 35, Read::Own,
       Write::Categories},
      {named(PidLidContacts), PropType::MvString, ENVELOPE(contacts), 36, Read::Set, Write::LinkedContacts},
      {tag(PidTagSubject), kNotWritten, ENVELOPE(subject), 34, Read::Own, Write::None},
      {tag(PidTagMessageFlags), kNotWritten, ENVELOPE(messageFlags), 7, Read::Set, Write::None},
      {tag(PidTagMessageSize), kNotWritten, ENVELOPE(messageSize), 37, Read::Set, Write::None},
      {tag(PidTagBody), kNotWritten, ENVELOPE(body), 1, Read::Own, Write::None},
      {tag(PidTagRtfCompressed), kNotWritten, ENVELOPE(rtfCompressed), 12, Read::Set, Write::None},
      {tag(PidTagBodyHtml), kNotWritten, ENVELOPE(bodyHtml), 10, Read::Own, Write::None},
      {tag(PidTagFlagStatus), kNotWritten, ENVELOPE(flagStatus), 8, Read::Set, Write::None},
      {tag(PidTagInternetCodepage), kNotWritten, ENVELOPE(internetCodepage), 44, Read::Set, Write::None},
      {tag(PidTagMessageCodepage), kNotWritten, ENVELOPE(messageCodepage), 47, Read::Set, Write::None},
      // Some stores keep a text copy of the body here; taken only when text-typed and the body is empty.
      {tag(PidTagUserEntryId), kNotWritten, ENVELOPE(body), 0, Read::Own, Write::None},

      // ---- Folder
      {tag(PidTagIpmSubtreeEntryId), kNotWritten, FOLDER(ipmSubtreeEntryId), 4, Read::Set, Write::None},
      {tag(PidTagIpmWastebasketEntryId), kNotWritten, FOLDER(ipmWastebasketEntryId), 1, Read::Set, Write::None},
      {tag(PidTagFinderEntryId), kNotWritten, FOLDER(finderEntryId), 3, Read::Set, Write::None},
      {tag(PidTagContentCount), kNotWritten, FOLDER(contentCount), 2, Read::Set, Write::None},
      {tag(PidTagContentUnreadCount), kNotWritten, FOLDER(contentUnreadCount), 5, Read::Set, Write::None},

      // ---- Contact
      {tag(PidTagAccount), PropType::String, CONTACT(account), 3, Read::Set, Write::Contact},
      {tag(PidTagAssistant), PropType::String, CONTACT(assistant), 13, Read::Set, Write::Contact},
      {tag(PidTagAssistantTelephoneNumber), PropType::String, CONTACT(assistantTelephoneNumber), 14, Read::Set,
       Write::Contact},
      {named(PidLidBilling), PropType::String, CONTACT(billing), 15, Read::Set, Write::Contact},
      {named(PidLidMileage), PropType::String, CONTACT(mileage), 73, Read::Set, Write::Contact},
      {named(PidLidFlagRequest), PropType::String, CONTACT(flagRequest), 46, Read::Set, Write::Contact},
      {tag(PidTagBirthday), PropType::SysTime, CONTACT(birthday), 16, Read::Set, Write::Contact},
      {tag(PidTagWeddingAnniversary), PropType::SysTime, CONTACT(weddingAnniversary), 104, Read::Set, Write::Contact},
      {named(PidLidWorkAddress), PropType::String, CONTACT(workAddress), 17, Read::Set, Write::Contact},
      {tag(PidTagLocality), PropType::String, CONTACT(businessCity), 18, Read::Set, Write::Contact},
      {named(PidLidWorkAddressCity), PropType::String, CONTACT(businessCity), 0, Read::IfEmpty, Write::Contact},
      {tag(PidTagCountry), PropType::String, CONTACT(businessCountry), 19, Read::Set, Write::Contact},
      {named(PidLidWorkAddressCountry), PropType::String, CONTACT(workAddressCountry), 31, Read::Set, Write::Contact,
       Fallback::WhenAbsent, CONTACT_VIEW(businessCountry)},
      {tag(PidTagPostalCode), PropType::String, CONTACT(postalCode), 25, Read::Set, Write::Contact},
      {named(PidLidWorkAddressPostalCode), PropType::String, CONTACT(workAddressPostalCode), 1, Read::Set,
       Write::Contact, Fallback::WhenAbsent, CONTACT_VIEW(postalCode)},
      {tag(PidTagStateOrProvince), PropType::String, CONTACT(stateOrProvince), 26, Read::Set, Write::Contact},
      {named(PidLidWorkAddressState), PropType::String, CONTACT(stateOrProvince), 0, Read::Ignore, Write::Contact},
      {tag(PidTagStreetAddress), PropType::String, CONTACT(streetAddress), 27, Read::Set, Write::Contact},
      {named(PidLidWorkAddressStreet), PropType::String, CONTACT(streetAddress), 0, Read::Ignore, Write::Contact},
      {tag(PidTagPostOfficeBox), PropType::String, CONTACT(postOfficeBox), 24, Read::Set, Write::Contact},
      {named(PidLidWorkAddressPostOfficeBox), PropType::String, CONTACT(postOfficeBox), 0, Read::Ignore,
       Write::Contact},
      {tag(PidTagBusinessFaxNumber), PropType::String, CONTACT(businessFaxNumber), 20, Read::Set, Write::Contact},
      {tag(PidTagPrimaryFaxNumber), PropType::String, CONTACT(primaryFaxNumber), 89, Read::Set, Write::Contact},
      {tag(PidTagBusinessHomePage), PropType::String, CONTACT(businessHomePage), 21, Read::Set, Write::Contact},
      {tag(PidTagBusinessTelephoneNumber), PropType::String, CONTACT(businessTelephoneNumber), 22, Read::Set,
       Write::Contact},
      {tag(PidTagBusiness2TelephoneNumber), PropType::String, CONTACT(business2TelephoneNumber), 23, Read::Set,
       Write::Contact},
      {tag(PidTagCarTelephoneNumber), PropType::String, CONTACT(carTelephoneNumber), 28, Read::Set, Write::Contact},
      {tag(PidTagCompanyMainTelephoneNumber), PropType::String, CONTACT(companyMainTelephoneNumber), 29, Read::Set,
       Write::Contact},
      {tag(PidTagCompanyName), PropType::String, CONTACT(companyName), 30, Read::Set, Write::Contact},
      {tag(PidTagComputerNetworkName), PropType::String, CONTACT(computerNetworkName), 38, Read::Set, Write::Contact},
      {tag(PidTagCustomerId), PropType::String, CONTACT(customerId), 39, Read::Set, Write::Contact},
      {tag(PidTagCallbackTelephoneNumber), PropType::String, CONTACT(callbackTelephoneNumber), 40, Read::Set,
       Write::Contact},
      {tag(PidTagChildrensNames), PropType::MvString, CONTACT(childrensNames), 41, Read::Set, Write::Contact},
      {tag(PidTagPostalAddress), PropType::String, CONTACT(postalAddress), 42, Read::Set, Write::Contact},
      {tag(PidTagDepartmentName), PropType::String, CONTACT(departmentName), 43, Read::Set, Write::Contact},
      {tag(PidTagDisplayNamePrefix), PropType::String, CONTACT(displayNamePrefix), 44, Read::Set, Write::Contact},
      {tag(PidTagGivenName), PropType::String, CONTACT(givenName), 45, Read::Set, Write::Contact},
      {tag(PidTagMiddleName), PropType::String, CONTACT(middleName), 72, Read::Set, Write::Contact},
      {tag(PidTagSurname), PropType::String, CONTACT(surname), 96, Read::Set, Write::Contact},
      {tag(PidTagGeneration), PropType::String, CONTACT(generation), 95, Read::Set, Write::Contact},
      {tag(PidTagInitials), PropType::String, CONTACT(initials), 64, Read::Set, Write::Contact},
      {tag(PidTagNickname), PropType::String, CONTACT(nickname), 75, Read::Set, Write::Contact},
      {tag(PidTagTitle), PropType::String, CONTACT(title), 66, Read::Set, Write::Contact},
      {tag(PidTagFtpSite), PropType::String, CONTACT(ftpSite), 48, Read::Set, Write::Contact},
      {named(PidLidFileUnder), PropType::String, CONTACT(fileUnder), 49, Read::Set, Write::Contact},
      {tag(PidTagGender), PropType::Int16, CONTACT(gender), 50, Read::Set, Write::Contact},
      {tag(PidTagGovernmentIdNumber), PropType::String, CONTACT(governmentIdNumber), 51, Read::Set, Write::Contact},
      {tag(PidTagHobbies), PropType::String, CONTACT(hobbies), 52, Read::Set, Write::Contact},
      {named(PidLidHomeAddress), PropType::String, CONTACT(homeAddress), 53, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressCity), PropType::String, CONTACT(homeAddressCity), 54, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressCountry), PropType::String, CONTACT(homeAddressCountry), 55, Read::Set, Write::Contact},
      {tag(PidTagHomeFaxNumber), PropType::String, CONTACT(homeFaxNumber), 56, Read::Set, Write::Contact},
      {tag(PidTagHomeTelephoneNumber), PropType::String, CONTACT(homeTelephoneNumber), 57, Read::Set, Write::Contact},
      {tag(PidTagHome2TelephoneNumber), PropType::String, CONTACT(home2TelephoneNumber), 58, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressPostOfficeBox), PropType::String, CONTACT(homeAddressPostOfficeBox), 59, Read::Set,
       Write::Contact},
      {tag(PidTagHomeAddressPostalCode), PropType::String, CONTACT(homeAddressPostalCode), 60, Read::Set,
       Write::Contact},
      {tag(PidTagHomeAddressStateOrProvince), PropType::String, CONTACT(homeAddressStateOrProvince), 61, Read::Set,
       Write::Contact},
      {tag(PidTagHomeAddressStreet), PropType::String, CONTACT(homeAddressStreet), 62, Read::Set, Write::Contact},
      {named(PidLidOtherAddress), PropType::String, CONTACT(otherAddress), 78, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressCity), PropType::String, CONTACT(otherAddressCity), 79, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressCountry), PropType::String, CONTACT(otherAddressCountry), 80, Read::Set, Write::Contact},
      {tag(PidTagOtherTelephoneNumber), PropType::String, CONTACT(otherTelephoneNumber), 81, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressPostOfficeBox), PropType::String, CONTACT(otherAddressPostOfficeBox), 82, Read::Set,
       Write::Contact},
      {tag(PidTagOtherAddressPostalCode), PropType::String, CONTACT(otherAddressPostalCode), 83, Read::Set,
       Write::Contact},
      {tag(PidTagOtherAddressStateOrProvince), PropType::String, CONTACT(otherAddressStateOrProvince), 84, Read::Set,
       Write::Contact},
      {tag(PidTagOtherAddressStreet), PropType::String, CONTACT(otherAddressStreet), 85, Read::Set, Write::Contact},
      {named(PidLidInstantMessagingAddress), PropType::String, CONTACT(instantMessagingAddress), 63, Read::Set,
       Write::Contact},
      {tag(PidTagIsdnNumber), PropType::String, CONTACT(isdnNumber), 65, Read::Set, Write::Contact},
      {tag(PidTagKeyword), PropType::String, CONTACT(keyword), 67, Read::Set, Write::Contact},
      {tag(PidTagLanguage), PropType::String, CONTACT(language), 68, Read::Set, Write::Contact},
      {tag(PidTagLocation), PropType::String, CONTACT(location), 69, Read::Set, Write::Contact},
      {tag(PidTagMailPermission), PropType::Boolean, CONTACT(mailPermission), 70, Read::Set, Write::Contact},
      {tag(PidTagManagerName), PropType::String, CONTACT(managerName), 71, Read::Set, Write::Contact},
      {tag(PidTagMobileTelephoneNumber), PropType::String, CONTACT(mobileTelephoneNumber), 74, Read::Set,
       Write::Contact},
      {tag(PidTagOfficeLocation), PropType::String, CONTACT(officeLocation), 76, Read::Set, Write::Contact},
      {tag(PidTagOrganizationalIdNumber), PropType::String, CONTACT(organizationalIdNumber), 77, Read::Set,
       Write::Contact},
      {tag(PidTagPagerTelephoneNumber), PropType::String, CONTACT(pagerTelephoneNumber), 86, Read::Set, Write::Contact},
      {tag(PidTagPersonalHomePage), PropType::String, CONTACT(personalHomePage), 87, Read::Set, Write::Contact},
      {tag(PidTagReferredByName), PropType::String, CONTACT(referredByName), 88, Read::Set, Write::Contact},
      {tag(PidTagPrimaryTelephoneNumber), PropType::String, CONTACT(primaryTelephoneNumber), 90, Read::Set,
       Write::Contact},
      {tag(PidTagProfession), PropType::String, CONTACT(profession), 91, Read::Set, Write::Contact},
      {tag(PidTagRadioTelephoneNumber), PropType::String, CONTACT(radioTelephoneNumber), 92, Read::Set, Write::Contact},
      {tag(PidTagSendRichInfo), PropType::Boolean, CONTACT(sendRichInfo), 93, Read::Set, Write::Contact},
      {tag(PidTagSpouseName), PropType::String, CONTACT(spouseName), 94, Read::Set, Write::Contact},
      {tag(PidTagTelexNumber), PropType::String, CONTACT(telexNumber), 97, Read::Set, Write::Contact},
      {tag(PidTagTransmittableDisplayName), PropType::String, CONTACT(transmittableDisplayName), 98, Read::Set,
       Write::Contact},
      {tag(PidTagTelecommunicationsDeviceForDeafTelephoneNumber), PropType::String, CONTACT(ttyTddPhoneNumber), 99,
       Read::Set, Write::Contact},
      {named(PidLidFreeBusyLocation), PropType::String, CONTACT(freeBusyLocation), 47, Read::Set, Write::Contact},
      {named(PidLidContactUserField1), PropType::String, CONTACT(userField1), 100, Read::Set, Write::Contact},
      {named(PidLidContactUserField2), PropType::String, CONTACT(userField2), 101, Read::Set, Write::Contact},
      {named(PidLidContactUserField3), PropType::String, CONTACT(userField3), 102, Read::Set, Write::Contact},
      {named(PidLidContactUserField4), PropType::String, CONTACT(userField4), 103, Read::Set, Write::Contact},
      {named(PidLidEmail1EmailAddress), PropType::String, CONTACT(emailAddress), 4, Read::IfEmpty, Write::Contact},
      {named(PidLidEmail1AddressType), PropType::String, CONTACT(email1AddressType), 6, Read::Set, Write::Contact},
      {named(PidLidEmail1DisplayName), PropType::String, CONTACT(email1DisplayName), 34, Read::Set, Write::Contact},
      {named(PidLidEmail1OriginalDisplayName), PropType::String, CONTACT(email1OriginalDisplayName), 5, Read::Set,
       Write::Contact},
      {named(PidLidEmail2EmailAddress), PropType::String, CONTACT(email2EmailAddress), 7, Read::Set, Write::Contact},
      {named(PidLidEmail2AddressType), PropType::String, CONTACT(email2AddressType), 9, Read::Set, Write::Contact},
      {named(PidLidEmail2DisplayName), PropType::String, CONTACT(email2DisplayName), 35, Read::Set, Write::Contact},
      {named(PidLidEmail2OriginalDisplayName), PropType::String, CONTACT(email2OriginalDisplayName), 8, Read::Set,
       Write::Contact},
      {named(PidLidEmail3EmailAddress), PropType::String, CONTACT(email3EmailAddress), 10, Read::Set, Write::Contact},
      {named(PidLidEmail3AddressType), PropType::String, CONTACT(email3AddressType), 12, Read::Set, Write::Contact},
      {named(PidLidEmail3DisplayName), PropType::String, CONTACT(email3DisplayName), 36, Read::Set, Write::Contact},
      {named(PidLidEmail3OriginalDisplayName), PropType::String, CONTACT(email3OriginalDisplayName), 11, Read::Set,
       Write::Contact},
      {named(PidLidContact80A1), PropType::String, CONTACT(namedProp80A1), 37, Read::Set, Write::Contact},
      {named(PidLidContact80CF), PropType::String, CONTACT(namedProp80CF), 2, Read::Set, Write::Contact},
      // The contact writer's own step: the directory list (stored bytes, written as texts) and its number.
      {named(PidLidContact8056), PropType::MvString, CONTACT(namedProp8056), 32, Read::Set, Write::ContactList},
      {named(PidLidContact8057), PropType::Int32, CONTACT(namedProp8057), 33, Read::Set, Write::ContactList},
      // PidTagEmailAddress beats PidLidEmail1EmailAddress.
      {tag(PidTagEmailAddress), kNotWritten, CONTACT(emailAddress), 0, Read::Set, Write::None},
      // A contact property of its own: the contact part exists once it is met.
      {named(PidLidContact8044), kNotWritten, PART_ONLY(Contact, contact), 0, Read::Set, Write::None},

      // ---- Appointment
      {named(PidLidAppointmentStartWhole), PropType::SysTime, APPOINTMENT(startWhole), 4, Read::Own,
       Write::Appointment},
      {named(PidLidAppointmentEndWhole), PropType::SysTime, APPOINTMENT(endWhole), 1, Read::Own, Write::Appointment},
      {named(PidLidClipStart), PropType::SysTime, APPOINTMENT(clipStart), 24, Read::Own, Write::Appointment},
      {named(PidLidClipEnd), PropType::SysTime, APPOINTMENT(clipEnd), 25, Read::Own, Write::Appointment},
      {named(PidLidLocation), PropType::String, APPOINTMENT(location), 2, Read::Set, Write::Appointment},
      {named(PidLidBusyStatus), PropType::Int32, APPOINTMENT(busyStatus), 6, Read::Set, Write::Appointment},
      {named(PidLidAppointmentColor), PropType::Int32, APPOINTMENT(color), 7, Read::Set, Write::Appointment},
      {named(PidLidAppointmentStateFlags), PropType::Int32, APPOINTMENT(stateFlags), 8, Read::Set, Write::Appointment},
      {named(PidLidAppointmentSubType), PropType::Boolean, APPOINTMENT(subType), 9, Read::Set, Write::Appointment},
      {named(PidLidAppointmentDuration), PropType::Int32, APPOINTMENT(duration), 11, Read::Set, Write::Appointment},
      {named(PidLidConferencingCheck), PropType::Boolean, APPOINTMENT(conferencingCheck), 13, Read::Set,
       Write::Appointment},
      {named(PidLidConferencingType), PropType::Int32, APPOINTMENT(conferencingType), 14, Read::Set,
       Write::Appointment},
      {named(PidLidOrganizerAlias), PropType::String, APPOINTMENT(organizerAlias), 15, Read::Set, Write::Appointment},
      {named(PidLidDirectory), PropType::String, APPOINTMENT(directory), 16, Read::Set, Write::Appointment},
      {named(PidLidNetShowUrl), PropType::String, APPOINTMENT(netShowUrl), 18, Read::Set, Write::Appointment},
      {named(PidLidRecurring), PropType::Boolean, APPOINTMENT(recurring), 20, Read::Set, Write::Appointment},
      {named(PidLidRecurrenceType), PropType::Int32, APPOINTMENT(recurrenceType), 21, Read::Set, Write::Appointment},
      {named(PidLidRecurrencePattern), PropType::String, APPOINTMENT(recurrencePattern), 22, Read::Set,
       Write::Appointment},
      {named(PidLidAppointmentRecur), PropType::Binary, APPOINTMENT(appointmentRecur), 23, Read::Set,
       Write::Appointment},
      {named(PidLidTimeZoneDescription), PropType::String, APPOINTMENT(timeZoneDescription), 5, Read::Set,
       Write::Appointment},
      {named(PidLidTimeZoneStruct), PropType::Binary, APPOINTMENT(timeZoneStruct), 0, Read::Set, Write::Appointment},
      {named(PidLidAppointmentTimeZoneDefinitionStartDisplay), PropType::Binary,
       APPOINTMENT(timeZoneDefinitionStartDisplay), 0, Read::Set, Write::Appointment},
      {named(PidLidAppointmentTimeZoneDefinitionEndDisplay), PropType::Binary,
       APPOINTMENT(timeZoneDefinitionEndDisplay), 0, Read::Set, Write::Appointment},
      {named(PidLidAppointmentTimeZoneDefinitionRecur), PropType::Binary, APPOINTMENT(timeZoneDefinitionRecur), 0,
       Read::Set, Write::Appointment},
      {named(PidLidReminderSignalTime), PropType::SysTime, APPOINTMENT(reminderSignalTime), 3, Read::Set,
       Write::Appointment},
      {named(PidLidReminderDelta), PropType::Int32, APPOINTMENT(reminderDelta), 10, Read::Set, Write::Appointment},
      {named(PidLidReminderSet), PropType::Boolean, APPOINTMENT(reminderSet), 12, Read::Set, Write::Appointment},
      {named(PidLidPrivate), PropType::Boolean, APPOINTMENT(isPrivate), 17, Read::Set, Write::Appointment},
      // A contact's PidLidEmail1OriginalEntryId, kept in the appointment part.
      {named(PidLidEmail1OriginalEntryId), PropType::Binary, APPOINTMENT(email1OriginalEntryId), 19, Read::IfEmpty,
       Write::Appointment},
      // PidLidIsRecurring (PSETID_Meeting) goes out beside PidLidRecurring.
      {named(PidLidIsRecurring), PropType::Boolean, APPOINTMENT(recurring), 0, Read::Ignore, Write::Appointment},
      {named(PidLidMeetingType), PropType::Int32, APPOINTMENT(meetingType), 0, Read::Set, Write::Appointment},

      // ---- Journal
      {named(PidLidLogStart), PropType::SysTime, JOURNAL(logStart), 2, Read::Set, Write::Journal},
      {named(PidLidLogEnd), PropType::SysTime, JOURNAL(logEnd), 1, Read::Set, Write::Journal},
      {named(PidLidLogDuration), PropType::Int32, JOURNAL(logDuration), 5, Read::Set, Write::Journal},
      {named(PidLidLogType), PropType::String, JOURNAL(logType), 3, Read::Own, Write::Journal},
      // PidLidLogType beats PidLidLogTypeDesc; both go out with the one type.
      {named(PidLidLogTypeDesc), PropType::String, JOURNAL(logType), 0, Read::Own, Write::Journal},
      {named(PidLidSideEffects), PropType::Int32, JOURNAL(sideEffects), 6, Read::Set, Write::Journal},
      {named(PidLidCompanies), PropType::MvString, JOURNAL(companies), 4, Read::Set, Write::Journal},

      // ---- StickyNote
      {named(PidLidNoteColor), PropType::Int32, STICKYNOTE(noteColor), 1, Read::Set, Write::StickyNote},
      {named(PidLidNoteWidth), PropType::Int32, STICKYNOTE(noteWidth), 3, Read::Set, Write::StickyNote},
      {named(PidLidNoteHeight), PropType::Int32, STICKYNOTE(noteHeight), 2, Read::Set, Write::StickyNote},
      {named(PidLidNoteX), PropType::Int32, STICKYNOTE(noteX), 4, Read::Set, Write::StickyNote},
      {named(PidLidNoteY), PropType::Int32, STICKYNOTE(noteY), 5, Read::Set, Write::StickyNote},

      // ---- Task
      {named(PidLidTaskStatus), PropType::Int32, TASK(taskStatus), 1, Read::Set, Write::Task},
      {named(PidLidPercentComplete), PropType::Double, TASK(percentComplete), 13, Read::Set, Write::Task},
      {named(PidLidTeamTask), PropType::Boolean, TASK(teamTask), 9, Read::Set, Write::Task},
      {named(PidLidTaskStartDate), PropType::SysTime, TASK(taskStartDate), 6, Read::Set, Write::Task},
      {named(PidLidTaskDueDate), PropType::SysTime, TASK(taskDueDate), 5, Read::Set, Write::Task},
      {named(PidLidTaskDateCompleted), PropType::SysTime, TASK(taskDateCompleted), 7, Read::Set, Write::Task},
      {named(PidLidTaskActualEffort), PropType::Int32, TASK(taskActualEffort), 2, Read::Set, Write::Task},
      {named(PidLidTaskEstimatedEffort), PropType::Int32, TASK(taskEstimatedEffort), 3, Read::Set, Write::Task},
      {named(PidLidTaskVersion), PropType::Int32, TASK(taskVersion), 14, Read::Set, Write::Task},
      {named(PidLidTaskComplete), PropType::Boolean, TASK(taskComplete), 8, Read::Set, Write::Task},
      {named(PidLidTaskOwner), PropType::String, TASK(taskOwner), 4, Read::Set, Write::Task},
      {named(PidLidReminderTime), PropType::SysTime, TASK(reminderTime), 10, Read::Set, Write::Task},
      {named(PidLidReminderFileParameter), PropType::String, TASK(reminderFileParameter), 11, Read::Set, Write::Task},
      {named(PidLidReminderPlaySound), PropType::Boolean, TASK(reminderPlaySound), 12, Read::Set, Write::Task},

      // ---- Attachment (its table row and its own context; the attachment writers copy these themselves)
      {tag(PidTagLtpRowId), kNotWritten, ATTACHMENT(rowId), 1, Read::Own, Write::None},
      {tag(PidTagAttachMethod), kNotWritten, ATTACHMENT(method), 2, Read::Set, Write::None},
      {tag(PidTagAttachSize), kNotWritten, ATTACHMENT(size), 3, Read::Set, Write::None},
      {tag(PidTagDisplayName), kNotWritten, ATTACHMENT(displayName), 4, Read::Set, Write::None},
      {tag(PidTagAttachFilename), kNotWritten, ATTACHMENT(filename), 5, Read::Set, Write::None},
      {tag(PidTagAttachLongFilename), kNotWritten, ATTACHMENT(longFilename), 6, Read::Set, Write::None},
      {tag(PidTagAttachMimeTag), kNotWritten, ATTACHMENT(mimeTag), 7, Read::Set, Write::None},
      {tag(PidTagAttachContentId), kNotWritten, ATTACHMENT(contentId), 8, Read::Set, Write::None},
      {tag(PidTagAttachContentLocation), kNotWritten, ATTACHMENT(contentLocation), 9, Read::Set, Write::None},
      // The data: a binary value only (an object-typed one names the subnode of an embedded message).
      {tag(PidTagAttachDataBinary), kNotWritten, NO_ATTACHMENT_FIELD, 0, Read::Own, Write::None},
      {tag(PidTagAttachExtension), kNotWritten, ATTACHMENT(extension), 0, Read::Set, Write::None},
      {tag(PidTagAttachLongPathname), kNotWritten, ATTACHMENT(longPathname), 0, Read::Set, Write::None},
      {tag(PidTagAttachPathname), kNotWritten, ATTACHMENT(longPathname), 0, Read::IfEmpty, Write::None},
      {tag(PidTagRenderingPosition), kNotWritten, ATTACHMENT(renderingPosition), 0, Read::Set, Write::None},
      {tag(PidTagAttachFlags), kNotWritten, ATTACHMENT(attachFlags), 0, Read::Set, Write::None},
      {tag(PidTagExceptionReplaceTime), kNotWritten, ATTACHMENT(exceptionReplaceTime), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentLinkId), kNotWritten, ATTACHMENT(attachmentLinkId), 0, Read::Set, Write::None},
      {tag(PidTagExceptionStartTime), kNotWritten, ATTACHMENT(exceptionStartTime), 0, Read::Set, Write::None},
      {tag(PidTagExceptionEndTime), kNotWritten, ATTACHMENT(exceptionEndTime), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentFlags), kNotWritten, ATTACHMENT(attachmentFlags), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentHidden), kNotWritten, ATTACHMENT(hidden), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentContactPhoto), kNotWritten, ATTACHMENT(contactPhoto), 0, Read::Set, Write::None},
      {tag(PidTagCreationTime), kNotWritten, ATTACHMENT(creationTime), 0, Read::Set, Write::None},
      {tag(PidTagLastModificationTime), kNotWritten, ATTACHMENT(lastModificationTime), 0, Read::Set, Write::None},

      // ---- Recipient (one row of the recipient table)
      {tag(PidTagRecipientType), kNotWritten, RECIPIENT(recipientType), 1, Read::Own, Write::None},
      {tag(PidTagDisplayName), kNotWritten, RECIPIENT(displayName), 2, Read::Set, Write::None},
      {tag(PidTagAddressType), kNotWritten, RECIPIENT(addressType), 3, Read::Set, Write::None},
      {tag(PidTagEmailAddress), kNotWritten, RECIPIENT(emailAddress), 4, Read::Set, Write::None},
      {tag(PidTagSmtpAddress), kNotWritten, RECIPIENT(smtpAddress), 5, Read::Set, Write::None},
      {tag(PidTagTransmittableDisplayName), kNotWritten, RECIPIENT(transmittableDisplayName), 6, Read::Set,
       Write::None},
  };
  // Built once on the first call (the language makes that first initialization of a function-local
  // static happen once, even across threads). It is const and never resized, so the row pointers
  // kept by the read indexes and by shownFields' callers stay valid.
  return table;
}

#undef ITEM
#undef ENVELOPE
#undef ENVELOPE_AS
#undef ENVELOPE_VIEW
#undef FOLDER
#undef FOLDER_AS
#undef FOLDER_VIEW
#undef CONTACT
#undef CONTACT_AS
#undef CONTACT_VIEW
#undef APPOINTMENT
#undef APPOINTMENT_AS
#undef APPOINTMENT_VIEW
#undef JOURNAL
#undef JOURNAL_AS
#undef JOURNAL_VIEW
#undef STICKYNOTE
#undef STICKYNOTE_AS
#undef STICKYNOTE_VIEW
#undef TASK
#undef TASK_AS
#undef TASK_VIEW
#undef ATTACHMENT
#undef RECIPIENT
#undef PART_ONLY
#undef NO_FIELD
#undef NO_ATTACHMENT_FIELD

}  // namespace

// Compares a table key with one stored value. A key with a fixed id matches only an unnamed value
// with the same id. A named key first needs the same property set; then a key with a non-empty
// string name matches only a value named by that same string with no LID, and a numeric key only a
// value whose LID equals its own. For example, a key with LID 5 in set S matches neither a
// string-named value in S nor LID 5 in another set.
bool matches(const PropertyKey& key, const PropertyValue& value) {
  if (!key.isNamed()) return !value.named && value.id == key.id;
  if (!value.named || value.named->set != key.set) return false;
  if (!key.name.empty()) return !value.named->lid && value.named->name == key.name;
  return value.named->lid && *value.named->lid == key.lid;
}

// Every part other than Attachment and Recipient (item, envelope, folder, contact, appointment,
// journal, sticky note, task) is read from the item's own property context. They all share the
// Item kind and one read index.
RecordKind recordKindOf(RecordPart part) {
  switch (part) {
    case RecordPart::Attachment:
      return RecordKind::Attachment;
    case RecordPart::Recipient:
      return RecordKind::Recipient;
    default:
      return RecordKind::Item;
  }
}

// Exposes the whole table, in table order, as a read-only view over the static vector.
std::span<const PropertyField> propertyTable() { return rows(); }

namespace {

// The rows the parser reads a record of one kind by, sorted for lookup:
// fixed ids, then numeric named properties by (LID, set), then string names.
struct ReadIndex {
  // Fixed-id rows, sorted by id so readRowFor can binary-search them.
  std::vector<std::pair<std::uint16_t, const PropertyField*>> byId;
  // Numeric named rows as (LID, set, row), sorted by LID and then set. The set is kept because the
  // same LID can occur in more than one property set.
  std::vector<std::tuple<std::uint32_t, Guid, const PropertyField*>> byLid;
  // String-named rows, kept in table order and searched one by one with matches.
  std::vector<const PropertyField*> byName;

  explicit ReadIndex(RecordKind kind) {
    for (const auto& row : rows()) {
      // Ignore rows are left out, so a property such as PidLidWorkAddressState is written from its
      // field but never read over what PidTagStateOrProvince filled. Rows of other kinds are left
      // out too, so the recipient's PidTagDisplayName row is never found while parsing an item.
      if (row.read == ReadRule::Ignore || recordKindOf(row.part) != kind) continue;
      // A key without a name is a fixed id; a named key with an empty string name is taken as a
      // numeric LID key, the same split matches makes.
      if (!row.key.isNamed())
        byId.emplace_back(row.key.id, &row);
      else if (row.key.name.empty())
        byLid.emplace_back(row.key.lid, row.key.set, &row);
      else
        byName.push_back(&row);
    }
    // The sort lets readRowFor use lower_bound; only the first row with an equal id is ever
    // returned.
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Ordering by (LID, set) puts all rows of one LID next to each other, so readRowFor can
    // lower_bound on the LID alone and then step through them by set. Guid must therefore support
    // operator<.
    std::sort(byLid.begin(), byLid.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
  }
};

// The three indexes are built together on first use and kept for the program's life. The array is
// indexed by the enum value, so its order must follow RecordKind's numeric values: Item,
// Attachment, Recipient.
const ReadIndex& readIndex(RecordKind kind) {
  static const ReadIndex indexes[] = {ReadIndex(RecordKind::Item), ReadIndex(RecordKind::Attachment),
                                      ReadIndex(RecordKind::Recipient)};
  return indexes[static_cast<std::size_t>(kind)];
}

}  // namespace

const PropertyField* readRowFor(const PropertyValue& v, RecordKind kind) {
  const ReadIndex& index = readIndex(kind);
  // Values that carry a name were resolved through the store's name map; the others are looked up
  // by fixed id.
  if (!v.named) {
    if (v.id >= 0x8000) return nullptr;  // a named id the store's map did not resolve
    // lower_bound gives only the first entry not below the id, so equality is checked afterwards.
    // For example, a search for id 7 among 6 and 8 lands on 8 and returns nullptr.
    const auto it = std::lower_bound(index.byId.begin(), index.byId.end(), v.id,
                                     [](const auto& e, std::uint16_t id) { return e.first < id; });
    return it != index.byId.end() && it->first == v.id ? it->second : nullptr;
  }
  // A named value without a LID is named by a string. matches checks both the set and the string,
  // so the first matching row wins.
  if (!v.named->lid) {
    for (const PropertyField* row : index.byName)
      if (matches(row->key, v)) return row;
    return nullptr;
  }
  // lower_bound on the LID gives the first row with that LID or a greater one, and the loop walks
  // the run of equal LIDs for the matching set. With rows (5, A) and (5, B), a value with LID 5 in
  // set B skips the first row and returns the second; with no matching set the result is nullptr.
  const std::uint32_t lid = *v.named->lid;
  auto it = std::lower_bound(index.byLid.begin(), index.byLid.end(), lid,
                             [](const auto& e, std::uint32_t l) { return std::get<0>(e) < l; });
  for (; it != index.byLid.end() && std::get<0>(*it) == lid; ++it)
    if (std::get<1>(*it) == v.named->set) return std::get<2>(*it);
  return nullptr;
}

// Collects the rows of one part that have a nonzero shown number and sorts them ascending, giving
// the display order. For RecordPart::Item this gives messageClass (1), displayName (2), comment
// (3), creationTime (4) and lastModificationTime (5), while PidTagContainerClass and the
// distribution-list rows (0) are left out. The pointers point into the static table.
std::vector<const PropertyField*> shownFields(RecordPart part) {
  std::vector<const PropertyField*> out;
  for (const auto& row : rows())
    if (row.part == part && row.shown) out.push_back(&row);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->shown < b->shown; });
  return out;
}

}  // namespace qm::store
