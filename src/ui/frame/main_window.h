// The main window: the ribbon (ribbon.h, built from its table of commands),
// the "Shortcuts" navigation pane (navigation_pane.h), the pages (scan list,
// mail list with reading pane, calendar, contacts, tasks, notes, journal)
// and the status bar with the scan's progress.  The window routes: the
// ribbon's commands run its command functions, the pane's clicks and the
// tree's choices switch its pages.
//
// The window drives the run through the front door and the app shell: it
// asks the source dialogs for a store, runs the scan job and applies its
// events in order, keeps what the scan found (ScanModel, FolderTreeModel),
// routes folder and row choices to the pages, and saves through the save
// dialogs with a snapshot of the tree's checks.  Dialogs and views plug in
// through window_interfaces.h (WindowParts plugs the program's own); the
// window starts no run before every part is in.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/frame_state.h"
#include "app/message_service.h"
#include "app/report_event.h"
#include "ui/frame/window_interfaces.h"
#include "ui/models/folder_tree_model.h"
#include "ui/models/scan_model.h"

class QAction;
class QLabel;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeView;

namespace qm::app {
class Application;
class ScanJob;
namespace update {
class DesktopOpener;
}
}  // namespace qm::app

namespace qm::ui {

class MonthCalendar;
class NavigationPane;
class Ribbon;
struct UpdateWizardSetup;

class MainWindow final : public QMainWindow, public SelectMailboxHost {
  Q_OBJECT
 public:
  // The pages of the central area.
  enum Page { ScanPage = 0, MailPage, CalendarPage, ContactsPage, TasksPage, NotesPage, JournalPage, PageCount };
  // The navigation pane's pages, in the order of its buttons.
  enum NavPage { NavMail = 0, NavCalendar, NavContacts, NavTasks, NavNotes, NavJournal, NavCount };
  static constexpr int kThemeCount = 8;
  // The ribbon's tabs: File, View, Tools, Calendar, Help.
  static constexpr int kCalendarTab = 3;
  // The help topic "Help Topics" opens: the short guide.
  static constexpr int kGuideTopic = 117;
  // The ANSI PST warning starts at 1.9 GiB of source.
  static constexpr std::uint64_t kAnsiWarningBytes = 2'040'109'466;

  MainWindow(app::Application& app, app::MessageService& messages, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What plugs in (not owned).
  void setSourceDialogs(SourceDialogs* dialogs);
  void setSaveDialogs(SaveDialogs* dialogs);
  void setSearchDialogs(SearchDialogs* dialogs);
  void setScanListPage(ScanListPage* page);
  void setMailListPage(ScanListPage* page);
  void setReadingPane(ReadingPaneSink* sink, QWidget* widget);
  void setFolderPage(Page page, FolderPage* view);
  // Every dialog and view is plugged in.
  bool partsPlugged() const;

  // The start-up step: Select Outlook Mailbox, with the file named on the
  // command line in its path box.
  void startup(const std::optional<QString>& file);

  // Commands (ribbon, menus, status bar).
  void selectMailbox();
  void advanceScan();
  void saveConvertedFile();
  void saveAllContactsAsCsv();
  // One item as a file: 1 MSG, 2 EML, 3 RTF, 4 HTML, 5 PDF.
  void saveSelectedItems(std::uint64_t nodeId, jobs::SaveTarget target);
  void stop();
  void exitCommand();
  void switchReadingPane();
  void showRunLog();
  void findMessage();
  // The guide in the browser; a message when its page is missing.
  void showHelpTopics();
  // The About box, window-modal (it opens the licence viewer itself).
  void showAbout();
  // The update wizard; a package it verified goes to the desktop's handler
  // and the program ends as on Exit, without the question.
  void updateWizard();
  // What the update wizard uses instead of this build's server and the
  // desktop (`opener` not owned).
  void setUpdateWizard(const UpdateWizardSetup& setup, app::update::DesktopOpener* opener);
  void applyTheme(int theme);
  // The calendar mode the ribbon's Day .. Month chose (the planner follows
  // through the calendar page's own commands).
  void chooseCalendarMode(int mode);
  // A command of the ribbon by its id (the action's object name).
  QAction* command(const QString& id) const;

  // SelectMailboxHost
  void resetScanState() override;
  void addLogRow(const std::string& text) override;
  void addLogEntry(const app::LogRow& row) override;
  void showFirstPage() override;

  // State, for the views and tests.
  const app::FrameState& frameState() const { return m_state; }
  const ScanModel& scanModel() const { return m_scan; }
  FolderTreeModel& folderModel() { return m_folders; }
  QTreeView* folderTree() const;
  int currentPage() const;
  int navigationPage() const;
  QString navigationCaption(int navPage) const;
  // How many page buttons the navigation pane shows large (the others are
  // small icons below them): five on the calendar page, else six, fewer
  // while the user has folded some (the grip above them, their menu).
  int largeNavigationButtons() const;
  // Folds the page buttons to at most `limit` large ones (the grip and the
  // menu); the page's own count stays the most.
  void setNavigationButtonLimit(int limit);
  QSplitter* mailSplitter() const { return m_mailSplitter; }
  MonthCalendar* monthCalendar() const;
  // The user's choice (Switch Reading Pane); the pane shows on the right
  // only while the mail page is wide enough for the list and the pane.
  bool readingPaneRight() const { return m_readingPaneRight; }
  // The width the reading pane needs beside the list to go there, and the
  // least it keeps once there. The gap lets the window shrink past the point
  // where the pane moves below, so its least width never holds the window.
  static constexpr int kReadingPaneRightWidth = 420;
  static constexpr int kReadingPaneLeastWidth = 240;
  // The width the pages keep beside the folder pane before it gives way.
  static constexpr int kPagesLeastWidth = 560;
  int theme() const { return m_theme; }
  // Shows a navigation page as a click on its button would; false when refused.
  bool activateNavigationPage(int navPage);
  // Shows the folder's items in its page (as a tree click does).
  void showFolder(std::uint64_t folderId);

 Q_SIGNALS:
  void scanFinished();
  void pageShown(int page);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildRibbon();
  void buildNavigation();
  void buildPages();
  void buildStatusBar();
  void sizeMailSplitter(bool force);
  void placeReadingPane();
  void fitFolderPane();
  void runSelect(bool advance);
  void startScan(SelectMailboxResult& result);
  void applyEvents(const app::ReportBatch& batch);
  void scanEnded(app::ScanJob& job);
  void itemListed(const app::event::ItemListed& listed);
  void updateCaptions();
  void updateEnables();
  void resetStatusBar();
  void setStatusText(const QString& text);
  void selectInTree(const QModelIndex& index);
  void selectDefaultFolder();
  void folderChosen(const QModelIndex& index);
  void showRoot();
  void showTypedFolder(const ScanFolderEntry& entry);
  void rowActivated(const jobs::ItemRow& row);
  // The open store's folder, absolute: where saves start before the first.
  std::filesystem::path storeFolder() const;
  void switchPage(int page);
  void rebuildFolderLists();
  void clearCalendarMarks();
  bool jobRunning() const;
  bool busy() const;
  void setTreeUsable();
  void exitNow();
  // Runs `step` once the window is on screen (shown and sized by the desktop).
  void whenOnScreen(std::function<void()> step);
  void runOnScreenStep();
  app::JobId runningJob() const;
  // Asks the stop question `id` for the running job; `confirmed` runs on Yes
  // while the job still runs.
  void askToStop(int id, const char* text, std::function<void()> confirmed);
  void showScanLosses(const jobs::ScanSummary& summary);
  std::uint64_t itemsToSave(const std::unordered_map<std::uint64_t, jobs::CheckState>& snapshot) const;
  void runSaveRequest(jobs::SaveRequest request, std::uint64_t totalItems);

  app::Application& m_app;
  app::MessageService& m_messages;
  app::FrameState m_state;
  ScanModel m_scan;
  FolderTreeModel m_folders;

  SourceDialogs* m_sourceDialogs = nullptr;
  SaveDialogs* m_saveDialogs = nullptr;
  SearchDialogs* m_searchDialogs = nullptr;
  ScanListPage* m_scanList = nullptr;
  ScanListPage* m_mailList = nullptr;
  ReadingPaneSink* m_readingPane = nullptr;
  std::array<FolderPage*, PageCount> m_folderPages{};

  // Ribbon and commands.
  std::unique_ptr<Ribbon> m_commands;
  QTabWidget* m_ribbon = nullptr;
  int m_theme = 0;

  // Navigation pane.
  NavigationPane* m_nav = nullptr;
  // The page switch in hand comes from a tree click: the navigation pane
  // keeps showing the tree.
  bool m_treeDrivenSwitch = false;

  // Pages.
  QStackedWidget* m_pages = nullptr;
  QSplitter* m_mailSplitter = nullptr;
  bool m_readingPaneRight = false;
  bool m_splitterSized = false;
  bool m_folderPaneSized = false;

  // Status bar.
  QLabel* m_statusText = nullptr;
  QProgressBar* m_progress = nullptr;
  QToolButton* m_stopButton = nullptr;
  QToolButton* m_saveButton = nullptr;

  app::JobId m_scanJob = 0;
  app::JobId m_previewJob = 0;
  std::filesystem::path m_lastPath;
  std::filesystem::path m_lastDestination;
  std::set<std::string> m_addresses;
  jobs::SaveRequest m_previousRequest;
  std::vector<jobs::ItemRow> m_pendingRows;
  bool m_closing = false;
  // The exit has saved the settings and asked the event loop to end: the
  // window's close is accepted now.
  bool m_exited = false;
  // The stop question (Stop, or stop before exit) is open.
  bool m_askingStop = false;
  std::unique_ptr<UpdateWizardSetup> m_updateSetup;
  // The step waiting for the window to be on screen, and how long it waits at most.
  std::function<void()> m_onScreenStep;
  static constexpr int kOnScreenWaitMs = 3000;
  app::update::DesktopOpener* m_updateOpener = nullptr;
};

}  // namespace qm::ui
