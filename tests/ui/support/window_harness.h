// What the window tests share to set up: an application started in a
// temporary folder of its own (lock, settings) with its message boxes
// scripted, the main window with its parts over it, and a Select Mailbox
// stand-in that opens a given store at once.
#pragma once

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "app/application.h"
#include "app/job_runner.h"
#include "jobs/store_session.h"
#include "support/scripted_message_service.h"
#include "ui/frame/main_window.h"
#include "ui/frame/window_interfaces.h"
#include "ui/frame/window_parts.h"

namespace qm::test {

// Starts `app`, whose folders are in `dir`, with `messages` answering its
// boxes and its jobs' questions.
inline bool startApp(app::Application& app, ScriptedMessageService& messages, const QTemporaryDir& dir) {
  QDir().mkpath(dir.filePath("lock"));
  if (!app.start(messages)) return false;
  app.jobs().setMessageService(&messages);
  return true;
}

// An application alone; start() before use.
struct StartedApp {
  QTemporaryDir dir;
  ScriptedMessageService messages;
  app::Application app{app::ApplicationPaths{dir.filePath("lock"), dir.filePath("s.ini"), dir.path()}};

  bool start() { return startApp(app, messages, dir); }
};

// The main window and its parts over a started application, not shown yet.
// At the end the application's jobs are stopped before the window goes (a
// harness whose members must outlive the jobs calls stopJobs() itself).
struct AppWindow {
  QTemporaryDir dir;
  ScriptedMessageService messages;
  std::unique_ptr<app::Application> app;
  std::unique_ptr<ui::MainWindow> window;
  std::unique_ptr<ui::WindowParts> parts;

  AppWindow() {
    app = std::make_unique<app::Application>(
        app::ApplicationPaths{dir.filePath("lock"), dir.filePath("settings.ini"), dir.path()});
    if (!startApp(*app, messages, dir)) qFatal("application did not start");
    window = std::make_unique<ui::MainWindow>(*app, messages);
    parts = std::make_unique<ui::WindowParts>(*app, messages, *window);
  }
  ~AppWindow() {
    stopJobs();
    parts.reset();
    window.reset();
  }
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  void stopJobs() {
    app->jobs().stopAll();
    if (!QTest::qWaitFor([this] { return app->jobs().idle(); }, 60000)) qWarning("a job was still running at the end");
  }
};

// The Select Mailbox dialog as a scan of `path` leaves it: the window's scan
// state reset, the store opened (Unicode) or, when it does not open, no index.
class OpeningSourceDialogs : public ui::SourceDialogs {
 public:
  std::filesystem::path path;

  ui::SelectMailboxResult selectMailbox(QWidget*, ui::SelectMailboxHost& host,
                                        const ui::SelectMailboxRequest&) override {
    host.resetScanState();
    host.showFirstPage();
    ui::SelectMailboxResult result;
    result.sourcePath = path;
    jobs::CancelToken cancel;
    auto opened = jobs::StoreSession::open(path, {}, jobs::noProgress(), cancel);
    result.kind = opened ? ui::SelectMailboxResult::Kind::Opened : ui::SelectMailboxResult::Kind::NoIndex;
    result.session = std::move(opened.session);
    result.storeKind = convert::StoreKind::Unicode64;
    return result;
  }
};

// A menu runner (the search dialogs' setMenuRunner) that picks the action
// named `text`, or none when the menu has no such action.
inline std::function<QAction*(QMenu&, const QPoint&)> choosingAction(QString text) {
  return [text = std::move(text)](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  };
}

}  // namespace qm::test
