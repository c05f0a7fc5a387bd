// "Select Outlook Mailbox": the user picks an OST or PST file and starts;
// the layout probe runs under its own small window, then the index is built
// while this dialog shows the progress.  Stop and the close box ask first.
// The dialog ends with the opened store, or without an index.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/job.h"
#include "app/job_runner.h"
#include "app/store_jobs.h"
#include "jobs/store_session.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/frame/window_interfaces.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qm::ui {

// Whether a path names a store file we open: it ends in ".ost" or ".pst",
// in any case.
bool isStoreFilePath(const QString& path);

// What the traverse (probe and index) ended with.
struct TraverseResult {
  app::JobOutcome outcome = app::JobOutcome::Failed;
  std::optional<jobs::StoreSession> session;
  std::string reason;
};

// The jobs the dialog runs; the defaults probe and open the real file, tests
// hold fakes.
struct SelectMailboxJobs {
  std::function<std::unique_ptr<app::Job>(const std::filesystem::path&)> probe;
  std::function<jobs::ProbeResult(app::Job&)> probeResult;
  std::function<std::unique_ptr<app::Job>(const std::filesystem::path&, jobs::OpenOptions)> traverse;
  std::function<TraverseResult(app::Job&)> traverseResult;

  static SelectMailboxJobs standard();
};

class SelectMailboxDialog final : public QDialog {
  Q_OBJECT
 public:
  SelectMailboxDialog(app::JobRunner& runner, app::MessageService& messages, SelectMailboxHost& host,
                      const SelectMailboxRequest& request, SelectMailboxJobs jobs, std::uint32_t legacyCodePage = 0,
                      QWidget* parent = nullptr);

  // A path chosen elsewhere (Find Mailbox): taken as a picked file is.
  void setSourceFile(const std::filesystem::path& path);
  // "Find Outlook File" runs this; hidden while unset.
  void setFindMailboxHandler(std::function<std::optional<std::filesystem::path>()> handler);
  // The open-file dialog (tests replace it): the chosen path, or empty.
  // Called with the folder to open in.
  std::function<QString(QWidget*, const QString& start)> filePicker;

  // Shows the dialog (auto-starting when asked) until it ends.
  SelectMailboxResult run();
  const SelectMailboxResult& result() const { return m_result; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void start();
  void askToStop(bool thenClose);
  void traverseFinished(app::Job& job);
  void writeLogHeader();
  void setIdle(bool startEnabled);
  void setInstructions(bool running);

  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  SelectMailboxHost& m_host;
  SelectMailboxJobs m_jobs;
  std::uint32_t m_codePage;
  std::function<std::optional<std::filesystem::path>()> m_findHandler;

  std::filesystem::path m_path;
  std::filesystem::path m_storeFolder;  // the open store, whose folder the file dialog falls back to
  bool m_autoStart = false;
  bool m_advance = false;
  bool m_traverseRan = false;
  bool m_running = false;  // the index build runs
  bool m_asking = false;
  bool m_stopConfirmed = false;
  bool m_closeAfterStop = false;
  app::JobId m_jobId = 0;
  SelectMailboxResult m_result;

  QLineEdit* m_pathEdit;
  QPushButton* m_selectFile;
  QPushButton* m_findFile;
  QPushButton* m_start;
  QLabel* m_status;
  QLabel* m_stage;
  QProgressBar* m_fileBar;
  QProgressBar* m_stageBar;
  QLabel* m_instructionTitle;
  QLabel* m_instruction1;
  QLabel* m_instruction2;
  QLabel* m_importLink;
};

}  // namespace qm::ui
