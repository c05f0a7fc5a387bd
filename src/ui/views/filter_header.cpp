/*
 * A horizontal header that keeps a strip under its section titles and lays a frameless line edit
 * over each chosen column there. Each edit's textChanged becomes filterChanged with its column;
 * the header does no filtering itself. sizeHint adds the strip's height, updateGeometries reserves
 * it as a bottom viewport margin, and placeEdits realigns the edits whenever sections resize or
 * move or the geometry changes.
 */
#include "ui/views/filter_header.h"

#include <QPainter>

namespace qm::ui {

FilterHeader::FilterHeader(const QList<int>& filterColumns, QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setSectionsMovable(true);
  for (int column : filterColumns) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(tr("<Search>"));
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setFrame(false);
    edit->setClearButtonEnabled(false);
    connect(edit, &QLineEdit::textChanged, this,
            [this, column](const QString& text) { Q_EMIT filterChanged(column, text); });
    m_edits[column] = edit;
  }
  connect(this, &QHeaderView::sectionResized, this, [this] { placeEdits(); });
  connect(this, &QHeaderView::sectionMoved, this, [this] { placeEdits(); });
  connect(this, &QHeaderView::geometriesChanged, this, [this] { placeEdits(); });
}

QString FilterHeader::filterText(int column) const {
  const auto it = m_edits.find(column);
  return it == m_edits.end() ? QString() : it->second->text();
}

QLineEdit* FilterHeader::filterEdit(int column) const {
  const auto it = m_edits.find(column);
  return it == m_edits.end() ? nullptr : it->second;
}

void FilterHeader::clearFilters() {
  for (auto& [column, edit] : m_edits) edit->clear();
}

// Example: with a font 16 pixels high the strip is 24 pixels tall.
int FilterHeader::editHeight() const { return fontMetrics().height() + 8; }

QSize FilterHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.setHeight(size.height() + editHeight());
  return size;
}

void FilterHeader::updateGeometries() {
  // The margin is set before the base class lays out, so the section titles keep the upper part
  // and leave the strip free.
  setViewportMargins(0, 0, 0, editHeight());
  QHeaderView::updateGeometries();
  placeEdits();
}

void FilterHeader::placeEdits() {
  const int top = height() - editHeight();
  for (auto& [column, edit] : m_edits) {
    // An edit whose column is past the last section, or whose section is hidden, is hidden too.
    if (column >= count() || isSectionHidden(column)) {
      edit->hide();
      continue;
    }
    // sectionViewportPosition follows moved and scrolled sections; the one-pixel insets leave the
    // section borders visible.
    edit->setGeometry(sectionViewportPosition(column) + 1, top + 1, sectionSize(column) - 2, editHeight() - 2);
    edit->show();
  }
}

}  // namespace qm::ui
