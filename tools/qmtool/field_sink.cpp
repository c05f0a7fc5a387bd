#include "qmtool/field_sink.h"

#include <cinttypes>

#include "base/file_time.h"

namespace qmtool {

namespace store = qm::store;

// ---- JSON -------------------------------------------------------------------

void JsonSink::quoted(std::string_view s) {
  std::fputc('"', m_out);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': std::fputs("\\\"", m_out); break;
      case '\\': std::fputs("\\\\", m_out); break;
      case '\n': std::fputs("\\n", m_out); break;
      case '\r': std::fputs("\\r", m_out); break;
      case '\t': std::fputs("\\t", m_out); break;
      default:
        if (c < 0x20) std::fprintf(m_out, "\\u%04x", c);
        else std::fputc(c, m_out);
    }
  }
  std::fputc('"', m_out);
}

void JsonSink::prefix(std::string_view key) {
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  if (!level.first) std::fputc(',', m_out);
  level.first = false;
  if (!level.array) {
    quoted(key);
    std::fputc(':', m_out);
  }
}

void JsonSink::text(std::string_view key, std::string_view value) {
  prefix(key);
  quoted(value);
}
void JsonSink::number(std::string_view key, std::int64_t value) {
  prefix(key);
  std::fprintf(m_out, "%" PRId64, value);
}
void JsonSink::real(std::string_view key, double value) {
  prefix(key);
  std::fprintf(m_out, "%.17g", value);
}
void JsonSink::boolean(std::string_view key, bool value) {
  prefix(key);
  std::fputs(value ? "true" : "false", m_out);
}
void JsonSink::null(std::string_view key) {
  prefix(key);
  std::fputs("null", m_out);
}
void JsonSink::beginObject(std::string_view key) {
  prefix(key);
  std::fputc('{', m_out);
  m_levels.push_back({false, true});
}
void JsonSink::endObject() {
  m_levels.pop_back();
  std::fputc('}', m_out);
  if (m_levels.empty()) std::fputc('\n', m_out);
}
void JsonSink::beginArray(std::string_view key) {
  prefix(key);
  std::fputc('[', m_out);
  m_levels.push_back({true, true});
}
void JsonSink::endArray() {
  m_levels.pop_back();
  std::fputc(']', m_out);
}

// ---- Text -------------------------------------------------------------------

std::string TextSink::path(std::string_view key) {
  if (m_levels.empty()) return std::string(key);
  Level& level = m_levels.back();
  std::string p = level.path;
  if (!p.empty()) p += '.';
  if (level.array) p += std::to_string(level.next++);
  else p += key;
  return p;
}

void TextSink::line(std::string_view key, std::string_view value) {
  const std::string p = path(key);
  std::fprintf(m_out, "%s: %.*s\n", p.c_str(), static_cast<int>(value.size()), value.data());
}

void TextSink::text(std::string_view key, std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\n') escaped += "\\n";
    else if (c == '\r') escaped += "\\r";
    else escaped += c;
  }
  line(key, escaped);
}
void TextSink::number(std::string_view key, std::int64_t value) { line(key, std::to_string(value)); }
void TextSink::real(std::string_view key, double value) { line(key, std::to_string(value)); }
void TextSink::boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
void TextSink::null(std::string_view key) { line(key, "-"); }
void TextSink::beginObject(std::string_view key) { m_levels.push_back({path(key), false, 0}); }
void TextSink::endObject() { m_levels.pop_back(); }
void TextSink::beginArray(std::string_view key) { m_levels.push_back({path(key), true, 0}); }
void TextSink::endArray() { m_levels.pop_back(); }

// ---- Records ----------------------------------------------------------------

std::string hexOf(qm::ByteView bytes, std::size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

namespace {

constexpr std::size_t kHexLimit = 64;

void visit(FieldSink& s, std::string_view key, const store::OptText& v) {
  if (v) s.text(key, *v);
}
void visit(FieldSink& s, std::string_view key, const store::OptTime& v) {
  if (v) s.text(key, qm::formatIso8601Utc(*v));
}
void visit(FieldSink& s, std::string_view key, const store::OptInt& v) {
  if (v) s.number(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<std::int16_t>& v) {
  if (v) s.number(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<std::uint32_t>& v) {
  if (v) s.number(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<bool>& v) {
  if (v) s.boolean(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<double>& v) {
  if (v) s.real(key, *v);
}
// Byte values: their size and their first bytes in hex.
void visit(FieldSink& s, std::string_view key, const store::OptBytes& v) {
  if (!v) return;
  s.beginObject(key);
  s.number("size", static_cast<std::int64_t>(v->size()));
  s.text("hex", hexOf(*v, kHexLimit));
  s.endObject();
}
void visit(FieldSink& s, std::string_view key, const std::vector<std::string>& v) {
  if (v.empty()) return;
  s.beginArray(key);
  for (const auto& x : v) s.text("", x);
  s.endArray();
}
void visit(FieldSink& s, std::string_view key, const std::optional<store::SubjectInfo>& v) {
  if (!v) return;
  s.beginObject(key);
  s.boolean("marked", v->marked);
  s.number("prefixLength", v->prefixLength);
  s.text("text", v->text);
  s.endObject();
}

#define F(x) visit(s, #x, r.x);

void visitFields(FieldSink& s, const store::MessageEnvelope& r) {
  F(body) F(displayBcc) F(displayCc) F(clientSubmitTime) F(conversationIndex) F(messageDeliveryTime)
  F(messageFlags) F(flagStatus) F(transportMessageHeaders) F(bodyHtml) F(importance) F(rtfCompressed)
  F(inReplyToId) F(internetMessageId) F(iconIndex) F(receivedBySearchKey) F(receivedRepresentingSearchKey)
  F(sentRepresentingSearchKey) F(sentRepresentingName) F(senderSearchKey) F(senderName) F(conversationTopic)
  F(receivedByAddressType) F(receivedByEmailAddress) F(receivedRepresentingAddressType)
  F(receivedRepresentingEmailAddress) F(replyRecipientNames) F(originalMessageId)
  F(sentRepresentingAddressType) F(sentRepresentingEmailAddress) F(senderAddressType) F(senderEmailAddress)
  F(displayTo) F(subject) F(keywords) F(contacts) F(messageSize) F(originalDisplayBcc) F(originalDisplayCc)
  F(originalDisplayTo) F(reportTime) F(originalSubmitTime) F(originalSubject) F(internetCodepage)
  F(priority) F(sensitivity) F(messageCodepage)
}

void visitFields(FieldSink& s, const store::FolderInfo& r) {
  F(ipmWastebasketEntryId) F(contentCount) F(finderEntryId) F(ipmSubtreeEntryId) F(contentUnreadCount)
}

void visitFields(FieldSink& s, const store::ContactInfo& r) {
  F(workAddressPostalCode) F(namedProp80CF) F(account) F(emailAddress) F(email1OriginalDisplayName)
  F(email1AddressType) F(email2EmailAddress) F(email2OriginalDisplayName) F(email2AddressType)
  F(email3EmailAddress) F(email3OriginalDisplayName) F(email3AddressType) F(assistant)
  F(assistantTelephoneNumber) F(billing) F(birthday) F(workAddress) F(businessCity) F(businessCountry)
  F(businessFaxNumber) F(businessHomePage) F(businessTelephoneNumber) F(business2TelephoneNumber)
  F(postOfficeBox) F(postalCode) F(stateOrProvince) F(streetAddress) F(carTelephoneNumber)
  F(companyMainTelephoneNumber) F(companyName) F(workAddressCountry) F(namedProp8056) F(namedProp8057)
  F(email1DisplayName) F(email2DisplayName) F(email3DisplayName) F(namedProp80A1) F(computerNetworkName)
  F(customerId) F(callbackTelephoneNumber) F(childrensNames) F(postalAddress) F(departmentName)
  F(displayNamePrefix) F(givenName) F(flagRequest) F(freeBusyLocation) F(ftpSite) F(fileUnder) F(gender)
  F(governmentIdNumber) F(hobbies) F(homeAddress) F(homeAddressCity) F(homeAddressCountry) F(homeFaxNumber)
  F(homeTelephoneNumber) F(home2TelephoneNumber) F(homeAddressPostOfficeBox) F(homeAddressPostalCode)
  F(homeAddressStateOrProvince) F(homeAddressStreet) F(instantMessagingAddress) F(initials) F(isdnNumber)
  F(title) F(keyword) F(language) F(location) F(mailPermission) F(managerName) F(middleName) F(mileage)
  F(mobileTelephoneNumber) F(nickname) F(officeLocation) F(organizationalIdNumber) F(otherAddress)
  F(otherAddressCity) F(otherAddressCountry) F(otherTelephoneNumber) F(otherAddressPostOfficeBox)
  F(otherAddressPostalCode) F(otherAddressStateOrProvince) F(otherAddressStreet) F(pagerTelephoneNumber)
  F(personalHomePage) F(referredByName) F(primaryFaxNumber) F(primaryTelephoneNumber) F(profession)
  F(radioTelephoneNumber) F(sendRichInfo) F(spouseName) F(generation) F(surname) F(telexNumber)
  F(transmittableDisplayName) F(ttyTddPhoneNumber) F(userField1) F(userField2) F(userField3) F(userField4)
  F(weddingAnniversary)
}

void visitFields(FieldSink& s, const store::AppointmentInfo& r) {
  F(endWhole) F(location) F(reminderSignalTime) F(startWhole) F(timeZoneDescription) F(busyStatus) F(color)
  F(stateFlags) F(subType) F(reminderDelta) F(duration) F(reminderSet) F(conferencingCheck)
  F(conferencingType) F(organizerAlias) F(directory) F(isPrivate) F(netShowUrl) F(email1OriginalEntryId)
  F(recurring) F(recurrenceType) F(recurrencePattern) F(appointmentRecur) F(clipStart) F(clipEnd)
}

void visitFields(FieldSink& s, const store::JournalInfo& r) {
  F(logEnd) F(logStart) F(logType) F(companies) F(logDuration) F(sideEffects)
}

void visitFields(FieldSink& s, const store::StickyNoteInfo& r) {
  F(noteColor) F(noteHeight) F(noteWidth) F(noteX) F(noteY)
}

void visitFields(FieldSink& s, const store::TaskInfo& r) {
  F(taskStatus) F(taskActualEffort) F(taskEstimatedEffort) F(taskOwner) F(taskDueDate) F(taskStartDate)
  F(taskDateCompleted) F(taskComplete) F(teamTask) F(reminderTime) F(reminderFileParameter)
  F(reminderPlaySound) F(percentComplete) F(taskVersion)
}
#undef F

template <class T>
void visitSub(FieldSink& s, std::string_view key, const std::optional<T>& sub) {
  if (!sub) return;
  s.beginObject(key);
  visitFields(s, *sub);
  s.endObject();
}

void visitRecord(FieldSink& s, const store::ItemRecord& r) {
  s.text("class", store::itemClassName(r.classCode));
  visit(s, "messageClass", r.messageClass);
  visit(s, "displayName", r.displayName);
  visit(s, "comment", r.comment);
  visit(s, "creationTime", r.creationTime);
  visit(s, "lastModificationTime", r.lastModificationTime);
  if (r.textCodePage) s.number("textCodePage", r.textCodePage);
  visitSub(s, "envelope", r.envelope);
  visitSub(s, "folderInfo", r.folderInfo);
  visitSub(s, "contact", r.contact);
  visitSub(s, "appointment", r.appointment);
  visitSub(s, "journal", r.journal);
  visitSub(s, "stickyNote", r.stickyNote);
  visitSub(s, "task", r.task);
  if (r.distListMembers) {
    s.beginArray("distListMembers");
    for (const auto& m : *r.distListMembers) {
      s.beginObject("");
      s.text("displayName", m.displayName);
      s.text("addressType", m.addressType);
      s.text("emailAddress", m.emailAddress);
      s.endObject();
    }
    s.endArray();
  }
  s.beginArray("recipients");
  for (const auto& rec : r.recipients) {
    s.beginObject("");
    if (rec.recipientType) s.number("recipientType", static_cast<std::int64_t>(*rec.recipientType));
    visit(s, "displayName", rec.displayName);
    visit(s, "addressType", rec.addressType);
    visit(s, "emailAddress", rec.emailAddress);
    visit(s, "smtpAddress", rec.smtpAddress);
    visit(s, "transmittableDisplayName", rec.transmittableDisplayName);
    s.boolean("complete", rec.isComplete());
    s.endObject();
  }
  s.endArray();
  s.beginArray("attachments");
  for (const auto& a : r.attachments) {
    s.beginObject("");
    visit(s, "rowId", a.rowId);
    visit(s, "method", a.method);
    visit(s, "size", a.size);
    visit(s, "displayName", a.displayName);
    visit(s, "filename", a.filename);
    visit(s, "longFilename", a.longFilename);
    visit(s, "mimeTag", a.mimeTag);
    visit(s, "contentId", a.contentId);
    visit(s, "contentLocation", a.contentLocation);
    // Held: the show command reads every attachment's data first.
    visit(s, "data", a.data ? a.data->read() : std::nullopt);
    if (a.embedded) {
      s.beginObject("embedded");
      visitRecord(s, *a.embedded);
      s.endObject();
    }
    s.endObject();
  }
  s.endArray();
}

}  // namespace

void writeRecord(FieldSink& sink, const store::ItemRecord& record) { visitRecord(sink, record); }

}  // namespace qmtool
