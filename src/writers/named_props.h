// From the fields of a parsed item to the properties of the item written: the
// walk of the property table (store/messaging/property_table.h) for each writer step,
// the puts of single values, and the named properties the writers' own steps
// put (their ids come from store/ltp/property_tags.h).  Each class writer is these
// walks plus a few steps of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mailstore/prop_tags.h"
#include "mailstore/property.h"
#include "store/ltp/property_tags.h"
#include "store/messaging/item_record.h"
#include "store/messaging/property_table.h"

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

// The typed fixed tags, by the name the writers' own steps use.
namespace tag = mailstore::tags;

// Named properties the writers' own steps put (the property table names the
// fields copied by a walk).
namespace lid {
inline constexpr NamedField SmartNoAttach{store::PidLidSmartNoAttach.set, store::PidLidSmartNoAttach.lid,
                                          PropType::Boolean};
inline constexpr NamedField Private{store::PidLidPrivate.set, store::PidLidPrivate.lid, PropType::Boolean};
inline constexpr NamedField Contacts{store::PidLidContacts.set, store::PidLidContacts.lid, PropType::MvString};
inline constexpr NamedField HasPicture{store::PidLidHasPicture.set, store::PidLidHasPicture.lid, PropType::Boolean};
inline constexpr NamedField DistributionListName{store::PidLidDistributionListName.set,
                                                 store::PidLidDistributionListName.lid, PropType::String};
inline constexpr NamedField DistributionListOneOffMembers{
    store::PidLidDistributionListOneOffMembers.set, store::PidLidDistributionListOneOffMembers.lid, PropType::MvBinary};
inline constexpr NamedField DistributionListMembers{store::PidLidDistributionListMembers.set,
                                                    store::PidLidDistributionListMembers.lid, PropType::MvBinary};
inline constexpr NamedField DistributionListChecksum{store::PidLidDistributionListChecksum.set,
                                                     store::PidLidDistributionListChecksum.lid, PropType::Int32};
}  // namespace lid
NamedProperty isRecurringName();  // PidLidIsRecurring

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

// The walk of the property table for one writer step: every row of `step`
// whose field the record holds is put under its property, in table order,
// with its stored value (times unchanged, 0 written where the store held 0).
// A row with a fallback puts the other field when its own is missing (or
// empty).  A contact's directory list, kept as the stored bytes of a
// multi-valued text, goes out as texts read with the item's code page (see
// storedTextList).
void putFields(const store::ItemRecord& record, store::WriteStep step, PropertyBag& bag);

// The texts of a multi-valued text value kept as its stored bytes, whose
// width the record does not say: UTF-16 when every entry reads as UTF-16 and
// at least half of its units are Latin text (host names and addresses), else
// 8-bit text in `codePage` (1252 when 0).
std::vector<std::string> storedTextList(ByteView stored, std::uint32_t codePage);

}  // namespace qm::writers
