// The program's window scanning a store: the real views and dialogs, the scan
// job feeding the tree, the lists and the run log, beside `qmtool scan` on
// the same store.  A 10 ms timer on the UI thread measures the longest time
// the event loop was kept from it while the window scanned; the peak memory
// of the process is set beside the peak of `qmtool list`.
//
//   main_window_bench [STORE]   (default: a generated mailbox of 100,000 mails)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/application.h"
#include "app/job_runner.h"
#include "bench_store.h"
#include "jobs/store_session.h"
#include "ui/frame/main_window.h"
#include "ui/frame/window_parts.h"
#include "ui_stall_probe.h"

using namespace qm;

namespace {

// Declines every box: the bench asks nothing.
class NoMessages final : public app::MessageService {
 public:
  app::Answer ask(const app::UserMessage& m) override { return app::declinedAnswer(m.buttons); }
  void askFor(app::JobId, const app::UserMessage& m, std::function<void(app::Answer)> done) override {
    done(app::declinedAnswer(m.buttons));
  }
  void closeFor(app::JobId) override {}
};

// Hands the window the store opened beforehand, as the select dialog does
// once its traverse has run.
class OpenedSource final : public ui::SourceDialogs {
 public:
  OpenedSource(std::filesystem::path path, jobs::StoreSession session)
      : m_path(std::move(path)), m_session(std::move(session)) {}
  ui::SelectMailboxResult selectMailbox(QWidget*, ui::SelectMailboxHost& host,
                                        const ui::SelectMailboxRequest&) override {
    host.resetScanState();
    host.showFirstPage();
    ui::SelectMailboxResult result;
    result.kind = ui::SelectMailboxResult::Kind::Opened;
    result.sourcePath = m_path;
    result.session = m_session;
    result.storeKind = convert::StoreKind::Unicode64;
    return result;
  }

 private:
  std::filesystem::path m_path;
  jobs::StoreSession m_session;
};

// Peak resident memory of this process, in KiB (VmHWM).
long peakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Runs qmtool with its output thrown away: seconds, and its peak memory in
// KiB when /usr/bin/time can tell it (else 0).
std::pair<double, long> runTool(const QStringList& args) {
  QElapsedTimer clock;
  clock.start();
  QProcess tool;
  tool.setStandardOutputFile(QProcess::nullDevice());
  const bool timed = QFile::exists(QStringLiteral("/usr/bin/time"));
  if (timed)
    tool.start(QStringLiteral("/usr/bin/time"), QStringList{"-f", "%M", QStringLiteral(QM_QMTOOL_PATH)} + args);
  else
    tool.start(QStringLiteral(QM_QMTOOL_PATH), args);
  tool.waitForFinished(-1);
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  long kib = 0;
  if (timed) {
    const QList<QByteArray> lines = tool.readAllStandardError().trimmed().split('\n');
    kib = lines.isEmpty() ? 0 : lines.back().trimmed().toLong();
  }
  return {seconds, kib};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QTemporaryDir dir;
  const QString store = bench::benchStore(argc, argv, dir);
  if (store.isEmpty()) return 1;

  const auto [scanSeconds, scanKiB] = runTool({"scan", store});
  const auto [listSeconds, listKiB] = runTool({"list", store});
  (void)scanKiB;
  (void)listSeconds;

  NoMessages messages;
  QDir().mkpath(dir.filePath(QStringLiteral("lock")));
  app::Application application(app::ApplicationPaths{dir.filePath("lock"), dir.filePath("settings.ini"), dir.path()});
  if (!application.start(messages)) return 1;
  application.jobs().setMessageService(&messages);
  auto window = std::make_unique<ui::MainWindow>(application, messages);
  auto parts = std::make_unique<ui::WindowParts>(application, messages, *window);
  window->resize(1280, 800);
  window->show();
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  clock.start();
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(store.toStdString(), {}, jobs::noProgress(), cancel);
  if (!opened) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(store));
    return 1;
  }
  const double openSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
  OpenedSource source(store.toStdString(), *opened.session);
  window->setSourceDialogs(&source);
  const long before = peakKiB();

  bench::UiStallProbe probe;
  double windowSeconds = 0;
  QObject::connect(window.get(), &ui::MainWindow::scanFinished, [&] {
    windowSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // The default folder's list and its first mail's preview follow.
    auto* idle = new QTimer(window.get());
    QObject::connect(idle, &QTimer::timeout, [&] {
      // exit(), not quit(): quit() would ask the window to close first.
      if (application.jobs().idle()) QCoreApplication::exit(0);
    });
    idle->start(20);
  });
  probe.start();
  clock.restart();
  QTimer::singleShot(0, [&] {
    window->selectMailbox();
    if (!window->frameState().scanRunning) {
      std::fprintf(stderr, "the window did not start its scan\n");
      QCoreApplication::exit(1);
    }
  });
  QApplication::exec();
  const double shownSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
  probe.stop();
  const long after = peakKiB();

  std::uint64_t rows = 0;
  for (const auto& folder : window->scanModel().folders()) rows += folder->count;
  const double total = openSeconds + windowSeconds;
  std::printf("store: %s (%llu rows)\n", qPrintable(store), static_cast<unsigned long long>(rows));
  std::printf("qmtool scan: %.2f s\n", scanSeconds);
  std::printf("window: open %.2f s + scan %.2f s = %.2f s (%.2fx qmtool scan); default folder shown after %.2f s\n",
              openSeconds, windowSeconds, total, total / std::max(scanSeconds, 0.001), shownSeconds);
  std::printf("longest UI stall during the window's scan: %lld ms\n", static_cast<long long>(probe.longestStallMs()));
  std::printf(
      "peak memory: window %ld KiB (%ld KiB before the scan); qmtool list %ld KiB; "
      "limit 2 x list + 400 B/row = %llu KiB\n",
      after, before, listKiB,
      static_cast<unsigned long long>(2 * static_cast<std::uint64_t>(listKiB) + rows * 400 / 1024));
  std::fflush(stdout);
  parts.reset();
  window.reset();
  return 0;
}
