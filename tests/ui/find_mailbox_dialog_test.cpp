// Find Mailbox: a search through the dialog with the real walk on a
// temporary tree and with a held walk, to look at the dialog while it
// searches, stop it, and close it under a running walk.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/job_runner.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/find_mailbox_dialog.h"

using qm::app::Answer;
using qm::app::FoundStoreFile;
using qm::app::MailboxFinder;
using qm::ui::FindMailboxDialog;

namespace fs = std::filesystem;

namespace {

// Message texts in the order the dialog asked them.
QStringList texts(const qm::test::ScriptedMessageService& messages) {
  QStringList out;
  for (const auto& m : messages.asked) out << QString::fromStdString(m.text);
  return out;
}

// Finds a push button by its shown text; returns nullptr if there is none, and the tests
// dereference the result directly.
QPushButton* button(QWidget* dialog, const QString& text) {
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// A walk that lists `first`, then waits for the stop flag (or `release`)
// and lists `late` after it.
struct HeldWalk {
  // Sent as one batch before the wait.
  std::vector<FoundStoreFile> first;
  // Sent after the wait only if non-empty, which lets a test see rows arriving after a stop.
  std::vector<FoundStoreFile> late;
  // Lets a test end the wait without a stop request.
  std::atomic<bool> release{false};
  // Set just before the walk returns, so a test can tell the worker function has finished.
  std::atomic<bool> ended{false};

  FindMailboxDialog::Walker walker() {
    // Ignores the finder, the folder and the flag. found counts only the first batch, and stopped
    // records whether the stop flag ended the wait.
    return [this](MailboxFinder&, const std::string&, bool, const std::atomic<bool>& stop,
                  const std::function<void(std::vector<FoundStoreFile>)>& batch) {
      MailboxFinder::Outcome o;
      batch(first);
      o.found = first.size();
      while (!stop.load() && !release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!late.empty()) batch(late);
      o.stopped = stop.load();
      ended = true;
      return o;
    };
  }
};

// Every fake file gets the same modified time; only the path and size vary.
FoundStoreFile file(const std::string& path, std::uint64_t size) {
  FoundStoreFile f;
  f.path = path;
  f.size = size;
  f.modified = 1'700'000'000;
  return f;
}

}  // namespace

class FindMailboxDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  QString m_root;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    const fs::path root = fs::path(m_dir.path().toStdString()) / "stores";
    fs::create_directories(root / "sub");
    // a.ost holds 1536 bytes, and b.pst and sub/c.OST one byte each. The upper-case extension must
    // still be found.
    std::ofstream(root / "a.ost") << std::string(1536, 'x');
    std::ofstream(root / "b.pst") << "x";
    std::ofstream(root / "sub" / "c.OST") << "x";
    m_root = QString::fromStdString(root.string());
  }

  void opensOnTheHomeFolderWithRootFirst() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    FindMailboxDialog dialog(runner, messages);
    dialog.show();
    // The root comes first; the home folder is selected.
    QCOMPARE(dialog.lookIn()->itemText(0), QStringLiteral("/"));
    QCOMPARE(dialog.lookIn()->currentText(), QDir::homePath());
    QVERIFY(button(&dialog, "Start")->isEnabled());
    QVERIFY(!button(&dialog, "Stop")->isEnabled());
    QVERIFY(!button(&dialog, "OK")->isEnabled());
    QVERIFY(!button(&dialog, "Clear List")->isEnabled());
    qm::test::saveScreenshot(&dialog, "find_mailbox_open");
  }

  void lookInSelectsAnEqualEntryOrAddsItInSortedPlace() {
    // A mountinfo text with two mounts, / and /srv. The list is the root, then the home folder,
    // then the mounts, in sorted order.
    const std::string mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / /srv rw - xfs /dev/sda2 rw\n";
    QCOMPARE(qm::ui::lookInFolders("/home/ann", mountinfo), (QStringList{"/", "/home/ann", "/srv"}));
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    FindMailboxDialog dialog(runner, messages);
    QComboBox* box = dialog.lookIn();
    box->clear();
    box->addItems({"/", "/home/ann", "/srv"});
    // "/mnt/disk" sorts between "/home/ann" and "/srv", so it goes in at index 2 and is selected.
    dialog.addLookInFolder("/mnt/disk");
    QCOMPARE(box->itemText(2), QStringLiteral("/mnt/disk"));
    QCOMPARE(box->currentIndex(), 2);
    // An equal entry is selected instead of added, so the count stays 4.
    dialog.addLookInFolder("/srv");
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->currentText(), QStringLiteral("/srv"));
    // Entries are compared case-sensitively, so this adds a fifth.
    dialog.addLookInFolder("/SRV");  // another folder on Linux
    QCOMPARE(box->count(), 5);
  }

  void aSearchListsFilesAndOkHandsThePathBack() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    FindMailboxDialog dialog(runner, messages);
    dialog.show();
    dialog.addLookInFolder(m_root);
    dialog.start();
    QTRY_VERIFY(!dialog.searching());
    // Exactly one message, the end notice, carrying string id 481.
    QCOMPARE(texts(messages), QStringList{"Found 3 Microsoft Outlook Data File(s)."});
    QCOMPARE(messages.asked.back().stringId, 481);
    QCOMPARE(dialog.totalLabel()->text(), QStringLiteral("Total 3 Outlook Data File(s) Found."));
    QTreeWidget* list = dialog.results();
    QCOMPARE(list->topLevelItemCount(), 3);
    // Rows come in path order, with the sub folder's file last.
    QCOMPARE(list->topLevelItem(0)->text(0), m_root + "/a.ost");
    // 1536 / 1024 = 1.5, shown with two decimals and KB.
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("1.50 KB"));
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("1 Bytes"));  // a count, not "1.00 bytes"
    QCOMPARE(list->topLevelItem(2)->text(0), m_root + "/sub/c.OST");
    QVERIFY(!list->topLevelItem(0)->text(4).isEmpty());
    QVERIFY(button(&dialog, "Clear List")->isEnabled());
    qm::test::saveScreenshot(&dialog, "find_mailbox_results");

    // With no row selected, accept asks the user to select one and keeps the dialog open with no
    // path.
    dialog.accept();  // nothing selected
    QCOMPARE(texts(messages).back(), QStringLiteral("Please select an item to proceed."));
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.chosenPath());

    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(button(&dialog, "OK")->isEnabled());
    QTest::mouseClick(button(&dialog, "OK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosenPath(), std::optional<fs::path>(m_root.toStdString() + "/b.pst"));
  }

  void theSameFolderTwiceFindsNothingNewAndClearListStartsOver() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    FindMailboxDialog dialog(runner, messages);
    dialog.addLookInFolder(m_root);
    dialog.start();
    QTRY_VERIFY(!dialog.searching());
    // The same folder searched again lists nothing new: the rows stay at 3 and the end text
    // changes.
    dialog.start();
    QTRY_VERIFY(!dialog.searching());
    QCOMPARE(texts(messages).back(), QStringLiteral("Search completed. No new mailbox found."));
    QCOMPARE(dialog.results()->topLevelItemCount(), 3);
    QCOMPARE(dialog.totalLabel()->text(), QStringLiteral("Total 3 Outlook Data File(s) Found."));

    // Clearing empties both the rows and the total, so the same search counts all three as new
    // again.
    dialog.clearList();
    QCOMPARE(dialog.results()->topLevelItemCount(), 0);
    QVERIFY(dialog.totalLabel()->text().isEmpty());
    dialog.start();
    QTRY_VERIFY(!dialog.searching());
    QCOMPARE(texts(messages).back(), QStringLiteral("Found 3 Microsoft Outlook Data File(s)."));
    QCOMPARE(dialog.results()->topLevelItemCount(), 3);
  }

  void aFolderWithoutStoresSaysSo() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    FindMailboxDialog dialog(runner, messages);
    // A folder that does not exist gives the "none found" notice and leaves the total empty.
    dialog.addLookInFolder(m_root + "/sub/none");
    dialog.start();
    QTRY_VERIFY(!dialog.searching());
    QCOMPARE(texts(messages), QStringList{"Search completed. No Microsoft Outlook Mailbox (OST) found."});
    QVERIFY(dialog.totalLabel()->text().isEmpty());
  }

  void stopAfterRowsReportsThoseRows() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    HeldWalk walk;
    walk.first = {file("/x/one.ost", 10), file("/x/two.pst", 2048)};
    FindMailboxDialog dialog(runner, messages);
    dialog.setWalker(walk.walker());
    dialog.show();
    dialog.start();
    // The first batch is listed while the walk is still held, so the searching state of the
    // buttons can be checked.
    QTRY_COMPARE(dialog.results()->topLevelItemCount(), 2);
    QVERIFY(dialog.searching());
    QVERIFY(!button(&dialog, "Start")->isEnabled());
    QVERIFY(button(&dialog, "Stop")->isEnabled());
    QVERIFY(!button(&dialog, "OK")->isEnabled());
    QVERIFY(!button(&dialog, "Clear List")->isEnabled());
    QVERIFY(!dialog.lookIn()->isEnabled());
    qm::test::saveScreenshot(&dialog, "find_mailbox_searching");

    // The stop question takes Yes or No. No keeps the search running; Yes stops it, and the end
    // notice counts the two rows already listed.
    messages.script = {Answer::No};
    dialog.stopSearch();
    QVERIFY(dialog.searching());
    messages.script = {Answer::Yes};
    dialog.stopSearch();
    QTRY_VERIFY(!dialog.searching());
    QCOMPARE(texts(messages),
             (QStringList{"Do you want to stop the current process?", "Do you want to stop the current process?",
                          "Found 2 Microsoft Outlook Data File(s)."}));
    QCOMPARE(messages.asked[0].buttons, qm::app::Buttons::YesNo);
    QVERIFY(button(&dialog, "Start")->isEnabled());
  }

  void cancelDuringASearchEndsTheDialogAtOnce() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    HeldWalk walk;
    walk.first = {file("/x/one.ost", 10)};
    walk.late = {file("/x/late.ost", 10)};
    auto* dialog = new FindMailboxDialog(runner, messages);
    dialog->setWalker(walk.walker());
    dialog->show();
    dialog->start();
    QTRY_COMPARE(dialog->results()->topLevelItemCount(), 1);

    // Answering Cancel to the question keeps both the dialog and the search going.
    messages.script = {Answer::Cancel};
    QTest::mouseClick(button(dialog, "Cancel"), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->searching());

    // Ok ends the dialog as Rejected at once, while the walk is still held.
    messages.script = {Answer::Ok};
    QTest::mouseClick(button(dialog, "Cancel"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    delete dialog;  // the walk may still be sending its late rows
    // Waits for the runner to finish the job, showing the late batch sent after the dialog was
    // deleted did not stop the walk from ending.
    QTRY_VERIFY(runner.idle());
    QVERIFY(walk.ended);
    QCOMPARE(messages.asked.size(), std::size_t{2});  // the two questions, no end notice
    QCOMPARE(messages.asked[1].buttons, qm::app::Buttons::OkCancel);
  }

  void closingDuringASearchAsksAndStops() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    HeldWalk walk;
    FindMailboxDialog dialog(runner, messages);
    dialog.setWalker(walk.walker());
    dialog.show();
    dialog.start();
    // Ok answers the stop question raised by close; the search has stopped by the time close
    // returns.
    messages.script = {Answer::Ok};
    QVERIFY(dialog.close());
    QVERIFY(!dialog.searching());
    QTRY_VERIFY(runner.idle());
    QCOMPARE(texts(messages), QStringList{"Do you want to stop the current process?"});
  }

  // Return presses Start, then OK once a found store is chosen; Escape
  // cancels, and asks first while a search runs.
  void returnPressesTheDefaultButtonEscapeCancels() {
    qm::app::JobRunner runner;
    qm::test::ScriptedMessageService messages;
    HeldWalk walk;
    walk.first = {file("/data/a.ost", 10), file("/data/b.pst", 20)};
    FindMailboxDialog dialog(runner, messages);
    dialog.setWalker(walk.walker());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(button(&dialog, "Start")->isDefault());
    // Start is the default, so Return in the look-in box starts a search.
    QTest::keyClick(dialog.lookIn(), Qt::Key_Return);
    QVERIFY(dialog.searching());
    QTRY_COMPARE(dialog.results()->topLevelItemCount(), 2);
    messages.script = {Answer::No};
    // Escape during a search asks first; No keeps the dialog open. Release then ends the walk
    // without a stop.
    QTest::keyClick(dialog.results(), Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(texts(messages), QStringList{"Do you want to stop the current process?"});
    walk.release = true;
    QTRY_VERIFY(!dialog.searching());

    dialog.results()->setFocus();
    dialog.results()->setCurrentItem(dialog.results()->topLevelItem(1));
    // Once the search has ended and a row is current, OK becomes the default, so Enter accepts
    // with that row's path.
    QVERIFY(button(&dialog, "OK")->isDefault());
    QTest::keyClick(dialog.results(), Qt::Key_Enter);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosenPath().value_or(fs::path()), fs::path("/data/b.pst"));

    const std::size_t asked = messages.asked.size();
    // With no search running, Escape rejects without asking anything; the asked count stays as it
    // was.
    FindMailboxDialog idle(runner, messages);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    QTest::keyClick(idle.lookIn(), Qt::Key_Escape);
    QVERIFY(!idle.isVisible());
    QCOMPARE(idle.result(), int(QDialog::Rejected));
    QCOMPARE(messages.asked.size(), asked);
  }

  void fileTimeCells_data() {
    QTest::addColumn<qlonglong>("time");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("shown");
    QTest::newRow("none") << 0ll << false << false;
    // A time one second before -2208988800 gives empty text, while that time plus one day gives
    // text. A missing time gives empty text too.
    QTest::newRow("1899") << -2208988801ll << true << false;
    QTest::newRow("1900") << -2208988800ll + 86400 << true << true;
    QTest::newRow("epoch") << 0ll << true << true;
    QTest::newRow("2023") << 1700000000ll << true << true;
  }
  void fileTimeCells() {
    QFETCH(qlonglong, time);
    QFETCH(bool, present);
    QFETCH(bool, shown);
    const auto t = present ? std::optional<std::time_t>(static_cast<std::time_t>(time)) : std::nullopt;
    const QString text = FindMailboxDialog::fileTimeText(t);
    QCOMPARE(!text.isEmpty(), shown);
    // The layout "Www Mmm dd hh:mm:ss yyyy" is 24 characters.
    if (shown) QCOMPARE(text.size(), 24);  // the ctime layout
  }
};

QTEST_MAIN(FindMailboxDialogTest)
#include "find_mailbox_dialog_test.moc"
