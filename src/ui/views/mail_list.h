// The mail list of a folder: one row per item with importance, type,
// attachment, From, To, Subject and Date; a search box per text column;
// "Arrange By" sorts by a column, or, with "Show in Groups", groups by it
// (one group per shown value, the date by local day, captions "value (n)").
// Mail rows offer "Save as MSG/EML/RTF/HTML/PDF".
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QSettings>
#include <QWidget>
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "jobs/store_session.h"
#include "ui/frame/window_interfaces.h"

class QSettings;
class QTreeView;

namespace qm::ui {

class FilterHeader;

class MailListModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { Importance, Type, Attachment, From, To, Subject, Date, ColumnCount };
  static constexpr int SortRole = Qt::UserRole + 1;
  // True on the caption rows of groups.
  static constexpr int GroupRole = Qt::UserRole + 2;

  explicit MailListModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  void clear();
  void setRows(std::span<const jobs::ItemRow> rows);
  void appendRows(std::span<const jobs::ItemRow> rows);

  // Rows whose column text holds `text` (any case) are shown; "" shows all.
  void setFilter(int column, const QString& text);
  // -1: no groups.
  void setGroupColumn(int column);
  int groupColumn() const { return m_groupColumn; }
  int sortColumn() const { return m_sortColumn; }

  // The item of a row (nullptr for a caption row).
  const jobs::ItemRow* rowAt(const QModelIndex& index) const;
  QModelIndex indexOfNode(std::uint64_t nodeId) const;
  std::size_t totalRows() const { return m_rows.size(); }

  // What a row shows in a column as text (the filter and the groups use it).
  static QString cellText(const jobs::ItemRow& row, int column);

 private:
  struct Group {
    QString caption;
    std::vector<int> rows;  // indexes into m_rows
  };
  void rebuild();
  bool lessThan(int a, int b, int column) const;
  QVariant sortValue(const jobs::ItemRow& row, int column) const;

  std::vector<jobs::ItemRow> m_rows;
  std::array<QString, ColumnCount> m_filters;
  int m_sortColumn = -1;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
  int m_groupColumn = -1;
  std::vector<Group> m_groups;  // one group without a caption when not grouped
};

class MailListView : public QWidget, public ScanListPage {
  Q_OBJECT

 public:
  // `settings` (may be null) keeps "view/showInGroups" and "view/mailListHeader".
  explicit MailListView(QSettings* settings = nullptr, QWidget* parent = nullptr);
  ~MailListView() override;

  // ScanListPage
  QWidget* widget() override { return this; }
  void clearRows() override;
  void setRows(std::span<const jobs::ItemRow> rows) override;
  void appendRows(std::span<const jobs::ItemRow> rows) override;
  void selectFirstRow() override;

  // Whether a preview may start now; while it answers false a picked row is
  // kept and handed out again by previewJobEnded().
  std::function<bool()> previewAllowed;
  void previewJobEnded();
  // "Save as": the node and the file it is saved as (MSG, EML, RTF, HTML, PDF).
  std::function<void(std::uint64_t nodeId, jobs::SaveTarget target)> saveRequested;
  // Whether the window has a store open: an emptied list then asks for a
  // folder rather than for a mailbox.
  std::function<bool()> storeOpen;

  // Arrange By: the column to sort by (ascending) or, grouped, to group by.
  void arrangeBy(int column);
  void setShowInGroups(bool on);
  bool showInGroups() const { return m_showInGroups; }
  int arrangement() const { return m_arrangement; }

  // The menus as they would open (tests trigger their actions).
  QMenu* buildArrangeMenu(QWidget* parent);
  QMenu* buildRowMenu(QWidget* parent);

  MailListModel* model() const { return m_model; }
  QTreeView* tree() const { return m_tree; }
  FilterHeader* header() const { return m_header; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // From, To and Subject share what the picture and date columns leave of
  // the width, in the proportions they have: no sideways scrolling in a
  // narrow window, no wide empty date column in a wide one.
  void fitColumns();
  // The date column's width for its text; the least width of the whole list
  // with every text column at kTextColumnMinimum.
  int dateColumnWidth() const;
  int columnsMinimumWidth() const;
  static constexpr int kTextColumnMinimum = 60;
  void onCurrentChanged(const QModelIndex& current);
  void afterReset();
  // Runs a sort or grouping change; the item current before it is the
  // current one again after it.
  void keepingCurrent(const std::function<void()>& rearrange);
  void saveHeaderState();

  // The settings may go before the view (the window outlives the parts that
  // hold them): a gone one is no longer written.
  QPointer<QSettings> m_settings;
  MailListModel* m_model;
  QTreeView* m_tree;
  class EmptyState* m_empty = nullptr;
  FilterHeader* m_header;
  bool m_showInGroups = false;
  int m_arrangement = MailListModel::Date;
  bool m_previewPending = false;
};

}  // namespace qm::ui
