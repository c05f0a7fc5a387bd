/*
 * Holds one static table that ties each store property the readers know to a field of an item
 * record, of one of the record's optional parts, or of an attachment or recipient row, together
 * with the type a walk writes, a display place, a read rule and a writer step. Template accessors,
 * spelled out by macros, give every row a slot that writes its field and a view that reads it.
 * readRowFor finds the row for a value read from the store through per-kind sorted indexes built
 * once from the table. matches compares a key with a value, and shownFields lists a part's
 * displayed rows in order.
 */
#include "store/property_table.h"

#include <algorithm>
#include <tuple>

namespace qm::store {

namespace {

using Read = ReadRule;
using Write = WriteStep;

// A field of the record itself.
template <auto Member>
struct Top {
  // Hands out the address of the record's own member, so a caller fills the field in place through
  // the returned slot.
  static FieldSlot slot(ItemRecord& r) { return &(r.*Member); }
  // The read-only twin of slot: the same member reached through a const record, so showing or
  // comparing a field cannot alter the record.
  static FieldView view(const ItemRecord& r) { return &(r.*Member); }
};

// A field of one of the record's parts.
template <auto Part, auto Member>
struct In {
  // Writing into a part brings it into existence: a record with no envelope, contact, task or
  // other part gets an empty one the first time any of its fields is slotted, so meeting a single
  // property of a part is enough for the part to exist.
  static FieldSlot slot(ItemRecord& r) {
    auto& part = r.*Part;
    // The check matters: emplace on an optional that already holds a part would destroy it along
    // with the fields read into it so far.
    if (!part) part.emplace();
    // Points into the optional's own storage, so the pointer stays valid while the part is not
    // reset or replaced.
    return &((*part).*Member);
  }
  // Unlike slot, view never creates the part, so viewing a record leaves its set of parts as it
  // was.
  static FieldView view(const ItemRecord& r) {
    const auto& part = r.*Part;
    // An absent part reads as std::monostate rather than a pointer, so a caller can tell a missing
    // part from a present part whose field is empty.
    if (!part) return std::monostate{};
    return &((*part).*Member);
  }
};

// A part met without a field of its own.
template <auto Part>
struct Only {
  // Records only that the part exists: it is created as in In::slot, and the monostate result
  // tells the caller there is no field to put the value in.
  static FieldSlot slot(ItemRecord& r) {
    if (!(r.*Part)) (r.*Part).emplace();
    return std::monostate{};
  }
  // There is never a field to show, whether the part exists or not.
  static FieldView view(const ItemRecord&) { return std::monostate{}; }
};

// A property the parser reads into something other than a field (the
// members of a distribution list).
struct Nothing {
  // Both accessors give monostate. The two rows that use this (the distribution list member rows)
  // are Read::Own, so the parser's own code takes their values and nothing is written through a
  // slot.
  static FieldSlot slot(ItemRecord&) { return std::monostate{}; }
  static FieldView view(const ItemRecord&) { return std::monostate{}; }
};

// A field of one attachment or recipient row of an item.
template <class Entry, auto Member>
struct Of {
  static FieldSlot slot(Entry& e) { return &(e.*Member); }
  static FieldView view(const Entry& e) { return &(e.*Member); }
};

// A property of an attachment or recipient row that a step of the parser's
// own reads into something other than a field (an attachment's data).
template <class Entry>
struct NothingOf {
  static FieldSlot slot(Entry&) { return std::monostate{}; }
  static FieldView view(const Entry&) { return std::monostate{}; }
};

// Each of these macros expands to four consecutive initializers of a row: the part, a label, the
// slot and the view. ITEM(displayName), for example, gives RecordPart::Item, "displayName",
// &Top<&ItemRecord::displayName>::slot and the matching view, so the label is always the member's
// own name.
#define ITEM(F) RecordPart::Item, #F, &Top<&ItemRecord::F>::slot, &Top<&ItemRecord::F>::view
// The plain form labels a field by its member name; the _AS form below takes any label text
// instead.
#define ENVELOPE(F) ENVELOPE_AS(F, #F)
// The slot and the view name the same member of the envelope part, so what a reader writes is what
// the display reads back.
#define ENVELOPE_AS(F, LABEL)                                                         \
  RecordPart::Envelope, LABEL, &In<&ItemRecord::envelope, &MessageEnvelope::F>::slot, \
      &In<&ItemRecord::envelope, &MessageEnvelope::F>::view
// Yields a bare view pointer rather than four initializers, so it fits the single trailing entry
// of a row; senderName and sentRepresentingName name each other this way, as do the sender and
// sent-representing address and address type fields.
#define ENVELOPE_VIEW(F) &In<&ItemRecord::envelope, &MessageEnvelope::F>::view
// Same shape as ENVELOPE, here for the folder part; the contact, appointment, journal, sticky note
// and task macros below follow it, each through In with its own optional member of ItemRecord.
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
// The task part is reached through ItemRecord::task like the other parts, so a task field slotted
// on a message creates a task part on it.
#define TASK(F) TASK_AS(F, #F)
#define TASK_AS(F, LABEL) \
  RecordPart::Task, LABEL, &In<&ItemRecord::task, &TaskInfo::F>::slot, &In<&ItemRecord::task, &TaskInfo::F>::view
#define TASK_VIEW(F) &In<&ItemRecord::task, &TaskInfo::F>::view
// Attachment and recipient fields go through Of on the entry type, so their slot and view take an
// AttachmentEntry or a RecipientEntry rather than the record, and recordKindOf puts these rows
// into kinds of their own.
#define ATTACHMENT(F)                                                          \
  RecordPart::Attachment, #F, &Of<AttachmentEntry, &AttachmentEntry::F>::slot, \
      &Of<AttachmentEntry, &AttachmentEntry::F>::view
#define RECIPIENT(F)                                                        \
  RecordPart::Recipient, #F, &Of<RecipientEntry, &RecipientEntry::F>::slot, \
      &Of<RecipientEntry, &RecipientEntry::F>::view
// The label is empty because there is no field to show; the slot only creates the ItemRecord
// member named by MEMBER.
#define PART_ONLY(P, MEMBER) RecordPart::P, "", &Only<&ItemRecord::MEMBER>::slot, &Only<&ItemRecord::MEMBER>::view
// For Item-part rows that the parser reads by its own code; both accessors give monostate.
#define NO_FIELD(P) RecordPart::P, "", &Nothing::slot, &Nothing::view
// The attachment-side counterpart of NO_FIELD, with an empty label and accessors typed on
// AttachmentEntry.
#define NO_ATTACHMENT_FIELD \
  RecordPart::Attachment, "", &NothingOf<AttachmentEntry>::slot, &NothingOf<AttachmentEntry>::view

// {property, type written (0: not written by a walk), part and field, place in
//  qmtool show, how the parser reads it, the writer step[, fallback, the field
//  that stands in]}
const std::vector<PropertyField>& rows() {
  // Built once, on the first call, as a function-local static, so its initialization is
  // thread-safe under the language rules and every pointer taken to a row by the read indexes and
  // shownFields stays valid for the program's life. One property may have rows in several kinds
  // (PidTagDisplayName for the item, an attachment and a recipient), and one field may be fed by
  // several properties (businessCity by PidTagLocality and PidLidWorkAddressCity), with each row's
  // read rule telling how they combine. A display place of 0 keeps a row out of shownFields.
  static const std::vector<PropertyField> table = {
      // ---- Item
      {tag(PidTagCreationTime), pt::SysTime, ITEM(creationTime), 4, Read::Set, Write::ItemTimes},
      {tag(PidTagLastModificationTime), pt::SysTime, ITEM(lastModificationTime), 5, Read::Set, Write::ItemTimes},
      {tag(PidTagDisplayName), pt::Unicode, ITEM(displayName), 2, Read::Set, Write::DisplayName},
      {tag(PidTagComment), pt::Unicode, ITEM(comment), 3, Read::Set, Write::Comment},
      {tag(PidTagMessageClass), 0, ITEM(messageClass), 1, Read::Own, Write::None},
      {tag(PidTagContainerClass), 0, ITEM(messageClass), 0, Read::Own, Write::None},
      {named(PidLidDistributionListOneOffMembers), 0, NO_FIELD(Item), 0, Read::Own, Write::None},
      {named(PidLidDistributionListMembers), 0, NO_FIELD(Item), 0, Read::Own, Write::None},
      {named(PidLidDistributionListName), 0, ITEM(distListName), 0, Read::Set, Write::None},
      {named(PidLidDistributionListChecksum), 0, ITEM(distListChecksum), 0, Read::Set, Write::None},

      // ---- Envelope
      {tag(PidTagIconIndex), pt::Int32, ENVELOPE(iconIndex), 15, Read::Set, Write::Message},
      {tag(PidTagImportance), pt::Int32, ENVELOPE(importance), 11, Read::Set, Write::Message},
      {tag(PidTagPriority), pt::Int32, ENVELOPE(priority), 45, Read::Set, Write::Message},
      {tag(PidTagSensitivity), pt::Int32, ENVELOPE(sensitivity), 46, Read::Set, Write::Message},
      {tag(PidTagConversationTopic), pt::Unicode, ENVELOPE(conversationTopic), 22, Read::Set, Write::Subject},
      {tag(PidTagConversationIndex), pt::Binary, ENVELOPE(conversationIndex), 5, Read::Set, Write::Subject},
      {tag(PidTagDisplayTo), pt::Unicode, ENVELOPE(displayTo), 33, Read::Set, Write::DisplayTexts},
      {tag(PidTagDisplayCc), pt::Unicode, ENVELOPE(displayCc), 3, Read::Set, Write::DisplayTexts},
      {tag(PidTagDisplayBcc), pt::Unicode, ENVELOPE(displayBcc), 2, Read::Set, Write::DisplayTexts},
      {tag(PidTagClientSubmitTime), pt::SysTime, ENVELOPE(clientSubmitTime), 4, Read::Set, Write::Times},
      {tag(PidTagMessageDeliveryTime), pt::SysTime, ENVELOPE(messageDeliveryTime), 6, Read::Set, Write::Times},
      {tag(PidTagReportTime), pt::SysTime, ENVELOPE(reportTime), 41, Read::Set, Write::Report},
      {tag(PidTagOriginalSubmitTime), pt::SysTime, ENVELOPE(originalSubmitTime), 42, Read::Set, Write::Report},
      {tag(PidTagOriginalSubject), pt::Unicode, ENVELOPE(originalSubject), 43, Read::Set, Write::Report},
      {tag(PidTagOriginalDisplayBcc), pt::Unicode, ENVELOPE(originalDisplayBcc), 38, Read::Set, Write::Report},
      {tag(PidTagOriginalDisplayCc), pt::Unicode, ENVELOPE(originalDisplayCc), 39, Read::Set, Write::Report},
      {tag(PidTagOriginalDisplayTo), pt::Unicode, ENVELOPE(originalDisplayTo), 40, Read::Set, Write::Report},
      {tag(PidTagTransportMessageHeaders), pt::Unicode, ENVELOPE(transportMessageHeaders), 9, Read::Set,
       Write::InternetHeaders},
      {tag(PidTagInternetMessageId), pt::Unicode, ENVELOPE(internetMessageId), 14, Read::Set, Write::InternetHeaders},
      {tag(PidTagInReplyToId), pt::Unicode, ENVELOPE(inReplyToId), 13, Read::Set, Write::InternetHeaders},
      {tag(PidTagOriginalMessageId), pt::Unicode, ENVELOPE(originalMessageId), 28, Read::Set, Write::InternetHeaders},
      {tag(PidTagReplyRecipientNames), pt::Unicode, ENVELOPE(replyRecipientNames), 27, Read::Set,
       Write::InternetHeaders},
      {tag(PidTagSenderName), pt::Unicode, ENVELOPE(senderName), 21, Read::Set, Write::Sender, Fallback::WhenEmpty,
       ENVELOPE_VIEW(sentRepresentingName)},
      {tag(PidTagSenderEmailAddress), pt::Unicode, ENVELOPE(senderEmailAddress), 32, Read::Set, Write::Sender,
       Fallback::WhenEmpty, ENVELOPE_VIEW(sentRepresentingEmailAddress)},
      {tag(PidTagSenderAddressType), pt::Unicode, ENVELOPE(senderAddressType), 31, Read::Set, Write::Sender,
       Fallback::WhenEmpty, ENVELOPE_VIEW(sentRepresentingAddressType)},
      {tag(PidTagSenderSearchKey), pt::Binary, ENVELOPE(senderSearchKey), 20, Read::Set, Write::Sender},
      {tag(PidTagSentRepresentingName), pt::Unicode, ENVELOPE(sentRepresentingName), 19, Read::Set, Write::Sender,
       Fallback::WhenEmpty, ENVELOPE_VIEW(senderName)},
      {tag(PidTagSentRepresentingEmailAddress), pt::Unicode, ENVELOPE(sentRepresentingEmailAddress), 30, Read::Set,
       Write::Sender, Fallback::WhenEmpty, ENVELOPE_VIEW(senderEmailAddress)},
      {tag(PidTagSentRepresentingAddressType), pt::Unicode, ENVELOPE(sentRepresentingAddressType), 29, Read::Set,
       Write::Sender, Fallback::WhenEmpty, ENVELOPE_VIEW(senderAddressType)},
      {tag(PidTagSentRepresentingSearchKey), pt::Binary, ENVELOPE(sentRepresentingSearchKey), 18, Read::Set,
       Write::Sender},
      {tag(PidTagReceivedByEmailAddress), pt::Unicode, ENVELOPE(receivedByEmailAddress), 24, Read::Set, Write::Sender},
      {tag(PidTagReceivedByAddressType), pt::Unicode, ENVELOPE(receivedByAddressType), 23, Read::Set, Write::Sender},
      {tag(PidTagReceivedBySearchKey), pt::Binary, ENVELOPE(receivedBySearchKey), 16, Read::Set, Write::Sender},
      {tag(PidTagReceivedRepresentingEmailAddress), pt::Unicode, ENVELOPE(receivedRepresentingEmailAddress), 26,
       Read::Set, Write::Sender},
      {tag(PidTagReceivedRepresentingAddressType), pt::Unicode, ENVELOPE(receivedRepresentingAddressType), 25,
       Read::Set, Write::Sender},
      {tag(PidTagReceivedRepresentingSearchKey), pt::Binary, ENVELOPE(receivedRepresentingSearchKey), 17, Read::Set,
       Write::Sender},
      {named(PS_PUBLIC_STRINGS, kNameKeywords), pt::MvUnicode, ENVELOPE(keywords), 35, Read::Own, Write::Categories},
      {named(PidLidContacts), pt::MvUnicode, ENVELOPE(contacts), 36, Read::Set, Write::LinkedContacts},
      {tag(PidTagSubject), 0, ENVELOPE(subject), 34, Read::Own, Write::None},
      {tag(PidTagMessageFlags), 0, ENVELOPE(messageFlags), 7, Read::Set, Write::None},
      {tag(PidTagMessageSize), 0, ENVELOPE(messageSize), 37, Read::Set, Write::None},
      {tag(PidTagBody), 0, ENVELOPE(body), 1, Read::Own, Write::None},
      {tag(PidTagRtfCompressed), 0, ENVELOPE(rtfCompressed), 12, Read::Set, Write::None},
      {tag(PidTagBodyHtml), 0, ENVELOPE(bodyHtml), 10, Read::Own, Write::None},
      {tag(PidTagFlagStatus), 0, ENVELOPE(flagStatus), 8, Read::Set, Write::None},
      {tag(PidTagInternetCodepage), 0, ENVELOPE(internetCodepage), 44, Read::Set, Write::None},
      {tag(PidTagMessageCodepage), 0, ENVELOPE(messageCodepage), 47, Read::Set, Write::None},
      // Some stores keep a text copy of the body here; taken only when text-typed and the body is empty.
      {tag(PidTagUserEntryId), 0, ENVELOPE(body), 0, Read::Own, Write::None},

      // ---- Folder
      {tag(PidTagIpmSubtreeEntryId), 0, FOLDER(ipmSubtreeEntryId), 4, Read::Set, Write::None},
      {tag(PidTagIpmWastebasketEntryId), 0, FOLDER(ipmWastebasketEntryId), 1, Read::Set, Write::None},
      {tag(PidTagFinderEntryId), 0, FOLDER(finderEntryId), 3, Read::Set, Write::None},
      {tag(PidTagContentCount), 0, FOLDER(contentCount), 2, Read::Set, Write::None},
      {tag(PidTagContentUnreadCount), 0, FOLDER(contentUnreadCount), 5, Read::Set, Write::None},

      // ---- Contact
      {tag(PidTagAccount), pt::Unicode, CONTACT(account), 3, Read::Set, Write::Contact},
      {tag(PidTagAssistant), pt::Unicode, CONTACT(assistant), 13, Read::Set, Write::Contact},
      {tag(PidTagAssistantTelephoneNumber), pt::Unicode, CONTACT(assistantTelephoneNumber), 14, Read::Set,
       Write::Contact},
      {named(PidLidBilling), pt::Unicode, CONTACT(billing), 15, Read::Set, Write::Contact},
      {named(PidLidMileage), pt::Unicode, CONTACT(mileage), 73, Read::Set, Write::Contact},
      {named(PidLidFlagRequest), pt::Unicode, CONTACT(flagRequest), 46, Read::Set, Write::Contact},
      {tag(PidTagBirthday), pt::SysTime, CONTACT(birthday), 16, Read::Set, Write::Contact},
      {tag(PidTagWeddingAnniversary), pt::SysTime, CONTACT(weddingAnniversary), 104, Read::Set, Write::Contact},
      {named(PidLidWorkAddress), pt::Unicode, CONTACT(workAddress), 17, Read::Set, Write::Contact},
      {tag(PidTagLocality), pt::Unicode, CONTACT(businessCity), 18, Read::Set, Write::Contact},
      {named(PidLidWorkAddressCity), pt::Unicode, CONTACT(businessCity), 0, Read::IfEmpty, Write::Contact},
      {tag(PidTagCountry), pt::Unicode, CONTACT(businessCountry), 19, Read::Set, Write::Contact},
      {named(PidLidWorkAddressCountry), pt::Unicode, CONTACT(workAddressCountry), 31, Read::Set, Write::Contact,
       Fallback::WhenAbsent, CONTACT_VIEW(businessCountry)},
      {tag(PidTagPostalCode), pt::Unicode, CONTACT(postalCode), 25, Read::Set, Write::Contact},
      {named(PidLidWorkAddressPostalCode), pt::Unicode, CONTACT(workAddressPostalCode), 1, Read::Set, Write::Contact,
       Fallback::WhenAbsent, CONTACT_VIEW(postalCode)},
      {tag(PidTagStateOrProvince), pt::Unicode, CONTACT(stateOrProvince), 26, Read::Set, Write::Contact},
      {named(PidLidWorkAddressState), pt::Unicode, CONTACT(stateOrProvince), 0, Read::Ignore, Write::Contact},
      {tag(PidTagStreetAddress), pt::Unicode, CONTACT(streetAddress), 27, Read::Set, Write::Contact},
      {named(PidLidWorkAddressStreet), pt::Unicode, CONTACT(streetAddress), 0, Read::Ignore, Write::Contact},
      {tag(PidTagPostOfficeBox), pt::Unicode, CONTACT(postOfficeBox), 24, Read::Set, Write::Contact},
      {named(PidLidWorkAddressPostOfficeBox), pt::Unicode, CONTACT(postOfficeBox), 0, Read::Ignore, Write::Contact},
      {tag(PidTagBusinessFaxNumber), pt::Unicode, CONTACT(businessFaxNumber), 20, Read::Set, Write::Contact},
      {tag(PidTagPrimaryFaxNumber), pt::Unicode, CONTACT(primaryFaxNumber), 89, Read::Set, Write::Contact},
      {tag(PidTagBusinessHomePage), pt::Unicode, CONTACT(businessHomePage), 21, Read::Set, Write::Contact},
      {tag(PidTagBusinessTelephoneNumber), pt::Unicode, CONTACT(businessTelephoneNumber), 22, Read::Set,
       Write::Contact},
      {tag(PidTagBusiness2TelephoneNumber), pt::Unicode, CONTACT(business2TelephoneNumber), 23, Read::Set,
       Write::Contact},
      {tag(PidTagCarTelephoneNumber), pt::Unicode, CONTACT(carTelephoneNumber), 28, Read::Set, Write::Contact},
      {tag(PidTagCompanyMainTelephoneNumber), pt::Unicode, CONTACT(companyMainTelephoneNumber), 29, Read::Set,
       Write::Contact},
      {tag(PidTagCompanyName), pt::Unicode, CONTACT(companyName), 30, Read::Set, Write::Contact},
      {tag(PidTagComputerNetworkName), pt::Unicode, CONTACT(computerNetworkName), 38, Read::Set, Write::Contact},
      {tag(PidTagCustomerId), pt::Unicode, CONTACT(customerId), 39, Read::Set, Write::Contact},
      {tag(PidTagCallbackTelephoneNumber), pt::Unicode, CONTACT(callbackTelephoneNumber), 40, Read::Set,
       Write::Contact},
      {tag(PidTagChildrensNames), pt::MvUnicode, CONTACT(childrensNames), 41, Read::Set, Write::Contact},
      {tag(PidTagPostalAddress), pt::Unicode, CONTACT(postalAddress), 42, Read::Set, Write::Contact},
      {tag(PidTagDepartmentName), pt::Unicode, CONTACT(departmentName), 43, Read::Set, Write::Contact},
      {tag(PidTagDisplayNamePrefix), pt::Unicode, CONTACT(displayNamePrefix), 44, Read::Set, Write::Contact},
      {tag(PidTagGivenName), pt::Unicode, CONTACT(givenName), 45, Read::Set, Write::Contact},
      {tag(PidTagMiddleName), pt::Unicode, CONTACT(middleName), 72, Read::Set, Write::Contact},
      {tag(PidTagSurname), pt::Unicode, CONTACT(surname), 96, Read::Set, Write::Contact},
      {tag(PidTagGeneration), pt::Unicode, CONTACT(generation), 95, Read::Set, Write::Contact},
      {tag(PidTagInitials), pt::Unicode, CONTACT(initials), 64, Read::Set, Write::Contact},
      {tag(PidTagNickname), pt::Unicode, CONTACT(nickname), 75, Read::Set, Write::Contact},
      {tag(PidTagTitle), pt::Unicode, CONTACT(title), 66, Read::Set, Write::Contact},
      {tag(PidTagFtpSite), pt::Unicode, CONTACT(ftpSite), 48, Read::Set, Write::Contact},
      {named(PidLidFileUnder), pt::Unicode, CONTACT(fileUnder), 49, Read::Set, Write::Contact},
      {tag(PidTagGender), pt::Int16, CONTACT(gender), 50, Read::Set, Write::Contact},
      {tag(PidTagGovernmentIdNumber), pt::Unicode, CONTACT(governmentIdNumber), 51, Read::Set, Write::Contact},
      {tag(PidTagHobbies), pt::Unicode, CONTACT(hobbies), 52, Read::Set, Write::Contact},
      {named(PidLidHomeAddress), pt::Unicode, CONTACT(homeAddress), 53, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressCity), pt::Unicode, CONTACT(homeAddressCity), 54, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressCountry), pt::Unicode, CONTACT(homeAddressCountry), 55, Read::Set, Write::Contact},
      {tag(PidTagHomeFaxNumber), pt::Unicode, CONTACT(homeFaxNumber), 56, Read::Set, Write::Contact},
      {tag(PidTagHomeTelephoneNumber), pt::Unicode, CONTACT(homeTelephoneNumber), 57, Read::Set, Write::Contact},
      {tag(PidTagHome2TelephoneNumber), pt::Unicode, CONTACT(home2TelephoneNumber), 58, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressPostOfficeBox), pt::Unicode, CONTACT(homeAddressPostOfficeBox), 59, Read::Set,
       Write::Contact},
      {tag(PidTagHomeAddressPostalCode), pt::Unicode, CONTACT(homeAddressPostalCode), 60, Read::Set, Write::Contact},
      {tag(PidTagHomeAddressStateOrProvince), pt::Unicode, CONTACT(homeAddressStateOrProvince), 61, Read::Set,
       Write::Contact},
      {tag(PidTagHomeAddressStreet), pt::Unicode, CONTACT(homeAddressStreet), 62, Read::Set, Write::Contact},
      {named(PidLidOtherAddress), pt::Unicode, CONTACT(otherAddress), 78, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressCity), pt::Unicode, CONTACT(otherAddressCity), 79, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressCountry), pt::Unicode, CONTACT(otherAddressCountry), 80, Read::Set, Write::Contact},
      {tag(PidTagOtherTelephoneNumber), pt::Unicode, CONTACT(otherTelephoneNumber), 81, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressPostOfficeBox), pt::Unicode, CONTACT(otherAddressPostOfficeBox), 82, Read::Set,
       Write::Contact},
      {tag(PidTagOtherAddressPostalCode), pt::Unicode, CONTACT(otherAddressPostalCode), 83, Read::Set, Write::Contact},
      {tag(PidTagOtherAddressStateOrProvince), pt::Unicode, CONTACT(otherAddressStateOrProvince), 84, Read::Set,
       Write::Contact},
      {tag(PidTagOtherAddressStreet), pt::Unicode, CONTACT(otherAddressStreet), 85, Read::Set, Write::Contact},
      {named(PidLidInstantMessagingAddress), pt::Unicode, CONTACT(instantMessagingAddress), 63, Read::Set,
       Write::Contact},
      {tag(PidTagIsdnNumber), pt::Unicode, CONTACT(isdnNumber), 65, Read::Set, Write::Contact},
      {tag(PidTagKeyword), pt::Unicode, CONTACT(keyword), 67, Read::Set, Write::Contact},
      {tag(PidTagLanguage), pt::Unicode, CONTACT(language), 68, Read::Set, Write::Contact},
      {tag(PidTagLocation), pt::Unicode, CONTACT(location), 69, Read::Set, Write::Contact},
      {tag(PidTagMailPermission), pt::Boolean, CONTACT(mailPermission), 70, Read::Set, Write::Contact},
      {tag(PidTagManagerName), pt::Unicode, CONTACT(managerName), 71, Read::Set, Write::Contact},
      {tag(PidTagMobileTelephoneNumber), pt::Unicode, CONTACT(mobileTelephoneNumber), 74, Read::Set, Write::Contact},
      {tag(PidTagOfficeLocation), pt::Unicode, CONTACT(officeLocation), 76, Read::Set, Write::Contact},
      {tag(PidTagOrganizationalIdNumber), pt::Unicode, CONTACT(organizationalIdNumber), 77, Read::Set, Write::Contact},
      {tag(PidTagPagerTelephoneNumber), pt::Unicode, CONTACT(pagerTelephoneNumber), 86, Read::Set, Write::Contact},
      {tag(PidTagPersonalHomePage), pt::Unicode, CONTACT(personalHomePage), 87, Read::Set, Write::Contact},
      {tag(PidTagReferredByName), pt::Unicode, CONTACT(referredByName), 88, Read::Set, Write::Contact},
      {tag(PidTagPrimaryTelephoneNumber), pt::Unicode, CONTACT(primaryTelephoneNumber), 90, Read::Set, Write::Contact},
      {tag(PidTagProfession), pt::Unicode, CONTACT(profession), 91, Read::Set, Write::Contact},
      {tag(PidTagRadioTelephoneNumber), pt::Unicode, CONTACT(radioTelephoneNumber), 92, Read::Set, Write::Contact},
      {tag(PidTagSendRichInfo), pt::Boolean, CONTACT(sendRichInfo), 93, Read::Set, Write::Contact},
      {tag(PidTagSpouseName), pt::Unicode, CONTACT(spouseName), 94, Read::Set, Write::Contact},
      {tag(PidTagTelexNumber), pt::Unicode, CONTACT(telexNumber), 97, Read::Set, Write::Contact},
      {tag(PidTagTransmittableDisplayName), pt::Unicode, CONTACT(transmittableDisplayName), 98, Read::Set,
       Write::Contact},
      {tag(PidTagTelecommunicationsDeviceForDeafTelephoneNumber), pt::Unicode, CONTACT(ttyTddPhoneNumber), 99,
       Read::Set, Write::Contact},
      {named(PidLidFreeBusyLocation), pt::Unicode, CONTACT(freeBusyLocation), 47, Read::Set, Write::Contact},
      {named(PidLidContactUserField1), pt::Unicode, CONTACT(userField1), 100, Read::Set, Write::Contact},
      {named(PidLidContactUserField2), pt::Unicode, CONTACT(userField2), 101, Read::Set, Write::Contact},
      {named(PidLidContactUserField3), pt::Unicode, CONTACT(userField3), 102, Read::Set, Write::Contact},
      {named(PidLidContactUserField4), pt::Unicode, CONTACT(userField4), 103, Read::Set, Write::Contact},
      {named(PidLidEmail1EmailAddress), pt::Unicode, CONTACT(emailAddress), 4, Read::IfEmpty, Write::Contact},
      {named(PidLidEmail1AddressType), pt::Unicode, CONTACT(email1AddressType), 6, Read::Set, Write::Contact},
      {named(PidLidEmail1DisplayName), pt::Unicode, CONTACT(email1DisplayName), 34, Read::Set, Write::Contact},
      {named(PidLidEmail1OriginalDisplayName), pt::Unicode, CONTACT(email1OriginalDisplayName), 5, Read::Set,
       Write::Contact},
      {named(PidLidEmail2EmailAddress), pt::Unicode, CONTACT(email2EmailAddress), 7, Read::Set, Write::Contact},
      {named(PidLidEmail2AddressType), pt::Unicode, CONTACT(email2AddressType), 9, Read::Set, Write::Contact},
      {named(PidLidEmail2DisplayName), pt::Unicode, CONTACT(email2DisplayName), 35, Read::Set, Write::Contact},
      {named(PidLidEmail2OriginalDisplayName), pt::Unicode, CONTACT(email2OriginalDisplayName), 8, Read::Set,
       Write::Contact},
      {named(PidLidEmail3EmailAddress), pt::Unicode, CONTACT(email3EmailAddress), 10, Read::Set, Write::Contact},
      {named(PidLidEmail3AddressType), pt::Unicode, CONTACT(email3AddressType), 12, Read::Set, Write::Contact},
      {named(PidLidEmail3DisplayName), pt::Unicode, CONTACT(email3DisplayName), 36, Read::Set, Write::Contact},
      {named(PidLidEmail3OriginalDisplayName), pt::Unicode, CONTACT(email3OriginalDisplayName), 11, Read::Set,
       Write::Contact},
      {named(PidLidContact80A1), pt::Unicode, CONTACT(namedProp80A1), 37, Read::Set, Write::Contact},
      {named(PidLidContact80CF), pt::Unicode, CONTACT(namedProp80CF), 2, Read::Set, Write::Contact},
      // The contact writer's own step: the directory list (stored bytes, written as texts) and its number.
      {named(PidLidContact8056), pt::MvUnicode, CONTACT(namedProp8056), 32, Read::Set, Write::ContactList},
      {named(PidLidContact8057), pt::Int32, CONTACT(namedProp8057), 33, Read::Set, Write::ContactList},
      // PidTagEmailAddress beats PidLidEmail1EmailAddress.
      {tag(PidTagEmailAddress), 0, CONTACT(emailAddress), 0, Read::Set, Write::None},
      // A contact property of its own: the contact part exists once it is met.
      {named(PidLidContact8044), 0, PART_ONLY(Contact, contact), 0, Read::Set, Write::None},

      // ---- Appointment
      {named(PidLidAppointmentStartWhole), pt::SysTime, APPOINTMENT(startWhole), 4, Read::Own, Write::Appointment},
      {named(PidLidAppointmentEndWhole), pt::SysTime, APPOINTMENT(endWhole), 1, Read::Own, Write::Appointment},
      {named(PidLidClipStart), pt::SysTime, APPOINTMENT(clipStart), 24, Read::Own, Write::Appointment},
      {named(PidLidClipEnd), pt::SysTime, APPOINTMENT(clipEnd), 25, Read::Own, Write::Appointment},
      {named(PidLidLocation), pt::Unicode, APPOINTMENT(location), 2, Read::Set, Write::Appointment},
      {named(PidLidBusyStatus), pt::Int32, APPOINTMENT(busyStatus), 6, Read::Set, Write::Appointment},
      {named(PidLidAppointmentColor), pt::Int32, APPOINTMENT(color), 7, Read::Set, Write::Appointment},
      {named(PidLidAppointmentStateFlags), pt::Int32, APPOINTMENT(stateFlags), 8, Read::Set, Write::Appointment},
      {named(PidLidAppointmentSubType), pt::Boolean, APPOINTMENT(subType), 9, Read::Set, Write::Appointment},
      {named(PidLidAppointmentDuration), pt::Int32, APPOINTMENT(duration), 11, Read::Set, Write::Appointment},
      {named(PidLidConferencingCheck), pt::Boolean, APPOINTMENT(conferencingCheck), 13, Read::Set, Write::Appointment},
      {named(PidLidConferencingType), pt::Int32, APPOINTMENT(conferencingType), 14, Read::Set, Write::Appointment},
      {named(PidLidOrganizerAlias), pt::Unicode, APPOINTMENT(organizerAlias), 15, Read::Set, Write::Appointment},
      {named(PidLidDirectory), pt::Unicode, APPOINTMENT(directory), 16, Read::Set, Write::Appointment},
      {named(PidLidNetShowUrl), pt::Unicode, APPOINTMENT(netShowUrl), 18, Read::Set, Write::Appointment},
      {named(PidLidRecurring), pt::Boolean, APPOINTMENT(recurring), 20, Read::Set, Write::Appointment},
      {named(PidLidRecurrenceType), pt::Int32, APPOINTMENT(recurrenceType), 21, Read::Set, Write::Appointment},
      {named(PidLidRecurrencePattern), pt::Unicode, APPOINTMENT(recurrencePattern), 22, Read::Set, Write::Appointment},
      {named(PidLidAppointmentRecur), pt::Binary, APPOINTMENT(appointmentRecur), 23, Read::Set, Write::Appointment},
      {named(PidLidTimeZoneDescription), pt::Unicode, APPOINTMENT(timeZoneDescription), 5, Read::Set,
       Write::Appointment},
      {named(PidLidTimeZoneStruct), pt::Binary, APPOINTMENT(timeZoneStruct), 0, Read::Set, Write::Appointment},
      {named(PidLidAppointmentTimeZoneDefinitionStartDisplay), pt::Binary, APPOINTMENT(timeZoneDefinitionStartDisplay),
       0, Read::Set, Write::Appointment},
      {named(PidLidAppointmentTimeZoneDefinitionEndDisplay), pt::Binary, APPOINTMENT(timeZoneDefinitionEndDisplay), 0,
       Read::Set, Write::Appointment},
      {named(PidLidAppointmentTimeZoneDefinitionRecur), pt::Binary, APPOINTMENT(timeZoneDefinitionRecur), 0, Read::Set,
       Write::Appointment},
      {named(PidLidReminderSignalTime), pt::SysTime, APPOINTMENT(reminderSignalTime), 3, Read::Set, Write::Appointment},
      {named(PidLidReminderDelta), pt::Int32, APPOINTMENT(reminderDelta), 10, Read::Set, Write::Appointment},
      {named(PidLidReminderSet), pt::Boolean, APPOINTMENT(reminderSet), 12, Read::Set, Write::Appointment},
      {named(PidLidPrivate), pt::Boolean, APPOINTMENT(isPrivate), 17, Read::Set, Write::Appointment},
      // A contact's PidLidEmail1OriginalEntryId, kept in the appointment part.
      {named(PidLidEmail1OriginalEntryId), pt::Binary, APPOINTMENT(email1OriginalEntryId), 19, Read::IfEmpty,
       Write::Appointment},
      // PidLidIsRecurring (PSETID_Meeting) goes out beside PidLidRecurring.
      {named(PidLidIsRecurring), pt::Boolean, APPOINTMENT(recurring), 0, Read::Ignore, Write::Appointment},
      {named(PidLidMeetingType), pt::Int32, APPOINTMENT(meetingType), 0, Read::Set, Write::Appointment},

      // ---- Journal
      {named(PidLidLogStart), pt::SysTime, JOURNAL(logStart), 2, Read::Set, Write::Journal},
      {named(PidLidLogEnd), pt::SysTime, JOURNAL(logEnd), 1, Read::Set, Write::Journal},
      {named(PidLidLogDuration), pt::Int32, JOURNAL(logDuration), 5, Read::Set, Write::Journal},
      {named(PidLidLogType), pt::Unicode, JOURNAL(logType), 3, Read::Own, Write::Journal},
      // PidLidLogType beats PidLidLogTypeDesc; both go out with the one type.
      {named(PidLidLogTypeDesc), pt::Unicode, JOURNAL(logType), 0, Read::Own, Write::Journal},
      {named(PidLidSideEffects), pt::Int32, JOURNAL(sideEffects), 6, Read::Set, Write::Journal},
      {named(PidLidCompanies), pt::MvUnicode, JOURNAL(companies), 4, Read::Set, Write::Journal},

      // ---- StickyNote
      {named(PidLidNoteColor), pt::Int32, STICKYNOTE(noteColor), 1, Read::Set, Write::StickyNote},
      {named(PidLidNoteWidth), pt::Int32, STICKYNOTE(noteWidth), 3, Read::Set, Write::StickyNote},
      {named(PidLidNoteHeight), pt::Int32, STICKYNOTE(noteHeight), 2, Read::Set, Write::StickyNote},
      {named(PidLidNoteX), pt::Int32, STICKYNOTE(noteX), 4, Read::Set, Write::StickyNote},
      {named(PidLidNoteY), pt::Int32, STICKYNOTE(noteY), 5, Read::Set, Write::StickyNote},

      // ---- Task
      {named(PidLidTaskStatus), pt::Int32, TASK(taskStatus), 1, Read::Set, Write::Task},
      {named(PidLidPercentComplete), pt::Double, TASK(percentComplete), 13, Read::Set, Write::Task},
      {named(PidLidTeamTask), pt::Boolean, TASK(teamTask), 9, Read::Set, Write::Task},
      {named(PidLidTaskStartDate), pt::SysTime, TASK(taskStartDate), 6, Read::Set, Write::Task},
      {named(PidLidTaskDueDate), pt::SysTime, TASK(taskDueDate), 5, Read::Set, Write::Task},
      {named(PidLidTaskDateCompleted), pt::SysTime, TASK(taskDateCompleted), 7, Read::Set, Write::Task},
      {named(PidLidTaskActualEffort), pt::Int32, TASK(taskActualEffort), 2, Read::Set, Write::Task},
      {named(PidLidTaskEstimatedEffort), pt::Int32, TASK(taskEstimatedEffort), 3, Read::Set, Write::Task},
      {named(PidLidTaskVersion), pt::Int32, TASK(taskVersion), 14, Read::Set, Write::Task},
      {named(PidLidTaskComplete), pt::Boolean, TASK(taskComplete), 8, Read::Set, Write::Task},
      {named(PidLidTaskOwner), pt::Unicode, TASK(taskOwner), 4, Read::Set, Write::Task},
      {named(PidLidReminderTime), pt::SysTime, TASK(reminderTime), 10, Read::Set, Write::Task},
      {named(PidLidReminderFileParameter), pt::Unicode, TASK(reminderFileParameter), 11, Read::Set, Write::Task},
      {named(PidLidReminderPlaySound), pt::Boolean, TASK(reminderPlaySound), 12, Read::Set, Write::Task},

      // ---- Attachment (its table row and its own context; the attachment writers copy these themselves)
      {tag(PidTagLtpRowId), 0, ATTACHMENT(rowId), 1, Read::Own, Write::None},
      {tag(PidTagAttachMethod), 0, ATTACHMENT(method), 2, Read::Set, Write::None},
      {tag(PidTagAttachSize), 0, ATTACHMENT(size), 3, Read::Set, Write::None},
      {tag(PidTagDisplayName), 0, ATTACHMENT(displayName), 4, Read::Set, Write::None},
      {tag(PidTagAttachFilename), 0, ATTACHMENT(filename), 5, Read::Set, Write::None},
      {tag(PidTagAttachLongFilename), 0, ATTACHMENT(longFilename), 6, Read::Set, Write::None},
      {tag(PidTagAttachMimeTag), 0, ATTACHMENT(mimeTag), 7, Read::Set, Write::None},
      {tag(PidTagAttachContentId), 0, ATTACHMENT(contentId), 8, Read::Set, Write::None},
      {tag(PidTagAttachContentLocation), 0, ATTACHMENT(contentLocation), 9, Read::Set, Write::None},
      // The data: a binary value only (an object-typed one names the subnode of an embedded message).
      {tag(PidTagAttachDataBinary), 0, NO_ATTACHMENT_FIELD, 0, Read::Own, Write::None},
      {tag(PidTagAttachExtension), 0, ATTACHMENT(extension), 0, Read::Set, Write::None},
      {tag(PidTagAttachLongPathname), 0, ATTACHMENT(longPathname), 0, Read::Set, Write::None},
      {tag(PidTagAttachPathname), 0, ATTACHMENT(longPathname), 0, Read::IfEmpty, Write::None},
      {tag(PidTagRenderingPosition), 0, ATTACHMENT(renderingPosition), 0, Read::Set, Write::None},
      {tag(PidTagAttachFlags), 0, ATTACHMENT(attachFlags), 0, Read::Set, Write::None},
      {tag(PidTagExceptionReplaceTime), 0, ATTACHMENT(exceptionReplaceTime), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentLinkId), 0, ATTACHMENT(attachmentLinkId), 0, Read::Set, Write::None},
      {tag(PidTagExceptionStartTime), 0, ATTACHMENT(exceptionStartTime), 0, Read::Set, Write::None},
      {tag(PidTagExceptionEndTime), 0, ATTACHMENT(exceptionEndTime), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentFlags), 0, ATTACHMENT(attachmentFlags), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentHidden), 0, ATTACHMENT(hidden), 0, Read::Set, Write::None},
      {tag(PidTagAttachmentContactPhoto), 0, ATTACHMENT(contactPhoto), 0, Read::Set, Write::None},
      {tag(PidTagCreationTime), 0, ATTACHMENT(creationTime), 0, Read::Set, Write::None},
      {tag(PidTagLastModificationTime), 0, ATTACHMENT(lastModificationTime), 0, Read::Set, Write::None},

      // ---- Recipient (one row of the recipient table)
      {tag(PidTagRecipientType), 0, RECIPIENT(recipientType), 1, Read::Own, Write::None},
      {tag(PidTagDisplayName), 0, RECIPIENT(displayName), 2, Read::Set, Write::None},
      {tag(PidTagAddressType), 0, RECIPIENT(addressType), 3, Read::Set, Write::None},
      {tag(PidTagEmailAddress), 0, RECIPIENT(emailAddress), 4, Read::Set, Write::None},
      {tag(PidTagSmtpAddress), 0, RECIPIENT(smtpAddress), 5, Read::Set, Write::None},
      {tag(PidTagTransmittableDisplayName), 0, RECIPIENT(transmittableDisplayName), 6, Read::Set, Write::None},
  };
  // A reference to the one static vector, so the pointers into it from readRowFor and shownFields
  // name the same rows on every call.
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

// Decides by the key's shape: a fixed id, a string-named property, or a numeric named property.
bool matches(const PropertyKey& key, const PropertyValue& value) {
  // A fixed-id key only matches an unnamed value with the same id; a value carrying a resolved
  // name is matched only through that name, never by its raw stored id.
  if (!key.isNamed()) return !value.named && value.id == key.id;
  // Every named key needs a resolved value from the same property set; Guid's defaulted ==
  // compares all 16 bytes in file order.
  if (!value.named || value.named->set != key.set) return false;
  // A non-empty key name selects string matching: the value must be string-named too, with no lid,
  // and its name must be equal byte for byte, so names that differ only in letter case do not
  // match.
  if (!key.name.empty()) return !value.named->lid && value.named->name == key.name;
  // Otherwise the key is numeric: the value must carry a lid equal to the key's, so a string-named
  // value from the same set fails here even if its name reads like a number.
  return value.named->lid && *value.named->lid == key.lid;
}

// Every part other than Attachment and Recipient falls to the default and shares the Item kind, so
// one item index covers the record and all of its optional parts together.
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

// Exposes the table without copying; the span views the static vector, so it stays valid after
// this returns.
std::span<const PropertyField> propertyTable() { return rows(); }

namespace {

// The rows the parser reads a record of one kind by, sorted for lookup:
// fixed ids, then numeric named properties by (LID, set), then string names.
struct ReadIndex {
  // Unnamed ids with their rows, sorted ascending for binary search.
  std::vector<std::pair<std::uint16_t, const PropertyField*>> byId;
  // Numeric named properties as (LID, set, row), sorted by LID and then by set, so rows that share
  // a LID lie next to each other.
  std::vector<std::tuple<std::uint32_t, Guid, const PropertyField*>> byLid;
  // String-named rows in table order, searched one by one with matches.
  std::vector<const PropertyField*> byName;

  // Filters the table for one kind and leaves out Read::Ignore rows, so such rows
  // (PidLidWorkAddressState, PidLidIsRecurring and the like) never come back from readRowFor,
  // although they stay in the table with their writer steps and their place in propertyTable.
  explicit ReadIndex(RecordKind kind) {
    for (const auto& row : rows()) {
      if (row.read == ReadRule::Ignore || recordKindOf(row.part) != kind) continue;
      // Buckets each row by the key's shape in the same way matches tests it: unnamed, then
      // numeric (an empty name), then string-named.
      if (!row.key.isNamed())
        byId.emplace_back(row.key.id, &row);
      else if (row.key.name.empty())
        byLid.emplace_back(row.key.lid, row.key.set, &row);
      else
        byName.push_back(&row);
    }
    // std::sort is not stable, so if two rows of one kind shared an id, which of them lower_bound
    // lands on would be unspecified; the three PidTagDisplayName rows do not clash because each
    // sits in a different kind's index.
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Guid's defaulted <=> orders sets bytewise, so std::tie can compare the (LID, set) pairs; the
    // set only breaks ties between equal LIDs.
    std::sort(byLid.begin(), byLid.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
  }
};

// The three indexes are built together on first use and kept for the program's life. The array is
// indexed by the kind's underlying value, so it relies on Item, Attachment and Recipient being 0,
// 1 and 2, in that order.
const ReadIndex& readIndex(RecordKind kind) {
  static const ReadIndex indexes[] = {ReadIndex(RecordKind::Item), ReadIndex(RecordKind::Attachment),
                                      ReadIndex(RecordKind::Recipient)};
  return indexes[static_cast<std::size_t>(kind)];
}

}  // namespace

// Returns the row that tells the parser how to read v into a record of the given kind, or null
// when that kind has none. Unnamed ids use a binary search, numeric named properties a binary
// search on the LID followed by a scan over sets, and string names a linear scan.
const PropertyField* readRowFor(const PropertyValue& v, RecordKind kind) {
  const ReadIndex& index = readIndex(kind);
  if (!v.named) {
    if (v.id >= 0x8000) return nullptr;  // a named id the store's map did not resolve
    // lower_bound gives the first entry whose id is not below v.id; the check below turns a near
    // miss into null. With ids {3, 7, 9} and v.id 8, the search lands on 9 and the result is null.
    const auto it = std::lower_bound(index.byId.begin(), index.byId.end(), v.id,
                                     [](const auto& e, std::uint16_t id) { return e.first < id; });
    return it != index.byId.end() && it->first == v.id ? it->second : nullptr;
  }
  // A resolved name without a LID is string-named; there are few such rows, so matches checks each
  // in turn, property set included.
  if (!v.named->lid) {
    for (const PropertyField* row : index.byName)
      if (matches(row->key, v)) return row;
    return nullptr;
  }
  // Several property sets may use the same LID, so the first entry with this LID starts a run that
  // is scanned until the LID changes.
  const std::uint32_t lid = *v.named->lid;
  auto it = std::lower_bound(index.byLid.begin(), index.byLid.end(), lid,
                             [](const auto& e, std::uint32_t l) { return std::get<0>(e) < l; });
  // With entries (L, A) and (L, B), a value with LID L from set B passes A and returns B's row,
  // one from set C runs off the end of the run and yields null, and with no entry for L the loop
  // does not run at all.
  for (; it != index.byLid.end() && std::get<0>(*it) == lid; ++it)
    if (std::get<1>(*it) == v.named->set) return std::get<2>(*it);
  return nullptr;
}

// Rows of one part with a nonzero display place, sorted by that place; the folder rows, placed 4,
// 1, 3, 2 and 5, come out as ipmWastebasketEntryId, contentCount, finderEntryId, ipmSubtreeEntryId
// and contentUnreadCount.
std::vector<const PropertyField*> shownFields(RecordPart part) {
  std::vector<const PropertyField*> out;
  // Selects by part rather than kind, so envelope and contact rows are listed separately even
  // though both belong to Item records. Rows with place 0, such as PidTagContainerClass and every
  // Read::Ignore row, are left out here.
  for (const auto& row : rows())
    if (row.part == part && row.shown) out.push_back(&row);
  // The sort is not stable, so a fixed order needs each place to be used once within a part; two
  // rows sharing a place would come out in either order.
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->shown < b->shown; });
  return out;
}

}  // namespace qm::store
