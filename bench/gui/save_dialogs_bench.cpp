// The save as the window runs it: the progress dialog over a SaveJob on a
// worker thread, beside `qmtool convert` on the same store, with a 10 ms
// timer on the UI thread measuring the longest time the event loop was kept
// from it and counting how often the item line and the bar changed; and the
// split dialog opened over 100,000 addresses.
//
//   save_dialogs_bench [STORE]   (default: a generated mailbox of 100,000 mails)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/job_runner.h"
#include "app/store_jobs.h"
#include "bench_store.h"
#include "jobs/save_job.h"
#include "ui/dialogs/save_progress_dialog.h"
#include "ui/dialogs/split_dialog.h"
#include "ui_stall_probe.h"

namespace {

// Declines every box (the save asks none).
class NoMessages final : public qm::app::MessageService {
 public:
  qm::app::Answer ask(const qm::app::UserMessage& m) override { return qm::app::declinedAnswer(m.buttons); }
  void askFor(qm::app::JobId, const qm::app::UserMessage& m, std::function<void(qm::app::Answer)> done) override {
    done(qm::app::declinedAnswer(m.buttons));
  }
  void closeFor(qm::app::JobId) override {}
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  NoMessages messages;

  // The split dialog over 100,000 addresses, until it is on screen.
  {
    std::set<std::string> addresses;
    for (int i = 0; i < 100000; ++i) addresses.insert("user" + std::to_string(i) + "@example.org");
    QElapsedTimer clock;
    clock.start();
    qm::ui::SplitDialog dialog(addresses, {}, messages);
    dialog.show();
    QCoreApplication::processEvents();
    std::printf("split dialog, 100,000 addresses: %lld ms to open\n", static_cast<long long>(clock.elapsed()));
  }

  QTemporaryDir dir;
  const QString store = qm::bench::benchStore(argc, argv, dir);
  if (store.isEmpty()) return 1;

  QElapsedTimer clock;
  clock.start();
  QProcess tool;
  tool.setStandardOutputFile(QProcess::nullDevice());
  tool.start(QStringLiteral(QM_QMTOOL_PATH), {"convert", store, dir.filePath("tool.pst")});
  tool.waitForFinished(-1);
  const double toolSeconds = static_cast<double>(clock.elapsed()) / 1000.0;

  qm::jobs::CancelToken cancel;
  auto opened = qm::jobs::StoreSession::open(store.toStdString(), {}, qm::jobs::noProgress(), cancel);
  if (!opened.session) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(store));
    return 1;
  }
  qm::jobs::SaveRequest request;
  request.destination = dir.filePath("gui.pst").toStdString();
  const auto total = qm::jobs::SaveJob(*opened.session).itemTotal(request);

  qm::app::JobRunner runner;
  runner.setMessageService(&messages);
  qm::ui::SaveProgressDialog dialog(
      runner, messages, std::make_unique<qm::app::StoreSaveJob>(*opened.session, request),
      [](qm::app::Job& job) { return static_cast<qm::app::StoreSaveJob&>(job).summary; }, total);
  // What the user sees change: the item line and the bar, read at each tick.
  auto* itemLine = dialog.findChild<QLabel*>(QStringLiteral("itemLine"));
  auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
  QString lastItem;
  int lastValue = 0;
  std::uint64_t itemChanges = 0, barChanges = 0, ticks = 0;
  qm::bench::UiStallProbe probe([&] {
    ++ticks;
    if (itemLine->text() != lastItem) ++itemChanges, lastItem = itemLine->text();
    if (bar->value() != lastValue) ++barChanges, lastValue = bar->value();
  });
  probe.start();
  clock.restart();
  const auto summary = dialog.run();
  const double guiSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
  probe.stop();

  std::printf("qmtool convert: %.2f s\n", toolSeconds);
  std::printf("GUI save (%s, %llu items): %.2f s (%.2fx)\n",
              std::string(qm::jobs::saveOutcomeName(summary.outcome)).c_str(),
              static_cast<unsigned long long>(summary.written), guiSeconds, guiSeconds / std::max(toolSeconds, 0.001));
  std::printf("longest UI stall: %lld ms\n", static_cast<long long>(probe.longestStallMs()));
  std::printf("seen at %llu ticks of 10 ms: the item line changed %llu times, the bar %llu times\n",
              static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(itemChanges),
              static_cast<unsigned long long>(barChanges));
  return 0;
}
