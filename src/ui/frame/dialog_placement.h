// Every dialog of the program opens centred on the window it belongs to.
// Qt centres a dialog by itself, but guesses the desktop's window frames: when
// the parent has no side border (a maximised window) it takes a 40 pixel title
// bar and a 10 pixel border, and the dialog sits high and to the left.  Here
// the dialog's frame, with a title bar as tall as its parent's, is centred on
// the parent's frame and kept inside the parent's screen.
#pragma once

#include <QObject>
#include <QRect>

namespace qm::ui {

// The dialog's own area (without its frame) for a dialog of `size` over a
// parent whose frame is `parentFrame` and whose title bar is `titleHeight`
// pixels tall, inside `screen` (the screen's free area; empty: no limit).
QRect centredDialogGeometry(const QRect& parentFrame, int titleHeight, const QSize& size, const QRect& screen);

// Places each top-level dialog as it is about to show, when its parent's
// window is visible.  Installed once on the application by the main window.
class DialogPlacement final : public QObject {
  Q_OBJECT
 public:
  explicit DialogPlacement(QObject* parent = nullptr);
  // Installs one on the application, owned by `owner`.
  static void install(QObject* owner);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qm::ui
