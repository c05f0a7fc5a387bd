// The program's main window as the user gets it: the real source, save,
// search and mailbox dialogs, the mail lists, the reading pane and the
// folder pages, plugged into a MainWindow.  Declare it after the window:
// it goes first, and puts the window's stand-ins back as it goes.
#pragma once

#include <QSettings>
#include <memory>

#include "ui/dialogs/find_dialogs.h"
#include "ui/dialogs/remote_target_dialogs.h"
#include "ui/dialogs/standard_dialogs.h"
#include "ui/frame/main_window.h"
#include "ui/views/calendar_views.h"
#include "ui/views/contact_cards.h"
#include "ui/views/notes.h"
#include "ui/views/task_journal.h"

namespace qm::app {
class Application;
class MessageService;
}  // namespace qm::app

namespace qm::ui {

class WindowParts {
 public:
  WindowParts(app::Application& app, app::MessageService& messages, MainWindow& window);
  ~WindowParts();
  WindowParts(const WindowParts&) = delete;
  WindowParts& operator=(const WindowParts&) = delete;

 private:
  void connectCalendar();

  MainWindow& m_window;
  std::unique_ptr<QSettings> m_settings;
  StandardRemoteTargetDialogs m_remote;
  StandardSaveDialogs m_save;
  StandardSearchDialogs m_search;
  StandardSourceDialogs m_source;
  // The pages' widgets belong to the window once plugged in.
  CalendarPage m_calendar;
  ContactCardsPage m_contacts;
  TaskJournalPage m_tasks;
  NotesPage m_notes;
  TaskJournalPage m_journal;
  // The Calendar tab's commands, on the calendar page's planner.
  CalendarActions m_calendarActions;
};

}  // namespace qm::ui
