// Minimal dialogs behind the window's interfaces, used until the full select,
// save options and find dialogs are plugged in: file choosers, a Unicode PST
// (or files in a chosen folder), a plain progress box and plain notices.
#pragma once

#include "ui/frame/window_interfaces.h"

namespace qm::app {
class Application;
class Job;
class MessageService;
}  // namespace qm::app

namespace qm::ui {

class StandInDialogs final : public SourceDialogs, public SaveDialogs, public SearchDialogs {
 public:
  StandInDialogs(app::Application& app, app::MessageService& messages);

  // SourceDialogs
  SelectMailboxResult selectMailbox(QWidget* parent, SelectMailboxHost& host,
                                    const SelectMailboxRequest& request) override;
  // SaveDialogs
  std::optional<jobs::SaveRequest> chooseSaveOptions(QWidget* parent, const SaveOptionsInput& input) override;
  bool confirmAnsiOversize(QWidget* parent, const jobs::SaveRequest& request, std::uint64_t sourceSize) override;
  jobs::SaveSummary runSave(QWidget* parent, const jobs::StoreSession& session, const jobs::SaveRequest& request,
                            std::uint64_t totalItems) override;
  void showSaveResult(QWidget* parent, const jobs::SaveRequest& request, const jobs::SaveSummary& summary) override;
  void saveSingleItem(QWidget* parent, const jobs::StoreSession& session, std::uint64_t nodeId,
                      jobs::SaveTarget target) override;
  std::optional<std::filesystem::path> chooseCsvFolder(QWidget* parent, const std::filesystem::path& start) override;
  // SearchDialogs
  std::optional<std::filesystem::path> findMailbox(QWidget* parent) override;
  void findMessage(QWidget* parent, const jobs::StoreSession& session, app::MailSnapshot mails,
                   std::function<void(std::uint64_t nodeId)> open) override;

 private:
  app::Application& m_app;
  app::MessageService& m_messages;
};

}  // namespace qm::ui
