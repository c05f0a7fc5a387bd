// The window's search dialogs: Find Mailbox and Find Message, run modally.
#pragma once

#include <functional>

#include "app/job_runner.h"
#include "app/mail_search.h"
#include "app/message_service.h"
#include "ui/frame/window_interfaces.h"

namespace qm::ui {

class StandardSearchDialogs final : public SearchDialogs {
 public:
  // `save` saves a found mail as a file; `busy` tells whether a preview or
  // save runs now (a double-click then opens nothing).
  StandardSearchDialogs(app::JobRunner& runner, app::MessageService& messages, SaveDialogs& save,
                        std::function<bool()> busy = {})
      : m_runner(runner), m_messages(messages), m_save(save), m_busy(std::move(busy)) {}

  std::optional<std::filesystem::path> findMailbox(QWidget* parent) override;
  void findMessage(QWidget* parent, const jobs::StoreSession& session, app::MailSnapshot mails,
                   std::function<void(std::uint64_t nodeId)> open) override;

 private:
  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  SaveDialogs& m_save;
  std::function<bool()> m_busy;
};

}  // namespace qm::ui
