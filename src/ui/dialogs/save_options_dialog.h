// "Save Converted File": the output kind (PST, one file per mail, DBX, MBOX,
// or an export into a mailbox), the PST mode and layout, the naming of mail
// files and the destination folder.  The dialog only builds the save
// request; the window runs the save.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/message_service.h"
#include "jobs/save_request.h"
#include "ui/dialogs/compaction_dialog.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/frame/window_interfaces.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm::ui {

// The file a PST save writes in `folder`: "<baseName> Converted.pst".
std::filesystem::path composeDestinationPath(const std::filesystem::path& folder, const std::string& baseName);

// A folder the save may write into: given, existing, a folder and writable.
bool isWritableFolder(const QString& folder);

// The source size from which an ANSI PST save is warned about (1.9 GiB).
inline constexpr std::uint64_t kAnsiOversizeBytes = 2'040'109'466;
// Whether the save needs the ANSI size warning first.
bool needsAnsiOversizeWarning(const jobs::SaveRequest& request, std::uint64_t sourceSize);

class SaveOptionsDialog final : public ProgramDialog {
  Q_OBJECT
 public:
  enum class PstMode { Normal, Compact, Split };

  // `remote` may be null: the exports are not available then.
  SaveOptionsDialog(const SaveOptionsInput& input, app::MessageService& messages, RemoteTargetDialogs* remote,
                    QWidget* parent = nullptr);

  // The sub-dialogs; the defaults run the real ones (tests replace them).
  std::function<std::optional<CompactionChoice>(QWidget*)> compactionRunner;
  std::function<std::optional<jobs::SplitRule>(QWidget*)> splitRunner;
  // The folder picker: the chosen folder, or empty when cancelled.
  std::function<QString(QWidget*, const QString& start)> folderPicker;

  // The request OK made (valid once the dialog was accepted).
  const jobs::SaveRequest& request() const { return m_request; }

 private:
  void chooseOutput(jobs::SaveTarget output);
  void choosePstMode(PstMode mode);
  void fallBackToPst();
  // Shows the last save's kind, PST format and naming again.
  void restorePrevious();
  void showPstControls(bool enabled);
  void showNamingControls();
  void browse();
  void acceptIfValid();

  SaveOptionsInput m_input;
  app::MessageService& m_messages;
  RemoteTargetDialogs* m_remote;
  QString m_openingDestination;

  jobs::SaveRequest m_request;        // what OK returns
  jobs::SaveRequest m_remoteRequest;  // an accepted export's request
  std::optional<CompactionChoice> m_compaction;
  std::optional<jobs::SplitRule> m_split;
  int m_naming = 0;

  QButtonGroup* m_outputs;
  QButtonGroup* m_pstModes;
  QButtonGroup* m_namings;
  QGroupBox* m_pstModeBox;
  QGroupBox* m_namingBox;
  QGroupBox* m_layoutBox;
  QRadioButton* m_unicode;
  QRadioButton* m_ansi;
  QLineEdit* m_destination;
  QPushButton* m_browse;
};

}  // namespace qm::ui
