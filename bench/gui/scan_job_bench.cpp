// The scan as the window runs it: a ScanJob with its batching reporter on a
// worker thread, and on the UI thread a consumer that turns every batch into
// run-log rows, beside `qmtool scan` on the same store.  A 10 ms timer on the
// UI thread measures the longest time the event loop was kept from it.
//
//   scan_job_bench [STORE]   (default: a generated mailbox of 100,000 mails)
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/job_runner.h"
#include "app/scan_log.h"
#include "app/store_jobs.h"
#include "bench_store.h"
#include "ui_stall_probe.h"

using namespace qm::app;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QTemporaryDir dir;
  const QString store = qm::bench::benchStore(argc, argv, dir);
  if (store.isEmpty()) return 1;

  const double toolSeconds = qm::bench::qmtoolScanSeconds(store);
  QElapsedTimer clock;
  clock.start();

  qm::jobs::CancelToken cancel;

  JobRunner runner;
  RunLog log;
  std::uint64_t events = 0, batches = 0, rows = 0;
  qm::bench::UiStallProbe probe;

  double jobSeconds = 0;
  // qmtool opens the store too, so the job's time counts the open as well.
  clock.restart();
  auto opened = qm::jobs::StoreSession::open(store.toStdString(), {}, qm::jobs::noProgress(), cancel);
  if (!opened) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(store));
    return 1;
  }
  auto job = std::make_unique<ScanJob>(*opened.session);
  job->onEvents = [&](const ReportBatch& batch) {
    ++batches;
    events += batch.size();
    rows += logScanEvents(log, batch);
  };
  job->onFinished = [&](Job& j) {
    logScanEnd(log, static_cast<ScanJob&>(j).outcome);
    jobSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
    QCoreApplication::quit();
  };
  probe.start();
  runner.start(std::move(job));
  QApplication::exec();

  std::printf("store: %s\n", qPrintable(store));
  std::printf("qmtool scan: %.2f s\n", toolSeconds);
  std::printf("scan job with the UI consumer: %.2f s (%.2fx)\n", jobSeconds, jobSeconds / toolSeconds);
  std::printf("events: %llu in %llu batches; log rows: %llu\n", static_cast<unsigned long long>(events),
              static_cast<unsigned long long>(batches), static_cast<unsigned long long>(rows));
  std::printf("longest UI-thread gap: %lld ms\n", static_cast<long long>(probe.longestGapMs()));
  return 0;
}
