// A small picture button that lights up under the mouse: a tool button
// without a frame whose icon has two frames, the normal one and the hover
// one (also shown while it is pressed), with a tooltip.  The help buttons of
// the compaction and split dialogs.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace qm::ui {

class HoverButton final : public QToolButton {
  Q_OBJECT
 public:
  // With the help picture and the tooltip "Click here to see details.".
  explicit HoverButton(QWidget* parent = nullptr);

  // Takes the two 16 x 16 frames side by side from `strip` (32 x 16): the
  // left one normal, the right one hover.
  void setFrames(const QPixmap& strip);
  QPixmap normalFrame() const { return m_normal; }
  QPixmap hoverFrame() const { return m_hover; }

  // The help picture: a blue "?" disc, brighter on hover.
  static QPixmap helpStrip();

 private:
  void applyIcon(bool pressed);

  QPixmap m_normal;
  QPixmap m_hover;
};

}  // namespace qm::ui
