// The real dialogs behind the main window's source and save interfaces.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/job_runner.h"
#include "app/message_service.h"
#include "app/run_log.h"
#include "ui/dialogs/select_mailbox_dialog.h"
#include "ui/frame/window_interfaces.h"

namespace qm::ui {

class StandardSourceDialogs final : public SourceDialogs {
 public:
  // `search` (may be null) backs "Find Outlook File".
  StandardSourceDialogs(app::JobRunner& runner, app::MessageService& messages, std::uint32_t legacyCodePage = 0,
                        SearchDialogs* search = nullptr);

  SelectMailboxResult selectMailbox(QWidget* parent, SelectMailboxHost& host,
                                    const SelectMailboxRequest& request) override;
  void showScanNotice(QWidget* parent) override;

  // The probe and traverse jobs the dialog runs (tests hold fakes).
  SelectMailboxJobs jobs = SelectMailboxJobs::standard();

 private:
  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  std::uint32_t m_codePage;
  SearchDialogs* m_search;
};

// The failure message of a mailbox save that never started (nullopt for
// any other result): the fixed sign-in text, then on a line of its own the
// reason the server or the connection gave (an untrusted certificate, the
// server's answer, a time-out).
std::optional<app::UserMessage> remoteFailureMessage(const jobs::SaveRequest& request,
                                                     const jobs::SaveSummary& summary);

// Adds the failures of a save (items a writer could not write, a save that
// failed as a whole) to `log`.
void logSaveFailures(app::RunLog& log, const jobs::SaveRequest& request, const jobs::SaveSummary& summary);

class StandardSaveDialogs final : public SaveDialogs {
 public:
  // `remote` (may be null: the exports are not offered yet) asks for the
  // mailbox targets.
  StandardSaveDialogs(app::JobRunner& runner, app::MessageService& messages, RemoteTargetDialogs* remote = nullptr);

  std::optional<jobs::SaveRequest> chooseSaveOptions(QWidget* parent, const SaveOptionsInput& input) override;
  bool confirmAnsiOversize(QWidget* parent, const jobs::SaveRequest& request, std::uint64_t sourceSize) override;
  jobs::SaveSummary runSave(QWidget* parent, const jobs::StoreSession& session, const jobs::SaveRequest& request,
                            std::uint64_t totalItems) override;
  void showSaveResult(QWidget* parent, const jobs::SaveRequest& request, const jobs::SaveSummary& summary) override;
  void saveSingleItem(QWidget* parent, const jobs::StoreSession& session, std::uint64_t nodeId,
                      jobs::SaveTarget target) override;
  std::optional<std::filesystem::path> chooseCsvFolder(QWidget* parent, const std::filesystem::path& start) override;

  // The run log the failures of saves and exports are added to (may be null).
  void setRunLog(app::RunLog* log) { m_log = log; }

 private:
  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  RemoteTargetDialogs* m_remote;
  app::RunLog* m_log = nullptr;
  std::filesystem::path m_lastItemFolder;
};

}  // namespace qm::ui
