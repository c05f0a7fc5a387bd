// The popup of a calendar, contact, task or journal item: the item's fields
// at the top (none for a contact), its attachments when it has some, its
// body filling the rest.  The item is read and its preview built on a job;
// the record's class decides the form, whatever view asked for it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "ui/views/preview_popup.h"

class QLabel;
class QListWidget;

namespace qm::ui {

class AttachmentStrip;
class ItemFieldsForm;
class SafeTextBrowser;
class SeparatorLine;

class ItemPopup final : public PreviewPopup {
  Q_OBJECT

 public:
  // Starts the job once the event loop runs (so that the window is up); no
  // runner: the caller hands the preview to jobEnded() itself; node 0: no
  // job, an empty window that closes at once.
  ItemPopup(app::JobRunner* runner, jobs::StoreSession session, std::uint64_t nodeId, std::filesystem::path tempDir,
            QWidget* parent = nullptr);

  void setMessageService(app::MessageService* service);

  ItemFieldsForm* form() const { return m_form; }
  SafeTextBrowser* body() const { return m_body; }
  QLabel* attachmentsLabel() const { return m_attachmentsLabel; }
  SeparatorLine* separator() const { return m_separator; }
  QListWidget* attachmentList() const { return m_attachmentList; }
  AttachmentStrip* attachmentStrip() const { return m_strip; }

 protected:
  void showPreview(const preview::ItemPreview& preview) override;

 private:
  void showAttachments(std::vector<preview::PreviewAttachment> attachments);

  ItemFieldsForm* m_form;
  QLabel* m_attachmentsLabel;
  QListWidget* m_attachmentList;
  AttachmentStrip* m_strip;
  SeparatorLine* m_separator;
  SafeTextBrowser* m_body;
  std::filesystem::path m_tempDir;
};

// What the folder pages need to open an item in its popup: the window's
// job runner, its current store, its temporary folder and its boxes.
struct ItemOpenContext {
  app::JobRunner* runner = nullptr;
  std::function<std::optional<jobs::StoreSession>()> session;
  std::function<std::filesystem::path()> tempDir;
  app::MessageService* messages = nullptr;
};

// Opens `nodeId` of the context's store in a modal ItemPopup over `parent`;
// nothing without a store or a runner.
void openItemPopup(const ItemOpenContext& context, std::uint64_t nodeId, QWidget* parent);

}  // namespace qm::ui
