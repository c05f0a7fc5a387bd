// Property ids ([MS-OXPROPS]) and the named properties the item reader
// knows, by property set and LID.  Named properties are never known by their
// store-local id, which differs from store to store.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/ltp/named_map.h"
#include "store/ltp/property_row.h"

namespace qm::store {

// The property sets by their [MS-OXPROPS] names (the values live in named_map.h).
inline constexpr Guid PS_MAPI = psets::Mapi;
// Each alias holds the same bytes as its psets constant, so either name compares equal in a
// NamedId, in isNamed or in findNamed.
inline constexpr Guid PS_PUBLIC_STRINGS = psets::PublicStrings;
inline constexpr Guid PSETID_Appointment = psets::Appointment;
inline constexpr Guid PSETID_Task = psets::Task;
inline constexpr Guid PSETID_Address = psets::Address;
inline constexpr Guid PSETID_Common = psets::Common;
inline constexpr Guid PSETID_Log = psets::Log;
inline constexpr Guid PSETID_Note = psets::Note;
// The only set here not built on kMapiTail; PidLidIsRecurring and PidLidMeetingType below use it
// with LIDs under 0x8000.
inline constexpr Guid PSETID_Meeting = psets::Meeting;

// A numeric named property: its set and LID.
struct NamedId {
  // The property set as stored; isNamed compares all 16 bytes of it with NamedProperty::set.
  Guid set;
  // The LID, compared in all 32 bits; it is never the store-local id, which the name-to-id map
  // hands out from 0x8000 up and which differs between stores.
  std::uint32_t lid;
};

// Whether a value is this named property.
inline bool isNamed(const PropertyValue& v, const NamedId& n) {
  // True only for a value the readers resolved through the map whose LID is present and equal: an
  // empty optional lid compares unequal to any number, so string-named values never match. If one
  // store maps id 0x8003 to {PSETID_Address, 0x8005}, its value with id 0x8003 matches
  // PidLidFileUnder; a store that gave the same property 0x8010 matches just the same.
  return v.named && v.named->set == n.set && v.named->lid == n.lid;
}
// The string-named form; `name` is compared with NamedProperty::name, which holds the name as
// UTF-8.
inline bool isNamed(const PropertyValue& v, const Guid& set, std::string_view name) {
  // Demands an empty LID, as PropertyRow::findNamed by name does, so a numeric entry of the same
  // set never matches here even if its name field equals `name`.
  return v.named && !v.named->lid && v.named->set == set && v.named->name == name;
}

// The fixed property tags, the one list of them: X(name, id, type) with the
// [MS-OXPROPS] name (else the [MS-PST] one), the id and the type the writers
// put the property as (a name of mailstore::PropType; texts are String, which
// an ANSI store writes as String8).  Expanded below into the reader's ids and in
// mailstore/prop_tags.h into the writers' typed tags.  Two names may share an
// id where [MS-OXPROPS] gives the id one name per type (PidTagAttachDataBinary
// and PidTagAttachDataObject, PidTagBodyHtml and PidTagHtml).
// PidTagUserEntryId: some stores keep a text copy of the body under this id
// (elsewhere a binary entry id); the parser takes it only when text-typed.
//
// The store's own properties carry their [MS-PST] names (2.1.2, and the
// template tables of 2.4.4.4.1, 2.4.4.5.1, 2.4.4.6.1 and 2.4.8.6.2.1); the
// name-to-id map's PidTagNameid… ids 0x0001-0x0004 mean those properties only
// in the map node.  PidTagReplItemid is listed there as PtypInteger32, but
// stores made by the mail client hold a 16-byte binary value in it, and so
// do ours.
//
// A few ids that stores made by the mail client carry have no name in any
// public document we could check; they keep a name that says what they hold
// as far as we know, with the id in it:
// - ReplicationColumn0E31, ReplicationColumn0E37, ReplicationColumn0E3E:
//   binary columns beside the replication columns in the templates 0x6B6
//   and 0x6D7 (always empty in a new store);
// - SearchTemplateColumn0EA2: an integer column of the template 0x64C;
// - OutgoingQueueFolderNid: the outgoing queue's column that holds a folder's
//   node id;
// - SpamSearchCriterion660B: an integer of the spam search folder's criteria
//   object, 0 in a new store;
// - StoreFlag6633: a boolean on the message store, true in a new store;
// - StoreVersion66FA: an integer on the message store, 0x000E000D in a new
//   store.
#define QM_PROPERTY_TAGS(X)                                               \
  X(PidTagNameidBucketCount, 0x0001, Int32)                               \
  X(PidTagAlternateRecipientAllowed, 0x0002, Boolean)                     \
  X(PidTagNameidStreamGuid, 0x0002, Binary)                               \
  X(PidTagNameidStreamEntry, 0x0003, Binary)                              \
  X(PidTagNameidStreamString, 0x0004, Binary)                             \
  X(PidTagDeferredDeliveryTime, 0x000F, SysTime)                          \
  X(PidTagImportance, 0x0017, Int32)                                      \
  X(PidTagMessageClass, 0x001A, String)                                   \
  X(PidTagPriority, 0x0026, Int32)                                        \
  X(PidTagRecipientReassignmentProhibited, 0x002B, Boolean)               \
  X(PidTagReportTime, 0x0032, SysTime)                                    \
  X(PidTagSensitivity, 0x0036, Int32)                                     \
  X(PidTagSubject, 0x0037, String)                                        \
  X(PidTagClientSubmitTime, 0x0039, SysTime)                              \
  X(PidTagSentRepresentingSearchKey, 0x003B, Binary)                      \
  X(PidTagSentRepresentingName, 0x0042, String)                           \
  X(PidTagOriginalSubject, 0x0049, String)                                \
  X(PidTagOriginalSubmitTime, 0x004E, SysTime)                            \
  X(PidTagReplyRecipientNames, 0x0050, String)                            \
  X(PidTagReceivedBySearchKey, 0x0051, Binary)                            \
  X(PidTagReceivedRepresentingSearchKey, 0x0052, Binary)                  \
  X(PidTagMessageToMe, 0x0057, Boolean)                                   \
  X(PidTagMessageCcMe, 0x0058, Boolean)                                   \
  X(PidTagSentRepresentingAddressType, 0x0064, String)                    \
  X(PidTagSentRepresentingEmailAddress, 0x0065, String)                   \
  X(PidTagConversationTopic, 0x0070, String)                              \
  X(PidTagConversationIndex, 0x0071, Binary)                              \
  X(PidTagOriginalDisplayBcc, 0x0072, String)                             \
  X(PidTagOriginalDisplayCc, 0x0073, String)                              \
  X(PidTagOriginalDisplayTo, 0x0074, String)                              \
  X(PidTagReceivedByAddressType, 0x0075, String)                          \
  X(PidTagReceivedByEmailAddress, 0x0076, String)                         \
  X(PidTagReceivedRepresentingAddressType, 0x0077, String)                \
  X(PidTagReceivedRepresentingEmailAddress, 0x0078, String)               \
  X(PidTagTransportMessageHeaders, 0x007D, String)                        \
  X(PidTagRecipientType, 0x0C15, Int32)                                   \
  X(PidTagSenderName, 0x0C1A, String)                                     \
  X(PidTagSenderSearchKey, 0x0C1D, Binary)                                \
  X(PidTagSenderAddressType, 0x0C1E, String)                              \
  X(PidTagSenderEmailAddress, 0x0C1F, String)                             \
  X(PidTagDisplayBcc, 0x0E02, String)                                     \
  X(PidTagDisplayCc, 0x0E03, String)                                      \
  X(PidTagDisplayTo, 0x0E04, String)                                      \
  X(PidTagParentDisplay, 0x0E05, String)                                  \
  X(PidTagMessageDeliveryTime, 0x0E06, SysTime)                           \
  X(PidTagMessageFlags, 0x0E07, Int32)                                    \
  X(PidTagMessageSize, 0x0E08, Int32)                                     \
  X(PidTagParentEntryId, 0x0E09, Binary)                                  \
  X(PidTagResponsibility, 0x0E0F, Boolean)                                \
  X(PidTagSpoolerStatus, 0x0E10, Int32)                                   \
  X(PidTagSubmitFlags, 0x0E14, Int32)                                     \
  X(PidTagMessageStatus, 0x0E17, Int32)                                   \
  X(PidTagHasAttachments, 0x0E1B, Boolean)                                \
  X(PidTagNormalizedSubject, 0x0E1D, String)                              \
  X(PidTagRtfInSync, 0x0E1F, Boolean)                                     \
  X(PidTagAttachSize, 0x0E20, Int32)                                      \
  X(PidTagAttachNumber, 0x0E21, Int32)                                    \
  X(PidTagNextSendAcct, 0x0E29, String)                                   \
  X(PidTagExchangeRemoteHeader, 0x0E2A, Boolean)                          \
  X(PidTagReplItemid, 0x0E30, Binary)                                     \
  X(ReplicationColumn0E31, 0x0E31, Binary)                                \
  X(PidTagReplChangenum, 0x0E33, Int64)                                   \
  X(PidTagReplVersionHistory, 0x0E34, Binary)                             \
  X(ReplicationColumn0E37, 0x0E37, Binary)                                \
  X(PidTagReplFlags, 0x0E38, Int32)                                       \
  X(PidTagReplCopiedfromVersionhistory, 0x0E3C, Binary)                   \
  X(PidTagReplCopiedfromItemid, 0x0E3D, Binary)                           \
  X(ReplicationColumn0E3E, 0x0E3E, Binary)                                \
  X(SearchTemplateColumn0EA2, 0x0EA2, Int32)                              \
  X(PidTagRecordKey, 0x0FF9, Binary)                                      \
  X(PidTagObjectType, 0x0FFE, Int32)                                      \
  X(PidTagEntryId, 0x0FFF, Binary)                                        \
  X(PidTagBody, 0x1000, String)                                           \
  X(PidTagNameidBucketBase, 0x1000, Binary)                               \
  X(PidTagRtfCompressed, 0x1009, Binary)                                  \
  X(PidTagBodyHtml, 0x1013, String)                                       \
  X(PidTagHtml, 0x1013, Binary)                                           \
  X(PidTagInternetMessageId, 0x1035, String)                              \
  X(PidTagInternetReferences, 0x1039, String)                             \
  X(PidTagInReplyToId, 0x1042, String)                                    \
  X(PidTagOriginalMessageId, 0x1046, String)                              \
  X(PidTagIconIndex, 0x1080, Int32)                                       \
  X(PidTagFlagStatus, 0x1090, Int32)                                      \
  X(PidTagItemTemporaryFlags, 0x1097, Int32)                              \
  X(PidTagRowId, 0x3000, Int32)                                           \
  X(PidTagDisplayName, 0x3001, String)                                    \
  X(PidTagAddressType, 0x3002, String)                                    \
  X(PidTagEmailAddress, 0x3003, String)                                   \
  X(PidTagComment, 0x3004, String)                                        \
  X(PidTagCreationTime, 0x3007, SysTime)                                  \
  X(PidTagLastModificationTime, 0x3008, SysTime)                          \
  X(PidTagSearchKey, 0x300B, Binary)                                      \
  X(PidTagStoreSupportMask, 0x340D, Int32)                                \
  X(PidTagValidFolderMask, 0x35DF, Int32)                                 \
  X(PidTagIpmSubtreeEntryId, 0x35E0, Binary)                              \
  X(PidTagIpmWastebasketEntryId, 0x35E3, Binary)                          \
  X(PidTagFinderEntryId, 0x35E7, Binary)                                  \
  X(PidTagContentCount, 0x3602, Int32)                                    \
  X(PidTagContentUnreadCount, 0x3603, Int32)                              \
  X(PidTagSubfolders, 0x360A, Boolean)                                    \
  X(PidTagContainerClass, 0x3613, String)                                 \
  X(PidTagAssociatedContentCount, 0x3617, Int32)                          \
  X(PidTagExtendedFolderFlags, 0x36DA, Binary)                            \
  X(PidTagAttachDataBinary, 0x3701, Binary)                               \
  X(PidTagAttachDataObject, 0x3701, Object)                               \
  X(PidTagAttachExtension, 0x3703, String)                                \
  X(PidTagAttachFilename, 0x3704, String)                                 \
  X(PidTagAttachMethod, 0x3705, Int32)                                    \
  X(PidTagAttachLongFilename, 0x3707, String)                             \
  X(PidTagAttachPathname, 0x3708, String)                                 \
  X(PidTagRenderingPosition, 0x370B, Int32)                               \
  X(PidTagAttachLongPathname, 0x370D, String)                             \
  X(PidTagAttachMimeTag, 0x370E, String)                                  \
  X(PidTagAttachContentId, 0x3712, String)                                \
  X(PidTagAttachContentLocation, 0x3713, String)                          \
  X(PidTagAttachFlags, 0x3714, Int32)                                     \
  X(PidTagDisplayType, 0x3900, Int32)                                     \
  X(PidTagSmtpAddress, 0x39FE, String)                                    \
  X(PidTagAddressBookDisplayNamePrintable, 0x39FF, String)                \
  X(PidTagAccount, 0x3A00, String)                                        \
  X(PidTagCallbackTelephoneNumber, 0x3A02, String)                        \
  X(PidTagGeneration, 0x3A05, String)                                     \
  X(PidTagGivenName, 0x3A06, String)                                      \
  X(PidTagGovernmentIdNumber, 0x3A07, String)                             \
  X(PidTagBusinessTelephoneNumber, 0x3A08, String)                        \
  X(PidTagHomeTelephoneNumber, 0x3A09, String)                            \
  X(PidTagInitials, 0x3A0A, String)                                       \
  X(PidTagKeyword, 0x3A0B, String)                                        \
  X(PidTagLanguage, 0x3A0C, String)                                       \
  X(PidTagLocation, 0x3A0D, String)                                       \
  X(PidTagMailPermission, 0x3A0E, Boolean)                                \
  X(PidTagOrganizationalIdNumber, 0x3A10, String)                         \
  X(PidTagSurname, 0x3A11, String)                                        \
  X(PidTagPostalAddress, 0x3A15, String)                                  \
  X(PidTagCompanyName, 0x3A16, String)                                    \
  X(PidTagTitle, 0x3A17, String)                                          \
  X(PidTagDepartmentName, 0x3A18, String)                                 \
  X(PidTagOfficeLocation, 0x3A19, String)                                 \
  X(PidTagPrimaryTelephoneNumber, 0x3A1A, String)                         \
  X(PidTagBusiness2TelephoneNumber, 0x3A1B, String)                       \
  X(PidTagMobileTelephoneNumber, 0x3A1C, String)                          \
  X(PidTagRadioTelephoneNumber, 0x3A1D, String)                           \
  X(PidTagCarTelephoneNumber, 0x3A1E, String)                             \
  X(PidTagOtherTelephoneNumber, 0x3A1F, String)                           \
  X(PidTagTransmittableDisplayName, 0x3A20, String)                       \
  X(PidTagPagerTelephoneNumber, 0x3A21, String)                           \
  X(PidTagPrimaryFaxNumber, 0x3A23, String)                               \
  X(PidTagBusinessFaxNumber, 0x3A24, String)                              \
  X(PidTagHomeFaxNumber, 0x3A25, String)                                  \
  X(PidTagCountry, 0x3A26, String)                                        \
  X(PidTagLocality, 0x3A27, String)                                       \
  X(PidTagStateOrProvince, 0x3A28, String)                                \
  X(PidTagStreetAddress, 0x3A29, String)                                  \
  X(PidTagPostalCode, 0x3A2A, String)                                     \
  X(PidTagPostOfficeBox, 0x3A2B, String)                                  \
  X(PidTagTelexNumber, 0x3A2C, String)                                    \
  X(PidTagIsdnNumber, 0x3A2D, String)                                     \
  X(PidTagAssistantTelephoneNumber, 0x3A2E, String)                       \
  X(PidTagHome2TelephoneNumber, 0x3A2F, String)                           \
  X(PidTagAssistant, 0x3A30, String)                                      \
  X(PidTagSendRichInfo, 0x3A40, Boolean)                                  \
  X(PidTagWeddingAnniversary, 0x3A41, SysTime)                            \
  X(PidTagBirthday, 0x3A42, SysTime)                                      \
  X(PidTagHobbies, 0x3A43, String)                                        \
  X(PidTagMiddleName, 0x3A44, String)                                     \
  X(PidTagDisplayNamePrefix, 0x3A45, String)                              \
  X(PidTagProfession, 0x3A46, String)                                     \
  X(PidTagReferredByName, 0x3A47, String)                                 \
  X(PidTagSpouseName, 0x3A48, String)                                     \
  X(PidTagComputerNetworkName, 0x3A49, String)                            \
  X(PidTagCustomerId, 0x3A4A, String)                                     \
  X(PidTagTelecommunicationsDeviceForDeafTelephoneNumber, 0x3A4B, String) \
  X(PidTagFtpSite, 0x3A4C, String)                                        \
  X(PidTagGender, 0x3A4D, Int16)                                          \
  X(PidTagManagerName, 0x3A4E, String)                                    \
  X(PidTagNickname, 0x3A4F, String)                                       \
  X(PidTagPersonalHomePage, 0x3A50, String)                               \
  X(PidTagBusinessHomePage, 0x3A51, String)                               \
  X(PidTagCompanyMainTelephoneNumber, 0x3A57, String)                     \
  X(PidTagChildrensNames, 0x3A58, MvString)                               \
  X(PidTagHomeAddressCity, 0x3A59, String)                                \
  X(PidTagHomeAddressCountry, 0x3A5A, String)                             \
  X(PidTagHomeAddressPostalCode, 0x3A5B, String)                          \
  X(PidTagHomeAddressStateOrProvince, 0x3A5C, String)                     \
  X(PidTagHomeAddressStreet, 0x3A5D, String)                              \
  X(PidTagHomeAddressPostOfficeBox, 0x3A5E, String)                       \
  X(PidTagOtherAddressCity, 0x3A5F, String)                               \
  X(PidTagOtherAddressCountry, 0x3A60, String)                            \
  X(PidTagOtherAddressPostalCode, 0x3A61, String)                         \
  X(PidTagOtherAddressStateOrProvince, 0x3A62, String)                    \
  X(PidTagOtherAddressStreet, 0x3A63, String)                             \
  X(PidTagOtherAddressPostOfficeBox, 0x3A64, String)                      \
  X(PidTagInternetCodepage, 0x3FDE, Int32)                                \
  X(PidTagMessageCodepage, 0x3FFD, Int32)                                 \
  X(PidTagSenderSmtpAddress, 0x5D01, String)                              \
  X(PidTagSentRepresentingSmtpAddress, 0x5D02, String)                    \
  X(PidTagRecipientDisplayName, 0x5FF6, String)                           \
  X(PidTagSecureSubmitFlags, 0x65C6, Int32)                               \
  X(OutgoingQueueFolderNid, 0x6605, Int32)                                \
  X(SpamSearchCriterion660B, 0x660B, Int32)                               \
  X(PidTagUserEntryId, 0x6619, Binary)                                    \
  X(StoreFlag6633, 0x6633, Boolean)                                       \
  X(PidTagPstHiddenCount, 0x6635, Int32)                                  \
  X(PidTagPstHiddenUnread, 0x6636, Int32)                                 \
  X(StoreVersion66FA, 0x66FA, Int32)                                      \
  X(PidTagLtpParentNid, 0x67F1, Int32)                                    \
  X(PidTagLtpRowId, 0x67F2, Int32)                                        \
  X(PidTagLtpRowVer, 0x67F3, Int32)                                       \
  X(PidTagPstPassword, 0x67FF, Int32)                                     \
  X(PidTagOfflineAddressBookName, 0x6800, String)                         \
  X(PidTagSendOutlookRecallReport, 0x6803, Boolean)                       \
  X(PidTagOfflineAddressBookTruncatedProperties, 0x6805, MvInt32)         \
  X(PidTagMapiFormComposeCommand, 0x682F, String)                         \
  X(PidTagViewDescriptorFlags, 0x7003, Int32)                             \
  X(PidTagViewDescriptorLinkTo, 0x7004, Binary)                           \
  X(PidTagViewDescriptorViewFolder, 0x7005, Binary)                       \
  X(PidTagViewDescriptorName, 0x7006, String)                             \
  X(PidTagViewDescriptorVersion, 0x7007, Int32)                           \
  X(PidTagExceptionReplaceTime, 0x7FF9, SysTime)                          \
  X(PidTagAttachmentLinkId, 0x7FFA, Int32)                                \
  X(PidTagExceptionStartTime, 0x7FFB, SysTime)                            \
  X(PidTagExceptionEndTime, 0x7FFC, SysTime)                              \
  X(PidTagAttachmentFlags, 0x7FFD, Int32)                                 \
  X(PidTagAttachmentHidden, 0x7FFE, Boolean)                              \
  X(PidTagAttachmentContactPhoto, 0x7FFF, Boolean)

// Fixed property ids.
#define QM_PROPERTY_ID(name, id, type) inline constexpr std::uint16_t name = id;
// Each X(name, id, type) becomes a std::uint16_t constant holding only the id; the type is
// dropped. PidTagBody and PidTagNameidBucketBase both come out as 0x1000, and PropertyRow::find
// returns the first plain value with that id whatever its type; to tell such pairs apart a caller
// builds the tag (id << 16 | type code) for findTag, e.g. 0x1000001F for a UTF-16 PidTagBody.
QM_PROPERTY_TAGS(QM_PROPERTY_ID)
#undef QM_PROPERTY_ID

// Numeric named properties (canonical PidLid names; the few without one carry
// their LID in the name).
inline constexpr NamedId PidLidFileUnder{PSETID_Address, 0x8005};
// The PSETID_Address LIDs run from here to PidLidFreeBusyLocation; each is 0x8000 or above yet is
// a LID, matched by isNamed against what the map says, never against a value's property id.
inline constexpr NamedId PidLidHasPicture{PSETID_Address, 0x8015};
// Three consecutive LIDs, 0x801A to 0x801C.
inline constexpr NamedId PidLidHomeAddress{PSETID_Address, 0x801A};
inline constexpr NamedId PidLidWorkAddress{PSETID_Address, 0x801B};
inline constexpr NamedId PidLidOtherAddress{PSETID_Address, 0x801C};
// The name keeps the LID 0x8044 as it stands; it is matched like any other NamedId, by set and
// LID.
inline constexpr NamedId PidLidContact8044{PSETID_Address, 0x8044};
// PidLidWorkAddressStreet to PidLidWorkAddressPostOfficeBox take the consecutive LIDs 0x8045 to
// 0x804A, right after 0x8044.
inline constexpr NamedId PidLidWorkAddressStreet{PSETID_Address, 0x8045};
inline constexpr NamedId PidLidWorkAddressCity{PSETID_Address, 0x8046};
inline constexpr NamedId PidLidWorkAddressState{PSETID_Address, 0x8047};
inline constexpr NamedId PidLidWorkAddressPostalCode{PSETID_Address, 0x8048};
inline constexpr NamedId PidLidWorkAddressCountry{PSETID_Address, 0x8049};
inline constexpr NamedId PidLidWorkAddressPostOfficeBox{PSETID_Address, 0x804A};
// Four consecutive LIDs, 0x804F to 0x8052, one per numbered user field.
inline constexpr NamedId PidLidContactUserField1{PSETID_Address, 0x804F};
inline constexpr NamedId PidLidContactUserField2{PSETID_Address, 0x8050};
inline constexpr NamedId PidLidContactUserField3{PSETID_Address, 0x8051};
inline constexpr NamedId PidLidContactUserField4{PSETID_Address, 0x8052};
inline constexpr NamedId PidLidDistributionListOneOffMembers{PSETID_Address, 0x8054};
inline constexpr NamedId PidLidContact8056{PSETID_Address, 0x8056};
// Listed out of LID order (0x804C after 0x8056); each constant stands alone, so the order of
// declarations has no effect on any lookup.
inline constexpr NamedId PidLidDistributionListChecksum{PSETID_Address, 0x804C};
inline constexpr NamedId PidLidDistributionListName{PSETID_Address, 0x8053};
// findNamed returns the first value of a set and LID in row order, so a row holding the same named
// property twice yields only the first one.
inline constexpr NamedId PidLidDistributionListMembers{PSETID_Address, 0x8055};
inline constexpr NamedId PidLidContact8057{PSETID_Address, 0x8057};
inline constexpr NamedId PidLidInstantMessagingAddress{PSETID_Address, 0x8062};
// Each email slot takes a block of LIDs: Email1 0x8080-0x8085, Email2 0x8090-0x8094, Email3
// 0x80A0-0x80A5, with the display name at the block's first LID, the address type at +2, the
// address at +3 and the original display name at +4.
inline constexpr NamedId PidLidEmail1DisplayName{PSETID_Address, 0x8080};
inline constexpr NamedId PidLidEmail1AddressType{PSETID_Address, 0x8082};
inline constexpr NamedId PidLidEmail1EmailAddress{PSETID_Address, 0x8083};
inline constexpr NamedId PidLidEmail1OriginalDisplayName{PSETID_Address, 0x8084};
inline constexpr NamedId PidLidEmail1OriginalEntryId{PSETID_Address, 0x8085};
inline constexpr NamedId PidLidEmail2DisplayName{PSETID_Address, 0x8090};
inline constexpr NamedId PidLidEmail2AddressType{PSETID_Address, 0x8092};
inline constexpr NamedId PidLidEmail2EmailAddress{PSETID_Address, 0x8093};
inline constexpr NamedId PidLidEmail2OriginalDisplayName{PSETID_Address, 0x8094};
inline constexpr NamedId PidLidEmail3DisplayName{PSETID_Address, 0x80A0};
// 0x80A1 sits inside the Email3 block, between its display name (0x80A0) and its address type
// (0x80A2).
inline constexpr NamedId PidLidContact80A1{PSETID_Address, 0x80A1};
inline constexpr NamedId PidLidEmail3AddressType{PSETID_Address, 0x80A2};
inline constexpr NamedId PidLidEmail3EmailAddress{PSETID_Address, 0x80A3};
inline constexpr NamedId PidLidEmail3OriginalDisplayName{PSETID_Address, 0x80A4};
inline constexpr NamedId PidLidEmail3OriginalEntryId{PSETID_Address, 0x80A5};
inline constexpr NamedId PidLidContact80CF{PSETID_Address, 0x80CF};
inline constexpr NamedId PidLidFreeBusyLocation{PSETID_Address, 0x80D8};
// PSETID_Task LIDs, 0x8101 to 0x811F; a value matches only when the map put it in PSETID_Task, so
// the same LID under another set is a different property to isNamed.
inline constexpr NamedId PidLidTaskStatus{PSETID_Task, 0x8101};
inline constexpr NamedId PidLidPercentComplete{PSETID_Task, 0x8102};
inline constexpr NamedId PidLidTeamTask{PSETID_Task, 0x8103};
inline constexpr NamedId PidLidTaskStartDate{PSETID_Task, 0x8104};
inline constexpr NamedId PidLidTaskDueDate{PSETID_Task, 0x8105};
inline constexpr NamedId PidLidTaskDateCompleted{PSETID_Task, 0x810F};
inline constexpr NamedId PidLidTaskActualEffort{PSETID_Task, 0x8110};
inline constexpr NamedId PidLidTaskEstimatedEffort{PSETID_Task, 0x8111};
inline constexpr NamedId PidLidTaskVersion{PSETID_Task, 0x8112};
inline constexpr NamedId PidLidTaskComplete{PSETID_Task, 0x811C};
inline constexpr NamedId PidLidTaskOwner{PSETID_Task, 0x811F};
// PSETID_Appointment LIDs begin here; two PSETID_Meeting ones are mixed in below.
inline constexpr NamedId PidLidBusyStatus{PSETID_Appointment, 0x8205};
inline constexpr NamedId PidLidLocation{PSETID_Appointment, 0x8208};
inline constexpr NamedId PidLidAppointmentStartWhole{PSETID_Appointment, 0x820D};
inline constexpr NamedId PidLidAppointmentEndWhole{PSETID_Appointment, 0x820E};
inline constexpr NamedId PidLidAppointmentDuration{PSETID_Appointment, 0x8213};
inline constexpr NamedId PidLidAppointmentColor{PSETID_Appointment, 0x8214};
inline constexpr NamedId PidLidAppointmentSubType{PSETID_Appointment, 0x8215};
// PidLidAppointmentRecur (0x8216) and PidLidRecurring (0x8223) share one set, so only the LID
// tells them apart.
inline constexpr NamedId PidLidAppointmentRecur{PSETID_Appointment, 0x8216};
inline constexpr NamedId PidLidAppointmentStateFlags{PSETID_Appointment, 0x8217};
inline constexpr NamedId PidLidRecurring{PSETID_Appointment, 0x8223};
// A LID may be any 32-bit number, small ones included; the map still gives the property an id of
// 0x8000 or above in the store, and isNamed compares only set and LID.
inline constexpr NamedId PidLidIsRecurring{PSETID_Meeting, 0x0005};
inline constexpr NamedId PidLidMeetingType{PSETID_Meeting, 0x0026};
// Listed in the order 0x8231, 0x8232, 0x8234, 0x8235, 0x8236, then 0x8233 further down.
inline constexpr NamedId PidLidRecurrenceType{PSETID_Appointment, 0x8231};
inline constexpr NamedId PidLidRecurrencePattern{PSETID_Appointment, 0x8232};
inline constexpr NamedId PidLidTimeZoneDescription{PSETID_Appointment, 0x8234};
inline constexpr NamedId PidLidClipStart{PSETID_Appointment, 0x8235};
inline constexpr NamedId PidLidClipEnd{PSETID_Appointment, 0x8236};
// PidLidTimeZoneStruct (0x8233) and PidLidTimeZoneDescription (0x8234) are separate NamedIds; a
// value matches at most one of them, since isNamed compares the whole LID.
inline constexpr NamedId PidLidTimeZoneStruct{PSETID_Appointment, 0x8233};
// Three consecutive LIDs, 0x825E to 0x8260.
inline constexpr NamedId PidLidAppointmentTimeZoneDefinitionStartDisplay{PSETID_Appointment, 0x825E};
inline constexpr NamedId PidLidAppointmentTimeZoneDefinitionEndDisplay{PSETID_Appointment, 0x825F};
inline constexpr NamedId PidLidAppointmentTimeZoneDefinitionRecur{PSETID_Appointment, 0x8260};
// LIDs 0x8240 to 0x8243 are consecutive; PidLidNetShowUrl follows at 0x8248.
inline constexpr NamedId PidLidConferencingCheck{PSETID_Appointment, 0x8240};
inline constexpr NamedId PidLidConferencingType{PSETID_Appointment, 0x8241};
inline constexpr NamedId PidLidDirectory{PSETID_Appointment, 0x8242};
inline constexpr NamedId PidLidOrganizerAlias{PSETID_Appointment, 0x8243};
inline constexpr NamedId PidLidNetShowUrl{PSETID_Appointment, 0x8248};
// PSETID_Common LIDs from 0x8501; as with every NamedId a reader finds them by set and LID, e.g.
// row.findNamed(PidLidReminderTime.set, PidLidReminderTime.lid).
inline constexpr NamedId PidLidReminderDelta{PSETID_Common, 0x8501};
inline constexpr NamedId PidLidReminderTime{PSETID_Common, 0x8502};
inline constexpr NamedId PidLidReminderSet{PSETID_Common, 0x8503};
inline constexpr NamedId PidLidPrivate{PSETID_Common, 0x8506};
inline constexpr NamedId PidLidSideEffects{PSETID_Common, 0x8510};
inline constexpr NamedId PidLidCommonStart{PSETID_Common, 0x8516};
inline constexpr NamedId PidLidCommonEnd{PSETID_Common, 0x8517};
// 0x8514 is listed after 0x8517; no code reads these declarations in order.
inline constexpr NamedId PidLidSmartNoAttach{PSETID_Common, 0x8514};
inline constexpr NamedId PidLidReminderPlaySound{PSETID_Common, 0x851E};
inline constexpr NamedId PidLidReminderFileParameter{PSETID_Common, 0x851F};
// 0x8530, 0x8534, 0x8535, 0x8539 and 0x853A follow in ascending order.
inline constexpr NamedId PidLidFlagRequest{PSETID_Common, 0x8530};
inline constexpr NamedId PidLidMileage{PSETID_Common, 0x8534};
inline constexpr NamedId PidLidBilling{PSETID_Common, 0x8535};
inline constexpr NamedId PidLidCompanies{PSETID_Common, 0x8539};
inline constexpr NamedId PidLidContacts{PSETID_Common, 0x853A};
// 0x8560 and 0x8580 are the highest PSETID_Common LIDs listed.
inline constexpr NamedId PidLidReminderSignalTime{PSETID_Common, 0x8560};
inline constexpr NamedId PidLidInternetAccountName{PSETID_Common, 0x8580};
// PSETID_Log LIDs, 0x8700 to 0x8712.
inline constexpr NamedId PidLidLogType{PSETID_Log, 0x8700};
inline constexpr NamedId PidLidLogStart{PSETID_Log, 0x8706};
inline constexpr NamedId PidLidLogDuration{PSETID_Log, 0x8707};
inline constexpr NamedId PidLidLogEnd{PSETID_Log, 0x8708};
inline constexpr NamedId PidLidLogTypeDesc{PSETID_Log, 0x8712};
// PSETID_Note LIDs, 0x8B00 to 0x8B05.
inline constexpr NamedId PidLidNoteColor{PSETID_Note, 0x8B00};
inline constexpr NamedId PidLidNoteWidth{PSETID_Note, 0x8B02};
inline constexpr NamedId PidLidNoteHeight{PSETID_Note, 0x8B03};
inline constexpr NamedId PidLidNoteX{PSETID_Note, 0x8B04};
// The last numeric named property; the string-named constant below is matched with the name form
// instead, as isNamed(v, PS_PUBLIC_STRINGS, kNameKeywords).
inline constexpr NamedId PidLidNoteY{PSETID_Note, 0x8B05};

// String-named properties.
inline constexpr std::string_view kNameKeywords = "Keywords";  // in PS_PUBLIC_STRINGS

}  // namespace qm::store
