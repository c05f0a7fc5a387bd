/*
 * Builds the ribbon from the `kCommands` table. The constructor first makes one `QAction` per row,
 * owned by the window, with its text, icon, tips, key, visibility and `run` connection.
 * Calendar-mode rows and theme rows go into checkable groups. The tabs, the GoTo menu, the
 * application menu and the Style menu are then filled from those same actions, looked up by object
 * name in `m_actions`. So `m_actions` must be complete before any of them is built, and the
 * table's row order sets the order of every button and menu entry. `showIconsFor` and `checkTheme`
 * later walk the same table and groups.
 */
#include "ui/frame/ribbon.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "ui/frame/main_window.h"
#include "ui/views/view_icons.h"
#include "ui/views/window_themes.h"

namespace qm::ui {

namespace {

// Converted to `int` so it can be ORed with a `Qt::Key` into the table's `int` key field.
constexpr int kCtrl = int(Qt::CTRL);

using P = RibbonPlace;

// The table, in the order of the tabs and their buttons.
const RibbonCommand kCommands[] = {
    {"selectMailboxAction", "Select Outlook Mailbox", "Open Outlook File to Convert", "document-open",
     kCtrl | Qt::Key_O, P::File, 1, true, 0, [](MainWindow& w, int) { w.selectMailbox(); }},
    {"advanceScanAction", "Advance Scan", "Advance Scan", "view-refresh", 0, P::File, 0, true, 0,
     [](MainWindow& w, int) { w.advanceScan(); }},
    {"saveAction", "Save Converted File", "Save Converted File", "document-save", kCtrl | Qt::Key_S, P::File, 1, true,
     0, [](MainWindow& w, int) { w.saveConvertedFile(); }},
    {"findMessageAction", "Find Message", "Find Message", "edit-find", kCtrl | Qt::Key_F, P::File, 0, true, 0,
     [](MainWindow& w, int) { w.findMessage(); }},
    {"switchReadingPaneAction", "Switch Reading Pane", "Switch Reading Pane", "view-split-left-right", 0, P::View, 0,
     true, 0, [](MainWindow& w, int) { w.switchReadingPane(); }},
    {"logReportAction", "Log Report", "View Log Report", "document-properties", 0, P::View, 0, true, 0,
     [](MainWindow& w, int) { w.showRunLog(); }},
    {"saveContactsCsvAction", "Save All Contacts as CSV", "Save All Contacts as CSV", "x-office-spreadsheet", 0,
     P::Tools, 0, true, 0, [](MainWindow& w, int) { w.saveAllContactsAsCsv(); }},
    {"updateWizardAction", "Update Wizard", "Update Wizard", "system-software-update", 0, P::Tools, 0, true, 0,
     [](MainWindow& w, int) { w.updateWizard(); }},
    {"calendarMode0Action", "Day", "Day", "view-calendar-day", 0, P::Calendar, 0, true, 0,
     [](MainWindow& w, int mode) { w.chooseCalendarMode(mode); }},
    {"calendarMode1Action", "Work Week", "Work Week", "view-calendar-workweek", 0, P::Calendar, 0, true, 1,
     [](MainWindow& w, int mode) { w.chooseCalendarMode(mode); }},
    {"calendarMode2Action", "Week", "Week", "view-calendar-week", 0, P::Calendar, 0, true, 2,
     [](MainWindow& w, int mode) { w.chooseCalendarMode(mode); }},
    {"calendarMode3Action", "Month", "Month", "view-calendar-month", 0, P::Calendar, 0, true, 3,
     [](MainWindow& w, int mode) { w.chooseCalendarMode(mode); }},
    {"goToTodayAction", "Today", nullptr, nullptr, 0, P::GoTo, 0, true, 0, nullptr},
    {"goToDateAction", "Go to Date", nullptr, nullptr, 0, P::GoTo, 0, true, 0, nullptr},
    {"helpTopicsAction", "Help Topics", "View Help Topics", "help-browser", Qt::Key_F1, P::Help, 0, true, 0,
     [](MainWindow& w, int) { w.showHelpTopics(); }},
    // No link is configured in this build: their buttons stay hidden.
    {"supportAction", "Support", "View Support Section", "help-browser", 0, P::Help, 0, false, 0, nullptr},
    {"knowledgebaseAction", "Knowledgebase", "View Knowledgebase Section", "help-browser", 0, P::Help, 0, false, 0,
     nullptr},
    {"enquiryAction", "Enquiry", "Submit a Ticket", "help-browser", 0, P::Help, 0, false, 0, nullptr},
    {"aboutAction", "About", "About Quillmark", "help-about", 0, P::Help, 0, true, 0,
     [](MainWindow& w, int) { w.showAbout(); }},
    {"exitAction", "Exit", "Exit", "application-exit", kCtrl | Qt::Key_Q, P::MenuOnly, 2, true, 0,
     [](MainWindow& w, int) { w.exitCommand(); }},
    {"theme0Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 0, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme1Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 1, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme2Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 2, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme3Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 3, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme4Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 4, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme5Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 5, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme6Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 6, [](MainWindow& w, int t) { w.applyTheme(t); }},
    {"theme7Action", nullptr, nullptr, nullptr, 0, P::Style, 0, true, 7, [](MainWindow& w, int t) { w.applyTheme(t); }},
};

// The table has 20 rows that are not themes, then one Style row per theme; a theme count that
// differs from the Style rows fails to compile.
static_assert(std::size(kCommands) == 20 + MainWindow::kThemeCount, "a theme without its Style entry");

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const RibbonCommand> ribbonCommands() { return kCommands; }

QToolBar* Ribbon::addTab(const QString& name) {
  auto* bar = new QToolBar(name, m_tabs);
  // A tab named "File" gets the object name "filePanel".
  bar->setObjectName(name.toLower() + QStringLiteral("Panel"));
  bar->setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setMovable(false);
  m_tabs->addTab(bar, name);
  return bar;
}

Ribbon::Ribbon(MainWindow& window, int calendarMode) {
  // `QActionGroup` is exclusive by default, so only one calendar mode stays checked.
  auto* modes = new QActionGroup(&window);
  m_themes = new QActionGroup(&window);
  m_themes->setExclusive(true);
  QList<QAction*> held;
  for (const RibbonCommand& c : kCommands) {
    // Theme rows have no text of their own and show `themeName` of their `arg`.
    const QString text = c.text ? QString::fromLatin1(c.text) : themeName(c.arg);
    auto* action =
        c.icon ? new QAction(viewIcon(QString::fromLatin1(c.icon)), text, &window) : new QAction(text, &window);
    action->setObjectName(QString::fromLatin1(c.id));
    if (c.tip) {
      action->setToolTip(QString::fromLatin1(c.tip));
      action->setStatusTip(QString::fromLatin1(c.tip));
    }
    if (c.key) {
      action->setShortcut(QKeySequence(c.key));
      // Actions with a key are collected so the window can also hold them once every action is
      // made.
      held << action;
    }
    // Hidden rows still get an action and an entry in `m_actions`, so `action(id)` finds them.
    action->setVisible(c.shown);
    if (c.place == P::Calendar) {
      action->setCheckable(true);
      // Only the row whose `arg` equals `calendarMode` starts checked; a mode outside 0..3 leaves
      // none checked.
      action->setChecked(calendarMode == c.arg);
      modes->addAction(action);
    } else if (c.place == P::Style) {
      action->setCheckable(true);
      // Themes start unchecked here; `checkTheme` marks the current one.
      m_themes->addAction(action);
    }
    if (c.run) {
      const auto run = c.run;
      const int arg = c.arg;
      // The lambda copies the function pointer and `arg`; the action is a child of `window`, so it
      // goes away with the window it refers to.
      QObject::connect(action, &QAction::triggered, &window, [&window, run, arg] { run(window, arg); });
    }
    m_actions[action->objectName()] = action;
  }
  // The usual keys: the window holds these actions too, so their keys work
  // whichever ribbon tab is showing.
  window.addActions(held);

  m_tabs = new QTabWidget(&window);
  m_tabs->setObjectName(QStringLiteral("ribbon"));
  m_tabs->setDocumentMode(false);
  // Adds a place's actions in table order; `at` always finds them because every row was inserted
  // above.
  auto fill = [this](QToolBar* bar, RibbonPlace place) {
    for (const RibbonCommand& c : kCommands)
      if (c.place == place) bar->addAction(m_actions.at(QString::fromLatin1(c.id)));
  };
  fill(addTab(QStringLiteral("File")), P::File);
  fill(addTab(QStringLiteral("View")), P::View);
  fill(addTab(QStringLiteral("Tools")), P::Tools);
  QToolBar* calendar = addTab(QStringLiteral("Calendar"));
  fill(calendar, P::Calendar);
  // `m_goTo` is kept because this button is not a table row, and `showIconsFor` must redraw its
  // icon separately.
  auto* goTo = m_goTo = new QToolButton(calendar);
  goTo->setObjectName(QStringLiteral("goToButton"));
  goTo->setText(QStringLiteral("GoTo"));
  goTo->setIcon(viewIcon(QStringLiteral("go-jump")));
  goTo->setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
  goTo->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  goTo->setPopupMode(QToolButton::InstantPopup);
  // The calendar page's commands act on its planner (connected where the
  // page is plugged in).
  auto* goToMenu = new QMenu(goTo);
  goToMenu->setObjectName(QStringLiteral("goToMenu"));
  for (const RibbonCommand& c : kCommands)
    if (c.place == P::GoTo) goToMenu->addAction(m_actions.at(QString::fromLatin1(c.id)));
  goTo->setMenu(goToMenu);
  calendar->addWidget(goTo);
  fill(addTab(QStringLiteral("Help")), P::Help);

  // The application button and the Style menu sit on the tab row.
  auto* mainMenu = new QToolButton(m_tabs);
  mainMenu->setObjectName(QStringLiteral("mainMenuButton"));
  mainMenu->setText(QStringLiteral("Main Menu"));
  mainMenu->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(mainMenu);
  menu->setObjectName(QStringLiteral("mainMenu"));
  for (const RibbonCommand& c : kCommands) {
    // A value of 0 keeps a row out of the menu; 2 puts a separator before the entry, as for Exit
    // after Open and Save.
    if (c.mainMenu == 0) continue;
    if (c.mainMenu == 2) menu->addSeparator();
    menu->addAction(m_actions.at(QString::fromLatin1(c.id)));
  }
  mainMenu->setMenu(menu);
  m_tabs->setCornerWidget(mainMenu, Qt::TopLeftCorner);

  auto* style = new QToolButton(m_tabs);
  style->setObjectName(QStringLiteral("styleButton"));
  style->setText(QStringLiteral("Style"));
  style->setToolTip(QStringLiteral("Modify Visual Style"));
  style->setPopupMode(QToolButton::InstantPopup);
  auto* styleMenu = new QMenu(style);
  styleMenu->setObjectName(QStringLiteral("styleMenu"));
  for (const RibbonCommand& c : kCommands)
    if (c.place == P::Style) styleMenu->addAction(m_actions.at(QString::fromLatin1(c.id)));
  style->setMenu(styleMenu);
  m_tabs->setCornerWidget(style, Qt::TopRightCorner);
  // The height is fixed from the size hint only after all tabs and both corner buttons exist, so
  // this step must stay last.
  m_tabs->setFixedHeight(m_tabs->sizeHint().height());
}

void Ribbon::showIconsFor(int theme) {
  // Each icon is redrawn on the theme's background and outline colours. Rows with no icon, such as
  // the themes and the GoTo entries, keep what they have.
  const ThemeIconColours colours = themeIconColours(theme);
  const auto shown = [&](const char* name) {
    return iconOn(viewIcon(QString::fromLatin1(name)), colours.background, colours.outline);
  };
  for (const RibbonCommand& c : kCommands)
    if (c.icon) m_actions.at(QString::fromLatin1(c.id))->setIcon(shown(c.icon));
  m_goTo->setIcon(shown("go-jump"));
}

QAction* Ribbon::action(const QString& id) const {
  const auto it = m_actions.find(id);
  // `find` is used rather than `at`, so an unknown id gives nullptr instead of throwing.
  return it == m_actions.end() ? nullptr : it->second;
}

void Ribbon::setEnabled(const char* id, bool on) {
  // An id with no row is ignored.
  if (QAction* a = action(QString::fromLatin1(id))) a->setEnabled(on);
}

void Ribbon::checkTheme(int theme) {
  const auto actions = m_themes->actions();
  // This relies on the group's action order matching the theme index, which holds because the
  // Style rows are listed with `arg` 0..7; an index out of range is ignored.
  if (theme >= 0 && theme < actions.size()) actions[theme]->setChecked(true);
}

}  // namespace qm::ui
