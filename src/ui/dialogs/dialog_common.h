// What the option and progress dialogs share: the caption, the desktop's
// keys, links drawn as links, and the box texts they ask with.
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <filesystem>
#include <functional>

#include "app/message_service.h"

namespace qm::ui {

// A dialog with the desktop's keys: Return presses its default button (the
// one it marks), Escape does what the close box does — rejects it, or, in a
// dialog whose job runs, asks whether to stop.
class ProgramDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ProgramDialog(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Gives `dialog` the size its content asks for and keeps it there: a box
// whose content has one size offers no resizing and no maximising.  (Some
// window managers, openbox among them, still draw a maximise button, which
// then does nothing.) Set the title first: the box is kept wide enough for
// the frame to show it whole beside its buttons.
void fixDialogSize(QDialog& dialog);

// An OK button centred on a row of its own at the end of `layout`: named
// "okButton", the dialog's default (Return presses it).
QPushButton* addOkRow(QDialog& dialog, QBoxLayout& layout);

// The room a window manager's frame takes beside a title: its icon and its
// buttons (openbox draws three even on a fixed box).
inline constexpr int kTitleBarButtonsRoom = 120;
// The width a frame needs to show `window`'s title whole (drawn bold by
// most window managers).
int framedTitleWidth(const QWidget& window);

// A blue underlined text with the hand cursor that calls `clicked`.
class LinkLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Asks through the service: a message with its string number.
app::Answer askUser(app::MessageService& messages, int stringId, const QString& text, app::IconKind icon,
                    app::Buttons buttons);

// The stop question of the running jobs (string 135).
QString stopQuestionText();

// The folder a destination box starts from: `last` when it is a folder;
// when it names a file (the store a save was added to, a new PST) the
// folder holding it.
std::filesystem::path startFolderOf(const std::filesystem::path& last);

// What a file dialog is opened for: each purpose has its own last folder,
// kept for the rest of the run.
enum class FolderPurpose { OpenStore, SaveDestination, SaveAttachment, SaveLog, Count };

// The folder a file dialog for `purpose` opens in, always absolute:
// `current` when it names a folder (what the dialog's box already holds),
// else the last folder used for `purpose`, else `storeFolder` (the open
// store's folder; a file names the folder holding it), else the home folder.
QString browseStartFolder(FolderPurpose purpose, const QString& current, const std::filesystem::path& storeFolder);
// Records the folder last used for `purpose` (a file: the folder holding it).
void rememberFolder(FolderPurpose purpose, const std::filesystem::path& used);
// The store the window has open, whose folder the dialogs that save one
// file (an attachment, the log) fall back on; empty while none is open.
void setOpenStore(const std::filesystem::path& store);
// Where such a dialog starts: `fileName` (its last part only; none: the
// folder alone) in browseStartFolder(purpose, {}, the open store).
QString saveFileStart(FolderPurpose purpose, const QString& fileName);
// Forgets every purpose's folder and the open store, as a new run starts.
void forgetRememberedFolders();

// Opens the help page of `topic`; when it cannot be shown (the page is
// missing, no program shows web pages) says so and where the page is.
void showHelpTopic(QWidget* parent, int topic);

// How that failure is told (a message box unless a test sets another; an
// empty function restores the box).
void setHelpFailureNotice(std::function<void(QWidget* parent, const QString& text)> notice);

// The text of that failure for the page at `path`.
QString helpFailureText(const QString& path);

}  // namespace qm::ui
