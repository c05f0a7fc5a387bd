/*
 * Runs one job through the runner: startJob attaches the event and finish callbacks and hands the
 * job over, closeEvent turns a close into closeWhileRunning while m_running holds, and askToStop
 * passes at most one open question at a time to the message service under the job's id.
 */
#include "ui/dialogs/job_dialog.h"

#include <QCloseEvent>

namespace qm::ui {

JobDialog::JobDialog(app::JobRunner& runner, app::MessageService& messages, std::unique_ptr<app::Job> job,
                     QWidget* parent)
    : ProgramDialog(parent), m_runner(runner), m_messages(messages), m_job(std::move(job)) {}

bool JobDialog::startJob() {
  if (!m_job) return false;
  m_job->onEvents = [this](const app::ReportBatch& batch) { jobEvents(batch); };
  // m_running is cleared before jobFinished, so the subclass already sees jobRunning() false
  // there, and a close made from it takes the normal path.
  m_job->onFinished = [this](app::Job& job) {
    m_running = false;
    jobFinished(job);
  };
  m_running = true;
  m_jobId = m_runner.start(std::move(m_job));
  return true;
}

void JobDialog::askToStop(const app::UserMessage& question, std::function<void(app::Answer)> answered) {
  if (m_asking) return;
  m_asking = true;
  m_messages.askFor(m_jobId, question, [this, answered = std::move(answered)](app::Answer answer) {
    // Cleared before `answered` runs, so the answer handler may ask again.
    m_asking = false;
    answered(answer);
  });
}

void JobDialog::stopJob() { m_runner.stop(m_jobId); }

void JobDialog::closeEvent(QCloseEvent* event) {
  if (!m_running) {
    ProgramDialog::closeEvent(event);
    return;
  }
  event->ignore();
  closeWhileRunning();
}

}  // namespace qm::ui
