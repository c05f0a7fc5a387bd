// Every dialog of the program opens centred on the window it belongs to.
// Qt centres a dialog by itself, but guesses the desktop's window frames: when
// the parent has no side border (a maximised window) it takes a 40 pixel title
// bar and a 10 pixel border, and the dialog sits high and to the left.  Here
// the dialog's frame, with a title bar as tall as its parent's, is centred on
// the parent's frame and kept inside the parent's screen.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <vector>

namespace qm::ui {

// The dialog's own area (without its frame) for a dialog of `size` over a
// parent whose frame is `parentFrame` and whose title bar is `titleHeight`
// pixels tall, inside `screen` (the screen's free area; empty: no limit).
QRect centredDialogGeometry(const QRect& parentFrame, int titleHeight, const QSize& size, const QRect& screen);

// Places each top-level dialog as it is about to show, and keeps it centred
// while its parent's window is still being placed: a window manager may map
// the main window, then maximise or move it, after a dialog of the start-up
// has opened.  A dialog follows its parent's moves and resizes (and its own
// resizes) until it is moved by anyone else — the user dragging it — and
// until it hides.  A dialog of a window not yet shown is placed when the
// window shows.  Installed once on the application by the main window.
class DialogPlacement final : public QObject {
  Q_OBJECT
 public:
  explicit DialogPlacement(QObject* parent = nullptr);
  // Installs one on the application, owned by `owner`.
  static void install(QObject* owner);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Follower {
    QPointer<QDialog> dialog;
    QPointer<QWidget> parent;
    std::vector<QPoint> placedAt;  // where it was put (the desktop may report an earlier one late)
  };
  // Centres `f`'s dialog when its parent is on the screen.
  static void place(Follower& f);
  void forget(const QObject* dialog);

  std::vector<Follower> m_followers;
};
}  // namespace qm::ui
