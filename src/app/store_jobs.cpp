/*
 * Wraps each store operation in a job whose results the UI reads afterward. Each reporting job's
 * run calls into the session, flushes its reporter so the last partial batch is posted, then maps
 * the session's status onto a JobOutcome. The preview job reports nothing and only fills its item.
 */
#include "app/store_jobs.h"

namespace qm::app {

ReportingJob::ReportingJob()
    : m_reporter([this](ReportBatch b) { post(std::move(b)); }, [this](const UserMessage& m) { return ask(m); }) {}

TraverseJob::TraverseJob(std::filesystem::path path, jobs::OpenOptions options)
    : m_path(std::move(path)), m_options(options) {
  m_reporter.setSourcePath(m_path.string());
}

void TraverseJob::run() {
  jobs::OpenResult opened = jobs::StoreSession::open(m_path, m_options, m_reporter, cancelToken());
  m_reporter.flush();
  status = opened.status;
  reason = opened.reason;
  if (opened.status == jobs::OpenStatus::Opened) {
    outcome = JobOutcome::Completed;
    session = std::move(opened.session);
  } else {
    // A cancelled open is Stopped; every other failure is Failed, and session stays empty.
    outcome = opened.status == jobs::OpenStatus::Cancelled ? JobOutcome::Stopped : JobOutcome::Failed;
  }
}

ScanJob::ScanJob(jobs::StoreSession session) : m_session(std::move(session)) {
  m_reporter.setSourcePath(m_session.path().string());
}

void ScanJob::run() {
  summary = m_session.scan(m_reporter, m_reporter, cancelToken());
  m_reporter.flush();
  addresses = m_reporter.takeAddresses();
  // A scan is never Failed: anything but a cancel counts as Completed.
  outcome = summary.outcome == jobs::ScanOutcome::Cancelled ? JobOutcome::Stopped : JobOutcome::Completed;
}

StoreSaveJob::StoreSaveJob(jobs::StoreSession session, jobs::SaveRequest request)
    : m_session(std::move(session)), m_request(std::move(request)) {}

void StoreSaveJob::run() {
  summary = jobs::SaveJob(m_session).run(m_request, m_reporter, cancelToken(), &m_reporter);
  m_reporter.flush();
  // A save that was neither cancelled nor completed is Failed.
  outcome = summary.outcome == jobs::SaveOutcome::Cancelled ? JobOutcome::Stopped
            : summary.completed()                           ? JobOutcome::Completed
                                                            : JobOutcome::Failed;
}

PreviewItemJob::PreviewItemJob(jobs::StoreSession session, std::uint64_t nodeId)
    : m_session(std::move(session)), m_nodeId(nodeId) {}

void PreviewItemJob::run() { item = m_session.previewItem(m_nodeId); }

}  // namespace qm::app
