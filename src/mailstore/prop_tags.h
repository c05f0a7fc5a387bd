// Property tags the mail store and its writers use by name ([MS-OXPROPS]).
// Text properties carry PropType::String; the store decides how it is stored.
#pragma once

#include "mailstore/property.h"

namespace qm::mailstore::tags {

#define QM_TAG(name, id, type) inline constexpr PropTag name{id, PropType::type};

// Message
QM_TAG(PidTagImportance, 0x0017, Int32)
QM_TAG(PidTagMessageClass, 0x001A, String)
QM_TAG(PidTagSensitivity, 0x0036, Int32)
QM_TAG(PidTagSubject, 0x0037, String)
QM_TAG(PidTagClientSubmitTime, 0x0039, SysTime)
QM_TAG(PidTagSentRepresentingName, 0x0042, String)
QM_TAG(PidTagSentRepresentingEmailAddress, 0x0065, String)
QM_TAG(PidTagSentRepresentingAddressType, 0x0064, String)
QM_TAG(PidTagMessageToMe, 0x0057, Boolean)
QM_TAG(PidTagMessageCcMe, 0x0058, Boolean)
QM_TAG(PidTagConversationTopic, 0x0070, String)
QM_TAG(PidTagConversationIndex, 0x0071, Binary)
QM_TAG(PidTagTransportMessageHeaders, 0x007D, String)
QM_TAG(PidTagSenderName, 0x0C1A, String)
QM_TAG(PidTagSenderEmailAddress, 0x0C1F, String)
QM_TAG(PidTagSenderAddressType, 0x0C1E, String)
QM_TAG(PidTagDisplayBcc, 0x0E02, String)
QM_TAG(PidTagDisplayCc, 0x0E03, String)
QM_TAG(PidTagDisplayTo, 0x0E04, String)
QM_TAG(PidTagMessageDeliveryTime, 0x0E06, SysTime)
QM_TAG(PidTagMessageFlags, 0x0E07, Int32)
QM_TAG(PidTagMessageSize, 0x0E08, Int32)
QM_TAG(PidTagParentEntryId, 0x0E09, Binary)
QM_TAG(PidTagMessageStatus, 0x0E17, Int32)
QM_TAG(PidTagHasAttachments, 0x0E1B, Boolean)
QM_TAG(PidTagNormalizedSubject, 0x0E1D, String)
QM_TAG(PidTagRtfInSync, 0x0E1F, Boolean)
QM_TAG(PidTagBody, 0x1000, String)
QM_TAG(PidTagRtfCompressed, 0x1009, Binary)
QM_TAG(PidTagHtml, 0x1013, Binary)
QM_TAG(PidTagInternetMessageId, 0x1035, String)
QM_TAG(PidTagInternetCodepage, 0x3FDE, Int32)
QM_TAG(PidTagMessageCodepage, 0x3FFD, Int32)
QM_TAG(PidTagCreationTime, 0x3007, SysTime)
QM_TAG(PidTagLastModificationTime, 0x3008, SysTime)
QM_TAG(PidTagSearchKey, 0x300B, Binary)
QM_TAG(PidTagIconIndex, 0x1080, Int32)

// Recipient rows
QM_TAG(PidTagRecipientType, 0x0C15, Int32)
QM_TAG(PidTagResponsibility, 0x0E0F, Boolean)
QM_TAG(PidTagRecordKey, 0x0FF9, Binary)
QM_TAG(PidTagObjectType, 0x0FFE, Int32)
QM_TAG(PidTagEntryId, 0x0FFF, Binary)
QM_TAG(PidTagDisplayName, 0x3001, String)
QM_TAG(PidTagAddressType, 0x3002, String)
QM_TAG(PidTagEmailAddress, 0x3003, String)
QM_TAG(PidTagDisplayType, 0x3900, Int32)
QM_TAG(PidTagSmtpAddress, 0x39FE, String)
QM_TAG(PidTagSendRichInfo, 0x3A40, Boolean)
QM_TAG(PidTagRowId, 0x3000, Int32)
QM_TAG(PidTagRecipientDisplayName, 0x5FF6, String)

// Attachments
QM_TAG(PidTagAttachSize, 0x0E20, Int32)
QM_TAG(PidTagAttachNumber, 0x0E21, Int32)
QM_TAG(PidTagAttachDataBinary, 0x3701, Binary)
QM_TAG(PidTagAttachDataObject, 0x3701, Object)
QM_TAG(PidTagAttachExtension, 0x3703, String)
QM_TAG(PidTagAttachFilename, 0x3704, String)
QM_TAG(PidTagAttachMethod, 0x3705, Int32)
QM_TAG(PidTagAttachLongFilename, 0x3707, String)
QM_TAG(PidTagAttachPathname, 0x3708, String)
QM_TAG(PidTagRenderingPosition, 0x370B, Int32)
QM_TAG(PidTagAttachMimeTag, 0x370E, String)
QM_TAG(PidTagAttachLongPathname, 0x370D, String)
QM_TAG(PidTagAttachContentId, 0x3712, String)
QM_TAG(PidTagAttachFlags, 0x3714, Int32)
QM_TAG(PidTagAttachmentHidden, 0x7FFE, Boolean)

// Folders and the store
QM_TAG(PidTagContentCount, 0x3602, Int32)
QM_TAG(PidTagContentUnreadCount, 0x3603, Int32)
QM_TAG(PidTagSubfolders, 0x360A, Boolean)
QM_TAG(PidTagContainerClass, 0x3613, String)
QM_TAG(PidTagComment, 0x3004, String)
QM_TAG(PidTagAssociatedContentCount, 0x3617, Int32)

#undef QM_TAG

// Values of PidTagAttachMethod.
inline constexpr std::int32_t kAttachByValue = 1;
inline constexpr std::int32_t kAttachByReference = 2;
inline constexpr std::int32_t kAttachByRefOnly = 4;
inline constexpr std::int32_t kAttachEmbeddedMessage = 5;
inline constexpr std::int32_t kAttachOle = 6;  // `data` is the object's storage (a compound file)
// Values of PidTagRecipientType.
inline constexpr std::int32_t kRecipientTo = 1;
inline constexpr std::int32_t kRecipientCc = 2;
inline constexpr std::int32_t kRecipientBcc = 3;

}  // namespace qm::mailstore::tags
