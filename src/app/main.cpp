// quillmark [FILE]: the desktop program.  FILE, when given, is the store the
// "Select Outlook Mailbox" step starts with.
#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <csignal>
#include <memory>
#include <optional>

#include "app/application.h"
#include "app/job_runner.h"
#include "app/services.h"
#include "mailstore/profile/profile_registry.h"
#include "ui/dialogs/find_dialogs.h"
#include "ui/dialogs/remote_target_dialogs.h"
#include "ui/dialogs/standard_dialogs.h"
#include "ui/frame/main_window.h"
#include "ui/frame/message_box.h"
#include "ui/views/calendar_views.h"
#include "ui/views/contact_cards.h"
#include "ui/views/mail_list.h"
#include "ui/views/notes.h"
#include "ui/views/reading_pane.h"
#include "ui/views/scan_list.h"
#include "ui/views/task_journal.h"

int main(int argc, char** argv) {
  // A file-size limit must reach a save as EFBIG (a failed save), not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmark"));
  QApplication::setOrganizationName(QStringLiteral("Quillmark"));
  QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
  QApplication::setDesktopFileName(QString::fromLatin1(qm::app::build::kAppId));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(qm::app::build::kAppId)));

  qm::app::Application app;
  qm::ui::DialogMessageService messages;
  if (!app.start(messages)) return 1;
  app.jobs().setMessageService(&messages);

  std::optional<QString> file;
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) file = args.at(1);

  // The dialogs outlive the window that calls them.
  const std::unique_ptr<QSettings> settings = app.openSettings();
  qm::ui::StandardRemoteTargetDialogs remoteDialogs(
      messages, qm::mailstore::ProfileRegistry(), qm::ui::StandardRemoteTargetDialogs::caFileSetting(*settings));
  qm::ui::StandardSaveDialogs saveDialogs(app.jobs(), messages, &remoteDialogs);
  qm::ui::StandardSearchDialogs searchDialogs(app.jobs(), messages, saveDialogs);
  qm::ui::StandardSourceDialogs sourceDialogs(app.jobs(), messages, app.settings().legacyCodePage, &searchDialogs);

  qm::ui::MainWindow window(app, messages);
  window.setSourceDialogs(&sourceDialogs);
  window.setSaveDialogs(&saveDialogs);
  window.setSearchDialogs(&searchDialogs);
  // The list and pane widgets become the window's children; the folder pages
  // are declared after the window, so they go before it and leave their
  // widgets to it.
  window.setScanListPage(new qm::ui::ScanListView(&window));
  window.setMailListPage(new qm::ui::MailListView(settings.get(), &window));
  auto* readingPane = new qm::ui::ReadingPane(&window);
  window.setReadingPane(readingPane, readingPane);
  qm::ui::CalendarPage calendarPage(app.calendarOptions());
  qm::ui::ContactCardsPage contactsPage;
  qm::ui::TaskJournalPage tasksPage(qm::ui::TaskJournalKind::Task);
  qm::ui::NotesPage notesPage;
  qm::ui::TaskJournalPage journalPage(qm::ui::TaskJournalKind::Journal);
  window.setFolderPage(qm::ui::MainWindow::CalendarPage, &calendarPage);
  window.setFolderPage(qm::ui::MainWindow::ContactsPage, &contactsPage);
  window.setFolderPage(qm::ui::MainWindow::TasksPage, &tasksPage);
  window.setFolderPage(qm::ui::MainWindow::NotesPage, &notesPage);
  window.setFolderPage(qm::ui::MainWindow::JournalPage, &journalPage);
  app.setStartupHook([&window](const std::optional<QString>& start) { window.startup(start); });
  app.showMainWindow(window, file);
  return QApplication::exec();
}
