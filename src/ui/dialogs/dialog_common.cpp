#include "ui/dialogs/dialog_common.h"

#include <QKeyEvent>
#include <QPushButton>

namespace qm::ui {

QuietDialog::QuietDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quillmark"));
}

void QuietDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void QuietDialog::showEvent(QShowEvent* event) {
  // A push button that is (auto-)default would take Enter before us.
  for (auto* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  QDialog::showEvent(event);
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("color: rgb(0,0,255); text-decoration: underline;"));
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

app::Answer askUser(app::MessageService& messages, int stringId, const QString& text, app::IconKind icon,
                    app::Buttons buttons) {
  return messages.ask({stringId, text.toStdString(), icon, buttons});
}

QString stopQuestionText() {
  return QStringLiteral(
      "Do you want to stop the current process?\n\nThis process cannot be resumed from current state and has to be "
      "restarted.");
}

}  // namespace qm::ui
