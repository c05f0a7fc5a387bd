/*
 * Runs the two search dialogs modally on the stack. The mailbox search returns the path chosen
 * with OK, or nothing on cancel. The message search gets the caller's open callback, the busy
 * check and a save handler.
 */
#include "ui/dialogs/find_dialogs.h"

#include "ui/dialogs/find_mailbox_dialog.h"
#include "ui/dialogs/find_message_dialog.h"

namespace qm::ui {

std::optional<std::filesystem::path> StandardSearchDialogs::findMailbox(QWidget* parent) {
  FindMailboxDialog dialog(m_runner, m_messages, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.chosenPath();
}

void StandardSearchDialogs::findMessage(QWidget* parent, const jobs::StoreSession& session, app::MailSnapshot mails,
                                        std::function<void(std::uint64_t nodeId)> open) {
  // Every search reads the same fixed rows; the job holds its own reference.
  auto source = [mails = std::move(mails)](const jobs::CancelToken&) { return mails; };
  FindMessageDialog dialog(m_runner, m_messages, std::move(source), parent);
  dialog.setOpenHandler(std::move(open));
  dialog.setBusyCheck(m_busy);
  // The session is captured by copy. Saving a hit then goes through the shared save dialogs with
  // that session while the dialog is open.
  dialog.setSaveHandler([this, parent, session](std::uint64_t node, jobs::SaveTarget target) {
    m_save.saveSingleItem(parent, session, node, target);
  });
  dialog.exec();
}

}  // namespace qm::ui
