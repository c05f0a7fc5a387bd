// The running program: one instance per user, the user's settings, the run's
// private temporary folder, the run log and the jobs.  The main window is
// shown maximised (or as the user left it) and the start-up hook runs once
// the event loop has started: the "Select Outlook Mailbox" step, with the
// file named on the command line if any.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/calendar_options.h"
#include "app/instance_lock.h"
#include "app/message_service.h"
#include "app/run_log.h"
#include "app/run_temp_dir.h"
#include "app/settings.h"

class QMainWindow;
class QSettings;

namespace qm::app {

class JobRunner;

struct ApplicationPaths {
  QString lockFolder;    // empty: the user's runtime folder
  QString settingsFile;  // empty: the user's settings file
  QString tempParent;    // empty: the system's temporary directory
};

class Application final : public QObject {
  Q_OBJECT
 public:
  explicit Application(ApplicationPaths paths = {}, QObject* parent = nullptr);
  ~Application() override;

  // Takes the instance lock, loads the settings and makes the temporary
  // folder.  False when another instance runs: the user was told (on
  // standard error and through `messages`) and the program should end with
  // exit code 1.
  bool start(MessageService& messages);

  // Shows the window maximised, or with the geometry saved last, and runs
  // the start-up hook with `file` after the event loop starts.
  void showMainWindow(QMainWindow& window, const std::optional<QString>& file = std::nullopt);
  void setStartupHook(std::function<void(const std::optional<QString>& file)> hook) { m_startupHook = std::move(hook); }

  // Saves the settings (and the window's geometry), removes the temporary
  // folder, releases the lock and quits the event loop.  Jobs must have
  // ended (see JobRunner::whenIdle).
  void shutdown();

  AppSettings& settings() { return m_settings; }
  CalendarOptions& calendarOptions() { return m_calendar; }
  RunLog& runLog() { return m_log; }
  JobRunner& jobs() { return *m_jobs; }
  const RunTempDir* tempDir() const { return m_temp.get(); }
  InstanceLock& instanceLock() { return m_lock; }

  // The program's data folder (eula.dat, the help pages): installed, the
  // share/quillmark folder beside the executable's; in a build folder, the
  // source tree's data folder; empty when neither is found.
  static QString dataFolder();

  // The user's settings file (INI, user scope).
  std::unique_ptr<QSettings> openSettings() const;

 private:
  ApplicationPaths m_paths;
  InstanceLock m_lock;
  AppSettings m_settings;
  CalendarOptions m_calendar;
  RunLog m_log;
  std::unique_ptr<RunTempDir> m_temp;
  std::unique_ptr<JobRunner> m_jobs;
  QMainWindow* m_window = nullptr;
  std::function<void(const std::optional<QString>&)> m_startupHook;
  bool m_shutDown = false;
};

}  // namespace qm::app
