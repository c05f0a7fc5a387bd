#include "ui/frame/dialog_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace qm::ui {

QRect centredDialogGeometry(const QRect& parentFrame, int titleHeight, const QSize& size, const QRect& screen) {
  const int title = std::max(0, titleHeight);
  int left = parentFrame.left() + (parentFrame.width() - size.width()) / 2;
  int top = parentFrame.top() + (parentFrame.height() - size.height() - title) / 2 + title;
  if (!screen.isEmpty()) {
    // Whole on the screen, the title bar first when the dialog is taller.
    left = std::clamp(left, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    top = std::clamp(top, screen.top() + title, std::max(screen.top() + title, screen.bottom() + 1 - size.height()));
  }
  return {QPoint(left, top), size};
}

DialogPlacement::DialogPlacement(QObject* parent) : QObject(parent) {}

void DialogPlacement::install(QObject* owner) {
  // One at a time: a filter goes with its owner.
  static QPointer<DialogPlacement> installed;
  if (!qApp || installed) return;
  installed = new DialogPlacement(owner);
  qApp->installEventFilter(installed);
}

bool DialogPlacement::eventFilter(QObject* watched, QEvent* event) {
  // The show event comes before the window is mapped: a place given now is
  // where the desktop puts it.  (QDialog's own centring is skipped once the
  // dialog has been moved.)
  if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow() || event->spontaneous()) return false;
  QWidget* parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!parent || !parent->isVisible() || parent->isMinimized()) return false;
  const QRect frame = parent->frameGeometry();
  const int title = parent->geometry().top() - frame.top();
  QScreen* screen = parent->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  dialog->setGeometry(centredDialogGeometry(frame, title, dialog->size(), area));
  return false;
}

}  // namespace qm::ui
