/*
 * Turns a save job's event batches into the dialog's two text lines and its bar, and hands back
 * the job's summary when the job ends. runSave builds an app::StoreSaveJob, sets the start line
 * and calls run(), which starts the job and holds the modal loop until jobFinished reads the
 * summary through `m_resultOf` and accepts. Each line keeps its whole text in a "fullText"
 * property and shows an elided copy, elided again on every resize. Stop and the close box both
 * lead to stopAsked, which asks before it stops the job.
 */
#include "ui/dialogs/save_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <optional>

#include "app/store_jobs.h"

namespace qm::ui {

namespace {
// How far below the bar's maximum the value stays while the job runs: with a total of 100 the bar
// stops at 95.
constexpr std::uint64_t kShortOfFull = 5;

// A line of the dialog: long texts end in "…" instead of widening it.
QLabel* makeLine(QWidget* parent, const char* name) {
  auto* line = new QLabel(parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setTextFormat(Qt::PlainText);
  // The Ignored horizontal policy lets the label be narrower than its text, so a long text cannot
  // widen the dialog; setLine does the eliding.
  line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Keeps the line's height while its text is empty, so the dialog does not shrink and grow as
  // lines are cleared and filled.
  line->setMinimumHeight(line->fontMetrics().height());
  return line;
}
}  // namespace

std::optional<QString> savedItemLine(const jobs::SavedItem& item) {
  if (item.classCode == store::ItemClassCode::Mail) {
    // nullopt, not an empty line, so that jobEvents leaves the item line as it was.
    if (item.subject.empty()) return std::nullopt;
    return QStringLiteral("Subject: %1").arg(QString::fromStdString(item.subject));
  }
  return QString::fromStdString(item.subject);
}

QString saveStartLine(const jobs::SaveRequest& request) {
  if (request.target != jobs::SaveTarget::Office365 && request.target != jobs::SaveTarget::Exchange) return {};
  const auto& account = request.remote.account;
  QString where = QString::fromStdString(account.host);
  // Port 0 and 993 are left out: HOST with port 443 reads "Connecting to HOST:443…", with port 993
  // just "Connecting to HOST…".
  if (account.port != 0 && account.port != 993) where += QStringLiteral(":%1").arg(account.port);
  return QStringLiteral("Connecting to %1…").arg(where);
}

int saveProgressValue(std::uint64_t steps, std::uint64_t total) {
  if (total <= kShortOfFull) return 0;
  // With a total of 100, 98 steps give min(98, 95) = 95; the INT_MAX clamp matches the clamp of
  // the bar's range in the constructor.
  const std::uint64_t value = std::min(steps, total - kShortOfFull);
  return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
}

SaveProgressDialog::SaveProgressDialog(app::JobRunner& runner, app::MessageService& messages,
                                       std::unique_ptr<app::Job> job,
                                       std::function<jobs::SaveSummary(app::Job&)> resultOf, std::uint64_t totalItems,
                                       QWidget* parent)
    : JobDialog(runner, messages, std::move(job), parent), m_resultOf(std::move(resultOf)), m_total(totalItems) {
  setObjectName(QStringLiteral("saveProgressDialog"));
  // No close box: closing is Stop.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setCursor(Qt::BusyCursor);

  auto* layout = new QVBoxLayout(this);
  m_folderLine = makeLine(this, "folderLine");
  m_itemLine = makeLine(this, "itemLine");
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("progressBar"));
  m_bar->setTextVisible(false);
  const int range = static_cast<int>(std::min<std::uint64_t>(m_total, INT_MAX));
  // A total of 0 gives the range 0..100; saveProgressValue returns 0 for it, so the bar stays
  // empty throughout.
  m_bar->setRange(0, range > 0 ? range : 100);
  m_bar->setValue(0);
  auto* stop = new QPushButton(QStringLiteral("Stop"), this);
  stop->setObjectName(QStringLiteral("stopButton"));
  layout->addWidget(m_folderLine);
  layout->addWidget(m_itemLine);
  layout->addWidget(m_bar);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(stop);
  row->addStretch();
  layout->addLayout(row);
  connect(stop, &QPushButton::clicked, this, &SaveProgressDialog::stopAsked);
  resize(460, sizeHint().height());
}

jobs::SaveSummary SaveProgressDialog::run() {
  // If the job fails to start or has already stopped running, the modal loop is skipped and
  // m_summary is returned as it stands then.
  if (startJob() && jobRunning()) exec();
  return m_summary;
}

void SaveProgressDialog::jobFinished(app::Job& job) {
  // The summary is read before the dialog closes; the bar and both lines are then cleared.
  m_summary = m_resultOf(job);
  m_bar->setValue(0);
  m_folderLine->clear();
  m_itemLine->clear();
  // A stop question still open is answered by the job's end; the dialog
  // closes once it is gone.
  if (!asking()) accept();
}

void SaveProgressDialog::jobEvents(const app::ReportBatch& batch) {
  for (const auto& e : batch) {
    if (const auto* folder = std::get_if<app::event::ConvertingFolder>(&e)) {
      // A folder event without a name is shown as Lost&Found.
      setLine(m_folderLine,
              folder->name ? QStringLiteral("Saving Mails of Folder: %1").arg(QString::fromStdString(*folder->name))
                           : QStringLiteral("Saving mails of folder: Lost&Found"));
    } else if (const auto* saved = std::get_if<app::event::ItemSaved>(&e)) {
      if (auto line = savedItemLine(saved->item)) setLine(m_itemLine, *line);
    } else if (const auto* progress = std::get_if<app::event::ProgressStep>(&e)) {
      // Only Save-phase steps move the bar; steps of other phases are ignored.
      if (progress->phase == jobs::Phase::Save) m_bar->setValue(saveProgressValue(progress->done, m_total));
    }
  }
}

void SaveProgressDialog::setStartLine(const QString& text) {
  // An empty start line, which saveStartLine gives for every target but the two mailbox ones,
  // leaves the folder line as it is.
  if (text.isEmpty()) return;
  setLine(m_folderLine, text);
}

QString SaveProgressDialog::folderLineText() const {
  // clear() leaves the "fullText" property in place, so the shown text is checked first; this
  // keeps a cleared line from returning its old text.
  return m_folderLine->text().isEmpty() ? QString() : m_folderLine->property("fullText").toString();
}

void SaveProgressDialog::setLine(QLabel* line, const QString& text) {
  line->setProperty("fullText", text);
  // The width is at least 1 so that the label can still be elided before the layout has given it a
  // size.
  line->setText(line->fontMetrics().elidedText(text, Qt::ElideRight, std::max(line->width(), 1)));
}

void SaveProgressDialog::resizeEvent(QResizeEvent* event) {
  ProgramDialog::resizeEvent(event);
  // Only lines that show something are elided again from their full text at the new width.
  for (QLabel* line : {m_folderLine, m_itemLine})
    if (!line->text().isEmpty()) setLine(line, line->property("fullText").toString());
}

void SaveProgressDialog::stopAsked() {
  // Once the job has ended, Stop only closes the dialog.
  if (!jobRunning()) {
    accept();
    return;
  }
  askToStop({135, stopQuestionText().toStdString(), app::IconKind::Question, app::Buttons::YesNo},
            [this](app::Answer answer) {
              // The job may end while the question is open; jobFinished does not accept while
              // asking, so the answer closes the dialog here.
              if (!jobRunning()) {
                accept();
                return;
              }
              if (answer == app::Answer::Yes) {
                // Recorded for stopRequested(); the folder line then shows the wait text until the
                // job ends.
                m_stopRequested = true;
                setLine(m_folderLine, QStringLiteral("Wait while stopping process..."));
                stopJob();
              }
            });
}

jobs::SaveSummary SaveProgressDialog::runSave(QWidget* parent, app::JobRunner& runner, app::MessageService& messages,
                                              const jobs::StoreSession& session, const jobs::SaveRequest& request,
                                              std::uint64_t totalItems) {
  SaveProgressDialog dialog(
      runner, messages, std::make_unique<app::StoreSaveJob>(session, request),
      [](app::Job& job) { return static_cast<app::StoreSaveJob&>(job).summary; }, totalItems, parent);
  dialog.setStartLine(saveStartLine(request));
  return dialog.run();
}

}  // namespace qm::ui
