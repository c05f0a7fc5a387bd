// quillmark [FILE]: the desktop program.  FILE, when given, is the store the
// "Select Outlook Mailbox" step starts with.  --help and --version answer on
// standard output without opening a window.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <optional>

#include "app/application.h"
#include "app/job_runner.h"
#include "app/services.h"
#include "ui/frame/main_window.h"
#include "ui/frame/message_box.h"
#include "ui/frame/window_parts.h"

namespace {

void nameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Quillmark"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillmark"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must reach a save as EFBIG (a failed save), not end the program.
  std::signal(SIGXFSZ, SIG_IGN);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Reads Outlook OST and PST files and saves their items."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The OST or PST file to open first."),
                               QStringLiteral("[FILE]"));
  {
    // Help and version need no display: answered before the window system
    // is opened.  Anything else is checked once the toolkit has taken its
    // own options (-platform, -style ...) out of the command line.
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    parser.parse(raw);
    if (parser.isSet(help) || parser.isSet(version) || parser.isSet(QStringLiteral("help-all"))) {
      QCoreApplication probe(argc, argv);
      nameApplication();
      parser.process(probe);  // prints and ends the program
    }
  }

  QApplication qapp(argc, argv);
  nameApplication();
  QApplication::setDesktopFileName(QString::fromLatin1(qm::app::build::kAppId));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(qm::app::build::kAppId)));
  parser.process(qapp);  // an unknown option ends the program with its message
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fprintf(stderr, "%s: one file at most\n%s", argv[0], qPrintable(parser.helpText()));
    return 2;
  }
  std::optional<QString> file;
  if (!files.isEmpty()) file = files.front();

  qm::app::Application app;
  qm::ui::DialogMessageService messages;
  if (!app.start(messages)) return 1;  // another instance runs: it was said
  app.jobs().setMessageService(&messages);

  qm::ui::MainWindow window(app, messages);
  messages.setWindow(&window);
  qm::ui::WindowParts parts(app, messages, window);
  app.setStartupHook([&window](const std::optional<QString>& start) { window.startup(start); });
  app.showMainWindow(window, file);
  return QApplication::exec();
}
