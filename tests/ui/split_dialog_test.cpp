// The split dialog: the month arithmetic, the order Apply checks in and
// stops at, the rule it makes, and the address list.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fstream>

#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/split_dialog.h"
#include "ui/views/view_dates.h"

using namespace qm;
using ui::SplitDialog;

namespace {
// Listed out of order on purpose: the dialog's address model shows them sorted, with alice first.
const std::set<std::string> kAddresses = {"carol@example.org", "alice@example.org", "bob@example.org"};

writers::CalendarDay day(int y, int m, int d) { return {y, m, d}; }

// tzset() makes the C library reread TZ after the change. cleanupTestCase restores the value saved
// in m_oldTz.
void setZone(const char* tz) {
  qputenv("TZ", tz);
  ::tzset();
}
}  // namespace

Q_DECLARE_METATYPE(writers::CalendarDay)

class SplitDialogTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_tmp;
  // A null value means TZ was unset. cleanupTestCase then unsets it again rather than setting it
  // empty.
  QByteArray m_oldTz = qgetenv("TZ");

  // A sparse file of `bytes`.
  std::filesystem::path source(std::uint64_t bytes) {
    const std::filesystem::path p = (m_tmp.path() + QStringLiteral("/src-%1.ost").arg(bytes)).toStdString();
    { std::ofstream(p, std::ios::binary); }
    std::filesystem::resize_file(p, bytes);
    return p;
  }
  template <class W>
  static W* child(QDialog& d, const char* name) {
    auto* w = d.findChild<W*>(name);
    if (!w) qFatal("no %s", name);
    return w;
  }

 private Q_SLOTS:
  void cleanupTestCase() {
    if (m_oldTz.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", m_oldTz);
    ::tzset();
  }

  // The same rows run in three zones, so the result must not depend on the zone. A day past the
  // end of the target month rolls into the next month. For example, 31 May 2026 minus 3 months is
  // 31 Feb. February has 28 days that year, so the date becomes 3 Mar. In the leap year 2024
  // February has 29 days, giving 2 Mar. 480 months is 40 years: 2026 becomes 1986.
  void monthsAgoTable_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("months");
    QTest::addColumn<QDate>("expected");
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
      const auto row = [&](const char* name, QDate today, int months, QDate expected) {
        QTest::addRow("%s %s", zone, name) << QByteArray(zone) << today << months << expected;
      };
      row("jan-1", QDate(2026, 1, 15), 1, QDate(2025, 12, 15));
      row("may-5", QDate(2026, 5, 10), 5, QDate(2025, 12, 10));
      row("mar-15", QDate(2026, 3, 1), 15, QDate(2024, 12, 1));
      row("may-12", QDate(2026, 5, 10), 12, QDate(2025, 5, 10));
      row("31may-3", QDate(2026, 5, 31), 3, QDate(2026, 3, 3));
      row("31may-3 leap", QDate(2024, 5, 31), 3, QDate(2024, 3, 2));
      row("480", QDate(2026, 12, 13), 480, QDate(1986, 12, 13));
    }
  }
  void monthsAgoTable() {
    QFETCH(QByteArray, zone);
    QFETCH(QDate, today);
    QFETCH(int, months);
    QFETCH(QDate, expected);
    setZone(zone.constData());
    QCOMPARE(ui::monthsAgo(months, today), expected);

    // Through the dialog: the range is [N months ago, today], both days kept.
    test::ScriptedMessageService messages;
    // `today` is injected, so the months range is computed from the row's date rather than the
    // clock.
    SplitDialog dialog(kAddresses, {}, messages, today);
    dialog.show();
    child<QCheckBox>(dialog, "byDateCheck")->click();
    child<QLineEdit>(dialog, "monthsEdit")->setText(QString::number(months));
    child<QPushButton>(dialog, "applyButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(*dialog.rule().from, day(expected.year(), expected.month(), expected.day()));
    QCOMPARE(*dialog.rule().to, day(today.year(), today.month(), today.day()));
  }

  // The zone is set to one ahead of UTC so the local date can differ from the UTC date near
  // midnight. It is reset to UTC after the check.
  void todayIsTheLocalDate() {
    // The pickers start on the local date, not the UTC one.
    setZone("Asia/Kolkata");
    test::ScriptedMessageService messages;
    SplitDialog dialog(kAddresses, {}, messages);
    QCOMPARE(child<QDateEdit>(dialog, "toDate")->date(), QDate::currentDate());
    QCOMPARE(child<QDateEdit>(dialog, "toDate")->text(), ui::shortDateText(QDate::currentDate()));
    setZone("UTC");
  }

  // The from date is later than the to date. Apply accepts and swaps them, so the rule runs from 1
  // Feb to 30 Jun.
  void betweenSwapsReversedDates() {
    test::ScriptedMessageService messages;
    SplitDialog dialog(kAddresses, {}, messages, QDate(2026, 12, 13));
    dialog.show();
    child<QCheckBox>(dialog, "byDateCheck")->click();
    child<QRadioButton>(dialog, "betweenRadio")->click();
    QVERIFY(child<QDateEdit>(dialog, "fromDate")->isEnabled());
    QVERIFY(!child<QLineEdit>(dialog, "monthsEdit")->isEnabled());
    child<QDateEdit>(dialog, "fromDate")->setDate(QDate(2026, 6, 30));
    child<QDateEdit>(dialog, "toDate")->setDate(QDate(2026, 2, 1));
    test::saveScreenshot(&dialog, "split_between");
    child<QPushButton>(dialog, "applyButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(*dialog.rule().from, day(2026, 2, 1));
    QCOMPARE(*dialog.rule().to, day(2026, 6, 30));
  }

  // Apply checks the addresses first, then the months, then the size. It stops at the first
  // refusal with one box and keeps the dialog open. Months must lie in 1..480; 0 and 481 are
  // refused, while 480 is accepted in monthsAgoTable. gb15 is 1536 MiB, so 2000 MB is larger than
  // the source and refused. After a months refusal the field is reset to "1". After an address
  // refusal it keeps its text, as "0" shows. Rows that leave the field alone still read "1".
  void refusals_data() {
    QTest::addColumn<QString>("months");
    QTest::addColumn<QString>("size");
    QTest::addColumn<qint64>("sourceBytes");
    QTest::addColumn<bool>("uncheckAll");
    QTest::addColumn<int>("stringId");
    QTest::addColumn<QString>("monthsAfter");
    const qint64 gb15 = qint64(1536) << 20;
    QTest::newRow("no address") << ""
                                << "" << gb15 << true << 236 << "1";
    QTest::newRow("no address before bad months") << "0"
                                                  << "" << gb15 << true << 236 << "0";
    QTest::newRow("0 months") << "0"
                              << "" << gb15 << false << 245 << "1";
    QTest::newRow("481 months") << "481"
                                << "" << gb15 << false << 245 << "1";
    QTest::newRow("bad months before size") << "481"
                                            << "2000" << gb15 << false << 245 << "1";
    QTest::newRow("2000 MB on 1.5 GB") << ""
                                       << "2000" << gb15 << false << 241 << "1";
  }
  void refusals() {
    QFETCH(QString, months);
    QFETCH(QString, size);
    QFETCH(qint64, sourceBytes);
    QFETCH(bool, uncheckAll);
    QFETCH(int, stringId);
    QFETCH(QString, monthsAfter);
    test::ScriptedMessageService messages;
    SplitDialog dialog(kAddresses, source(std::uint64_t(sourceBytes)), messages, QDate(2026, 12, 13));
    dialog.show();
    if (uncheckAll) child<QPushButton>(dialog, "unselectAllButton")->click();
    // Empty cells leave that rule unchecked, so only the rules a row names are in play.
    if (!months.isEmpty()) {
      child<QCheckBox>(dialog, "byDateCheck")->click();
      child<QLineEdit>(dialog, "monthsEdit")->setText(months);
    }
    if (!size.isEmpty()) {
      child<QCheckBox>(dialog, "bySizeCheck")->click();
      child<QComboBox>(dialog, "sizeCombo")->setCurrentText(size);
    }
    child<QPushButton>(dialog, "applyButton")->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(messages.asked.size(), 1u);
    QCOMPARE(messages.asked[0].stringId, stringId);
    QCOMPARE(child<QLineEdit>(dialog, "monthsEdit")->text(), monthsAfter);
  }

  // The GB label is MB / 1024 to three places: 1000 gives 0.977, 1500 gives 1.465 and 2000 gives
  // 1.953. A part size equal to the source size is accepted. When the source can't be read, the
  // size is still set but not checked against it.
  void sizes_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("sourceBytes");
    QTest::addColumn<QString>("gb");
    QTest::newRow("1000 MB on 1.5 GB") << "1000" << true << (qint64(1536) << 20) << "(0.977 GB)";
    QTest::newRow("equal size accepted") << "1500" << true << (qint64(1500) << 20) << "(1.465 GB)";
    QTest::newRow("unreadable source: set, not checked") << "2000" << false << qint64(0) << "(1.953 GB)";
  }
  void sizes() {
    QFETCH(QString, size);
    QFETCH(bool, readable);
    QFETCH(qint64, sourceBytes);
    QFETCH(QString, gb);
    test::ScriptedMessageService messages;
    const auto path = readable ? source(std::uint64_t(sourceBytes)) : std::filesystem::path("/nonexistent/x.ost");
    SplitDialog dialog(kAddresses, path, messages, QDate(2026, 12, 13));
    dialog.show();
    child<QCheckBox>(dialog, "bySizeCheck")->click();
    child<QComboBox>(dialog, "sizeCombo")->setCurrentText(size);
    QCOMPARE(child<QLabel>(dialog, "sizeGbLabel")->text(), gb);
    test::saveScreenshot(&dialog, "split_size");
    child<QPushButton>(dialog, "applyButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(messages.asked.empty());
    // The rule holds the size in bytes as MB << 20. For example, 1000 becomes 1048576000.
    QCOMPARE(*dialog.rule().maxPartBytes, size.toULongLong() << 20);
    QVERIFY(!dialog.rule().from && !dialog.rule().to);
  }

  // With every address checked the rule's address list stays empty, meaning no address rule.
  // Otherwise it lists the checked ones in sorted order.
  void addresses_data() {
    QTest::addColumn<QStringList>("uncheck");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all checked: no address rule") << QStringList{} << QStringList{};
    QTest::newRow("some") << QStringList{"bob@example.org"} << QStringList{"alice@example.org", "carol@example.org"};
  }
  void addresses() {
    QFETCH(QStringList, uncheck);
    QFETCH(QStringList, expected);
    test::ScriptedMessageService messages;
    SplitDialog dialog(kAddresses, {}, messages, QDate(2026, 12, 13));
    dialog.show();
    auto& model = dialog.addressModel();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0).data().toString(), QString("alice@example.org"));  // sorted
    for (int row = 0; row < model.rowCount(); ++row)
      if (uncheck.contains(model.index(row).data().toString()))
        QVERIFY(model.setData(model.index(row), Qt::Unchecked, Qt::CheckStateRole));
    child<QPushButton>(dialog, "applyButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QStringList got;
    for (const auto& a : dialog.rule().addresses) got << QString::fromStdString(a);
    QCOMPARE(got, expected);
    QVERIFY(!dialog.rule().maxPartBytes && !dialog.rule().from);
  }

  // All rows start checked. "Select all" is enabled only while some row is unchecked, and
  // "Unselect all" only while some row is checked. One checked row out of three enables both.
  void listButtons() {
    test::ScriptedMessageService messages;
    SplitDialog dialog(kAddresses, {}, messages, QDate(2026, 12, 13));
    dialog.show();
    auto* all = child<QPushButton>(dialog, "selectAllButton");
    auto* none = child<QPushButton>(dialog, "unselectAllButton");
    QVERIFY(!all->isEnabled() && none->isEnabled());
    none->click();
    QVERIFY(all->isEnabled() && !none->isEnabled());
    // One row checked by hand: both buttons.
    auto& model = dialog.addressModel();
    QVERIFY(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(all->isEnabled() && none->isEnabled());
    test::saveScreenshot(&dialog, "split_addresses");
    all->click();
    QVERIFY(!all->isEnabled() && none->isEnabled());
    QCOMPARE(model.checkedCount(), 3u);
  }

  // With no addresses both list buttons are disabled. Apply is refused with the address box even
  // when a size rule is set, because addresses are checked first.
  void noAddressesRefusesEverything() {
    test::ScriptedMessageService messages;
    SplitDialog dialog({}, {}, messages, QDate(2026, 12, 13));
    dialog.show();
    QVERIFY(!child<QPushButton>(dialog, "selectAllButton")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "unselectAllButton")->isEnabled());
    child<QCheckBox>(dialog, "bySizeCheck")->click();
    child<QPushButton>(dialog, "applyButton")->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(messages.asked.size(), 1u);
    QCOMPARE(messages.asked[0].stringId, 236);
  }

  // The Cancel button and the close box both leave the dialog Rejected.
  void cancelAndCloseReject() {
    test::ScriptedMessageService messages;
    SplitDialog a(kAddresses, {}, messages);
    a.show();
    child<QPushButton>(a, "cancelButton")->click();
    QCOMPARE(a.result(), int(QDialog::Rejected));
    SplitDialog b(kAddresses, {}, messages);
    b.show();
    QVERIFY(b.close());
    QCOMPARE(b.result(), int(QDialog::Rejected));
  }
};

QTEST_MAIN(SplitDialogTest)
#include "split_dialog_test.moc"
