// The "Shortcuts" navigation pane at the window's left: the folder tree (the
// mail page) or a page's folder list (the month calendar above the calendar
// folders), over one button per page.  The user folds the lowest page
// buttons into a row of small ones with the grip above them or their menu.
// The pane shows what the window tells it; a click on a page button or a
// listed folder goes to the window, which decides.
#pragma once

#include <QDockWidget>
#include <array>
#include <cstdint>
#include <vector>

class QButtonGroup;
class QLabel;
class QMenu;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace qm::ui {

class FolderTreeModel;
class MonthCalendar;

class NavigationPane final : public QDockWidget {
  Q_OBJECT
 public:
  // The pages, in the order of their buttons.
  enum Page { Mail = 0, Calendar, Contacts, Tasks, Notes, Journal, PageCount };

  // `firstDayOfWeek` 1 (Monday) .. 7 starts the month calendar's weeks; else the locale's.
  NavigationPane(FolderTreeModel& folders, int firstDayOfWeek, QWidget* parent);

  QTreeView* tree() const { return m_tree; }
  MonthCalendar* monthCalendar() const { return m_calendar; }
  // The width that shows the usual folder names with their counts: the pane
  // takes it at first and keeps at least that wherever the window has room.
  int preferredWidth() const { return m_width; }
  // The least width the pane gives way to in a narrow window.
  static constexpr int kLeastWidth = 220;

  int currentPage() const;
  // Shows the page and checks its button.
  void showPage(int page);
  QString caption(int page) const;
  // The buttons' captions: each page's name with its item count when not 0.
  void setCounts(const std::array<std::uint64_t, PageCount>& counts);

  // A page's folder list: its folders' names with counts, each with its id.
  struct ListedFolder {
    QString text;
    std::uint64_t id = 0;
  };
  void setFolders(int page, const std::vector<ListedFolder>& folders);
  void clearFolders();

  // How many page buttons show large: the page's own count (five on the
  // calendar page, else six), fewer while the user has folded some.
  int largeButtons() const { return m_largeButtons; }
  void setPageButtons(int count);
  // Folds the page buttons to at most `limit` large ones (the grip and the menu).
  void setButtonLimit(int limit);
  // The buttons' context menu: "Show More Buttons" and "Show Fewer Buttons",
  // each enabled while it can change something.  The caller owns it.
  QMenu* buildButtonMenu(QWidget* parent);

 Q_SIGNALS:
  // A page button was clicked (large or small).
  void pageClicked(int page);
  // A folder of a page's list was clicked.
  void folderClicked(std::uint64_t folderId);

 private:
  void showButtonMenu(QWidget* area, const QPoint& at);

  QStackedWidget* m_pages = nullptr;
  QButtonGroup* m_buttons = nullptr;
  QTreeView* m_tree = nullptr;
  MonthCalendar* m_calendar = nullptr;
  std::array<QListWidget*, PageCount> m_lists{};
  std::array<QToolButton*, PageCount> m_smallButtons{};
  int m_largeButtons = PageCount;
  // The page's own count of large buttons, and the most the user left large.
  int m_pageButtons = PageCount;
  int m_buttonLimit = PageCount;
  int m_width = 0;
};

}  // namespace qm::ui
