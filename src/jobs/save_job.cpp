/*
 * Runs one save of an opened store on the calling thread and turns whatever happens into a
 * SaveSummary. A request that lists single items takes its own path: each item is opened through
 * the session's index and written as its own file, with counts, parts and progress kept here.
 * Otherwise the request is copied, given an absolute destination and the session's source, its
 * secret forgotten, and a ConversionEngine is driven against a file output, an IMAP mailbox, an
 * existing PST or a new PST. An exception from the engine becomes a failed or cancelled summary
 * instead of leaving run().
 */
#include "jobs/save_job.h"

#include <exception>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "convert/conversion_engine.h"
#include "convert/file_outputs.h"
#include "convert/imap_target.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/single_item.h"
#include "convert/store_item_source.h"
#include "jobs/session_access.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/disk/ids.h"

namespace qm::jobs {

namespace {

// A save the engine gave up by throwing: failed, or cancelled when the token
// was set meanwhile.
SaveSummary failedSave(SaveSummary& summary, const CancelToken& cancel, const std::string& why) {
  // The token is read after the throw, so a cancel that came while the engine ran reports
  // Cancelled rather than Failed; the failure row takes id 0, as run-wide failures do below.
  summary.outcome = cancel.cancelled() ? SaveOutcome::Cancelled : SaveOutcome::Failed;
  summary.error = why;
  summary.failures.push_back({0, "failed", why});
  return summary;
}

}  // namespace

// Single-item requests count their listed ids as given, duplicates included. Otherwise only
// normal-message nodes count, each id once. With no checked folders every message counts; with
// some, a message whose parent is missing from the map or Unchecked is dropped, so Checked and
// Partial parents both count.
std::uint64_t SaveJob::itemTotal(const SaveRequest& request) const {
  if (!request.items.empty()) return request.items.size();
  const store::NodeTree& tree = SessionAccess::index(m_session).nodeTree();
  std::unordered_set<store::NodeId> seen;
  std::uint64_t total = 0;
  for (const auto& node : tree.nodes) {
    const bool item = node.nid.type() == store::disk::NidType::NormalMessage;
    // insert(...).second is false for an id already counted, so a message listed twice in the tree
    // adds one to the total.
    if (!item || !seen.insert(node.nid).second) continue;
    if (!request.checkedFolders.empty()) {
      const auto it = request.checkedFolders.find(node.parentNid.value());
      if (it == request.checkedFolders.end() || it->second == CheckState::Unchecked) continue;
    }
    ++total;
  }
  return total;
}

SaveSummary SaveJob::run(const SaveRequest& request, Progress& progress, CancelToken& cancel, JobSink* sink) const {
  SaveSummary summary;
  const store::OpenedStore& store = *SessionAccess::store(m_session);
  const convert::StoreItemSource items(*store.messages);

  if (!request.items.empty()) {
    // Single items: each a file in the destination's dated folder.
    convert::SingleItemRequest one;
    one.saveAs = request.target;
    one.destinationFolder = request.destination;
    one.now = request.now;
    // Single files always need a name, so None falls back to Subject.
    one.file.naming = request.naming == NamingConvention::None ? NamingConvention::Subject : request.naming;
    one.file.unicodeMsg = request.unicodeMsg;
    one.file.dataFolder = request.dataFolder;
    std::uint64_t done = 0;
    for (const std::uint64_t nid : request.items) {
      // Items saved before the cancel stay on disk and in the summary's parts; the outcome is
      // Cancelled whatever the counts.
      if (cancel.cancelled()) {
        summary.outcome = SaveOutcome::Cancelled;
        return summary;
      }
      const convert::SingleItemResult result =
          convert::openSearchedItem(SessionAccess::index(m_session), items, store::NodeId{nid}, one, nullptr);
      if (!result.outputFolder.empty()) summary.outputRoot = result.outputFolder;
      if (result.status == convert::SingleItemStatus::Saved) {
        ++summary.written;
        std::error_code ec;
        // A size that cannot be read is recorded as 0 bytes; the item still counts as written.
        const auto size = std::filesystem::file_size(result.path, ec);
        summary.parts.push_back({result.path, ec ? 0 : size});
        if (sink) sink->partFinished(result.path, ec ? 0 : size);
        for (const auto& note : result.summary.notes) summary.notes.push_back(note);
      } else {
        ++summary.failed;
        summary.failures.push_back({nid, std::string(convert::singleItemStatusName(result.status)), result.error});
        if (sink) sink->logRow("Failed: " + result.error);
      }
      // Every item tried moves progress, saved or failed, out of the number of ids requested.
      progress.progress(++done, request.items.size(), Phase::Save);
    }
    // For example 0 of 3 saved gives Failed with the first failure's reason, 1 of 3 gives
    // SavedWithLosses, 3 of 3 gives Saved.
    if (summary.written == 0) {
      summary.outcome = SaveOutcome::Failed;
      if (!summary.failures.empty()) summary.error = summary.failures.front().reason;
    } else {
      summary.outcome = summary.failed ? SaveOutcome::SavedWithLosses : SaveOutcome::Saved;
    }
    return summary;
  }

  // The engine works on a copy, so the caller's request keeps its destination as typed and its
  // secret.
  SaveRequest run = request;
  std::error_code ec;
  // When absolute() fails the destination is kept as given.
  run.destination = std::filesystem::absolute(request.destination, ec);
  if (ec) run.destination = request.destination;
  run.source = {m_session.path(), m_session.options().indexKind == IndexKind::BTree && !store.sweptInstead};
  forgetSecret(run);  // the targets below take their own copy of the secret
  convert::ConversionEngine engine(SessionAccess::index(m_session), items, run, cancel,
                                   sink ? *sink : convert::noJobSink());
  const std::uint64_t total = itemTotal(request);

  struct {
    std::uint64_t skipped = 0, failed = 0;
  } steps;
  try {
    if (convert::isFileTarget(run.target)) {
      auto output = convert::makeFileOutput(run);
      summary = engine.saveFiles(*output, progress, total);
      const auto counts = output->steps();
      steps = {counts.skipped, counts.failed};
    } else if (request.target == SaveTarget::Office365 || request.target == SaveTarget::Exchange) {
      // The target gets a copy of its own, wiped when it closes.
      const auto& secret = request.remote.secret;
      convert::ImapTargetFactory targets(request.remote.account,
                                         mailstore::remote::Secret(secret ? secret->view() : std::string_view()));
      convert::ImapMailWriter imapWriter;
      summary = engine.save(targets, convert::imapItemWriters(imapWriter), progress, total);
    } else if (request.target == SaveTarget::ExistingPst) {
      const auto& secret = request.remote.secret;
      convert::PstAppendTargetFactory targets(mailstore::remote::Secret(secret ? secret->view() : std::string_view()));
      convert::PstItemWriter pstWriter;
      summary = engine.save(targets, convert::pstItemWriters(pstWriter), progress, total);
      steps = {pstWriter.stepsSkipped(), pstWriter.stepsFailed()};
    } else {
      convert::PstTargetFactory targets;
      convert::PstItemWriter pstWriter;
      const convert::ItemWriters writers = convert::pstItemWriters(pstWriter);
      summary = engine.save(targets, writers, progress, total);
      steps = {pstWriter.stepsSkipped(), pstWriter.stepsFailed()};
    }
  } catch (const std::exception& e) {
    return failedSave(summary, cancel, e.what());
  } catch (...) {
    return failedSave(summary, cancel, "unknown error");
  }
  // Reached only when the engine returned; IMAP saves leave both step counts at 0.
  summary.stepsSkipped = steps.skipped;
  summary.stepsFailed = steps.failed;
  // An incomplete save that carries an error gets one failure row for it, matching what failedSave
  // adds for a throw.
  if (!summary.completed() && !summary.error.empty()) summary.failures.push_back({0, "failed", summary.error});
  // A cancel seen at the end overrides the engine's outcome, even for a save that completed.
  if (cancel.cancelled()) summary.outcome = SaveOutcome::Cancelled;
  return summary;
}

}  // namespace qm::jobs
