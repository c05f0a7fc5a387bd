#include "ui/frame/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <system_error>

#include "app/application.h"
#include "app/help_topic.h"
#include "app/job_runner.h"
#include "app/run_log.h"
#include "app/run_temp_dir.h"
#include "app/scan_log.h"
#include "app/services.h"
#include "app/store_jobs.h"
#include "app/update/desktop_opener.h"
#include "base/file_time.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/update_wizard.h"
#include "ui/frame/dialog_placement.h"
#include "ui/frame/month_calendar.h"
#include "ui/views/empty_state.h"
#include "ui/views/preview_popup.h"
#include "ui/views/view_icons.h"
#include "ui/views/window_themes.h"
#include "ui/frame/run_log_dialog.h"

namespace qm::ui {

namespace {

using store::ItemClassCode;

const char* const kStopText =
    "Do you want to stop the current process?\n\nThis process cannot be resumed from current state and has to be "
    "restarted.";
const char* const kStopBeforeExitText =
    "You need to first stop currently running process before exiting application. \n\n Do you want to stop the "
    "current process?";
const char* const kExitText = "Do you want to exit?";
const char* const kAdvanceScanText =
    "'Advance Scan' uses a different scanning procedure and works in approximately 5% of cases. \n\nDo you want to "
    "scan selected OST file using 'Advance Scan'?";

app::UserMessage question(int id, const char* text) {
  return {id, text, app::IconKind::Question, app::Buttons::YesNo};
}

// The calendar modes' pictures; "GoTo" (4) a jump to a day.
QIcon calendarModeIcon(int mode) {
  static const char* const names[] = {"view-calendar-day", "view-calendar-workweek", "view-calendar-week",
                                      "view-calendar-month", "go-jump"};
  return viewIcon(QString::fromLatin1(names[mode >= 0 && mode <= 4 ? mode : 3]));
}

// The pictures of the ribbon's commands.
QIcon commandIcon(int which) {
  static const char* const names[] = {
      "document-open",           // 0 select
      "document-save",           // 1 save
      "view-refresh",            // 2 advance scan
      "application-exit",        // 3 exit
      "view-split-left-right",   // 4 reading pane
      "document-properties",     // 5 log
      "edit-find",               // 6 find
      "system-software-update",  // 7 update
      "view-calendar-month",     // 8 calendar modes
      "help-browser",            // 9 help
      "help-about",              // 10 about
      "help-browser",            // 11 links
      "x-office-spreadsheet",    // 12 contacts csv
  };
  const int count = static_cast<int>(sizeof(names) / sizeof(names[0]));
  return viewIcon(QString::fromLatin1(names[which >= 0 && which < count ? which : 0]));
}

// The navigation pane's page of a folder kind, and its central page.
int navPageOf(FolderKind kind) {
  switch (kind) {
    case FolderKind::Calendar: return MainWindow::NavCalendar;
    case FolderKind::Contacts: return MainWindow::NavContacts;
    case FolderKind::Tasks: return MainWindow::NavTasks;
    case FolderKind::Notes: return MainWindow::NavNotes;
    case FolderKind::Journal: return MainWindow::NavJournal;
    case FolderKind::Mail: break;
  }
  return MainWindow::NavMail;
}

FolderKind kindOfNavPage(int nav) {
  switch (nav) {
    case MainWindow::NavCalendar: return FolderKind::Calendar;
    case MainWindow::NavContacts: return FolderKind::Contacts;
    case MainWindow::NavTasks: return FolderKind::Tasks;
    case MainWindow::NavNotes: return FolderKind::Notes;
    case MainWindow::NavJournal: return FolderKind::Journal;
    default: return FolderKind::Mail;
  }
}

// Index into FrameState::itemCounts: mails, contacts and lists,
// appointments, tasks, journal entries, notes.
int countSlotOf(ItemClassCode code) {
  switch (code) {
    case ItemClassCode::Mail: return 0;
    case ItemClassCode::Contact:
    case ItemClassCode::DistList: return 1;
    case ItemClassCode::Appointment: return 2;
    case ItemClassCode::Task: return 3;
    case ItemClassCode::Journal: return 4;
    case ItemClassCode::StickyNote: return 5;
    default: return -1;
  }
}

// The count slot each navigation page shows.
constexpr std::array<int, MainWindow::NavCount> kNavCountSlot{0, 2, 1, 3, 5, 4};
const std::array<const char*, MainWindow::NavCount> kNavNames{"Mail", "Calendar", "Contacts", "Tasks", "Notes",
                                                              "Journal"};

// Names too long for the dock end in "…" (the tooltip holds the whole
// name); the root's source path loses its middle, so the file name stays.
class FolderNameDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = index.data(FolderTreeModel::IsRootRole).toBool() ? Qt::ElideMiddle : Qt::ElideRight;
  }
};

// The bar above the page buttons: dragged down it folds the lowest large
// buttons into the small row, dragged up it brings them back, one button
// height a step.
class NavigationGrip final : public QWidget {
 public:
  NavigationGrip(std::function<int()> shown, std::function<int()> step, std::function<void(int)> show,
                 QWidget* parent)
      : QWidget(parent), m_shown(std::move(shown)), m_step(std::move(step)), m_show(std::move(show)) {
    setObjectName(QStringLiteral("navigationGrip"));
    setCursor(Qt::SizeVerCursor);
    setFixedHeight(7);
    setToolTip(QStringLiteral("Drag to show more or fewer page buttons"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    const int y = height() / 2;
    for (int x = width() / 2 - 12; x <= width() / 2 + 12; x += 4) p.drawPoint(x, y);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressY = event->globalPosition().toPoint().y();
    m_pressShown = m_shown();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (m_pressY < 0) return;
    const int step = std::max(1, m_step());
    const int moved = event->globalPosition().toPoint().y() - m_pressY;
    m_show(m_pressShown - moved / step);
  }
  void mouseReleaseEvent(QMouseEvent*) override { m_pressY = -1; }

 private:
  std::function<int()> m_shown;
  std::function<int()> m_step;
  std::function<void(int)> m_show;
  int m_pressY = -1;
  int m_pressShown = 0;
};

QString summaryOf(const jobs::ItemRow& row) {
  QString text = QString::fromStdString(std::string(store::itemClassName(row.classCode)));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  text += QStringLiteral("\n\n%1").arg(QString::fromStdString(row.subject));
  if (!row.messageClass.empty()) text += QStringLiteral("\nClass: %1").arg(QString::fromStdString(row.messageClass));
  return text;
}

}  // namespace

MainWindow::MainWindow(app::Application& app, app::MessageService& messages, QWidget* parent)
    : QMainWindow(parent),
      m_app(app),
      m_messages(messages) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Quillmark"));
  m_readingPaneRight = app.settings().view.mailView == 1;

  buildRibbon();
  buildPages();
  buildNavigation();
  buildStatusBar();
  // A first start follows the desktop's light or dark preference.
  applyTheme(app.settings().view.themeChosen ? app.settings().view.theme : desktopTheme());
  switchPage(ScanPage);
  updateEnables();
  DialogPlacement::install(this);
}

MainWindow::~MainWindow() = default;

// --- Building ---------------------------------------------------------------

QAction* MainWindow::addCommand(const QString& objectName, const QString& text, const QString& tip, int icon) {
  auto* action = new QAction(commandIcon(icon), text, this);
  action->setObjectName(objectName);
  action->setToolTip(tip);
  action->setStatusTip(tip);
  m_actions[objectName] = action;
  return action;
}

void MainWindow::buildRibbon() {
  QAction* select = addCommand(QStringLiteral("selectMailboxAction"), QStringLiteral("Select Outlook Mailbox"),
                               QStringLiteral("Open Outlook File to Convert"), 0);
  QAction* advance =
      addCommand(QStringLiteral("advanceScanAction"), QStringLiteral("Advance Scan"), QStringLiteral("Advance Scan"), 2);
  QAction* save = addCommand(QStringLiteral("saveAction"), QStringLiteral("Save Converted File"),
                             QStringLiteral("Save Converted File"), 1);
  QAction* find =
      addCommand(QStringLiteral("findMessageAction"), QStringLiteral("Find Message"), QStringLiteral("Find Message"), 6);
  QAction* pane = addCommand(QStringLiteral("switchReadingPaneAction"), QStringLiteral("Switch Reading Pane"),
                             QStringLiteral("Switch Reading Pane"), 4);
  QAction* log =
      addCommand(QStringLiteral("logReportAction"), QStringLiteral("Log Report"), QStringLiteral("View Log Report"), 5);
  QAction* csv = addCommand(QStringLiteral("saveContactsCsvAction"), QStringLiteral("Save All Contacts as CSV"),
                            QStringLiteral("Save All Contacts as CSV"), 12);
  QAction* update = addCommand(QStringLiteral("updateWizardAction"), QStringLiteral("Update Wizard"),
                               QStringLiteral("Update Wizard"), 7);
  QAction* help = addCommand(QStringLiteral("helpTopicsAction"), QStringLiteral("Help Topics"),
                             QStringLiteral("View Help Topics"), 9);
  QAction* support =
      addCommand(QStringLiteral("supportAction"), QStringLiteral("Support"), QStringLiteral("View Support Section"), 11);
  QAction* knowledge = addCommand(QStringLiteral("knowledgebaseAction"), QStringLiteral("Knowledgebase"),
                                  QStringLiteral("View Knowledgebase Section"), 11);
  QAction* enquiry =
      addCommand(QStringLiteral("enquiryAction"), QStringLiteral("Enquiry"), QStringLiteral("Submit a Ticket"), 11);
  QAction* about =
      addCommand(QStringLiteral("aboutAction"), QStringLiteral("About"), QStringLiteral("About Quillmark"), 10);
  QAction* exit = addCommand(QStringLiteral("exitAction"), QStringLiteral("Exit"), QStringLiteral("Exit"), 3);

  connect(select, &QAction::triggered, this, &MainWindow::selectMailbox);
  connect(advance, &QAction::triggered, this, &MainWindow::advanceScan);
  connect(save, &QAction::triggered, this, &MainWindow::saveConvertedFile);
  connect(find, &QAction::triggered, this, &MainWindow::findMessage);
  connect(pane, &QAction::triggered, this, &MainWindow::switchReadingPane);
  connect(log, &QAction::triggered, this, &MainWindow::showRunLog);
  connect(csv, &QAction::triggered, this, &MainWindow::saveAllContactsAsCsv);
  connect(update, &QAction::triggered, this, &MainWindow::updateWizard);
  connect(help, &QAction::triggered, this, &MainWindow::showHelpTopics);
  connect(about, &QAction::triggered, this, &MainWindow::showAbout);
  connect(exit, &QAction::triggered, this, &MainWindow::exitCommand);
  // The usual keys.  The window holds these actions too, so their keys work
  // whichever ribbon tab is showing.
  select->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  help->setShortcut(QKeySequence(Qt::Key_F1));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  addActions({select, find, save, help, exit});
  // No link is configured in this build: their buttons stay hidden.
  for (QAction* link : {support, knowledge, enquiry}) link->setVisible(false);

  m_ribbon = new QTabWidget(this);
  m_ribbon->setObjectName(QStringLiteral("ribbon"));
  m_ribbon->setDocumentMode(false);
  auto addTab = [this](const QString& name, std::initializer_list<QAction*> actions) {
    auto* bar = new QToolBar(name, m_ribbon);
    bar->setObjectName(name.toLower() + QStringLiteral("Panel"));
    bar->setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    for (QAction* action : actions) bar->addAction(action);
    m_ribbon->addTab(bar, name);
    return bar;
  };
  addTab(QStringLiteral("File"), {select, advance, save, find});
  addTab(QStringLiteral("View"), {pane, log});
  addTab(QStringLiteral("Tools"), {csv, update});
  QToolBar* calendar = addTab(QStringLiteral("Calendar"), {});
  const std::array<const char*, 4> modes{"Day", "Work Week", "Week", "Month"};
  auto* modeGroup = new QActionGroup(this);
  for (int i = 0; i < 4; ++i) {
    QAction* mode = addCommand(QStringLiteral("calendarMode%1Action").arg(i), QString::fromLatin1(modes[i]),
                               QString::fromLatin1(modes[i]), 8);
    mode->setIcon(calendarModeIcon(i));
    mode->setCheckable(true);
    mode->setChecked(m_app.calendarOptions().viewType == i);
    modeGroup->addAction(mode);
    connect(mode, &QAction::triggered, this, [this, i] { m_app.calendarOptions().viewType = i; });
    calendar->addAction(mode);
  }
  auto* goTo = new QToolButton(calendar);
  goTo->setObjectName(QStringLiteral("goToButton"));
  goTo->setText(QStringLiteral("GoTo"));
  goTo->setIcon(calendarModeIcon(4));
  goTo->setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
  goTo->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  goTo->setPopupMode(QToolButton::InstantPopup);
  // The calendar page's commands act on its planner (connected where the
  // page is plugged in).
  auto* goToMenu = new QMenu(goTo);
  goToMenu->setObjectName(QStringLiteral("goToMenu"));
  goToMenu->addAction(QStringLiteral("Today"))->setObjectName(QStringLiteral("goToTodayAction"));
  goToMenu->addAction(QStringLiteral("Go to Date"))->setObjectName(QStringLiteral("goToDateAction"));
  goTo->setMenu(goToMenu);
  calendar->addWidget(goTo);
  addTab(QStringLiteral("Help"), {help, support, knowledge, enquiry, about});

  // The application button and the Style menu sit on the tab row.
  auto* mainMenu = new QToolButton(m_ribbon);
  mainMenu->setObjectName(QStringLiteral("mainMenuButton"));
  mainMenu->setText(QStringLiteral("Main Menu"));
  mainMenu->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(mainMenu);
  menu->setObjectName(QStringLiteral("mainMenu"));
  menu->addAction(select);
  menu->addAction(save);
  menu->addSeparator();
  menu->addAction(exit);
  mainMenu->setMenu(menu);
  m_ribbon->setCornerWidget(mainMenu, Qt::TopLeftCorner);

  auto* style = new QToolButton(m_ribbon);
  style->setObjectName(QStringLiteral("styleButton"));
  style->setText(QStringLiteral("Style"));
  style->setToolTip(QStringLiteral("Modify Visual Style"));
  style->setPopupMode(QToolButton::InstantPopup);
  auto* styleMenu = new QMenu(style);
  styleMenu->setObjectName(QStringLiteral("styleMenu"));
  m_themes = new QActionGroup(this);
  m_themes->setExclusive(true);
  for (int i = 0; i < kThemeCount; ++i) {
    QAction* theme = styleMenu->addAction(themeName(i));
    theme->setObjectName(QStringLiteral("theme%1Action").arg(i));
    theme->setCheckable(true);
    m_themes->addAction(theme);
    connect(theme, &QAction::triggered, this, [this, i] { applyTheme(i); });
  }
  style->setMenu(styleMenu);
  m_ribbon->setCornerWidget(style, Qt::TopRightCorner);
  m_ribbon->setFixedHeight(m_ribbon->sizeHint().height());

  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("ribbonArea"));
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_ribbon);
  setMenuWidget(area);
}

void MainWindow::buildPages() {
  m_pages = new QStackedWidget(this);
  m_pages->setObjectName(QStringLiteral("pages"));
  // Each page's slot stays empty until its view is plugged in.
  m_pages->addWidget(new QWidget(m_pages));

  m_mailSplitter = new QSplitter(m_readingPaneRight ? Qt::Horizontal : Qt::Vertical, m_pages);
  m_mailSplitter->setObjectName(QStringLiteral("mailSplitter"));
  m_mailSplitter->setHandleWidth(5);
  m_mailSplitter->setChildrenCollapsible(false);
  m_mailSplitter->addWidget(new QWidget(m_mailSplitter));
  m_mailSplitter->addWidget(new QWidget(m_mailSplitter));
  // The list keeps a third, the reading pane two thirds, through resizes.
  m_mailSplitter->setStretchFactor(0, 1);
  m_mailSplitter->setStretchFactor(1, 2);
  m_mailSplitter->installEventFilter(this);
  m_pages->addWidget(m_mailSplitter);

  for (int page = CalendarPage; page < PageCount; ++page) m_pages->addWidget(new QWidget(m_pages));
  setCentralWidget(m_pages);
}

void MainWindow::buildNavigation() {
  auto* dock = new QDockWidget(QStringLiteral("Shortcuts"), this);
  dock->setObjectName(QStringLiteral("navigationPane"));
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setAllowedAreas(Qt::LeftDockWidgetArea);
  auto* body = new QWidget(dock);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_navPages = new QStackedWidget(body);
  m_navPages->setObjectName(QStringLiteral("navigationPages"));
  // Mail: the folder tree.
  m_tree = new QTreeView(m_navPages);
  m_tree->setObjectName(QStringLiteral("folderTree"));
  m_tree->setModel(&m_folders);
  m_tree->setHeaderHidden(true);
  m_tree->setUniformRowHeights(true);
  // The names fit the dock's width: long ones are elided, whole in their tooltip.
  m_tree->header()->setStretchLastSection(true);
  m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setTextElideMode(Qt::ElideRight);
  m_tree->setItemDelegate(new FolderNameDelegate(m_tree));
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->viewport()->installEventFilter(this);
  m_tree->installEventFilter(this);
  new EmptyState(m_tree, QString::fromLatin1(kNoMailboxText));
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { folderChosen(current); });
  m_navPages->addWidget(m_tree);

  for (int nav = NavCalendar; nav < NavCount; ++nav) {
    auto* page = new QWidget(m_navPages);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    if (nav == NavCalendar) {
      m_calendar = new MonthCalendar(page);
      const int first = m_app.calendarOptions().firstDayOfWeek;
      if (first >= 1 && first <= 7) m_calendar->setFirstDayOfWeek(static_cast<Qt::DayOfWeek>(first));
      pageLayout->addWidget(m_calendar);
    }
    // The lists' captions, as the program has always named them (two blanks in three).
    static constexpr std::array<const char*, NavCount> kListCaptions{
        "", "Calendar Folder:", "Contacts Folder:", "Tasks  Folder:", "Notes  Folder:", "Journal  Folder:"};
    auto* caption = new QLabel(QString::fromLatin1(kListCaptions[static_cast<std::size_t>(nav)]), page);
    caption->setObjectName(QStringLiteral("folderListCaption%1").arg(nav));
    caption->setProperty("class", QStringLiteral("folderListCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* list = new QListWidget(page);
    list->setObjectName(QStringLiteral("folderList%1").arg(nav));
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      showFolder(item->data(Qt::UserRole).value<quint64>());
    });
    pageLayout->addWidget(caption);
    pageLayout->addWidget(list, 1);
    m_folderLists[static_cast<std::size_t>(nav)] = list;
    m_folderListCaptions[static_cast<std::size_t>(nav)] = caption;
    m_navPages->addWidget(page);
  }
  layout->addWidget(m_navPages, 1);

  // The user folds page buttons into the small row with the grip above them
  // or their menu; the tree gets the room.
  layout->addWidget(new NavigationGrip([this] { return m_largeNavButtons; },
                                       [this] { return m_navButtons->button(NavMail)->sizeHint().height() + 1; },
                                       [this](int count) { setNavigationButtonLimit(count); }, body));
  auto* buttons = new QWidget(body);
  buttons->setObjectName(QStringLiteral("navigationButtons"));
  auto* buttonLayout = new QVBoxLayout(buttons);
  buttonLayout->setContentsMargins(2, 0, 2, 2);
  buttonLayout->setSpacing(1);
  m_navButtons = new QButtonGroup(this);
  m_navButtons->setExclusive(true);
  const std::array<FolderIcon, NavCount> icons{FolderIcon::Inbox, FolderIcon::Calendar, FolderIcon::Contacts,
                                               FolderIcon::Tasks, FolderIcon::Notes, FolderIcon::Journal};
  for (int nav = 0; nav < NavCount; ++nav) {
    auto* button = new QToolButton(buttons);
    button->setObjectName(QStringLiteral("navButton%1").arg(nav));
    button->setText(QString::fromLatin1(kNavNames[static_cast<std::size_t>(nav)]));
    button->setIcon(FolderTreeModel::iconFor(icons[static_cast<std::size_t>(nav)]));
    button->setIconSize(QSize(kListIconSize, kListIconSize));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    m_navButtons->addButton(button, nav);
    buttonLayout->addWidget(button);
  }
  m_navButtons->button(NavMail)->setChecked(true);
  connect(m_navButtons, &QButtonGroup::idClicked, this, [this](int nav) {
    if (!activateNavigationPage(nav)) m_navButtons->button(m_navPages->currentIndex())->setChecked(true);
  });
  layout->addWidget(buttons);

  // Pages whose large button is hidden keep a small one in the bottom row.
  auto* small = new QWidget(body);
  small->setObjectName(QStringLiteral("navigationSmallButtons"));
  auto* smallLayout = new QHBoxLayout(small);
  smallLayout->setContentsMargins(2, 0, 2, 2);
  smallLayout->setSpacing(1);
  smallLayout->addStretch();
  for (int nav = 0; nav < NavCount; ++nav) {
    auto* button = new QToolButton(small);
    button->setObjectName(QStringLiteral("navSmallButton%1").arg(nav));
    button->setIcon(FolderTreeModel::iconFor(icons[static_cast<std::size_t>(nav)]));
    button->setIconSize(QSize(kListIconSize, kListIconSize));
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(kNavNames[static_cast<std::size_t>(nav)]));
    button->hide();
    connect(button, &QToolButton::clicked, this, [this, nav] { activateNavigationPage(nav); });
    smallLayout->addWidget(button);
    m_navSmallButtons[static_cast<std::size_t>(nav)] = button;
  }
  layout->addWidget(small);
  for (QWidget* area : {buttons, small}) {
    area->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(area, &QWidget::customContextMenuRequested, this, [this, area](const QPoint& at) {
      QMenu menu;
      QAction* more = menu.addAction(QStringLiteral("Show More Buttons"));
      QAction* fewer = menu.addAction(QStringLiteral("Show Fewer Buttons"));
      more->setEnabled(m_largeNavButtons < m_navPageButtons);
      fewer->setEnabled(m_largeNavButtons > 0);
      QAction* chosen = menu.exec(area->mapToGlobal(at));
      if (chosen == more) setNavigationButtonLimit(m_largeNavButtons + 1);
      if (chosen == fewer) setNavigationButtonLimit(m_largeNavButtons - 1);
    });
  }
  setLargeNavigationButtons(NavCount);

  dock->setWidget(body);
  // Wide enough for the usual folder names with their counts where an OST
  // keeps them: "Deleted Items (12345)", bold as a folder with unread items
  // is, under the store, its top folder and IPM_SUBTREE, after the branch
  // mark and the check box; beside the month calendar.
  QFont bold = m_tree->font();
  bold.setBold(true);
  const int nameWidth = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Deleted Items (12345)"));
  const int checkWidth = m_tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_tree);
  const int width = std::max(260, nameWidth + 4 * m_tree->indentation() + checkWidth + kListIconSize + 48);
  dock->setMinimumWidth(220);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  m_folderPane = dock;
  m_folderPaneWidth = width;
  resizeDocks({dock}, {width}, Qt::Horizontal);
}

void MainWindow::buildStatusBar() {
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  m_statusText = new QLabel(statusBar());
  m_statusText->setObjectName(QStringLiteral("statusText"));
  m_statusText->setMinimumWidth(m_statusText->fontMetrics().horizontalAdvance(
      QStringLiteral("Repairing Mails of Folder: Top of Information Folder")));
  m_progress = new QProgressBar(statusBar());
  m_progress->setObjectName(QStringLiteral("scanProgress"));
  m_progress->setRange(0, 100);
  m_progress->setFixedWidth(300);
  m_progress->setTextVisible(false);
  m_stopButton = new QToolButton(statusBar());
  m_stopButton->setObjectName(QStringLiteral("stopButton"));
  m_stopButton->setText(QStringLiteral("Stop"));
  m_stopButton->setIcon(viewIcon(QStringLiteral("process-stop")));
  m_stopButton->setIconSize(QSize(kListIconSize, kListIconSize));
  m_stopButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(m_stopButton, &QToolButton::clicked, this, &MainWindow::stop);
  m_saveButton = new QToolButton(statusBar());
  m_saveButton->setObjectName(QStringLiteral("statusSaveButton"));
  m_saveButton->setDefaultAction(m_actions.at(QStringLiteral("saveAction")));
  m_saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_saveButton->setIconSize(QSize(kListIconSize, kListIconSize));
  statusBar()->addWidget(m_statusText, 1);
  statusBar()->addWidget(m_progress);
  statusBar()->addWidget(m_stopButton);
  statusBar()->addPermanentWidget(m_saveButton);
  resetStatusBar();
  m_saveButton->hide();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  sizeMailSplitter(false);
}

// The folder pane's width is given once the window is wide enough for it (it
// starts small and is sized by the desktop after it shows); after that the
// user's width stays.
void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (m_folderPaneSized || !m_folderPane || width() < 3 * m_folderPaneWidth) return;
  if (property("layoutRestored").toBool()) {
    m_folderPaneSized = true;
    return;
  }
  m_folderPaneSized = true;
  QTimer::singleShot(0, this, [this] { resizeDocks({m_folderPane}, {m_folderPaneWidth}, Qt::Horizontal); });
}

// The list takes a third of the splitter, the reading pane the rest; the
// stretch factors keep that share through resizes.
void MainWindow::sizeMailSplitter(bool force) {
  if (m_splitterSized && !force) return;
  const bool right = m_mailSplitter->orientation() == Qt::Horizontal;
  const int total = right ? m_mailSplitter->width() : m_mailSplitter->height();
  if (total < 30 || !m_mailSplitter->isVisible()) return;  // not laid out yet
  m_splitterSized = true;
  m_mailSplitter->setSizes({total / 3, total - total / 3});
}

// --- Plug-ins -----------------------------------------------------------------

void MainWindow::setSourceDialogs(SourceDialogs* dialogs) { m_sourceDialogs = dialogs; }
void MainWindow::setSaveDialogs(SaveDialogs* dialogs) { m_saveDialogs = dialogs; }
void MainWindow::setSearchDialogs(SearchDialogs* dialogs) { m_searchDialogs = dialogs; }

bool MainWindow::partsPlugged() const {
  return m_sourceDialogs && m_saveDialogs && m_searchDialogs && m_scanList && m_mailList && m_readingPane &&
         std::all_of(m_folderPages.begin() + CalendarPage, m_folderPages.end(), [](FolderPage* p) { return p; });
}

void MainWindow::setScanListPage(ScanListPage* page) {
  if (!page) return;
  QWidget* old = m_pages->widget(ScanPage);
  m_pages->removeWidget(old);
  if (!m_scanList) old->deleteLater();
  m_pages->insertWidget(ScanPage, page->widget());
  m_scanList = page;
  m_scanList->rowActivated = nullptr;
}

// The splitter's two slots are replaced in place: an insert would leave the
// slot's stand-in in the splitter (an empty third pane) until it is deleted.
void MainWindow::setMailListPage(ScanListPage* page) {
  if (!page) return;
  QWidget* old = m_mailSplitter->replaceWidget(0, page->widget());
  if (old && !m_mailList) old->deleteLater();
  m_mailList = page;
  m_mailList->rowActivated = [this](const jobs::ItemRow& row) { rowActivated(row); };
}

void MainWindow::setReadingPane(ReadingPaneSink* sink, QWidget* widget) {
  if (!sink || !widget) return;
  QWidget* old = m_mailSplitter->replaceWidget(1, widget);
  if (old && !m_readingPane) old->deleteLater();
  m_readingPane = sink;
}

void MainWindow::setFolderPage(Page page, FolderPage* view) {
  if (page < CalendarPage || page >= PageCount || !view) return;
  QWidget* old = m_pages->widget(page);
  m_pages->removeWidget(old);
  if (!m_folderPages[static_cast<std::size_t>(page)]) old->deleteLater();
  m_pages->insertWidget(page, view->widget());
  m_folderPages[static_cast<std::size_t>(page)] = view;
}

// --- Scan -----------------------------------------------------------------------

void MainWindow::startup(const std::optional<QString>& file) {
  if (file) m_lastPath = file->toStdString();
  whenOnScreen([this] { selectMailbox(); });
}

// A maximised window gets its size from the window manager after the program
// has shown it; a dialog opened before that would be centred on the window's
// first, smaller place (the screen's top left).  The step waits for the
// window to be on screen, or a while when the desktop never shows it.
void MainWindow::whenOnScreen(std::function<void()> step) {
  QWindow* handle = windowHandle();
  if (!handle || !isVisible() || handle->isExposed()) {
    QTimer::singleShot(0, this, std::move(step));
    return;
  }
  m_onScreenStep = std::move(step);
  handle->installEventFilter(this);
  QTimer::singleShot(kOnScreenWaitMs, this, [this] { runOnScreenStep(); });
}

void MainWindow::runOnScreenStep() {
  if (windowHandle()) windowHandle()->removeEventFilter(this);
  if (!m_onScreenStep) return;
  auto step = std::move(m_onScreenStep);
  m_onScreenStep = nullptr;
  step();
}

void MainWindow::selectMailbox() { runSelect(false); }

void MainWindow::advanceScan() {
  if (!app::enablesFor(m_state).advanceScan) return;
  if (m_messages.ask(question(254, kAdvanceScanText)) != app::Answer::Yes) return;
  runSelect(true);
}

void MainWindow::runSelect(bool advance) {
  if (!app::enablesFor(m_state).selectMailbox) return;
  Q_ASSERT(partsPlugged());
  if (!partsPlugged()) return;
  SelectMailboxRequest request;
  request.previousPath = advance ? m_state.source.path : m_lastPath;
  request.autoStartAdvanceScan = advance;
  SelectMailboxResult result = m_sourceDialogs->selectMailbox(this, *this, request);
  switch (result.kind) {
    case SelectMailboxResult::Kind::NotStarted: return;
    case SelectMailboxResult::Kind::NoIndex:
      m_state.traverseRan = true;
      if (!result.sourcePath.empty()) m_lastPath = result.sourcePath;
      // A failed B-tree walk does not leave Advance Scan chosen.
      if (result.advanceScan || advance) m_state.source.advanceScan = false;
      m_messages.ask({113, "No record found.", app::IconKind::Error, app::Buttons::Ok});
      updateEnables();
      return;
    case SelectMailboxResult::Kind::Opened:
      if (!result.session) return;
      startScan(result);
      return;
  }
}

void MainWindow::startScan(SelectMailboxResult& result) {
  m_lastPath = result.sourcePath;
  // A save of the newly opened store starts in its own folder.
  m_lastDestination.clear();
  m_state.traverseRan = true;
  m_state.source.path = result.sourcePath;
  m_state.source.kind = result.storeKind;
  m_state.source.advanceScan = result.advanceScan;
  m_state.source.session = std::move(result.session);
  // The state is set before the job starts: the job's first events find it.
  m_state.scanRunning = true;
  m_state.scanDone = false;
  m_folders.setInteractive(false);
  updateEnables();
  if (m_app.runLog().empty()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_state.source.path, ec);
    m_app.runLog().addHeaderRows(QString::fromStdString(m_state.source.path.string()),
                                 app::formatByteSize(ec ? 0 : static_cast<std::int64_t>(size)), app::scanTimeText());
  }
  m_folders.reset(QString::fromStdString(m_state.source.path.string()));
  m_scan.clear();
  switchPage(ScanPage);
  auto job = std::make_unique<app::ScanJob>(*m_state.source.session);
  job->onEvents = [this](const app::ReportBatch& batch) { applyEvents(batch); };
  job->onFinished = [this](app::Job& finished) { scanEnded(static_cast<app::ScanJob&>(finished)); };
  m_scanJob = m_app.jobs().start(std::move(job));
}

void MainWindow::applyEvents(const app::ReportBatch& batch) {
  m_state.logRowCount += app::logScanEvents(m_app.runLog(), batch);
  auto flushRows = [this] {
    if (m_pendingRows.empty()) return;
    m_scanList->appendRows(m_pendingRows);
    m_pendingRows.clear();
  };
  for (const app::ReportEvent& event : batch) {
    if (const auto* root = std::get_if<app::event::TreeRoot>(&event)) {
      flushRows();
      const QString path = root->sourcePath.empty() ? QString::fromStdString(m_state.source.path.string())
                                                    : QString::fromStdString(root->sourcePath);
      m_folders.reset(path, root->ipmSubtree);
      m_scan.clear();
      m_tree->expand(m_folders.rootIndex());
    } else if (const auto* found = std::get_if<app::event::FolderFound>(&event)) {
      flushRows();
      const QModelIndex index = m_folders.addFolder(found->folder);
      m_scan.addFolder(found->folder);
      selectInTree(index);
    } else if (const auto* converting = std::get_if<app::event::ConvertingFolder>(&event)) {
      setStatusText(converting->name ? QStringLiteral("Converting Mails of Folder: %1")
                                           .arg(QString::fromStdString(*converting->name))
                                     : QStringLiteral("Converting mails of folder: Lost&Found"));
    } else if (const auto* select = std::get_if<app::event::SelectFolder>(&event)) {
      flushRows();
      selectInTree(m_folders.indexOf(select->folderId));
    } else if (std::holds_alternative<app::event::ClearScanList>(event)) {
      m_pendingRows.clear();
      m_scanList->clearRows();
    } else if (const auto* listed = std::get_if<app::event::ItemListed>(&event)) {
      m_pendingRows.push_back(listed->row);
      itemListed(*listed);
    } else if (const auto* notice = std::get_if<app::event::Notice>(&event)) {
      setStatusText(QString::fromStdString(notice->text));
    }
  }
  flushRows();
}

void MainWindow::itemListed(const app::event::ItemListed& listed) {
  const jobs::ItemRow& row = listed.row;
  if (const ScanFolderEntry* placed = m_scan.place(row, listed.record)) m_folders.setCount(placed->id, placed->count);
  const int slot = countSlotOf(row.classCode);
  if (slot >= 0) {
    ++m_state.itemCounts[static_cast<std::size_t>(slot)];
    std::uint64_t sum = 0;
    for (std::uint64_t c : m_state.itemCounts) sum += c;
    if (sum % 500 == 0) updateCaptions();
  }
  // The progress bar moves one step per 500 items and starts again every 50,000.
  if (m_state.progressCount < 5) {
    m_progress->show();
    m_stopButton->show();
  }
  ++m_state.progressCount;
  if (m_state.progressCount / 500 == 100) {
    m_progress->setValue(0);
    m_state.progressCount = 0;
  }
  if (m_state.progressCount % 500 == 0) m_progress->setValue(static_cast<int>(m_state.progressCount / 500));
}

void MainWindow::scanEnded(app::ScanJob& job) {
  m_scanJob = 0;
  m_state.scanRunning = false;
  m_state.scanDone = true;
  m_addresses = job.addresses;
  app::logScanEnd(m_app.runLog(), job.outcome);
  resetStatusBar();
  updateCaptions();
  m_saveButton->show();
  if (m_state.exitRequested) {
    updateEnables();
    // Closed during the scan: the exit question comes now.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  setTreeUsable();
  selectDefaultFolder();
  m_sourceDialogs->showScanNotice(this);
  showScanLosses(job.summary);
  updateEnables();
  Q_EMIT scanFinished();
}

// A scan that could not read everything says so after its notice: how many
// items were read only in part and how many could not be read at all.
void MainWindow::showScanLosses(const jobs::ScanSummary& summary) {
  if (summary.recoveredInPart == 0 && summary.failedItems == 0) return;
  std::string text = "Not every item of this file could be read in full:\n";
  if (summary.recoveredInPart > 0) {
    text += '\n';
    text += std::to_string(summary.recoveredInPart);
    text += summary.recoveredInPart == 1 ? " item was read only in part." : " items were read only in part.";
  }
  if (summary.failedItems > 0) {
    text += '\n';
    text += std::to_string(summary.failedItems);
    text += summary.failedItems == 1 ? " item could not be read and is lost." : " items could not be read and are lost.";
  }
  text += "\n\nThe Log Report (View tab) names each of them.";
  m_messages.ask({0, text, app::IconKind::Warning, app::Buttons::Ok});
}

void MainWindow::showHelpTopics() {
  if (app::openHelpTopic(kGuideTopic)) return;
  m_messages.ask({0,
                  "The help page could not be opened:\n" +
                      app::helpTopicUrl(kGuideTopic).toLocalFile().toStdString(),
                  app::IconKind::Warning, app::Buttons::Ok});
}

void MainWindow::showAbout() {
  ui::AboutInfo info;
  info.version = QString::fromUtf8(app::build::kVersion);
  info.dataFolder = app::Application::dataFolder();
  // Window-modal but not blocking: the window keeps handling its jobs' events.
  auto* about = new ui::AboutDialog(std::move(info), this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->open();
}

void MainWindow::setUpdateWizard(const UpdateWizardSetup& setup, app::update::DesktopOpener* opener) {
  m_updateSetup = std::make_unique<UpdateWizardSetup>(setup);
  m_updateOpener = opener;
}

void MainWindow::updateWizard() {
  if (!app::enablesFor(m_state).selectMailbox || m_closing) return;
  const UpdateWizardSetup setup =
      m_updateSetup ? *m_updateSetup : UpdateWizardSetup::fromSettings(m_app.settings().update);
  app::update::SystemDesktopOpener system;
  app::update::DesktopOpener& opener = m_updateOpener ? *m_updateOpener : system;
  // The package's handler installs it once this program has ended.
  if (runUpdateWizard(this, setup, m_messages, opener) == UpdateCommandResult::HandedOver) exitNow();
}

void MainWindow::updateCaptions() {
  for (int nav = 0; nav < NavCount; ++nav) {
    const std::uint64_t count = m_state.itemCounts[static_cast<std::size_t>(kNavCountSlot[static_cast<std::size_t>(nav)])];
    QString caption = QString::fromLatin1(kNavNames[static_cast<std::size_t>(nav)]);
    if (count > 0) caption += QStringLiteral(" (%1)").arg(count);  // no digit grouping
    m_navButtons->button(nav)->setText(caption);
    m_navSmallButtons[static_cast<std::size_t>(nav)]->setToolTip(caption);
  }
}

void MainWindow::setNavigationButtonLimit(int limit) {
  // Unfolded to the page's own count is unfolded on every page.
  m_navButtonLimit = limit >= m_navPageButtons ? int(NavCount) : std::max(0, limit);
  setLargeNavigationButtons(m_navPageButtons);
}

void MainWindow::setLargeNavigationButtons(int count) {
  m_navPageButtons = std::clamp(count, 0, int(NavCount));
  m_largeNavButtons = std::min(m_navPageButtons, m_navButtonLimit);
  for (int nav = 0; nav < NavCount; ++nav) {
    const bool large = nav < m_largeNavButtons;
    m_navButtons->button(nav)->setVisible(large);
    m_navSmallButtons[static_cast<std::size_t>(nav)]->setVisible(!large);
  }
  m_navSmallButtons[0]->parentWidget()->setVisible(m_largeNavButtons < NavCount);
}

void MainWindow::showNavigationPage(int nav) {
  m_navPages->setCurrentIndex(nav);
  m_navButtons->button(nav)->setChecked(true);
}

QString MainWindow::navigationCaption(int navPage) const {
  QAbstractButton* button = m_navButtons->button(navPage);
  return button ? button->text() : QString();
}

void MainWindow::resetStatusBar() {
  m_statusText->clear();
  m_progress->setValue(0);
  m_progress->hide();
  m_stopButton->hide();
}

void MainWindow::setStatusText(const QString& text) { m_statusText->setText(text); }

// --- Enables and busy state ----------------------------------------------------

bool MainWindow::jobRunning() const { return m_state.scanRunning || m_state.saveRunning || m_state.itemJobRunning; }
bool MainWindow::busy() const { return m_state.saveRunning || m_state.itemJobRunning || m_state.scanRunning; }

void MainWindow::updateEnables() {
  const app::CommandEnables e = app::enablesFor(m_state);
  auto set = [this](const char* name, bool on) {
    if (auto it = m_actions.find(QString::fromLatin1(name)); it != m_actions.end()) it->second->setEnabled(on);
  };
  set("selectMailboxAction", e.selectMailbox);
  set("updateWizardAction", e.selectMailbox);
  set("saveAction", e.save);
  set("saveContactsCsvAction", e.save);
  set("logReportAction", e.logReport);
  set("findMessageAction", e.find);
  set("switchReadingPaneAction", e.readingPaneToggle);
  set("advanceScanAction", e.advanceScan);
  setTreeUsable();
}

void MainWindow::setTreeUsable() {
  const bool loaded = m_state.scanDone && !busy();
  m_folders.setInteractive(loaded);
  // Grey while an item or save job runs; a scan fills it live.
  const bool disabled = m_state.saveRunning || m_state.itemJobRunning;
  m_tree->setEnabled(!disabled);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (m_onScreenStep && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
    QTimer::singleShot(0, this, [this] { runOnScreenStep(); });
  if (watched == m_mailSplitter && event->type() == QEvent::Resize) sizeMailSplitter(false);
  if (m_tree && (watched == m_tree->viewport() || watched == m_tree)) {
    const bool loaded = m_state.scanDone && !busy();
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
        // Before a scan has completed and while a job runs the tree takes no
        // clicks or keys: it neither selects, expands nor checks.
        if (!loaded) return true;
        break;
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Browsing ----------------------------------------------------------------------

void MainWindow::selectInTree(const QModelIndex& index) {
  if (!index.isValid()) return;
  for (QModelIndex up = index; up.isValid(); up = up.parent()) m_tree->expand(up);
  if (m_tree->currentIndex() == index) {
    folderChosen(index);
    return;
  }
  m_tree->setCurrentIndex(index);
}

void MainWindow::selectDefaultFolder() {
  m_scanList->clearRows();
  const auto inbox = m_scan.inboxFolder();
  selectInTree(inbox ? m_folders.indexOf(*inbox) : m_folders.rootIndex());
}

void MainWindow::folderChosen(const QModelIndex& index) {
  if (!m_state.scanDone || busy()) return;
  m_treeDrivenSwitch = true;
  m_readingPane->clearItem();
  const auto id = m_folders.folderIdOf(index);
  if (!id) {
    showRoot();
    return;
  }
  // A calendar with appointments brings up the month calendar and its marks
  // in the navigation pane, from the tree too.
  const ScanFolderEntry* entry = m_scan.folder(*id);
  const bool calendar = entry && entry->kind == FolderKind::Calendar && !entry->records.empty();
  if (calendar) m_treeDrivenSwitch = false;
  showFolder(*id);
  if (calendar && currentPage() == CalendarPage) m_ribbon->setCurrentIndex(kCalendarTab);
}

void MainWindow::showRoot() {
  m_mailList->clearRows();
  switchPage(MailPage);
}

void MainWindow::showFolder(std::uint64_t folderId) {
  if (!m_state.scanDone || busy()) return;
  const ScanFolderEntry* entry = m_scan.folder(folderId);
  if (!entry) {
    showRoot();
    return;
  }
  // A typed folder that holds only items of other classes shows them as rows.
  if (entry->kind == FolderKind::Mail || (entry->records.empty() && !entry->rows.empty())) {
    m_mailList->setRows(entry->rows);
    switchPage(MailPage);
    m_mailList->selectFirstRow();
    return;
  }
  showTypedFolder(*entry);
}

void MainWindow::showTypedFolder(const ScanFolderEntry& entry) {
  const int nav = navPageOf(entry.kind);
  const int page = nav + 1;
  FolderPage* view = m_folderPages[static_cast<std::size_t>(page)];
  view->clear();
  if (entry.kind == FolderKind::Calendar) clearCalendarMarks();
  if (entry.records.empty()) return;
  // Shown from what the scan listed: the store is not read again here.
  if (entry.kind == FolderKind::Calendar) {
    std::vector<QDate> starts;
    for (const preview::ListedRecord& listed : entry.records) {
      const auto* appointment = std::get_if<preview::CalendarEntry>(&listed.details);
      if (!appointment || !appointment->start) continue;
      if (const auto seconds = usableUnixSeconds(*appointment->start))
        starts.push_back(QDateTime::fromSecsSinceEpoch(*seconds).date());
    }
    m_calendar->setMarkedDates(starts);
  }
  view->showFolder(entry.name, entry.records);
  switchPage(page);
}

void MainWindow::clearCalendarMarks() {
  m_calendar->clearMarks();
  m_calendar->clearPicked();
}

void MainWindow::rowActivated(const jobs::ItemRow& row) {
  if (busy() || !m_state.scanDone) return;
  if (row.classCode != ItemClassCode::Mail) {
    // The summary the scan listed; an item with none names its kind.
    std::string summary = m_scan.rowSummary(row.nodeId);
    m_readingPane->showText(summary.empty() ? summaryOf(row).toStdString() : summary);
    return;
  }
  if (!m_state.source.session) return;
  m_readingPane->clearItem();
  std::filesystem::path temp;
  if (const app::RunTempDir* dir = m_app.tempDir(); dir && dir->valid()) {
    temp = dir->path();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) std::filesystem::remove_all(entry, ec);
  }
  m_state.itemJobRunning = true;
  updateEnables();
  auto job = std::make_unique<app::PreviewItemJob>(*m_state.source.session, row.nodeId);
  job->onFinished = [this, temp](app::Job& finished) {
    m_previewJob = 0;
    m_state.itemJobRunning = false;
    updateEnables();
    auto& preview = static_cast<app::PreviewItemJob&>(finished);
    if (preview.record) m_readingPane->showItem(*preview.record, temp);
    else m_readingPane->showText("The item could not be read.");
    if (m_state.exitRequested) QTimer::singleShot(0, this, &QWidget::close);
  };
  m_previewJob = m_app.jobs().start(std::move(job));
}

int MainWindow::currentPage() const { return m_pages->currentIndex(); }
int MainWindow::navigationPage() const { return m_navPages->currentIndex(); }

void MainWindow::switchPage(int page) {
  if (page < 0 || page >= PageCount) return;
  // The tree shows beside the scan list and the mail list, the page's own
  // folder list beside the others; a switch a tree click caused leaves the
  // navigation pane as it is.
  if (!m_treeDrivenSwitch) showNavigationPage(page <= MailPage ? NavMail : page - 1);
  // The month calendar needs the room of one large button.
  setLargeNavigationButtons(page == CalendarPage ? NavCount - 1 : NavCount);
  if (page == MailPage) {
    const Qt::Orientation wanted = m_readingPaneRight ? Qt::Horizontal : Qt::Vertical;
    if (m_mailSplitter->orientation() != wanted) {
      m_mailSplitter->setOrientation(wanted);
      sizeMailSplitter(true);
    }
  }
  if (page != CalendarPage) {
    const bool keepView = page == MailPage && m_ribbon->tabText(m_ribbon->currentIndex()) == QStringLiteral("View");
    if (!keepView) m_ribbon->setCurrentIndex(0);
  }
  m_pages->setCurrentIndex(page);
  if (page == MailPage) sizeMailSplitter(false);
  if (page >= CalendarPage) rebuildFolderLists();
  Q_EMIT pageShown(page);
}

void MainWindow::rebuildFolderLists() {
  for (int nav = NavCalendar; nav < NavCount; ++nav) {
    QListWidget* list = m_folderLists[static_cast<std::size_t>(nav)];
    list->clear();
    for (const ScanFolderEntry* entry : m_scan.foldersOfKind(kindOfNavPage(nav))) {
      QString text = QString::fromStdString(entry->name);
      if (entry->count > 0) text += QStringLiteral(" (%1)").arg(entry->count);
      auto* item = new QListWidgetItem(text, list);
      item->setData(Qt::UserRole, QVariant::fromValue<quint64>(entry->id));
    }
  }
}

bool MainWindow::activateNavigationPage(int nav) {
  if (nav < 0 || nav >= NavCount) return false;
  // No page change during the scan or before data is loaded.
  if (m_state.scanRunning || !m_state.scanDone) return false;
  m_treeDrivenSwitch = false;
  showNavigationPage(nav);
  if (nav == NavMail) {
    switchPage(MailPage);
    selectDefaultFolder();
    return true;
  }
  switchPage(nav + 1);
  if (nav == NavCalendar) m_ribbon->setCurrentIndex(kCalendarTab);
  const auto folders = m_scan.foldersOfKind(kindOfNavPage(nav));
  if (!folders.empty()) showFolder(folders.front()->id);
  return true;
}

// --- Saves -------------------------------------------------------------------------

std::uint64_t MainWindow::itemsToSave(const std::unordered_map<std::uint64_t, convert::CheckState>& snapshot) const {
  std::uint64_t total = 0;
  for (const auto& entry : m_scan.folders()) {
    if (!snapshot.empty()) {
      const auto it = snapshot.find(entry->id);
      // A partly checked folder's own items are saved: they count.
      if (it == snapshot.end() || it->second == convert::CheckState::Unchecked) continue;
    }
    total += entry->count;
  }
  return total;
}

void MainWindow::saveConvertedFile() {
  if (!app::enablesFor(m_state).save || !m_state.source.session) return;
  if (m_folders.checkState(m_folders.rootIndex()) == Qt::Unchecked) {
    m_messages.ask({197, "Please select a folder to save.", app::IconKind::Information, app::Buttons::Ok});
    return;
  }
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(m_state.source.path, ec);
  if (ec) {
    m_messages.ask({0, "Error in opening file.", app::IconKind::Error, app::Buttons::Ok});
    return;
  }
  SaveOptionsInput input;
  input.sourcePath = m_state.source.path;
  input.sourceSize = size;
  input.baseName = m_state.source.path.stem().string();
  input.destination = m_lastDestination.empty() ? m_state.source.path.parent_path() : m_lastDestination;
  input.scanAddresses = m_addresses;
  input.previous = m_previousRequest;
  std::optional<jobs::SaveRequest> request = m_saveDialogs->chooseSaveOptions(this, input);
  if (!request) return;
  if (request->target == jobs::SaveTarget::Pst && request->layout == jobs::PstLayout::Ansi &&
      size >= kAnsiWarningBytes && !m_saveDialogs->confirmAnsiOversize(this, *request, size))
    return;
  // The checks as they are now: the save never reads the tree again.
  request->checkedFolders = m_folders.checkSnapshot();
  const std::uint64_t total = itemsToSave(request->checkedFolders);
  runSaveRequest(std::move(*request), total);
}

void MainWindow::saveAllContactsAsCsv() {
  if (!app::enablesFor(m_state).save || !m_state.source.session) return;
  const std::filesystem::path start =
      m_lastDestination.empty() ? m_state.source.path.parent_path() : m_lastDestination;
  const auto folder = m_saveDialogs->chooseCsvFolder(this, start);
  if (!folder) return;
  jobs::SaveRequest request;
  request.target = jobs::SaveTarget::ContactsCsv;
  request.destination = *folder;
  runSaveRequest(std::move(request), m_state.itemCounts[1]);
}

void MainWindow::runSaveRequest(jobs::SaveRequest request, std::uint64_t totalItems) {
  m_previousRequest = request;
  jobs::forgetSecret(m_previousRequest);  // the password stays only with the running save
  m_lastDestination = request.target == jobs::SaveTarget::Pst ? request.destination.parent_path() : request.destination;
  const jobs::StoreSession session = *m_state.source.session;
  m_state.saveRunning = true;
  updateEnables();
  const jobs::SaveSummary summary = m_saveDialogs->runSave(this, session, request, totalItems);
  m_state.saveRunning = false;
  updateEnables();
  m_saveDialogs->showSaveResult(this, request, summary);
  // After a save the next one starts from the other selection.
  if (summary.completed()) m_folders.toggle(m_folders.rootIndex());
  if (m_state.exitRequested) QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::saveSelectedItems(std::uint64_t nodeId, int format) {
  // The right click that opened the row's menu also started reading the row
  // for the reading pane: the save follows once that read has ended.
  if (m_previewJob && !m_state.scanRunning && !m_state.saveRunning) {
    m_app.jobs().whenIdle([this, nodeId, format] {
      QTimer::singleShot(0, this, [this, nodeId, format] { saveSelectedItems(nodeId, format); });
    });
    return;
  }
  if (busy() || !m_state.source.session) return;
  std::optional<jobs::SaveTarget> target;
  for (jobs::SaveTarget t : {jobs::SaveTarget::Msg, jobs::SaveTarget::Eml, jobs::SaveTarget::Rtf,
                             jobs::SaveTarget::Html, jobs::SaveTarget::Pdf})
    if (jobs::singleItemSelection(t) == format) target = t;
  if (!target) return;
  const jobs::StoreSession session = *m_state.source.session;
  m_state.itemJobRunning = true;
  updateEnables();
  m_saveDialogs->saveSingleItem(this, session, nodeId, *target);
  m_state.itemJobRunning = false;
  updateEnables();
}

// --- Small commands ------------------------------------------------------------------

void MainWindow::findMessage() {
  if (!app::enablesFor(m_state).find || !m_state.source.session) return;
  // A found mail opens in a popup above the search, which stays open.
  // The search reads the mail rows the scan listed, not the store.
  m_searchDialogs->findMessage(this, *m_state.source.session, m_scan.mailSnapshot(), [this](std::uint64_t nodeId) {
    if (!m_state.source.session) return;
    const app::RunTempDir* temp = m_app.tempDir();
    QWidget* over = QApplication::activeModalWidget();
    FoundMailPopup popup(&m_app.jobs(), *m_state.source.session, nodeId,
                         temp ? temp->path() : std::filesystem::path(), over ? over : this);
    popup.setMessageService(&m_messages);
    popup.exec();
  });
}

void MainWindow::switchReadingPane() {
  if (currentPage() != MailPage) return;
  m_readingPaneRight = !m_readingPaneRight;
  switchPage(MailPage);
}

void MainWindow::showRunLog() {
  RunLogDialog dialog(m_app.runLog(), m_messages, this);
  dialog.exec();
}

void MainWindow::applyTheme(int theme) {
  if (theme < 0 || theme >= kThemeCount) theme = 0;
  m_theme = theme;
  m_app.settings().view.theme = theme;
  m_app.settings().view.themeChosen = true;
  // The palette reaches every widget and dialog; the style sheet dresses
  // the ribbon and the navigation pane.
  installThemeStyle();
  QApplication::setPalette(themePalette(theme));
  setStyleSheet(themeStyleSheet(theme));
  const auto actions = m_themes->actions();
  if (theme < actions.size()) actions[theme]->setChecked(true);
}

// --- Reset, stop, close and exit -------------------------------------------------------

void MainWindow::resetScanState() {
  m_app.jobs().whenIdle([this] {
    m_app.runLog().clear();
    const bool advance = m_state.source.advanceScan;
    m_state.reset();
    m_state.source.advanceScan = advance;
    m_scan.clear();
    // No root until the next scan names its file: a traverse that finds
    // nothing leaves the tree empty.
    m_folders.clear();
    m_folders.setInteractive(false);
    m_addresses.clear();
    m_pendingRows.clear();
    m_scanList->clearRows();
    m_mailList->clearRows();
    m_readingPane->clearItem();
    for (FolderPage* view : m_folderPages)
      if (view) view->clear();
    for (QListWidget* list : m_folderLists)
      if (list) list->clear();
    clearCalendarMarks();
    m_treeDrivenSwitch = false;
    showNavigationPage(NavMail);
    setLargeNavigationButtons(NavCount);
    updateCaptions();
    resetStatusBar();
    m_saveButton->hide();
    updateEnables();
  });
}

void MainWindow::addLogRow(const std::string& text) { m_app.runLog().addEngineRow(text); }

void MainWindow::addLogEntry(const app::LogRow& row) { m_app.runLog().addRow(row); }

void MainWindow::showFirstPage() { switchPage(ScanPage); }

app::JobId MainWindow::runningJob() const { return m_scanJob ? m_scanJob : m_previewJob; }

void MainWindow::askToStop(int id, const char* text, std::function<void()> confirmed) {
  if (m_askingStop) return;
  m_askingStop = true;
  // The question belongs to the running job: when the job ends first, the
  // box closes unanswered and nothing is stopped.
  m_messages.askFor(runningJob(), question(id, text), [this, confirmed = std::move(confirmed)](app::Answer answer) {
    m_askingStop = false;
    if (answer == app::Answer::Yes && jobRunning()) confirmed();
  });
}

void MainWindow::stop() {
  if (!jobRunning()) return;
  askToStop(135, kStopText, [this] { m_app.jobs().stopAll(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window closes once the jobs have ended; the UI thread never waits.
  if (m_exited) {
    event->accept();
    return;
  }
  event->ignore();
  if (m_closing) return;
  if (jobRunning()) {
    askToStop(323, kStopBeforeExitText, [this] {
      // The job's end closes the window again; the exit question comes then.
      m_state.exitRequested = true;
      m_app.jobs().stopAll();
    });
    return;
  } else {
    m_state.exitRequested = true;
  }
  if (busy() || !m_state.exitRequested) return;
  if (m_messages.ask(question(412, kExitText)) == app::Answer::Yes) {
    exitNow();
    // Ended at once (no job left): this close is the window's last.
    if (m_exited) event->accept();
  } else {
    m_state.exitRequested = false;
  }
}

void MainWindow::exitCommand() {
  if (m_closing) return;
  if (jobRunning()) {
    // Stops the job; the window stays open after it.
    askToStop(323, kStopBeforeExitText, [this] { m_app.jobs().stopAll(); });
    return;
  }
  if (m_messages.ask(question(412, kExitText)) == app::Answer::Yes) exitNow();
}

void MainWindow::exitNow() {
  m_closing = true;
  m_app.settings().view.mailView = m_readingPaneRight ? 1 : 0;
  m_app.jobs().stopAll();
  m_app.jobs().whenIdle([this] {
    // The settings are saved, the lock is released and the event loop is
    // told to end; the window's own close is accepted from now on.
    m_exited = true;
    m_app.shutdown();
    close();
  });
}

}  // namespace qm::ui
