/*
 * Builds the task and journal folder lists and the texts their popups show. TaskJournalPage turns
 * each listed record into a TaskJournalRow with taskJournalRow and hands the rows to
 * TaskJournalModel in one reset. TaskJournalView shows them through TaskJournalFilter, which
 * filters by the header's search boxes and sorts by SortRole. A left click released on the
 * selected row, or Enter, emits openRequested with the node id read from NodeRole, and the page
 * opens that item's popup with its ItemOpenContext. The popup helpers map stored dates, status
 * codes, fractions and minutes to display strings.
 */
#include "ui/views/task_journal.h"

#include "ui/views/empty_state.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <cmath>

#include "ui/views/scan_list.h"
#include "ui/views/view_dates.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

// The popups show the long forms.
QString popupDateText(const std::optional<FileTime>& t) { return longDateText(t); }
QString popupDateTimeText(const std::optional<FileTime>& t) { return longDateTimeText(t); }

// An absent status becomes 0 through value_or, and 0 or any code outside 1..4 falls to the default
// "Not Started", so 0 needs no case of its own.
QString taskStatusText(std::optional<int> status) {
  switch (status.value_or(0)) {
    case 1:
      return QStringLiteral("In Progress");
    case 2:
      return QStringLiteral("Completed");
    case 3:
      return QStringLiteral("Waiting on someone else");
    case 4:
      return QStringLiteral("Deferred");
    default:
      return QStringLiteral("Not Started");
  }
}

QString taskPercentText(std::optional<double> fraction) {
  // Absent, NaN, infinite and non-positive fractions are turned away first, so the arithmetic and
  // cast below only see finite positive values.
  if (!fraction || !std::isfinite(*fraction) || *fraction <= 0.0) return {};
  // Truncates, not rounds: 0.257 gives 25.7, then 25, shown as "25 %"; 0.004 gives 0 and is turned
  // away by the next check.
  const double percent = std::trunc(*fraction * 100.0);
  // The upper bound keeps the conversion to long long in range for huge fractions.
  if (percent < 1.0 || percent > 1e9) return {};
  return QString::number(static_cast<long long>(percent)) + QStringLiteral(" %");
}

// Each step divides and truncates: 90 minutes gives "1 hour", 1500 minutes gives 25 hours and so
// "1 day", 20160 minutes gives 14 days and so "2 weeks".
QString journalDurationText(std::int64_t minutes) {
  if (minutes <= 0) return {};
  if (minutes < 60) return QStringLiteral("%1 minutes").arg(minutes);
  const std::int64_t hours = minutes / 60;
  if (hours < 24) return hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
  const std::int64_t days = hours / 24;
  // Whole weeks only from 7 days: 5 and 6 days stay days.
  if (days < 7) return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
  const std::int64_t weeks = days / 7;
  return weeks == 1 ? QStringLiteral("1 week") : QStringLiteral("%1 weeks").arg(weeks);
}

// --- Model ------------------------------------------------------------------------

TaskJournalModel::TaskJournalModel(TaskJournalKind kind, QObject* parent) : QAbstractTableModel(parent), m_kind(kind) {}

// All rows are replaced under one model reset, so the proxy and table rebuild once instead of
// taking per-row signals; clear() passes an empty vector.
void TaskJournalModel::setRows(std::vector<TaskJournalRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int TaskJournalModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invalid root has children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TaskJournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TaskJournalModel::data(const QModelIndex& index, int role) const {
  // checkIndex turns away an invalid index, one with a parent, or one from another model, so the
  // row lookup below stays in range.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TaskJournalRow& row = m_rows[static_cast<size_t>(index.row())];
  // NodeRole answers for every column, so an index from any column of a row gives its node id, as
  // openRow relies on.
  if (role == NodeRole) return QVariant::fromValue<qulonglong>(row.nodeId);
  switch (index.column()) {
    case KindColumn:
      if (role == Qt::DecorationRole) return kindIcon();
      if (role == Qt::ToolTipRole)
        return m_kind == TaskJournalKind::Task ? QStringLiteral("Task") : QStringLiteral("Journal");
      // Every row of one model has the same kind, so its sort key is a constant 0.
      if (role == SortRole) return 0;
      break;
    case AttachmentColumn:
      if (role == Qt::DecorationRole && row.hasAttachments) return paperClipIcon();
      if (role == SortRole) return row.hasAttachments ? 1 : 0;
      break;
    case SubjectColumn:
      if (role == Qt::DisplayRole) return row.subject;
      // The case-folded subject makes sorting ignore case.
      if (role == SortRole) return row.subject.toCaseFolded();
      break;
    case DateColumn:
      // The shown text is the short date with its time; an absent date shows empty.
      if (role == Qt::DisplayRole) return listDateTimeText(row.date);
      // By the stored time; absent dates first.
      if (role == SortRole)
        return row.date ? QVariant::fromValue<qlonglong>(static_cast<qlonglong>(row.date->ticks))
                        : QVariant::fromValue<qlonglong>(-1);
      break;
    default:
      break;
  }
  return {};
}

QIcon TaskJournalModel::kindIcon() const {
  // Passing false for unread gives tasks and journal entries the read picture of their class.
  return itemTypeIcon(m_kind == TaskJournalKind::Task ? store::ItemClassCode::Task : store::ItemClassCode::Journal,
                      false);
}

QVariant TaskJournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the horizontal header has titles; row headers get nothing.
  if (orientation != Qt::Horizontal) return {};
  // Titles for KindColumn..SubjectColumn by index; the date's title depends on the kind and is
  // returned before this table is read, so the nullptr slot is never reached.
  static const char* const kTitles[] = {"Message Type", "Attachment", "Subject", nullptr};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    if (section == DateColumn)
      return m_kind == TaskJournalKind::Task ? QStringLiteral("Due Date") : QStringLiteral("Start Time");
    if (section >= 0 && section < DateColumn) {
      // The two picture columns are too narrow for their titles: tool tips only.
      if (role == Qt::DisplayRole && section < SubjectColumn) return QString();
      return QString::fromLatin1(kTitles[section]);
    }
  }
  // Each picture over its own column, as in the rows.
  if (role == Qt::DecorationRole && section == KindColumn) return kindIcon();
  if (role == Qt::DecorationRole && section == AttachmentColumn) return paperClipIcon();
  return {};
}

// --- View -------------------------------------------------------------------------

void TaskJournalFilter::setColumnFilter(int column, const QString& text) {
  // An empty text removes the column's filter rather than keeping one that every row would pass.
  if (text.isEmpty())
    m_filters.erase(column);
  else
    m_filters[column] = text;
  // Re-runs filterAcceptsRow over the source rows with the changed filters.
  invalidateRowsFilter();
}

bool TaskJournalFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // A row must match every active filter; with no filters every row passes. Matching uses the
  // shown text, so the date filter sees the locale date text, not the stored time.
  for (const auto& [column, text] : m_filters) {
    const QString shown = sourceModel()->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
    if (!shown.contains(text, Qt::CaseInsensitive)) return false;
  }
  return true;
}

// The model and proxy are members and the header a child; the proxy sits between model and table,
// so every index the table hands out is a proxy index.
TaskJournalView::TaskJournalView(TaskJournalKind kind, QWidget* parent)
    : QTableView(parent),
      m_model(kind, this),
      m_proxy(this),
      m_header(new FilterHeader({TaskJournalModel::SubjectColumn, TaskJournalModel::DateColumn}, this)) {
  setHorizontalHeader(m_header);
  connect(m_header, &FilterHeader::filterChanged, &m_proxy, &TaskJournalFilter::setColumnFilter);
  m_proxy.setSourceModel(&m_model);
  // Sorting by SortRole makes dates sort by ticks and subjects by case-folded text instead of by
  // their shown strings.
  m_proxy.setSortRole(TaskJournalModel::SortRole);
  setModel(&m_proxy);
  new EmptyState(this, QString::fromLatin1(kEmptyFolderText));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(true);
  sortByColumn(-1, Qt::AscendingOrder);  // the folder's order until a header is clicked
  verticalHeader()->hide();
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setStretchLastSection(false);
  // The subject takes the width the other columns leave: no grey strip at
  // the right of a wide window.
  horizontalHeader()->setSectionResizeMode(TaskJournalModel::SubjectColumn, QHeaderView::Stretch);
  // The two picture columns get 24 pixels, room for an icon, since their headers show only
  // pictures.
  setColumnWidth(TaskJournalModel::KindColumn, 24);
  setColumnWidth(TaskJournalModel::AttachmentColumn, 24);
  setColumnWidth(TaskJournalModel::SubjectColumn, 300);
  setColumnWidth(TaskJournalModel::DateColumn, 170);
  setShowGrid(false);
  setWordWrap(false);
}

// NodeRole is read through the proxy index, so the node id belongs to the row as shown, whatever
// the sort and filter.
void TaskJournalView::openRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  Q_EMIT openRequested(index.data(TaskJournalModel::NodeRole).value<qulonglong>());
}

void TaskJournalView::mouseReleaseEvent(QMouseEvent* event) {
  // The base class runs first, so the click has already updated the selection before the row is
  // checked.
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex at = indexAt(event->position().toPoint());
  // A release over empty space gives an invalid index and does nothing; a release on a row that is
  // not selected does not open it.
  if (at.isValid() && selectionModel()->isRowSelected(at.row(), QModelIndex())) openRow(at);
}

void TaskJournalView::keyPressEvent(QKeyEvent* event) {
  // Enter on the current row opens it and is consumed; every other key keeps the table's usual
  // handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    openRow(currentIndex());
    return;
  }
  QTableView::keyPressEvent(event);
}

// --- Page ---------------------------------------------------------------------------

std::optional<TaskJournalRow> taskJournalRow(const preview::ListedRecord& listed) {
  // Only records whose details hold a TaskJournalEntry become rows; other kinds yield nullopt and
  // showFolder skips them.
  const auto* entry = std::get_if<preview::TaskJournalEntry>(&listed.details);
  if (!entry) return std::nullopt;
  TaskJournalRow row;
  row.nodeId = listed.item.nodeId;
  row.subject = QString::fromStdString(entry->subject);
  row.date = entry->date;
  row.hasAttachments = entry->hasAttachments;
  return row;
}

// The view is made with the page's parent; the connection's context is the view, so the lambda
// stops being called once the view is destroyed.
TaskJournalPage::TaskJournalPage(TaskJournalKind kind, QWidget* parent)
    : m_kind(kind), m_view(new TaskJournalView(kind, parent)) {
  QObject::connect(m_view, &TaskJournalView::openRequested, m_view, [this](std::uint64_t nodeId) { openItem(nodeId); });
}

void TaskJournalPage::openItem(std::uint64_t nodeId) { openItemPopup(m_open, nodeId, m_view->window()); }

TaskJournalPage::~TaskJournalPage() {
  // A view with a Qt parent is deleted by that parent, so the page deletes only a view that has
  // none.
  if (!m_view->parent()) delete m_view;
}

// Rows keep the order of the items, records of other kinds drop out, and the whole list reaches
// the model in one reset.
void TaskJournalPage::showFolder(const std::string&, std::span<const preview::ListedRecord> items) {
  std::vector<TaskJournalRow> rows;
  rows.reserve(items.size());
  for (const preview::ListedRecord& listed : items)
    if (auto row = taskJournalRow(listed)) rows.push_back(std::move(*row));
  showRows(std::move(rows));
}

}  // namespace qm::ui
