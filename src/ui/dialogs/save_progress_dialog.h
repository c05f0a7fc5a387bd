// The dialog that stands while a save runs: the folder being saved, the item
// last written, the bar, and Stop (also the close box), which asks before it stops the job.  It
// closes itself when the job ends and hands back the job's summary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "jobs/save_job.h"
#include "ui/dialogs/job_dialog.h"

class QLabel;
class QProgressBar;

namespace qm::ui {

// The bar's value after `steps` saved items out of `total`: it never passes
// total - 5, so it is never full while the job runs (and a total of 5 or
// less never moves it).
int saveProgressValue(std::uint64_t steps, std::uint64_t total);

// What the folder line says before the first folder is written: for a
// mailbox on a server "Connecting to HOST…" (signing in may take until the
// server's time-out), else nothing.
QString saveStartLine(const jobs::SaveRequest& request);

// The item line for a written item: "Subject: <subject>" for a mail (none
// for a mail without a subject: the line keeps what it shows), the subject
// or name as it is for the other classes.
std::optional<QString> savedItemLine(const jobs::SavedItem& item);

class SaveProgressDialog final : public JobDialog {
  Q_OBJECT
 public:
  // `resultOf` reads the summary from the job once it has finished.
  SaveProgressDialog(app::JobRunner& runner, app::MessageService& messages, std::unique_ptr<app::Job> job,
                     std::function<jobs::SaveSummary(app::Job&)> resultOf, std::uint64_t totalItems,
                     QWidget* parent = nullptr);

  // Starts the job, shows the dialog until the job has ended, and returns
  // what it did.
  jobs::SaveSummary run();

  // The save of `request` as app::StoreSaveJob runs it.
  static jobs::SaveSummary runSave(QWidget* parent, app::JobRunner& runner, app::MessageService& messages,
                                   const jobs::StoreSession& session, const jobs::SaveRequest& request,
                                   std::uint64_t totalItems);

  bool stopRequested() const { return m_stopRequested; }

  // The folder line until the job names its first folder.
  void setStartLine(const QString& text);
  QString folderLineText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void jobEvents(const app::ReportBatch& batch) override;
  void jobFinished(app::Job& job) override;
  void closeWhileRunning() override { stopAsked(); }
  void stopAsked();
  void setLine(QLabel* line, const QString& text);

  std::function<jobs::SaveSummary(app::Job&)> m_resultOf;
  std::uint64_t m_total;
  bool m_stopRequested = false;
  jobs::SaveSummary m_summary;

  QLabel* m_folderLine;
  QLabel* m_itemLine;
  QProgressBar* m_bar;
};

}  // namespace qm::ui
