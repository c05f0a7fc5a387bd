// Property tags the mail store and its writers use by name ([MS-OXPROPS]),
// typed.  Text properties carry PropType::String; the store decides how it is
// stored.
#pragma once

#include "mailstore/property.h"
#include "store/ltp/property_tags.h"

namespace qm::mailstore::tags {

// Every fixed tag of the one list (store/ltp/property_tags.h), typed.
#define QM_TYPED_TAG(name, id, type) inline constexpr PropTag name{id, PropType::type};
QM_PROPERTY_TAGS(QM_TYPED_TAG)
#undef QM_TYPED_TAG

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
