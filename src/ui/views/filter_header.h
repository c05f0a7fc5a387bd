// A column header with a search box under the titles of chosen columns.
// Each box filters its column by a case-insensitive substring; empty boxes
// show "<Search>".  The boxes offer no context menu.
#pragma once

#include <QHeaderView>
#include <QLineEdit>
#include <map>

namespace qm::ui {

class FilterHeader : public QHeaderView {
  Q_OBJECT

 public:
  FilterHeader(const QList<int>& filterColumns, QWidget* parent = nullptr);

  QString filterText(int column) const;
  QLineEdit* filterEdit(int column) const;
  void clearFilters();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void filterChanged(int column, const QString& text);

 protected:
  void updateGeometries() override;

 private:
  void placeEdits();
  int editHeight() const;

  std::map<int, QLineEdit*> m_edits;
};

}  // namespace qm::ui
