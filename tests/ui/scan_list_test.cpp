// The live scan list: a model that passes Qt's model checks, the first row
// pinned with later ones below it, the date sorted as a time, the pictures
// of a row, and the row handed to the window when picked.
#include <QAbstractItemModelTester>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest>
#include <ctime>

#include "preview/local_time.h"
#include "support/screenshot.h"
#include "ui/views/scan_list.h"

using namespace qm;
using qm::ui::ScanListModel;

namespace {

// timegm reads the fields as UTC whatever TZ is; minutes and seconds stay 0 from
// value-initialisation, and the optional is dereferenced, so the conversion must succeed for the
// dates used.
FileTime utc(int year, int month, int day, int hour) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return *unixSecondsToFileTime(timegm(&t));
}

// A readable mail from Ann to Bob with flags 1; sent is left at its default unless a time is
// given.
jobs::ItemRow mailRow(std::uint64_t node, std::string subject, std::optional<FileTime> sent = {}) {
  jobs::ItemRow row;
  row.nodeId = node;
  row.readable = true;
  row.classCode = store::ItemClassCode::Mail;
  row.subject = std::move(subject);
  row.from = "Ann";
  row.to = "Bob";
  row.flags = 1;
  if (sent) row.sent = sent->ticks;
  return row;
}

// Reads the Subject column in the model's current row order, so it works for the bare model and
// for the sorting proxy alike.
QStringList subjects(const QAbstractItemModel& model) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, ScanListModel::Subject).data().toString();
  return out;
}

}  // namespace

class ScanListTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Dates in the locale and zone these tests are written for.
  void initTestCase() {
    // A fixed locale and UTC make the date text "1/1/2021 12:00 PM" the same on any machine; tzset
    // is needed after qputenv so the C library rereads TZ.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "UTC");
    tzset();
  }

  void firstRowStaysOnTopAndLaterOnesGoBelowIt() {
    ScanListModel model;
    // The tester checks the model's signals and invariants on every change and reports any breach
    // as a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const std::vector<jobs::ItemRow> first = {mailRow(1, "one"), mailRow(2, "two"), mailRow(3, "three")};
    model.appendRows(first);
    // The first row appended stays on top and the rest follow ordered by subject, so "three" comes
    // before "two".
    QCOMPARE(subjects(model), (QStringList{"one", "three", "two"}));
    const std::vector<jobs::ItemRow> second = {mailRow(4, "four")};
    model.appendRows(second);
    // A later batch goes below the pinned first row, in subject order among the earlier rows.
    QCOMPARE(subjects(model), (QStringList{"one", "four", "three", "two"}));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    model.clear();  // emptying an empty list is harmless
    model.appendRows(second);
    QCOMPARE(subjects(model), QStringList{"four"});
    // setRows replaces all rows and keeps the order given: no pinning and no reordering.
    model.setRows(first);
    QCOMPARE(subjects(model), (QStringList{"one", "two", "three"}));
  }

  void dateSortsByTimeNotText() {
    ui::ScanListView view;
    view.resize(760, 200);
    const std::vector<jobs::ItemRow> rows = {
        mailRow(1, "friday in 2021", utc(2021, 1, 1, 12)),  // "Fri Jan 01 ..." sorts first as text
        mailRow(2, "monday in 2020", utc(2020, 6, 1, 12)), mailRow(3, "thursday in 2024", utc(2024, 2, 1, 12))};
    view.setRows(rows);
    // Ascending by Date runs 2020, 2021, 2024; sorted as text, the 2021 row would come first.
    view.proxy()->sort(ScanListModel::Date, Qt::AscendingOrder);
    QCOMPARE(subjects(*view.proxy()), (QStringList{"monday in 2020", "friday in 2021", "thursday in 2024"}));
    view.proxy()->sort(ScanListModel::Date, Qt::DescendingOrder);
    QCOMPARE(subjects(*view.proxy()).first(), QStringLiteral("thursday in 2024"));
    // The same form as the mail list's: the short date and the time, no seconds.
    QCOMPARE(view.model()->index(0, ScanListModel::Date).data().toString(), QStringLiteral("1/1/2021 12:00 PM"));
  }

  void picturesAndTextsOfARow() {
    ScanListModel model;
    std::vector<jobs::ItemRow> rows;
    jobs::ItemRow unread = mailRow(1, "unread, important, attached");
    unread.flags = 0x10;  // has attachments, not read
    unread.importance = 2;
    unread.attachments = 1;
    rows.push_back(unread);
    jobs::ItemRow read = mailRow(2, "read, normal");
    read.importance = 1;
    rows.push_back(read);
    jobs::ItemRow task;
    task.classCode = store::ItemClassCode::Task;
    task.subject = "a task";
    task.from = "owner";
    task.attachments = 3;
    rows.push_back(task);
    model.setRows(rows);

    const auto cell = [&](int r, int c, int role) { return model.index(r, c).data(role); };
    // Importance 2 shows an icon and importance 1 none; one attachment shows a clip and none shows
    // nothing.
    QVERIFY(!cell(0, ScanListModel::Importance, Qt::DecorationRole).isNull());
    QVERIFY(cell(1, ScanListModel::Importance, Qt::DecorationRole).isNull());
    QVERIFY(!cell(0, ScanListModel::Attachment, Qt::DecorationRole).isNull());
    QVERIFY(cell(1, ScanListModel::Attachment, Qt::DecorationRole).isNull());
    // Unread and read mails have different envelopes.
    const QIcon closed = cell(0, ScanListModel::Type, Qt::DecorationRole).value<QIcon>();
    const QIcon open = cell(1, ScanListModel::Type, Qt::DecorationRole).value<QIcon>();
    // The two envelopes are compared as rendered 16-pixel images, since QIcon has no equality
    // test.
    QVERIFY(closed.pixmap(16).toImage() != open.pixmap(16).toImage());
    // Other classes show their type and subject only.
    QCOMPARE(cell(2, ScanListModel::Subject, Qt::DisplayRole).toString(), QStringLiteral("a task"));
    // The task has a sender and 3 attachments set, yet neither is shown.
    QVERIFY(cell(2, ScanListModel::From, Qt::DisplayRole).toString().isEmpty());
    QVERIFY(cell(2, ScanListModel::Attachment, Qt::DecorationRole).isNull());
  }

  void pickedRowGoesToTheWindow() {
    ui::ScanListView view;
    view.resize(760, 240);
    view.show();
    std::vector<std::uint64_t> picked;
    // rowActivated receives the picked row itself; the test records only its node id.
    view.rowActivated = [&](const jobs::ItemRow& row) { picked.push_back(row.nodeId); };
    std::vector<jobs::ItemRow> rows;
    for (int i = 1; i <= 6; ++i)
      rows.push_back(mailRow(static_cast<std::uint64_t>(i), "Mail number " + std::to_string(i), utc(2023, 3, i, 9)));
    rows[2].flags = 0;
    rows[3].importance = 2;
    rows[3].attachments = 2;
    view.appendRows(rows);
    // Selecting the first row activates it, so exactly node 1 is handed over.
    view.selectFirstRow();
    QCOMPARE(picked, std::vector<std::uint64_t>{1});
    test::saveScreenshot(&view, QStringLiteral("scan_list"));
  }
};

QTEST_MAIN(ScanListTest)
#include "scan_list_test.moc"
