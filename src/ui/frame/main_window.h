// The main window's frame: until the full window exists, a menu with the run
// log and Exit, and a status line.  Closing stops what runs and shuts the
// program down once every job has ended.
#pragma once

#include <QMainWindow>

namespace qm::app {
class Application;
class MessageService;
}  // namespace qm::app

namespace qm::ui {

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(app::Application& app, app::MessageService& messages, QWidget* parent = nullptr);

  void showRunLog();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  app::Application& m_app;
  app::MessageService& m_messages;
  bool m_closing = false;
};

}  // namespace qm::ui
