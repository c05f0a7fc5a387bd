// The opened store and the index behind a session, for the jobs built on it
// (a save, the index figures) and for the engine's tests.  The window and
// qmtool ask the session itself: this header is not for them.
#pragma once

#include <memory>

#include "jobs/store_session.h"

namespace qm::store {
struct OpenedStore;
class StoreIndex;
}  // namespace qm::store

namespace qm::jobs {

struct SessionAccess {
  static const std::shared_ptr<const store::OpenedStore>& store(const StoreSession& session);
  static const store::StoreIndex& index(const StoreSession& session);
};

}  // namespace qm::jobs
