#include "ui/frame/window_parts.h"

#include "app/application.h"
#include "mailstore/profile/profile_registry.h"
#include "ui/views/mail_list.h"
#include "ui/views/reading_pane.h"
#include "ui/views/scan_list.h"

namespace qm::ui {

WindowParts::WindowParts(app::Application& app, app::MessageService& messages, MainWindow& window)
    : m_window(window),
      m_settings(app.openSettings()),
      m_remote(messages, mailstore::ProfileRegistry(), StandardRemoteTargetDialogs::caFileSetting(*m_settings)),
      m_save(app.jobs(), messages, &m_remote),
      m_search(app.jobs(), messages, m_save),
      m_source(app.jobs(), messages, app.settings().legacyCodePage, &m_search),
      m_calendar(app.calendarOptions()),
      m_tasks(TaskJournalKind::Task),
      m_journal(TaskJournalKind::Journal) {
  m_remote.useSettings(m_settings.get());
  m_save.setRunLog(&app.runLog());
  window.setSourceDialogs(&m_source);
  window.setSaveDialogs(&m_save);
  window.setSearchDialogs(&m_search);
  // The list and pane widgets become the window's children.
  window.setScanListPage(new ScanListView(&window));
  auto* mailList = new MailListView(m_settings.get(), &window);
  // "Save as MSG/EML/RTF/HTML/PDF" of a row's menu.
  mailList->saveRequested = [&window](std::uint64_t nodeId, int format) { window.saveSelectedItems(nodeId, format); };
  window.setMailListPage(mailList);
  auto* readingPane = new ReadingPane(&window);
  readingPane->setMessageService(&messages);
  window.setReadingPane(readingPane, readingPane);
  window.setFolderPage(MainWindow::CalendarPage, &m_calendar);
  window.setFolderPage(MainWindow::ContactsPage, &m_contacts);
  window.setFolderPage(MainWindow::TasksPage, &m_tasks);
  window.setFolderPage(MainWindow::NotesPage, &m_notes);
  window.setFolderPage(MainWindow::JournalPage, &m_journal);
  // Items of the typed folders open in their popups, read from the window's store.
  const ItemOpenContext open{&app.jobs(), [&window] { return window.frameState().source.session; },
                             [&app] { return app.tempDir() ? app.tempDir()->path() : std::filesystem::path(); },
                             &messages};
  m_calendar.setOpenContext(open);
  m_contacts.setOpenContext(open);
  m_tasks.setOpenContext(open);
  m_notes.setOpenContext(open);
  m_journal.setOpenContext(open);
}

WindowParts::~WindowParts() {
  m_window.setSourceDialogs(nullptr);
  m_window.setSaveDialogs(nullptr);
  m_window.setSearchDialogs(nullptr);
}

}  // namespace qm::ui
