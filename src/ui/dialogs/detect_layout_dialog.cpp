#include "ui/dialogs/detect_layout_dialog.h"

#include <QCloseEvent>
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
jobs::ProbeResult probeResultOf(app::Job& job) { return static_cast<ProbeJob&>(job).result; }

DetectLayoutDialog::DetectLayoutDialog(app::JobRunner& runner, app::MessageService& messages,
                                       std::unique_ptr<app::Job> probe,
                                       std::function<jobs::ProbeResult(app::Job&)> resultOf, QWidget* parent)
    : ProgramDialog(parent),
      m_runner(runner),
      m_messages(messages),
      m_job(std::move(probe)),
      m_resultOf(std::move(resultOf)) {
  setObjectName(QStringLiteral("detectLayoutDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Please wait while software analyses the selected file ..."), this);
  label->setObjectName(QStringLiteral("detectLabel"));
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("detectBar"));
  m_bar->setRange(0, static_cast<int>(jobs::probeSteps()));
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  layout->addWidget(label);
  layout->addWidget(m_bar);
  setMinimumWidth(420);
}

jobs::ProbeResult DetectLayoutDialog::run() {
  m_job->onEvents = [this](const app::ReportBatch& batch) {
    for (const auto& e : batch)
      if (const auto* p = std::get_if<app::event::ProgressStep>(&e); p && p->phase == jobs::Phase::Probe)
        m_bar->setValue(static_cast<int>(std::min<std::uint64_t>(p->done, jobs::probeSteps())));
  };
  m_job->onFinished = [this](app::Job& job) {
    m_result = m_resultOf(job);
    m_running = false;
    if (!m_asking) accept();
  };
  m_running = true;
  m_jobId = m_runner.start(std::move(m_job));
  if (m_running) exec();
  if (m_stopped) m_result.status = jobs::OpenStatus::Cancelled;
  return m_result;
}

void DetectLayoutDialog::closeEvent(QCloseEvent* event) {
  if (!m_running) {
    ProgramDialog::closeEvent(event);
    return;
  }
  event->ignore();
  if (m_asking) return;
  m_asking = true;
  // The probe runs on while the question is open; its end answers it.
  m_messages.askFor(m_jobId,
                    {111, "Do you want to stop the current process?", app::IconKind::Question, app::Buttons::OkCancel},
                    [this](app::Answer answer) {
                      m_asking = false;
                      if (answer == app::Answer::Ok && m_running) {
                        m_stopped = true;
                        m_runner.stop(m_jobId);
                      }
                      if (!m_running) accept();
                    });
}

}  // namespace qm::ui
