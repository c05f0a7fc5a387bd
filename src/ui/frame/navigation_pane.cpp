/*
 * Builds the left dock that switches between the program's pages. It has a stack of page widgets,
 * the folder tree for Mail and a calendar and folder list for the others. Below them are large,
 * checkable page buttons and a row of small icon buttons. The grip and the context menu change how
 * many large buttons show, through `setButtonLimit` and then `setPageButtons`. Pages not shown
 * large get a small button instead. Page indexes are shared by the stack, both button sets,
 * `kNames` and `m_lists`. The pane only emits `pageClicked` and `folderClicked`. Switching pages
 * is left to callers of `showPage`.
 */
#include "ui/frame/navigation_pane.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "ui/frame/month_calendar.h"
#include "ui/models/folder_tree_model.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

namespace {

// Indexed by page number and used for the large buttons' text, the small buttons' tooltips and the
// counts in `setCounts`.
const std::array<const char*, NavigationPane::PageCount> kNames{"Mail",  "Calendar", "Contacts",
                                                                "Tasks", "Notes",    "Journal"};

// Names too long for the dock end in "…" (the tooltip holds the whole
// name); the root's source path loses its middle, so the file name stays.
class FolderNameDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The root row is marked by the model's `IsRootRole`. It keeps both ends of its text, and
    // every other row keeps its start.
    option->textElideMode = index.data(FolderTreeModel::IsRootRole).toBool() ? Qt::ElideMiddle : Qt::ElideRight;
  }
};

// The bar above the page buttons: dragged down it folds the lowest large
// buttons into the small row, dragged up it brings them back, one button
// height a step.
class NavigationGrip final : public QWidget {
 public:
  // `shown` reports the current number of large buttons, `step` the pixels per button and `show`
  // applies a new count. The pane supplies all three.
  NavigationGrip(std::function<int()> shown, std::function<int()> step, std::function<void(int)> show, QWidget* parent)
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
    // Draws seven dots, 4 px apart, across the middle 24 px.
    for (int x = width() / 2 - 12; x <= width() / 2 + 12; x += 4) p.drawPoint(x, y);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressY = event->globalPosition().toPoint().y();
    // The press position and count are remembered so each move is measured from the press, not
    // from the last move.
    m_pressShown = m_shown();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // -1 means no left-button press is in progress.
    if (m_pressY < 0) return;
    const int step = std::max(1, m_step());
    const int moved = event->globalPosition().toPoint().y() - m_pressY;
    // Integer division truncates, so less than one step changes nothing. For example, with step
    // 25, dragging 60 px down gives 2, so two fewer large buttons show. Dragging up gives a
    // negative quotient and more buttons.
    m_show(m_pressShown - moved / step);
  }
  void mouseReleaseEvent(QMouseEvent*) override { m_pressY = -1; }

 private:
  std::function<int()> m_shown;
  std::function<int()> m_step;
  std::function<void(int)> m_show;
  // Reset on release, so later moves are ignored until the next left press.
  int m_pressY = -1;
  int m_pressShown = 0;
};

}  // namespace

NavigationPane::NavigationPane(FolderTreeModel& folders, int firstDayOfWeek, QWidget* parent)
    : QDockWidget(QStringLiteral("Shortcuts"), parent) {
  setObjectName(QStringLiteral("navigationPane"));
  // The pane can't be closed, floated or moved.
  setFeatures(QDockWidget::NoDockWidgetFeatures);
  setAllowedAreas(Qt::LeftDockWidgetArea);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_pages = new QStackedWidget(body);
  m_pages->setObjectName(QStringLiteral("navigationPages"));
  // Mail: the folder tree.
  m_tree = new QTreeView(m_pages);
  m_tree->setObjectName(QStringLiteral("folderTree"));
  m_tree->setModel(&folders);
  m_tree->setHeaderHidden(true);
  m_tree->setUniformRowHeights(true);
  // The names fit the dock's width: long ones are elided, whole in their tooltip.
  m_tree->header()->setStretchLastSection(true);
  m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setTextElideMode(Qt::ElideRight);
  m_tree->setItemDelegate(new FolderNameDelegate(m_tree));
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pages->addWidget(m_tree);

  // Page 0 is the tree added above, so pages 1 onwards land at stack indexes equal to their page
  // numbers. `m_lists[0]` stays unset.
  for (int page = Calendar; page < PageCount; ++page) {
    auto* widget = new QWidget(m_pages);
    auto* pageLayout = new QVBoxLayout(widget);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    if (page == Calendar) {
      m_calendar = new MonthCalendar(widget);
      // Values 1..7 match `Qt::DayOfWeek`, Monday to Sunday. Any other value keeps the calendar's
      // default.
      if (firstDayOfWeek >= 1 && firstDayOfWeek <= 7)
        m_calendar->setFirstDayOfWeek(static_cast<Qt::DayOfWeek>(firstDayOfWeek));
      pageLayout->addWidget(m_calendar);
    }
    // The lists' captions, as the program has always named them (two blanks in three).
    static constexpr std::array<const char*, PageCount> kListCaptions{
        "", "Calendar Folder:", "Contacts Folder:", "Tasks  Folder:", "Notes  Folder:", "Journal  Folder:"};
    auto* caption = new QLabel(QString::fromLatin1(kListCaptions[static_cast<std::size_t>(page)]), widget);
    caption->setObjectName(QStringLiteral("folderListCaption%1").arg(page));
    caption->setProperty("class", QStringLiteral("folderListCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* list = new QListWidget(widget);
    list->setObjectName(QStringLiteral("folderList%1").arg(page));
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Q_EMIT folderClicked(item->data(Qt::UserRole).value<quint64>()); });
    pageLayout->addWidget(caption);
    pageLayout->addWidget(list, 1);
    m_lists[static_cast<std::size_t>(page)] = list;
    m_pages->addWidget(widget);
  }
  layout->addWidget(m_pages, 1);

  // The user folds page buttons into the small row with the grip above them
  // or their menu; the tree gets the room.
  layout->addWidget(new NavigationGrip([this] { return m_largeButtons; },
                                       [this] { return m_buttons->button(Mail)->sizeHint().height() + 1; },
                                       [this](int count) { setButtonLimit(count); }, body));
  auto* buttons = new QWidget(body);
  buttons->setObjectName(QStringLiteral("navigationButtons"));
  auto* buttonLayout = new QVBoxLayout(buttons);
  buttonLayout->setContentsMargins(2, 0, 2, 2);
  buttonLayout->setSpacing(1);
  m_buttons = new QButtonGroup(this);
  m_buttons->setExclusive(true);
  const std::array<FolderIcon, PageCount> icons{FolderIcon::Inbox, FolderIcon::Calendar, FolderIcon::Contacts,
                                                FolderIcon::Tasks, FolderIcon::Notes,    FolderIcon::Journal};
  for (int page = 0; page < PageCount; ++page) {
    auto* button = new QToolButton(buttons);
    button->setObjectName(QStringLiteral("navButton%1").arg(page));
    button->setText(QString::fromLatin1(kNames[static_cast<std::size_t>(page)]));
    button->setIcon(FolderTreeModel::iconFor(icons[static_cast<std::size_t>(page)]));
    button->setIconSize(QSize(kListIconSize, kListIconSize));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    m_buttons->addButton(button, page);
    buttonLayout->addWidget(button);
  }
  m_buttons->button(Mail)->setChecked(true);
  // Reports the click only. The page changes when `showPage` is called.
  connect(m_buttons, &QButtonGroup::idClicked, this, [this](int page) { Q_EMIT pageClicked(page); });
  layout->addWidget(buttons);

  // Pages whose large button is hidden keep a small one in the bottom row.
  auto* small = new QWidget(body);
  small->setObjectName(QStringLiteral("navigationSmallButtons"));
  auto* smallLayout = new QHBoxLayout(small);
  smallLayout->setContentsMargins(2, 0, 2, 2);
  smallLayout->setSpacing(1);
  smallLayout->addStretch();
  for (int page = 0; page < PageCount; ++page) {
    auto* button = new QToolButton(small);
    button->setObjectName(QStringLiteral("navSmallButton%1").arg(page));
    button->setIcon(FolderTreeModel::iconFor(icons[static_cast<std::size_t>(page)]));
    button->setIconSize(QSize(kListIconSize, kListIconSize));
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(kNames[static_cast<std::size_t>(page)]));
    button->hide();
    connect(button, &QToolButton::clicked, this, [this, page] { Q_EMIT pageClicked(page); });
    smallLayout->addWidget(button);
    m_smallButtons[static_cast<std::size_t>(page)] = button;
  }
  layout->addWidget(small);
  // The same menu opens over the large-button area and the small-button row.
  for (QWidget* area : {buttons, small}) {
    area->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(area, &QWidget::customContextMenuRequested, this,
            [this, area](const QPoint& at) { showButtonMenu(area, at); });
  }
  // Starts with all pages having buttons. How many show large depends on `m_buttonLimit`.
  setPageButtons(PageCount);

  setWidget(body);
  // Wide enough for the usual folder names with their counts where an OST
  // keeps them: "Deleted Items (12345)", bold as a folder with unread items
  // is, under the store, its top folder and IPM_SUBTREE, after the branch
  // mark and the check box; beside the month calendar.
  QFont bold = m_tree->font();
  bold.setBold(true);
  const int nameWidth = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Deleted Items (12345)"));
  const int checkWidth = m_tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_tree);
  // Stores the width computed here. The enforced minimum is the separate `kLeastWidth`.
  m_width = std::max(260, nameWidth + 4 * m_tree->indentation() + checkWidth + kListIconSize + 48);
  setMinimumWidth(kLeastWidth);
}

QMenu* NavigationPane::buildButtonMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QAction* more = menu->addAction(QStringLiteral("Show More Buttons"));
  QAction* fewer = menu->addAction(QStringLiteral("Show Fewer Buttons"));
  // Each action is enabled only while one more or one fewer large button is possible, and each
  // calls `setButtonLimit` with the count one step away.
  more->setEnabled(m_largeButtons < m_pageButtons);
  fewer->setEnabled(m_largeButtons > 0);
  connect(more, &QAction::triggered, this, [this] { setButtonLimit(m_largeButtons + 1); });
  connect(fewer, &QAction::triggered, this, [this] { setButtonLimit(m_largeButtons - 1); });
  return menu;
}

void NavigationPane::showButtonMenu(QWidget* area, const QPoint& at) {
  // With no parent, the `unique_ptr` deletes the menu once `exec` returns.
  std::unique_ptr<QMenu> menu(buildButtonMenu(nullptr));
  menu->exec(area->mapToGlobal(at));
}

int NavigationPane::currentPage() const { return m_pages->currentIndex(); }

void NavigationPane::showPage(int page) {
  m_pages->setCurrentIndex(page);
  m_buttons->button(page)->setChecked(true);
}

QString NavigationPane::caption(int page) const {
  QAbstractButton* button = m_buttons->button(page);
  return button ? button->text() : QString();
}

void NavigationPane::setCounts(const std::array<std::uint64_t, PageCount>& counts) {
  for (int page = 0; page < PageCount; ++page) {
    const std::uint64_t count = counts[static_cast<std::size_t>(page)];
    QString caption = QString::fromLatin1(kNames[static_cast<std::size_t>(page)]);
    // A count of 0 leaves the bare name. 1234 on Mail gives "Mail (1234)". The small button's
    // tooltip gets the same caption.
    if (count > 0) caption += QStringLiteral(" (%1)").arg(count);  // no digit grouping
    m_buttons->button(page)->setText(caption);
    m_smallButtons[static_cast<std::size_t>(page)]->setToolTip(caption);
  }
}

void NavigationPane::setFolders(int page, const std::vector<ListedFolder>& folders) {
  // The Mail page has no list, and out-of-range pages are ignored.
  if (page <= Mail || page >= PageCount) return;
  QListWidget* list = m_lists[static_cast<std::size_t>(page)];
  list->clear();
  for (const ListedFolder& folder : folders) {
    auto* item = new QListWidgetItem(folder.text, list);
    item->setData(Qt::UserRole, QVariant::fromValue<quint64>(folder.id));
  }
}

void NavigationPane::clearFolders() {
  // The Mail entry is null, so it is skipped.
  for (QListWidget* list : m_lists)
    if (list) list->clear();
}

void NavigationPane::setButtonLimit(int limit) {
  // Unfolded to the page's own count is unfolded on every page.
  m_buttonLimit = limit >= m_pageButtons ? int(PageCount) : std::max(0, limit);
  setPageButtons(m_pageButtons);
}

void NavigationPane::setPageButtons(int count) {
  // The count is clamped to 0..`PageCount`. The large buttons are the first `min(count, limit)`
  // pages.
  m_pageButtons = std::clamp(count, 0, int(PageCount));
  m_largeButtons = std::min(m_pageButtons, m_buttonLimit);
  for (int page = 0; page < PageCount; ++page) {
    const bool large = page < m_largeButtons;
    m_buttons->button(page)->setVisible(large);
    // Every page without a large button shows a small one, including pages at or past
    // `m_pageButtons`.
    m_smallButtons[static_cast<std::size_t>(page)]->setVisible(!large);
  }
  // The small row is hidden only when every page's large button shows.
  m_smallButtons[0]->parentWidget()->setVisible(m_largeButtons < PageCount);
}

}  // namespace qm::ui
