// What a save did, told after its progress dialog: the PST files written
// with their sizes, or the folder of the files; a stopped save says so
// first, and failed items are counted.  Mailbox saves tell what went in
// their own words; an existing store is shown with its size now.  A file
// save that could not be set up was already reported and shows nothing here.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "app/message_service.h"
#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "ui/dialogs/dialog_common.h"

namespace qm::ui {

struct SaveNotice {
  enum class Link { None, ImportHelp, OpenFolder };
  QString text;
  Link link = Link::None;
  std::filesystem::path folder;  // OpenFolder: the folder the link opens

  QString linkText() const;
};

// The notice for a save's summary; nullopt when there is nothing to tell.
std::optional<SaveNotice> saveNoticeOf(const jobs::SaveRequest& request, const jobs::SaveSummary& summary);

// The box of a mailbox or existing-store save that could not start: the
// failed sign-in or store opening (148, 279, 270), or the save's own error.
// nullopt for every other save.
std::optional<app::UserMessage> setUpFailureOf(const jobs::SaveRequest& request, const jobs::SaveSummary& summary);

// The notice window: a picture, the text, the link, OK.
class SaveResultNotice final : public ProgramDialog {
  Q_OBJECT
 public:
  explicit SaveResultNotice(SaveNotice notice, QWidget* parent = nullptr);
  // Opens a folder (tests replace it); the default asks the desktop.
  std::function<void(const std::filesystem::path&)> folderOpener;

 private:
  SaveNotice m_notice;
};

void showSaveResult(QWidget* parent, const jobs::SaveRequest& request, const jobs::SaveSummary& summary);

}  // namespace qm::ui
