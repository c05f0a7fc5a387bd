// The ribbon: its tabs (File, View, Tools, Calendar, Help), the application
// button ("Main Menu") and the Style menu, built from one table of commands.
// Each row names the command's action (its object name), its text, tip,
// picture, key and place, and what it runs on the window; a command exists
// once it has a row, and the window's tests walk the same table.
#pragma once

#include <QString>
#include <map>
#include <span>

class QAction;
class QActionGroup;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace qm::ui {

class MainWindow;

// Where a command shows: a ribbon tab, the GoTo button of the Calendar tab,
// or only in a menu of the tab row.
enum class RibbonPlace { File, View, Tools, Calendar, GoTo, Help, MenuOnly, Style };

struct RibbonCommand {
  const char* id;    // the action's object name
  const char* text;  // as shown; nullptr for the themes, which show their names
  const char* tip;   // tool and status tip; nullptr for none
  const char* icon;  // the picture's freedesktop name; nullptr for none
  int key;           // a Qt key combination, held by the window so it works on every tab; 0 for none
  RibbonPlace place;
  // In the application button's menu: 0 no, 1 yes, 2 yes, after a separator.
  int mainMenu;
  bool shown;  // false: no link of this build, the button stays hidden
  int arg;     // the calendar mode or the theme the command chooses
  // What the command runs; nullptr when the window's parts connect it (the
  // GoTo entries act on the calendar page's planner).
  void (*run)(MainWindow& window, int arg);
};

// Every command of the ribbon, the application button and the Style menu.
std::span<const RibbonCommand> ribbonCommands();

class Ribbon final {
 public:
  // Builds the tabs and both menus over `window`, whose children the
  // actions are; `calendarMode` is the mode checked at first.
  Ribbon(MainWindow& window, int calendarMode);

  QTabWidget* tabs() const { return m_tabs; }
  // The command's action; nullptr for an id with no row.
  QAction* action(const QString& id) const;
  void setEnabled(const char* id, bool on);
  // Checks the theme's entry of the Style menu.
  void checkTheme(int theme);
  // Redraws the pictures for the theme's ribbon and menus, so each keeps
  // its shape on a dark background as on a light one.
  void showIconsFor(int theme);

 private:
  QToolBar* addTab(const QString& name);

  QTabWidget* m_tabs = nullptr;
  QActionGroup* m_themes = nullptr;
  QToolButton* m_goTo = nullptr;
  std::map<QString, QAction*> m_actions;
};

}  // namespace qm::ui
