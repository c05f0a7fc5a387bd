#include "writers/named_props.h"

#include <cstdint>

#include "mailstore/prop_tags.h"
#include "base/text.h"

namespace qm::writers {

namespace {

using mailstore::PropKey;
using mailstore::PropValue;
using store::PSETID_Address;
using store::PSETID_Appointment;
using store::PSETID_Common;
using store::PSETID_Log;
using store::PSETID_Note;
using store::PSETID_Task;

constexpr PropTag fixed(std::uint16_t id, PropType type) { return PropTag{id, type}; }
constexpr PropTag text(std::uint16_t id) { return PropTag{id, PropType::String}; }
constexpr NamedField addressText(std::uint32_t lid) { return {PSETID_Address, lid, PropType::String}; }

void setValue(PropertyBag& bag, PropKey key, PropType type, std::int32_t v) {
  switch (type) {
    case PropType::Boolean: bag.set(std::move(key), PropValue::boolean(v != 0)); break;
    case PropType::Int16: bag.set(std::move(key), PropValue::int16(static_cast<std::int16_t>(v))); break;
    default: bag.set(std::move(key), PropValue(type, v)); break;
  }
}

}  // namespace

NamedProperty nameOf(const NamedField& field) { return NamedProperty{field.set, field.lid, {}}; }

NamedProperty keywordsName() { return NamedProperty{store::PS_PUBLIC_STRINGS, std::nullopt, std::string(store::kNameKeywords)}; }

const Guid& psetidMeeting() {
  static const Guid g = mailstore::psets::fromString("6ED8DA90-450B-101B-98DA-00AA003F1305");
  return g;
}

NamedProperty isRecurringName() { return NamedProperty{psetidMeeting(), 0x0005, {}}; }

mailstore::FileTime toStoreTime(FileTime t) { return mailstore::FileTime{t.ticks}; }

void putField(PropertyBag& bag, PropTag tag, const store::OptText& value) {
  if (value) bag.set(tag, PropValue::string(*value));
}
void putField(PropertyBag& bag, PropTag tag, const store::OptTime& value) {
  if (value) bag.set(tag, PropValue::time(toStoreTime(*value)));
}
void putField(PropertyBag& bag, PropTag tag, const store::OptInt& value) {
  if (value) setValue(bag, PropKey::id(tag.id), tag.type, *value);
}
void putField(PropertyBag& bag, PropTag tag, const store::OptBytes& value) {
  if (value) bag.set(tag, PropValue::binary(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptText& value) {
  if (value) bag.set(nameOf(f), PropValue::string(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptTime& value) {
  if (value) bag.set(nameOf(f), PropValue::time(toStoreTime(*value)));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptInt& value) {
  if (value) setValue(bag, PropKey::named(nameOf(f)), f.type, *value);
}
void putField(PropertyBag& bag, const NamedField& f, const std::optional<bool>& value) {
  if (value) bag.set(nameOf(f), PropValue::boolean(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const std::optional<double>& value) {
  if (value) bag.set(nameOf(f), PropValue::float64(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptBytes& value) {
  if (value) bag.set(nameOf(f), PropValue::binary(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const std::vector<std::string>& values) {
  putStrings(bag, nameOf(f), values);
}

void putStrings(PropertyBag& bag, const NamedProperty& name, const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  for (const auto& v : values)
    if (!v.empty()) kept.push_back(v);
  if (!kept.empty()) bag.set(name, PropValue::strings(std::move(kept)));
}

// ---- [MS-OXOCAL] ----------------------------------------------------------

void putAppointmentFields(const store::AppointmentInfo& a, PropertyBag& bag) {
  const auto appt = [](std::uint32_t lid, PropType type) { return NamedField{PSETID_Appointment, lid, type}; };
  const auto common = [](std::uint32_t lid, PropType type) { return NamedField{PSETID_Common, lid, type}; };
  putField(bag, appt(0x820D, PropType::SysTime), a.startWhole);   // PidLidAppointmentStartWhole
  putField(bag, appt(0x820E, PropType::SysTime), a.endWhole);     // PidLidAppointmentEndWhole
  putField(bag, appt(0x8235, PropType::SysTime), a.clipStart);    // PidLidClipStart
  putField(bag, appt(0x8236, PropType::SysTime), a.clipEnd);      // PidLidClipEnd
  putField(bag, appt(0x8208, PropType::String), a.location);      // PidLidLocation
  putField(bag, appt(0x8205, PropType::Int32), a.busyStatus);     // PidLidBusyStatus
  putField(bag, appt(0x8214, PropType::Int32), a.color);          // PidLidAppointmentColor
  putField(bag, appt(0x8217, PropType::Int32), a.stateFlags);     // PidLidAppointmentStateFlags
  putField(bag, appt(0x8215, PropType::Boolean), a.subType);      // PidLidAppointmentSubType (all day)
  putField(bag, appt(0x8213, PropType::Int32), a.duration);       // PidLidAppointmentDuration
  putField(bag, appt(0x8240, PropType::Boolean), a.conferencingCheck);
  putField(bag, appt(0x8241, PropType::Int32), a.conferencingType);
  putField(bag, appt(0x8243, PropType::String), a.organizerAlias);
  putField(bag, appt(0x8242, PropType::String), a.directory);
  putField(bag, appt(0x8248, PropType::String), a.netShowUrl);
  putField(bag, appt(0x8223, PropType::Boolean), a.recurring);    // PidLidRecurring
  putField(bag, appt(0x8231, PropType::Int32), a.recurrenceType); // PidLidRecurrenceType
  putField(bag, appt(0x8232, PropType::String), a.recurrencePattern);
  putField(bag, appt(0x8216, PropType::Binary), a.appointmentRecur);
  putField(bag, appt(0x8234, PropType::String), a.timeZoneDescription);
  putField(bag, appt(0x8233, PropType::Binary), a.timeZoneStruct);
  putField(bag, appt(0x825E, PropType::Binary), a.timeZoneDefinitionStartDisplay);
  putField(bag, appt(0x825F, PropType::Binary), a.timeZoneDefinitionEndDisplay);
  putField(bag, appt(0x8260, PropType::Binary), a.timeZoneDefinitionRecur);
  putField(bag, common(0x8560, PropType::SysTime), a.reminderSignalTime);  // PidLidReminderSignalTime
  putField(bag, common(0x8501, PropType::Int32), a.reminderDelta);          // PidLidReminderDelta
  putField(bag, common(0x8503, PropType::Boolean), a.reminderSet);          // PidLidReminderSet
  putField(bag, lid::Private, a.isPrivate);
  // The reader keeps a contact's PidLidEmail1OriginalEntryId here.
  putField(bag, NamedField{PSETID_Address, 0x8085, PropType::Binary}, a.email1OriginalEntryId);
  if (a.recurring) bag.set(isRecurringName(), mailstore::PropValue::boolean(*a.recurring != 0));
  // PidLidMeetingType ([MS-OXOCAL] 2.2.6.5): request, full update, informational update.
  if (a.meetingType && *a.meetingType >= INT32_MIN && *a.meetingType <= INT32_MAX)
    bag.set(NamedProperty{psetidMeeting(), 0x0026, {}}, mailstore::PropValue::int32(static_cast<std::int32_t>(*a.meetingType)));
}

// ---- [MS-OXOCNTC] ---------------------------------------------------------

void putContactFields(const store::ContactInfo& c, PropertyBag& bag) {
  putField(bag, text(0x3A00), c.account);
  putField(bag, text(0x3A30), c.assistant);
  putField(bag, text(0x3A2E), c.assistantTelephoneNumber);
  putField(bag, NamedField{PSETID_Common, 0x8535, PropType::String}, c.billing);  // PidLidBilling
  putField(bag, NamedField{PSETID_Common, 0x8534, PropType::String}, c.mileage);  // PidLidMileage
  putField(bag, NamedField{PSETID_Common, 0x8530, PropType::String}, c.flagRequest);
  putField(bag, fixed(0x3A42, PropType::SysTime), c.birthday);
  putField(bag, fixed(0x3A41, PropType::SysTime), c.weddingAnniversary);
  // Business address: the fixed properties and their PSETID_Address twins.
  putField(bag, addressText(0x801B), c.workAddress);
  putField(bag, text(0x3A27), c.businessCity);
  putField(bag, addressText(0x8046), c.businessCity);
  putField(bag, text(0x3A26), c.businessCountry);
  putField(bag, addressText(0x8049), c.workAddressCountry ? c.workAddressCountry : c.businessCountry);
  putField(bag, text(0x3A2A), c.postalCode);
  putField(bag, addressText(0x8048), c.workAddressPostalCode ? c.workAddressPostalCode : c.postalCode);
  putField(bag, text(0x3A28), c.stateOrProvince);
  putField(bag, addressText(0x8047), c.stateOrProvince);
  putField(bag, text(0x3A29), c.streetAddress);
  putField(bag, addressText(0x8045), c.streetAddress);
  putField(bag, text(0x3A2B), c.postOfficeBox);
  putField(bag, addressText(0x804A), c.postOfficeBox);
  putField(bag, text(0x3A24), c.businessFaxNumber);
  putField(bag, text(0x3A23), c.primaryFaxNumber);
  putField(bag, text(0x3A51), c.businessHomePage);
  putField(bag, text(0x3A08), c.businessTelephoneNumber);
  putField(bag, text(0x3A1B), c.business2TelephoneNumber);
  putField(bag, text(0x3A1E), c.carTelephoneNumber);
  putField(bag, text(0x3A57), c.companyMainTelephoneNumber);
  putField(bag, text(0x3A16), c.companyName);
  putField(bag, text(0x3A49), c.computerNetworkName);
  putField(bag, text(0x3A4A), c.customerId);
  putField(bag, text(0x3A02), c.callbackTelephoneNumber);
  if (!c.childrensNames.empty()) {
    std::vector<std::string> kept;
    for (const auto& n : c.childrensNames)
      if (!n.empty()) kept.push_back(n);
    if (!kept.empty()) bag.set(fixed(0x3A58, PropType::MvString), mailstore::PropValue::strings(std::move(kept)));
  }
  putField(bag, text(0x3A15), c.postalAddress);
  putField(bag, text(0x3A18), c.departmentName);
  putField(bag, text(0x3A45), c.displayNamePrefix);
  putField(bag, text(0x3A06), c.givenName);
  putField(bag, text(0x3A44), c.middleName);
  putField(bag, text(0x3A11), c.surname);
  putField(bag, text(0x3A05), c.generation);
  putField(bag, text(0x3A0A), c.initials);
  putField(bag, text(0x3A4F), c.nickname);
  putField(bag, text(0x3A17), c.title);
  putField(bag, text(0x3A4C), c.ftpSite);
  putField(bag, addressText(0x8005), c.fileUnder);  // PidLidFileUnder
  if (c.gender) bag.set(fixed(0x3A4D, PropType::Int16), mailstore::PropValue::int16(*c.gender));
  putField(bag, text(0x3A07), c.governmentIdNumber);
  putField(bag, text(0x3A43), c.hobbies);
  putField(bag, addressText(0x801A), c.homeAddress);
  putField(bag, text(0x3A59), c.homeAddressCity);
  putField(bag, text(0x3A5A), c.homeAddressCountry);
  putField(bag, text(0x3A25), c.homeFaxNumber);
  putField(bag, text(0x3A09), c.homeTelephoneNumber);
  putField(bag, text(0x3A2F), c.home2TelephoneNumber);
  putField(bag, text(0x3A5E), c.homeAddressPostOfficeBox);
  putField(bag, text(0x3A5B), c.homeAddressPostalCode);
  putField(bag, text(0x3A5C), c.homeAddressStateOrProvince);
  putField(bag, text(0x3A5D), c.homeAddressStreet);
  putField(bag, addressText(0x801C), c.otherAddress);
  putField(bag, text(0x3A5F), c.otherAddressCity);
  putField(bag, text(0x3A60), c.otherAddressCountry);
  putField(bag, text(0x3A1F), c.otherTelephoneNumber);
  putField(bag, text(0x3A64), c.otherAddressPostOfficeBox);
  putField(bag, text(0x3A61), c.otherAddressPostalCode);
  putField(bag, text(0x3A62), c.otherAddressStateOrProvince);
  putField(bag, text(0x3A63), c.otherAddressStreet);
  putField(bag, addressText(0x8062), c.instantMessagingAddress);
  putField(bag, text(0x3A2D), c.isdnNumber);
  putField(bag, text(0x3A0B), c.keyword);
  putField(bag, text(0x3A0C), c.language);
  putField(bag, text(0x3A0D), c.location);
  if (c.mailPermission) bag.set(fixed(0x3A0E, PropType::Boolean), mailstore::PropValue::boolean(*c.mailPermission));
  putField(bag, text(0x3A4E), c.managerName);
  putField(bag, text(0x3A1C), c.mobileTelephoneNumber);
  putField(bag, text(0x3A19), c.officeLocation);
  putField(bag, text(0x3A10), c.organizationalIdNumber);
  putField(bag, text(0x3A21), c.pagerTelephoneNumber);
  putField(bag, text(0x3A50), c.personalHomePage);
  putField(bag, text(0x3A47), c.referredByName);
  putField(bag, text(0x3A1A), c.primaryTelephoneNumber);
  putField(bag, text(0x3A46), c.profession);
  putField(bag, text(0x3A1D), c.radioTelephoneNumber);
  if (c.sendRichInfo) bag.set(fixed(0x3A40, PropType::Boolean), mailstore::PropValue::boolean(*c.sendRichInfo));
  putField(bag, text(0x3A48), c.spouseName);
  putField(bag, text(0x3A2C), c.telexNumber);
  putField(bag, text(0x3A20), c.transmittableDisplayName);
  putField(bag, text(0x3A4B), c.ttyTddPhoneNumber);
  putField(bag, addressText(0x80D8), c.freeBusyLocation);
  putField(bag, addressText(0x804F), c.userField1);
  putField(bag, addressText(0x8050), c.userField2);
  putField(bag, addressText(0x8051), c.userField3);
  putField(bag, addressText(0x8052), c.userField4);
  // E-mail 1 to 3: address, type, display and original display names.
  putField(bag, addressText(0x8083), c.emailAddress);
  putField(bag, addressText(0x8082), c.email1AddressType);
  putField(bag, addressText(0x8080), c.email1DisplayName);
  putField(bag, addressText(0x8084), c.email1OriginalDisplayName);
  putField(bag, addressText(0x8093), c.email2EmailAddress);
  putField(bag, addressText(0x8092), c.email2AddressType);
  putField(bag, addressText(0x8090), c.email2DisplayName);
  putField(bag, addressText(0x8094), c.email2OriginalDisplayName);
  putField(bag, addressText(0x80A3), c.email3EmailAddress);
  putField(bag, addressText(0x80A2), c.email3AddressType);
  putField(bag, addressText(0x80A0), c.email3DisplayName);
  putField(bag, addressText(0x80A4), c.email3OriginalDisplayName);
  putField(bag, addressText(0x80A1), c.namedProp80A1);
  putField(bag, addressText(0x80CF), c.namedProp80CF);
}

// ---- [MS-OXOJRNL] ---------------------------------------------------------

void putJournalFields(const store::JournalInfo& j, PropertyBag& bag) {
  putField(bag, NamedField{PSETID_Log, 0x8706, PropType::SysTime}, j.logStart);   // PidLidLogStart
  putField(bag, NamedField{PSETID_Log, 0x8708, PropType::SysTime}, j.logEnd);     // PidLidLogEnd
  putField(bag, NamedField{PSETID_Log, 0x8707, PropType::Int32}, j.logDuration);  // PidLidLogDuration
  putField(bag, NamedField{PSETID_Log, 0x8700, PropType::String}, j.logType);     // PidLidLogType
  putField(bag, NamedField{PSETID_Log, 0x8712, PropType::String}, j.logType);     // PidLidLogTypeDesc
  putField(bag, NamedField{PSETID_Common, 0x8510, PropType::Int32}, j.sideEffects);
  putField(bag, NamedField{PSETID_Common, 0x8539, PropType::MvString}, j.companies);  // PidLidCompanies
}

// ---- [MS-OXONOTE] ---------------------------------------------------------

void putStickyNoteFields(const store::StickyNoteInfo& n, PropertyBag& bag) {
  putField(bag, NamedField{PSETID_Note, 0x8B00, PropType::Int32}, n.noteColor);
  putField(bag, NamedField{PSETID_Note, 0x8B02, PropType::Int32}, n.noteWidth);
  putField(bag, NamedField{PSETID_Note, 0x8B03, PropType::Int32}, n.noteHeight);
  putField(bag, NamedField{PSETID_Note, 0x8B04, PropType::Int32}, n.noteX);
  putField(bag, NamedField{PSETID_Note, 0x8B05, PropType::Int32}, n.noteY);
}

// ---- [MS-OXOTASK] ---------------------------------------------------------

void putTaskFields(const store::TaskInfo& t, PropertyBag& bag) {
  const auto task = [](std::uint32_t lid, PropType type) { return NamedField{PSETID_Task, lid, type}; };
  const auto common = [](std::uint32_t lid, PropType type) { return NamedField{PSETID_Common, lid, type}; };
  putField(bag, task(0x8101, PropType::Int32), t.taskStatus);         // PidLidTaskStatus
  putField(bag, task(0x8102, PropType::Double), t.percentComplete);   // PidLidPercentComplete
  putField(bag, task(0x8103, PropType::Boolean), t.teamTask);         // PidLidTeamTask
  putField(bag, task(0x8104, PropType::SysTime), t.taskStartDate);    // PidLidTaskStartDate
  putField(bag, task(0x8105, PropType::SysTime), t.taskDueDate);      // PidLidTaskDueDate
  putField(bag, task(0x810F, PropType::SysTime), t.taskDateCompleted);
  putField(bag, task(0x8110, PropType::Int32), t.taskActualEffort);
  putField(bag, task(0x8111, PropType::Int32), t.taskEstimatedEffort);
  putField(bag, task(0x8112, PropType::Int32), t.taskVersion);        // PidLidTaskVersion
  putField(bag, task(0x811C, PropType::Boolean), t.taskComplete);
  putField(bag, task(0x811F, PropType::String), t.taskOwner);
  putField(bag, common(0x8502, PropType::SysTime), t.reminderTime);         // PidLidReminderTime
  putField(bag, common(0x851F, PropType::String), t.reminderFileParameter);
  putField(bag, common(0x851E, PropType::Boolean), t.reminderPlaySound);
}

// ---- Stored text lists ----------------------------------------------------

namespace {

bool readsAsLatinUtf16(const std::vector<ByteView>& entries) {
  std::size_t units = 0, latin = 0;
  for (const ByteView e : entries) {
    if (e.size() % 2 != 0) return false;
    for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
      const unsigned unit = e[i] | (unsigned{e[i + 1]} << 8);
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 3 >= e.size()) return false;
        const unsigned next = e[i + 2] | (unsigned{e[i + 3]} << 8);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        i += 2;
      }
      ++units;
      if (e[i + 1] == 0) ++latin;
    }
  }
  return latin * 2 >= units;
}

}  // namespace

std::vector<std::string> storedTextList(ByteView stored, std::uint32_t codePage) {
  if (codePage == 0) codePage = kDefaultLegacyCodePage;
  const auto entries = splitMultiValued(stored);
  std::vector<std::string> out;
  const bool wide = readsAsLatinUtf16(entries);
  for (const ByteView e : entries)
    out.push_back(wide ? utf16leToUtf8(e) : decodeCodePage(e, codePage).value_or(std::string{}));
  return out;
}

void putContactList8056(const store::ContactInfo& c, std::uint32_t codePage, PropertyBag& bag) {
  if (c.namedProp8056) putField(bag, lid::ContactList8056, storedTextList(*c.namedProp8056, codePage));
  putField(bag, lid::ContactNumber8057, c.namedProp8057);
}

}  // namespace qm::writers
