// The one map from the fields of a parsed item to the properties of the item
// written: fixed tags the mail store does not name yet, the named properties
// of [MS-OXOCAL], [MS-OXOCNTC], [MS-OXOTASK], [MS-OXONOTE], [MS-OXOJRNL] and
// [MS-OXPROPS] by property set and LID, and one function per sub-record that
// puts each of its fields under its property.  Each class writer is this map
// plus a few steps of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mailstore/property.h"
#include "store/item_record.h"
#include "store/property_tags.h"

namespace qm::writers {

using mailstore::Guid;
using mailstore::NamedProperty;
using mailstore::PropertyBag;
using mailstore::PropTag;
using mailstore::PropType;

// A named property with the type it is written as.
struct NamedField {
  Guid set;
  std::uint32_t lid = 0;
  PropType type = PropType::Int32;
};

NamedProperty nameOf(const NamedField& field);
// PS_PUBLIC_STRINGS "Keywords" (PidNameKeywords), the item's categories.
NamedProperty keywordsName();
// PSETID_Meeting {6ED8DA90-450B-101B-98DA-00AA003F1305}.
const Guid& psetidMeeting();

// Fixed tags beside mailstore::tags.
namespace tag {
#define QM_TAG(name, id, type) inline constexpr PropTag name{id, PropType::type};
QM_TAG(PidTagAlternateRecipientAllowed, 0x0002, Boolean)
QM_TAG(PidTagPriority, 0x0026, Int32)
QM_TAG(PidTagRecipientReassignmentProhibited, 0x002B, Boolean)
QM_TAG(PidTagReportTime, 0x0032, SysTime)
QM_TAG(PidTagSentRepresentingSearchKey, 0x003B, Binary)
QM_TAG(PidTagOriginalSubject, 0x0049, String)
QM_TAG(PidTagOriginalSubmitTime, 0x004E, SysTime)
QM_TAG(PidTagReceivedBySearchKey, 0x0051, Binary)
QM_TAG(PidTagReceivedRepresentingSearchKey, 0x0052, Binary)
QM_TAG(PidTagReplyRecipientNames, 0x0050, String)
QM_TAG(PidTagOriginalDisplayBcc, 0x0072, String)
QM_TAG(PidTagOriginalDisplayCc, 0x0073, String)
QM_TAG(PidTagOriginalDisplayTo, 0x0074, String)
QM_TAG(PidTagReceivedByAddressType, 0x0075, String)
QM_TAG(PidTagReceivedByEmailAddress, 0x0076, String)
QM_TAG(PidTagReceivedRepresentingAddressType, 0x0077, String)
QM_TAG(PidTagReceivedRepresentingEmailAddress, 0x0078, String)
QM_TAG(PidTagSenderSearchKey, 0x0C1D, Binary)
QM_TAG(PidTagInReplyToId, 0x1042, String)
QM_TAG(PidTagOriginalMessageId, 0x1046, String)
QM_TAG(PidTagFlagStatus, 0x1090, Int32)
QM_TAG(PidTagTransmittableDisplayName, 0x3A20, String)
QM_TAG(PidTagAttachContentLocation, 0x3713, String)
QM_TAG(PidTagExceptionReplaceTime, 0x7FF9, SysTime)
QM_TAG(PidTagAttachmentLinkId, 0x7FFA, Int32)
QM_TAG(PidTagExceptionStartTime, 0x7FFB, SysTime)
QM_TAG(PidTagExceptionEndTime, 0x7FFC, SysTime)
QM_TAG(PidTagAttachmentFlags, 0x7FFD, Int32)
QM_TAG(PidTagAttachmentContactPhoto, 0x7FFF, Boolean)
#undef QM_TAG
}  // namespace tag

// Named properties written by the steps of the writers (the sub-record
// tables of named_props.cpp name the rest).
namespace lid {
using store::PSETID_Address;
using store::PSETID_Appointment;
using store::PSETID_Common;
inline constexpr NamedField SmartNoAttach{PSETID_Common, 0x8514, PropType::Boolean};
inline constexpr NamedField Private{PSETID_Common, 0x8506, PropType::Boolean};
inline constexpr NamedField Contacts{PSETID_Common, 0x853A, PropType::MvString};
inline constexpr NamedField Recurring{PSETID_Appointment, 0x8223, PropType::Boolean};
inline constexpr NamedField HasPicture{PSETID_Address, 0x8015, PropType::Boolean};
inline constexpr NamedField DistributionListName{PSETID_Address, 0x8053, PropType::String};
inline constexpr NamedField DistributionListOneOffMembers{PSETID_Address, 0x8054, PropType::MvBinary};
inline constexpr NamedField DistributionListMembers{PSETID_Address, 0x8055, PropType::MvBinary};
inline constexpr NamedField DistributionListChecksum{PSETID_Address, 0x804C, PropType::Int32};
// A contact's text list 0x8056 (the directory servers of the contacts CSV)
// and the number 0x8057 that goes with it.  [MS-OXOCNTC] and [MS-OXPROPS] do
// not list them and the record keeps the list as bytes: it goes out as a
// multi-valued text in the target's width, the number as a 32-bit integer.
inline constexpr NamedField ContactList8056{PSETID_Address, 0x8056, PropType::MvString};
inline constexpr NamedField ContactNumber8057{PSETID_Address, 0x8057, PropType::Int32};
// PidLidIsRecurring lives in PSETID_Meeting; see isRecurringName().
}  // namespace lid
NamedProperty isRecurringName();  // PidLidIsRecurring, PSETID_Meeting 0x0005

// Puts one value when it is present.  Text goes as PropType::String (the store
// picks the 8-bit or Unicode form); an int goes as the field's type (Int16,
// Int32 or Boolean); lists keep every non-empty element.
void putField(PropertyBag& bag, PropTag tag, const store::OptText& value);
void putField(PropertyBag& bag, PropTag tag, const store::OptTime& value);
void putField(PropertyBag& bag, PropTag tag, const store::OptInt& value);
void putField(PropertyBag& bag, PropTag tag, const store::OptBytes& value);
void putField(PropertyBag& bag, const NamedField& field, const store::OptText& value);
void putField(PropertyBag& bag, const NamedField& field, const store::OptTime& value);
void putField(PropertyBag& bag, const NamedField& field, const store::OptInt& value);
void putField(PropertyBag& bag, const NamedField& field, const std::optional<bool>& value);
void putField(PropertyBag& bag, const NamedField& field, const std::optional<double>& value);
void putField(PropertyBag& bag, const NamedField& field, const store::OptBytes& value);
void putField(PropertyBag& bag, const NamedField& field, const std::vector<std::string>& values);
// A list of texts, without its empty elements; nothing when none is left.
void putStrings(PropertyBag& bag, const NamedProperty& name, const std::vector<std::string>& values);

mailstore::FileTime toStoreTime(FileTime t);

// The sub-record tables: every field present is put under its property, with
// its stored value (times unchanged, 0 written where the store held 0).
void putAppointmentFields(const store::AppointmentInfo& info, PropertyBag& bag);
void putContactFields(const store::ContactInfo& info, PropertyBag& bag);
void putJournalFields(const store::JournalInfo& info, PropertyBag& bag);
void putStickyNoteFields(const store::StickyNoteInfo& info, PropertyBag& bag);
void putTaskFields(const store::TaskInfo& info, PropertyBag& bag);

// The contact's 0x8056 list and 0x8057 number, when present.  The list is
// kept as the stored bytes of a multi-valued text; see storedTextList.
void putContactList8056(const store::ContactInfo& info, std::uint32_t codePage, PropertyBag& bag);

// The texts of a multi-valued text value kept as its stored bytes, whose
// width the record does not say: UTF-16 when every entry reads as UTF-16 and
// at least half of its units are Latin text (host names and addresses), else
// 8-bit text in `codePage` (1252 when 0).
std::vector<std::string> storedTextList(ByteView stored, std::uint32_t codePage);

}  // namespace qm::writers
