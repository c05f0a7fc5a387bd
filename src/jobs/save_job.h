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

#include "jobs/cancel_token.h"
#include "jobs/progress.h"
#include "jobs/save_request.h"
#include "jobs/store_session.h"

namespace qm::jobs {

enum class SaveOutcome {
  Saved,            // every item the request covers was written (or left out by a rule, or
                    // by a mailbox that cannot hold its class: see leftOut)
  SavedWithLosses,  // the save completed, but items failed or were recovered only in part
  Failed,           // the save could not be set up or completed; `error` says why
  Cancelled,        // the token ended the save; what is on disk is incomplete
};

std::string_view saveOutcomeName(SaveOutcome outcome);  // "saved", "saved with losses", "failed", "cancelled"

// One output file the save closed: a PST or a split part, a single item's file.
struct SavedPart {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// Why one item (or the save as a whole, nodeId 0) did not get written.
struct SaveFailure {
  std::uint64_t nodeId = 0;
  std::string kind;    // single items: "no such node", "unreadable", ...; else "failed", "skipped",
                       // "left out", "unreadable" or "missing" (items the folder counts but the store lost)
  std::string reason;  // the writer's words
};

struct SaveSummary {
  SaveOutcome outcome = SaveOutcome::Failed;
  std::uint64_t written = 0;
  std::uint64_t skipped = 0;          // not written: no writer for the class, no target folder
  std::uint64_t failed = 0;           // a writer failed
  std::uint64_t filtered = 0;         // left out by the split or compaction rules (not an error)
  std::uint64_t leftOut = 0;          // mailbox saves: items of classes a mailbox cannot hold
  std::uint64_t recoveredInPart = 0;  // written, but with parts of the item lost to damage
  std::uint64_t damagedFolders = 0;   // folders whose record is damaged (named in the log)
  std::vector<std::string> storeLosses;  // what of the store as a whole was lost (one log row each)
  std::uint64_t foldersCreated = 0;
  std::uint64_t foldersRemoved = 0;   // left empty by a filtered or split save
  std::uint64_t stepsSkipped = 0;     // parts of items (bodies, attachments ...) a writer left out
  std::uint64_t stepsFailed = 0;      // parts of items a writer could not write
  std::vector<SavedPart> parts;       // in the order they were closed
  std::filesystem::path outputRoot;   // file saves: the dated folder holding the files
  std::filesystem::path attachmentFolder;  // PST compaction that extracts attachments
  std::vector<SaveFailure> failures;
  std::vector<std::string> notes;     // single items: what the writer noted
  std::string error;                  // Failed: why, in words

  bool completed() const { return outcome == SaveOutcome::Saved || outcome == SaveOutcome::SavedWithLosses; }
};

class SaveJob {
 public:
  explicit SaveJob(StoreSession session) : session_(std::move(session)) {}

  // Runs the save on the calling thread.  `sink` (may be null) receives the
  // log rows, each item written (folder saves) and each part as it is closed.  Never throws for a failed save:
  // the outcome says what happened.
  SaveSummary run(const SaveRequest& request, Progress& progress, CancelToken& cancel, JobSink* sink = nullptr) const;

  // The items a request covers: message nodes (each id once) whose folder it
  // selects; the total of the Save phase.
  std::uint64_t itemTotal(const SaveRequest& request) const;

 private:
  StoreSession session_;
};

}  // namespace qm::jobs
