// The planner's geometry: which days each type shows, overlapping
// appointments side by side, the band of long ones, week and month lines and
// what lies under a point.
#include <QtTest>

#include "ui/views/planner_layout.h"

using namespace qm::ui;
using Hit = PlannerLayout::HitKind;

namespace {

// One viewport size shared by most layout calls, so the geometry they check is repeatable.
const QSize kViewport(800, 600);

// Builds a placed span (the leading true) from a day and start time to any end. The trailing
// optional is left empty. The QTime overload below ends on the same day; this one lets the end
// fall on a later day.
PlannerSpan span(QDate day, QTime from, QDateTime to, const QString& subject = QStringLiteral("x")) {
  return {true, QDateTime(day, from), to, subject, std::nullopt};
}
PlannerSpan span(QDate day, QTime from, QTime to, const QString& subject = QStringLiteral("x")) {
  return span(day, from, QDateTime(day, to), subject);
}

// Default settings with only the view type changed.
PlannerSettings typed(PlannerType type) {
  PlannerSettings s;
  s.type = type;
  return s;
}

// Collects every box of one item index in layout order, since one item can give several boxes,
// such as one per day.
std::vector<PlannerLayout::Box> boxesOf(const PlannerLayout& l, int item) {
  std::vector<PlannerLayout::Box> out;
  for (const auto& b : l.boxes)
    if (b.item == item) out.push_back(b);
  return out;
}

// Converts a UTC date and time to FileTime through Unix seconds. It dereferences the optional
// result, so it is only for dates the conversion accepts.
qm::FileTime utc(QDate d, QTime t) { return *qm::unixSecondsToFileTime(QDateTime(d, t, Qt::UTC).toSecsSinceEpoch()); }

}  // namespace

class PlannerLayoutTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Type is 0 day, 1 work week, 2 week, 3 month, as the row names show. firstDay is a
  // Qt::DayOfWeek, from 1 for Monday to 7 for Sunday. With Sunday first and a Sunday anchor, the
  // work week is the Monday to Friday after it. With Monday first, the same Sunday belongs to the
  // week that began six days earlier.
  void periods_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QDate>("anchor");
    QTest::addColumn<int>("dayCount");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    // 2021-07-04 is a Sunday.
    QTest::newRow("day over 3 days") << 0 << 1 << true << QDate(2021, 7, 4) << 3 << QDate(2021, 7, 4)
                                     << QDate(2021, 7, 6);
    // A requested count of 12 days is cut to seven, starting at the anchor.
    QTest::newRow("day count clamped to 7")
        << 0 << 1 << true << QDate(2021, 7, 4) << 12 << QDate(2021, 7, 4) << QDate(2021, 7, 10);
    QTest::newRow("work week, Sunday first")
        << 1 << 7 << true << QDate(2021, 7, 4) << 1 << QDate(2021, 7, 5) << QDate(2021, 7, 9);
    QTest::newRow("work week, Monday first")
        << 1 << 1 << true << QDate(2021, 7, 4) << 1 << QDate(2021, 6, 28) << QDate(2021, 7, 2);
    // With Saturday first, a Saturday anchor gives the Monday to Friday that follow it.
    QTest::newRow("work week, Saturday first")
        << 1 << 6 << true << QDate(2021, 7, 3) << 1 << QDate(2021, 7, 5) << QDate(2021, 7, 9);
    // With the weekend compressed, the week runs Monday to Sunday even though firstDay is Sunday,
    // so Saturday and Sunday close the week together.
    QTest::newRow("week from Monday") << 2 << 7 << true << QDate(2021, 7, 4) << 1 << QDate(2021, 6, 28)
                                      << QDate(2021, 7, 4);
    // A month covers whole weeks. Here that runs from the Monday on or before the 1st to the
    // Sunday on or after the last day: five weeks, 35 days.
    QTest::newRow("month compressed") << 3 << 7 << true << QDate(2021, 7, 15) << 1 << QDate(2021, 6, 28)
                                      << QDate(2021, 8, 1);
    QTest::newRow("month, Sunday first") << 3 << 7 << false << QDate(2021, 7, 15) << 1 << QDate(2021, 6, 27)
                                         << QDate(2021, 7, 31);
    // This February starts on a Monday and has 28 days, so it fills exactly four Monday-first
    // weeks with no spill.
    QTest::newRow("February in four rows")
        << 3 << 1 << true << QDate(2021, 2, 10) << 1 << QDate(2021, 2, 1) << QDate(2021, 2, 28);
  }
  void periods() {
    QFETCH(int, type);
    QFETCH(int, firstDay);
    QFETCH(bool, compress);
    QFETCH(QDate, anchor);
    QFETCH(int, dayCount);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    PlannerSettings s = typed(static_cast<PlannerType>(type));
    s.firstDayOfWeek = static_cast<Qt::DayOfWeek>(firstDay);
    s.monthCompressWeekend = compress;
    const auto days = PlannerLayout::periodDays(s, anchor, dayCount);
    QVERIFY(!days.empty());
    QCOMPARE(days.front(), first);
    QCOMPARE(days.back(), last);
    // The count must equal the inclusive distance, so the days are contiguous, with no gaps or
    // repeats.
    QCOMPARE(static_cast<qint64>(days.size()), first.daysTo(last) + 1);
  }

  // Month steps land on the 1st of the next or previous month, so starting from a 31st never
  // overflows. Day steps move by the day count, here 3. A work-week step back moves seven days.
  void stepping() {
    PlannerSettings s = typed(PlannerType::Month);
    QCOMPARE(PlannerLayout::stepPeriod(s, QDate(2021, 1, 31), 1, 1), QDate(2021, 2, 1));
    QCOMPARE(PlannerLayout::stepPeriod(s, QDate(2021, 1, 31), 1, -1), QDate(2020, 12, 1));
    s.type = PlannerType::Day;
    QCOMPARE(PlannerLayout::stepPeriod(s, QDate(2021, 1, 31), 3, 1), QDate(2021, 2, 3));
    s.type = PlannerType::WorkWeek;
    QCOMPARE(PlannerLayout::stepPeriod(s, QDate(2021, 1, 31), 1, -1), QDate(2021, 1, 24));
  }

  void overlapsSideBySide() {
    const QDate d(2021, 7, 5);
    const std::vector<PlannerSpan> spans = {
        span(d, QTime(9, 0), QTime(11, 0)),   // 0: column 0 of 2
        span(d, QTime(10, 0), QTime(12, 0)),  // 1: column 1 of 2
        span(d, QTime(11, 0), QTime(12, 0)),  // 2: column 0 again, A has ended
        span(d, QTime(13, 0), QTime(14, 0)),  // 3: alone, full width
    };
    // The single day's column is cells[0]. The final argument is left empty.
    const PlannerLayout l = PlannerLayout::compute(spans, typed(PlannerType::Day), d, 1, kViewport, {});
    const QRect col = l.cells.at(0).rect;
    const QRect a = boxesOf(l, 0).at(0).rect, b = boxesOf(l, 1).at(0).rect, c = boxesOf(l, 2).at(0).rect,
                e = boxesOf(l, 3).at(0).rect;
    // The +1 allows for rounding when the column width is odd.
    QVERIFY(a.width() < col.width() / 2 + 1);
    QCOMPARE(b.width(), a.width());
    QVERIFY(b.left() > a.right());
    QCOMPARE(c.left(), a.left());
    QVERIFY(!a.intersects(b) && !b.intersects(c));
    // The lone span takes the column's width, less at most a few pixels of margin.
    QVERIFY(e.width() > col.width() - 5);
    // Rows follow the time: one hour is one row at the default scale.
    QCOMPARE(a.top(), l.gridY(9 * 60));
    QCOMPARE(b.top() - a.top(), l.rowHeight);
    // A two-hour box is one pixel short of two rows, so it stops short of the next row's first
    // pixel line.
    QCOMPARE(a.height(), 2 * l.rowHeight - 1);
  }

  void longItemsInTheBand() {
    const QDate d(2021, 7, 5);
    const std::vector<PlannerSpan> spans = {
        span(d, QTime(8, 0), QDateTime(d.addDays(1), QTime(9, 0))),  // 25 h: band over two days
        span(d, QTime(8, 0), QDateTime(d.addDays(1), QTime(7, 0))),  // 23 h: in the grid, on both days
        span(d, QTime(0, 0), QDateTime(d.addDays(1), QTime(0, 0))),  // a whole day: band, one day
    };
    // Three days are shown so that a band box can stretch across more than one of them.
    const PlannerLayout l = PlannerLayout::compute(spans, typed(PlannerType::Day), d, 3, kViewport, {});
    const auto band = boxesOf(l, 0);
    QCOMPARE(band.size(), size_t{1});
    QCOMPARE(band[0].kind, PlannerLayout::BoxKind::Band);
    QVERIFY(l.band.contains(band[0].rect));
    QVERIFY(band[0].rect.width() > l.cells[0].rect.width());  // reaches into the second day
    const auto timed = boxesOf(l, 1);
    QCOMPARE(timed.size(), size_t{2});
    QCOMPARE(timed[0].kind, PlannerLayout::BoxKind::Timed);
    const auto whole = boxesOf(l, 2);
    QCOMPARE(whole.size(), size_t{1});
    QVERIFY(whole[0].rect.width() < l.cells[0].rect.width());
    // The whole day overlaps the 25-hour item on the first day, so it takes a different lane in
    // the band.
    QVERIFY(whole[0].rect.top() != band[0].rect.top());  // its own lane
  }

  // With timeScale 1 the rows are 30 minutes. A span of no length still gets one row, minus the
  // pixel kept between boxes.
  void zeroLengthIsOneRowHigh() {
    const QDate d(2021, 7, 5);
    const std::vector<PlannerSpan> spans = {span(d, QTime(10, 0), QTime(10, 0))};
    PlannerSettings s = typed(PlannerType::Day);
    s.timeScale = 1;  // 30-minute rows
    const PlannerLayout l = PlannerLayout::compute(spans, s, d, 1, kViewport, {});
    QCOMPARE(l.minutesPerRow, 30);
    QCOMPARE(boxesOf(l, 0).at(0).rect.height(), l.rowHeight - 1);
  }

  // An item with no start is not placed. An end earlier than the start, or a missing end, gives
  // zero length at the start. A start of all ones in every bit is beyond any date, so the item is
  // not placed.
  void spansOfItems() {
    const QDate d(2021, 7, 5);
    qm::ui::PlannerItem item;
    QVERIFY(!plannerSpan(item).placed);  // no start: not placed
    item.start = utc(d, QTime(10, 0));
    item.end = utc(d, QTime(9, 0));  // end before start: zero length
    PlannerSpan s = plannerSpan(item);
    QVERIFY(s.placed);
    QCOMPARE(s.end, s.start);
    item.end.reset();
    QCOMPARE(plannerSpan(item).end, plannerSpan(item).start);
    item.start = qm::FileTime{~0ull};  // beyond any date
    QVERIFY(!plannerSpan(item).placed);
  }

  // The visible hours are 8 to 19, with working hours 9:30 to 17:00 across the five work-week
  // days. The viewport is 2000 high so the whole grid fits. A span wholly before the first hour is
  // pinned to the top of the grid.
  void visibleAndWorkingHours() {
    const QDate d(2021, 7, 5);
    PlannerSettings s = typed(PlannerType::WorkWeek);
    s.firstHour = 8;
    s.lastHour = 19;
    s.workStart = 9.5;
    s.workEnd = 17.0;
    const std::vector<PlannerSpan> spans = {span(d, QTime(6, 0), QTime(7, 0))};  // before the first hour
    const PlannerLayout l = PlannerLayout::compute(spans, s, d, 1, QSize(800, 2000), {});
    // Hours 8 through 19 inclusive at one hour per row give 12 rows.
    QCOMPARE(l.rows.size(), size_t{12});
    QCOMPARE(l.rows.front().minute, 8 * 60);
    // One working-hours band for each of the five days.
    QCOMPARE(l.workHours.size(), size_t{5});
    QCOMPARE(l.workHours[0].top(), l.gridY(9 * 60 + 30));
    QCOMPARE(l.workHours[0].bottom() + 1, l.gridY(17 * 60));
    QCOMPARE(boxesOf(l, 0).at(0).rect.top(), l.grid.top());
  }

  // The week view has seven cells. Saturday and Sunday share one column, stacked, and together
  // they are as tall as Friday. Box text is the start and end time joined by an en dash, then the
  // subject. weekShowEndTime false drops the end time.
  void weekBoxes() {
    const QDate mon(2021, 7, 5);
    const std::vector<PlannerSpan> spans = {
        span(mon, QTime(9, 0), QTime(10, 30), QStringLiteral("Review")),
        span(mon.addDays(5), QTime(11, 0), QTime(12, 0), QStringLiteral("Sat")),
    };
    PlannerSettings s = typed(PlannerType::Week);
    // Anchored on Wednesday and then on Monday, both calls give the same Monday-first week.
    PlannerLayout l = PlannerLayout::compute(spans, s, mon.addDays(2), 1, kViewport, {});
    QCOMPARE(l.cells.size(), size_t{7});
    const auto& sat = l.cells[5];
    const auto& sun = l.cells[6];
    QCOMPARE(sat.rect.left(), sun.rect.left());
    QCOMPARE(sat.rect.bottom() + 1, sun.rect.top());
    QCOMPARE(sat.rect.height() + sun.rect.height(), l.cells[4].rect.height());
    QCOMPARE(boxesOf(l, 0).at(0).text, QStringLiteral("09:00\u201310:30 Review"));
    QVERIFY(sat.rect.contains(boxesOf(l, 1).at(0).rect.topLeft()));
    s.weekShowEndTime = false;
    l = PlannerLayout::compute(spans, s, mon, 1, kViewport, {});
    QCOMPARE(boxesOf(l, 0).at(0).text, QStringLiteral("09:00 Review"));
  }

  // The default month compresses the weekend into one "Sat/Sun" column, so it has six day names,
  // and this month spans five week rows. Its timed text is the start, a space, the end, then the
  // subject. An item over two days shows the subject alone, once on each day. Sunday-first without
  // compression gives seven names starting with Sunday.
  void monthColumnsAndLines() {
    const QDate d(2021, 7, 14);
    std::vector<PlannerSpan> spans = {span(d, QTime(9, 0), QTime(10, 0), QStringLiteral("Review"))};
    PlannerSettings s = typed(PlannerType::Month);
    PlannerLayout l = PlannerLayout::compute(spans, s, d, 1, kViewport, {});
    QCOMPARE(l.dayNameCells.size(), size_t{6});
    QCOMPARE(l.dayNames.back(), QStringLiteral("Sat/Sun"));
    QCOMPARE(l.weekCaptions.size(), size_t{5});
    QCOMPARE(boxesOf(l, 0).at(0).text, QStringLiteral("09:00 10:00 Review"));
    // Two days: the subject alone, on both days.
    spans.push_back(span(d, QTime(0, 0), QDateTime(d.addDays(2), QTime(0, 0)), QStringLiteral("Trip")));
    l = PlannerLayout::compute(spans, s, d, 1, kViewport, {});
    QCOMPARE(boxesOf(l, 1).size(), size_t{2});
    QCOMPARE(boxesOf(l, 1).at(0).text, QStringLiteral("Trip"));
    // The trip is removed so that item 0 is the only span when checking that the end time is
    // hidden.
    spans.pop_back();
    s.monthShowEndTime = false;
    s.monthCompressWeekend = false;
    s.firstDayOfWeek = Qt::Sunday;
    l = PlannerLayout::compute(spans, s, d, 1, kViewport, {});
    QCOMPARE(l.dayNameCells.size(), size_t{7});
    QCOMPARE(l.dayNames.front(), QStringLiteral("Sunday"));
    QCOMPARE(boxesOf(l, 0).at(0).text, QStringLiteral("09:00 Review"));
  }

  // Twelve half-hour items on one day overflow that month cell. Only some of their lines are laid
  // out, and the cell gets a "more" flag and a mark inside it. No other cell gets one.
  void monthMoreMark() {
    const QDate d(2021, 7, 14);
    std::vector<PlannerSpan> spans;
    for (int i = 0; i < 12; ++i) spans.push_back(span(d, QTime(8 + i, 0), QTime(8 + i, 30)));
    const PlannerLayout l = PlannerLayout::compute(spans, typed(PlannerType::Month), d, 1, kViewport, {});
    const auto cell = std::find_if(l.cells.begin(), l.cells.end(), [&](const auto& c) { return c.date == d; });
    QVERIFY(cell->more);
    QVERIFY(cell->rect.contains(cell->moreMark));
    const auto lines = std::count_if(l.boxes.begin(), l.boxes.end(), [&](const auto& b) { return b.day == d; });
    QVERIFY(lines > 0 && lines < 12);
    // Every box lies in this cell, because only this day has items.
    for (const auto& b : l.boxes) QVERIFY(cell->rect.contains(b.rect));
    const auto other = std::find_if(l.cells.begin(), l.cells.end(), [&](const auto& c) { return c.date != d; });
    QVERIFY(!other->more);
  }

  void hitKinds() {
    const QDate d(2021, 7, 14);
    const std::vector<PlannerSpan> spans = {span(d, QTime(9, 0), QTime(10, 0))};
    const PlannerLayout month = PlannerLayout::compute(spans, typed(PlannerType::Month), d, 1, kViewport, {});
    const QRect line = boxesOf(month, 0).at(0).rect;
    PlannerLayout::Hit h = month.hitTest(line.center());
    QCOMPARE(h.kind, Hit::Appointment);
    QCOMPARE(h.item, 0);
    QCOMPARE(month.hitTest(month.dayNameRow.center()).kind, Hit::DayNameRow);
    // The third week caption reports the Monday that starts its row.
    h = month.hitTest(month.weekCaptions[2].rect.center());
    QCOMPARE(h.kind, Hit::WeekCaption);
    QCOMPARE(h.date, QDate(2021, 7, 12));
    // Two pixels inside the bottom-right corner of cell 1 misses every line, so the hit is Empty
    // and carries that cell's date.
    h = month.hitTest(month.cells[1].rect.bottomRight() - QPoint(2, 2));
    QCOMPARE(h.kind, Hit::Empty);
    QCOMPARE(h.date, month.cells[1].date);
    // A point outside every region gives None.
    QCOMPARE(month.hitTest(QPoint(5000, 5000)).kind, Hit::None);

    // A box scrolled out of the grid is not hit through the band.
    const PlannerLayout day = PlannerLayout::compute(spans, typed(PlannerType::Day), d, 1, QSize(800, 200), {}, 10000);
    const QRect box = boxesOf(day, 0).at(0).rect;
    QVERIFY(box.bottom() < day.grid.top());
    QVERIFY(day.hitTest(box.center()).kind != Hit::Appointment);
    QCOMPARE(day.hitTest(day.dayNameCells[0].center()).kind, Hit::DayNameRow);
    QCOMPARE(day.hitTest(QPoint(day.grid.center().x(), day.grid.bottom() - 1)).date, d);
  }
};

// The layout is pure geometry and no widget is created, so a GUI-less test main is enough.
QTEST_GUILESS_MAIN(PlannerLayoutTest)
#include "planner_layout_test.moc"
