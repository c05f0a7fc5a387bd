// Property ids ([MS-OXPROPS]) and the named properties the item reader
// knows, by property set and LID.  Named properties are never known by their
// store-local id, which differs from store to store.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/named_map.h"
#include "store/property_row.h"

namespace qm::store {

// The property sets by their [MS-OXPROPS] names (the values live in named_map.h).
inline constexpr Guid PS_MAPI = psets::Mapi;
// PS_PUBLIC_STRINGS is the set for the string-named kNameKeywords at the end of this header. Pair
// it with the three-argument isNamed, because that entry has no LID.
inline constexpr Guid PS_PUBLIC_STRINGS = psets::PublicStrings;
// Each alias is initialised from the psets value, so it holds the same Guid. A NamedId built from
// either spelling compares equal in isNamed.
inline constexpr Guid PSETID_Appointment = psets::Appointment;
inline constexpr Guid PSETID_Task = psets::Task;
inline constexpr Guid PSETID_Address = psets::Address;
inline constexpr Guid PSETID_Common = psets::Common;
// In this header, PSETID_Log and PSETID_Note are used only by the PidLidLog and PidLidNote entries
// near the end.
inline constexpr Guid PSETID_Log = psets::Log;
inline constexpr Guid PSETID_Note = psets::Note;
// PSETID_Meeting has two entries here, PidLidIsRecurring and PidLidMeetingType. Their LIDs are
// small numbers rather than the 0x8xxx values the other sets use.
inline constexpr Guid PSETID_Meeting = psets::Meeting;

// A numeric named property: its set and LID.
struct NamedId {
  // The set that scopes the LID. The same LID under a different set is a different property, so
  // isNamed compares both, never the LID alone.
  Guid set;
  // A LID is 32-bit, but every LID listed here fits in 16 bits. The string overload of isNamed
  // treats a zero LID as marking a string name, and the numeric overload does not look at the
  // name. So a NamedId with LID 0 could also match string-named values in its set, and none of the
  // entries below use 0.
  std::uint32_t lid;
};

// Whether a value is this named property.
inline bool isNamed(const PropertyValue& v, const NamedId& n) {
  // v.named is tested first, and && stops there, so values without a named mapping return false
  // before set or lid is read. Example: a value mapped from {PSETID_Task, 0x8101} matches
  // PidLidTaskStatus. One mapped from {PSETID_Appointment, 0x8101} does not, because the sets
  // differ.
  return v.named && v.named->set == n.set && v.named->lid == n.lid;
}
// String-named form: true only when the value has a named mapping, its LID is zero, its set
// matches and its name equals the given name. Example: isNamed(v, PS_PUBLIC_STRINGS,
// kNameKeywords).
inline bool isNamed(const PropertyValue& v, const Guid& set, std::string_view name) {
  // The !lid test comes before the name comparison. A numeric named property therefore never
  // matches here, whatever its name field holds.
  return v.named && !v.named->lid && v.named->set == set && v.named->name == name;
}

// Fixed property ids.

inline constexpr std::uint16_t PidTagAlternateRecipientAllowed = 0x0002;
// These are 16-bit ids with no type half. Any check of a value's type has to be made separately,
// as the parser does for PidTagUserEntryId. Every id here is below 0x8000, the range where stores
// place their own named-property ids. That is why named properties get a separate list by set and
// LID further down.
inline constexpr std::uint16_t PidTagImportance = 0x0017;
inline constexpr std::uint16_t PidTagMessageClass = 0x001A;
inline constexpr std::uint16_t PidTagPriority = 0x0026;
inline constexpr std::uint16_t PidTagRecipientReassignmentProhibited = 0x002B;
inline constexpr std::uint16_t PidTagReportTime = 0x0032;
inline constexpr std::uint16_t PidTagSensitivity = 0x0036;
inline constexpr std::uint16_t PidTagSubject = 0x0037;
inline constexpr std::uint16_t PidTagClientSubmitTime = 0x0039;
inline constexpr std::uint16_t PidTagSentRepresentingSearchKey = 0x003B;
inline constexpr std::uint16_t PidTagSentRepresentingName = 0x0042;
inline constexpr std::uint16_t PidTagOriginalSubject = 0x0049;
inline constexpr std::uint16_t PidTagOriginalSubmitTime = 0x004E;
inline constexpr std::uint16_t PidTagReplyRecipientNames = 0x0050;
inline constexpr std::uint16_t PidTagReceivedBySearchKey = 0x0051;
inline constexpr std::uint16_t PidTagReceivedRepresentingSearchKey = 0x0052;
inline constexpr std::uint16_t PidTagSentRepresentingAddressType = 0x0064;
inline constexpr std::uint16_t PidTagSentRepresentingEmailAddress = 0x0065;
inline constexpr std::uint16_t PidTagConversationTopic = 0x0070;
inline constexpr std::uint16_t PidTagConversationIndex = 0x0071;
inline constexpr std::uint16_t PidTagOriginalDisplayBcc = 0x0072;
inline constexpr std::uint16_t PidTagOriginalDisplayCc = 0x0073;
inline constexpr std::uint16_t PidTagOriginalDisplayTo = 0x0074;
inline constexpr std::uint16_t PidTagReceivedByAddressType = 0x0075;
inline constexpr std::uint16_t PidTagReceivedByEmailAddress = 0x0076;
inline constexpr std::uint16_t PidTagReceivedRepresentingAddressType = 0x0077;
inline constexpr std::uint16_t PidTagReceivedRepresentingEmailAddress = 0x0078;
inline constexpr std::uint16_t PidTagTransportMessageHeaders = 0x007D;
// The list leaves the 0x00xx range here. Entries are grouped by topic and are not strictly
// ascending, so search the whole list for an id before adding it.
inline constexpr std::uint16_t PidTagRecipientType = 0x0C15;
inline constexpr std::uint16_t PidTagSenderName = 0x0C1A;
inline constexpr std::uint16_t PidTagSenderSearchKey = 0x0C1D;
inline constexpr std::uint16_t PidTagSenderAddressType = 0x0C1E;
inline constexpr std::uint16_t PidTagSenderEmailAddress = 0x0C1F;
inline constexpr std::uint16_t PidTagDisplayBcc = 0x0E02;
inline constexpr std::uint16_t PidTagDisplayCc = 0x0E03;
inline constexpr std::uint16_t PidTagDisplayTo = 0x0E04;
inline constexpr std::uint16_t PidTagMessageDeliveryTime = 0x0E06;
inline constexpr std::uint16_t PidTagMessageFlags = 0x0E07;
inline constexpr std::uint16_t PidTagMessageSize = 0x0E08;
inline constexpr std::uint16_t PidTagAttachSize = 0x0E20;
inline constexpr std::uint16_t PidTagBody = 0x1000;
inline constexpr std::uint16_t PidTagRtfCompressed = 0x1009;
inline constexpr std::uint16_t PidTagBodyHtml = 0x1013;
inline constexpr std::uint16_t PidTagInternetMessageId = 0x1035;
inline constexpr std::uint16_t PidTagInReplyToId = 0x1042;
inline constexpr std::uint16_t PidTagOriginalMessageId = 0x1046;
inline constexpr std::uint16_t PidTagIconIndex = 0x1080;
inline constexpr std::uint16_t PidTagFlagStatus = 0x1090;
inline constexpr std::uint16_t PidTagDisplayName = 0x3001;
inline constexpr std::uint16_t PidTagAddressType = 0x3002;
inline constexpr std::uint16_t PidTagEmailAddress = 0x3003;
inline constexpr std::uint16_t PidTagComment = 0x3004;
inline constexpr std::uint16_t PidTagCreationTime = 0x3007;
inline constexpr std::uint16_t PidTagLastModificationTime = 0x3008;
inline constexpr std::uint16_t PidTagIpmSubtreeEntryId = 0x35E0;
inline constexpr std::uint16_t PidTagIpmWastebasketEntryId = 0x35E3;
inline constexpr std::uint16_t PidTagFinderEntryId = 0x35E7;
inline constexpr std::uint16_t PidTagContentCount = 0x3602;
inline constexpr std::uint16_t PidTagContentUnreadCount = 0x3603;
inline constexpr std::uint16_t PidTagSubfolders = 0x360A;
inline constexpr std::uint16_t PidTagContainerClass = 0x3613;
inline constexpr std::uint16_t PidTagAttachDataBinary = 0x3701;
inline constexpr std::uint16_t PidTagAttachFilename = 0x3704;
inline constexpr std::uint16_t PidTagAttachMethod = 0x3705;
inline constexpr std::uint16_t PidTagAttachLongFilename = 0x3707;
inline constexpr std::uint16_t PidTagAttachPathname = 0x3708;
inline constexpr std::uint16_t PidTagAttachLongPathname = 0x370D;
inline constexpr std::uint16_t PidTagAttachMimeTag = 0x370E;
inline constexpr std::uint16_t PidTagAttachContentId = 0x3712;
inline constexpr std::uint16_t PidTagAttachContentLocation = 0x3713;
// PidTagAttachExtension (0x3703) comes after 0x3713, and PidTagRenderingPosition (0x370B) comes
// after that. This block is not in numeric order, so find an attachment id by name rather than by
// position.
inline constexpr std::uint16_t PidTagAttachExtension = 0x3703;
inline constexpr std::uint16_t PidTagRenderingPosition = 0x370B;
inline constexpr std::uint16_t PidTagAttachFlags = 0x3714;
// 0x7FF9 through 0x7FFF are the top of the fixed range, just below 0x8000. A split at 0x8000
// between fixed and store-local named ids still classes these seven as fixed.
inline constexpr std::uint16_t PidTagExceptionReplaceTime = 0x7FF9;
inline constexpr std::uint16_t PidTagAttachmentLinkId = 0x7FFA;
inline constexpr std::uint16_t PidTagExceptionStartTime = 0x7FFB;
inline constexpr std::uint16_t PidTagExceptionEndTime = 0x7FFC;
inline constexpr std::uint16_t PidTagAttachmentFlags = 0x7FFD;
inline constexpr std::uint16_t PidTagAttachmentHidden = 0x7FFE;
inline constexpr std::uint16_t PidTagAttachmentContactPhoto = 0x7FFF;
inline constexpr std::uint16_t PidTagSmtpAddress = 0x39FE;
// The 0x3A00–0x3A64 run has gaps that this header names nothing for, for example 0x3A01, 0x3A0F,
// 0x3A12–0x3A14, 0x3A22, 0x3A31–0x3A3F and 0x3A52–0x3A56. An id in a gap has no constant here.
inline constexpr std::uint16_t PidTagAccount = 0x3A00;
inline constexpr std::uint16_t PidTagCallbackTelephoneNumber = 0x3A02;
inline constexpr std::uint16_t PidTagGeneration = 0x3A05;
inline constexpr std::uint16_t PidTagGivenName = 0x3A06;
inline constexpr std::uint16_t PidTagGovernmentIdNumber = 0x3A07;
inline constexpr std::uint16_t PidTagBusinessTelephoneNumber = 0x3A08;
inline constexpr std::uint16_t PidTagHomeTelephoneNumber = 0x3A09;
inline constexpr std::uint16_t PidTagInitials = 0x3A0A;
inline constexpr std::uint16_t PidTagKeyword = 0x3A0B;
inline constexpr std::uint16_t PidTagLanguage = 0x3A0C;
inline constexpr std::uint16_t PidTagLocation = 0x3A0D;
inline constexpr std::uint16_t PidTagMailPermission = 0x3A0E;
inline constexpr std::uint16_t PidTagOrganizationalIdNumber = 0x3A10;
inline constexpr std::uint16_t PidTagSurname = 0x3A11;
inline constexpr std::uint16_t PidTagPostalAddress = 0x3A15;
inline constexpr std::uint16_t PidTagCompanyName = 0x3A16;
inline constexpr std::uint16_t PidTagTitle = 0x3A17;
inline constexpr std::uint16_t PidTagDepartmentName = 0x3A18;
inline constexpr std::uint16_t PidTagOfficeLocation = 0x3A19;
inline constexpr std::uint16_t PidTagPrimaryTelephoneNumber = 0x3A1A;
inline constexpr std::uint16_t PidTagBusiness2TelephoneNumber = 0x3A1B;
inline constexpr std::uint16_t PidTagMobileTelephoneNumber = 0x3A1C;
inline constexpr std::uint16_t PidTagRadioTelephoneNumber = 0x3A1D;
inline constexpr std::uint16_t PidTagCarTelephoneNumber = 0x3A1E;
inline constexpr std::uint16_t PidTagOtherTelephoneNumber = 0x3A1F;
inline constexpr std::uint16_t PidTagTransmittableDisplayName = 0x3A20;
inline constexpr std::uint16_t PidTagPagerTelephoneNumber = 0x3A21;
inline constexpr std::uint16_t PidTagPrimaryFaxNumber = 0x3A23;
inline constexpr std::uint16_t PidTagBusinessFaxNumber = 0x3A24;
inline constexpr std::uint16_t PidTagHomeFaxNumber = 0x3A25;
inline constexpr std::uint16_t PidTagCountry = 0x3A26;
inline constexpr std::uint16_t PidTagLocality = 0x3A27;
inline constexpr std::uint16_t PidTagStateOrProvince = 0x3A28;
inline constexpr std::uint16_t PidTagStreetAddress = 0x3A29;
inline constexpr std::uint16_t PidTagPostalCode = 0x3A2A;
inline constexpr std::uint16_t PidTagPostOfficeBox = 0x3A2B;
inline constexpr std::uint16_t PidTagTelexNumber = 0x3A2C;
inline constexpr std::uint16_t PidTagIsdnNumber = 0x3A2D;
inline constexpr std::uint16_t PidTagAssistantTelephoneNumber = 0x3A2E;
inline constexpr std::uint16_t PidTagHome2TelephoneNumber = 0x3A2F;
inline constexpr std::uint16_t PidTagAssistant = 0x3A30;
inline constexpr std::uint16_t PidTagSendRichInfo = 0x3A40;
inline constexpr std::uint16_t PidTagWeddingAnniversary = 0x3A41;
inline constexpr std::uint16_t PidTagBirthday = 0x3A42;
inline constexpr std::uint16_t PidTagHobbies = 0x3A43;
inline constexpr std::uint16_t PidTagMiddleName = 0x3A44;
inline constexpr std::uint16_t PidTagDisplayNamePrefix = 0x3A45;
inline constexpr std::uint16_t PidTagProfession = 0x3A46;
inline constexpr std::uint16_t PidTagReferredByName = 0x3A47;
inline constexpr std::uint16_t PidTagSpouseName = 0x3A48;
inline constexpr std::uint16_t PidTagComputerNetworkName = 0x3A49;
inline constexpr std::uint16_t PidTagCustomerId = 0x3A4A;
inline constexpr std::uint16_t PidTagTelecommunicationsDeviceForDeafTelephoneNumber = 0x3A4B;
inline constexpr std::uint16_t PidTagFtpSite = 0x3A4C;
inline constexpr std::uint16_t PidTagGender = 0x3A4D;
inline constexpr std::uint16_t PidTagManagerName = 0x3A4E;
inline constexpr std::uint16_t PidTagNickname = 0x3A4F;
inline constexpr std::uint16_t PidTagPersonalHomePage = 0x3A50;
inline constexpr std::uint16_t PidTagBusinessHomePage = 0x3A51;
inline constexpr std::uint16_t PidTagCompanyMainTelephoneNumber = 0x3A57;
inline constexpr std::uint16_t PidTagChildrensNames = 0x3A58;
// Home fields 0x3A59–0x3A5E and the other-address fields 0x3A5F–0x3A64 share one order: city,
// country, postal code, state, street, post office box. Each home field plus 6 is its
// other-address counterpart, e.g. home city 0x3A59 + 6 = 0x3A5F, other city.
inline constexpr std::uint16_t PidTagHomeAddressCity = 0x3A59;
inline constexpr std::uint16_t PidTagHomeAddressCountry = 0x3A5A;
inline constexpr std::uint16_t PidTagHomeAddressPostalCode = 0x3A5B;
inline constexpr std::uint16_t PidTagHomeAddressStateOrProvince = 0x3A5C;
inline constexpr std::uint16_t PidTagHomeAddressStreet = 0x3A5D;
inline constexpr std::uint16_t PidTagHomeAddressPostOfficeBox = 0x3A5E;
inline constexpr std::uint16_t PidTagOtherAddressCity = 0x3A5F;
inline constexpr std::uint16_t PidTagOtherAddressCountry = 0x3A60;
inline constexpr std::uint16_t PidTagOtherAddressPostalCode = 0x3A61;
inline constexpr std::uint16_t PidTagOtherAddressStateOrProvince = 0x3A62;
inline constexpr std::uint16_t PidTagOtherAddressStreet = 0x3A63;
inline constexpr std::uint16_t PidTagOtherAddressPostOfficeBox = 0x3A64;
inline constexpr std::uint16_t PidTagInternetCodepage = 0x3FDE;
inline constexpr std::uint16_t PidTagMessageCodepage = 0x3FFD;
// Some stores keep a text copy of the body under this id (elsewhere a binary
// entry id); the parser takes it only when text-typed.
inline constexpr std::uint16_t PidTagUserEntryId = 0x6619;
// 0x67F2 is below 0x8000, so it is a fixed id like the entries above, even though it is listed
// after the 0x6619 entry.
inline constexpr std::uint16_t PidTagLtpRowId = 0x67F2;

// Numeric named properties (canonical PidLid names; the few without one carry
// their LID in the name).
inline constexpr NamedId PidLidFileUnder{PSETID_Address, 0x8005};
// Each entry pairs a set with a LID and is tested with isNamed(v, entry). Entries are grouped by
// set, with PSETID_Address first.
inline constexpr NamedId PidLidHasPicture{PSETID_Address, 0x8015};
inline constexpr NamedId PidLidHomeAddress{PSETID_Address, 0x801A};
inline constexpr NamedId PidLidWorkAddress{PSETID_Address, 0x801B};
inline constexpr NamedId PidLidOtherAddress{PSETID_Address, 0x801C};
inline constexpr NamedId PidLidContact8044{PSETID_Address, 0x8044};
// The work address fields 0x8045–0x804A run street, city, state, postal code, country, post office
// box. That order differs from the fixed home and other fields, which start with city. No single
// offset maps work fields onto those.
inline constexpr NamedId PidLidWorkAddressStreet{PSETID_Address, 0x8045};
inline constexpr NamedId PidLidWorkAddressCity{PSETID_Address, 0x8046};
inline constexpr NamedId PidLidWorkAddressState{PSETID_Address, 0x8047};
inline constexpr NamedId PidLidWorkAddressPostalCode{PSETID_Address, 0x8048};
inline constexpr NamedId PidLidWorkAddressCountry{PSETID_Address, 0x8049};
inline constexpr NamedId PidLidWorkAddressPostOfficeBox{PSETID_Address, 0x804A};
inline constexpr NamedId PidLidContactUserField1{PSETID_Address, 0x804F};
inline constexpr NamedId PidLidContactUserField2{PSETID_Address, 0x8050};
inline constexpr NamedId PidLidContactUserField3{PSETID_Address, 0x8051};
inline constexpr NamedId PidLidContactUserField4{PSETID_Address, 0x8052};
inline constexpr NamedId PidLidDistributionListOneOffMembers{PSETID_Address, 0x8054};
inline constexpr NamedId PidLidContact8056{PSETID_Address, 0x8056};
// 0x804C and 0x8053 are listed after 0x8056, so the distribution-list entries are not in LID
// order. Check all PSETID_Address entries for a LID before adding one.
inline constexpr NamedId PidLidDistributionListChecksum{PSETID_Address, 0x804C};
inline constexpr NamedId PidLidDistributionListName{PSETID_Address, 0x8053};
inline constexpr NamedId PidLidDistributionListMembers{PSETID_Address, 0x8055};
inline constexpr NamedId PidLidContact8057{PSETID_Address, 0x8057};
inline constexpr NamedId PidLidInstantMessagingAddress{PSETID_Address, 0x8062};
// The three e-mail groups sit 0x10 apart, with display name at 0x8080, 0x8090 and 0x80A0. Offset
// +2 is address type, +3 the address and +4 the original display name. Example: Email3EmailAddress
// = 0x80A0 + 3 = 0x80A3.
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
inline constexpr NamedId PidLidContact80A1{PSETID_Address, 0x80A1};
inline constexpr NamedId PidLidEmail3AddressType{PSETID_Address, 0x80A2};
inline constexpr NamedId PidLidEmail3EmailAddress{PSETID_Address, 0x80A3};
inline constexpr NamedId PidLidEmail3OriginalDisplayName{PSETID_Address, 0x80A4};
inline constexpr NamedId PidLidEmail3OriginalEntryId{PSETID_Address, 0x80A5};
inline constexpr NamedId PidLidContact80CF{PSETID_Address, 0x80CF};
inline constexpr NamedId PidLidFreeBusyLocation{PSETID_Address, 0x80D8};
// Task entries use PSETID_Task with LIDs from 0x8101 to 0x811F. Matching them under any other set
// fails even when the LID is right.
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
// The appointment entries use PSETID_Appointment with 0x82xx LIDs. PidLidIsRecurring and
// PidLidMeetingType are listed among them but belong to PSETID_Meeting.
inline constexpr NamedId PidLidBusyStatus{PSETID_Appointment, 0x8205};
inline constexpr NamedId PidLidLocation{PSETID_Appointment, 0x8208};
inline constexpr NamedId PidLidAppointmentStartWhole{PSETID_Appointment, 0x820D};
inline constexpr NamedId PidLidAppointmentEndWhole{PSETID_Appointment, 0x820E};
inline constexpr NamedId PidLidAppointmentDuration{PSETID_Appointment, 0x8213};
inline constexpr NamedId PidLidAppointmentColor{PSETID_Appointment, 0x8214};
inline constexpr NamedId PidLidAppointmentSubType{PSETID_Appointment, 0x8215};
// PidLidAppointmentRecur (0x8216) and PidLidRecurring (0x8223) are separate LIDs, and
// PidLidIsRecurring is a third property in another set. A test for one of them says nothing about
// the other two.
inline constexpr NamedId PidLidAppointmentRecur{PSETID_Appointment, 0x8216};
inline constexpr NamedId PidLidAppointmentStateFlags{PSETID_Appointment, 0x8217};
inline constexpr NamedId PidLidRecurring{PSETID_Appointment, 0x8223};
// PSETID_Meeting, not PSETID_Appointment. With the appointment set, isNamed returns false for a
// value that really carries this LID.
inline constexpr NamedId PidLidIsRecurring{PSETID_Meeting, 0x0005};
inline constexpr NamedId PidLidMeetingType{PSETID_Meeting, 0x0026};
inline constexpr NamedId PidLidRecurrenceType{PSETID_Appointment, 0x8231};
inline constexpr NamedId PidLidRecurrencePattern{PSETID_Appointment, 0x8232};
inline constexpr NamedId PidLidTimeZoneDescription{PSETID_Appointment, 0x8234};
inline constexpr NamedId PidLidClipStart{PSETID_Appointment, 0x8235};
inline constexpr NamedId PidLidClipEnd{PSETID_Appointment, 0x8236};
// Numerically 0x8233 falls between PidLidRecurrencePattern (0x8232) and PidLidTimeZoneDescription
// (0x8234). It is listed after PidLidClipEnd, so 0x8231–0x8236 is complete only with this line
// counted.
inline constexpr NamedId PidLidTimeZoneStruct{PSETID_Appointment, 0x8233};
// The three time-zone definition entries have consecutive LIDs 0x825E–0x8260. They are listed
// ahead of the lower-numbered conferencing run 0x8240–0x8248.
inline constexpr NamedId PidLidAppointmentTimeZoneDefinitionStartDisplay{PSETID_Appointment, 0x825E};
inline constexpr NamedId PidLidAppointmentTimeZoneDefinitionEndDisplay{PSETID_Appointment, 0x825F};
inline constexpr NamedId PidLidAppointmentTimeZoneDefinitionRecur{PSETID_Appointment, 0x8260};
inline constexpr NamedId PidLidConferencingCheck{PSETID_Appointment, 0x8240};
inline constexpr NamedId PidLidConferencingType{PSETID_Appointment, 0x8241};
inline constexpr NamedId PidLidDirectory{PSETID_Appointment, 0x8242};
inline constexpr NamedId PidLidOrganizerAlias{PSETID_Appointment, 0x8243};
inline constexpr NamedId PidLidNetShowUrl{PSETID_Appointment, 0x8248};
// PSETID_Common entries run from 0x8501 to 0x8560. The reminder ones are not contiguous:
// 0x8501–0x8503, 0x851E–0x851F and 0x8560.
inline constexpr NamedId PidLidReminderDelta{PSETID_Common, 0x8501};
inline constexpr NamedId PidLidReminderTime{PSETID_Common, 0x8502};
inline constexpr NamedId PidLidReminderSet{PSETID_Common, 0x8503};
inline constexpr NamedId PidLidPrivate{PSETID_Common, 0x8506};
inline constexpr NamedId PidLidSideEffects{PSETID_Common, 0x8510};
inline constexpr NamedId PidLidSmartNoAttach{PSETID_Common, 0x8514};
inline constexpr NamedId PidLidReminderPlaySound{PSETID_Common, 0x851E};
inline constexpr NamedId PidLidReminderFileParameter{PSETID_Common, 0x851F};
inline constexpr NamedId PidLidFlagRequest{PSETID_Common, 0x8530};
inline constexpr NamedId PidLidMileage{PSETID_Common, 0x8534};
inline constexpr NamedId PidLidBilling{PSETID_Common, 0x8535};
inline constexpr NamedId PidLidCompanies{PSETID_Common, 0x8539};
inline constexpr NamedId PidLidContacts{PSETID_Common, 0x853A};
inline constexpr NamedId PidLidReminderSignalTime{PSETID_Common, 0x8560};
// PidLidLogStart, PidLidLogDuration and PidLidLogEnd are three separate LIDs, 0x8706–0x8708.
// Nothing in this header derives one from the others, so each must be read on its own.
inline constexpr NamedId PidLidLogType{PSETID_Log, 0x8700};
inline constexpr NamedId PidLidLogStart{PSETID_Log, 0x8706};
inline constexpr NamedId PidLidLogDuration{PSETID_Log, 0x8707};
inline constexpr NamedId PidLidLogEnd{PSETID_Log, 0x8708};
inline constexpr NamedId PidLidLogTypeDesc{PSETID_Log, 0x8712};
// Note entries are 0x8B00, then 0x8B02–0x8B05 for width, height, x and y. None of them uses LID
// 0x8B01.
inline constexpr NamedId PidLidNoteColor{PSETID_Note, 0x8B00};
inline constexpr NamedId PidLidNoteWidth{PSETID_Note, 0x8B02};
inline constexpr NamedId PidLidNoteHeight{PSETID_Note, 0x8B03};
inline constexpr NamedId PidLidNoteX{PSETID_Note, 0x8B04};
// This is the last numeric entry. The one string-named property after it has no LID and is matched
// with the string overload of isNamed under PS_PUBLIC_STRINGS.
inline constexpr NamedId PidLidNoteY{PSETID_Note, 0x8B05};

// String-named properties.
inline constexpr std::string_view kNameKeywords = "Keywords";  // in PS_PUBLIC_STRINGS

}  // namespace qm::store
