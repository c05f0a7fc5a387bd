#include "ui/dialogs/find_dialogs.h"

#include "ui/dialogs/find_mailbox_dialog.h"
#include "ui/dialogs/find_message_dialog.h"

namespace qm::ui {

std::optional<std::filesystem::path> StandardSearchDialogs::findMailbox(QWidget* parent) {
  FindMailboxDialog dialog(m_runner, m_messages, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.chosenPath();
}

void StandardSearchDialogs::findMessage(QWidget* parent, const jobs::StoreSession& session,
                                        std::function<void(std::uint64_t nodeId)> open) {
  // The rows are read on the search's thread (a session may be read from
  // any thread, and the job holds its own copy), once per store.
  auto source = [session, cache = m_rows](const jobs::CancelToken& cancel) {
    const std::lock_guard lock(cache->mutex);
    const auto& store = session.store();
    if (cache->rows && cache->store.lock() == store) return cache->rows;
    app::MailSnapshot rows = app::mailSnapshotOf(session, cancel);
    if (cancel.cancelled()) return rows;  // cut short: not kept
    cache->store = store;
    cache->rows = rows;
    return rows;
  };
  FindMessageDialog dialog(m_runner, m_messages, std::move(source), parent);
  dialog.setOpenHandler(std::move(open));
  dialog.setBusyCheck(m_busy);
  dialog.setSaveHandler([this, parent, session](std::uint64_t node, jobs::SaveTarget target) {
    m_save.saveSingleItem(parent, session, node, target);
  });
  dialog.exec();
}

}  // namespace qm::ui
