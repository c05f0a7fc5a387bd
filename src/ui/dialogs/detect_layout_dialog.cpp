/*
 * Runs the layout probe of a store file as a background job behind a small progress window.
 * ProbeJob calls StoreSession::probe with its reporter and cancel token and keeps the result. The
 * dialog reads that result back through the resultOf function it was given, which is probeResultOf
 * for a ProbeJob. run starts the job and enters the modal loop. Progress batches move the bar, and
 * jobFinished stores the result and closes the window unless the stop question is open. A stop the
 * user confirmed turns the returned status into Cancelled.
 */
#include "ui/dialogs/detect_layout_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/store_jobs.h"
#include "jobs/store_queries.h"

namespace qm::ui {

namespace {
class ProbeJob final : public app::ReportingJob {
 public:
  explicit ProbeJob(std::filesystem::path path) : m_path(std::move(path)) {}
  // The reporter is flushed after probe returns, so events still held in it are sent.
  void run() override {
    result = jobs::StoreSession::probe(m_path, m_reporter, cancelToken());
    m_reporter.flush();
  }
  jobs::ProbeResult result;

 private:
  std::filesystem::path m_path;
};
}  // namespace

std::unique_ptr<app::Job> makeProbeJob(const std::filesystem::path& path) { return std::make_unique<ProbeJob>(path); }
// The static_cast holds only for a job made by makeProbeJob.
jobs::ProbeResult probeResultOf(app::Job& job) { return static_cast<ProbeJob&>(job).result; }

DetectLayoutDialog::DetectLayoutDialog(app::JobRunner& runner, app::MessageService& messages,
                                       std::unique_ptr<app::Job> probe,
                                       std::function<jobs::ProbeResult(app::Job&)> resultOf, QWidget* parent)
    : JobDialog(runner, messages, std::move(probe), parent), m_resultOf(std::move(resultOf)) {
  setObjectName(QStringLiteral("detectLayoutDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Please wait while software analyses the selected file ..."), this);
  label->setObjectName(QStringLiteral("detectLabel"));
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("detectBar"));
  // The bar runs from 0 to probeSteps(), the same bound the progress values are clamped to.
  m_bar->setRange(0, static_cast<int>(jobs::probeSteps()));
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  layout->addWidget(label);
  layout->addWidget(m_bar);
  setMinimumWidth(420);
}

jobs::ProbeResult DetectLayoutDialog::run() {
  // The modal loop runs only while a started job is still running. Otherwise m_result is returned
  // as it stands.
  if (startJob() && jobRunning()) exec();
  // A confirmed stop overrides whatever status the probe itself reported.
  if (m_stopped) m_result.status = jobs::OpenStatus::Cancelled;
  return m_result;
}

void DetectLayoutDialog::jobEvents(const app::ReportBatch& batch) {
  // Only ProgressStep events of Phase::Probe move the bar, and `done` is clamped to probeSteps().
  // With 10 steps, a `done` of 12 shows 10.
  for (const auto& e : batch)
    if (const auto* p = std::get_if<app::event::ProgressStep>(&e); p && p->phase == jobs::Phase::Probe)
      m_bar->setValue(static_cast<int>(std::min<std::uint64_t>(p->done, jobs::probeSteps())));
}

void DetectLayoutDialog::jobFinished(app::Job& job) {
  m_result = m_resultOf(job);
  // While the stop question is open, closing is left to its answer callback.
  if (!asking()) accept();
}

void DetectLayoutDialog::closeWhileRunning() {
  askToStop({111, "Do you want to stop the current process?", app::IconKind::Question, app::Buttons::OkCancel},
            [this](app::Answer answer) {
              // Only an Ok while the job still runs marks the stop. A Cancel, or a job that ended
              // during the question, leaves m_stopped false.
              if (answer == app::Answer::Ok && jobRunning()) {
                m_stopped = true;
                stopJob();
              }
              // If the job has ended, the window closes now. Otherwise it stays until jobFinished
              // accepts it.
              if (!jobRunning()) accept();
            });
}

}  // namespace qm::ui
