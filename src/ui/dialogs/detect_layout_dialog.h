// The small window shown while the layout probe reads a store file: a bar
// over the page hits the probe needs.  Closing it asks whether to stop; the
// probe runs on while the question is open.
#pragma once

#include <functional>
#include <memory>

#include "jobs/store_session.h"
#include "ui/dialogs/job_dialog.h"

class QProgressBar;

namespace qm::ui {

class DetectLayoutDialog final : public JobDialog {
  Q_OBJECT
 public:
  DetectLayoutDialog(app::JobRunner& runner, app::MessageService& messages, std::unique_ptr<app::Job> probe,
                     std::function<jobs::ProbeResult(app::Job&)> resultOf, QWidget* parent = nullptr);

  // Runs the probe with the window shown until it ends.
  jobs::ProbeResult run();
  bool stoppedByUser() const { return m_stopped; }

 private:
  void jobEvents(const app::ReportBatch& batch) override;
  void jobFinished(app::Job& job) override;
  void closeWhileRunning() override;

  std::function<jobs::ProbeResult(app::Job&)> m_resultOf;
  bool m_stopped = false;
  jobs::ProbeResult m_result;
  QProgressBar* m_bar;
};

// The probe as a job: StoreSession::probe with progress in phase Probe.
std::unique_ptr<app::Job> makeProbeJob(const std::filesystem::path& path);
jobs::ProbeResult probeResultOf(app::Job& job);

}  // namespace qm::ui
