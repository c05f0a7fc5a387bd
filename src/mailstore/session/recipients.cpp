/*
 * Turns recipient text and fields into recipient property rows in the owning message's data, and
 * reads rows back as Recipient values. Each add goes through session_detail::editable, so it
 * throws once the message is saved or was reopened by entry id. parseRecipientText splits display
 * text such as "Name <address>" into a name, an address and SMTP as the address type.
 */
#include "mailstore/session/recipients.h"

#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/session_state.h"
#include "store/item_record.h"
#include "store/pc_parser.h"
#include "base/text.h"

namespace qm::mailstore {

using session_detail::guarded;

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Surrounding quotes are stripped only in matching pairs of the same kind. For example, "\"Last,
// First\"" gives Last, First, and a single leading quote stays.
std::string_view unquote(std::string_view s) {
  s = trim(s);
  if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
    s = trim(s.substr(1, s.size() - 2));
  return s;
}

// Gives an empty string when the property is missing or is not text.
std::string textOf(const PropertyBag& row, PropTag tag) {
  const auto* v = row.find(tag.id);
  return v && v->asString() ? *v->asString() : std::string();
}

}  // namespace

Recipient parseRecipientText(std::string_view text, RecipientKind kind) {
  Recipient r;
  r.kind = kind;
  text = trim(text);
  // The last '<' is used, so a '<' inside the name part stays in the name.
  const auto open = text.rfind('<');
  if (open != std::string_view::npos && !text.empty() && text.back() == '>') {
    r.address = std::string(trim(text.substr(open + 1, text.size() - open - 2)));
    r.name = std::string(unquote(text.substr(0, open)));
  } else if (text.find('@') != std::string_view::npos && text.find_first_of(" \t") == std::string_view::npos) {
    r.address = std::string(text);
  } else {
    r.name = std::string(unquote(text));
  }
  // A bare address also becomes the display name.
  if (r.name.empty()) r.name = r.address;
  if (!r.address.empty()) r.addressType = "SMTP";
  return r;
}

void Recipients::add(const Recipient& r) {
  guarded([&] {
    MessageData& d = session_detail::editable(*m_owner);
    const auto kind = static_cast<std::int32_t>(r.kind);
    // The kind is checked here because the enum can hold values cast in from outside 0..3.
    if (kind < 0 || kind > 3) throw StoreError(StoreErrorCode::InvalidArgument, "recipient kind out of range");
    if (r.name.empty() && r.address.empty())
      throw StoreError(StoreErrorCode::InvalidArgument, "a recipient needs a name or an address");
    const std::string& name = r.name.empty() ? r.address : r.name;
    std::string type = r.addressType;
    // When no address type is given, an address with '@' is taken as SMTP. An address without '@'
    // gets no type, and so no entry id.
    if (type.empty() && r.address.find('@') != std::string::npos) type = "SMTP";
    PropertyBag row;
    row.setInt32(tags::PidTagRecipientType, kind);
    row.setString(tags::PidTagDisplayName, name);
    row.setInt32(tags::PidTagObjectType, 6);   // MAPI_MAILUSER
    row.setInt32(tags::PidTagDisplayType, 0);  // DT_MAILUSER
    if (!r.address.empty()) {
      if (!type.empty()) row.setString(tags::PidTagAddressType, type);
      row.setString(tags::PidTagEmailAddress, r.address);
      if (type == "SMTP") row.setString(tags::PidTagSmtpAddress, r.address);
      // A one-off entry id needs the type, so rows with an address but no type are written without
      // one.
      if (!type.empty())
        row.setBinary(tags::PidTagEntryId, store::encodeOneOffEntryId({name, type, r.address}, true,
                                                                      kDefaultLegacyCodePage));
    }
    d.recipients.push_back(std::move(row));
  });
}

void Recipients::add(std::string_view text, RecipientKind kind) {
  if (trim(text).empty()) throw StoreError(StoreErrorCode::InvalidArgument, "an empty recipient text");
  add(parseRecipientText(text, kind));
}

// Only the recipient type is required. Other properties are stored as given, without checks.
void Recipients::addRow(PropertyBag row) {
  guarded([&] {
    MessageData& d = session_detail::editable(*m_owner);
    if (!row.find(tags::PidTagRecipientType.id))
      throw StoreError(StoreErrorCode::InvalidArgument, "a recipient row needs PidTagRecipientType");
    d.recipients.push_back(std::move(row));
  });
}

std::size_t Recipients::count() const { return m_owner->data->recipients.size(); }

Recipient Recipients::item(std::size_t index) const {
  const auto& rows = m_owner->data->recipients;
  if (index >= rows.size()) throw StoreError(StoreErrorCode::NotFound, "no recipient " + std::to_string(index));
  const PropertyBag& row = rows[index];
  Recipient r;
  r.name = textOf(row, tags::PidTagDisplayName);
  r.address = textOf(row, tags::PidTagEmailAddress);
  r.addressType = textOf(row, tags::PidTagAddressType);
  if (const auto* k = row.find(tags::PidTagRecipientType.id); k && k->asInteger())
    r.kind = static_cast<RecipientKind>(*k->asInteger() & 0x3);
  return r;
}

}  // namespace qm::mailstore
