/*
 * Holds the state that session handles share: NameTable maps named properties to ids, StoreState
 * guards writes to an open PST, and editable, fillDisplayTexts and keyOf work on a message's
 * MessageState or MessageData. A name table backed by a store takes its ids from the store and
 * caches them. A name table without a store numbers names itself from 0x8000.
 */
#include "mailstore/session/session_state.h"

#include <cstdio>

#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"

namespace qm::mailstore::session_detail {

std::uint16_t NameTable::idOf(const NamedProperty& name) {
  if (m_store) {
    const std::uint16_t id = m_store->namedPropertyId(name);
    // try_emplace keeps an entry that is already cached when the store gives back an id it has
    // seen.
    m_byId.try_emplace(id, name);
    return id;
  }
  // A linear search gives each name a single id, so asking twice for the same name returns the
  // same id.
  for (const auto& [id, known] : m_byId)
    if (known == name) return id;
  std::uint16_t id = 0;
  {
    if (m_next > 0xFFFE) throw StoreError(StoreErrorCode::InvalidArgument, "no named property ids left");
    // The first new name gets 0x8000, the next 0x8001, and so on up to 0xFFFE.
    id = static_cast<std::uint16_t>(m_next++);
  }
  m_byId.emplace(id, name);
  return id;
}

const NamedProperty* NameTable::nameOf(std::uint16_t id) const {
  auto it = m_byId.find(id);
  if (it != m_byId.end()) return &it->second;
  if (!m_store) return nullptr;
  auto name = m_store->namedProperty(id);
  if (!name) return nullptr;
  // The map is mutable so that this const lookup can cache names the store came with. Pointers
  // into a std::map stay valid as the map grows.
  return &m_byId.emplace(id, std::move(*name)).first->second;
}

pst::PstStore& StoreState::writer() {
  // Both flags are checked: the session's open flag, and the store's own closed state.
  if (!open || pst->closed()) throw StoreError(StoreErrorCode::InvalidArgument, "the store " + path.string() + " is closed");
  return *pst;
}

}  // namespace qm::mailstore::session_detail

namespace qm::mailstore::session_detail {

MessageData& editable(MessageState& message) {
  if (message.reopened)
    throw StoreError(StoreErrorCode::InvalidArgument, "a message opened by entry id cannot be changed");
  if (message.saved) throw StoreError(StoreErrorCode::InvalidArgument, "the message is already written to its folder");
  // Walks up through outer messages, so an embedded message cannot change once any message around
  // it is saved.
  for (const MessageState* p = message.parent.get(); p; p = p->parent.get())
    if (p->saved) throw StoreError(StoreErrorCode::InvalidArgument, "the outer message is already written to its folder");
  return *message.data;
}

void fillDisplayTexts(MessageData& message) {
  static constexpr std::int32_t kinds[] = {tags::kRecipientTo, tags::kRecipientCc, tags::kRecipientBcc};
  static constexpr PropTag displayTags[] = {tags::PidTagDisplayTo, tags::PidTagDisplayCc, tags::PidTagDisplayBcc};
  for (int k = 0; k < 3; ++k) {
    if (message.properties.find(displayTags[k].id)) continue;
    std::string text;
    bool any = false;
    for (const auto& row : message.recipients) {
      const auto* type = row.find(tags::PidTagRecipientType.id);
      // Rows with no type, or with a type that is not an integer, are skipped.
      if (!type || type->asInteger().value_or(-1) != kinds[k]) continue;
      const auto* name = row.find(tags::PidTagDisplayName.id);
      const auto* address = row.find(tags::PidTagEmailAddress.id);
      // A non-empty display name is preferred, then the address. For example, To rows Ann and
      // address-only b@x give "Ann; b@x".
      const std::string* shown = name && name->asString() && !name->asString()->empty() ? name->asString()
                                 : address ? address->asString() : nullptr;
      if (!shown) continue;
      if (any) text += "; ";
      text += *shown;
      any = true;
    }
    // A kind with no recipients gets no property at all, rather than an empty one.
    if (any) message.properties.setString(displayTags[k], text);
  }
  for (auto& a : message.attachments)
    if (a.embedded) fillDisplayTexts(*a.embedded);
}

PropKey keyOf(const NameTable& names, PropTag tag) {
  // Ids below 0x8000 are plain property ids. Higher ids must be ones this table gave out or
  // loaded.
  if (tag.id < 0x8000) return PropKey::id(tag.id);
  const NamedProperty* name = names.nameOf(tag.id);
  if (!name) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "property id 0x%04X was not given out for this store", tag.id);
    throw StoreError(StoreErrorCode::InvalidArgument, buf);
  }
  return PropKey::named(*name);
}

}  // namespace qm::mailstore::session_detail
