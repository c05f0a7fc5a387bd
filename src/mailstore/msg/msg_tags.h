// Property tags the save-as formats (MSG, EML) read or write beyond the
// common set ([MS-OXPROPS]).
#pragma once

#include "mailstore/property.h"

namespace qm::mailstore::tags {

inline constexpr PropTag PidTagStoreSupportMask{0x340D, PropType::Int32};
inline constexpr PropTag PidTagSenderSmtpAddress{0x5D01, PropType::String};
inline constexpr PropTag PidTagSentRepresentingSmtpAddress{0x5D02, PropType::String};
inline constexpr PropTag PidTagInReplyToId{0x1042, PropType::String};
inline constexpr PropTag PidTagInternetReferences{0x1039, PropType::String};
inline constexpr PropTag PidTagAttachContentLocation{0x3713, PropType::String};
inline constexpr PropTag PidTagAttachmentObject{0x3701, PropType::Object};

// PidTagStoreSupportMask: string properties are Unicode ([MS-OXMSG] 2.1.1.1).
inline constexpr std::int32_t kStoreUnicodeOk = 0x00040000;

}  // namespace qm::mailstore::tags
