// Stored UTC times placed in local time by each date's own rule.  Runs with
// TZ=America/New_York (its own test entry), where 13:00 UTC is 09:00 in
// summer time and 08:00 in winter.
#include <QtTest>

#include "ui/views/planner_layout.h"

using namespace qm::ui;

namespace {

qm::FileTime utc(QDate d, QTime t) { return *qm::unixSecondsToFileTime(QDateTime(d, t, Qt::UTC).toSecsSinceEpoch()); }

}  // namespace

class PlannerTimeZoneTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (qEnvironmentVariable("TZ") != QStringLiteral("America/New_York")) QSKIP("needs TZ=America/New_York");
  }

  void placedByTheDatesRule_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("local");
    QTest::newRow("summer") << QDate(2021, 7, 1) << QTime(9, 0);
    QTest::newRow("winter") << QDate(2021, 1, 5) << QTime(8, 0);
  }
  void placedByTheDatesRule() {
    QFETCH(QDate, date);
    QFETCH(QTime, local);
    PlannerItem item;
    item.start = utc(date, QTime(13, 0));
    item.end = utc(date, QTime(14, 0));
    const PlannerSpan span = plannerSpan(item);
    QVERIFY(span.placed);
    QCOMPARE(span.start.date(), date);
    QCOMPARE(span.start.time(), local);

    PlannerSettings settings;
    settings.type = PlannerType::Day;
    const PlannerLayout layout = PlannerLayout::compute({span}, settings, date, 1, QSize(600, 2000), {});
    QCOMPARE(layout.boxes.size(), size_t{1});
    QCOMPARE(layout.boxes[0].rect.top(), layout.gridY(local.hour() * 60));
  }
};

QTEST_GUILESS_MAIN(PlannerTimeZoneTest)
#include "planner_time_zone_test.moc"
