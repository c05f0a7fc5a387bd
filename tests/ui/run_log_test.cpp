// The run log: its rows, the saved file's bytes, and the Save Log flow.
#include <sys/stat.h>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTreeView>
#include <QtTest>

#include "app/run_log.h"
#include "app/scan_log.h"
#include "app/store_jobs.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/frame/run_log_dialog.h"

using namespace qm::app;
using qm::store::ItemClassCode;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file never matches non-empty
// expected bytes.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Produces nine rows: the title, three header rows, one folder, two items, the end time and
// "Process Completed".
RunLog smallLog() {
  RunLog log;
  log.addHeaderRows("/data/mail.ost", "1.50 MB", "Sunday 13 December 2026 18:29:17");
  log.addFolderRow("Posteingang \xc3\xa4");
  log.addItemRow("Hello", 3, ItemClassCode::Mail);
  // Zero attachments are shown as "--", and code 2 is shown as a mail item, like code 1.
  log.addItemRow(QString(), 0, static_cast<ItemClassCode>(2));
  log.addEndRows("Sunday 13 December 2026 18:30:00");
  return log;
}

}  // namespace

class RunLogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void itemKinds_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "Message (Mail item)";
    QTest::newRow("2") << 2 << "Message (Mail item)";
    QTest::newRow("8") << 8 << "Message (Appointment item)";
    QTest::newRow("9") << 9 << "Message (Contact item)";
    QTest::newRow("10") << 10 << "Message (Journal item)";
    QTest::newRow("11") << 11 << "Message (Notes item)";
    QTest::newRow("12") << 12 << "Message (Task item)";
    QTest::newRow("14") << 14 << "Message (Distlist item)";
  }
  void itemKinds() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(itemKindText(static_cast<ItemClassCode>(code)), text);
  }

  // r[0] is the title row, so the folder is r[4] and the items are r[5] and r[6].
  void rowsOfAScan() {
    const RunLog log = smallLog();
    const auto& r = log.rows();
    QCOMPARE(r.size(), std::size_t{9});
    QCOMPARE(r[4], (LogRow{"Folder", "", QString::fromUtf8("Posteingang \xc3\xa4"), "Converted"}));
    QCOMPARE(r[5], (LogRow{"Message (Mail item)", "3", "Hello", "Converted"}));
    QCOMPARE(r[6], (LogRow{"Message (Mail item)", "--", "", "Converted"}));
    QCOMPARE(r[8].itemType, QStringLiteral("Process Completed"));
  }

  // A completed scan adds the end time plus "Process Completed"; a stopped scan adds only the
  // abort row.
  void scanEndRowsByOutcome() {
    RunLog done, stopped;
    logScanEnd(done, JobOutcome::Completed, 1797186557);
    logScanEnd(stopped, JobOutcome::Stopped, 1797186557);
    QCOMPARE(done.rows().size(), std::size_t{2});
    QCOMPARE(done.rows()[1].itemType, QStringLiteral("Process Completed"));
    QCOMPARE(stopped.rows().size(), std::size_t{1});
    QCOMPARE(stopped.rows()[0].itemType, QStringLiteral("Scan aborted by user"));
  }

  void fileBytes() {
    const RunLog log = smallLog();
    // The title line appears once, followed by five CRLF lines and a blank line for each row after
    // the title. Item Number counts from 1, so rows()[1] is item 1 and rows()[8] is item 8.
    const QByteArray expected =
        "Quillmark Log Report.\r\n"
        "Item Number: 1\r\nItem Type: Source file location\r\nAttachment(s): \r\nDescription: "
        "/data/mail.ost\r\nStatus: \r\n\r\n"
        "Item Number: 2\r\nItem Type: Source file size\r\nAttachment(s): \r\nDescription: 1.50 MB\r\nStatus: \r\n\r\n"
        "Item Number: 3\r\nItem Type: Scan start time\r\nAttachment(s): \r\nDescription: Sunday 13 December 2026 "
        "18:29:17\r\nStatus: \r\n\r\n"
        "Item Number: 4\r\nItem Type: Folder\r\nAttachment(s): \r\nDescription: Posteingang \xc3\xa4\r\nStatus: "
        "Converted\r\n\r\n"
        "Item Number: 5\r\nItem Type: Message (Mail item)\r\nAttachment(s): 3\r\nDescription: Hello\r\nStatus: "
        "Converted\r\n\r\n"
        "Item Number: 6\r\nItem Type: Message (Mail item)\r\nAttachment(s): --\r\nDescription: \r\nStatus: "
        "Converted\r\n\r\n"
        "Item Number: 7\r\nItem Type: Scan end time\r\nAttachment(s): \r\nDescription: Sunday 13 December 2026 "
        "18:30:00\r\nStatus: \r\n\r\n"
        "Item Number: 8\r\nItem Type: Process Completed\r\nAttachment(s): \r\nDescription: \r\nStatus: \r\n\r\n";
    QCOMPARE(logFileText(log.rows()), expected);
    // The abort row added before clear() must be gone, or front() would not be the title row and
    // the output would differ.
    RunLog title;
    title.addAbortRow("x");
    title.clear();
    title.addHeaderRows("", "", "");
    std::vector<LogRow> onlyTitle{title.rows().front()};
    QCOMPARE(logFileText(onlyTitle), QByteArray("Quillmark Log Report.\r\n"));
  }

  // A log that does not start with the title row (a save's failure before
  // any scan) still starts with the title, never with an empty line.
  void fileWithoutTitleRow() {
    RunLog log;
    // A non-zero item number becomes a prefix in decimal: 0x200024 = 2097152 + 36 = 2097188. Item
    // 0 gets no prefix, and the newlines inside a text become spaces.
    addSaveFailureRows(log, "Export failed",
                       {{0, "Can't continue!\nLogin to Exchange Mailbox failed.\nserver certificate not trusted: CN=x"},
                        {0x200024, "write refused"}});
    QCOMPARE(
        log.rows()[0],
        (LogRow{"Export failed", "",
                "Can't continue! Login to Exchange Mailbox failed. server certificate not trusted: CN=x", "Failed"}));
    QCOMPARE(log.rows()[1].description, QStringLiteral("Item 2097188: write refused"));
    const QByteArray text = logFileText(log.rows());
    // The title line still comes first, even though rows()[0] is a failure row.
    QVERIFY2(text.startsWith("Quillmark Log Report.\r\nItem Number: 1\r\nItem Type: Export failed\r\n"),
             text.constData());
    QVERIFY(text.contains("Item Number: 2\r\nItem Type: Export failed\r\n"));
  }

  void txtRule_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("path");
    // .txt is added unless the name already ends in ".txt" in any letter case. A bare "txt" with
    // no dot, or another extension such as .csv, still gets .txt appended.
    QTest::newRow("no extension") << "/t/log"
                                  << "/t/log.txt";
    QTest::newRow(".txt") << "/t/log.txt"
                          << "/t/log.txt";
    QTest::newRow(".TXT keeps its form") << "/t/log.TXT"
                                         << "/t/log.TXT";
    QTest::newRow(".Txt") << "/t/log.Txt"
                          << "/t/log.Txt";
    QTest::newRow(".csv gets .txt behind") << "/t/log.csv"
                                           << "/t/log.csv.txt";
    QTest::newRow("txt without dot") << "/t/logtxt"
                                     << "/t/logtxt.txt";
  }
  void txtRule() {
    QFETCH(QString, chosen);
    QFETCH(QString, path);
    QCOMPARE(logFilePath(chosen), path);
  }

  void saveWritesAndConfirms() {
    QTemporaryDir dir;
    RunLog log = smallLog();
    qm::test::ScriptedMessageService messages;
    qm::ui::RunLogDialog dialog(log, messages);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    qm::test::saveScreenshot(&dialog, "run-log-dialog");
    // The chooser returns a name without an extension, so the file is expected at report.txt.
    dialog.setFileChooser([&](const QString&) { return dir.filePath("report"); });
    QTest::mouseClick(dialog.findChild<QPushButton*>("saveLogButton"), Qt::LeftButton);
    QCOMPARE(readAll(dir.filePath("report.txt")), logFileText(log.rows()));
    // One confirmation, 518, naming the path that was actually written.
    QCOMPARE(messages.asked.size(), std::size_t{1});
    QCOMPARE(messages.asked[0].stringId, 518);
    QCOMPARE(QString::fromStdString(messages.asked[0].text),
             QStringLiteral("Log Report has been saved: %1.").arg(dir.filePath("report.txt")));
  }

  // "Save Log" starts in the folder the log was last saved to, else the
  // open store's folder, else home; never in the working folder.
  void saveLogStartsWhereTheLogWasLastSaved() {
    QTemporaryDir store, other, working;
    const QString workingBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    // Remembered folders are cleared before and after the test so other tests neither see nor
    // leave a start folder.
    qm::ui::forgetRememberedFolders();
    RunLog log = smallLog();
    qm::test::ScriptedMessageService messages;
    qm::ui::RunLogDialog dialog(log, messages);
    QStringList starts;
    QString answer;
    dialog.setFileChooser([&](const QString& start) {
      starts << start;
      return answer;
    });
    // The four calls, in order: no store and cancelled, so home; store set and cancelled, so the
    // store's folder; saved to other, still starting from the store's folder; then other, the last
    // folder saved to.
    dialog.saveLog();  // no store open; cancelled
    qm::ui::setOpenStore(store.filePath(QStringLiteral("mail.ost")).toStdString());
    dialog.saveLog();
    answer = other.filePath(QStringLiteral("report"));
    dialog.saveLog();
    answer.clear();
    dialog.saveLog();
    // The working folder is restored before the comparisons, so a failed check cannot leave it
    // changed.
    QVERIFY(QDir::setCurrent(workingBefore));
    qm::ui::forgetRememberedFolders();

    QCOMPARE(starts, QStringList({QDir::homePath(), store.path(), store.path(), other.path()}));
    QVERIFY(QFileInfo::exists(other.filePath(QStringLiteral("report.txt"))));
  }

  void cancelledReplaceLeavesTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.txt");
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("old bytes\n");
    }
    RunLog log = smallLog();
    qm::test::ScriptedMessageService messages;
    // The replace question (510) is answered Cancel, and the following 436 is answered OK.
    messages.script = {Answer::Cancel, Answer::Ok};  // 510 Cancel, then 436 OK
    qm::ui::RunLogDialog dialog(log, messages);
    int asks = 0;
    // The first choice, "old", becomes old.txt, which already exists. The second choice is empty,
    // which ends the flow.
    dialog.setFileChooser([&](const QString&) -> QString { return ++asks == 1 ? dir.filePath("old") : QString(); });
    dialog.saveLog();
    QCOMPARE(asks, 2);  // the chooser came back after 436
    // After Cancel the old bytes are untouched.
    QCOMPARE(readAll(path), QByteArray("old bytes\n"));
    QCOMPARE(messages.asked.size(), std::size_t{2});
    QCOMPARE(messages.asked[0].stringId, 510);
    QCOMPARE(QString::fromStdString(messages.asked[0].text),
             QStringLiteral("The file old already exist. Do you want to replace existing file?"));
    QCOMPARE(messages.asked[1].stringId, 436);
  }

  void failedWriteNeverSaysSaved() {
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir().mkdir(locked));
    ::chmod(locked.toLocal8Bit().constData(), 0500);
    // Some accounts ignore these permissions; in that case the write would succeed and the test
    // would prove nothing.
    if (QFileInfo(locked).isWritable()) QSKIP("running with rights that ignore permissions");
    RunLog log = smallLog();
    qm::test::ScriptedMessageService messages;
    qm::ui::RunLogDialog dialog(log, messages);
    int asks = 0;
    dialog.setFileChooser([&](const QString&) -> QString { return ++asks == 1 ? locked + "/report.txt" : QString(); });
    dialog.saveLog();
    ::chmod(locked.toLocal8Bit().constData(), 0700);
    // Only the failure message, 471; the "saved" message 518 never appears.
    QCOMPARE(messages.asked.size(), std::size_t{1});
    QCOMPARE(messages.asked[0].stringId, 471);
    QVERIFY(!QFileInfo::exists(locked + "/report.txt"));
  }

  void clearEmptiesAndDisables() {
    RunLog log = smallLog();
    qm::test::ScriptedMessageService messages;
    qm::ui::RunLogDialog dialog(log, messages);
    QSignalSpy cleared(&dialog, &qm::ui::RunLogDialog::logCleared);
    QTest::mouseClick(dialog.findChild<QPushButton*>("clearLogButton"), Qt::LeftButton);
    // The dialog empties the RunLog it was given, not a copy of it.
    QVERIFY(log.empty());
    QCOMPARE(dialog.model().rowCount(), 0);
    QCOMPARE(cleared.count(), 1);
    QVERIFY(!dialog.findChild<QPushButton*>("saveLogButton")->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>("clearLogButton")->isEnabled());
  }

  // A cell cut to its column shows whole in its tooltip, as plain text.
  void cellsShowWholeInTheirTooltips() {
    RunLog log;
    // The angle brackets and the ampersand would read as markup in a rich-text tooltip, and the 80
    // x's make the cell longer than its column.
    const QString path = QStringLiteral("/home/someone/Mail stores/<archive> & old/") + QString(80, u'x') + ".ost";
    log.addHeaderRows(path, "1.50 MB", "Sunday 13 December 2026 18:29:17");
    qm::ui::RunLogModel model(log.rows());
    int row = 0;
    while (row < model.rowCount() &&
           model.data(model.index(row, qm::ui::RunLogModel::Description), Qt::DisplayRole).toString() != path)
      ++row;
    QVERIFY(row < model.rowCount());
    const QString tip = model.data(model.index(row, qm::ui::RunLogModel::Description), Qt::ToolTipRole).toString();
    // Converting the tooltip back from HTML must give the exact path, so those characters have to
    // be escaped.
    QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), path);
    // An empty cell has no tooltip.
    QVERIFY(model.data(model.index(row, qm::ui::RunLogModel::Attachments), Qt::ToolTipRole).toString().isEmpty());
  }

  // The dialog opens as wide as its columns want where the screen allows,
  // each column as wide as its longest cell and the last taking what is left;
  // on a screen too narrow the description is cut and the status stays in view.
  void opensWideEnoughForItsColumns_data() {
    // The path's width as a share of the screen's.
    QTest::addColumn<double>("pathShare");
    QTest::addColumn<bool>("fitsTheScreen");
    // 0.45 of the screen's width should still fit on the screen, while 3.0 can never fit.
    QTest::newRow("a path wider than a 720 px dialog gave it") << 0.45 << true;
    QTest::newRow("a path wider than the screen") << 3.0 << false;
  }
  void opensWideEnoughForItsColumns() {
    QFETCH(double, pathShare);
    QFETCH(bool, fitsTheScreen);
    // The path is measured with the tree view's font, so pathWidth matches what the list draws.
    const QFontMetrics listFont(QApplication::font("QTreeView"));
    const int pathWidth = static_cast<int>(pathShare * QGuiApplication::primaryScreen()->availableGeometry().width());
    QString path = QStringLiteral("/");
    while (listFont.horizontalAdvance(path) < pathWidth) path += u'm';
    RunLog log;
    log.addHeaderRows(path, "1.50 MB", "Sunday 13 December 2026 18:29:17");
    // i % 3 cycles through 0, 1 and 2 attachments, so the "--" form appears among the rows.
    for (int i = 0; i < 400; ++i) log.addItemRow(QStringLiteral("Subject %1").arg(i), i % 3, ItemClassCode::Mail);
    log.addItemRow(QStringLiteral("A last subject that runs on"), 12, ItemClassCode::Mail);
    log.addEndRows("Sunday 13 December 2026 18:30:00");
    qm::test::ScriptedMessageService messages;
    qm::ui::RunLogDialog dialog(log, messages);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTreeView*>("logList");
    const QRect screen = dialog.screen()->availableGeometry();
    // The dialog is never wider than the screen's available area.
    QVERIFY(dialog.frameGeometry().width() <= screen.width());

    // Whole where the column gives the cell what it asks for.
    const auto shownWhole = [&](int row, int column) {
      // A cell counts as whole when its column is at least as wide as the cell's size hint.
      return view->header()->sectionSize(column) >= view->sizeHintForIndex(dialog.model().index(row, column)).width();
    };
    const int rows = dialog.model().rowCount();
    for (int row = 0; row < rows; ++row) {
      const bool isPath = dialog.model().data(dialog.model().index(row, 2), Qt::DisplayRole).toString() == path;
      for (int column = 0; column < qm::ui::RunLogModel::ColumnCount; ++column) {
        // Only the path's description cell may be cut, and only in the row where the path cannot
        // fit on the screen.
        if (isPath && column == qm::ui::RunLogModel::Description && !fitsTheScreen) {
          QVERIFY(!shownWhole(row, column));
          continue;
        }
        QVERIFY2(shownWhole(row, column), qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
      }
    }
    // The last column ends at the list's right edge: in view and stretched.
    QHeaderView* header = view->header();
    const int status = qm::ui::RunLogModel::Status;
    // The status column ends exactly at the viewport's right edge, and there is nothing to scroll
    // horizontally, so the status stays in view.
    QCOMPARE(header->sectionViewportPosition(status) + header->sectionSize(status), view->viewport()->width());
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
  }

  void modelUnderTester() {
    RunLog log = smallLog();
    qm::ui::RunLogModel model(log.rows());
    // The tester checks the model's consistency after every change, including the reset done by
    // setRows below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(model.data(model.index(5, qm::ui::RunLogModel::Attachments), Qt::DisplayRole).toString(),
             QStringLiteral("3"));
    model.setRows({});
  }
};

QTEST_MAIN(RunLogTest)
#include "run_log_test.moc"
