// `ItemRecord`: the parsed form of one folder node, item node or embedded
// message, as the writers, outputs and previews read it.
//
// Texts are UTF-8.  Every field is optional: absent means the store did not
// hold the property (a missing time stays missing).  A sub-record exists once
// one of its own properties was met, whatever the item's class.  Byte values
// kept as stored (compressed RTF, entry ids, recurrence blobs) carry their
// size in their vector.  Embedded messages hang below their attachment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/file_time.h"
#include "store/ndb/lazy_bytes.h"
#include "store/ndb/read_damage.h"

namespace qm::store {

using OptText = std::optional<std::string>;
using OptTime = std::optional<FileTime>;
using OptBytes = std::optional<Bytes>;
using OptInt = std::optional<std::int32_t>;

// What an item is, from its message class (or a folder's container class).
enum class ItemClassCode : std::uint32_t {
  None = 0,  // no class property was met
  Mail = 1,
  Appointment = 8,
  Contact = 9,
  Journal = 10,
  StickyNote = 11,
  Task = 12,
  Other = 13,
  DistList = 14,
};

std::string_view itemClassName(ItemClassCode code);  // "mail", "appointment", ... "none"

// PidTagSubject.  A stored subject may start with U+0001 and a character
// giving the length of its prefix ("RE: "); `text` is the subject after those
// two characters, prefix included.
struct SubjectInfo {
  bool marked = false;
  std::uint16_t prefixLength = 0;
  std::string text;
  friend bool operator==(const SubjectInfo&, const SubjectInfo&) = default;
};

struct MessageEnvelope {
  OptText body;  // PidTagBody, else a text-typed PidTagUserEntryId while the body is empty
  OptText displayBcc;
  OptText displayCc;
  OptTime clientSubmitTime;
  OptBytes conversationIndex;
  OptTime messageDeliveryTime;
  OptInt messageFlags;
  OptInt flagStatus;
  OptText transportMessageHeaders;
  OptBytes bodyHtml;  // PidTagHtml: binary values as stored; text-typed values as UTF-8
  OptInt importance;
  OptInt priority;         // PidTagPriority: -1 non-urgent, 0 normal, 1 urgent
  OptInt sensitivity;      // PidTagSensitivity: 0 none, 1 personal, 2 private, 3 confidential
  OptBytes rtfCompressed;  // PidTagRtfCompressed as stored ([MS-OXRTFCP])
  OptText inReplyToId;
  OptText internetMessageId;
  OptInt iconIndex;
  OptBytes receivedBySearchKey;
  OptBytes receivedRepresentingSearchKey;
  OptBytes sentRepresentingSearchKey;
  OptText sentRepresentingName;
  OptBytes senderSearchKey;
  OptText senderName;  // PidTagSenderName
  OptText conversationTopic;
  OptText receivedByAddressType;
  OptText receivedByEmailAddress;
  OptText receivedRepresentingAddressType;
  OptText receivedRepresentingEmailAddress;
  OptText replyRecipientNames;
  OptText originalMessageId;
  OptText sentRepresentingAddressType;
  OptText sentRepresentingEmailAddress;
  OptText senderAddressType;
  OptText senderEmailAddress;
  OptText displayTo;
  std::optional<SubjectInfo> subject;
  std::vector<std::string> keywords;  // the categories: string-named "Keywords" of PS_PUBLIC_STRINGS
  std::vector<std::string> contacts;  // PidLidContacts
  OptInt messageSize;
  OptText originalDisplayBcc;
  OptText originalDisplayCc;
  OptText originalDisplayTo;
  OptTime reportTime;
  OptTime originalSubmitTime;
  OptText originalSubject;
  OptInt internetCodepage;
  OptInt messageCodepage;  // PidTagMessageCodepage
  friend bool operator==(const MessageEnvelope&, const MessageEnvelope&) = default;
};

struct FolderInfo {
  OptBytes ipmWastebasketEntryId;
  OptInt contentCount;
  OptBytes finderEntryId;
  OptBytes ipmSubtreeEntryId;
  OptInt contentUnreadCount;
  friend bool operator==(const FolderInfo&, const FolderInfo&) = default;
};

struct ContactInfo {
  OptText workAddressPostalCode;
  OptText namedProp80CF;
  OptText account;
  OptText emailAddress;  // PidTagEmailAddress, else PidLidEmail1EmailAddress
  OptText email1OriginalDisplayName;
  OptText email1AddressType;
  OptText email2EmailAddress;
  OptText email2OriginalDisplayName;
  OptText email2AddressType;
  OptText email3EmailAddress;
  OptText email3OriginalDisplayName;
  OptText email3AddressType;
  OptText assistant;
  OptText assistantTelephoneNumber;
  OptText billing;
  OptTime birthday;
  OptText workAddress;
  OptText businessCity;  // PidTagLocality, else PidLidWorkAddressCity
  OptText businessCountry;
  OptText businessFaxNumber;
  OptText businessHomePage;
  OptText businessTelephoneNumber;
  OptText business2TelephoneNumber;
  OptText postOfficeBox;
  OptText postalCode;
  OptText stateOrProvince;
  OptText streetAddress;
  OptText carTelephoneNumber;
  OptText companyMainTelephoneNumber;
  OptText companyName;
  OptText workAddressCountry;
  OptBytes namedProp8056;
  OptInt namedProp8057;
  OptText email1DisplayName;
  OptText email2DisplayName;
  OptText email3DisplayName;
  OptText namedProp80A1;
  OptText computerNetworkName;
  OptText customerId;
  OptText callbackTelephoneNumber;
  std::vector<std::string> childrensNames;
  OptText postalAddress;
  OptText departmentName;
  OptText displayNamePrefix;
  OptText givenName;
  OptText flagRequest;
  OptText freeBusyLocation;
  OptText ftpSite;
  OptText fileUnder;
  std::optional<std::int16_t> gender;
  OptText governmentIdNumber;
  OptText hobbies;
  OptText homeAddress;
  OptText homeAddressCity;
  OptText homeAddressCountry;
  OptText homeFaxNumber;
  OptText homeTelephoneNumber;
  OptText home2TelephoneNumber;
  OptText homeAddressPostOfficeBox;
  OptText homeAddressPostalCode;
  OptText homeAddressStateOrProvince;
  OptText homeAddressStreet;
  OptText instantMessagingAddress;
  OptText initials;
  OptText isdnNumber;
  OptText title;
  OptText keyword;
  OptText language;
  OptText location;
  std::optional<bool> mailPermission;
  OptText managerName;
  OptText middleName;
  OptText mileage;
  OptText mobileTelephoneNumber;
  OptText nickname;
  OptText officeLocation;
  OptText organizationalIdNumber;
  OptText otherAddress;
  OptText otherAddressCity;
  OptText otherAddressCountry;
  OptText otherTelephoneNumber;
  OptText otherAddressPostOfficeBox;
  OptText otherAddressPostalCode;
  OptText otherAddressStateOrProvince;
  OptText otherAddressStreet;
  OptText pagerTelephoneNumber;
  OptText personalHomePage;
  OptText referredByName;
  OptText primaryFaxNumber;
  OptText primaryTelephoneNumber;
  OptText profession;
  OptText radioTelephoneNumber;
  std::optional<bool> sendRichInfo;
  OptText spouseName;
  OptText generation;
  OptText surname;
  OptText telexNumber;
  OptText transmittableDisplayName;
  OptText ttyTddPhoneNumber;
  OptText userField1;
  OptText userField2;
  OptText userField3;
  OptText userField4;
  OptTime weddingAnniversary;
  friend bool operator==(const ContactInfo&, const ContactInfo&) = default;
};

struct AppointmentInfo {
  OptTime endWhole;  // PidLidAppointmentEndWhole, else PidLidClipEnd
  OptText location;
  OptTime reminderSignalTime;
  OptTime startWhole;  // PidLidAppointmentStartWhole, else PidLidClipStart
  OptText timeZoneDescription;
  OptInt busyStatus;
  OptInt color;
  OptInt stateFlags;
  OptInt subType;
  OptInt reminderDelta;
  OptInt duration;
  OptInt reminderSet;
  OptInt conferencingCheck;
  OptInt conferencingType;
  OptText organizerAlias;
  OptText directory;
  OptInt isPrivate;
  OptText netShowUrl;
  // PidLidEmail1OriginalEntryId as stored.  Whoever reads it as a
  // count-prefixed list must bound every read (decodeMultiValuedText does).
  OptBytes email1OriginalEntryId;
  OptInt recurring;
  OptInt meetingType;  // PidLidMeetingType of meeting requests and their calendar copies
  OptInt recurrenceType;
  OptText recurrencePattern;
  OptBytes appointmentRecur;  // PidLidAppointmentRecur as stored ([MS-OXOCAL] 2.2.1.44)
  OptTime clipStart;          // PidLidClipStart
  OptTime clipEnd;            // PidLidClipEnd
  // Time zone of the series, as stored ([MS-OXOCAL] 2.2.1.39, 2.2.1.41, 2.2.1.42).
  OptBytes timeZoneStruct;                  // PidLidTimeZoneStruct
  OptBytes timeZoneDefinitionStartDisplay;  // PidLidAppointmentTimeZoneDefinitionStartDisplay
  OptBytes timeZoneDefinitionEndDisplay;    // PidLidAppointmentTimeZoneDefinitionEndDisplay
  OptBytes timeZoneDefinitionRecur;         // PidLidAppointmentTimeZoneDefinitionRecur
  friend bool operator==(const AppointmentInfo&, const AppointmentInfo&) = default;
};

struct JournalInfo {
  OptTime logEnd;
  OptTime logStart;
  OptText logType;  // PidLidLogType, else PidLidLogTypeDesc
  std::vector<std::string> companies;
  OptInt logDuration;
  OptInt sideEffects;
  friend bool operator==(const JournalInfo&, const JournalInfo&) = default;
};

struct StickyNoteInfo {
  OptInt noteColor;
  OptInt noteHeight;
  OptInt noteWidth;
  OptInt noteX;
  OptInt noteY;
  friend bool operator==(const StickyNoteInfo&, const StickyNoteInfo&) = default;
};

struct TaskInfo {
  OptInt taskStatus;
  OptInt taskActualEffort;
  OptInt taskEstimatedEffort;
  OptText taskOwner;
  OptTime taskDueDate;
  OptTime taskStartDate;
  OptTime taskDateCompleted;
  OptInt taskComplete;
  OptInt taskVersion;  // PidLidTaskVersion
  OptInt teamTask;
  OptTime reminderTime;
  OptText reminderFileParameter;
  OptInt reminderPlaySound;
  std::optional<double> percentComplete;
  friend bool operator==(const TaskInfo&, const TaskInfo&) = default;
};

// One one-off member of a distribution list ([MS-OXCDATA] 2.2.5.1).
struct DistListMember {
  std::string displayName;
  std::string addressType;
  std::string emailAddress;
  friend bool operator==(const DistListMember&, const DistListMember&) = default;
};

// 0 originator, 1 To, 2 Cc, 3 Bcc ([MS-OXOMSG] PidTagRecipientType, flag bits masked off).
enum class RecipientType : std::uint32_t { Originator = 0, To = 1, Cc = 2, Bcc = 3 };

struct RecipientEntry {
  OptText addressType;
  OptText displayName;
  std::optional<RecipientType> recipientType;
  OptText emailAddress;
  OptText smtpAddress;
  OptText transmittableDisplayName;

  // A recipient is complete when it has an address type, a display name and
  // an address; an incomplete one is shown from the envelope's display texts.
  bool isComplete() const { return addressType && displayName && (emailAddress || smtpAddress); }
  friend bool operator==(const RecipientEntry&, const RecipientEntry&) = default;
};

struct ItemRecord;

struct AttachmentEntry {
  OptText filename;
  OptText longFilename;
  OptText mimeTag;
  // PidTagAttachDataBinary (or an OLE object's storage).  A message read
  // whole leaves a stored value in the store; take the bytes with
  // readAttachmentData (store/message_reader.h), which counts a damaged value
  // in the item's damage.
  std::optional<LazyBytes> data;
  OptText contentId;
  OptText contentLocation;
  std::optional<std::uint32_t> rowId;  // PidTagLtpRowId: subnode of the attachment's own context
  OptInt size;                         // PidTagAttachSize: the size the store declares
  OptInt method;                       // PidTagAttachMethod
  OptText displayName;                 // PidTagDisplayName of the attachment
  OptText extension;                   // PidTagAttachExtension
  OptText longPathname;                // PidTagAttachLongPathname, else PidTagAttachPathname (linked files)
  OptInt renderingPosition;            // PidTagRenderingPosition
  OptInt attachFlags;                  // PidTagAttachFlags
  // Attachment of a recurrence exception ([MS-OXOCAL] 2.2.10.1.2) and the
  // contact photo ([MS-OXOCNTC] 2.2.1.8.1).
  OptTime exceptionReplaceTime;          // PidTagExceptionReplaceTime
  OptInt attachmentLinkId;               // PidTagAttachmentLinkId
  OptTime exceptionStartTime;            // PidTagExceptionStartTime
  OptTime exceptionEndTime;              // PidTagExceptionEndTime
  OptInt attachmentFlags;                // PidTagAttachmentFlags
  std::optional<bool> hidden;            // PidTagAttachmentHidden
  std::optional<bool> contactPhoto;      // PidTagAttachmentContactPhoto
  OptTime creationTime;                  // PidTagCreationTime of the attachment
  OptTime lastModificationTime;          // PidTagLastModificationTime of the attachment
  std::unique_ptr<ItemRecord> embedded;  // the message this attachment holds, if any
};

struct ItemRecord {
  std::optional<MessageEnvelope> envelope;
  std::optional<FolderInfo> folderInfo;
  std::optional<ContactInfo> contact;
  std::optional<AppointmentInfo> appointment;
  std::optional<JournalInfo> journal;
  std::optional<StickyNoteInfo> stickyNote;
  std::optional<TaskInfo> task;
  std::optional<std::vector<DistListMember>> distListMembers;
  // The list's member entry ids as stored: PidLidDistributionListMembers
  // (wrapped entry ids or one-off entry ids) and
  // PidLidDistributionListOneOffMembers, one element per member.
  std::vector<Bytes> distListMemberIds;
  std::vector<Bytes> distListOneOffIds;
  OptText distListName;     // PidLidDistributionListName
  OptInt distListChecksum;  // PidLidDistributionListChecksum
  std::vector<AttachmentEntry> attachments;
  ItemClassCode classCode = ItemClassCode::None;
  OptText messageClass;  // PidTagMessageClass, or a folder's PidTagContainerClass
  OptText displayName;
  OptText comment;
  OptTime creationTime;
  OptTime lastModificationTime;
  std::vector<RecipientEntry> recipients;
  // The code page the item's 8-bit texts were decoded with (and the one to
  // encode them back with); 0 when it had none.
  std::uint32_t textCodePage = 0;
  // What the read could not get (its embedded messages' losses included);
  // empty for an item read whole.  An attachment's data left in the store
  // that turns out damaged when it is read is added here then (hence
  // mutable: the writer that reads it holds the record const).
  mutable ItemDamage damage;

  // Whether at least one complete recipient of this type is listed.
  bool hasCompleteRecipient(RecipientType type) const;
  std::size_t embeddedCount() const;
};

}  // namespace qm::store
