/*
 * Shows a folder's items as a flat or two-level list. MailListModel keeps every listed row in
 * m_rows, and each change (rows, filter, sort, grouping) rebuilds the shown order through
 * rebuild() inside a full model reset. That order lives in m_groups: in flat mode it holds a
 * single group with no caption, and in grouped mode it holds one caption row per group with the
 * group's items as children. MailListView puts the model in a QTreeView with a FilterHeader and
 * drives sorting and grouping from header clicks and the "Arrange By" menu. It keeps the current
 * item across rebuilds, saves header state and the grouping switch to QSettings, and holds back
 * previews while previewAllowed says no.
 */
#include "ui/views/mail_list.h"

#include "ui/views/empty_state.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>

#include "preview/local_time.h"
#include "ui/views/filter_header.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/scan_list.h"
#include "ui/views/view_dates.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

namespace {

// Internal id of top-level indexes. Child indexes carry their group's row plus one, so a zero id
// never names a group.
constexpr quintptr kTopLevel = 0;

bool isMail(const jobs::ItemRow& row) { return row.classCode == store::ItemClassCode::Mail; }
// A mail is unread when it has flags and their 0x1 bit is clear. A mail without flags counts as
// read.
bool isUnread(const jobs::ItemRow& row) { return isMail(row) && row.flags && (*row.flags & 0x1) == 0; }
// Only mails show an importance.
bool isHigh(const jobs::ItemRow& row) { return isMail(row) && row.importance == 2; }

QString dateText(const jobs::ItemRow& row) { return listDateTimeText(rowDate(row)); }

// Any class code not listed here is captioned "Other".
QString typeName(store::ItemClassCode code) {
  switch (code) {
    case store::ItemClassCode::Mail:
      return QObject::tr("Mail");
    case store::ItemClassCode::Appointment:
      return QObject::tr("Appointment");
    case store::ItemClassCode::Contact:
      return QObject::tr("Contact");
    case store::ItemClassCode::DistList:
      return QObject::tr("Distribution List");
    case store::ItemClassCode::Journal:
      return QObject::tr("Journal");
    case store::ItemClassCode::StickyNote:
      return QObject::tr("Note");
    case store::ItemClassCode::Task:
      return QObject::tr("Task");
    default:
      return QObject::tr("Other");
  }
}

// The group a row falls in for a column: a key that orders the groups and
// the value its caption shows.
std::pair<QVariant, QString> groupOf(const jobs::ItemRow& row, int column) {
  // Keys are chosen so the groups come out in a useful order once sorted. High importance gets key
  // 0 and comes before Normal with key 1. Rows with attachments get key 0 and come before those
  // without.
  switch (column) {
    case MailListModel::Importance:
      return {isHigh(row) ? 0 : 1, isHigh(row) ? QObject::tr("High") : QObject::tr("Normal")};
    case MailListModel::Type:
      return {static_cast<int>(row.classCode), typeName(row.classCode)};
    case MailListModel::Attachment:
      return {row.attachments > 0 ? 0 : 1, row.attachments > 0 ? QObject::tr("With Attachments") : QObject::tr("None")};
    case MailListModel::Date: {
      const auto date = rowDate(row);
      // Undated rows get an empty text key, which compares below any day key, so their "None"
      // group comes first.
      if (!date) return {QString(), QObject::tr("None")};
      const QString key = QString::fromStdString(preview::localDayKey(*date));
      return {key, QLocale().toString(QDate::fromString(key, Qt::ISODate), QLocale::LongFormat)};
    }
    // The key is the case-folded text, so "Alice" and "alice" fall in one group. Its caption is
    // the text of the first row that reached it.
    default: {
      const QString text = MailListModel::cellText(row, column);
      return {text.toCaseFolded(), text.isEmpty() ? QObject::tr("None") : text};
    }
  }
}

// QVariant::compare answers Unordered for values it cannot compare, and that counts as not less
// here.
bool variantLess(const QVariant& a, const QVariant& b) { return QVariant::compare(a, b) == QPartialOrdering::Less; }

}  // namespace

// rebuild() runs at once so m_groups holds its single empty group. index(), rowCount() and rowAt()
// call m_groups.front() in flat mode and need that group to exist.
MailListModel::MailListModel(QObject* parent) : QAbstractItemModel(parent) { rebuild(); }

QString MailListModel::cellText(const jobs::ItemRow& row, int column) {
  switch (column) {
    case From:
      return QString::fromStdString(row.from);
    case To:
      return QString::fromStdString(row.to);
    case Subject:
      return QString::fromStdString(row.subject);
    case Date:
      return dateText(row);
    default:
      return {};
  }
}

// In flat mode every row is top-level, and the row count comes from the single group. In grouped
// mode the top level holds the caption rows.
QModelIndex MailListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= ColumnCount) return {};
  if (!parent.isValid()) {
    const std::size_t count = m_groupColumn >= 0 ? m_groups.size() : m_groups.front().rows.size();
    if (static_cast<std::size_t>(row) >= count) return {};
    return createIndex(row, column, kTopLevel);
  }
  // Items exist only under a caption row, so the tree is never deeper than two levels. An item's
  // id is its group's row plus one: the fourth item of group 2 gets row 3 and id 3.
  if (m_groupColumn < 0 || parent.internalId() != kTopLevel) return {};
  const auto& group = m_groups[static_cast<std::size_t>(parent.row())];
  if (static_cast<std::size_t>(row) >= group.rows.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

// Undoes the id encoding from index(): id 3 gives group row 2, always in column 0.
QModelIndex MailListModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kTopLevel) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int MailListModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_groupColumn >= 0 ? m_groups.size() : m_groups.front().rows.size());
  // Only column 0 of a caption row has children, which matches parent() always returning column 0.
  if (m_groupColumn < 0 || parent.internalId() != kTopLevel || parent.column() != 0) return 0;
  return static_cast<int>(m_groups[static_cast<std::size_t>(parent.row())].rows.size());
}

int MailListModel::columnCount(const QModelIndex&) const { return ColumnCount; }

// Maps a shown row through its group's list of positions into m_rows. The pointer stays valid only
// until m_rows is next reassigned or grown.
const jobs::ItemRow* MailListModel::rowAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  if (m_groupColumn < 0)
    return &m_rows[static_cast<std::size_t>(m_groups.front().rows[static_cast<std::size_t>(index.row())])];
  // Caption rows carry no item.
  if (index.internalId() == kTopLevel) return nullptr;
  const auto& group = m_groups[index.internalId() - 1];
  return &m_rows[static_cast<std::size_t>(group.rows[static_cast<std::size_t>(index.row())])];
}

// A linear search over the shown rows in shown order that returns the first match in column 0. A
// node hidden by a filter yields an invalid index.
QModelIndex MailListModel::indexOfNode(std::uint64_t nodeId) const {
  for (std::size_t g = 0; g < m_groups.size(); ++g)
    for (std::size_t r = 0; r < m_groups[g].rows.size(); ++r)
      if (m_rows[static_cast<std::size_t>(m_groups[g].rows[r])].nodeId == nodeId) {
        const QModelIndex parentIndex = m_groupColumn >= 0 ? index(static_cast<int>(g), 0) : QModelIndex();
        return index(static_cast<int>(r), 0, parentIndex);
      }
  return {};
}

QVariant MailListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // GroupRole answers true in every column of a caption row. Other roles answer only in column 0.
  if (m_groupColumn >= 0 && index.internalId() == kTopLevel) {
    const Group& group = m_groups[static_cast<std::size_t>(index.row())];
    if (role == GroupRole) return true;
    if (index.column() != 0) return {};
    // The caption followed by the number of items in the group, for example "High (12)".
    if (role == Qt::DisplayRole) return QStringLiteral("%1 (%2)").arg(group.caption).arg(group.rows.size());
    if (role == Qt::FontRole) {
      QFont font;
      font.setBold(true);
      return font;
    }
    return {};
  }
  const jobs::ItemRow* row = rowAt(index);
  if (!row) return {};
  switch (role) {
    case GroupRole:
      return false;
    case Qt::DisplayRole:
      return cellText(*row, index.column());
    case Qt::ToolTipRole:
      return plainToolTip(cellText(*row, index.column()));
    case Qt::DecorationRole:
      switch (index.column()) {
        case Importance:
          return isHigh(*row) ? importanceIcon() : QVariant();
        case Type:
          return itemTypeIcon(row->classCode, isUnread(*row));
        case Attachment:
          return row->attachments > 0 ? paperClipIcon() : QVariant();
        default:
          return {};
      }
    case SortRole:
      return sortValue(*row, index.column());
    case Qt::TextAlignmentRole:
      // The three picture columns come first in the Column enum, so "<= Attachment" centres
      // exactly those.
      return index.column() <= Attachment ? QVariant(Qt::AlignCenter) : QVariant();
    case Qt::FontRole:
      if (isUnread(*row)) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

// A sort key for each column. Type keys put unread items before read ones of the same class: class
// code 1 gives 2 when unread and 3 when read, and class code 2 starts at 4. Undated rows get 0 and
// come first when ascending.
QVariant MailListModel::sortValue(const jobs::ItemRow& row, int column) const {
  switch (column) {
    case Importance:
      return isHigh(row) ? 0 : 1;
    case Type:
      return static_cast<int>(row.classCode) * 2 + (isUnread(row) ? 0 : 1);
    case Attachment:
      return static_cast<qulonglong>(row.attachments);
    case Date: {
      const auto date = rowDate(row);
      return static_cast<qulonglong>(date ? date->ticks : 0);
    }
    default:
      return cellText(row, column).toCaseFolded();
  }
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  return mailColumnHeader(section, role);
}

bool MailListModel::lessThan(int a, int b, int column) const {
  return variantLess(sortValue(m_rows[static_cast<std::size_t>(a)], column),
                     sortValue(m_rows[static_cast<std::size_t>(b)], column));
}

// Builds the shown order from m_rows in three stages: filter, then sort, then group. Indexes into
// m_rows are carried through each stage.
void MailListModel::rebuild() {
  std::vector<int> visible;
  visible.reserve(m_rows.size());
  std::array<QString, ColumnCount> needles;
  for (int c = 0; c < ColumnCount; ++c) needles[static_cast<std::size_t>(c)] = m_filters[static_cast<std::size_t>(c)];
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    bool shown = true;
    // Only the From to Date filters are checked, each as a case-insensitive substring of the shown
    // text. A filter set on a picture column has no effect. All non-empty filters must match.
    for (int c = From; c <= Date && shown; ++c) {
      const QString& needle = needles[static_cast<std::size_t>(c)];
      if (!needle.isEmpty() && !cellText(m_rows[i], c).contains(needle, Qt::CaseInsensitive)) shown = false;
    }
    if (shown) visible.push_back(static_cast<int>(i));
  }
  // With no sort column (-1), rows keep the order they came in. Keys are computed once per row
  // rather than once per comparison.
  if (m_sortColumn >= 0) {
    std::vector<std::pair<QVariant, int>> keyed;
    keyed.reserve(visible.size());
    for (int i : visible) keyed.emplace_back(sortValue(m_rows[static_cast<std::size_t>(i)], m_sortColumn), i);
    // A stable sort, so rows with equal keys keep their incoming order in both directions.
    // Descending swaps the arguments rather than reversing the result.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
      return m_sortOrder == Qt::AscendingOrder ? variantLess(x.first, y.first) : variantLess(y.first, x.first);
    });
    for (std::size_t k = 0; k < keyed.size(); ++k) visible[k] = keyed[k].second;
  }
  m_groups.clear();
  // Flat mode: the invariant single captionless group holds every shown row.
  if (m_groupColumn < 0) {
    m_groups.push_back({QString(), std::move(visible)});
    return;
  }
  // Groups are made in the order their keys first appear and matched by the key's text (an int key
  // 0 becomes "0"). Each row is appended, so within a group rows keep the order from the sort
  // stage.
  std::vector<std::pair<QVariant, Group>> groups;
  std::map<QString, std::size_t> byCaption;  // key text -> group
  for (int i : visible) {
    auto [key, caption] = groupOf(m_rows[static_cast<std::size_t>(i)], m_groupColumn);
    const QString keyText = key.toString();
    auto it = byCaption.find(keyText);
    if (it == byCaption.end()) {
      it = byCaption.emplace(keyText, groups.size()).first;
      groups.push_back({key, Group{caption, {}}});
    }
    groups[it->second].second.rows.push_back(i);
  }
  // Groups are then ordered by key: High before Normal, class types by code, days by their key
  // text.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& x, const auto& y) { return variantLess(x.first, y.first); });
  for (auto& g : groups) m_groups.push_back(std::move(g.second));
}

// Every change resets the whole model, so the tree loses its current index and expansion.
// keepingCurrent() and afterReset() bring them back.
void MailListModel::sort(int column, Qt::SortOrder order) {
  beginResetModel();
  m_sortColumn = column;
  m_sortOrder = order;
  rebuild();
  endResetModel();
}

void MailListModel::clear() {
  beginResetModel();
  m_rows.clear();
  rebuild();
  endResetModel();
}

void MailListModel::setRows(std::span<const jobs::ItemRow> rows) {
  beginResetModel();
  m_rows.assign(rows.begin(), rows.end());
  rebuild();
  endResetModel();
}

// An empty batch causes no reset. Any other batch rebuilds the order from all the rows held.
void MailListModel::appendRows(std::span<const jobs::ItemRow> rows) {
  if (rows.empty()) return;
  beginResetModel();
  m_rows.insert(m_rows.end(), rows.begin(), rows.end());
  rebuild();
  endResetModel();
}

// An out-of-range column or unchanged text returns without a reset.
void MailListModel::setFilter(int column, const QString& text) {
  if (column < 0 || column >= ColumnCount || m_filters[static_cast<std::size_t>(column)] == text) return;
  beginResetModel();
  m_filters[static_cast<std::size_t>(column)] = text;
  rebuild();
  endResetModel();
}

void MailListModel::setGroupColumn(int column) {
  beginResetModel();
  // Any column outside the enum switches grouping off.
  m_groupColumn = column >= 0 && column < ColumnCount ? column : -1;
  rebuild();
  endResetModel();
}

// --- MailListView -------------------------------------------------------------

MailListView::MailListView(QSettings* settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
  m_model = new MailListModel(this);
  m_tree = new QTreeView(this);
  // The four columns passed are the same four that rebuild()'s filter stage checks.
  m_header =
      new FilterHeader({MailListModel::From, MailListModel::To, MailListModel::Subject, MailListModel::Date}, m_tree);
  m_tree->setHeader(m_header);
  m_tree->setModel(m_model);
  // The tree view sets its header's clicks to its own sorting switch (off):
  // the titles sort the list here, so they take clicks again.
  m_header->setSectionsClickable(true);
  // Until a folder is shown the window has no mailbox open.
  m_empty = new EmptyState(m_tree, QString::fromLatin1(kNoMailboxText));
  // No expand arrows: caption rows are opened by afterReset() instead of by the user.
  m_tree->setRootIsDecorated(false);
  m_tree->setItemsExpandable(true);
  m_tree->setUniformRowHeights(true);
  m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_tree->setAllColumnsShowFocus(true);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_header->setContextMenuPolicy(Qt::CustomContextMenu);
  m_header->setSortIndicatorShown(true);
  // Section -1 shows no arrow, matching the model's initial unsorted, incoming order.
  m_header->setSortIndicator(-1, Qt::AscendingOrder);
  m_header->setStretchLastSection(true);  // the date column takes the rest of the width
  // Widths in Column enum order: the three picture columns, then From, To, Subject and Date.
  const int widths[] = {24, 24, 24, 160, 160, 210, 140};
  for (int c = 0; c < MailListModel::ColumnCount; ++c) m_header->resizeSection(c, widths[c]);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tree);
  // Viewport resizes reach eventFilter(), which refits the text columns.
  m_tree->viewport()->installEventFilter(this);
  // Never narrower than its columns at their least: beside a reading pane on
  // the right the list keeps that width and the pane takes the rest.
  setMinimumWidth(columnsMinimumWidth());

  connect(m_header, &FilterHeader::filterChanged, m_model, &MailListModel::setFilter);
  // In grouped mode header clicks change nothing. The arrangement is set by the menu instead.
  connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) {
    if (m_showInGroups) return;
    m_arrangement = column;
    keepingCurrent([&] { m_model->sort(column, m_header->sortIndicatorOrder()); });
  });
  connect(m_header, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // totalRows() counts every row held, including those hidden by filters.
    if (m_model->totalRows() == 0) return;
    // The unique_ptr deletes the menu once exec() returns.
    std::unique_ptr<QMenu> menu(buildArrangeMenu(this));
    menu->exec(m_header->mapToGlobal(at));
  });
  connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu follows the current row, not the row under the click. buildRowMenu() returns null
    // when there is nothing to offer.
    std::unique_ptr<QMenu> menu(buildRowMenu(this));
    if (menu) menu->exec(m_tree->viewport()->mapToGlobal(at));
  });
  connect(m_model, &QAbstractItemModel::modelReset, this, &MailListView::afterReset);
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { onCurrentChanged(current); });
  // Each resize, move or sort change writes the header state at once.
  connect(m_header, &QHeaderView::sectionResized, this, [this] { saveHeaderState(); });
  connect(m_header, &QHeaderView::sectionMoved, this, [this] { saveHeaderState(); });
  connect(m_header, &QHeaderView::sortIndicatorChanged, this, [this] { saveHeaderState(); });

  if (m_settings) {
    m_header->restoreState(m_settings->value(QStringLiteral("view/mailListHeader")).toByteArray());
    // The restored state brings back its own clickable setting, so clicks are switched on again
    // after it.
    m_header->setSectionsClickable(true);
    m_showInGroups = m_settings->value(QStringLiteral("view/showInGroups"), 0).toInt() != 0;
  }
  // The rows follow the sort arrow the saved header brings back.
  const int sorted = m_header->sortIndicatorSection();
  // Only the sort arrow is saved. In grouped mode the arrangement keeps its initial value, Date.
  if (sorted >= 0 && sorted < MailListModel::ColumnCount && !m_showInGroups) {
    m_arrangement = sorted;
    m_model->sort(sorted, m_header->sortIndicatorOrder());
  }
  m_model->setGroupColumn(m_showInGroups ? m_arrangement : -1);
}

MailListView::~MailListView() = default;

bool MailListView::eventFilter(QObject* watched, QEvent* event) {
  // The viewport narrows when the vertical scroll bar comes as well.
  if (watched == m_tree->viewport() && event->type() == QEvent::Resize) fitColumns();
  return QWidget::eventFilter(watched, event);
}

// The widest of two texts plus 16 pixels: a sample date in the locale's form in bold, with two
// spaces, and a fixed digit pattern in the normal font. The sample has two-digit day, month and
// hour.
int MailListView::dateColumnWidth() const {
  // A wide date of the locale's form, in bold as unread rows show it.
  QFont bold = m_tree->font();
  bold.setBold(true);
  const QString sample = listDateTimeText(QDateTime(QDate(2028, 12, 28), QTime(23, 58)));
  return std::max(QFontMetrics(bold).horizontalAdvance(sample + QStringLiteral("  ")),
                  m_tree->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00 "))) +
         16;
}

// The date width, plus three text columns at 60 each, plus the three picture columns, a vertical
// scroll bar and both frame edges. For example, with a date width of 130 and picture columns of 24
// each, this gives 382 plus scroll bar and frames.
int MailListView::columnsMinimumWidth() const {
  int width = dateColumnWidth() + kTextColumnMinimum * 3;
  for (int c : {MailListModel::Importance, MailListModel::Type, MailListModel::Attachment})
    width += m_header->sectionSize(c);
  return width + m_tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_tree) + 2 * m_tree->frameWidth();
}

// Shares the viewport width among the visible text columns in proportion to their current widths.
// Integer division can leave a few pixels over, and the stretched last section takes them.
void MailListView::fitColumns() {
  const int available = m_tree->viewport()->width();
  if (available <= 0) return;
  // The date column keeps room for its text; the picture columns stay as they are.
  const int dateWidth = dateColumnWidth();
  int fixed = dateWidth;
  for (int c : {MailListModel::Importance, MailListModel::Type, MailListModel::Attachment})
    if (!m_header->isSectionHidden(c)) fixed += m_header->sectionSize(c);
  // The stretched last column never goes below the width it was given last.
  if (m_header->logicalIndex(m_header->count() - 1) == MailListModel::Date &&
      m_header->sectionSize(MailListModel::Date) > dateWidth)
    m_header->resizeSection(MailListModel::Date, dateWidth);
  int text = 0;
  const int texts[] = {MailListModel::From, MailListModel::To, MailListModel::Subject};
  for (int c : texts)
    if (!m_header->isSectionHidden(c)) text += m_header->sectionSize(c);
  // Not yet laid out (or too narrow to share): the widths stay as they are.
  const int room = available - fixed;
  // Returns when no text column has width, when room is under 180, or when the columns already
  // fill it.
  if (text <= 0 || room < 3 * kTextColumnMinimum || room == text) return;
  // Example: From 160, To 160 and Subject 210 (530 in all) with a room of 795 become 240, 240 and
  // 315. No column goes below 60.
  for (int c : texts)
    if (!m_header->isSectionHidden(c))
      m_header->resizeSection(c, std::max(kTextColumnMinimum, m_header->sectionSize(c) * room / text));
}

void MailListView::saveHeaderState() {
  if (m_settings) m_settings->setValue(QStringLiteral("view/mailListHeader"), m_header->saveState());
}

void MailListView::afterReset() {
  if (m_model->groupColumn() < 0) return;
  // Each group opened on its own: expandAll() walks every row of every group
  // (minutes on 100,000 rows), while a group's rows need no walk at all.
  for (int g = 0; g < m_model->rowCount(); ++g) {
    // A caption row spans all columns, so its text is not cut at the narrow first column.
    m_tree->setFirstColumnSpanned(g, {}, true);
    m_tree->expand(m_model->index(g, 0));
  }
}

void MailListView::clearRows() {
  m_previewPending = false;
  // Without a storeOpen callback, the emptied list asks for a mailbox.
  m_empty->setText(QString::fromLatin1(storeOpen && storeOpen() ? kNoFolderText : kNoMailboxText));
  m_model->clear();
}

void MailListView::setRows(std::span<const jobs::ItemRow> rows) {
  m_empty->setText(QString::fromLatin1(kEmptyFolderText));
  m_model->setRows(rows);
}
// The empty-state text is left as setRows() set it.
void MailListView::appendRows(std::span<const jobs::ItemRow> rows) { m_model->appendRows(rows); }

void MailListView::selectFirstRow() {
  QModelIndex first = m_model->index(0, 0);
  // In grouped mode row 0 is a caption, so its first child is chosen instead.
  if (first.isValid() && m_model->groupColumn() >= 0) first = m_model->index(0, 0, first);
  if (!first.isValid()) return;
  m_tree->setCurrentIndex(first);
}

// Caption rows are ignored. While previewAllowed answers false, only the pending flag is set, and
// previewJobEnded() later rereads the current row.
void MailListView::onCurrentChanged(const QModelIndex& current) {
  const jobs::ItemRow* row = m_model->rowAt(current);
  if (!row) return;
  if (previewAllowed && !previewAllowed()) {
    m_previewPending = true;
    return;
  }
  m_previewPending = false;
  if (rowActivated) rowActivated(*row);
}

void MailListView::previewJobEnded() {
  if (!m_previewPending) return;
  m_previewPending = false;
  // Reads the tree's current index now, so only the last row picked while waiting is handed on.
  onCurrentChanged(m_tree->currentIndex());
}

void MailListView::keepingCurrent(const std::function<void()>& rearrange) {
  // The rows are rebuilt: the item being read stays the current one.
  const jobs::ItemRow* row = m_model->rowAt(m_tree->currentIndex());
  // Only the node id is kept, because the reset drops the current index.
  const std::optional<std::uint64_t> kept = row ? std::optional<std::uint64_t>(row->nodeId) : std::nullopt;
  rearrange();
  if (!kept) return;
  // An item that a filter now hides leaves no current row.
  const QModelIndex at = m_model->indexOfNode(*kept);
  if (!at.isValid()) return;
  // Setting the current index fires currentChanged, so the kept item passes through
  // onCurrentChanged() again.
  m_tree->setCurrentIndex(at);
  m_tree->scrollTo(at);
}

void MailListView::arrangeBy(int column) {
  if (column < 0 || column >= MailListModel::ColumnCount) return;
  m_arrangement = column;
  // Ungrouped, arranging always sorts ascending and moves the sort arrow to match, which also
  // saves the header state.
  keepingCurrent([&] {
    if (m_showInGroups) {
      m_model->setGroupColumn(column);
    } else {
      m_header->setSortIndicator(column, Qt::AscendingOrder);
      m_model->sort(column, Qt::AscendingOrder);
    }
  });
}

void MailListView::setShowInGroups(bool on) {
  m_showInGroups = on;
  if (m_settings) m_settings->setValue(QStringLiteral("view/showInGroups"), on ? 1 : 0);
  // Turning groups off returns to the flat list in the model's last sort order.
  keepingCurrent([&] { m_model->setGroupColumn(on ? m_arrangement : -1); });
}

// The caller owns the returned menu. The QActionGroup makes the column entries exclusive.
QMenu* MailListView::buildArrangeMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QMenu* arrange = menu->addMenu(tr("Arrange By"));
  const struct {
    const char* text;
    int column;
  } entries[] = {{"Date", MailListModel::Date},
                 {"From", MailListModel::From},
                 {"To", MailListModel::To},
                 {"Subject", MailListModel::Subject},
                 {"Type", MailListModel::Type},
                 {"Attachment", MailListModel::Attachment},
                 {"Importance", MailListModel::Importance}};
  auto* group = new QActionGroup(arrange);
  for (const auto& e : entries) {
    QAction* action = arrange->addAction(tr(e.text));
    action->setCheckable(true);
    // Checked only when the rows are in that order (at first they are in
    // the store's order, sorted by nothing).
    action->setChecked(e.column == m_arrangement && (m_showInGroups || m_model->sortColumn() == e.column));
    action->setData(e.column);
    group->addAction(action);
    const int column = e.column;
    connect(action, &QAction::triggered, this, [this, column] { arrangeBy(column); });
  }
  arrange->addSeparator();
  QAction* groups = arrange->addAction(tr("Show in Groups"));
  groups->setCheckable(true);
  groups->setChecked(m_showInGroups);
  connect(groups, &QAction::triggered, this, [this](bool on) { setShowInGroups(on); });
  return menu;
}

QMenu* MailListView::buildRowMenu(QWidget* parent) {
  const jobs::ItemRow* row = m_model->rowAt(m_tree->currentIndex());
  // Only a current mail row gets a menu. Otherwise the result is null.
  if (!row || !isMail(*row)) return nullptr;
  auto* menu = new QMenu(parent);
  const std::pair<const char*, jobs::SaveTarget> entries[] = {{"Save as MSG", jobs::SaveTarget::Msg},
                                                              {"Save as EML", jobs::SaveTarget::Eml},
                                                              {"Save as RTF", jobs::SaveTarget::Rtf},
                                                              {"Save as HTML", jobs::SaveTarget::Html},
                                                              {"Save as PDF", jobs::SaveTarget::Pdf}};
  // The node id is copied into each action, so a triggered action still names this item after the
  // rows change.
  const std::uint64_t node = row->nodeId;
  bool first = true;
  for (const auto& [text, target] : entries) {
    // A separator goes between entries, never before the first.
    if (!first) menu->addSeparator();
    first = false;
    QAction* action = menu->addAction(tr(text));
    connect(action, &QAction::triggered, this, [this, node, target = target] {
      if (saveRequested) saveRequested(node, target);
    });
  }
  return menu;
}

}  // namespace qm::ui
