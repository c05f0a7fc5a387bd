// A modal window that shows one item read by a preview job.  While the job
// runs the window keeps a busy cursor and cannot be closed; once it ends
// (with a record or without one) the window may be closed, by its close box
// or Escape.  Enter never closes it, Ctrl+C and the right mouse button do
// nothing.  Subclasses
// show the record.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/message_service.h"
#include "jobs/store_session.h"
#include "preview/records.h"

namespace qm::app {
class JobRunner;
}

namespace qm::ui {

class PreviewPopup : public QDialog {
  Q_OBJECT

 public:
  explicit PreviewPopup(QWidget* parent = nullptr);

  // Reads `nodeId` of `session` and builds its preview on `runner`'s job
  // thread; jobEnded() follows on the UI thread.
  void startPreview(app::JobRunner& runner, jobs::StoreSession session, std::uint64_t nodeId);
  // The job is running (set by startPreview; tests set it themselves).
  void jobStarted();
  // What the job gave: the item's preview, or nothing (the reason goes to
  // logError).
  void jobEnded(std::optional<preview::ItemPreview> preview);

  bool jobRunning() const { return m_running; }
  // Where a job that gave no record is reported (the run log).
  std::function<void(const std::string&)> logError;

 Q_SIGNALS:
  void recordShown();

 protected:
  virtual void showPreview(const preview::ItemPreview& preview) = 0;
  // The right button and the copy key are swallowed on `widget` too.
  void guard(QWidget* widget);

  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public Q_SLOTS:
  void reject() override;
  void accept() override;

 private:
  bool m_running = false;
  std::uint64_t m_nodeId = 0;
};

class ReadingPane;

// The caption of an item's popup (its subject, a contact's title) and its
// text when shown as plain text (a contact's summary, else the body's text
// when it is text).
std::string previewCaption(const preview::ItemPreview& preview);
std::string previewText(const preview::ItemPreview& preview);

// A mail found by Find Message: its header, body and attachments as in the
// reading pane, the subject as the caption.
class FoundMailPopup : public PreviewPopup {
  Q_OBJECT

 public:
  // Starts the job once the event loop runs (so that the window is up).
  FoundMailPopup(app::JobRunner* runner, jobs::StoreSession session, std::uint64_t nodeId,
                 std::filesystem::path tempDir, QWidget* parent = nullptr);

  ReadingPane* pane() const { return m_pane; }
  void setMessageService(app::MessageService* service);

 protected:
  void showPreview(const preview::ItemPreview& preview) override;

 private:
  ReadingPane* m_pane;
  std::filesystem::path m_tempDir;
};

}  // namespace qm::ui
