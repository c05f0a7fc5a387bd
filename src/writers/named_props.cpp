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
  putField(bag, appt(store::PidLidAppointmentStartWhole.lid, PropType::SysTime), a.startWhole);
  putField(bag, appt(store::PidLidAppointmentEndWhole.lid, PropType::SysTime), a.endWhole);
  putField(bag, appt(store::PidLidClipStart.lid, PropType::SysTime), a.clipStart);
  putField(bag, appt(store::PidLidClipEnd.lid, PropType::SysTime), a.clipEnd);
  putField(bag, appt(store::PidLidLocation.lid, PropType::String), a.location);
  putField(bag, appt(store::PidLidBusyStatus.lid, PropType::Int32), a.busyStatus);
  putField(bag, appt(store::PidLidAppointmentColor.lid, PropType::Int32), a.color);
  putField(bag, appt(store::PidLidAppointmentStateFlags.lid, PropType::Int32), a.stateFlags);
  putField(bag, appt(store::PidLidAppointmentSubType.lid, PropType::Boolean), a.subType);      // PidLidAppointmentSubType (all day)
  putField(bag, appt(store::PidLidAppointmentDuration.lid, PropType::Int32), a.duration);
  putField(bag, appt(store::PidLidConferencingCheck.lid, PropType::Boolean), a.conferencingCheck);
  putField(bag, appt(store::PidLidConferencingType.lid, PropType::Int32), a.conferencingType);
  putField(bag, appt(store::PidLidOrganizerAlias.lid, PropType::String), a.organizerAlias);
  putField(bag, appt(store::PidLidDirectory.lid, PropType::String), a.directory);
  putField(bag, appt(store::PidLidNetShowUrl.lid, PropType::String), a.netShowUrl);
  putField(bag, appt(store::PidLidRecurring.lid, PropType::Boolean), a.recurring);
  putField(bag, appt(store::PidLidRecurrenceType.lid, PropType::Int32), a.recurrenceType);
  putField(bag, appt(store::PidLidRecurrencePattern.lid, PropType::String), a.recurrencePattern);
  putField(bag, appt(store::PidLidAppointmentRecur.lid, PropType::Binary), a.appointmentRecur);
  putField(bag, appt(store::PidLidTimeZoneDescription.lid, PropType::String), a.timeZoneDescription);
  putField(bag, appt(store::PidLidTimeZoneStruct.lid, PropType::Binary), a.timeZoneStruct);
  putField(bag, appt(store::PidLidAppointmentTimeZoneDefinitionStartDisplay.lid, PropType::Binary), a.timeZoneDefinitionStartDisplay);
  putField(bag, appt(store::PidLidAppointmentTimeZoneDefinitionEndDisplay.lid, PropType::Binary), a.timeZoneDefinitionEndDisplay);
  putField(bag, appt(store::PidLidAppointmentTimeZoneDefinitionRecur.lid, PropType::Binary), a.timeZoneDefinitionRecur);
  putField(bag, common(store::PidLidReminderSignalTime.lid, PropType::SysTime), a.reminderSignalTime);
  putField(bag, common(store::PidLidReminderDelta.lid, PropType::Int32), a.reminderDelta);
  putField(bag, common(store::PidLidReminderSet.lid, PropType::Boolean), a.reminderSet);
  putField(bag, lid::Private, a.isPrivate);
  // The reader keeps a contact's PidLidEmail1OriginalEntryId here.
  putField(bag, NamedField{PSETID_Address, store::PidLidEmail1OriginalEntryId.lid, PropType::Binary}, a.email1OriginalEntryId);
  if (a.recurring) bag.set(isRecurringName(), mailstore::PropValue::boolean(*a.recurring != 0));
  // PidLidMeetingType ([MS-OXOCAL] 2.2.6.5): request, full update, informational update.
  if (a.meetingType && *a.meetingType >= INT32_MIN && *a.meetingType <= INT32_MAX)
    bag.set(NamedProperty{psetidMeeting(), 0x0026, {}}, mailstore::PropValue::int32(static_cast<std::int32_t>(*a.meetingType)));
}

// ---- [MS-OXOCNTC] ---------------------------------------------------------

void putContactFields(const store::ContactInfo& c, PropertyBag& bag) {
  putField(bag, text(store::PidTagAccount), c.account);
  putField(bag, text(store::PidTagAssistant), c.assistant);
  putField(bag, text(store::PidTagAssistantTelephoneNumber), c.assistantTelephoneNumber);
  putField(bag, NamedField{PSETID_Common, store::PidLidBilling.lid, PropType::String}, c.billing);
  putField(bag, NamedField{PSETID_Common, store::PidLidMileage.lid, PropType::String}, c.mileage);
  putField(bag, NamedField{PSETID_Common, store::PidLidFlagRequest.lid, PropType::String}, c.flagRequest);
  putField(bag, fixed(store::PidTagBirthday, PropType::SysTime), c.birthday);
  putField(bag, fixed(store::PidTagWeddingAnniversary, PropType::SysTime), c.weddingAnniversary);
  // Business address: the fixed properties and their PSETID_Address twins.
  putField(bag, addressText(store::PidLidWorkAddress.lid), c.workAddress);
  putField(bag, text(store::PidTagLocality), c.businessCity);
  putField(bag, addressText(store::PidLidWorkAddressCity.lid), c.businessCity);
  putField(bag, text(store::PidTagCountry), c.businessCountry);
  putField(bag, addressText(store::PidLidWorkAddressCountry.lid), c.workAddressCountry ? c.workAddressCountry : c.businessCountry);
  putField(bag, text(store::PidTagPostalCode), c.postalCode);
  putField(bag, addressText(store::PidLidWorkAddressPostalCode.lid), c.workAddressPostalCode ? c.workAddressPostalCode : c.postalCode);
  putField(bag, text(store::PidTagStateOrProvince), c.stateOrProvince);
  putField(bag, addressText(store::PidLidWorkAddressState.lid), c.stateOrProvince);
  putField(bag, text(store::PidTagStreetAddress), c.streetAddress);
  putField(bag, addressText(store::PidLidWorkAddressStreet.lid), c.streetAddress);
  putField(bag, text(store::PidTagPostOfficeBox), c.postOfficeBox);
  putField(bag, addressText(store::PidLidWorkAddressPostOfficeBox.lid), c.postOfficeBox);
  putField(bag, text(store::PidTagBusinessFaxNumber), c.businessFaxNumber);
  putField(bag, text(store::PidTagPrimaryFaxNumber), c.primaryFaxNumber);
  putField(bag, text(store::PidTagBusinessHomePage), c.businessHomePage);
  putField(bag, text(store::PidTagBusinessTelephoneNumber), c.businessTelephoneNumber);
  putField(bag, text(store::PidTagBusiness2TelephoneNumber), c.business2TelephoneNumber);
  putField(bag, text(store::PidTagCarTelephoneNumber), c.carTelephoneNumber);
  putField(bag, text(store::PidTagCompanyMainTelephoneNumber), c.companyMainTelephoneNumber);
  putField(bag, text(store::PidTagCompanyName), c.companyName);
  putField(bag, text(store::PidTagComputerNetworkName), c.computerNetworkName);
  putField(bag, text(store::PidTagCustomerId), c.customerId);
  putField(bag, text(store::PidTagCallbackTelephoneNumber), c.callbackTelephoneNumber);
  if (!c.childrensNames.empty()) {
    std::vector<std::string> kept;
    for (const auto& n : c.childrensNames)
      if (!n.empty()) kept.push_back(n);
    if (!kept.empty()) bag.set(fixed(store::PidTagChildrensNames, PropType::MvString), mailstore::PropValue::strings(std::move(kept)));
  }
  putField(bag, text(store::PidTagPostalAddress), c.postalAddress);
  putField(bag, text(store::PidTagDepartmentName), c.departmentName);
  putField(bag, text(store::PidTagDisplayNamePrefix), c.displayNamePrefix);
  putField(bag, text(store::PidTagGivenName), c.givenName);
  putField(bag, text(store::PidTagMiddleName), c.middleName);
  putField(bag, text(store::PidTagSurname), c.surname);
  putField(bag, text(store::PidTagGeneration), c.generation);
  putField(bag, text(store::PidTagInitials), c.initials);
  putField(bag, text(store::PidTagNickname), c.nickname);
  putField(bag, text(store::PidTagTitle), c.title);
  putField(bag, text(store::PidTagFtpSite), c.ftpSite);
  putField(bag, addressText(store::PidLidFileUnder.lid), c.fileUnder);
  if (c.gender) bag.set(fixed(store::PidTagGender, PropType::Int16), mailstore::PropValue::int16(*c.gender));
  putField(bag, text(store::PidTagGovernmentIdNumber), c.governmentIdNumber);
  putField(bag, text(store::PidTagHobbies), c.hobbies);
  putField(bag, addressText(store::PidLidHomeAddress.lid), c.homeAddress);
  putField(bag, text(store::PidTagHomeAddressCity), c.homeAddressCity);
  putField(bag, text(store::PidTagHomeAddressCountry), c.homeAddressCountry);
  putField(bag, text(store::PidTagHomeFaxNumber), c.homeFaxNumber);
  putField(bag, text(store::PidTagHomeTelephoneNumber), c.homeTelephoneNumber);
  putField(bag, text(store::PidTagHome2TelephoneNumber), c.home2TelephoneNumber);
  putField(bag, text(store::PidTagHomeAddressPostOfficeBox), c.homeAddressPostOfficeBox);
  putField(bag, text(store::PidTagHomeAddressPostalCode), c.homeAddressPostalCode);
  putField(bag, text(store::PidTagHomeAddressStateOrProvince), c.homeAddressStateOrProvince);
  putField(bag, text(store::PidTagHomeAddressStreet), c.homeAddressStreet);
  putField(bag, addressText(store::PidLidOtherAddress.lid), c.otherAddress);
  putField(bag, text(store::PidTagOtherAddressCity), c.otherAddressCity);
  putField(bag, text(store::PidTagOtherAddressCountry), c.otherAddressCountry);
  putField(bag, text(store::PidTagOtherTelephoneNumber), c.otherTelephoneNumber);
  putField(bag, text(store::PidTagOtherAddressPostOfficeBox), c.otherAddressPostOfficeBox);
  putField(bag, text(store::PidTagOtherAddressPostalCode), c.otherAddressPostalCode);
  putField(bag, text(store::PidTagOtherAddressStateOrProvince), c.otherAddressStateOrProvince);
  putField(bag, text(store::PidTagOtherAddressStreet), c.otherAddressStreet);
  putField(bag, addressText(store::PidLidInstantMessagingAddress.lid), c.instantMessagingAddress);
  putField(bag, text(store::PidTagIsdnNumber), c.isdnNumber);
  putField(bag, text(store::PidTagKeyword), c.keyword);
  putField(bag, text(store::PidTagLanguage), c.language);
  putField(bag, text(store::PidTagLocation), c.location);
  if (c.mailPermission) bag.set(fixed(store::PidTagMailPermission, PropType::Boolean), mailstore::PropValue::boolean(*c.mailPermission));
  putField(bag, text(store::PidTagManagerName), c.managerName);
  putField(bag, text(store::PidTagMobileTelephoneNumber), c.mobileTelephoneNumber);
  putField(bag, text(store::PidTagOfficeLocation), c.officeLocation);
  putField(bag, text(store::PidTagOrganizationalIdNumber), c.organizationalIdNumber);
  putField(bag, text(store::PidTagPagerTelephoneNumber), c.pagerTelephoneNumber);
  putField(bag, text(store::PidTagPersonalHomePage), c.personalHomePage);
  putField(bag, text(store::PidTagReferredByName), c.referredByName);
  putField(bag, text(store::PidTagPrimaryTelephoneNumber), c.primaryTelephoneNumber);
  putField(bag, text(store::PidTagProfession), c.profession);
  putField(bag, text(store::PidTagRadioTelephoneNumber), c.radioTelephoneNumber);
  if (c.sendRichInfo) bag.set(fixed(store::PidTagSendRichInfo, PropType::Boolean), mailstore::PropValue::boolean(*c.sendRichInfo));
  putField(bag, text(store::PidTagSpouseName), c.spouseName);
  putField(bag, text(store::PidTagTelexNumber), c.telexNumber);
  putField(bag, text(store::PidTagTransmittableDisplayName), c.transmittableDisplayName);
  putField(bag, text(store::PidTagTelecommunicationsDeviceForDeafTelephoneNumber), c.ttyTddPhoneNumber);
  putField(bag, addressText(store::PidLidFreeBusyLocation.lid), c.freeBusyLocation);
  putField(bag, addressText(store::PidLidContactUserField1.lid), c.userField1);
  putField(bag, addressText(store::PidLidContactUserField2.lid), c.userField2);
  putField(bag, addressText(store::PidLidContactUserField3.lid), c.userField3);
  putField(bag, addressText(store::PidLidContactUserField4.lid), c.userField4);
  // E-mail 1 to 3: address, type, display and original display names.
  putField(bag, addressText(store::PidLidEmail1EmailAddress.lid), c.emailAddress);
  putField(bag, addressText(store::PidLidEmail1AddressType.lid), c.email1AddressType);
  putField(bag, addressText(store::PidLidEmail1DisplayName.lid), c.email1DisplayName);
  putField(bag, addressText(store::PidLidEmail1OriginalDisplayName.lid), c.email1OriginalDisplayName);
  putField(bag, addressText(store::PidLidEmail2EmailAddress.lid), c.email2EmailAddress);
  putField(bag, addressText(store::PidLidEmail2AddressType.lid), c.email2AddressType);
  putField(bag, addressText(store::PidLidEmail2DisplayName.lid), c.email2DisplayName);
  putField(bag, addressText(store::PidLidEmail2OriginalDisplayName.lid), c.email2OriginalDisplayName);
  putField(bag, addressText(store::PidLidEmail3EmailAddress.lid), c.email3EmailAddress);
  putField(bag, addressText(store::PidLidEmail3AddressType.lid), c.email3AddressType);
  putField(bag, addressText(store::PidLidEmail3DisplayName.lid), c.email3DisplayName);
  putField(bag, addressText(store::PidLidEmail3OriginalDisplayName.lid), c.email3OriginalDisplayName);
  putField(bag, addressText(store::PidLidContact80A1.lid), c.namedProp80A1);
  putField(bag, addressText(store::PidLidContact80CF.lid), c.namedProp80CF);
}

// ---- [MS-OXOJRNL] ---------------------------------------------------------

void putJournalFields(const store::JournalInfo& j, PropertyBag& bag) {
  putField(bag, NamedField{PSETID_Log, store::PidLidLogStart.lid, PropType::SysTime}, j.logStart);
  putField(bag, NamedField{PSETID_Log, store::PidLidLogEnd.lid, PropType::SysTime}, j.logEnd);
  putField(bag, NamedField{PSETID_Log, store::PidLidLogDuration.lid, PropType::Int32}, j.logDuration);
  putField(bag, NamedField{PSETID_Log, store::PidLidLogType.lid, PropType::String}, j.logType);
  putField(bag, NamedField{PSETID_Log, store::PidLidLogTypeDesc.lid, PropType::String}, j.logType);
  putField(bag, NamedField{PSETID_Common, store::PidLidSideEffects.lid, PropType::Int32}, j.sideEffects);
  putField(bag, NamedField{PSETID_Common, store::PidLidCompanies.lid, PropType::MvString}, j.companies);
}

// ---- [MS-OXONOTE] ---------------------------------------------------------

void putStickyNoteFields(const store::StickyNoteInfo& n, PropertyBag& bag) {
  putField(bag, NamedField{PSETID_Note, store::PidLidNoteColor.lid, PropType::Int32}, n.noteColor);
  putField(bag, NamedField{PSETID_Note, store::PidLidNoteWidth.lid, PropType::Int32}, n.noteWidth);
  putField(bag, NamedField{PSETID_Note, store::PidLidNoteHeight.lid, PropType::Int32}, n.noteHeight);
  putField(bag, NamedField{PSETID_Note, store::PidLidNoteX.lid, PropType::Int32}, n.noteX);
  putField(bag, NamedField{PSETID_Note, store::PidLidNoteY.lid, PropType::Int32}, n.noteY);
}

// ---- [MS-OXOTASK] ---------------------------------------------------------

void putTaskFields(const store::TaskInfo& t, PropertyBag& bag) {
  const auto task = [](std::uint32_t lid, PropType type) { return NamedField{PSETID_Task, lid, type}; };
  const auto common = [](std::uint32_t lid, PropType type) { return NamedField{PSETID_Common, lid, type}; };
  putField(bag, task(store::PidLidTaskStatus.lid, PropType::Int32), t.taskStatus);
  putField(bag, task(store::PidLidPercentComplete.lid, PropType::Double), t.percentComplete);
  putField(bag, task(store::PidLidTeamTask.lid, PropType::Boolean), t.teamTask);
  putField(bag, task(store::PidLidTaskStartDate.lid, PropType::SysTime), t.taskStartDate);
  putField(bag, task(store::PidLidTaskDueDate.lid, PropType::SysTime), t.taskDueDate);
  putField(bag, task(store::PidLidTaskDateCompleted.lid, PropType::SysTime), t.taskDateCompleted);
  putField(bag, task(store::PidLidTaskActualEffort.lid, PropType::Int32), t.taskActualEffort);
  putField(bag, task(store::PidLidTaskEstimatedEffort.lid, PropType::Int32), t.taskEstimatedEffort);
  putField(bag, task(store::PidLidTaskVersion.lid, PropType::Int32), t.taskVersion);
  putField(bag, task(store::PidLidTaskComplete.lid, PropType::Boolean), t.taskComplete);
  putField(bag, task(store::PidLidTaskOwner.lid, PropType::String), t.taskOwner);
  putField(bag, common(store::PidLidReminderTime.lid, PropType::SysTime), t.reminderTime);
  putField(bag, common(store::PidLidReminderFileParameter.lid, PropType::String), t.reminderFileParameter);
  putField(bag, common(store::PidLidReminderPlaySound.lid, PropType::Boolean), t.reminderPlaySound);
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
