// The scan as the user watches it: the program's main window (the real lists,
// pages and reading pane) scanning a store through its reporter, beside
// `qmtool scan` on the same store (which opens the store too: the window's
// figure does not include the open).  A 10 ms timer on the UI thread measures
// the longest time the event loop was kept from it during the scan; then
// each typed folder is opened from what the scan listed, and Find Message's
// snapshot of the listed mails is taken, each timed on the UI thread.
//
//   window_scan_bench [STORE]   (default: 100,000 items in 40 folders, the
//                                class folders first, made by qmtool)
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "app/application.h"
#include "app/job_runner.h"
#include "app/message_service.h"
#include "bench_store.h"
#include "ui/frame/main_window.h"
#include "ui/frame/window_parts.h"
#include "ui_stall_probe.h"

using namespace qm;

namespace {

struct SilentMessages final : app::MessageService {
  app::Answer ask(const app::UserMessage& m) override { return app::declinedAnswer(m.buttons); }
  void askFor(app::JobId, const app::UserMessage& m, std::function<void(app::Answer)> done) override {
    done(app::declinedAnswer(m.buttons));
  }
  void closeFor(app::JobId) override {}
};

// The source dialog, answered with a store opened beforehand (the window
// opens it in a job of its own, not measured here).
struct OpenStore final : ui::SourceDialogs {
  std::filesystem::path path;
  std::optional<jobs::StoreSession> session;
  ui::SelectMailboxResult selectMailbox(QWidget*, ui::SelectMailboxHost& host,
                                        const ui::SelectMailboxRequest&) override {
    host.resetScanState();
    host.showFirstPage();
    ui::SelectMailboxResult result;
    result.sourcePath = path;
    result.kind = session ? ui::SelectMailboxResult::Kind::Opened : ui::SelectMailboxResult::Kind::NoIndex;
    result.session = session;
    result.storeKind = convert::StoreKind::Unicode64;
    return result;
  }
};

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QTemporaryDir dir;
  const QString store = argc > 1 ? QString::fromLocal8Bit(argv[1]) : [&] {
    // The class folders come first, so some 2,500 items land in each typed folder.
    const QString made = dir.filePath(QStringLiteral("window.pst"));
    std::printf("making a store of 100,000 items...\n");
    std::fflush(stdout);
    QProcess make;
    make.start(QStringLiteral(QM_QMTOOL_PATH),
               {"make-store", made, "--layout", "unicode", "--folders", "40", "--items", "100000", "--seed", "11"});
    return make.waitForFinished(-1) && make.exitCode() == 0 ? made : QString();
  }();
  if (store.isEmpty()) {
    std::fprintf(stderr, "no store\n");
    return 1;
  }

  const double toolSeconds = bench::qmtoolScanSeconds(store);
  QElapsedTimer clock;
  clock.start();

  QDir().mkpath(dir.filePath(QStringLiteral("lock")));
  SilentMessages messages;
  app::Application application{
      app::ApplicationPaths{dir.filePath(QStringLiteral("lock")), dir.filePath(QStringLiteral("s.ini")), dir.path()}};
  if (!application.start(messages)) {
    std::fprintf(stderr, "the application did not start\n");
    return 1;
  }
  application.jobs().setMessageService(&messages);
  ui::MainWindow window(application, messages);
  ui::WindowParts parts(application, messages, window);
  OpenStore source;
  source.path = store.toStdString();
  {
    jobs::CancelToken cancel;
    source.session = jobs::StoreSession::open(source.path, {}, jobs::noProgress(), cancel).session;
  }
  window.setSourceDialogs(&source);
  window.resize(1280, 860);
  window.show();

  bench::UiStallProbe probe;
  double scanSeconds = 0;
  QObject::connect(&window, &ui::MainWindow::scanFinished, [&] {
    scanSeconds = seconds(clock);
    probe.stop();
    // Not quit(): that closes the window first, and the window asks before it closes.
    QCoreApplication::exit(0);
  });
  QTimer::singleShot(0, [&] {
    probe.start();
    clock.restart();
    window.selectMailbox();
  });
  QApplication::exec();

  std::size_t items = 0;
  for (const auto& folder : window.scanModel().folders()) items += folder->count;
  std::printf("store: %s\n", qPrintable(store));
  std::printf("qmtool scan: %.2f s\n", toolSeconds);
  std::printf("window scan: %zu items in %.2f s (%.0f items/s, %.2fx qmtool scan)\n", items, scanSeconds,
              static_cast<double>(items) / scanSeconds, scanSeconds / toolSeconds);
  std::printf("longest UI-thread gap during the scan: %lld ms\n", static_cast<long long>(probe.longestGapMs()));

  // Opening each typed folder: filled from the scan's records on the UI thread.
  for (const auto& folder : window.scanModel().folders()) {
    if (folder->kind == ui::FolderKind::Mail || folder->records.empty()) continue;
    clock.restart();
    window.showFolder(folder->id);
    QCoreApplication::processEvents();
    std::printf("open %-12s %6zu items: %.1f ms\n", folder->name.c_str(), folder->records.size(),
                seconds(clock) * 1000.0);
  }
  clock.restart();
  const auto mails = window.scanModel().mailSnapshot();
  std::printf("Find Message snapshot of the listed mails: %zu rows in %.1f ms\n", mails->size(),
              seconds(clock) * 1000.0);
  std::printf("peak memory: %ld MiB\n", peakKiB() / 1024);
  return 0;
}
