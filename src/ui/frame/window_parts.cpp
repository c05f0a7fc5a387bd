/*
 * Builds the concrete dialogs, views and folder pages and plugs them into a MainWindow. It then
 * wires the window's ribbon calendar commands and month calendar to the calendar page's planner.
 * Members are built in declaration order, and later ones take earlier ones: the remote dialogs
 * read the settings, save takes remote, search takes save, source takes search, and the calendar
 * actions take the calendar page's planner. The destructor unplugs the three dialog interfaces
 * before those members go.
 */
#include "ui/frame/window_parts.h"

#include <QAction>

#include "app/application.h"
#include "jobs/mail_accounts.h"
#include "ui/frame/month_calendar.h"
#include "ui/views/mail_list.h"
#include "ui/views/reading_pane.h"
#include "ui/views/scan_list.h"

namespace qm::ui {

WindowParts::WindowParts(app::Application& app, app::MessageService& messages, MainWindow& window)
    : m_window(window),
      m_settings(app.openSettings()),
      m_remote(messages, jobs::ProfileRegistry(), StandardRemoteTargetDialogs::caFileSetting(*m_settings)),
      m_save(app.jobs(), messages, &m_remote),
      m_search(app.jobs(), messages, m_save),
      m_source(app.jobs(), messages, app.settings().legacyCodePage, &m_search),
      m_calendar(app.calendarOptions()),
      m_tasks(TaskJournalKind::Task),
      m_journal(TaskJournalKind::Journal),
      m_calendarActions(m_calendar.planner(), app.calendarOptions(), app.settings().view) {
  // m_settings keeps ownership; the remote dialogs only receive its raw pointer.
  m_remote.useSettings(m_settings.get());
  m_save.setRunLog(&app.runLog());
  window.setSourceDialogs(&m_source);
  window.setSaveDialogs(&m_save);
  window.setSearchDialogs(&m_search);
  // The list and pane widgets become the window's children.
  window.setScanListPage(new ScanListView(&window));
  auto* mailList = new MailListView(m_settings.get(), &window);
  // "Save as MSG/EML/RTF/HTML/PDF" of a row's menu.
  mailList->saveRequested = [&window](std::uint64_t nodeId, jobs::SaveTarget target) {
    window.saveSelectedItems(nodeId, target);
  };
  // The list counts a store as open exactly when the folder tree has a top row.
  mailList->storeOpen = [&window] { return window.folderModel().rootIndex().isValid(); };
  window.setMailListPage(mailList);
  auto* readingPane = new ReadingPane(&window);
  readingPane->setMessageService(&messages);
  // The one pane object is passed for both of the window's reading-pane parameters.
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
  connectCalendar();
}

// The ribbon's Day / Work Week / Week / Month and GoTo › Today / Go to Date
// act on the planner; the month calendar and the planner follow each other.
void WindowParts::connectCalendar() {
  MainWindow& window = m_window;
  CalendarActions& actions = m_calendarActions;
  // Run from another page, a calendar command shows the calendar first, so
  // that its effect is seen.
  auto toCalendar = [&window] {
    // Navigation is activated only from another page, so a command given on the calendar page does
    // not switch pages again.
    if (window.currentPage() != MainWindow::CalendarPage) window.activateNavigationPage(MainWindow::NavCalendar);
  };
  QAction* const modes[] = {actions.day(), actions.workWeek(), actions.week(), actions.month()};
  for (int i = 0; i < 4; ++i) {
    // Ribbon actions are found by object name, calendarMode0Action to calendarMode3Action, and
    // each index matches modes: 0 day, 1 work week, 2 week, 3 month. A missing action is skipped.
    QAction* ribbon = window.findChild<QAction*>(QStringLiteral("calendarMode%1Action").arg(i));
    if (!ribbon) continue;
    QAction* mode = modes[i];
    QObject::connect(ribbon, &QAction::triggered, mode, [toCalendar, mode] {
      toCalendar();
      mode->trigger();
    });
    // Mode toggles drive the ribbon's check mark in one direction only. The next line copies the
    // current state, since no toggle has fired yet at startup.
    QObject::connect(mode, &QAction::toggled, ribbon, [ribbon](bool on) { ribbon->setChecked(on); });
    ribbon->setChecked(mode->isChecked());
  }
  auto follow = [&window, toCalendar](const char* name, QAction* action) {
    QAction* item = window.findChild<QAction*>(QString::fromLatin1(name));
    if (!item) return;
    QObject::connect(item, &QAction::triggered, action, [toCalendar, action] {
      toCalendar();
      action->trigger();
    });
    // The menu item mirrors the planner action's enabled state through its changed signal, with an
    // initial copy taken just below.
    QObject::connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
    item->setEnabled(action->isEnabled());
  };
  follow("goToTodayAction", actions.today());
  follow("goToDateAction", actions.goToDate());
  QObject::connect(&window, &MainWindow::pageShown, &actions,
                   [&actions](int page) { actions.setCalendarPageShown(page == MainWindow::CalendarPage); });

  MonthCalendar* month = window.monthCalendar();
  PlannerView* planner = &m_calendar.planner();
  QObject::connect(month, &MonthCalendar::rangePicked, &actions, [&actions](QDate first, QDate last) {
    // A picked range with either end invalid is dropped.
    if (first.isValid() && last.isValid()) actions.showRange(first, last);
  });
  // The calendar turns to the month the planner moved to, and tints the days it shows.
  QObject::connect(planner, &PlannerView::periodChanged, month, [month, planner](QDate first, QDate last) {
    month->showPlannerRange(first, last, planner->date());
  });
  QObject::connect(planner, &PlannerView::shownChanged, month, [month, planner] {
    const auto& days = planner->currentLayout().days;
    // An empty layout leaves the month calendar as it is. Otherwise the first and last shown days
    // are passed with an invalid QDate, where periodChanged passes the planner's date instead.
    if (!days.empty()) month->showPlannerRange(days.front(), days.back(), QDate());
  });
  QObject::connect(planner, &PlannerView::appointmentDaysChanged, month, [month](const QList<QDate>& days) {
    // The QList is copied into the std::vector that setMarkedDates takes.
    month->setMarkedDates(std::vector<QDate>(days.begin(), days.end()));
  });
}

WindowParts::~WindowParts() {
  // Only the three dialog interfaces are set to nullptr; the views, pages and connections made in
  // the constructor are left as they are.
  m_window.setSourceDialogs(nullptr);
  m_window.setSaveDialogs(nullptr);
  m_window.setSearchDialogs(nullptr);
}

}  // namespace qm::ui
