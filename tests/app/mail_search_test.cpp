// The mail search of Find Message: criteria values, the match of a row
// (fields, case folding, AND across criteria, OR within one, the local day),
// and the job that hands hits to the UI thread.
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/job_runner.h"
#include "app/mail_search.h"
#include "app/ui_thread.h"
#include "base/file_time.h"

using namespace qm::app;

namespace {

// Converts whole UTC seconds to the file-time tick count: the epoch offset plus seconds times
// ticks per second. Any part of a second is lost.
std::uint64_t fileTimeOf(const QDateTime& utc) {
  return qm::kUnixEpochTicks + static_cast<std::uint64_t>(utc.toSecsSinceEpoch()) * qm::kTicksPerSecond;
}

// Only the three texts and the mail flag are set. Date, node id and the sender and recipient lists
// keep their defaults.
MailSearchRow mail(const QString& from, const QString& to, const QString& subject) {
  MailSearchRow r;
  r.isMail = true;
  r.from = from;
  r.to = to;
  r.subject = subject;
  return r;
}

// Sets TZ for the block and puts the previous value back.
class ZoneScope {
 public:
  // Keeps the previous TZ, if one was set, then sets the new zone. tzset makes the C library's
  // local-time conversions use it at once.
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    qputenv("TZ", zone);
    ::tzset();
  }
  // Puts the old TZ back, or removes it when none was set, and calls tzset again so later tests
  // run in the original zone.
  ~ZoneScope() {
    if (m_old)
      qputenv("TZ", *m_old);
    else
      qunsetenv("TZ");
    ::tzset();
  }

 private:
  // nullopt means TZ was not set at all, which is not the same as TZ set to an empty value.
  std::optional<QByteArray> m_old;
};

}  // namespace

class MailSearchTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void splitsCriteriaIntoValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    // Commas and semicolons both split values. Empty pieces are dropped, blanks are trimmed at
    // each end of a value but kept inside it, and text with no value gives an empty list.
    QTest::newRow("mixed") << "anna, bob;carl" << QStringList{"anna", "bob", "carl"};
    QTest::newRow("leading comma") << ",x" << QStringList{"x"};
    QTest::newRow("separators only") << "," << QStringList{};
    QTest::newRow("doubled comma") << "a,,b" << QStringList{"a", "b"};
    QTest::newRow("doubled semicolon") << "a;;b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("blank around") << " ; " << QStringList{};
    QTest::newRow("inner blanks kept") << "  annual report ;" << QStringList{"annual report"};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void splitsCriteriaIntoValues() {
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QCOMPARE(splitSearchWords(text), values);
  }

  void matchesFieldsByCaseFoldedSubstring_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("rowFrom");
    QTest::addColumn<QString>("rowSubject");
    QTest::addColumn<bool>("hit");
    QTest::newRow("name start") << "anna"
                                << ""
                                << "Anna Smith"
                                << "x" << true;
    QTest::newRow("inside, upper") << "anna"
                                   << ""
                                   << "JOANNA"
                                   << "x" << true;
    QTest::newRow("no match") << "anna"
                              << ""
                              << "Bob"
                              << "x" << false;
    // Case folding must work beyond ASCII: lower-case criteria match upper-case letters with
    // umlauts, and Greek letters with accents.
    QTest::newRow("umlaut folded") << "ärger"
                                   << ""
                                   << "ÄRGER Max"
                                   << "x" << true;
    QTest::newRow("umlaut in subject") << ""
                                       << "ärger"
                                       << "x"
                                       << "Viel ÄRGER heute" << true;
    QTest::newRow("greek") << ""
                           << "σοφία"
                           << "x"
                           << "ΣΟΦΊΑ" << true;
    // Two criteria must both match (AND). One criterion with several values matches if any value
    // does (OR).
    QTest::newRow("both criteria") << "anna"
                                   << "report"
                                   << "Anna"
                                   << "Annual report" << true;
    QTest::newRow("one of two fails") << "anna"
                                      << "report"
                                      << "Anna"
                                      << "Invoice" << false;
    QTest::newRow("any value") << ""
                               << "report; invoice"
                               << "x"
                               << "Your invoice" << true;
    QTest::newRow("none of the values") << ""
                                        << "report; invoice"
                                        << "x"
                                        << "Lunch" << false;
    // No criteria at all match every row.
    QTest::newRow("no criteria") << ""
                                 << ""
                                 << "x"
                                 << "y" << true;
  }
  void matchesFieldsByCaseFoldedSubstring() {
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, rowFrom);
    QFETCH(QString, rowSubject);
    QFETCH(bool, hit);
    MailCriteria c;
    c.from = splitSearchWords(from);
    c.subject = splitSearchWords(subject);
    QCOMPARE(matchesMail(mail(rowFrom, "someone", rowSubject), c), hit);
  }

  void toIsACriterionOfItsOwn() {
    MailCriteria c;
    c.to = {"carl"};
    // Only the To text is checked. A row whose From and Subject hold the word, but whose To does
    // not, is no hit.
    QVERIFY(matchesMail(mail("anna", "Carl Berg; Dora", "s"), c));
    QVERIFY(!matchesMail(mail("carl", "Dora", "carl"), c));
  }

  // From reads the sender's name and addresses; To the names and addresses
  // of the To and Cc recipients; each as a substring, without case, and a
  // value never matches across two of those texts.
  void senderAndRecipientsMatchByNameAndAddress_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("hit");
    QTest::newRow("to: recipient address") << ""
                                           << "test" << true;
    QTest::newRow("to: address, other case") << ""
                                             << "TEST.EXCHANGE@EX2010" << true;
    QTest::newRow("to: Cc name") << ""
                                 << "dora" << true;
    QTest::newRow("to: shown name") << ""
                                    << "carl berg" << true;
    QTest::newRow("to: sender address is no recipient") << ""
                                                        << "anna@" << false;
    // "local; dora" is two values, and one of them matching one recipient text is enough.
    QTest::newRow("to: across two texts") << ""
                                          << "local; dora" << true;
    // As one value, "localdora" matches no single text, even though one recipient text ends in
    // "local" and the next is "Dora".
    QTest::newRow("to: never across a boundary") << ""
                                                 << "localdora" << false;
    QTest::newRow("from: sender address") << "ANNA@EXAMPLE"
                                          << "" << true;
    // A recipient's address is never searched by a From criterion.
    QTest::newRow("from: recipient address is no sender") << "test.exchange"
                                                          << "" << false;
    QTest::newRow("both") << "anna@"
                          << "dora" << true;
  }
  void senderAndRecipientsMatchByNameAndAddress() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, hit);
    MailSearchRow r = mail("Anna Smith", "Carl Berg", "s");
    // These lists add the sender's and recipients' addresses and names to the row's display texts.
    // The data rows match against both.
    r.senderTexts = {"anna@example.org"};
    r.recipientTexts = {"Carl Berg", "test.exchange@ex2010.local", "Dora"};
    MailCriteria c;
    c.from = splitSearchWords(from);
    c.to = splitSearchWords(to);
    QCOMPARE(matchesMail(r, c), hit);
  }

  // A row the mail list shows that is no mail (a report, a meeting item) is
  // searched as a mail is.
  void listedRowsThatAreNotMailsMatchToo() {
    MailSearchRow report = mail("Microsoft Outlook", "test.exchange@ex2010.local", "Undeliverable: test");
    // Clearing the mail flag does not change the result: the row is still searched as a mail.
    report.isMail = false;
    MailCriteria c;
    c.to = {"test"};
    QVERIFY(matchesMail(report, c));
    c.from = {"anna"};
    // The From value is not in this row's sender, so adding it makes the AND fail.
    QVERIFY(!matchesMail(report, c));
  }

  // 2026-03-10 23:30 UTC is the 10th in UTC, still the 10th in New York
  // (18:30) and already the 11th in Kolkata (05:00); 00:30 UTC on the 11th is
  // the 10th in New York.
  void theDayIsTheMailsLocalDay_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("sent");
    QTest::addColumn<QDate>("day");
    const QDateTime lateTenth(QDate(2026, 3, 10), QTime(23, 30), QTimeZone::utc());
    const QDateTime earlyEleventh(QDate(2026, 3, 11), QTime(0, 30), QTimeZone::utc());
    QTest::newRow("UTC late") << QByteArray("UTC") << lateTenth << QDate(2026, 3, 10);
    QTest::newRow("UTC early") << QByteArray("UTC") << earlyEleventh << QDate(2026, 3, 11);
    QTest::newRow("New York late") << QByteArray("America/New_York") << lateTenth << QDate(2026, 3, 10);
    QTest::newRow("New York early") << QByteArray("America/New_York") << earlyEleventh << QDate(2026, 3, 10);
    QTest::newRow("Kolkata late") << QByteArray("Asia/Kolkata") << lateTenth << QDate(2026, 3, 11);
    QTest::newRow("Kolkata early") << QByteArray("Asia/Kolkata") << earlyEleventh << QDate(2026, 3, 11);
  }
  void theDayIsTheMailsLocalDay() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, sent);
    QFETCH(QDate, day);
    // The scope lasts for the whole row, so localDayOf and every matchesMail call below use the
    // row's zone.
    const ZoneScope scope(zone.constData());
    MailSearchRow row = mail("a", "b", "c");
    row.date = fileTimeOf(sent);
    // The local day comes from the process's time zone set by ZoneScope, not from UTC.
    QCOMPARE(localDayOf(*row.date), std::optional<QDate>(day));
    MailCriteria c;
    c.day = day;
    QVERIFY(matchesMail(row, c));
    // The day after and the day before are both refused, so a day criterion matches exactly one
    // local day.
    c.day = day.addDays(1);
    QVERIFY(!matchesMail(row, c));
    c.day = day.addDays(-1);
    QVERIFY(!matchesMail(row, c));
  }

  void aMailWithoutAUsableDateNeverMatchesADay() {
    MailCriteria c;
    c.day = QDate(2026, 3, 10);
    MailSearchRow none = mail("a", "b", "c");
    // A row with no date never matches a day criterion.
    QVERIFY(!matchesMail(none, c));
    MailSearchRow beyond = none;
    // A stored date value the test treats as unusable: it must not match, and its text is empty,
    // just like a missing date.
    beyond.date = 0x8000000000000000ull;
    QVERIFY(!matchesMail(beyond, c));
    QCOMPARE(mailDateText(beyond.date), QString());
    QCOMPARE(mailDateText(std::nullopt), QString());
  }

  void theJobHandsHitsOverInOrderAndInBatches_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("batches");
    // Odd rows hold the sender "Anna", so 150 of 300 rows are hits, delivered in 2 batches. No
    // hits send no batch at all, not even an empty one.
    QTest::newRow("every other row") << "anna" << 150 << 2;
    QTest::newRow("none") << "nobody" << 0 << 0;
  }

  void theJobHandsHitsOverInOrderAndInBatches() {
    QFETCH(QString, from);
    QFETCH(int, hits);
    QFETCH(int, batches);
    auto rows = std::make_shared<std::vector<MailSearchRow>>();
    for (int i = 0; i < 300; ++i) {
      MailSearchRow r = mail(i % 2 ? "Anna" : "Bob", "x", QString::number(i));
      // The node id equals the row's index, so the hits are 1, 3, 5 and on, which the last check
      // compares against 2*i + 1.
      r.nodeId = static_cast<std::uint64_t>(i);
      rows->push_back(r);
    }
    MailCriteria c;
    c.from = {from};
    UiChannel<std::vector<MailSearchRow>> channel;
    std::vector<std::uint64_t> seen;
    int batchesSeen = 0;
    channel.connect([&](std::vector<MailSearchRow> found) {
      ++batchesSeen;
      for (const auto& h : found) seen.push_back(h.nodeId);
    });
    JobRunner runner;
    // The job gets a loader that receives the cancel token and returns the shared rows. Capturing
    // the shared_ptr keeps the vector alive for as long as the loader exists.
    auto job = std::make_unique<MailSearchJob>([rows](const qm::jobs::CancelToken&) { return rows; }, c, channel);
    // Starts at 99, a count neither row expects, so a missing onFinished shows up as a mismatch.
    std::size_t count = 99;
    job->onFinished = [&](Job& j) { count = static_cast<MailSearchJob&>(j).hitCount(); };
    runner.start(std::move(job));
    QTRY_VERIFY(runner.idle());
    QCOMPARE(count, static_cast<std::size_t>(hits));
    QCOMPARE(seen.size(), static_cast<std::size_t>(hits));  // every batch arrived before the end
    QCOMPARE(batchesSeen, batches);
    for (std::size_t i = 0; i < seen.size(); ++i) QCOMPARE(seen[i], 2 * i + 1);
  }

  void hitsForAReceiverThatIsGoneAreDropped() {
    UiChannel<std::vector<MailSearchRow>> channel;
    int delivered = 0;
    channel.connect([&](std::vector<MailSearchRow>) { ++delivered; });
    channel.send({mail("a", "b", "c")});
    channel.disconnect();  // the dialog closed before the queued batch ran
    // The batch was queued by send, but the receiver disconnected before events were processed, so
    // the callback never runs.
    QCoreApplication::processEvents();
    QCOMPARE(delivered, 0);
  }

  // Two threads post at once: each thread's tasks run on the UI thread in the
  // order it posted them, and the tasks of a context that is gone are dropped.
  void handOversRunOnTheUiThreadInOrder() {
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    const QObject* keptContext = kept.get();
    const QObject* goneContext = gone.get();
    QThread* const ui = QThread::currentThread();
    std::vector<int> ran[2];
    int offThread = 0;
    std::unique_ptr<QThread> senders[2];
    for (int t = 0; t < 2; ++t) {
      // Each sender thread posts 500 numbered tasks, thread 0 to the context that is kept and
      // thread 1 to the one that is destroyed.
      senders[t].reset(QThread::create([&, t] {
        for (int i = 0; i < 500; ++i)
          postToUiThread(t == 0 ? keptContext : goneContext, [&, t, i] {
            if (QThread::currentThread() != ui) ++offThread;
            ran[t].push_back(i);
          });
      }));
      senders[t]->start();
    }
    // wait() does not process events, so every posted task is still queued when the senders
    // finish.
    for (auto& s : senders) QVERIFY(s->wait(10000));
    // The second context is destroyed before any of its queued tasks could run, so all 500 of them
    // must be dropped.
    gone.reset();
    int last = -1;
    // Posted from this thread after both senders have finished, so it runs after all of thread 0's
    // tasks. last is then 500 when every one of them has run.
    postToUiThread(keptContext, [&] { last = static_cast<int>(ran[0].size()); });
    QTRY_COMPARE(last, 500);
    QCOMPARE(offThread, 0);
    for (int i = 0; i < 500; ++i) QCOMPARE(ran[0][static_cast<std::size_t>(i)], i);
    QVERIFY(ran[1].empty());
  }
};

QTEST_GUILESS_MAIN(MailSearchTest)
#include "mail_search_test.moc"
