// Saving one item as a file (MSG, EML, RTF, HTML or PDF): a wait line while
// the job runs, then the saved state with a link to the folder, or the
// reason it failed, and an OK button that closes it.  Closing while the job runs asks before stopping it; the
// job has its own stop token, so an earlier stop never carries over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "jobs/save_job.h"
#include "jobs/store_session.h"
#include "ui/dialogs/job_dialog.h"

class QLabel;
class QPushButton;

namespace qm::ui {

class SelectedSaveDialog final : public JobDialog {
  Q_OBJECT
 public:
  enum class State { Waiting, Saved, Failed };

  SelectedSaveDialog(app::JobRunner& runner, app::MessageService& messages, std::unique_ptr<app::Job> job,
                     std::function<jobs::SaveSummary(app::Job&)> resultOf, QWidget* parent = nullptr);

  // The job saving `nodeId` as `target` into `folder` (a dated folder in it).
  static std::unique_ptr<app::Job> makeJob(const jobs::StoreSession& session, std::uint64_t nodeId,
                                           jobs::SaveTarget target, const std::filesystem::path& folder,
                                           jobs::NamingConvention naming);
  static jobs::SaveSummary summaryOf(app::Job& job);

  // Starts the job and shows the dialog until the user closes it.
  void run();

  State state() const { return m_state; }
  const jobs::SaveSummary& summary() const { return m_summary; }
  // Opens the output folder (tests replace it); the default asks the desktop.
  std::function<void(const std::filesystem::path&)> folderOpener;

 private:
  void jobFinished(app::Job& job) override;
  void closeWhileRunning() override;

  std::function<jobs::SaveSummary(app::Job&)> m_resultOf;
  State m_state = State::Waiting;
  jobs::SaveSummary m_summary;

  QLabel* m_picture;
  QLabel* m_waitLine;
  QLabel* m_resultLine;
  QLabel* m_link;
  QPushButton* m_ok;
};

}  // namespace qm::ui
