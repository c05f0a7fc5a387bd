// The reading pane: one item at a time, its header lines (bold labels,
// read-only fields reaching the right edge, the Cc line only when there is
// one), its attachments (a strip shown only when there are some) and its
// body, which fills the rest.  Attachments are written to the run's
// temporary folder only when the user opens or saves one.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "preview/records.h"
#include "ui/frame/window_interfaces.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QListWidgetItem;

namespace qm::app {
class MessageService;
}

namespace qm::ui {

class SafeTextBrowser;
class SeparatorLine;

// The attachment strip and its Open and Save As actions, shared by the pane
// and the popups.
class AttachmentStrip : public QObject {
  Q_OBJECT

 public:
  using FileOpener = std::function<bool(const std::filesystem::path&)>;
  // Asked with the file the dialog starts on (the attachment's name in the
  // folder last saved to, else the open store's, else home); an empty path
  // is Cancel.
  using SavePathChooser = std::function<std::filesystem::path(const QString& start)>;

  AttachmentStrip(QListWidget* list, QWidget* dialogParent);

  void setAttachments(std::vector<preview::PreviewAttachment> attachments, std::filesystem::path tempDir);
  void clear();
  const std::vector<preview::PreviewAttachment>& attachments() const { return m_attachments; }

  void setMessageService(app::MessageService* service) { m_messages = service; }
  void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }
  void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
  // The caption shown beside the strip, kept level with its first row.
  void setLabel(QLabel* label) { m_label = label; }

  // Writes attachment `index` to the temporary folder and opens it; a
  // program or script only after the user agreed (the default is No).
  // Returns the file opened, or an empty path.
  std::filesystem::path open(int index);
  // Writes attachment `index` where the user chooses; the path written, or
  // an empty path.
  std::filesystem::path saveAs(int index);
  // The right-click menu of attachment `index` ("Open", "Save As…"), owned
  // by the caller; null for no such attachment.
  QMenu* buildMenu(int index, QWidget* parent);

  // The most rows of attachments the strip shows at once.
  static constexpr int kMaxRows = 3;
  // The rows the attachments take at the list's present width.
  int rowCount() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sets the list's height to its rows, up to kMaxRows, each shown whole.
  void fitRows();
  void showMenu(const QPoint& at);
  void tell(const std::string& text);

  QListWidget* m_list;
  QWidget* m_dialogParent;
  QLabel* m_label = nullptr;
  std::vector<preview::PreviewAttachment> m_attachments;
  std::filesystem::path m_tempDir;
  app::MessageService* m_messages = nullptr;
  FileOpener m_opener;
  SavePathChooser m_chooseSavePath;
};

class ReadingPane : public QWidget, public ReadingPaneSink {
  Q_OBJECT

 public:
  explicit ReadingPane(QWidget* parent = nullptr);

  void setMessageService(app::MessageService* service);

  // ReadingPaneSink
  void clearItem() override;
  void showPreview(const preview::MailPreview& mail, const std::filesystem::path& tempDir) override;
  void showText(const std::string& text) override;
  void setMailboxOpen(bool open) override;
  QLabel* emptyLabel() const { return m_empty; }

  SafeTextBrowser* body() const { return m_body; }
  AttachmentStrip* attachmentStrip() const { return m_strip; }
  QListWidget* attachmentList() const { return m_attachmentList; }
  QLineEdit* subjectField() const { return m_subject; }
  QLineEdit* fromField() const { return m_from; }
  QLineEdit* toField() const { return m_to; }
  QLineEdit* ccField() const { return m_cc; }
  QLabel* ccLabel() const { return m_ccLabel; }
  QLabel* attachmentsLabel() const { return m_attachmentsLabel; }
  SeparatorLine* separator() const { return m_separator; }

 private:
  void setHeader(const std::string& subject, const std::string& from, const std::string& to, const std::string& cc);
  void setAttachmentsShown(bool shown);
  void setEmptyShown(bool shown);

  QLineEdit* m_subject;
  QLineEdit* m_from;
  QLineEdit* m_to;
  QLineEdit* m_cc;
  QLabel* m_ccLabel;
  QLabel* m_attachmentsLabel;
  QListWidget* m_attachmentList;
  AttachmentStrip* m_strip;
  SeparatorLine* m_separator;
  SafeTextBrowser* m_body;
  QLabel* m_empty;
  std::vector<QWidget*> m_headerRows;
};

}  // namespace qm::ui
