/*
 * Gives a session store's file, format, open state and well-known folders through the shared
 * StoreState. folder() checks that the folder exists first, and writer() allows changes only while
 * the store is open.
 */
#include "mailstore/session/store.h"

#include "mailstore/mail_store_error.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/session_state.h"

namespace qm::mailstore {

using session_detail::guarded;

Bytes Store::entryId() const {
  const Guid& key = m_state->reader().recordKey();
  return Bytes(key.bytes.begin(), key.bytes.end());
}

const std::filesystem::path& Store::filePath() const { return m_state->path; }
bool Store::unicode() const { return m_state->reader().unicode(); }
bool Store::open() const { return m_state->open && !m_state->reader().closed(); }

Folder Store::ipmRoot() const { return Folder(m_state, m_state->reader().ipmSubtree()); }
Folder Store::deletedItems() const { return Folder(m_state, m_state->reader().deletedItems()); }

Folder Store::folder(std::uint32_t nodeId) const {
  try {
    // The name lookup serves only as an existence probe: its UsageError for an unknown node
    // becomes NotFound.
    m_state->reader().folderName(pst::FolderId{nodeId});
  } catch (const UsageError&) {
    throw StoreError(StoreErrorCode::NotFound, "no folder " + std::to_string(nodeId) + " in " + m_state->path.string());
  }
  return Folder(m_state, pst::FolderId{nodeId});
}

pst::PstStore& Store::writer() const {
  // Routed through guarded, so the closed-store error reaches the caller the same way as other
  // session errors.
  return guarded([&]() -> pst::PstStore& { return m_state->writer(); });
}

std::uint64_t Store::committedSize() const { return m_state->reader().committedSize(); }

}  // namespace qm::mailstore
