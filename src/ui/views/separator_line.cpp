/*
 * Paints a one-pixel, full-width line whose colour depends on how light the page is; the widget
 * keeps a fixed height of 1 and stretches sideways.
 */
#include "ui/views/separator_line.h"

#include <QPainter>
#include <QPalette>

namespace qm::ui {

QColor separatorColour(const QPalette& palette) {
  // Lightness runs 0..255, so below 128 counts as a dark page.
  const bool darkPage = palette.color(QPalette::Base).lightness() < 128;
  return palette.color(darkPage ? QPalette::Light : QPalette::Mid);
}

SeparatorLine::SeparatorLine(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), separatorColour(palette()));
}

}  // namespace qm::ui
