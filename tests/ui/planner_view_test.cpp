// The planner on screen: where a folder opens, the calendar commands and the
// saved view type, opening appointments, tool tips and the four views.
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include "app/settings.h"
#include "support/screenshot.h"
#include "ui/views/calendar_views.h"
#include "ui/views/planner_layout.h"
#include "ui/views/view_dates.h"

using namespace qm::ui;

namespace {

// QDateTime without a time spec is local time, so items land at the given local clock times
// whatever the machine's zone.
qm::FileTime localTime(QDate d, QTime t) { return *qm::unixSecondsToFileTime(QDateTime(d, t).toSecsSinceEpoch()); }

// Builds a timed item on one day with its node id, subject and an optional location.
PlannerItem appointment(std::uint64_t node, QDate d, QTime from, QTime to, const QString& subject,
                        const QString& location = {}) {
  PlannerItem item;
  item.nodeId = node;
  item.start = localTime(d, from);
  item.end = localTime(d, to);
  item.subject = subject;
  item.location = location;
  return item;
}

// A week of appointments around 2021-07-14 (a Wednesday).
std::vector<PlannerItem> sampleWeek() {
  // Items are addressed by position in later tests: index 0 is node 101 and index 2 is node 103.
  // Two items overlap on the Wednesday.
  const QDate wed(2021, 7, 14);
  std::vector<PlannerItem> items = {
      appointment(101, wed, QTime(9, 0), QTime(10, 30), QStringLiteral("Design review"), QStringLiteral("Room 4")),
      appointment(102, wed, QTime(10, 0), QTime(11, 0), QStringLiteral("Call with Contoso")),
      appointment(103, wed, QTime(14, 0), QTime(15, 0), QStringLiteral("Dentist")),
      appointment(104, wed.addDays(1), QTime(12, 0), QTime(13, 0), QStringLiteral("Lunch"),
                  QStringLiteral("Café Ümlaut")),
      appointment(105, wed.addDays(3), QTime(10, 0), QTime(12, 0), QStringLiteral("Market")),
  };
  // The trip runs from the Tuesday's midnight to the Friday's midnight, spanning three whole days.
  PlannerItem trip;
  trip.nodeId = 106;
  trip.start = localTime(wed.addDays(-1), QTime(0, 0));
  trip.end = localTime(wed.addDays(2), QTime(0, 0));
  trip.subject = QStringLiteral("Conference trip");
  trip.location = QStringLiteral("Berlin");
  items.push_back(trip);
  // Eight consecutive half-hour slots on one day a week earlier, enough to crowd that day's month
  // cell.
  for (int i = 0; i < 8; ++i)
    items.push_back(appointment(200 + i, wed.addDays(-7), QTime(8 + i, 0), QTime(8 + i, 30),
                                QStringLiteral("Busy slot %1").arg(i + 1)));
  return items;
}

// Members are built in declaration order. options and view must therefore exist before page and
// actions, which are given them. Marking the calendar page shown enables the calendar commands.
struct Fixture {
  qm::app::CalendarOptions options;
  qm::app::ViewSettings view;
  CalendarPage page{options};
  CalendarActions actions{page.planner(), options, view};
  Fixture() {
    page.widget()->resize(900, 620);
    page.widget()->show();
    actions.setCalendarPageShown(true);
  }
  PlannerView& planner() { return page.planner(); }
};

// Returns the centre of the visible part of the item's first box, its rect clipped to box.clip, so
// a click lands on what is drawn. Returns (-1, -1) when the item has no box.
QPoint centreOfItem(const PlannerView& view, int item) {
  for (const auto& box : view.currentLayout().boxes)
    if (box.item == item) return box.rect.intersected(box.clip).center();
  return {-1, -1};
}

// Saves all settings with the given view into a temporary INI file through saveSettings, then
// reads view/calendarView back. This checks what is persisted, not the value in memory. The file
// is synced before reading, and the directory is removed on return.
int savedCalendarView(const qm::app::ViewSettings& view) {
  QTemporaryDir dir;
  QSettings ini(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
  qm::app::AppSettings all;
  all.view = view;
  qm::app::saveSettings(ini, all);
  ini.sync();
  return ini.value(QStringLiteral("view/calendarView")).toInt();
}

}  // namespace

class PlannerViewTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A week's caption shows whole in the room its row gives it: as it
  // stands where it fits, else shorter (one month named once) or smaller,
  // never cut while four fifths of the font would do.
  void weekCaptionsFitTheirRow_data() {
    QTest::addColumn<QDate>("weekStart");
    QTest::addColumn<int>("room");  // in widths of "Sep 5 - Sep 11" in the base font
    QTest::addColumn<QString>("expected");
    // Room is a percentage of the full form's width. At 100 it fits as is. At 85 one month's week
    // drops the repeated month name. A two-month caption keeps both names and shrinks the font at
    // 90. At 40 even four fifths of the font is too wide.
    QTest::newRow("roomy") << QDate(2011, 9, 5) << 100 << "Sep 5 - Sep 11";
    QTest::newRow("one month, narrow") << QDate(2011, 9, 5) << 85 << "Sep 5 - 11";
    QTest::newRow("two months, narrow") << QDate(2011, 8, 29) << 90 << "Aug 29 - Sep 4";
    QTest::newRow("two months, very narrow") << QDate(2011, 8, 29) << 40 << QString();
  }
  // plannerWeekCaption may lower the font it receives by reference. The caption must fit the room,
  // the font must stay at or above four fifths of the base (0.01 allows float error), and the font
  // is untouched when the room is ample.
  void weekCaptionsFitTheirRow() {
    QFETCH(QDate, weekStart);
    QFETCH(int, room);
    QFETCH(QString, expected);
    const QFont base = QApplication::font();
    // For example, if the reference string measures 100 pixels, a room of 85 allows 85 pixels.
    const int pixels = QFontMetrics(base).horizontalAdvance(QStringLiteral("Sep 5 - Sep 11")) * room / 100;
    QFont font = base;
    const QString caption = plannerWeekCaption(weekStart, font, pixels);
    QVERIFY(QFontMetrics(font).horizontalAdvance(caption) <= pixels);
    QVERIFY(font.pointSizeF() >= base.pointSizeF() * 0.8 - 0.01);
    if (expected.isEmpty()) {
      QVERIFY2(caption.endsWith(QChar(0x2026)), qPrintable(caption));  // too narrow even for the smallest font
    } else {
      QCOMPARE(caption, expected);
    }
    if (room >= 100) QCOMPARE(font, base);
  }

  // Titles and dates in the locale these tests are written for.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void opensOnTheEarliestStart() {
    Fixture f;
    QSignalSpy days(&f.planner(), &PlannerView::appointmentDaysChanged);
    // Both items fall in the following year, outside today's month, and the earlier one is also
    // the nearer to today.
    const QDate nextYear(QDate::currentDate().year() + 1, 3, 17);
    f.page.showAppointments({appointment(7, nextYear, QTime(11, 0), QTime(12, 0), QStringLiteral("Later")),
                             appointment(8, nextYear.addDays(20), QTime(9, 0), QTime(9, 30), QStringLiteral("Last"))});
    QCOMPARE(f.planner().date(), nextYear);
    QCOMPARE(days.count(), 1);
    // One signal for each showAppointments call, carrying the days with items in order.
    QCOMPARE(days.takeFirst().at(0).value<QList<QDate>>(), (QList<QDate>{nextYear, nextYear.addDays(20)}));

    PlannerItem noStart;
    noStart.nodeId = 9;
    noStart.subject = QStringLiteral("Never placed");
    f.page.showAppointments({noStart});
    // An item with no start is never placed, so the planner falls back to today with no boxes.
    QCOMPARE(f.planner().date(), QDate::currentDate());
    QCOMPARE(days.count(), 1);  // reported also when empty
    QVERIFY(days.takeFirst().at(0).value<QList<QDate>>().isEmpty());
    QVERIFY(f.planner().currentLayout().boxes.empty());
  }

  // A new fixture opens in the month view. Choosing week sets viewType 2 and saves it, and the
  // type actions are exclusive. Then showRange picks the type from the length of the range: ten
  // days give month, three give day.
  void typeChangesAreSaved() {
    Fixture f;
    f.page.showAppointments(sampleWeek());
    QVERIFY(f.actions.month()->isChecked());
    f.actions.week()->trigger();
    QCOMPARE(f.planner().type(), PlannerType::Week);
    QCOMPARE(f.options.viewType, 2);
    QCOMPARE(savedCalendarView(f.view), 2);
    QVERIFY(f.actions.week()->isChecked() && !f.actions.month()->isChecked());

    // Ten days chosen in the month calendar: the month view, saved, and
    // nothing sent back to the calendar.
    QSignalSpy period(&f.planner(), &PlannerView::periodChanged);
    f.actions.showRange(QDate(2021, 7, 5), QDate(2021, 7, 14));
    QCOMPARE(period.count(), 0);
    QCOMPARE(f.planner().type(), PlannerType::Month);
    QCOMPARE(f.options.viewType, 3);
    QCOMPARE(savedCalendarView(f.view), 3);

    // Three days: the day view over them.
    f.actions.showRange(QDate(2021, 7, 14), QDate(2021, 7, 12));
    QCOMPARE(f.planner().type(), PlannerType::Day);
    QCOMPARE(f.planner().dayCount(), 3);
    QCOMPARE(f.planner().currentLayout().days.front(), QDate(2021, 7, 12));
    QCOMPARE(f.options.viewType, 0);
    QVERIFY(f.actions.day()->isChecked());

    // The next folder opens in the type saved last.
    f.page.showAppointments(sampleWeek());
    // The type saved last is reused when the next folder opens.
    QCOMPARE(f.planner().type(), PlannerType::Day);
  }

  // Today is disabled while the planner shows today. askDate is a replaceable hook, so no modal
  // dialog opens. An empty optional means cancelled and leaves the date unchanged.
  void todayAndGoToDate() {
    Fixture f;
    f.page.showAppointments({});
    QCOMPARE(f.planner().date(), QDate::currentDate());
    QVERIFY(!f.actions.today()->isEnabled());
    // PageDown moves the planner off today, which enables Today again.
    QTest::keyClick(&f.planner(), Qt::Key_PageDown);
    QVERIFY(f.planner().date() != QDate::currentDate());
    QVERIFY(f.actions.today()->isEnabled());
    f.actions.today()->trigger();
    QCOMPARE(f.planner().date(), QDate::currentDate());
    QVERIFY(!f.actions.today()->isEnabled());

    f.actions.askDate = [](QWidget*) { return std::optional<QDate>(QDate(2020, 2, 29)); };
    f.actions.goToDate()->trigger();
    QCOMPARE(f.planner().date(), QDate(2020, 2, 29));
    f.actions.askDate = [](QWidget*) { return std::optional<QDate>(); };  // cancelled
    f.actions.goToDate()->trigger();
    QCOMPARE(f.planner().date(), QDate(2020, 2, 29));

    // Away from the calendar page both commands do nothing.
    f.actions.setCalendarPageShown(false);
    QVERIFY(!f.actions.goToDate()->isEnabled());
    // With the page hidden, Today triggered by code still leaves the date alone.
    f.actions.today()->trigger();
    QCOMPARE(f.planner().date(), QDate(2020, 2, 29));
  }

  // The title names the shown range; the buttons and the wheel move it.
  void titleButtonsAndWheel() {
    Fixture f;
    f.options.viewType = 3;
    f.page.showAppointments(sampleWeek());
    f.planner().setDate(QDate(2021, 7, 14));
    QCOMPARE(f.page.title()->text(), QStringLiteral("July 2021"));
    f.page.nextButton()->click();
    QCOMPARE(f.page.title()->text(), QStringLiteral("August 2021"));
    f.page.previousButton()->click();
    f.page.previousButton()->click();
    QCOMPARE(f.page.title()->text(), QStringLiteral("June 2021"));

    // One notch down turns a page forward, in the month and week views.
    auto wheel = [&](int dy, Qt::KeyboardModifiers modifiers = {}) {
      QWidget* vp = f.planner().viewport();
      const QPointF at = vp->rect().center();
      QWheelEvent event(at, vp->mapToGlobal(at), {}, QPoint(0, dy), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(vp, &event);
    };
    wheel(-120);
    QCOMPARE(f.page.title()->text(), QStringLiteral("July 2021"));
    // Partial deltas add up: two steps of +60 make one notch back.
    wheel(60);  // half a notch (a touchpad): nothing yet
    QCOMPARE(f.page.title()->text(), QStringLiteral("July 2021"));
    wheel(60);
    QCOMPARE(f.page.title()->text(), QStringLiteral("June 2021"));

    f.actions.week()->trigger();
    f.planner().setDate(QDate(2011, 9, 21));
    // The week title gives the week number and year.
    QCOMPARE(f.page.title()->text(), QStringLiteral("Week 38, 2011"));
    wheel(-120);
    QCOMPARE(f.page.title()->text(), QStringLiteral("Week 39, 2011"));

    // The day grid scrolls its hours by the wheel; Shift turns the days.
    f.actions.day()->trigger();
    f.planner().setDate(QDate(2021, 7, 14));
    QCOMPARE(f.page.title()->text(), QStringLiteral("Wednesday, July 14, 2021"));
    // In the day view the plain wheel scrolls the hours and keeps the date. With Shift, one notch
    // down moves one day forward.
    wheel(-120);
    QCOMPARE(f.planner().date(), QDate(2021, 7, 14));
    wheel(-120, Qt::ShiftModifier);
    QCOMPARE(f.planner().date(), QDate(2021, 7, 15));
    f.actions.showRange(QDate(2021, 7, 12), QDate(2021, 7, 14));
    // A range of several days shows both short dates joined by an en dash.
    QCOMPARE(f.page.title()->text(), QStringLiteral("7/12/2021 \u2013 7/14/2021"));

    f.page.todayButton()->click();
    QCOMPARE(f.planner().date(), QDate::currentDate());
  }

  // A folder with nothing in today's month opens on the month of the start
  // nearest to today, and says so; one with something this month on today.
  void opensOnTheNearestMonthWithItems() {
    Fixture f;
    const QDate today = QDate::currentDate();
    // The item 14 months back is nearer to today than the ones 20 months ahead or 3 years back, so
    // the planner opens on its date.
    const QDate farBefore = today.addYears(-3), before = today.addMonths(-14), after = today.addMonths(20);
    f.page.showAppointments({appointment(1, farBefore, QTime(9, 0), QTime(10, 0), QStringLiteral("Old")),
                             appointment(2, before, QTime(9, 0), QTime(10, 0), QStringLiteral("Nearest")),
                             appointment(3, after, QTime(9, 0), QTime(10, 0), QStringLiteral("Later"))});
    QCOMPARE(f.planner().date(), before);
    QVERIFY(f.planner().movedToNearestItems());
    QVERIFY(f.page.title()->text().startsWith(QLocale().standaloneMonthName(before.month())));
    QVERIFY(f.page.titleNote()->isVisibleTo(f.page.widget()));
    QVERIFY(f.page.titleNote()->text().contains(QStringLiteral("nearest month with items")));
    f.page.nextButton()->click();
    // Moving to another period hides the note.
    QVERIFY(!f.page.titleNote()->isVisibleTo(f.page.widget()));

    // Day 1, or day 2 when today is the 1st, puts the item in this month but never on today. That
    // shows the planner opens on today, not on the item.
    const QDate thisMonth(today.year(), today.month(), today.day() == 1 ? 2 : 1);
    f.page.showAppointments({appointment(4, thisMonth, QTime(9, 0), QTime(10, 0), QStringLiteral("Now")),
                             appointment(5, farBefore, QTime(9, 0), QTime(10, 0), QStringLiteral("Old"))});
    QCOMPARE(f.planner().date(), today);
    QVERIFY(!f.planner().movedToNearestItems());
  }

  // The dialog starts on today, shows its date in the list's short form with a calendar popup, and
  // has a fixed size.
  void goToDateDialog() {
    GoToDateDialog dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Go to Date"));
    QCOMPARE(dialog.date(), QDate::currentDate());
    QVERIFY(dialog.dateEdit()->calendarPopup());
    // The list's short date, in a box of one size.
    QCOMPARE(dialog.dateEdit()->text(), shortDateText(QDate::currentDate()));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    qm::test::saveScreenshot(&dialog, QStringLiteral("planner_go_to_date"));
  }

  // Double clicks on the day-name row, a week caption, the empty corner of a cell, and the item
  // with node id 0 must emit nothing. Only a real appointment emits its node id; index 2 is node
  // 103.
  void openingAppointments() {
    Fixture f;
    auto items = sampleWeek();
    items.push_back(appointment(0, QDate(2021, 7, 16), QTime(16, 0), QTime(17, 0), QStringLiteral("No node")));
    f.page.showAppointments(items);
    QSignalSpy open(&f.planner(), &PlannerView::openRequested);
    QWidget* vp = f.planner().viewport();
    const PlannerLayout& l = f.planner().currentLayout();

    QTest::mouseDClick(vp, Qt::LeftButton, {}, l.dayNameRow.center());
    QTest::mouseDClick(vp, Qt::LeftButton, {}, l.weekCaptions.at(1).rect.center());
    QTest::mouseDClick(vp, Qt::LeftButton, {}, l.cells.at(0).rect.bottomRight() - QPoint(3, 3));
    // The last item pushed is the one with node id 0.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, centreOfItem(f.planner(), static_cast<int>(items.size()) - 1));
    QCOMPARE(open.count(), 0);

    QTest::mouseDClick(vp, Qt::LeftButton, {}, centreOfItem(f.planner(), 2));
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), std::uint64_t{103});

    // Enter opens the selected one; the arrows move through the period.
    QTest::mouseClick(vp, Qt::LeftButton, {}, centreOfItem(f.planner(), 0));
    QCOMPARE(f.planner().selectedItem(), 0);
    QTest::keyClick(&f.planner(), Qt::Key_Return);
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), std::uint64_t{101});
    QTest::keyClick(&f.planner(), Qt::Key_Down);
    QCOMPARE(f.planner().selectedItem(), 1);
  }

  // The subject and location are HTML-escaped in the tool tip, so markup and ampersands show
  // literally. The time range is joined by an en dash.
  void toolTipsShowTextLiterally() {
    Fixture f;
    f.page.showAppointments({appointment(5, QDate(2021, 7, 14), QTime(9, 0), QTime(10, 0), QStringLiteral("<b>x</b>"),
                                         QStringLiteral("a & b"))});
    QWidget* vp = f.planner().viewport();
    const QPoint at = centreOfItem(f.planner(), 0);
    QHelpEvent help(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QCoreApplication::sendEvent(vp, &help);
    QVERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    QVERIFY(QToolTip::text().contains(QStringLiteral("a &amp; b")));
    QVERIFY(QToolTip::text().contains(QStringLiteral("09:00\u201310:00")));
    QToolTip::hideText();

    // Hiding finishes through the event loop, so the test waits before sending the next help
    // event.
    QTRY_VERIFY(!QToolTip::isVisible());

    // Over more than one day: the dates too.
    PlannerItem trip = appointment(6, QDate(2021, 7, 14), QTime(9, 0), QTime(10, 0), QStringLiteral("Trip"));
    trip.end = localTime(QDate(2021, 7, 16), QTime(18, 0));
    f.page.showAppointments({trip});
    const QPoint tripAt = centreOfItem(f.planner(), 0);
    QHelpEvent overTrip(QEvent::ToolTip, tripAt, vp->mapToGlobal(tripAt));
    QCoreApplication::sendEvent(vp, &overTrip);
    // An item over several days shows a short date and time at each end.
    QVERIFY(QToolTip::text().contains(QStringLiteral("7/14/2021 9:00 AM\u20137/16/2021 6:00 PM")));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // Mode 0 turns tool tips off, so the same help event shows nothing.
    f.planner().setToolTipMode(0);
    QHelpEvent again(QEvent::ToolTip, tripAt, vp->mapToGlobal(tripAt));
    QCoreApplication::sendEvent(vp, &again);
    QVERIFY(!QToolTip::isVisible());
  }

  void theFourViews_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("day") << 0;
    QTest::newRow("work week") << 1;
    QTest::newRow("week") << 2;
    QTest::newRow("month") << 3;
  }
  // For the day and work-week types the page is made 320 high, so the grid is taller than the
  // viewport. There the 9:00 row must sit at the grid's top. In every type each box must touch the
  // viewport. Screenshots are named by the row tag with spaces replaced, giving names such as
  // planner_work_week.
  void theFourViews() {
    QFETCH(int, type);
    Fixture f;
    if (type < 2) f.page.widget()->resize(900, 320);  // a grid taller than the view
    f.options.viewType = type;
    f.page.showAppointments(sampleWeek());
    f.planner().setDate(QDate(2021, 7, 14));
    QCOMPARE(static_cast<int>(f.planner().type()), type);
    const PlannerLayout& l = f.planner().currentLayout();
    QVERIFY(!l.boxes.empty());
    if (type < 2) {
      // Opened at the start of the working hours.
      QVERIFY(l.gridHeight > l.grid.height());
      QCOMPARE(l.gridY(9 * 60), l.grid.top());
    }
    for (const auto& box : l.boxes) QVERIFY(f.planner().viewport()->rect().intersects(box.rect));
    qm::test::saveScreenshot(f.page.widget(),
                             QStringLiteral("planner_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
  }
};

// QTEST_MAIN creates a QApplication, which the widgets and tool tips need.
QTEST_MAIN(PlannerViewTest)
#include "planner_view_test.moc"
