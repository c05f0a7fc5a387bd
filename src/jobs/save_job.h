// Saving an opened store: one call per save, whatever its kind.
//
//   qm::jobs::SaveRequest request;
//   request.target = qm::jobs::SaveTarget::Pst;
//   request.destination = "/tmp/out.pst";
//   const auto summary = qm::jobs::SaveJob(session).run(request, progress, cancel);
//   if (summary.outcome == qm::jobs::SaveOutcome::Cancelled) ...
//
// A job holds a copy of the session, so the store stays open while it runs;
// other threads may read the same session meanwhile.  Progress comes in phase
// Save, one step per item handed to a writer, out of the items of the checked
// folders.  The job asks the user nothing: where the engine would ask, the
// answer is OK (No for a yes/no question).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/remote_save.h"
#include "convert/save_summary.h"
#include "jobs/cancel_token.h"
#include "jobs/progress.h"
#include "jobs/save_request.h"
#include "jobs/store_session.h"

namespace qm::jobs {

// What a save did: the engine's own summary.
using SaveOutcome = convert::SaveOutcome;
using convert::saveOutcomeName;
using SavedPart = convert::SavedPart;
using SaveFailure = convert::ItemFailure;
using SaveSummary = convert::SaveSummary;

// The texts of a save into a mailbox or an existing store: the sign-in
// failure (its message id, 0 for other saves) and the notice at the end.
using convert::remoteResultNotice;
using convert::SaveCounts;
using convert::signInFailureId;
using convert::signInFailureText;

class SaveJob {
 public:
  explicit SaveJob(StoreSession session) : m_session(std::move(session)) {}

  // Runs the save on the calling thread.  `sink` (may be null) receives the
  // log rows, each item written (folder saves) and each part as it is closed.  Never throws for a failed save:
  // the outcome says what happened.
  SaveSummary run(const SaveRequest& request, Progress& progress, CancelToken& cancel, JobSink* sink = nullptr) const;

  // The items a request covers: message nodes (each id once) whose folder it
  // selects; the total of the Save phase.
  std::uint64_t itemTotal(const SaveRequest& request) const;

 private:
  StoreSession m_session;
};

}  // namespace qm::jobs
