/*
 * Implements the window's source, save and search dialog interfaces with plain Qt file choosers,
 * one progress dialog and message-service notices. Long work goes through the application's job
 * runner, and each job is waited for with a local event loop. Its result is read in the finish
 * callback before the runner frees it. selectMailbox resets the host before the traverse and hands
 * back the opened session. runSave feeds progress events into its dialog and stops jobs on cancel,
 * and showSaveResult turns the summary into a notice.
 */
#include "ui/frame/stand_in_dialogs.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QProgressDialog>

#include "app/application.h"
#include "app/job_runner.h"
#include "app/services.h"
#include "app/store_jobs.h"

namespace qm::ui {

namespace {

// Goes through std::string, whose bytes QString::fromStdString reads as UTF-8.
QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Runs the job and waits for it with a local event loop; `done` reads its
// result on the UI thread before the job is freed.
void runAndWait(app::JobRunner& runner, std::unique_ptr<app::Job> job, const std::function<void(app::Job&)>& done) {
  // The finish handler is installed before the runner takes ownership of the job. `loop` lives on
  // this stack frame until exec returns, and the wait ends only when that handler runs.
  QEventLoop loop;
  job->onFinished = [&](app::Job& finished) {
    done(finished);
    loop.quit();
  };
  runner.start(std::move(job));
  loop.exec();
}

convert::StoreKind storeKindOf(store::LayoutKind layout) {
  // Only the ANSI layout maps to the 32-bit kind; any other layout is treated as the 64-bit
  // Unicode kind.
  return layout == store::LayoutKind::Ansi ? convert::StoreKind::Ansi32 : convert::StoreKind::Unicode64;
}

}  // namespace

StandInDialogs::StandInDialogs(app::Application& app, app::MessageService& messages)
    : m_app(app), m_messages(messages) {}

SelectMailboxResult StandInDialogs::selectMailbox(QWidget* parent, SelectMailboxHost& host,
                                                  const SelectMailboxRequest& request) {
  SelectMailboxResult result;
  std::filesystem::path path = request.previousPath;
  // With auto start no chooser is shown and previousPath is opened as it is. A cancelled chooser
  // returns at once with kind NotStarted and an empty sourcePath, and the host is left untouched.
  if (!request.autoStartAdvanceScan) {
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Select Outlook Mailbox"),
                                                        qpath(request.previousPath),
                                                        QStringLiteral("Outlook data files (*.ost *.pst);;All files (*)"));
    if (chosen.isEmpty()) return result;
    path = chosen.toStdString();
  }
  // The host forgets the previous run and turns to page 0 before the traverse starts, so any
  // reason row added below lands in a fresh log.
  host.resetScanState();
  host.showFirstPage();
  result.sourcePath = path;
  result.advanceScan = request.autoStartAdvanceScan;
  auto job = std::make_unique<app::TraverseJob>(path, m_app.settings().openOptions(result.advanceScan));
  runAndWait(m_app.jobs(), std::move(job), [&](app::Job& finished) {
    auto& traverse = static_cast<app::TraverseJob&>(finished);
    // The session is moved out of the job inside the finish callback, because the job is freed
    // afterwards. Without a session, the traverse's reason goes to the run log, but only if it is
    // non-empty.
    if (traverse.session) {
      result.kind = SelectMailboxResult::Kind::Opened;
      result.storeKind = storeKindOf(traverse.session->layout());
      result.session = std::move(traverse.session);
    } else {
      result.kind = SelectMailboxResult::Kind::NoIndex;
      if (!traverse.reason.empty()) host.addLogRow(traverse.reason);
    }
  });
  return result;
}

std::optional<jobs::SaveRequest> StandInDialogs::chooseSaveOptions(QWidget* parent, const SaveOptionsInput& input) {
  // For example, destination /data/out and baseName mail suggest /data/out/mail.pst.
  const std::filesystem::path suggested = input.destination / (input.baseName + ".pst");
  const QString chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Converted File"), qpath(suggested),
                                                      QStringLiteral("Outlook data file (*.pst)"));
  if (chosen.isEmpty()) return std::nullopt;
  // Starts from the previous request so its other fields carry over, then always forces a Unicode
  // PST written to the chosen file.
  jobs::SaveRequest request = input.previous;
  request.target = jobs::SaveTarget::Pst;
  request.layout = jobs::PstLayout::Unicode;
  request.destination = chosen.toStdString();
  return request;
}

bool StandInDialogs::confirmAnsiOversize(QWidget*, const jobs::SaveRequest&, std::uint64_t) {
  // The parent, request and size are not consulted, so every call asks the same question; only a
  // Yes answer returns true.
  return m_messages.ask({0,
                         "Size of selected file is more than 1.9 GB. An ANSI PST may not hold all of it.\n\n"
                         "Do you want to continue?",
                         app::IconKind::Warning, app::Buttons::YesNo}) == app::Answer::Yes;
}

jobs::SaveSummary StandInDialogs::runSave(QWidget* parent, const jobs::StoreSession& session,
                                          const jobs::SaveRequest& request, std::uint64_t totalItems) {
  // QProgressDialog ranges are int, so counts are clamped to INT32_MAX. For example, 3,000,000,000
  // items give a maximum of 2,147,483,647, and done values are clamped the same way.
  QProgressDialog progress(QStringLiteral("Saving..."), QStringLiteral("Stop"), 0,
                           static_cast<int>(std::min<std::uint64_t>(totalItems, INT32_MAX)), parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  auto job = std::make_unique<app::SaveJob>(session, request);
  // Each batch is scanned for progress events only; other event kinds are ignored here.
  job->onEvents = [&progress](const app::ReportBatch& batch) {
    for (const auto& event : batch)
      if (const auto* p = std::get_if<app::event::Progress>(&event))
        progress.setValue(static_cast<int>(std::min<std::uint64_t>(p->done, INT32_MAX)));
  };
  jobs::SaveSummary summary;
  // Stop asks the runner to stop all of its jobs, not only this save. The wait still ends only
  // once the job reports finished, and then summary is filled from it.
  QObject::connect(&progress, &QProgressDialog::canceled, &progress, [this] { m_app.jobs().stopAll(); });
  runAndWait(m_app.jobs(), std::move(job),
             [&](app::Job& finished) { summary = static_cast<app::SaveJob&>(finished).summary; });
  return summary;
}

void StandInDialogs::showSaveResult(QWidget*, const jobs::SaveRequest& request, const jobs::SaveSummary& summary) {
  std::string text;
  app::IconKind icon = app::IconKind::Information;
  // Cases are checked in order. A cancelled save comes first. Any other incomplete save shows its
  // error text, or a generic one when that is empty, with an error icon. A PST save then names its
  // file, and any other save names its output folder.
  if (summary.outcome == jobs::SaveOutcome::Cancelled) {
    text = "The save was stopped.";
  } else if (!summary.completed()) {
    text = summary.error.empty() ? std::string("The save failed.") : summary.error;
    icon = app::IconKind::Error;
  } else if (request.target == jobs::SaveTarget::Pst) {
    text = "File saved at : \n\n" + request.destination.string();
  } else {
    text = "Selected messages saved successfully.\n\n" + summary.outputRoot.string();
  }
  m_messages.ask({0, text, icon, app::Buttons::Ok});
}

void StandInDialogs::saveSingleItem(QWidget* parent, const jobs::StoreSession& session, std::uint64_t nodeId,
                                    jobs::SaveTarget target) {
  // No start folder is given. The request carries only target, destination and the one node id,
  // leaving its other fields at their defaults, and progress counts a single item.
  const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Save Selected Item"));
  if (folder.isEmpty()) return;
  jobs::SaveRequest request;
  request.target = target;
  request.destination = folder.toStdString();
  request.items = {nodeId};
  showSaveResult(parent, request, runSave(parent, session, request, 1));
}

std::optional<std::filesystem::path> StandInDialogs::chooseCsvFolder(QWidget* parent,
                                                                     const std::filesystem::path& start) {
  const QString folder =
      QFileDialog::getExistingDirectory(parent, QStringLiteral("Save All Contacts as CSV"), qpath(start));
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

std::optional<std::filesystem::path> StandInDialogs::findMailbox(QWidget* parent) {
  const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Find Mailbox"), QString(),
                                                      QStringLiteral("Outlook data files (*.ost *.pst)"));
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

void StandInDialogs::findMessage(QWidget*, const jobs::StoreSession&, app::MailSnapshot,
                                 std::function<void(std::uint64_t)>) {
  m_messages.ask({0, "Find Message is not available in this build.", app::IconKind::Information, app::Buttons::Ok});
}

}  // namespace qm::ui
