/*
 * Answers small questions about a store through thin calls: the probe's step count, a password
 * check against the CRC an existing PST stores, figures read off the session's index through
 * SessionAccess, and the rows of many folders read in parallel through StoreSession::rows.
 */
#include "jobs/store_queries.h"

#include "base/threads.h"
#include "jobs/session_access.h"
#include "mailstore/profile/profile_registry.h"
#include "mailstore/pst/pst_store.h"
#include "store/ndb/codec.h"
#include "store/ndb/probe.h"
#include "store/ndb/store_index.h"
#include "store/ndb/sweep_index.h"

namespace qm::jobs {

std::uint64_t probeSteps() { return store::kProbeHits; }

PasswordCheck checkPstPassword(const std::filesystem::path& path, std::string_view password) {
  // The store is dropped unclosed: nothing was written to it.
  const auto pst = mailstore::pst::PstStore::open(path);
  const auto crc = pst->passwordCrc();
  // A PST that stores no password CRC opens with any password, the empty one included.
  if (crc && *crc != mailstore::passwordCrcOf(password)) return PasswordCheck::NeedsPassword;
  return PasswordCheck::Opens;
}

IndexFigures indexFigures(const StoreSession& session) {
  const store::StoreIndex& index = SessionAccess::index(session);
  const auto& tree = index.nodeTree();
  return {index.blockCount(), tree.nodes.size(), std::string(store::encodingName(index.encoding())),
          tree.topLevel.size()};
}

std::vector<std::vector<ItemRow>> rowsOfFolders(const StoreSession& session, std::span<const std::uint64_t> folderIds) {
  std::vector<std::vector<ItemRow>> rows(folderIds.size());
  // A small store's rows take less time than starting threads for them.
  constexpr std::size_t kNodesPerThread = 1024;
  const unsigned threads = store::sweepThreadsFor(SessionAccess::index(session).nodeTree().nodes.size(), kNodesPerThread);
  // Each task writes only its own slot of `rows`, so the tasks share nothing but the read-only
  // session.
  eachOnThreads(folderIds.size(), threads, [&](std::size_t i) { rows[i] = session.rows(folderIds[i]); });
  return rows;
}

}  // namespace qm::jobs
