/*
 * Records what an item read could not get. The thread-local `current` points at the innermost open
 * DamageScope, and each scope links to the one opened before it, so scopes on a thread must close
 * in reverse order of opening. note() walks that chain and marks the kind in every open scope's
 * record. describe() turns the kind bits into one comma-separated text, in the fixed order of its
 * name table.
 */
#include "store/ndb/read_damage.h"

#include <algorithm>

namespace qm::store {

namespace {
// Null while no scope is open on this thread, so note() then records nothing.
thread_local DamageScope* current = nullptr;
}  // namespace

void ItemDamage::merge(const ItemDamage& other) {
  kinds |= other.kinds;
  // Names are appended as they come, so a name found in both records appears twice.
  lostAttachments.insert(lostAttachments.end(), other.lostAttachments.begin(), other.lostAttachments.end());
}

std::string ItemDamage::describe() const {
  static constexpr std::pair<DamageKind, const char*> kNames[] = {
      {DamageKind::BlockCrc, "block CRC mismatch"},
      {DamageKind::BlockMissing, "block missing"},
      {DamageKind::DataTreeCut, "data tree cut"},
      {DamageKind::DataOverLimit, "data past its size limit"},
      {DamageKind::PropertiesUnreadable, "properties unreadable"},
      {DamageKind::TableUnreadable, "table unreadable"},
      {DamageKind::AttachmentDataMissing, "attachment data missing"},
      {DamageKind::SubnodesMissing, "subnode tree missing (body, RTF, recipients and attachments kept there lost)"},
  };
  std::string out;
  for (const auto& [kind, name] : kNames) {
    if (!has(kind)) continue;
    if (!out.empty()) out += ", ";
    out += name;
    // Only the attachment kind carries names, e.g. "attachment data missing (a.pdf, b.doc)".
    if (kind == DamageKind::AttachmentDataMissing && !lostAttachments.empty()) {
      out += " (";
      for (std::size_t i = 0; i < lostAttachments.size(); ++i) out += (i ? ", " : "") + lostAttachments[i];
      out += ")";
    }
  }
  return out;
}

DamageScope::DamageScope(ItemDamage& into) : m_into(into), m_previous(current) { current = this; }
DamageScope::~DamageScope() { current = m_previous; }

void DamageScope::note(DamageKind kind) {
  // With a message scope and its embedded message's scope both open, one kind lands in both
  // records.
  for (DamageScope* scope = current; scope; scope = scope->m_previous) scope->m_into.add(kind);
}

}  // namespace qm::store
