#include "ui/dialogs/dialog_common.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <system_error>

#include "app/help_topic.h"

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
  // The theme's link colour (a fixed blue is unreadable on the dark themes).
  setForegroundRole(QPalette::Link);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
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

std::filesystem::path startFolderOf(const std::filesystem::path& last) {
  std::error_code ec;
  if (last.empty()) return last;
  // Shown as the user would write it: no "." or ".." steps, no trailing slash.
  const auto clean = [](const std::filesystem::path& p) {
    return std::filesystem::path(QDir::cleanPath(QString::fromStdString(p.string())).toStdString());
  };
  if (std::filesystem::is_directory(last, ec)) return clean(last);
  const auto parent = last.parent_path();
  return !parent.empty() && std::filesystem::is_directory(parent, ec) ? clean(parent) : last;
}

namespace {
std::function<void(QWidget*, const QString&)>& helpNotice() {
  static std::function<void(QWidget*, const QString&)> notice;
  return notice;
}
}  // namespace

QString helpFailureText(const QString& path) {
  if (!QFileInfo::exists(path))
    return QStringLiteral("The help page is not installed. It was looked for at:\n%1").arg(path);
  return QStringLiteral("No program to show web pages was found. The help page is:\n%1\nOpen it in a web browser.")
      .arg(path);
}

void setHelpFailureNotice(std::function<void(QWidget* parent, const QString& text)> notice) {
  helpNotice() = std::move(notice);
}

void showHelpTopic(QWidget* parent, int topic) {
  if (app::openHelpTopic(topic)) return;
  const QString text = helpFailureText(app::helpTopicUrl(topic).toLocalFile());
  if (helpNotice()) return helpNotice()(parent, text);
  QMessageBox box(QMessageBox::Information, QStringLiteral("Quillmark"), text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("helpFailureBox"));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

}  // namespace qm::ui
