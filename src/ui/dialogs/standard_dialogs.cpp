/*
 * Implements the main window's source and save interfaces with the program's real dialogs. Each
 * dialog is created on the stack, run modally, and destroyed when the call returns. The save side
 * keeps two pieces of state. One is the optional run log that failures are added to. The other is
 * the last folder used: runSave sets it for local saves, and saveSingleItem both reads and updates
 * it. showSaveResult first logs a save's failures, then shows a sign-in failure of a mailbox save
 * in its own box, or else the ordinary result notice.
 */
#include "ui/dialogs/standard_dialogs.h"

#include <algorithm>

#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/save_options_dialog.h"
#include "ui/dialogs/save_progress_dialog.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/scan_notice.h"
#include "ui/dialogs/selected_save_dialog.h"

namespace qm::ui {

StandardSourceDialogs::StandardSourceDialogs(app::JobRunner& runner, app::MessageService& messages,
                                             std::uint32_t legacyCodePage, SearchDialogs* search)
    : m_runner(runner), m_messages(messages), m_codePage(legacyCodePage), m_search(search) {}

SelectMailboxResult StandardSourceDialogs::selectMailbox(QWidget* parent, SelectMailboxHost& host,
                                                         const SelectMailboxRequest& request) {
  // The public `jobs` member supplies the probe and traverse jobs, so whatever was assigned to it
  // before this call is what the dialog runs.
  SelectMailboxDialog dialog(m_runner, m_messages, host, request, jobs, m_codePage, parent);
  // The handler captures the dialog by reference, so it may only be called while run() is
  // executing, which is the dialog's whole life here. With no search dialogs, no handler is set at
  // all.
  if (m_search) dialog.setFindMailboxHandler([this, &dialog] { return m_search->findMailbox(&dialog); });
  return dialog.run();
}

void StandardSourceDialogs::showScanNotice(QWidget* parent) {
  ScanNotice notice(parent);
  notice.exec();
}

StandardSaveDialogs::StandardSaveDialogs(app::JobRunner& runner, app::MessageService& messages,
                                         RemoteTargetDialogs* remote)
    : m_runner(runner), m_messages(messages), m_remote(remote) {}

std::optional<jobs::SaveRequest> StandardSaveDialogs::chooseSaveOptions(QWidget* parent,
                                                                        const SaveOptionsInput& input) {
  SaveOptionsDialog dialog(input, m_messages, m_remote, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.request();
}

// The size check itself is in needsAnsiOversizeWarning. When a warning is due, the question goes
// through the message service, and only an Ok answer lets the save go on.
bool StandardSaveDialogs::confirmAnsiOversize(QWidget*, const jobs::SaveRequest& request, std::uint64_t sourceSize) {
  if (!needsAnsiOversizeWarning(request, sourceSize)) return true;
  const auto answer = askUser(m_messages, 0,
                              QStringLiteral("Size of selected OST file is more than 1.9 GB. An ANSI PST holds at "
                                             "most 2 GB: choose the Unicode PST format for proper and complete "
                                             "conversion of file."),
                              app::IconKind::Warning, app::Buttons::ContinueAbort);
  return answer == app::Answer::Ok;
}

jobs::SaveSummary StandardSaveDialogs::runSave(QWidget* parent, const jobs::StoreSession& session,
                                               const jobs::SaveRequest& request, std::uint64_t totalItems) {
  // A mail saved after this save starts where this one went.
  if (!jobs::isRemoteTarget(request.target) && !request.destination.empty()) m_lastItemFolder = request.destination;
  // The remembered folder is updated before the save runs, so it holds even if the save then
  // fails.
  return SaveProgressDialog::runSave(parent, m_runner, m_messages, session, request, totalItems);
}

std::optional<app::UserMessage> remoteFailureMessage(const jobs::SaveRequest& request,
                                                     const jobs::SaveSummary& summary) {
  // setUpFailureOf decides whether this is a save that never started; for every other result the
  // function returns nullopt here.
  auto failure = setUpFailureOf(request, summary);
  if (!failure) return std::nullopt;
  // The error holds the fixed text and the reason below it: both are shown.
  if (summary.error.size() > failure->text.size() && summary.error.rfind(failure->text, 0) == 0)
    failure->text = summary.error;
  // rfind with position 0 is a prefix test. The fuller error replaces the fixed text only when it
  // starts with that text and is strictly longer. An error that is equal, shorter or different
  // leaves the fixed text as it is.
  return failure;
}

void logSaveFailures(app::RunLog& log, const jobs::SaveRequest& request, const jobs::SaveSummary& summary) {
  // Only failures of kind "failed" become log rows; any other kind in summary.failures is left
  // out.
  std::vector<app::SaveFailureRow> rows;
  for (const auto& f : summary.failures)
    if (f.kind == "failed") rows.push_back({f.nodeId, f.reason});
  // A row with node id 0 stands for the save as a whole.
  const bool wholeSave = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.nodeId == 0; });
  // A failed outcome with no whole-save row gets one. Its text is the summary's error, or a fixed
  // sentence when that is empty, so a failed save always leaves a whole-save row in the log.
  if (summary.outcome == jobs::SaveOutcome::Failed && !wholeSave)
    rows.push_back({0, summary.error.empty() ? std::string("The save failed.") : summary.error});
  // The two mailbox targets are headed as exports; every other target is headed as a save.
  const bool remote = request.target == jobs::SaveTarget::Office365 || request.target == jobs::SaveTarget::Exchange;
  app::addSaveFailureRows(log, remote ? QStringLiteral("Export failed") : QStringLiteral("Save failed"), rows);
}

void StandardSaveDialogs::showSaveResult(QWidget* parent, const jobs::SaveRequest& request,
                                         const jobs::SaveSummary& summary) {
  // Logging comes first, so a failure is recorded even when it is then shown in a box instead of
  // the notice.
  if (m_log) logSaveFailures(*m_log, request, summary);
  if (const auto failure = remoteFailureMessage(request, summary)) {
    askUser(m_messages, failure->stringId, QString::fromStdString(failure->text), failure->icon, failure->buttons);
    return;
  }
  ui::showSaveResult(parent, request, summary);
}

void StandardSaveDialogs::saveSingleItem(QWidget* parent, const jobs::StoreSession& session, std::uint64_t nodeId,
                                         jobs::SaveTarget target) {
  // The folder of the last save, else the store's own folder.
  DestinationDialog destination(m_lastItemFolder.empty() ? session.path().parent_path() : m_lastItemFolder, m_messages,
                                parent);
  if (destination.exec() != QDialog::Accepted) return;
  const ItemDestination chosen = destination.destination();
  // The chosen folder is remembered as soon as the destination is accepted, before the save runs,
  // so the next single-item save starts there even if this one fails.
  m_lastItemFolder = chosen.folder;
  SelectedSaveDialog dialog(m_runner, m_messages,
                            SelectedSaveDialog::makeJob(session, nodeId, target, chosen.folder, chosen.naming),
                            &SelectedSaveDialog::summaryOf, parent);
  dialog.run();
  if (m_log) {
    // Only the target is filled in, because logSaveFailures reads nothing else from the request:
    // it uses it only to choose between the export and save headings.
    jobs::SaveRequest request;
    request.target = target;
    logSaveFailures(*m_log, request, dialog.summary());
  }
}

std::optional<std::filesystem::path> StandardSaveDialogs::chooseCsvFolder(QWidget* parent,
                                                                          const std::filesystem::path& start) {
  CsvDestinationDialog dialog(start, m_messages, parent);
  // Cancelling or closing the folder dialog gives nullopt; otherwise the folder chosen in it is
  // returned.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.folder();
}

}  // namespace qm::ui
