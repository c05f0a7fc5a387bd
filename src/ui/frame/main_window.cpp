#include "ui/frame/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

#include "app/application.h"
#include "app/job_runner.h"
#include "ui/frame/run_log_dialog.h"

namespace qm::ui {

MainWindow::MainWindow(app::Application& app, app::MessageService& messages, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_messages(messages) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Quillmark"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* log = file->addAction(QStringLiteral("&Log Report"), this, &MainWindow::showRunLog);
  log->setObjectName(QStringLiteral("logReportAction"));
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
  exit->setObjectName(QStringLiteral("exitAction"));
  auto* centre = new QLabel(this);
  centre->setObjectName(QStringLiteral("centre"));
  setCentralWidget(centre);
  statusBar()->setObjectName(QStringLiteral("statusBar"));
}

void MainWindow::showRunLog() {
  RunLogDialog dialog(m_app.runLog(), m_messages, this);
  dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window closes once the jobs have ended; the UI thread never waits.
  event->ignore();
  if (m_closing) return;
  m_closing = true;
  m_app.jobs().stopAll();
  m_app.jobs().whenIdle([this] {
    m_app.shutdown();
    hide();
  });
}

}  // namespace qm::ui
