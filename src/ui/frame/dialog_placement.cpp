#include "ui/frame/dialog_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <vector>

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

void DialogPlacement::place(Follower& f) {
  QWidget* parent = f.parent;
  if (!f.dialog || !parent || !parent->isVisible() || parent->isMinimized()) return;
  const QRect frame = parent->frameGeometry();
  const int title = parent->geometry().top() - frame.top();
  QScreen* screen = parent->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const QRect target = centredDialogGeometry(frame, title, f.dialog->size(), area);
  if (f.placedAt.size() >= 8) f.placedAt.erase(f.placedAt.begin());
  f.placedAt.push_back(target.topLeft());
  if (f.dialog->geometry() != target) f.dialog->setGeometry(target);
}

void DialogPlacement::forget(const QObject* dialog) {
  std::erase_if(m_followers, [dialog](const Follower& f) { return !f.dialog || f.dialog == dialog || !f.parent; });
}

bool DialogPlacement::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize) return false;
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!widget->isWindow()) return false;

  // The show event comes before the window is mapped: a place given now is
  // where the desktop puts it.  (QDialog's own centring is skipped once the
  // dialog has been moved.)
  auto* dialog = qobject_cast<QDialog*>(widget);
  if (dialog && type == QEvent::Show && !event->spontaneous()) {
    QWidget* parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!parent) return false;
    forget(dialog);
    m_followers.push_back({dialog, parent, {}});
    place(m_followers.back());
    return false;
  }
  if (dialog && type == QEvent::Hide && !event->spontaneous()) {
    forget(dialog);
    return false;
  }
  if (m_followers.empty()) return false;

  // A dialog moved by anyone but us stays where it was put.
  if (dialog && type == QEvent::Move) {
    const QPoint at = dialog->geometry().topLeft();
    for (const Follower& f : m_followers)
      if (f.dialog == dialog && !f.placedAt.empty() &&
          std::find(f.placedAt.begin(), f.placedAt.end(), at) == f.placedAt.end()) {
        forget(dialog);
        break;
      }
    return false;
  }
  // The parent shown, moved or resized by the desktop, or the dialog grown:
  // centred again.  Placing may send events that change the list: each
  // dialog is looked up again.
  std::vector<QPointer<QDialog>> moved;
  for (const Follower& f : m_followers)
    if (f.parent == widget || (type == QEvent::Resize && f.dialog == widget)) moved.push_back(f.dialog);
  for (const QPointer<QDialog>& d : moved) {
    auto it =
        std::find_if(m_followers.begin(), m_followers.end(), [&d](const Follower& f) { return d && f.dialog == d; });
    if (it != m_followers.end()) place(*it);
  }
  return false;
}

}  // namespace qm::ui
