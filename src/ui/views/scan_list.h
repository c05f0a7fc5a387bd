// The live list of a scan: one row per item found, the first item of the
// walk pinned at the top and later ones inserted below it (newest first), so
// the user sees what the scan reaches.  Seven columns: importance, type,
// attachment, From, To, Subject, Date; the date sorts by its time, not by
// its text.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <span>
#include <vector>

#include "jobs/store_session.h"
#include "ui/frame/window_interfaces.h"

class QTableView;
class QSortFilterProxyModel;

namespace qm::ui {

class ScanListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Importance, Type, Attachment, From, To, Subject, Date, ColumnCount };
  // The value a column sorts by (the date's FILETIME, texts case-folded).
  static constexpr int SortRole = Qt::UserRole + 1;

  explicit ScanListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void clear();
  // Replaces the rows, in the order given.
  void setRows(std::span<const jobs::ItemRow> rows);
  // Adds rows as a scan finds them: the first row since the list was
  // emptied stays first, every later one goes in right below it.
  void appendRows(std::span<const jobs::ItemRow> rows);

  const jobs::ItemRow& row(int r) const { return m_rows[static_cast<std::size_t>(r)]; }

 private:
  std::vector<jobs::ItemRow> m_rows;
};

// The date a row of the front door shows: sent, else received.
std::optional<FileTime> rowDate(const jobs::ItemRow& row);
// The small pictures of the lists: by class (mail read or unread), high
// importance; the attachment's is paperClipIcon() (view_icons.h).
QIcon itemTypeIcon(store::ItemClassCode code, bool unread);
QIcon importanceIcon();
// The header of the mail columns both lists share (Importance .. Date).
QVariant mailColumnHeader(int section, int role);

class ScanListView : public QWidget, public ScanListPage {
  Q_OBJECT

 public:
  explicit ScanListView(QWidget* parent = nullptr);

  // ScanListPage
  QWidget* widget() override { return this; }
  void clearRows() override { m_model->clear(); }
  void setRows(std::span<const jobs::ItemRow> rows) override { m_model->setRows(rows); }
  void appendRows(std::span<const jobs::ItemRow> rows) override { m_model->appendRows(rows); }
  void selectFirstRow() override;

  ScanListModel* model() const { return m_model; }
  QSortFilterProxyModel* proxy() const { return m_proxy; }
  QTableView* table() const { return m_table; }

 private:
  void activate(const QModelIndex& proxyIndex);

  ScanListModel* m_model;
  QSortFilterProxyModel* m_proxy;
  QTableView* m_table;
};

}  // namespace qm::ui
