// The jobs of a store: open it (traverse), list it (scan), save it, and one
// item's save or preview.  Each job reads its own copies (options, the
// store's shared pointer) and reports through a GuiReporter; its result is
// read on the UI thread in onFinished.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/gui_reporter.h"
#include "app/job.h"
#include "convert/conversion_engine.h"
#include "convert/run_options.h"
#include "convert/single_item.h"
#include "store/opened_store.h"

namespace qm::app {

using StorePtr = std::shared_ptr<const store::OpenedStore>;

// How a job ended.
enum class JobOutcome { Completed, Stopped, Failed };

// The job's reporter, wired to the job's batches, questions and stop flag.
class ReportingJob : public Job {
 protected:
  ReportingJob();
  GuiReporter m_reporter;
};

// Builds the store's index (sweep or B-tree walk) with the select dialog's
// progress as BuildProgress events.
class TraverseJob final : public ReportingJob {
 public:
  TraverseJob(std::filesystem::path path, store::StoreOpenOptions options);
  void run() override;

  JobOutcome outcome = JobOutcome::Failed;
  store::StoreOpenError error = store::StoreOpenError::None;
  StorePtr result;  // the opened store (Completed only)

 private:
  std::filesystem::path m_path;
  store::StoreOpenOptions m_options;
};

// Lists the store's folders and items into the window.
class ScanJob final : public ReportingJob {
 public:
  ScanJob(StorePtr store, convert::RunOptions options, const preview::RowBuilder* rows = nullptr);
  void run() override;

  JobOutcome outcome = JobOutcome::Failed;
  convert::ScanSummary summary;
  std::set<std::string> addresses;  // of the listed mails, for the split by address

 private:
  StorePtr m_store;
  convert::RunOptions m_options;
};

// Saves the store as the options say: a new PST (plain, compacted, split) or
// files.
class SaveJob final : public ReportingJob {
 public:
  SaveJob(StorePtr store, convert::RunOptions options);
  void run() override;

  JobOutcome outcome = JobOutcome::Failed;
  convert::SaveSummary summary;

 private:
  StorePtr m_store;
  convert::RunOptions m_options;
};

// One item: a mail saved as a file or previewed, or an appointment, task or
// journal entry previewed.  Reports only its own record (no log rows, no
// list rows of the scan).
class SingleItemJob final : public ReportingJob {
 public:
  enum class Kind { SearchedItem, TaskJournalPreview };
  SingleItemJob(StorePtr store, Kind kind, std::uint64_t nodeId, convert::SingleItemRequest request = {});
  void run() override;

  convert::SingleItemResult result;

 private:
  StorePtr m_store;
  Kind m_kind;
  std::uint64_t m_nodeId;
  convert::SingleItemRequest m_request;
};

}  // namespace qm::app
