// The select dialog with held fake jobs: which paths count, what it tells
// the window and in which order, the layout probe's stop, the refusals, a
// Stop confirmed as the index builder completes, close, and the Advance Scan
// auto-start.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <condition_variable>
#include <mutex>

#include "app/job_runner.h"
#include "support/fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/detect_layout_dialog.h"
#include "ui/dialogs/select_mailbox_dialog.h"

using namespace qm;
using ui::SelectMailboxDialog;
using Kind = ui::SelectMailboxResult::Kind;

namespace {

// A gate a HeldJob polls: the test calls release() to let the job end. It is shared through
// shared_ptr, so the fixture and the job on the runner's side both hold it. ignoreStop makes the
// job ignore a stop request and wait for the release. stopSeen is set when the job was being
// stopped as it left run().
struct Latch {
  std::mutex mutex;
  bool released = false;
  bool ignoreStop = false;  // finishes its work even when stopped
  bool stopSeen = false;
  void release() {
    std::lock_guard lock(mutex);
    released = true;
  }
  bool isReleased() {
    std::lock_guard lock(mutex);
    return released;
  }
};

// Waits on its latch, then ends with its result (or stopped).
template <class Result>
class HeldJob final : public app::Job {
 public:
  HeldJob(std::shared_ptr<Latch> latch, Result outcome, app::ReportBatch events = {})
      : m_latch(std::move(latch)), m_events(std::move(events)), result(std::move(outcome)) {}
  // Posts its events once, before waiting, so the host sees them while the job is still held. It
  // then polls every 2 ms until released. A stop request ends the wait early unless ignoreStop is
  // set. `result` is never touched here, so the job always reports the outcome it was built with,
  // even when stopped.
  void run() override {
    if (!m_events.empty()) post(m_events);
    while (!m_latch->isReleased()) {
      if (stopping() && !m_latch->ignoreStop) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Set whether the loop ended by release or by stop, so a test can tell that a stop reached the
    // job.
    if (stopping()) m_latch->stopSeen = true;
  }
  std::shared_ptr<Latch> m_latch;
  app::ReportBatch m_events;
  // Read back by the fixture's probeResult and traverseResult callbacks through a static_cast to
  // this exact HeldJob type.
  Result result;
};

// Records each host call as a string in call order, so a test can compare the whole sequence:
// "reset", "page0", "row:…" and "entry:…".
class FakeHost final : public ui::SelectMailboxHost {
 public:
  std::vector<std::string> calls;
  void resetScanState() override { calls.push_back("reset"); }
  void addLogRow(const std::string& text) override { calls.push_back("row:" + text); }
  // The columns a row fills: "entry:<Item Type>|<Attachment(s)>|<Description>|<Status>".
  void addLogEntry(const app::LogRow& r) override {
    calls.push_back(
        ("entry:" + QStringList{r.itemType, r.attachments, r.description, r.status}.join('|')).toStdString());
  }
  void showFirstPage() override { calls.push_back("page0"); }
  // Counts only log rows and entries. "reset" and "page0" are left out, so a refused file that
  // reset the host still counts 0.
  int rows() const {
    return int(std::count_if(calls.begin(), calls.end(),
                             [](const auto& c) { return c.starts_with("row:") || c.starts_with("entry:"); }));
  }
};

// Runs `action` from the event loop once `condition` holds, without
// blocking the loop that is running meanwhile.
void whenTrue(std::function<bool()> condition, std::function<void()> action) {
  // The timer has no parent and deletes itself with deleteLater once the condition holds. It is
  // stopped before `action` runs, so the action runs once. If the condition never holds, it keeps
  // polling every 5 ms.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
    if (!condition()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start(5);
}

}  // namespace

class SelectMailboxDialogTest : public QObject {
  Q_OBJECT
 private:
  // Builds the dialog with fake probe and traverse factories that return HeldJobs on this
  // fixture's latches, so each test decides when each job ends.
  struct Fixture {
    test::ScriptedMessageService messages;
    app::JobRunner runner;
    FakeHost host;
    std::shared_ptr<Latch> probeLatch = std::make_shared<Latch>();
    std::shared_ptr<Latch> traverseLatch = std::make_shared<Latch>();
    jobs::ProbeResult probeResult{jobs::OpenStatus::Opened, store::LayoutKind::Unicode, 0, {}};
    ui::TraverseResult traverseResult;
    app::ReportBatch traverseEvents;
    std::vector<jobs::IndexKind> traverses;
    std::unique_ptr<SelectMailboxDialog> dialog;

    explicit Fixture(ui::SelectMailboxRequest request = {}) {
      runner.setMessageService(&messages);
      // A question asked while a job runs stays pending until the test answers it with
      // answerPending, as the stop and close tests do.
      messages.holdJobQuestions = true;
      traverseResult.outcome = app::JobOutcome::Completed;
      ui::SelectMailboxJobs jobs;
      // Copies probeResult when the dialog starts the probe, not when the fixture is built.
      // refusedFiles can therefore change the status after construction.
      jobs.probe = [this](const std::filesystem::path&) {
        return std::make_unique<HeldJob<jobs::ProbeResult>>(probeLatch, probeResult);
      };
      // The static_cast holds only because the probe factory above is what makes the job the
      // dialog passes back here.
      jobs.probeResult = [](app::Job& j) { return static_cast<HeldJob<jobs::ProbeResult>&>(j).result; };
      // Records the index kind of each traverse start. Tests read `traverses` both to learn that a
      // traverse has begun and to check which kind was asked for.
      jobs.traverse = [this](const std::filesystem::path&, jobs::OpenOptions o) {
        traverses.push_back(o.indexKind);
        return std::make_unique<HeldJob<ui::TraverseResult>>(traverseLatch, traverseResult, traverseEvents);
      };
      jobs.traverseResult = [](app::Job& j) { return static_cast<HeldJob<ui::TraverseResult>&>(j).result; };
      dialog = std::make_unique<SelectMailboxDialog>(runner, messages, host, request, std::move(jobs));
    }
    // Releases both latches so any job still held can end, then waits for the runner to go idle
    // before the dialog and runner are destroyed.
    ~Fixture() {
      probeLatch->release();
      traverseLatch->release();
      QTRY_VERIFY(runner.idle());
    }
    QPushButton* start() const { return dialog->findChild<QPushButton*>("startButton"); }
    ui::DetectLayoutDialog* detect() const { return dialog->findChild<ui::DetectLayoutDialog*>(); }
  };

 private Q_SLOTS:
  // Only a final ".ost" or ".pst" extension is taken, in either case. A suffix after it (".bak"),
  // a longer extension (".ostx") or a bare name without a dot is refused.
  void paths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("taken");
    QTest::newRow(".ost") << "/data/Mailbox.ost" << true;
    QTest::newRow(".OST") << "/data/MAILBOX.OST" << true;
    QTest::newRow(".pst") << "/data/archive.pst" << true;
    QTest::newRow(".ost.bak") << "/data/Mailbox.ost.bak" << false;
    QTest::newRow("x.ostx") << "/data/x.ostx" << false;
    QTest::newRow("no extension") << "/data/ost" << false;
  }
  void paths() {
    QFETCH(QString, path);
    QFETCH(bool, taken);
    Fixture f;
    f.dialog->show();
    // Without a find handler the "Find" button stays hidden. findOutlookFileUsesTheHandler shows
    // it once a handler is set.
    QVERIFY(!f.dialog->findChild<QPushButton*>("findFileButton")->isVisible());
    f.dialog->setSourceFile(path.toStdString());
    // A refused path leaves the edit empty and Start disabled.
    QCOMPARE(f.dialog->findChild<QLineEdit*>("pathEdit")->text(), taken ? path : QString());
    QCOMPARE(f.start()->isEnabled(), taken);
    // The picker's choice goes the same way.
    Fixture g;
    g.dialog->filePicker = [&](QWidget*, const QString&) { return path; };
    g.dialog->show();
    g.dialog->findChild<QPushButton*>("selectFileButton")->click();
    QCOMPARE(g.start()->isEnabled(), taken);
  }

  // "Select Outlook File" opens where a store was last picked, else in the
  // open store's folder, else in the home folder.
  void selectFileOpensInTheLastFolderUsed() {
    // The remembered folders persist beyond one dialog, as the calls below show. They are cleared
    // before and after, and HOME is pointed at a temporary folder, so the first case can be
    // checked against it.
    ui::forgetRememberedFolders();
    QTemporaryDir home, open, picked;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    auto restore = qScopeGuard([&] {
      qputenv("HOME", oldHome);
      ui::forgetRememberedFolders();
    });
    // Builds a dialog whose request carries `previous` as the open store. It records the folder
    // the picker was started in and makes the picker return `picks`. An empty `picks` means
    // nothing was chosen.
    const auto opensIn = [](const std::filesystem::path& previous, const QString& picks) {
      Fixture f(ui::SelectMailboxRequest{previous, false});
      QString opened;
      f.dialog->filePicker = [&](QWidget*, const QString& start) {
        opened = start;
        return picks;
      };
      f.dialog->findChild<QPushButton*>("selectFileButton")->click();
      return opened;
    };
    QCOMPARE(opensIn({}, {}), home.path());
    QCOMPARE(opensIn((open.path() + "/Mailbox.ost").toStdString(), picked.path() + "/Other.pst"), open.path());
    // The three cases, in order. With nothing picked and no open store, the picker starts in HOME.
    // The second call has an open store but no earlier pick, so it starts in the store's folder,
    // and its pick of Other.pst is remembered. The third call starts in that remembered folder
    // even though a store is open.
    QCOMPARE(opensIn((open.path() + "/Mailbox.ost").toStdString(), {}), picked.path());
  }

  void findOutlookFileUsesTheHandler() {
    Fixture f;
    f.dialog->setFindMailboxHandler([] { return std::filesystem::path("/found/Mailbox.ost"); });
    f.dialog->show();
    auto* find = f.dialog->findChild<QPushButton*>("findFileButton");
    QVERIFY(find->isVisible());
    find->click();
    QCOMPARE(f.dialog->findChild<QLineEdit*>("pathEdit")->text(), QString("/found/Mailbox.ost"));
  }

  void opensTheStoreInOrder() {
    // The traverse result must carry a real session, so a sample store is opened here. The test is
    // skipped when the sample is not present.
    const auto sample = qm::test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (sample.empty()) QSKIP("sample store not present");
    jobs::CancelToken cancel;
    auto opened = jobs::StoreSession::open(sample, {}, jobs::noProgress(), cancel);
    QVERIFY(opened.session);

    Fixture f;
    f.traverseResult.session = opened.session;
    f.traverseEvents = {app::event::LogRow{"Scanning folder Inbox"}};
    f.dialog->setSourceFile(sample);
    // Both callbacks are queued before run(). The first click runs the held probe inside a nested
    // loop and returns only once the probe ends, so the second callback fires inside that loop
    // while the probe is still held.
    QTimer::singleShot(0, [&] {
      f.start()->click();  // returns once the probe ended
    });
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(f.detect() && f.detect()->isVisible());
      test::saveScreenshot(f.detect(), "detect_layout");
      // Checked before the probe is released: the host has already been reset, shown page 0 and
      // given the four header entries.
      QCOMPARE(f.host.calls.size(), 6u);  // reset, page 0, four header rows
      f.probeLatch->release();
      // Once the probe's window has closed (this callback runs inside it).
      whenTrue([&] { return !f.traverses.empty(); },
               [&] {
                 QCOMPARE(f.traverses.size(), 1u);
                 QCOMPARE(f.start()->text(), QString("Stop"));
                 QVERIFY(f.start()->isEnabled());
                 test::saveScreenshot(f.dialog.get(), "select_mailbox_running");
                 // The running panel: the note, its first line around the "import" link.
                 QCOMPARE(f.dialog->findChild<QLabel*>("instructionTitle")->text(), QString("Please Note :"));
                 QVERIFY(f.dialog->findChild<QWidget*>("importRow")->isVisible());
                 QVERIFY(!f.dialog->findChild<QLabel*>("instruction1")->isVisible());
                 QCOMPARE(
                     f.dialog->findChild<QLabel*>("instruction2")->text(),
                     QString("2. If your contacts are in *.pab (Personal Address Book) then you have to import them "
                             "manually."));
                 // The held traverse's posted row reaches the host asynchronously, so this waits
                 // for it before releasing the traverse.
                 QTRY_COMPARE(f.host.calls.back(), std::string("row:Scanning folder Inbox"));
                 f.traverseLatch->release();
               });
    });
    // run() returns once the dialog ends. The queued callbacks above drive it to the Opened
    // result.
    const auto result = f.dialog->run();
    QCOMPARE(result.kind, Kind::Opened);
    QVERIFY(result.session.has_value());
    QCOMPARE(result.sourcePath, sample);
    QVERIFY(!result.advanceScan);
    // Without Advance Scan the traverse is asked for a Sweep index.
    QCOMPARE(f.traverses, std::vector<jobs::IndexKind>{jobs::IndexKind::Sweep});
    QCOMPARE(f.host.calls[0], std::string("reset"));
    QCOMPARE(f.host.calls[1], std::string("page0"));
    // The header rows: each label in Item Type, its value in Description.
    QCOMPARE(f.host.calls[2], std::string("entry:Quillmark Log Report.|||"));
    // Each header entry has its label in Item Type and its value in Description, with
    // Attachment(s) and Status empty. An example is "entry:Source file location||<path>|".
    QCOMPARE(f.host.calls[3], "entry:Source file location||" + sample.string() + "|");
    QVERIFY(f.host.calls[4].starts_with("entry:Source file size||"));
    QVERIFY(f.host.calls[4].ends_with(" KB|") || f.host.calls[4].ends_with(" MB|") ||
            f.host.calls[4].ends_with(" Bytes|"));
    QVERIFY(f.host.calls[5].starts_with("entry:Scan start time||"));
    QVERIFY(f.messages.asked.empty());
  }

  // `boxes` lists the string ids of the message boxes asked, in order. An I/O error asks two,
  // while a file that is not a store asks one.
  void refusedFiles_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("boxes");
    QTest::newRow("unreadable") << int(jobs::OpenStatus::IoError) << QList<int>{114, 128};
    QTest::newRow("not a store") << int(jobs::OpenStatus::NotAStore) << QList<int>{128};
  }
  void refusedFiles() {
    QFETCH(int, status);
    QFETCH(QList<int>, boxes);
    Fixture f;
    f.probeResult.status = static_cast<jobs::OpenStatus>(status);
    // Released first, so click() returns as soon as the refused probe ends.
    f.probeLatch->release();
    f.dialog->setSourceFile("/nonexistent/Mailbox.ost");
    f.dialog->show();
    f.start()->click();
    QList<int> asked;
    for (const auto& m : f.messages.asked) asked << m.stringId;
    QCOMPARE(asked, boxes);
    // Start stays disabled after a refusal until a different file is set.
    QVERIFY(!f.start()->isEnabled());  // until another file
    QCOMPARE(f.host.rows(), 0);        // no header rows for an unreadable file
    QVERIFY(f.traverses.empty());
    f.dialog->setSourceFile("/other/Mailbox.ost");
    QVERIFY(f.start()->isEnabled());
    f.dialog->close();
    QCOMPARE(f.dialog->result().kind, Kind::NotStarted);
  }

  // The probe latch is never released, so the probe can end only by being stopped. Closing the
  // detect window asks one question while the window and the probe stay up. Answering Ok stops the
  // probe, click() returns, and the dialog is back to "Scan Now" with no traverse started.
  void stopDuringDetection() {
    Fixture f;
    f.dialog->setSourceFile("/nonexistent/Mailbox.ost");
    f.dialog->show();
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(f.detect() && f.detect()->isVisible());
      f.detect()->close();
      QCOMPARE(f.messages.pending(), 1u);
      QCOMPARE(f.messages.asked.back().stringId, 111);
      QVERIFY(f.detect()->isVisible());  // the probe runs on meanwhile
      f.messages.answerPending(app::Answer::Ok);
    });
    f.start()->click();
    QVERIFY(f.probeLatch->stopSeen);
    QVERIFY(f.traverses.empty());
    QVERIFY(f.start()->isEnabled());
    QCOMPARE(f.start()->text(), QString("Scan Now"));
    QCOMPARE(f.messages.asked.size(), 1u);
  }

  void stopConfirmedAsTheBuilderCompletes() {
    Fixture f;
    f.probeLatch->release();
    // With ignoreStop the traverse keeps waiting after Stop until the latch is released, and it
    // then reports Completed. The dialog still ends with NoIndex, because the stop was confirmed.
    f.traverseLatch->ignoreStop = true;  // the builder finishes anyway
    f.dialog->setSourceFile("/nonexistent/Mailbox.ost");
    QTimer::singleShot(0, [&] {
      f.start()->click();
      QTRY_COMPARE(f.traverses.size(), 1u);
      f.start()->click();  // Stop
      QCOMPARE(f.messages.pending(), 1u);
      QCOMPARE(f.messages.asked.back().stringId, 135);
      f.messages.answerPending(app::Answer::Yes);
      f.traverseLatch->release();
      QTRY_VERIFY(f.runner.idle());
      // After a confirmed stop the dialog stays open with Start enabled, so the test closes it
      // itself.
      QVERIFY(f.dialog->isVisible());
      QCOMPARE(f.dialog->result().kind, Kind::NoIndex);
      QVERIFY(f.start()->isEnabled());
      QVERIFY(f.host.calls.back().starts_with("entry:Scan aborted by user||"));
      // Longer than the form with an empty Status column, so the Status column holds the time.
      QVERIFY(f.host.calls.back().size() > std::string("entry:Scan aborted by user|||").size());  // the time
      test::saveScreenshot(f.dialog.get(), "select_mailbox_stopped");
      f.dialog->close();
    });
    const auto result = f.dialog->run();
    QCOMPARE(result.kind, Kind::NoIndex);
    QVERIFY(!result.session);
  }

  // Closing during a traverse asks first, and the dialog stays open until the answer. Yes stops
  // the traverse (stopSeen), and run() ends with NoIndex.
  void closeYesEndsWithoutIndex() {
    Fixture f;
    f.probeLatch->release();
    f.dialog->setSourceFile("/nonexistent/Mailbox.ost");
    QTimer::singleShot(0, [&] {
      f.start()->click();
      QTRY_COMPARE(f.traverses.size(), 1u);
      f.dialog->close();
      QVERIFY(f.dialog->isVisible());
      f.messages.answerPending(app::Answer::Yes);
    });
    const auto result = f.dialog->run();
    QVERIFY(f.traverseLatch->stopSeen);
    QCOMPARE(result.kind, Kind::NoIndex);
  }

  // A traverse that fails ends the dialog on its own with NoIndex. No stop or close is needed for
  // run() to return.
  void failedTraverseEndsWithoutIndex() {
    Fixture f;
    f.probeLatch->release();
    f.traverseLatch->release();
    f.traverseResult.outcome = app::JobOutcome::Failed;
    f.dialog->setSourceFile("/nonexistent/Mailbox.ost");
    QTimer::singleShot(0, [&] { f.start()->click(); });
    const auto result = f.dialog->run();
    QCOMPARE(result.kind, Kind::NoIndex);
  }

  // With a previous path and autoStartAdvanceScan, the traverse starts without any click, using a
  // BTree index. The result reports advanceScan.
  void advanceScanAutoStartsWithTheBTree() {
    ui::SelectMailboxRequest request;
    request.previousPath = "/nonexistent/Mailbox.ost";
    request.autoStartAdvanceScan = true;
    Fixture f(request);
    f.probeLatch->release();
    QTimer::singleShot(0, [&] {
      QTRY_COMPARE(f.traverses.size(), 1u);
      // Stopped, then started again by hand: still the B-tree.
      f.start()->click();
      f.messages.answerPending(app::Answer::Yes);
      QTRY_VERIFY(f.runner.idle());
      f.start()->click();
      QTRY_COMPARE(f.traverses.size(), 2u);
      f.traverseLatch->release();
    });
    const auto result = f.dialog->run();
    QCOMPARE(f.traverses, (std::vector<jobs::IndexKind>{jobs::IndexKind::BTree, jobs::IndexKind::BTree}));
    QVERIFY(result.advanceScan);
  }

  // Without a file Enter and Space do nothing; Escape closes the dialog as
  // its close box does, before any scan.  (Enter on a chosen file starts the
  // scan: the window's journey test opens its stores so.)
  void keysWithoutAFile() {
    // Start is the default button but disabled without a file, so Return, Enter and Space reach
    // nothing. Escape closes the dialog without touching the host.
    Fixture f;
    f.dialog->show();
    QVERIFY(f.start()->isDefault());
    QVERIFY(!f.start()->isEnabled());
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(f.dialog.get(), key);
    QVERIFY(f.dialog->isVisible());
    QVERIFY(f.host.calls.empty());
    test::saveScreenshot(f.dialog.get(), "select_mailbox_idle");
    QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
    QVERIFY(!f.dialog->isVisible());
    QVERIFY(f.host.calls.empty());
  }
};

QTEST_MAIN(SelectMailboxDialogTest)
#include "select_mailbox_dialog_test.moc"
