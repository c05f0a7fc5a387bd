// "Compact and Save PST": what happens to attachments in the new PST and
// whether Deleted Items and Junk E-mail are left out.  OK gives the choice;
// the close box rejects.
#pragma once

#include <optional>

#include "jobs/save_request.h"
#include "ui/dialogs/dialog_common.h"

class QButtonGroup;
class QCheckBox;

namespace qm::ui {

struct CompactionChoice {
  jobs::Compaction compaction = jobs::Compaction::CompressAttachments;
  bool emptyDeletedItems = false;
  bool emptyJunkEmail = false;
  friend bool operator==(const CompactionChoice&, const CompactionChoice&) = default;
};

class CompactionDialog final : public ProgramDialog {
  Q_OBJECT
 public:
  explicit CompactionDialog(QWidget* parent = nullptr);

  // The choice the controls show now.
  CompactionChoice choice() const;

  // Runs the dialog: the choice on OK, nullopt when it was closed.
  static std::optional<CompactionChoice> ask(QWidget* parent);

 private:
  QButtonGroup* m_options;
  QCheckBox* m_emptyDeleted;
  QCheckBox* m_emptyJunk;
};

}  // namespace qm::ui
