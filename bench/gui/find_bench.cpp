// The two searches of the window.
//
// Find Message: the mail rows a scan of a 100,000-mail store (qmtool
// make-store) leaves in the window's collections, taken as the search's
// snapshot, then searched through the dialog, from Find Now to the last hit
// in the list and the end of the job, with a 10 ms timer on the UI thread
// measuring the longest time the event loop was kept from it.
//
// Find Mailbox: the walk over 100,000 files in 10,000 directories, beside
// `find` with the same name tests.
//
//   find_bench [STORE]   (default: a generated mailbox of 100,000 mails)
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/job_runner.h"
#include "app/mail_search.h"
#include "app/mailbox_finder.h"
#include "app/message_service.h"
#include "bench_store.h"
#include "preview/loaders.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/models/scan_model.h"
#include "ui_stall_probe.h"

namespace {

struct SilentMessages final : qm::app::MessageService {
  qm::app::Answer ask(const qm::app::UserMessage& m) override { return qm::app::declinedAnswer(m.buttons); }
  void askFor(qm::app::JobId, const qm::app::UserMessage& m, std::function<void(qm::app::Answer)> done) override {
    done(qm::app::declinedAnswer(m.buttons));
  }
  void closeFor(qm::app::JobId) override {}
};

// The scan filed into the window's collections.
class CollectingSink final : public qm::jobs::JobSink {
 public:
  qm::ui::ScanModel model;
  void folderFound(const qm::jobs::ScanFolder& folder) override { model.addFolder(folder); }
  void recordListed(const qm::jobs::ItemRow& row, const qm::store::ItemRecord& record) override {
    model.place(row, qm::preview::listRecord({row.nodeId, row.folderId, row.inLostFound}, record));
  }
};

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QTemporaryDir dir;
  const QString store = qm::bench::benchStore(argc, argv, dir);
  if (store.isEmpty()) return 1;

  // --- Find Message ---------------------------------------------------------
  qm::jobs::CancelToken cancel;
  auto opened = qm::jobs::StoreSession::open(store.toStdString(), {}, qm::jobs::noProgress(), cancel);
  if (!opened) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(store));
    return 1;
  }
  CollectingSink scanned;
  opened.session->scan(scanned, qm::jobs::noProgress(), cancel);
  // What Find Message costs the UI thread before the dialog shows.
  QElapsedTimer clock;
  clock.start();
  const qm::app::MailSnapshot rows = scanned.model.mailSnapshot();
  const double snapshotSeconds = seconds(clock);

  qm::app::JobRunner runner;
  SilentMessages messages;
  qm::ui::FindMessageDialog dialog(runner, messages, [rows](const qm::jobs::CancelToken&) { return rows; });
  dialog.show();
  // A criterion most mails meet, so that most rows become hits.
  dialog.subjectEdit()->setText("e; a");

  qm::bench::UiStallProbe probe;
  double lastHitSeconds = 0, endSeconds = 0;
  int lastCount = 0;
  QObject::connect(dialog.results()->model(), &QAbstractItemModel::rowsInserted, [&] {
    lastHitSeconds = seconds(clock);
    lastCount = dialog.results()->model()->rowCount();
  });
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!dialog.searching()) {
      endSeconds = seconds(clock);
      QCoreApplication::quit();
    }
  });
  probe.start();
  clock.restart();
  dialog.findNow();
  poll.start();
  QApplication::exec();
  probe.stop();

  std::printf("store: %s\n", qPrintable(store));
  std::printf("mail rows taken from the window's lists: %zu in %.3f s\n", rows->size(), snapshotSeconds);
  std::printf("search: %d hits, last hit in the list after %.3f s, job ended after %.3f s\n", lastCount, lastHitSeconds,
              endSeconds);
  std::printf("longest UI-thread gap: %lld ms\n", static_cast<long long>(probe.longestGapMs()));

  // --- Find Mailbox -----------------------------------------------------------
  namespace fs = std::filesystem;
  const fs::path tree = fs::path(dir.path().toStdString()) / "tree";
  for (int d = 0; d < 10000; ++d) {
    const fs::path folder = tree / std::to_string(d / 100) / std::to_string(d);
    fs::create_directories(folder);
    for (int f = 0; f < 10; ++f) {
      const char* ext = f == 0 ? ".pst" : f == 1 ? ".OST" : ".txt";
      std::ofstream(folder / (std::to_string(f) + ext));
    }
  }
  clock.restart();
  QProcess find;
  find.setStandardOutputFile(QProcess::nullDevice());
  find.start(QStringLiteral("find"), {QString::fromStdString(tree.string()), "(", "-type", "f", "-o", "-type", "l", ")",
                                      "(", "-iname", "*.ost", "-o", "-iname", "*.pst", ")", "-print"});
  find.waitForFinished(-1);
  const double findSeconds = seconds(clock);

  clock.restart();
  qm::app::MailboxFinder finder;
  std::atomic<bool> stop{false};
  std::size_t listed = 0;
  finder.run(tree.string(), true, stop, [&](std::vector<qm::app::FoundStoreFile> batch) { listed += batch.size(); });
  const double walkSeconds = seconds(clock);
  std::printf("find: %.3f s; the walk: %.3f s (%.2fx), %zu files listed\n", findSeconds, walkSeconds,
              walkSeconds / findSeconds, listed);
  return 0;
}
