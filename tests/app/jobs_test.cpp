// Jobs on stores our own writer made: events reach the UI thread in the
// engine's order and in batches, a stop ends a scan stopped (and only that
// scan), questions are answered or declined, and a reset never frees the
// store under a running job.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/frame_state.h"
#include "app/job_runner.h"
#include "app/scan_log.h"
#include "app/store_jobs.h"
#include "jobs/session_access.h"
#include "support/qt_fixtures.h"
#include "support/scripted_message_service.h"

using namespace qm::app;

namespace {

// The store a stop ends early.  Writing 20,000 items under the address
// sanitizer takes minutes, so that build stops a smaller one.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBigStoreItems = 3000;
#else
// The stop test expects fewer listed items than this count. So the store must be big enough that a
// scan cannot end before the first batch asks it to stop.
constexpr int kBigStoreItems = 20000;
#endif

// Opens a store on the calling thread with default options, no progress and a cancel token that is
// never set. A failed open ends the whole test run, since every caller needs the session.
qm::jobs::StoreSession open(const QString& path) {
  qm::jobs::CancelToken cancel;
  auto opened = qm::jobs::StoreSession::open(path.toStdString(), {}, qm::jobs::noProgress(), cancel);
  if (!opened) qFatal("cannot open %s", qPrintable(path));
  return *opened.session;
}

// A one-line text of an event, to compare orders.
QString describe(const ReportEvent& e) {
  // The text format is the same one Recorder writes, so the two lists can be compared whole. A
  // missing root id prints 0, a missing folder name prints "<lf>", and any other event kind prints
  // "other".
  return std::visit(
      [](const auto& v) -> QString {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, event::TreeRoot>)
          return "root " + QString::number(v.ipmSubtree.value_or(0));
        else if constexpr (std::is_same_v<T, event::FolderFound>)
          return "folder " + QString::number(v.folder.id);
        else if constexpr (std::is_same_v<T, event::ConvertingFolder>)
          return "converting " + QString::fromStdString(v.name.value_or("<lf>"));
        else if constexpr (std::is_same_v<T, event::SelectFolder>)
          return "select " + QString::number(v.folderId);
        else if constexpr (std::is_same_v<T, event::ClearScanList>)
          return "clear";
        else if constexpr (std::is_same_v<T, event::ItemListed>)
          return "item " + QString::number(v.row.nodeId);
        else if constexpr (std::is_same_v<T, event::LogRow>)
          return "log " + QString::fromStdString(v.text);
        else
          return "other";
      },
      e);
}

// In a batch, a save names at most one item between two other events (a
// folder, a log row, a part): the latest replaces the ones before it.
bool oneItemPerRun(const ReportBatch& batch) {
  // inRun counts ItemSaved events since the last event that is neither a save nor a progress step.
  // A ProgressStep neither counts nor ends a run. For example, save, progress, save gives 2 and
  // fails, while save, log row, save passes.
  int inRun = 0;
  for (const auto& e : batch) {
    if (std::holds_alternative<event::ItemSaved>(e)) {
      if (++inRun > 1) return false;
    } else if (!std::holds_alternative<event::ProgressStep>(e)) {
      inRun = 0;
    }
  }
  return true;
}

// What the front door reports when the scan runs on this thread, in the
// same terms.
struct Recorder final : qm::jobs::JobSink {
  // Holds one line per callback of a scan run directly on the test thread. It is the reference
  // order for the events the threaded job delivers.
  QStringList seen;
  void treeRoot(std::optional<std::uint64_t> ipm) override { seen << "root " + QString::number(ipm.value_or(0)); }
  void folderFound(const qm::jobs::ScanFolder& f) override { seen << "folder " + QString::number(f.id); }
  void convertingFolder(const std::optional<std::string>& n) override {
    seen << "converting " + QString::fromStdString(n.value_or("<lf>"));
  }
  void selectFolder(std::uint64_t id) override { seen << "select " + QString::number(id); }
  void clearScanList() override { seen << "clear"; }
  void logRow(const std::string& t) override { seen << "log " + QString::fromStdString(t); }
  // A call can carry many rows, but each row becomes its own line, matching the one-row ItemListed
  // events that describe prints.
  void itemsListed(std::span<const qm::jobs::ItemRow> rows) override {
    for (const auto& r : rows) seen << "item " + QString::number(r.nodeId);
  }
};

// A job that asks one question and keeps the answer.
class AskingJob final : public Job {
 public:
  void run() override {
    // ask() is called from inside run(), on the runner's worker. The answer comes from whatever
    // message service the runner was given, or from the decline when all jobs are stopped.
    answer = ask({0, "Do you want to stop the current process?", IconKind::Question, Buttons::YesNo});
  }
  // Starts at Ok, a value neither question test expects, so a question that was never answered
  // shows up as a mismatch.
  Answer answer = Answer::Ok;
};

}  // namespace

class JobsTest : public QObject {
  Q_OBJECT
 private:
  // Holds every store the tests write, and lives as long as the test object. So the small store
  // made once in initTestCase stays on disk for every slot.
  QTemporaryDir m_dir;
  QString m_small;

 private Q_SLOTS:
  // Made once, with a fixed seed, so each run scans the same 6 folders and 1500 items. The result
  // is an empty path when the store could not be made.
  void initTestCase() {
    m_small = qm::test::madeStore(m_dir.filePath("small.pst"),
                                  {"--folders", "6", "--items", "1500", "--attachment-kb", "1", "--seed", "7"});
    QVERIFY2(!m_small.isEmpty(), "qmtool make-store failed");
  }

  void scanEventsArriveInOrderInBatches() {
    const qm::jobs::StoreSession session = open(m_small);
    Recorder direct;
    qm::jobs::CancelToken cancel;
    // The reference run: the same session scanned synchronously on this thread, with every event
    // going to Recorder.
    session.scan(direct, qm::jobs::noProgress(), cancel);

    JobRunner runner;
    QStringList seen;
    int batches = 0;
    bool onUiThread = true;
    std::optional<std::uint64_t> ipm;
    std::uint64_t lastDone = 0, total = 0;
    auto job = std::make_unique<ScanJob>(session);
    // Called once per delivered batch. Progress steps are kept apart because the reference run has
    // no progress. Every other event is turned into text in arrival order.
    job->onEvents = [&](const ReportBatch& batch) {
      ++batches;
      onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
      for (const auto& e : batch) {
        if (const auto* p = std::get_if<event::ProgressStep>(&e)) {
          lastDone = p->done;
          total = p->total;
          continue;
        }
        seen << describe(e);
        if (const auto* r = std::get_if<event::TreeRoot>(&e)) ipm = r->ipmSubtree;
      }
    };
    JobOutcome outcome = JobOutcome::Failed;
    std::size_t addresses = 0;
    // onFinished gets the base Job, and the cast is right because this runner only ever started
    // this ScanJob.
    job->onFinished = [&](Job& j) {
      auto& scan = static_cast<ScanJob&>(j);
      outcome = scan.outcome;
      addresses = scan.addresses.size();
    };
    QElapsedTimer clock;
    clock.start();
    runner.start(std::move(job));
    // QTRY keeps processing events while it polls, and the batches are delivered on this thread
    // during that wait. It allows up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(outcome, JobOutcome::Completed);
    QVERIFY(onUiThread);
    QCOMPARE(seen, direct.seen);
    // The store holds 1500 items, and each is listed as its own event besides the folder events,
    // so more than 1500 lines are expected.
    QVERIFY(seen.size() > 1500);
    // A batch leaves when it holds 1,000 events or is 50 ms old, and once at
    // the end: so at most one batch per 1,000 events and one per 50 ms of the
    // job, however fast this machine runs it.
    const qint64 most = seen.size() / 1000 + elapsedMs / 50 + 2;
    // For example, 3000 events in 120 ms allow 3000/1000 + 120/50 + 2 = 3 + 2 + 2 = 7 batches.
    QVERIFY2(batches <= most, qPrintable(QString("%1 batches, at most %2").arg(batches).arg(most)));
    QVERIFY(ipm.has_value());
    // Passes if a converting event had no name, or if more than one folder was converted.
    QVERIFY(seen.contains("converting <lf>") || seen.filter("converting").size() > 1);
    QVERIFY(total > 0 && lastDone <= total);
    QVERIFY(addresses > 0);
  }

  void stopEndsOnlyThatScan() {
    const QString big = qm::test::madeStore(
        m_dir.filePath("big.pst"),
        {"--folders", "10", "--items", QString::number(kBigStoreItems), "--attachment-kb", "1", "--seed", "7"});
    QVERIFY(!big.isEmpty());
    const qm::jobs::StoreSession store = open(big);
    JobRunner runner;
    RunLog log;
    JobId id = 0;
    JobOutcome first = JobOutcome::Failed;
    std::size_t listed = 0;
    auto job = std::make_unique<ScanJob>(store);
    // Every batch asks for a stop. id is already set when the first batch runs, because start()
    // returns it before this thread processes events inside the QTRY wait.
    job->onEvents = [&](const ReportBatch& batch) {
      logScanEvents(log, batch);
      for (const auto& e : batch) listed += std::holds_alternative<event::ItemListed>(e);
      runner.stop(id);  // the first batch is enough
    };
    job->onFinished = [&](Job& j) {
      first = static_cast<ScanJob&>(j).outcome;
      logScanEnd(log, first);
    };
    id = runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    QCOMPARE(first, JobOutcome::Stopped);
    // Fewer listed items than the store holds proves the stop cut the scan short.
    QVERIFY(listed < kBigStoreItems);
    // The run log must end with the abort row, and must not contain the completion row anywhere.
    QCOMPARE(log.rows().back().itemType, QStringLiteral("Scan aborted by user"));
    for (const auto& r : log.rows()) QVERIFY(r.itemType != QStringLiteral("Process Completed"));

    // The next job has its own stop request.
    JobOutcome second = JobOutcome::Failed;
    // Started on the same runner once the stopped job is done. The small store's scan must
    // complete, so the earlier stop does not carry over.
    auto next = std::make_unique<ScanJob>(open(m_small));
    next->onFinished = [&](Job& j) { second = static_cast<ScanJob&>(j).outcome; };
    runner.start(std::move(next));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    QCOMPARE(second, JobOutcome::Completed);
  }

  void questionGetsTheScriptedAnswer() {
    qm::test::ScriptedMessageService messages;
    // The scripted service answers the first question with Yes. The runner hands the job's ask()
    // to it.
    messages.script = {Answer::Yes};
    JobRunner runner;
    runner.setMessageService(&messages);
    Answer got = Answer::Ok;
    auto job = std::make_unique<AskingJob>();
    job->onFinished = [&](Job& j) { got = static_cast<AskingJob&>(j).answer; };
    runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QCOMPARE(got, Answer::Yes);
    // Exactly one question reached the service, so the job asked once and was answered from the
    // script.
    QCOMPARE(messages.asked.size(), std::size_t{1});
  }

  void pendingQuestionDeclinedAtStopAll() {
    qm::test::ScriptedMessageService messages;
    // With holdJobQuestions set, the question stays unanswered, and pending() counts it, until
    // something answers or declines it.
    messages.holdJobQuestions = true;
    JobRunner runner;
    runner.setMessageService(&messages);
    Answer got = Answer::Yes;
    auto job = std::make_unique<AskingJob>();
    job->onFinished = [&](Job& j) { got = static_cast<AskingJob&>(j).answer; };
    runner.start(std::move(job));
    // Wait until the job is blocked in ask(), so stopAll meets a question that is still open.
    QTRY_COMPARE_WITH_TIMEOUT(messages.pending(), std::size_t{1}, 10000);
    bool idleCalled = false;
    // whenIdle is registered while the job is busy and must not run yet. It runs once the runner
    // drains after stopAll.
    runner.whenIdle([&] { idleCalled = true; });
    QVERIFY(!idleCalled);
    runner.stopAll();
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    // stopAll declined the open question with No, which let run() return. Nothing is left pending.
    QCOMPARE(got, Answer::No);
    QVERIFY(idleCalled);
    QCOMPARE(messages.pending(), std::size_t{0});
  }

  void resetDuringPreviewRunsAfterIt() {
    FrameState frame;
    frame.source.session = open(m_small);
    std::uint64_t mail = 0;
    // Scans every folder for the first row of the mail class. mail stays 0 when there is none, and
    // the next check catches that.
    for (const auto& folder : frame.source.session->folders())
      for (const auto& row : frame.source.session->rows(folder.nodeId))
        if (!mail && row.classCode == qm::store::ItemClassCode::Mail) mail = row.nodeId;
    QVERIFY(mail != 0);

    JobRunner runner;
    // A weak pointer to the opened store, taken before the reset, shows afterwards whether any
    // owner still keeps the store alive.
    std::weak_ptr<const qm::store::OpenedStore> watch = qm::jobs::SessionAccess::store(*frame.source.session);
    std::size_t batches = 0;
    bool previewed = false;
    auto job = std::make_unique<PreviewItemJob>(*frame.source.session, mail);
    job->onEvents = [&](const ReportBatch&) { ++batches; };
    job->onFinished = [&](Job& j) {
      const auto& item = static_cast<PreviewItemJob&>(j).item;
      // True only when the job produced an item whose preview exists and holds a mail preview.
      previewed = item && item->preview && std::holds_alternative<qm::preview::MailPreview>(*item->preview);
    };
    runner.start(std::move(job));
    frame.reset();  // the window lets go of the store; the job still holds it
    QVERIFY(!frame.source.session);
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QVERIFY(previewed);
    QCOMPARE(batches, std::size_t{0});  // no log or list rows from a preview
    // The preview succeeded after the window dropped its session, so the job kept the store alive.
    // Now that the job is done, the store is freed.
    QVERIFY(watch.expired());
  }

  void traverseOpensAndReportsProgress() {
    JobRunner runner;
    int progress = 0;
    std::optional<qm::jobs::StoreSession> opened;
    JobOutcome outcome = JobOutcome::Failed;
    // Opens the store by path on the worker and reports ProgressStep events while it does. The
    // opened session is read in onFinished.
    auto job = std::make_unique<TraverseJob>(m_small.toStdString(), qm::jobs::OpenOptions{});
    job->onEvents = [&](const ReportBatch& b) {
      for (const auto& e : b) progress += std::holds_alternative<event::ProgressStep>(e);
    };
    job->onFinished = [&](Job& j) {
      auto& t = static_cast<TraverseJob&>(j);
      outcome = t.outcome;
      opened = t.session;
    };
    runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 30000);
    QCOMPARE(outcome, JobOutcome::Completed);
    QVERIFY(opened && !opened->folders().empty());
    QVERIFY(progress > 0);

    // The same runner is used again after the first job. A path that does not exist must still
    // reach onFinished, with Failed and IoError.
    auto bad = std::make_unique<TraverseJob>("/nonexistent.ost", qm::jobs::OpenOptions{});
    qm::jobs::OpenStatus status{};
    bad->onFinished = [&](Job& j) {
      outcome = static_cast<TraverseJob&>(j).outcome;
      status = static_cast<TraverseJob&>(j).status;
    };
    runner.start(std::move(bad));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QCOMPARE(outcome, JobOutcome::Failed);
    QCOMPARE(status, qm::jobs::OpenStatus::IoError);
  }

  void ansiFolderNamesInTheLogMatchQmtool() {
    const QString path = qm::test::fixtureFile(QStringLiteral("pst-ansi/pst-extractor__contacts97-2002.pst"));
    // This test needs the real fixture store and is skipped when that file is missing.
    if (path.isEmpty()) QSKIP("real fixtures not present");

    QProcess list;
    // Runs the command-line tool on the same file with code page 932, so both sides decode the
    // stored names the same way.
    list.start(qm::test::qmtoolProgram(), {"list", path, "--codepage", "932"});
    QVERIFY(list.waitForFinished(60000) && list.exitCode() == 0);
    QSet<QString> listed;
    // Captures the quoted folder name on lines of the form folder 0x<hex> "<name>" class=. Because
    // .* is greedy, a name that holds a quote is still captured up to the last quote before
    // class=.
    const QRegularExpression folderLine(QStringLiteral("^\\s*folder 0x[0-9a-f]+ \"(.*)\" class="));
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
      if (const auto m = folderLine.match(line); m.hasMatch()) listed.insert(m.captured(1));

    JobRunner runner;
    std::optional<qm::jobs::StoreSession> session;
    auto traverse =
        std::make_unique<TraverseJob>(path.toStdString(), qm::jobs::OpenOptions{qm::jobs::IndexKind::Sweep, 932});
    traverse->onFinished = [&](Job& j) { session = static_cast<TraverseJob&>(j).session; };
    runner.start(std::move(traverse));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 30000);
    QVERIFY(session);
    RunLog log;
    auto scan = std::make_unique<ScanJob>(*session);
    scan->onEvents = [&](const ReportBatch& b) { logScanEvents(log, b); };
    runner.start(std::move(scan));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 30000);

    QStringList nonAscii;
    // A description whose Latin-1 and UTF-8 bytes differ has at least one character outside ASCII.
    // Only such folder names are compared with the tool's list.
    for (const auto& row : log.rows())
      if (row.itemType == QStringLiteral("Folder") && row.description.toLatin1() != row.description.toUtf8())
        nonAscii << row.description;
    // One known name must be among them, and each non-ASCII name in the log must appear exactly as
    // the list command printed it.
    QVERIFY(nonAscii.contains(QString::fromUtf8("\xe9\x80\xa3\xe7\xb5\xa1\xe5\x85\x88 (Contact dedicated)")));
    for (const QString& name : nonAscii) QVERIFY2(listed.contains(name), qPrintable(name));
  }

  void saveJobWritesAPst() {
    JobRunner runner;
    QTemporaryDir out;
    qm::jobs::SaveRequest request;
    request.destination = out.filePath("saved.pst").toStdString();
    JobOutcome outcome = JobOutcome::Failed;
    std::size_t parts = 0, named = 0;
    bool oneItemPerBatchRun = true;
    QString lastSubject;
    QStringList folders;
    bool itemBeforeFolder = false;
    // request leaves everything but the destination at its defaults. The save reads from a freshly
    // opened copy of the small store.
    auto job = std::make_unique<StoreSaveJob>(open(m_small), request);
    job->onEvents = [&](const ReportBatch& b) {
      oneItemPerBatchRun = oneItemPerBatchRun && oneItemPerRun(b);
      for (const auto& e : b) {
        parts += std::holds_alternative<event::PartFinished>(e);
        if (const auto* folder = std::get_if<event::ConvertingFolder>(&e))
          folders << QString::fromStdString(folder->name.value_or("<lf>"));
        if (const auto* saved = std::get_if<event::ItemSaved>(&e)) {
          // Turns true for good if any ItemSaved arrives before the first ConvertingFolder.
          itemBeforeFolder = itemBeforeFolder || folders.isEmpty();
          ++named;
          lastSubject = QString::fromStdString(saved->item.subject);
        }
      }
    };
    job->onFinished = [&](Job& j) { outcome = static_cast<StoreSaveJob&>(j).outcome; };
    runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    QCOMPARE(outcome, JobOutcome::Completed);
    // The small store is saved as exactly one part.
    QCOMPARE(parts, std::size_t{1});
    QVERIFY(QFileInfo(out.filePath("saved.pst")).size() > 0);
    QVERIFY(named > 0);
    QVERIFY(oneItemPerBatchRun);
    QVERIFY(!lastSubject.isEmpty());
    // The progress dialog's folder line: each folder named before its items, once per run.
    QVERIFY(!itemBeforeFolder);
    QVERIFY(!folders.isEmpty());
    QVERIFY(!folders.contains(QString()));
    for (qsizetype n = 1; n < folders.size(); ++n) QVERIFY(folders[n] != folders[n - 1]);
  }

  void savedItemsReplaceEachOtherUntilAnotherEvent() {
    std::vector<ReportBatch> batches;
    // Each flushed batch is appended in order. The second constructor argument stays null here.
    GuiReporter reporter([&](ReportBatch b) { batches.push_back(std::move(b)); }, nullptr);
    auto item = [&](std::uint64_t id, std::uint64_t step) {
      reporter.itemSaved({id, qm::store::ItemClassCode::Mail, "mail " + std::to_string(id)});
      // A progress step follows each save. oneItemPerRun does not count it as a break, so items 1
      // and 2 stand in one run and item 1 may be replaced.
      reporter.progress(step, 5, qm::jobs::Phase::Save);
    };
    reporter.convertingFolder(std::string("Inbox"));
    item(1, 1);
    item(2, 2);
    reporter.logRow("Recovered in part: item 2");
    item(3, 3);
    reporter.convertingFolder(std::string("Sent"));
    item(4, 4);
    item(5, 5);
    // Sends whatever is still held, so the last saves (4 and 5) are not lost at the end.
    reporter.flush();
    QStringList seen;
    // Items are written as bare node ids and other events through describe, while progress steps
    // are skipped. That gives one sequence to check across all batches.
    for (const auto& b : batches) {
      QVERIFY(oneItemPerRun(b));
      for (const auto& e : b) {
        if (const auto* saved = std::get_if<event::ItemSaved>(&e))
          seen << QString::number(saved->item.nodeId);
        else if (!std::holds_alternative<event::ProgressStep>(e))
          seen << describe(e);
      }
    }
    // However the batches fell, the events other than items stay, in order,
    // and the last item before each of them is there.
    QStringList others = seen.filter(QRegularExpression("^[a-z]"));
    QCOMPARE(others, QStringList({"converting Inbox", "log Recovered in part: item 2", "converting Sent"}));
    QVERIFY(seen.indexOf("2") >= 0 && seen.indexOf("2") < seen.indexOf("log Recovered in part: item 2"));
    QVERIFY(seen.indexOf("3") >= 0 && seen.indexOf("3") < seen.indexOf("converting Sent"));
    QCOMPARE(seen.back(), QString("5"));
  }
};

QTEST_MAIN(JobsTest)
#include "jobs_test.moc"
