// Find Message: criteria, a search over a fixed set of rows, the end
// notices, sorting, the right-click save of the clicked row, double-click,
// and stopping or closing while a search runs.
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <chrono>
#include <functional>
#include <thread>

#include "app/job_runner.h"
#include "base/file_time.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/views/view_dates.h"

using qm::app::Answer;
using qm::app::MailSearchRow;
using qm::app::MailSnapshot;
using qm::ui::FindMessageDialog;
using qm::ui::MailHitModel;

namespace {

// Turns a calendar day into the store's tick count. It takes noon UTC of that day as seconds since
// the Unix epoch, multiplies by kTicksPerSecond and adds kUnixEpochTicks. Using noon leaves twelve
// hours either side before a local-time conversion could land on another day.
std::uint64_t fileTimeOf(int y, int m, int d) {
  const QDateTime t(QDate(y, m, d), QTime(12, 0), QTimeZone::utc());
  return qm::kUnixEpochTicks + static_cast<std::uint64_t>(t.toSecsSinceEpoch()) * qm::kTicksPerSecond;
}

// Every row gets the same To and folder values, so only From, Subject, attachment count, date and
// the mail flag differ between rows. isMail defaults to true.
MailSearchRow row(std::uint64_t id, const QString& from, const QString& subject, std::size_t attachments,
                  std::optional<std::uint64_t> date, bool isMail = true) {
  MailSearchRow r;
  r.nodeId = id;
  r.isMail = isMail;
  r.from = from;
  r.to = QStringLiteral("Team");
  r.subject = subject;
  r.folderName = QStringLiteral("Inbox");
  r.attachments = attachments;
  r.date = date;
  return r;
}

// These are the five rows a default Fixture searches. Row 104 is the one with isMail false and row
// 105 has no date. The dates run 102 (Mar 1), 103 (Mar 2), 101 (Mar 3), 104 (Mar 4), and the
// expected orders in the sorting test follow from them.
MailSnapshot sample() {
  auto rows = std::make_shared<std::vector<MailSearchRow>>();
  rows->push_back(row(101, "Anna Smith", "Annual report", 0, fileTimeOf(2026, 3, 3)));
  rows->push_back(row(102, "Bob", "Lunch", 1, fileTimeOf(2026, 3, 1)));
  rows->push_back(row(103, "JOANNA", "budget", 2, fileTimeOf(2026, 3, 2)));
  // A report the mail list shows beside the mails.
  rows->push_back(row(104, "Microsoft Outlook", "Undeliverable: Lunch", 0, fileTimeOf(2026, 3, 4), false));
  rows->push_back(row(105, "anna", "Zoo trip", 1, std::nullopt));
  return rows;
}

// Collects the text of each message the scripted service was asked to show, in the order it was
// asked.
QStringList texts(const qm::test::ScriptedMessageService& messages) {
  QStringList out;
  for (const auto& m : messages.asked) out << QString::fromStdString(m.text);
  return out;
}

// Reads column c as display strings from the top row down, so the list follows whatever sort the
// view currently applies.
QStringList column(QTableView* view, int c) {
  QStringList out;
  for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, c).data().toString();
  return out;
}

// A snapshot held back until the search is stopped or released.
struct HeldSource {
  // Setting this lets the source return without a cancel. Until then the worker checks it once per
  // millisecond.
  std::atomic<bool> release{false};
  MailSnapshot rows = sample();
  // The returned source blocks on the worker until the token is cancelled or release is set, and
  // then returns the sample rows either way. It captures this, so the HeldSource must outlive any
  // search that uses it. Both tests that use it declare it before the runner or the Fixture.
  qm::app::MailSearchJob::Source source() {
    return [this](const qm::jobs::CancelToken& cancel) {
      while (!cancel.cancelled() && !release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return rows;
    };
  }
};

// runner and messages are declared before dialog, so they are built before the dialog that
// receives them and destroyed after it.
struct Fixture {
  qm::app::JobRunner runner;
  qm::test::ScriptedMessageService messages;
  FindMessageDialog dialog;
  explicit Fixture(qm::app::MailSearchJob::Source source = [](const qm::jobs::CancelToken&) { return sample(); })
      : dialog(runner, messages, std::move(source)) {}
  // findNow only starts the job. The wait lasts until the dialog reports it is no longer
  // searching, and by then the end notice has been recorded.
  void search() {
    dialog.findNow();
    QTRY_VERIFY(!dialog.searching());
  }
};

// Notes what the dialog's buttons show while a message of its is open.
struct WatchingMessages final : qm::app::MessageService {
  // Runs inside ask, so any checks it makes see the dialog exactly as it stands while a message is
  // open.
  std::function<void()> whileOpen;
  // Answers every synchronous message with Ok, after letting whileOpen look at the dialog.
  qm::app::Answer ask(const qm::app::UserMessage&) override {
    if (whileOpen) whileOpen();
    return qm::app::Answer::Ok;
  }
  // Answers at once without calling whileOpen, so only messages shown through ask are counted as
  // open notices.
  void askFor(qm::app::JobId, const qm::app::UserMessage&, std::function<void(qm::app::Answer)> done) override {
    done(qm::app::Answer::Ok);
  }
  void closeFor(qm::app::JobId) override {}
};

}  // namespace

// Each slot builds its own dialog and runner, so no state carries over from one test to the next.
class FindMessageDialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Find Now needs some criterion. Text made only of spaces does not count, trimmed text does, and
  // checking the date on its own is enough; the date box is enabled only while its check is on.
  void findNowFollowsTheCriteria() {
    Fixture f;
    f.dialog.show();
    QVERIFY(!f.dialog.findNowButton()->isEnabled());
    QVERIFY(!f.dialog.stopButton()->isEnabled());
    QVERIFY(!f.dialog.dateEdit()->isEnabled());
    QCOMPARE(f.dialog.dateEdit()->date(), QDate::currentDate());
    // The date as the lists show it, not the long form.
    QCOMPARE(f.dialog.dateEdit()->text(), qm::ui::shortDateText(QDate::currentDate()));
    QCOMPARE(f.dialog.fromEdit()->maxLength(), 255);
    f.dialog.fromEdit()->setText("   ");
    QVERIFY(!f.dialog.findNowButton()->isEnabled());
    f.dialog.fromEdit()->setText(" anna ");
    QVERIFY(f.dialog.findNowButton()->isEnabled());
    f.dialog.fromEdit()->clear();
    f.dialog.dateCheck()->setChecked(true);
    QVERIFY(f.dialog.findNowButton()->isEnabled());
    QVERIFY(f.dialog.dateEdit()->isEnabled());
    qm::test::saveScreenshot(&f.dialog, "find_message_open");
  }

  // The From text " anna " is trimmed and matched without case. Rows 101, 103 and 105 hit, in
  // snapshot order, while 102 and 104 lack "anna". Row 105 has no date, so its Date cell is empty.
  // Row 101 has no attachment, so it has no icon, and row 103 has two.
  void aSearchListsTheHitsAndTellsTheCount() {
    Fixture f;
    f.dialog.show();
    f.dialog.fromEdit()->setText(" anna ");
    f.search();
    QTableView* view = f.dialog.results();
    QCOMPARE(column(view, MailHitModel::From), (QStringList{"Anna Smith", "JOANNA", "anna"}));
    QCOMPARE(column(view, MailHitModel::Folder), (QStringList{"Inbox", "Inbox", "Inbox"}));
    QVERIFY(!column(view, MailHitModel::Date)[0].isEmpty());
    QVERIFY(column(view, MailHitModel::Date)[2].isEmpty());  // no date: an empty cell
    QVERIFY(view->model()->index(0, 0).data(Qt::DecorationRole).isNull());
    QVERIFY(!view->model()->index(1, 0).data(Qt::DecorationRole).isNull());  // the paper clip
    // The status label and the notice word the same count differently, and each wording is checked
    // as it stands.
    QCOMPARE(f.dialog.statusLabel()->text(), QStringLiteral("Total 3 message(s) found."));
    QCOMPARE(texts(f.messages), QStringList{"Total 3 record(s) Found."});
    QCOMPARE(f.messages.asked[0].stringId, 166);
    QVERIFY(f.dialog.findNowButton()->isEnabled());
    QVERIFY(!f.dialog.stopButton()->isEnabled());
    QCOMPARE(f.dialog.fromEdit()->text(), QStringLiteral("anna"));
    QVERIFY(f.dialog.fromEdit()->isEnabled());
    qm::test::saveScreenshot(&f.dialog, "find_message_results");

    // Another search replaces the hits: AND across criteria.
    f.dialog.subjectEdit()->setText("report; zoo");
    f.search();
    QCOMPARE(column(view, MailHitModel::Subject), (QStringList{"Annual report", "Zoo trip"}));
  }

  // With no hits, the label still shows a count of 0, but the notice is a different text rather
  // than the total.
  void noHitSaysSo() {
    Fixture f;
    f.dialog.subjectEdit()->setText("nothing like it");
    f.search();
    QCOMPARE(f.dialog.results()->model()->rowCount(), 0);
    QCOMPARE(f.dialog.statusLabel()->text(), QStringLiteral("Total 0 message(s) found."));
    QCOMPARE(texts(f.messages), QStringList{"No record found."});
  }

  // Every row the mail list shows is searched; an item that is no mail
  // opens like a mail but offers no save of its own, as in the mail list.
  void aListedItemThatIsNoMailIsFoundAndOpenedButNotSavedAlone() {
    // "lunch" matches rows 102 and 104 without case, so the item that is not a mail appears as the
    // second hit.
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.dialog.subjectEdit()->setText("lunch");
    f.search();
    QTableView* view = f.dialog.results();
    QCOMPARE(column(view, MailHitModel::Subject), (QStringList{"Lunch", "Undeliverable: Lunch"}));
    QCOMPARE(texts(f.messages), QStringList{"Total 2 record(s) Found."});

    // The runner only counts the menus shown. It returns no action, so nothing is saved.
    int menus = 0;
    f.dialog.setMenuRunner([&](QMenu&, const QPoint&) -> QAction* {
      ++menus;
      return nullptr;
    });
    std::vector<std::uint64_t> opened;
    f.dialog.setOpenHandler([&](std::uint64_t node) { opened.push_back(node); });
    const QPoint report = view->visualRect(view->model()->index(1, MailHitModel::Subject)).center();
    // Row 1 holds item 104. Right-clicking it must not run a menu at all, while double-clicking it
    // still opens that node.
    f.dialog.contextMenuAt(report);
    QCOMPARE(menus, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, report);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, report);
    QCOMPARE(opened, std::vector<std::uint64_t>{104});
    f.dialog.contextMenuAt(view->visualRect(view->model()->index(0, MailHitModel::Subject)).center());
    QCOMPARE(menus, 1);  // the mail's menu
  }

  // While the end notice is open nothing runs: Stop is off and Find Now on,
  // with hits and without.
  void theEndNoticeShowsStopOff() {
    // The loop runs once with hits and once with none. Each pass builds its own runner, message
    // service and dialog, and the dialog, declared last, is destroyed first.
    for (const char* subject : {"lunch", "nothing like it"}) {
      qm::app::JobRunner runner;
      WatchingMessages messages;
      FindMessageDialog dialog(runner, messages, [](const qm::jobs::CancelToken&) { return sample(); });
      dialog.show();
      int notices = 0;
      messages.whileOpen = [&] {
        ++notices;
        QVERIFY2(!dialog.stopButton()->isEnabled(), subject);
        QVERIFY2(dialog.findNowButton()->isEnabled(), subject);
      };
      dialog.subjectEdit()->setText(QString::fromLatin1(subject));
      dialog.findNow();
      // Straight after findNow the job is still running on the worker, so Stop is on. The end
      // notice later has to see Stop off again.
      QVERIFY(dialog.stopButton()->isEnabled());
      QTRY_VERIFY(!dialog.searching());
      QCOMPARE(notices, 1);
    }
  }

  // localDayOf maps Mar 2 noon UTC to the local date, and value() assumes a date comes back. Only
  // row 103 falls on that day, and row 105, which has no date, never matches a date criterion.
  void theDayAloneFindsThatDaysMails() {
    Fixture f;
    f.dialog.dateCheck()->setChecked(true);
    f.dialog.dateEdit()->setDate(qm::app::localDayOf(fileTimeOf(2026, 3, 2)).value());
    f.search();
    QCOMPARE(column(f.dialog.results(), MailHitModel::From), QStringList{"JOANNA"});
  }

  void columnsSortAscendingOnTheFirstClick() {
    Fixture f;
    f.dialog.show();
    // This text is replaced two lines down, so only "n;b" takes part in the search.
    f.dialog.fromEdit()->setText("a");  // every mail has an "a" in From... but Bob
    f.dialog.subjectEdit()->clear();
    // A From holding "n" or "b" matches rows 101, 102, 103 and 105; row 104's sender contains
    // neither letter.
    f.dialog.fromEdit()->setText("n;b");
    f.search();
    QTableView* view = f.dialog.results();
    QHeaderView* header = view->horizontalHeader();
    const auto click = [&](int section) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, 5));
    };
    // Subject sorts without case, which is why "budget" falls between "Annual report" and "Lunch".
    // A second click on the same header reverses the order.
    click(MailHitModel::Subject);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(column(view, MailHitModel::Subject), (QStringList{"Annual report", "budget", "Lunch", "Zoo trip"}));
    click(MailHitModel::Subject);
    QCOMPARE(column(view, MailHitModel::Subject), (QStringList{"Zoo trip", "Lunch", "budget", "Annual report"}));
    // Ascending by date puts row 105, which has no date, first, followed by 102 (Mar 1), 103 (Mar
    // 2) and 101 (Mar 3).
    click(MailHitModel::Date);  // by time; no date first
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(column(view, MailHitModel::From), (QStringList{"anna", "Bob", "JOANNA", "Anna Smith"}));
    // The counts are 101 = 0, 102 = 1, 105 = 1 and 103 = 2. Rows 102 and 105 tie, so only the
    // first and last rows are checked.
    click(MailHitModel::Attachment);  // by count
    QCOMPARE(view->model()->index(3, MailHitModel::From).data().toString(), QStringLiteral("JOANNA"));
    QCOMPARE(view->model()->index(0, MailHitModel::From).data().toString(), QStringLiteral("Anna Smith"));
  }

  // The hits are 101, 103 and 105. Row 0 is selected first, and the right-click on row 2 must save
  // node 105 and move the selection to row 2.
  void rightClickSavesTheClickedRow() {
    Fixture f;
    f.dialog.show();
    f.dialog.fromEdit()->setText("anna");
    f.search();
    std::vector<std::pair<std::uint64_t, qm::jobs::SaveTarget>> saved;
    f.dialog.setSaveHandler([&](std::uint64_t node, qm::jobs::SaveTarget t) { saved.emplace_back(node, t); });
    QStringList menuTexts;
    int menus = 0;
    // Separators are skipped, the text of every other entry is recorded, and "Save as EML" is
    // returned as the chosen action.
    f.dialog.setMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
      ++menus;
      QAction* pick = nullptr;
      for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        menuTexts << a->text();
        if (a->text() == "Save as EML") pick = a;
      }
      return pick;
    });
    QTableView* view = f.dialog.results();
    view->selectRow(0);
    const QRect third = view->visualRect(view->model()->index(2, MailHitModel::Subject));
    f.dialog.contextMenuAt(third.center());
    QCOMPARE(menus, 1);
    QCOMPARE(menuTexts, (QStringList{"Save as MSG", "Save as EML", "Save as RTF", "Save as HTML", "Save as PDF"}));
    QCOMPARE(saved.size(), std::size_t{1});
    QCOMPARE(saved[0].first, std::uint64_t{105});
    QCOMPARE(saved[0].second, qm::jobs::SaveTarget::Eml);
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 2);

    // Below the last row: no menu.
    f.dialog.contextMenuAt(QPoint(5, view->viewport()->height() - 2));
    QCOMPARE(menus, 1);
  }

  // Row 1 among the hits 101, 103 and 105 is node 103. Once the busy check returns true, a
  // double-click opens nothing.
  void doubleClickOpensTheHitUnlessBusy() {
    Fixture f;
    f.dialog.show();
    f.dialog.fromEdit()->setText("anna");
    f.search();
    std::vector<std::uint64_t> opened;
    bool busy = false;
    f.dialog.setOpenHandler([&](std::uint64_t node) { opened.push_back(node); });
    f.dialog.setBusyCheck([&] { return busy; });
    QTableView* view = f.dialog.results();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    const QPoint second = view->visualRect(view->model()->index(1, MailHitModel::From)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(opened, std::vector<std::uint64_t>{103});
    busy = true;
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(opened.size(), std::size_t{1});
  }

  // 200000 matching rows keep the search running long enough to stop it partway. The scripted Yes
  // answers the first question the dialog asks.
  void aStoppedSearchKeepsAndCountsItsHits() {
    auto many = std::make_shared<std::vector<MailSearchRow>>();
    for (std::uint64_t i = 0; i < 200000; ++i) many->push_back(row(i, "Anna", "x", 0, std::nullopt));
    Fixture f([many](const qm::jobs::CancelToken&) { return many; });
    f.dialog.fromEdit()->setText("anna");
    f.messages.script = {Answer::Yes};
    f.dialog.findNow();
    // The wait ends once some hits are shown or the search has already ended, and only then is the
    // stop requested.
    QTRY_VERIFY(f.dialog.results()->model()->rowCount() > 0 || !f.dialog.searching());
    f.dialog.stopSearch();
    QTRY_VERIFY(!f.dialog.searching());
    // After a stop, both the label and the last notice report the number of rows actually listed,
    // not the size of the snapshot.
    const int shown = f.dialog.results()->model()->rowCount();
    QVERIFY(shown > 0);
    QCOMPARE(f.dialog.statusLabel()->text(), QStringLiteral("Total %1 message(s) found.").arg(shown));
    QCOMPARE(texts(f.messages).back(), QStringLiteral("Total %1 record(s) Found.").arg(shown));
  }

  // The held source keeps the job running until it is cancelled. f is declared after held, so the
  // Fixture is destroyed first.
  void closingDuringASearchStopsFirstAndEndsOnASecondClose() {
    HeldSource held;
    auto f = std::make_unique<Fixture>(held.source());
    FindMessageDialog& dialog = f->dialog;
    dialog.show();
    dialog.fromEdit()->setText("anna");
    dialog.findNow();
    QVERIFY(dialog.searching());
    QVERIFY(!dialog.findNowButton()->isEnabled());
    QVERIFY(!dialog.fromEdit()->isEnabled());
    qm::test::saveScreenshot(&dialog, "find_message_searching");

    // Answering No to the stop question refuses the close and lets the search go on.
    f->messages.script = {Answer::No};
    QVERIFY(!dialog.close());
    QVERIFY(dialog.searching());

    // Yes: the search is asked to stop, the dialog stays.  The job is kept
    // from ending until the second close by holding the UI thread here.
    f->messages.script = {Answer::Yes};
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.searching());
    // This close succeeds without asking again, which is why the two questions recorded below are
    // the only ones.
    QVERIFY(dialog.close());  // while it stops: ends at once
    QVERIFY(!dialog.isVisible());
    QTRY_VERIFY(f->runner.idle());
    QCOMPARE(texts(f->messages),
             (QStringList{"Do you want to stop the current process?", "Do you want to stop the current process?"}));
    // The source returns only after the cancel, so the search ends with no rows listed.
    QCOMPARE(f->dialog.results()->model()->rowCount(), 0);
  }

  // The dialog is deleted while its held search is running. The runner must still become idle, and
  // the dialog must never show a message.
  void aDialogDestroyedUnderItsSearchIsSafe() {
    HeldSource held;
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    auto* dialog = new FindMessageDialog(runner, messages, held.source());
    dialog->fromEdit()->setText("anna");
    dialog->findNow();
    delete dialog;
    QTRY_VERIFY(runner.idle());
    QVERIFY(messages.asked.empty());
  }

  // Return in a criteria box presses Find Now, Return on a hit opens it,
  // Escape cancels the dialog.
  void returnFindsAndOpensEscapeCancels() {
    // Find Now is the default button, so Return in the From box starts a search rather than
    // opening a hit.
    Fixture f;
    std::vector<std::uint64_t> opened;
    f.dialog.setOpenHandler([&](std::uint64_t node) { opened.push_back(node); });
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    QVERIFY(f.dialog.findNowButton()->isDefault());
    f.dialog.fromEdit()->setText("anna");
    f.dialog.fromEdit()->setFocus();
    QTest::keyClick(f.dialog.fromEdit(), Qt::Key_Return);
    QVERIFY(opened.empty());
    QTRY_VERIFY(!f.dialog.searching());
    QVERIFY(f.dialog.results()->model()->rowCount() > 0);
    const std::size_t asked = f.messages.asked.size();  // the count of hits
    f.dialog.results()->setFocus();
    f.dialog.results()->setCurrentIndex(f.dialog.results()->model()->index(0, 0));
    // With focus on the results, Return opens the current hit, node hitAt(0), and the dialog stays
    // open.
    QTest::keyClick(f.dialog.results(), Qt::Key_Return);
    QCOMPARE(opened, std::vector<std::uint64_t>{f.dialog.hitAt(0).nodeId});
    QVERIFY(f.dialog.isVisible());
    // Escape rejects the dialog, and the unchanged message count shows that closing it asked
    // nothing.
    QTest::keyClick(f.dialog.results(), Qt::Key_Escape);
    QVERIFY(!f.dialog.isVisible());
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(f.messages.asked.size(), asked);
  }
};

// Creates the application and runs each private slot of the test class in turn.
QTEST_MAIN(FindMessageDialogTest)
#include "find_message_dialog_test.moc"
