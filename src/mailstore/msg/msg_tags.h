// What the save-as formats (MSG, EML) add to the common tags
// (mailstore/prop_tags.h).
#pragma once

#include "mailstore/prop_tags.h"

namespace qm::mailstore::tags {

// The embedded message's or OLE object's storage of an attachment.
inline constexpr PropTag PidTagAttachmentObject = PidTagAttachDataObject;

// PidTagStoreSupportMask: string properties are Unicode ([MS-OXMSG] 2.1.1.1).
inline constexpr std::int32_t kStoreUnicodeOk = 0x00040000;

}  // namespace qm::mailstore::tags
