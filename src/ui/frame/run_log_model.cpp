/*
 * Serves a vector of log rows to Qt views as a flat four-column table, giving each cell's text for
 * display and tooltip along with fixed column titles. setRows swaps the whole vector inside a
 * model reset, so attached views rebuild from scratch.
 */
#include "ui/frame/run_log_model.h"

#include "ui/views/safe_text_browser.h"

namespace qm::ui {

RunLogModel::RunLogModel(std::vector<app::LogRow> rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)) {}

void RunLogModel::setRows(std::vector<app::LogRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int RunLogModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would be a child of some row, and this table has none, so only the invisible
  // root reports rows.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RunLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant RunLogModel::data(const QModelIndex& index, int role) const {
  // The row bound guards against an index that outlived a setRows call which shrank the vector;
  // any role other than display and tooltip gets an empty variant.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || index.row() >= rowCount()) return {};
  const app::LogRow& r = m_rows[static_cast<std::size_t>(index.row())];
  QString text;
  switch (index.column()) {
    case ItemType:
      text = r.itemType;
      break;
    case Attachments:
      text = r.attachments;
      break;
    case Description:
      text = r.description;
      break;
    case Status:
      text = r.status;
      break;
    default:
      return {};
  }
  // A long path or subject is cut to its column; the tooltip holds it whole,
  // never read as markup.
  return role == Qt::ToolTipRole ? QVariant(plainToolTip(text)) : QVariant(text);
}

QVariant RunLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display titles are given; vertical headers and every other role stay empty.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ItemType:
      return QStringLiteral("Item Type");
    case Attachments:
      return QStringLiteral("Attachment(s)");
    case Description:
      return QStringLiteral("Description");
    case Status:
      return QStringLiteral("Status");
    default:
      return {};
  }
}

}  // namespace qm::ui
