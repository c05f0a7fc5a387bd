// The small window shown while the layout probe reads a store file: a bar
// over the page hits the probe needs.  Closing it asks whether to stop; the
// probe runs on while the question is open.
#pragma once

#include <functional>
#include <memory>

#include "app/job.h"
#include "app/job_runner.h"
#include "jobs/store_session.h"
#include "ui/dialogs/dialog_common.h"

class QProgressBar;

namespace qm::ui {

class DetectLayoutDialog final : public ProgramDialog {
  Q_OBJECT
 public:
  DetectLayoutDialog(app::JobRunner& runner, app::MessageService& messages, std::unique_ptr<app::Job> probe,
                     std::function<jobs::ProbeResult(app::Job&)> resultOf, QWidget* parent = nullptr);

  // Runs the probe with the window shown until it ends.
  jobs::ProbeResult run();
  bool stoppedByUser() const { return m_stopped; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  std::unique_ptr<app::Job> m_job;
  std::function<jobs::ProbeResult(app::Job&)> m_resultOf;
  app::JobId m_jobId = 0;
  bool m_running = false;
  bool m_asking = false;
  bool m_stopped = false;
  jobs::ProbeResult m_result;
  QProgressBar* m_bar;
};

// The probe as a job: StoreSession::probe with progress in phase Probe.
std::unique_ptr<app::Job> makeProbeJob(const std::filesystem::path& path);
jobs::ProbeResult probeResultOf(app::Job& job);

}  // namespace qm::ui
