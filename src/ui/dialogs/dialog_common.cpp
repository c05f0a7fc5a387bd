/*
 * Gathers the helpers the dialogs share: Escape handling, sizing, an OK row, a clickable link
 * label, message-service and help wrappers, and the start-folder memory of the file dialogs. That
 * memory lives in function-local statics: one remembered folder per FolderPurpose, plus the open
 * store's path. rememberFolder and setOpenStore write them, browseStartFolder and saveFileStart
 * read them, and forgetRememberedFolders clears them. showHelpTopic tries app::openHelpTopic and,
 * when that fails, reports through a replaceable notice or an information box.
 */
#include "ui/dialogs/dialog_common.h"

#include <QBoxLayout>
#include <QFontMetrics>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <system_error>

#include "app/help_topic.h"

namespace qm::ui {

ProgramDialog::ProgramDialog(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("Quillmark")); }

void ProgramDialog::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier held falls through to the base handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Through closeEvent, as the close box: a running job's dialog asks first.
    close();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

int framedTitleWidth(const QWidget& window) {
  QFont bold = window.font();
  bold.setBold(true);
  // The bold title's advance plus the frame's room: an 80-pixel title needs 200 pixels.
  return QFontMetrics(bold).horizontalAdvance(window.windowTitle()) + kTitleBarButtonsRoom;
}

void fixDialogSize(QDialog& dialog) {
  QLayout* layout = dialog.layout();
  if (!layout) return;
  // A box narrower than its title has it cut by the frame ("Go t…ate").
  if (auto* column = qobject_cast<QBoxLayout*>(layout);
      column && (column->direction() == QBoxLayout::TopToBottom || column->direction() == QBoxLayout::BottomToTop))
    column->addStrut(framedTitleWidth(dialog));
  // With SetFixedSize, the window follows the layout's size hint and cannot be resized. Widgets
  // added after this call still change that hint.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* addOkRow(QDialog& dialog, QBoxLayout& layout) {
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addStretch();
  layout.addLayout(row);
  return ok;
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
  // The base handling runs first. The signal fires only for a left-button release inside the
  // label, so pressing and then dragging off does nothing.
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
  // An empty path is returned as it is.
  if (last.empty()) return last;
  // Shown as the user would write it: no "." or ".." steps, no trailing slash.
  const auto clean = [](const std::filesystem::path& p) {
    return std::filesystem::path(QDir::cleanPath(QString::fromStdString(p.string())).toStdString());
  };
  // Errors go to `ec` and read as "not a folder". Example: /data/out.pst gives /data, and
  // /a/b/../c/ gives /a/c. When neither the path nor its parent is a folder, the path comes back
  // as given, uncleaned.
  if (std::filesystem::is_directory(last, ec)) return clean(last);
  const auto parent = last.parent_path();
  return !parent.empty() && std::filesystem::is_directory(parent, ec) ? clean(parent) : last;
}

namespace {

// Indexed by the purpose's value, with Count sizing the array. The array lives for the whole
// process.
std::array<std::filesystem::path, static_cast<std::size_t>(FolderPurpose::Count)>& rememberedFolders() {
  static std::array<std::filesystem::path, static_cast<std::size_t>(FolderPurpose::Count)> folders;
  return folders;
}

std::filesystem::path& openStore() {
  static std::filesystem::path store;
  return store;
}

// `path` as an absolute folder when it names one (a file: the folder
// holding it); empty otherwise.
std::filesystem::path existingFolderOf(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  // A relative path is made absolute against the working folder. If that fails, nothing is
  // returned.
  std::filesystem::path folder = std::filesystem::absolute(path, ec);
  if (ec) return {};
  // A file, or a path that does not exist yet, falls back to its parent, which must be an existing
  // folder: /data/new.pst gives /data when /data exists.
  if (!std::filesystem::is_directory(folder, ec)) folder = folder.parent_path();
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return {};
  return std::filesystem::path(QDir::cleanPath(QString::fromStdString(folder.string())).toStdString());
}

}  // namespace

QString browseStartFolder(FolderPurpose purpose, const QString& current, const std::filesystem::path& storeFolder) {
  std::error_code ec;
  // Only a typed absolute path that is an existing folder wins.
  const std::filesystem::path typed = current.trimmed().toStdString();
  // A relative name in the box would be read against the working folder.
  if (typed.is_absolute() && std::filesystem::is_directory(typed, ec))
    return QDir::cleanPath(QString::fromStdString(typed.string()));
  // The remembered folder for the purpose is tried before the store's folder, each reduced to an
  // existing absolute folder.
  for (const std::filesystem::path& candidate : {rememberedFolders()[static_cast<std::size_t>(purpose)], storeFolder})
    if (const auto folder = existingFolderOf(candidate); !folder.empty())
      return QString::fromStdString(folder.string());
  // The home folder is the last resort, so the result is never empty.
  return QDir::homePath();
}

void rememberFolder(FolderPurpose purpose, const std::filesystem::path& used) {
  // Only an existing folder replaces the remembered one. Any other path keeps the previous value.
  if (auto folder = existingFolderOf(used); !folder.empty())
    rememberedFolders()[static_cast<std::size_t>(purpose)] = std::move(folder);
}

void setOpenStore(const std::filesystem::path& store) {
  if (store.empty()) {
    openStore().clear();
    return;
  }
  std::error_code ec;
  // A store named on the command line may be relative to the working folder.
  const std::filesystem::path absolute = std::filesystem::absolute(store, ec);
  // If making the path absolute fails, the path is kept as given.
  openStore() = ec ? store : absolute;
}

QString saveFileStart(FolderPurpose purpose, const QString& fileName) {
  const QString folder = browseStartFolder(purpose, QString(), openStore());
  // A name read from the store may hold slashes: they never pick the folder.
  const QString name = fileName.section(QLatin1Char('/'), -1);
  return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

void forgetRememberedFolders() {
  for (auto& folder : rememberedFolders()) folder.clear();
  openStore().clear();
}

namespace {
// An empty notice means the information box is shown.
std::function<void(QWidget*, const QString&)>& helpNotice() {
  static std::function<void(QWidget*, const QString&)> notice;
  return notice;
}
}  // namespace

QString helpFailureText(const QString& path) {
  // Whether a file exists at the path decides which of the two texts is given.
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
  // A notice that has been set replaces the message box entirely.
  if (helpNotice()) return helpNotice()(parent, text);
  QMessageBox box(QMessageBox::Information, QStringLiteral("Quillmark"), text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("helpFailureBox"));
  // The text is selectable, so the page's path can be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

}  // namespace qm::ui
