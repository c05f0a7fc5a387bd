// Task and journal folders as lists (one model and view, two kinds), and
// the texts their popups show: dates, task status, percent complete and a
// journal entry's duration.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/file_time.h"
#include "ui/frame/window_interfaces.h"
#include "ui/views/filter_header.h"
#include "ui/views/item_popup.h"

namespace qm::ui {

enum class TaskJournalKind { Task, Journal };

struct TaskJournalRow {
  std::uint64_t nodeId = 0;
  QString subject;
  std::optional<FileTime> date;  // a task's due date, a journal entry's start
  bool hasAttachments = false;
};

// --- Popup texts ----------------------------------------------------------------
// "MM/dd/yyyy" of a stored time in local time; empty when absent.
QString popupDateText(const std::optional<FileTime>& t);
// "MM/dd/yyyy hh:mm AM" in local time; empty when absent.
QString popupDateTimeText(const std::optional<FileTime>& t);
// 0 "Not Started", 1 "In Progress", 2 "Completed", 3 "Waiting on someone
// else", 4 "Deferred"; anything else, or no status, "Not Started".
QString taskStatusText(std::optional<int> status);
// The truncated percentage and " %", only when it is above 0.
QString taskPercentText(std::optional<double> fraction);
// Minutes as minutes, hours, days (below 7) or weeks; empty for 0 or less.
QString journalDurationText(std::int64_t minutes);

// --- The list -----------------------------------------------------------------------

class TaskJournalModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { KindColumn, AttachmentColumn, SubjectColumn, DateColumn, ColumnCount };
  enum Role { SortRole = Qt::UserRole + 1, NodeRole };
  explicit TaskJournalModel(TaskJournalKind kind, QObject* parent = nullptr);

  TaskJournalKind kind() const { return m_kind; }
  void setRows(std::vector<TaskJournalRow> rows);  // one reset
  void clear() { setRows({}); }
  const std::vector<TaskJournalRow>& rows() const { return m_rows; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The picture of the folder's kind (task or journal).
  QIcon kindIcon() const;

 private:
  TaskJournalKind m_kind;
  std::vector<TaskJournalRow> m_rows;
};

// What the list shows of its rows: those whose subject and date texts
// contain the texts of the "<Search>" boxes (case-insensitive), sorted.
class TaskJournalFilter final : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setColumnFilter(int column, const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  std::map<int, QString> m_filters;
};

// The list: sortable by any column (dates by their time), movable columns,
// "<Search>" boxes over the subject and the date, one row selected; a click
// released on the selected row, or Enter, asks for its popup.
class TaskJournalView final : public QTableView {
  Q_OBJECT
 public:
  explicit TaskJournalView(TaskJournalKind kind, QWidget* parent = nullptr);
  TaskJournalModel& listModel() { return m_model; }
  QSortFilterProxyModel& sorted() { return m_proxy; }
  FilterHeader* filterHeader() const { return m_header; }

 Q_SIGNALS:
  void openRequested(std::uint64_t nodeId);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void openRow(const QModelIndex& index);
  TaskJournalModel m_model;
  TaskJournalFilter m_proxy;
  FilterHeader* m_header;
};

// The task or journal folder page.
class TaskJournalPage final : public FolderPage {
 public:
  explicit TaskJournalPage(TaskJournalKind kind, QWidget* parent = nullptr);
  ~TaskJournalPage() override;
  QWidget* widget() override { return m_view; }
  void clear() override { m_view->listModel().clear(); }
  void showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) override;
  void showRows(std::vector<TaskJournalRow> rows) { m_view->listModel().setRows(std::move(rows)); }
  TaskJournalView& view() { return *m_view; }

  // Where items open, and the one way in: a task or journal entry by node id.
  void setOpenContext(ItemOpenContext context) { m_open = std::move(context); }
  void openItem(std::uint64_t nodeId);

 private:
  TaskJournalKind m_kind;
  TaskJournalView* m_view;
  ItemOpenContext m_open;
};

// One listed task or journal entry as a row of its list; nullopt for an item
// of another kind.
std::optional<TaskJournalRow> taskJournalRow(const preview::ListedRecord& listed);

}  // namespace qm::ui
