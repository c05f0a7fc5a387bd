// A one-pixel line between the parts of a pane or a popup (the header and
// the body), drawn in a colour of the palette that stands apart from the
// page colour in every theme.
#pragma once

#include <QColor>
#include <QWidget>

class QPalette;

namespace qm::ui {

// The palette's Mid on a light page; on a dark page Mid and Dark lie within
// a shade of the page itself, so there the line takes Light.
QColor separatorColour(const QPalette& palette);

class SeparatorLine final : public QWidget {
 public:
  explicit SeparatorLine(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qm::ui
