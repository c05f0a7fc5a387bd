// The jobs of a store, on the front door: open it (traverse), list it
// (scan), save it, and one item's preview.  Each job holds its own copies
// (the request, a session handle that keeps the store open) and reports
// through a GuiReporter; its result is read on the UI thread in onFinished.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "app/gui_reporter.h"
#include "app/job.h"
#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "jobs/store_session.h"

namespace qm::app {

// How a job ended.
enum class JobOutcome { Completed, Stopped, Failed };

// A job with a reporter wired to its batches and questions.
class ReportingJob : public Job {
 protected:
  ReportingJob();
  GuiReporter m_reporter;
};

// Probes the file and builds its index (sweep or B-tree walk); Progress
// events of the phases Probe and Index.
class TraverseJob final : public ReportingJob {
 public:
  TraverseJob(std::filesystem::path path, jobs::OpenOptions options);
  void run() override;

  JobOutcome outcome = JobOutcome::Failed;
  jobs::OpenStatus status = jobs::OpenStatus::IoError;
  std::string reason;                         // why it did not open, in words
  std::optional<jobs::StoreSession> session;  // Completed only

 private:
  std::filesystem::path m_path;
  jobs::OpenOptions m_options;
};

// Lists the store's folders and items for the window.
class ScanJob final : public ReportingJob {
 public:
  explicit ScanJob(jobs::StoreSession session);
  void run() override;

  JobOutcome outcome = JobOutcome::Failed;
  jobs::ScanSummary summary;
  std::set<std::string> addresses;  // of the listed mails, for the split by address

 private:
  jobs::StoreSession m_session;
};

// Saves the store as the request says (a new PST, files, single items).
class StoreSaveJob final : public ReportingJob {
 public:
  StoreSaveJob(jobs::StoreSession session, jobs::SaveRequest request);
  void run() override;

  JobOutcome outcome = JobOutcome::Failed;
  jobs::SaveSummary summary;

 private:
  jobs::StoreSession m_session;
  jobs::SaveRequest m_request;
};

// Reads one item whole and builds its preview.  Reports nothing while it
// runs: no log rows, no list rows; the previewed item is its result.
class PreviewItemJob final : public Job {
 public:
  PreviewItemJob(jobs::StoreSession session, std::uint64_t nodeId);
  void run() override;

  std::optional<jobs::StoreSession::PreviewedItem> item;  // nullopt: the node gave no item

 private:
  jobs::StoreSession m_session;
  std::uint64_t m_nodeId;
};

}  // namespace qm::app
