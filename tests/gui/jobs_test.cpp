// Jobs on stores our own writer made: events reach the UI thread in the
// engine's order and in batches, a stop ends a scan stopped (and only that
// scan), questions are answered or declined, and a reset never frees the
// store under a running job.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/frame_state.h"
#include "app/job_runner.h"
#include "app/scan_log.h"
#include "app/store_jobs.h"
#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "support/scripted_message_service.h"

using namespace qm::app;
namespace cv = qm::convert;

namespace {

// A mailbox written by `qmtool make-store`.
QString makeStore(const QTemporaryDir& dir, const QString& name, int folders, int items) {
  // Runs the qmtool binary at the compile-time path with fixed arguments, including a fixed seed.
  // It returns an empty string if the tool does not finish within 120 seconds or exits non-zero,
  // so callers test the result with isEmpty.
  const QString path = dir.filePath(name);
  QProcess p;
  p.start(QStringLiteral(QM_QMTOOL_PATH),
          {"make-store", path, "--layout", "unicode", "--folders", QString::number(folders), "--items",
           QString::number(items), "--attachment-kb", "1", "--seed", "7"});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  return path;
}

// The open error is thrown away. Callers learn of a failed open only by testing the returned
// pointer.
StorePtr open(const QString& path) {
  qm::store::StoreOpenError error{};
  return qm::store::openStore(path.toStdString(), {}, error);
}

// Only the source path and the Unicode64 store kind are set, and every other option keeps its
// default. The direct engine runs and the jobs both use these options, so their event sequences
// can be compared.
cv::RunOptions scanOptions(const QString& path) {
  cv::RunOptions o;
  o.sourcePath = path.toStdString();
  o.storeKind = cv::StoreKind::Unicode64;
  return o;
}

// A one-line text of an event, to compare orders.
QString describe(const ReportEvent& e) {
  // Produces, for each event type, the same string that Recorder writes for the matching Reporter
  // call. Two QStringLists can then be compared element by element to check both content and
  // order. A nameless ConvertingFolder becomes "<lf>" on both sides, and any unlisted event
  // becomes "other".
  return std::visit(
      [](const auto& v) -> QString {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, event::TreeRoot>) return "root";
        else if constexpr (std::is_same_v<T, event::FolderFound>) return "folder " + QString::number(v.folder.id);
        else if constexpr (std::is_same_v<T, event::ConvertingFolder>)
          return "converting " + QString::fromStdString(v.name.value_or("<lf>"));
        else if constexpr (std::is_same_v<T, event::SelectFolder>) return "select " + QString::number(v.folderId);
        else if constexpr (std::is_same_v<T, event::ClearScanList>) return "clear";
        else if constexpr (std::is_same_v<T, event::ScanFinished>) return "finished";
        else if constexpr (std::is_same_v<T, event::ItemListed>) return "item " + QString::number(v.row.nodeId);
        else if constexpr (std::is_same_v<T, event::LogRow>) return "log " + QString::fromStdString(v.text);
        else return "other";
      },
      e);
}

// What the engine reports when it runs on this thread, in the same terms.
struct Recorder final : cv::Reporter, cv::PreviewSink {
  // The expected event sequence, filled in call order while the engine runs on the test thread.
  QStringList seen;
  std::optional<std::string> last;
  bool any = false;
  void treeRootCreated(const std::string&) override { seen << "root"; }
  void folderFound(const cv::FolderReport& f) override { seen << "folder " + QString::number(f.id); }
  void convertingFolder(const std::optional<std::string>& n) override {
    // `any` separates the first call from later ones. Without it, a first call with no name would
    // be dropped, because `last` also starts empty.
    if (any && last == n) return;  // the GUI reporter drops repeats
    any = true;
    last = n;
    seen << "converting " + QString::fromStdString(n.value_or("<lf>"));
  }
  void selectFolder(std::uint64_t id) override { seen << "select " + QString::number(id); }
  void clearScanList() override { seen << "clear"; }
  void scanFinished() override { seen << "finished"; }
  void logRow(const std::string& t) override { seen << "log " + QString::fromStdString(t); }
  // Only the node id is recorded. The item record is ignored, just as describe() uses only
  // row.nodeId.
  void listItem(const cv::ListedItem& i, const qm::store::ItemRecord&) override {
    seen << "item " + QString::number(i.nodeId);
  }
};

// A job that asks one question and keeps the answer.
class AskingJob final : public Job {
 public:
  // `answer` starts as Ok, which neither question test expects. A test can therefore tell whether
  // run() stored the reply.
  void run() override { answer = ask({0, "Do you want to stop the current process?", IconKind::Question, Buttons::YesNo}); }
  Answer answer = Answer::Ok;
};

}  // namespace

class JobsTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_dir;
  QString m_small;

 private Q_SLOTS:
  // The small store (6 folders, 1500 items) is built once and shared by every test. If qmtool
  // fails, the whole case stops here.
  void initTestCase() {
    m_small = makeStore(m_dir, "small.pst", 6, 1500);
    QVERIFY2(!m_small.isEmpty(), "qmtool make-store failed");
  }

  // First runs the engine on this thread with Recorder as both reporter and preview sink, to get
  // the expected sequence. Then it runs the same scan as a ScanJob and compares what arrives
  // through batches.
  void scanEventsArriveInOrderInBatches() {
    StorePtr store = open(m_small);
    QVERIFY(store);
    Recorder direct;
    {
      // The engine and item source live only inside this block, so they are gone before the job
      // starts using the same store.
      cv::StoreItemSource items(*store->messages);
      cv::RunState state;
      cv::ConversionEngine engine(*store->index, items, scanOptions(m_small), state, direct);
      engine.scan(&direct);
    }

    JobRunner runner;
    QStringList seen;
    int batches = 0;
    bool onUiThread = true;
    std::optional<std::uint64_t> ipm;
    auto job = std::make_unique<ScanJob>(store, scanOptions(m_small));
    job->onEvents = [&](const ReportBatch& batch) {
      ++batches;
      // Latches to false as soon as any batch is delivered on a thread other than the
      // application's main thread.
      onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
      for (const auto& e : batch) {
        seen << describe(e);
        // Keeps the IPM subtree id from the TreeRoot event, to check later that the root carried
        // one.
        if (const auto* r = std::get_if<event::TreeRoot>(&e)) ipm = r->ipmSubtree;
      }
    };
    JobOutcome outcome = JobOutcome::Failed;
    std::size_t addresses = 0;
    job->onFinished = [&](Job& j) {
      auto& scan = static_cast<ScanJob&>(j);
      outcome = scan.outcome;
      addresses = scan.addresses.size();
    };
    runner.start(std::move(job));
    // QTRY_VERIFY spins the event loop while it waits, and that is what lets queued batches and
    // onFinished run here.
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    QCOMPARE(outcome, JobOutcome::Completed);
    QVERIFY(onUiThread);
    QCOMPARE(seen, direct.seen);
    // The sequence must exceed the 1500 generated items.
    QVERIFY(seen.size() > 1500);
    // With 1600 events, for example, this allows at most 15 batches, an average of over 100 events
    // each. Events are therefore not delivered one by one.
    QVERIFY2(batches < seen.size() / 100, qPrintable(QString("%1 batches").arg(batches)));
    QVERIFY(ipm.has_value());
    QVERIFY(addresses > 0);
  }

  // The 20000-item store makes the scan long enough that a stop issued from the first batch lands
  // before the scan ends.
  void stopEndsOnlyThatScan() {
    const QString big = makeStore(m_dir, "big.pst", 10, 20000);
    QVERIFY(!big.isEmpty());
    StorePtr store = open(big);
    QVERIFY(store);
    JobRunner runner;
    RunLog log;
    JobId id = 0;
    JobOutcome first = JobOutcome::Failed;
    std::size_t listed = 0;
    auto job = std::make_unique<ScanJob>(store, scanOptions(big));
    job->onEvents = [&](const ReportBatch& batch) {
      // Feeds the events to the run log so the row written at the end can be checked below.
      logScanEvents(log, batch);
      for (const auto& e : batch) listed += std::holds_alternative<event::ItemListed>(e);
      // `id` is filled by start() below and read by reference here. Stopping again on later
      // batches repeats the same request.
      runner.stop(id);  // the first batch is enough
    };
    job->onFinished = [&](Job& j) {
      first = static_cast<ScanJob&>(j).outcome;
      logScanEnd(log, first);
    };
    id = runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    QCOMPARE(first, JobOutcome::Stopped);
    // Fewer than 20000 listed items shows the scan ended before listing the whole store.
    QVERIFY(listed < 20000);
    // The stopped scan's log ends with the abort row, and the loop below checks it never wrote a
    // completion row.
    QCOMPARE(log.rows().back().itemType, QStringLiteral("Scan aborted by user"));
    for (const auto& r : log.rows()) QVERIFY(r.itemType != QStringLiteral("Process Completed"));

    // The next job has its own stop flag.
    JobOutcome second = JobOutcome::Failed;
    // A fresh job on a newly opened small store must still complete. This shows the earlier stop
    // did not carry over to the runner or to later jobs.
    auto next = std::make_unique<ScanJob>(open(m_small), scanOptions(m_small));
    next->onFinished = [&](Job& j) { second = static_cast<ScanJob&>(j).outcome; };
    runner.start(std::move(next));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 60000);
    QCOMPARE(second, JobOutcome::Completed);
  }

  void questionGetsTheScriptedAnswer() {
    // The scripted service replies with the first scripted answer and records each question in
    // `asked`, so exactly one question must have been asked.
    qm::test::ScriptedMessageService messages;
    messages.script = {Answer::Yes};
    JobRunner runner;
    runner.setMessageService(&messages);
    Answer got = Answer::Ok;
    auto job = std::make_unique<AskingJob>();
    job->onFinished = [&](Job& j) { got = static_cast<AskingJob&>(j).answer; };
    runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QCOMPARE(got, Answer::Yes);
    QCOMPARE(messages.asked.size(), std::size_t{1});
  }

  void pendingQuestionDeclinedAtStopAll() {
    qm::test::ScriptedMessageService messages;
    // holdJobQuestions leaves the job's question unanswered, so the job stays blocked until
    // stopAll.
    messages.holdJobQuestions = true;
    JobRunner runner;
    runner.setMessageService(&messages);
    Answer got = Answer::Yes;
    auto job = std::make_unique<AskingJob>();
    job->onFinished = [&](Job& j) { got = static_cast<AskingJob&>(j).answer; };
    runner.start(std::move(job));
    QTRY_COMPARE_WITH_TIMEOUT(messages.pending(), std::size_t{1}, 10000);
    bool idleCalled = false;
    // Registered while the job is still waiting. The callback must not fire until stopAll has let
    // the job finish.
    runner.whenIdle([&] { idleCalled = true; });
    QVERIFY(!idleCalled);
    // stopAll declines the pending question, so the job's ask() returns No. The runner then goes
    // idle, the whenIdle callback runs, and no question is left pending.
    runner.stopAll();
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QCOMPARE(got, Answer::No);
    QVERIFY(idleCalled);
    QCOMPARE(messages.pending(), std::size_t{0});
  }

  // Resets the frame while a single-item job is running. The store must stay alive for the job and
  // be freed only after it finishes.
  void resetDuringPreviewRunsAfterIt() {
    FrameState frame;
    frame.source.store = open(m_small);
    QVERIFY(frame.source.store);
    // A mail to preview: the first one a scan lists.
    std::uint64_t mail = 0;
    {
      Recorder r;
      cv::StoreItemSource items(*frame.source.store->messages);
      cv::RunState state;
      struct FirstMail final : cv::PreviewSink {
        std::uint64_t id = 0;
        void listItem(const cv::ListedItem& i, const qm::store::ItemRecord& rec) override {
          // Keeps only the first Mail item. The `!id` test stops later mails from overwriting it,
          // and 0 means the scan found none.
          if (!id && rec.classCode == qm::store::ItemClassCode::Mail) id = i.nodeId;
        }
      } first;
      cv::ConversionEngine engine(*frame.source.store->index, items, scanOptions(m_small), state, r);
      engine.scan(&first);
      mail = first.id;
    }
    QVERIFY(mail != 0);

    JobRunner runner;
    // The weak pointer does not keep the store alive. Its expiry at the end shows that neither the
    // frame nor the finished job still owns the store.
    std::weak_ptr<const qm::store::OpenedStore> watch = frame.source.store;
    std::size_t rows = 0, others = 0;
    cv::SingleItemStatus status = cv::SingleItemStatus::Unreadable;
    auto job = std::make_unique<SingleItemJob>(frame.source.store, SingleItemJob::Kind::SearchedItem, mail);
    job->onEvents = [&](const ReportBatch& batch) {
      // A searched-item preview must yield exactly one ItemListed event and nothing else.
      for (const auto& e : batch) (std::holds_alternative<event::ItemListed>(e) ? rows : others)++;
    };
    job->onFinished = [&](Job& j) { status = static_cast<SingleItemJob&>(j).result.status; };
    runner.start(std::move(job));
    frame.reset();  // the window lets go of the store; the job still holds it
    QVERIFY(!frame.source.store);
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QCOMPARE(status, cv::SingleItemStatus::Previewed);
    QCOMPARE(rows, std::size_t{1});
    QCOMPARE(others, std::size_t{0});
    // Once the runner is idle and the frame is reset, no owner of the store remains.
    QVERIFY(watch.expired());
  }

  // A TraverseJob opens the store from its path and reports BuildProgress events on the way.
  // `result` then holds the opened store with its index.
  void traverseOpensAndReportsProgress() {
    JobRunner runner;
    int progress = 0;
    StorePtr opened;
    JobOutcome outcome = JobOutcome::Failed;
    auto job = std::make_unique<TraverseJob>(m_small.toStdString(), qm::store::StoreOpenOptions{});
    job->onEvents = [&](const ReportBatch& b) {
      for (const auto& e : b) progress += std::holds_alternative<event::BuildProgress>(e);
    };
    job->onFinished = [&](Job& j) {
      auto& t = static_cast<TraverseJob&>(j);
      outcome = t.outcome;
      opened = t.result;
    };
    runner.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 30000);
    QCOMPARE(outcome, JobOutcome::Completed);
    QVERIFY(opened && opened->index);
    QVERIFY(progress > 0);

    // Reuses the runner and `outcome`. Since `outcome` is already Completed, reading Failed
    // afterwards shows the second job's callback overwrote it.
    auto bad = std::make_unique<TraverseJob>("/nonexistent.ost", qm::store::StoreOpenOptions{});
    qm::store::StoreOpenError error{};
    bad->onFinished = [&](Job& j) {
      outcome = static_cast<TraverseJob&>(j).outcome;
      error = static_cast<TraverseJob&>(j).error;
    };
    runner.start(std::move(bad));
    QTRY_VERIFY_WITH_TIMEOUT(runner.idle(), 10000);
    QCOMPARE(outcome, JobOutcome::Failed);
    QCOMPARE(error, qm::store::StoreOpenError::CannotOpen);
  }
};

QTEST_MAIN(JobsTest)
#include "jobs_test.moc"
