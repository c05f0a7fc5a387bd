// The destination of the saves that skip the save options dialog: the
// selected mails as files (folder and naming) and the contacts CSV (folder).
// OK refuses a folder that cannot be written to; the close box rejects.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/message_service.h"
#include "jobs/save_request.h"
#include "ui/dialogs/dialog_common.h"

class QComboBox;
class QLineEdit;

namespace qm::ui {

// The destination box and Browse of both dialogs.
class FolderDialog : public ProgramDialog {
  Q_OBJECT
 public:
  FolderDialog(const std::filesystem::path& start, app::MessageService& messages, QWidget* parent);

  // The folder picker: the chosen folder, or empty when cancelled (tests
  // replace it).
  std::function<QString(QWidget*, const QString& start)> folderPicker;
  std::filesystem::path folder() const;

 protected:
  // Adds the destination row, then `middle` (may be null), then OK.
  void build(QWidget* middle);

 private:
  void acceptIfValid();
  // The box's text once the user changed it; empty while it is the opening folder.
  QString editedText() const;

  app::MessageService& m_messages;
  QLineEdit* m_destination;
  std::filesystem::path m_start;
};

struct ItemDestination {
  std::filesystem::path folder;
  jobs::NamingConvention naming = jobs::NamingConvention::Subject;
};

class DestinationDialog final : public FolderDialog {
  Q_OBJECT
 public:
  DestinationDialog(const std::filesystem::path& start, app::MessageService& messages, QWidget* parent = nullptr);
  ItemDestination destination() const;

 private:
  QComboBox* m_naming;
};

class CsvDestinationDialog final : public FolderDialog {
  Q_OBJECT
 public:
  CsvDestinationDialog(const std::filesystem::path& start, app::MessageService& messages, QWidget* parent = nullptr);
};

}  // namespace qm::ui
