// A dialog that stands while one job runs: it starts the job, hands it the
// job's events and its end, and while the job runs a close asks the stop
// question instead.  The question is asked as the job's own, so the job's
// end answers it (declined); the job runs on while it is open.
#pragma once

#include <functional>
#include <memory>

#include "app/job.h"
#include "app/job_runner.h"
#include "app/message_service.h"
#include "ui/dialogs/dialog_common.h"

namespace qm::ui {

class JobDialog : public ProgramDialog {
  Q_OBJECT
 public:
  bool jobRunning() const { return m_running; }

 protected:
  JobDialog(app::JobRunner& runner, app::MessageService& messages, std::unique_ptr<app::Job> job,
            QWidget* parent = nullptr);

  // Starts the job; false (and nothing started) when the dialog has none.
  bool startJob();
  // The job's events and its end, on the UI thread; jobRunning() is false
  // by the time jobFinished runs.
  virtual void jobEvents(const app::ReportBatch& batch) { (void)batch; }
  virtual void jobFinished(app::Job& job) = 0;
  // A close (the close box, Esc) while the job runs; the close is ignored.
  virtual void closeWhileRunning() = 0;

  // Asks `question` unless a question is open; `answered` gets the answer
  // (the job may have ended meanwhile: check jobRunning()).
  void askToStop(const app::UserMessage& question, std::function<void(app::Answer)> answered);
  bool asking() const { return m_asking; }
  void stopJob();

  void closeEvent(QCloseEvent* event) override;

 private:
  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  std::unique_ptr<app::Job> m_job;
  app::JobId m_jobId = 0;
  bool m_running = false;
  bool m_asking = false;
};

}  // namespace qm::ui
