// The run log's rows for the "Log Report" list: four columns, one row per
// log row, a snapshot taken when the dialog opens.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "app/run_log.h"

namespace qm::ui {

class RunLogModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { ItemType, Attachments, Description, Status, ColumnCount };

  explicit RunLogModel(std::vector<app::LogRow> rows = {}, QObject* parent = nullptr);

  void setRows(std::vector<app::LogRow> rows);
  const std::vector<app::LogRow>& rows() const { return m_rows; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<app::LogRow> m_rows;
};

}  // namespace qm::ui
