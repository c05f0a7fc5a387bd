// quillmark [FILE]: the desktop program.  FILE, when given, is the store the
// "Select Outlook Mailbox" step starts with.
#include <QApplication>
#include <QIcon>
#include <csignal>
#include <optional>

#include "app/application.h"
#include "app/job_runner.h"
#include "app/services.h"
#include "ui/frame/main_window.h"
#include "ui/frame/message_box.h"
#include "ui/frame/window_parts.h"

int main(int argc, char** argv) {
  // A file-size limit must reach a save as EFBIG (a failed save), not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmark"));
  QApplication::setOrganizationName(QStringLiteral("Quillmark"));
  QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
  QApplication::setDesktopFileName(QString::fromLatin1(qm::app::build::kAppId));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(qm::app::build::kAppId)));

  qm::app::Application app;
  qm::ui::DialogMessageService messages;
  if (!app.start(messages)) return 1;
  app.jobs().setMessageService(&messages);

  std::optional<QString> file;
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) file = args.at(1);

  qm::ui::MainWindow window(app, messages);
  qm::ui::WindowParts parts(app, messages, window);
  app.setStartupHook([&window](const std::optional<QString>& start) { window.startup(start); });
  app.showMainWindow(window, file);
  return QApplication::exec();
}
