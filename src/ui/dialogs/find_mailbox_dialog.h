// "Find Mailbox": searches a folder, and optionally its subfolders, for
// Outlook data files and hands the one the user picks back to the select
// dialog.  The walk runs as a job; its rows arrive in batches on the UI
// thread and keep accumulating over several searches until "Clear List".
// Closing or cancelling during a search stops the walk and ends the dialog
// at once; the job ends by itself and never touches the dialog again.
#pragma once

#include <QDialog>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/job_runner.h"
#include "app/mailbox_finder.h"
#include "app/message_service.h"
#include "app/ui_channel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace qm::ui {

class FindMailboxDialog final : public QDialog {
  Q_OBJECT
 public:
  // The walk itself; tests hold it to look at the dialog mid-search.
  using Walker = std::function<app::MailboxFinder::Outcome(
      app::MailboxFinder& finder, const std::string& root, bool subfolders, const std::atomic<bool>& stop,
      const std::function<void(std::vector<app::FoundStoreFile>)>& batch)>;

  FindMailboxDialog(app::JobRunner& runner, app::MessageService& messages, QWidget* parent = nullptr);
  ~FindMailboxDialog() override;

  void setWalker(Walker walker) { m_walker = std::move(walker); }
  // The folder browser of "Look in"; an empty result changes nothing.
  void setFolderBrowser(std::function<QString(QWidget*)> browser) { m_browse = std::move(browser); }
  // The file the user chose with OK.
  const std::optional<std::filesystem::path>& chosenPath() const { return m_chosen; }

  // "Look in" entries: selects an equal one, else adds the folder in sorted place.
  void addLookInFolder(const QString& folder);
  QComboBox* lookIn() const { return m_lookIn; }
  QTreeWidget* results() const { return m_list; }
  QLabel* totalLabel() const { return m_total; }
  bool searching() const { return m_job != 0; }

  void start();
  void stopSearch();
  void clearList();
  void accept() override;
  void reject() override;

  // The cell text of a file time: local time in the ctime layout; empty for
  // no time or one before 1900.
  static QString fileTimeText(const std::optional<std::time_t>& t);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void addRows(const std::vector<app::FoundStoreFile>& files);
  void searchDone(const app::MailboxFinder::Outcome& outcome);
  void updateButtons();
  // The button Return presses when no button has the focus.
  QPushButton* defaultButton() const;
  // During a search: asks whether to stop; true when the dialog may end.
  bool confirmEndWhileSearching();
  void notify(int stringId, const QString& text);

  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  Walker m_walker;
  std::function<QString(QWidget*)> m_browse;
  std::optional<std::filesystem::path> m_chosen;

  QComboBox* m_lookIn;
  QComboBox* m_fileType;
  QCheckBox* m_subfolders;
  QPushButton* m_lookInButton;
  QPushButton* m_start;
  QPushButton* m_stop;
  QProgressBar* m_busy;
  QLabel* m_total;
  QTreeWidget* m_list;
  QPushButton* m_ok;
  QPushButton* m_clear;
  QPushButton* m_cancel;

  app::JobId m_job = 0;
  app::UiChannel<std::vector<app::FoundStoreFile>> m_rows;
  std::unordered_set<std::string> m_listed;  // with the walk while it runs
  int m_newFound = 0;
  bool m_listClicked = false;
};

// The folders "Look in" offers at first: "/", the home folder and the real
// mount points of `mountinfo`, sorted, without repeats.
QStringList lookInFolders(const QString& home, std::string_view mountinfo);

}  // namespace qm::ui
