/*
 * Folder is a handle made of a shared StoreState and a FolderId. Reads go through reader() and
 * changes through writer(), and each call is wrapped in guarded so that store failures become
 * StoreError. Subfolders are looked up by name, ignoring the case of ASCII letters only. addItem
 * changes nothing in the store: it builds a MessageState with the store, its named-property map,
 * the folder id and a preset message class. That message reaches the folder only when
 * Message::save runs.
 */
#include "mailstore/session/folder.h"

#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/message.h"
#include "mailstore/session/session_state.h"
#include "mailstore/session/store.h"

namespace qm::mailstore {

using session_detail::guarded;

namespace {

// Sizes are compared first. Only A to Z are folded, so "Inbox" matches "INBOX", but other bytes
// must be equal.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

// Not guarded, so reader failures here are not mapped to StoreError.
Bytes Folder::entryId() const { return m_store->reader().entryId(m_id); }

std::string Folder::name() const {
  return guarded([&] { return m_store->reader().folderName(m_id); });
}

std::string Folder::containerClass() const {
  return guarded([&] { return m_store->reader().folderClass(m_id); });
}

Store Folder::store() const { return Store(m_store); }

std::optional<Folder> Folder::findSubfolder(std::string_view name) const {
  return guarded([&]() -> std::optional<Folder> {
    const auto& pst = m_store->reader();
    for (const auto child : pst.subfolders(m_id))
      if (sameName(pst.folderName(child), name)) return Folder(m_store, child);
    return std::nullopt;
  });
}

Folder Folder::addSubfolder(std::string_view name, std::string_view containerClass) {
  return guarded([&] {
    // The name is checked before the writer is asked for anything.
    if (name.empty()) throw StoreError(StoreErrorCode::InvalidArgument, "a folder needs a name");
    return Folder(m_store, m_store->writer().createFolder(m_id, name, containerClass));
  });
}

std::vector<Folder> Folder::subfolders() const {
  return guarded([&] {
    std::vector<Folder> out;
    // Reader failures on the way are turned into StoreError by guarded.
    for (const auto child : m_store->reader().subfolders(m_id)) out.emplace_back(m_store, child);
    return out;
  });
}

std::size_t Folder::itemCount() const {
  return guarded([&] { return m_store->reader().messageCount(m_id); });
}

Message Folder::addItem(std::string_view messageClass) {
  return guarded([&] {
    m_store->writer();  // refused at once when the store is closed
    m_store->reader().folderName(m_id);  // and when the folder is gone
    auto state = std::make_shared<session_detail::MessageState>();
    state->store = m_store;
    state->names = m_store->names;
    state->folder = m_id;
    // An empty class becomes "IPM.Note".
    state->own.properties.setString(tags::PidTagMessageClass,
                                    messageClass.empty() ? std::string("IPM.Note") : std::string(messageClass));
    return Message(state);
  });
}

void Folder::remove() {
  guarded([&] { m_store->writer().deleteFolder(m_id); });
}

}  // namespace qm::mailstore
