/*
 * Runs the program's lifetime in three steps: start takes the single-instance lock, loads the
 * settings into m_settings and makes the run's temporary folder; showMainWindow restores or
 * maximises the window and defers the start-up hook to the event loop; shutdown copies the
 * window's geometry and state into m_settings, saves them, removes the temporary folder, releases
 * the lock and quits. The settings are re-read from a fresh QSettings on each load and save, never
 * kept open.
 */
#include "app/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <cstdio>

#include "app/data_folder.h"
#include "app/job_runner.h"

namespace qm::app {

Application::Application(ApplicationPaths paths, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_jobs(std::make_unique<JobRunner>()) {}

Application::~Application() {
  m_jobs.reset();  // waits only if shutdown() was skipped with jobs still running
}

std::unique_ptr<QSettings> Application::openSettings() const {
  // A settings file given in the paths wins; otherwise the user-scope INI file for the
  // organisation and application name "Quillmark".
  if (!m_paths.settingsFile.isEmpty()) return std::make_unique<QSettings>(m_paths.settingsFile, QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                                     QStringLiteral("Quillmark"));
}

bool Application::start(MessageService& messages) {
  // Only AlreadyRunning stops the start; any other lock result lets it go on.
  if (m_lock.acquire(m_paths.lockFolder) == InstanceLockResult::AlreadyRunning) {
    // Said on the terminal too: a start from a script sees why it ended.
    std::fprintf(stderr, "%s: Another instance of this application is already running.\n",
                 qPrintable(QCoreApplication::applicationName().toLower()));
    messages.ask(
        {329, "Another instance of this application is already running.", static_cast<IconKind>(0), Buttons::Ok});
    return false;
  }
  auto settings = openSettings();
  m_settings = loadSettings(*settings);
  m_calendar.viewType = m_settings.view.calendarView;
  m_temp = std::make_unique<RunTempDir>(m_paths.tempParent.toStdString());
  return true;
}

void Application::showMainWindow(QMainWindow& window, const std::optional<QString>& file) {
  m_window = &window;
  // With no saved geometry, or one that fails to restore, the window opens maximised.
  if (m_settings.windowGeometry.isEmpty() || !window.restoreGeometry(m_settings.windowGeometry))
    window.showMaximized();
  else
    window.show();
  // A restored layout keeps the pane widths the user left (the window's
  // first sizes do not replace them).
  if (!m_settings.windowState.isEmpty() && window.restoreState(m_settings.windowState))
    window.setProperty("layoutRestored", true);
  // A zero-delay single shot fires once the event loop runs; `file` is copied into the lambda, and
  // m_startupHook is read only then, so a hook set after this call still runs.
  QTimer::singleShot(0, this, [this, file] {
    if (m_startupHook) m_startupHook(file);
  });
}

void Application::shutdown() {
  // A second call does nothing, so the settings are saved and the lock released once.
  if (m_shutDown) return;
  m_shutDown = true;
  // m_window is set only by showMainWindow; without it the saved geometry and state stay as
  // loaded.
  if (m_window) {
    m_settings.windowGeometry = m_window->saveGeometry();
    m_settings.windowState = m_window->saveState();
  }
  auto settings = openSettings();
  saveSettings(*settings, m_settings);
  if (m_temp) m_temp->remove();
  m_lock.release();
  QCoreApplication::quit();
}

QString Application::dataFolder() {
  const QString exeFolder = QCoreApplication::applicationDirPath();
  return findDataFolder(exeFolder, dataFolderPlaces(exeFolder));
}

}  // namespace qm::app
