/*
 * Computes the planner's geometry from spans and settings without any widget. periodDays picks the
 * shown days, makeTimeline turns each placed span into milliseconds and lists the spans touching
 * the period in start order, and compute hands both to one of three layouts: a time grid for day
 * and work week, seven boxes for week, or week rows for month. Each layout appends boxes, day
 * cells, captions and name cells to one PlannerLayout, which hitTest later searches in reverse
 * paint order. gridY reads firstMinute, rowHeight, minutesPerRow, grid and scrollY, and only
 * layOutGrid sets them.
 */
#include "ui/views/planner_layout.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>

namespace qm::ui {

namespace {

// Steps back 0 to 6 days to the latest `first` on or before d. Example: a Thursday (4) with Monday
// (1) first gives (4 - 1 + 7) % 7 = 3, so it goes back to Monday; with Sunday (7) first it gives
// 4, back to Sunday.
QDate weekStartOf(QDate d, Qt::DayOfWeek first) {
  return d.addDays(-((d.dayOfWeek() - static_cast<int>(first) + 7) % 7));
}

// startOfDay gives the day's first valid local time, so a day whose midnight is skipped by a clock
// change still has a start.
QDateTime midnight(QDate d) { return d.startOfDay(); }

QString hhmm(const QDateTime& t) { return t.time().toString(QStringLiteral("HH:mm")); }

// A fixed 24 hours: a span of this length or more counts as long and goes to the band, even across
// days of 23 or 25 hours.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// What a layout works on: each placed span's times in milliseconds, and the
// period's day boundaries (days + 1 of them, local midnights).
struct Timeline {
  struct Ms {
    qint64 start = 0;
    qint64 end = 0;
  };
  // Indexed like the spans, so indices in inPeriod and Box::item refer to both this vector and the
  // caller's spans.
  std::vector<Ms> ms;             // per span (unplaced spans: unused)
  // Day i runs over [dayStarts[i], dayStarts[i + 1]); the extra last entry closes the last day.
  std::vector<qint64> dayStarts;  // local midnights of the period's days and the day after
  std::vector<int> inPeriod;      // spans touching the period, by start

  // A zero-length span touches only the day holding its start; any other span needs a real
  // overlap, so one ending exactly at midnight does not reach the next day.
  bool touches(int i, size_t day) const {
    const Ms& m = ms[static_cast<size_t>(i)];
    const qint64 from = dayStarts[day], to = dayStarts[day + 1];
    if (m.end <= m.start) return m.start >= from && m.start < to;
    return m.start < to && m.end > from;
  }
  bool isLong(int i) const { return ms[static_cast<size_t>(i)].end - ms[static_cast<size_t>(i)].start >= kDayMs; }
  // Minutes after the day's start, 0..1440.
  int minutesInto(size_t day, qint64 t) const {
    // Instants before the day's start clamp to 0, and instants past the next midnight, including
    // in a 25-hour day, clamp to 1440.
    return static_cast<int>(std::clamp<qint64>((t - dayStarts[day]) / 60000, 0, 24 * 60));
  }
  // The day (index) holding the instant t, clamped to the period.
  int dayOf(qint64 t) const {
    const auto it = std::upper_bound(dayStarts.begin(), dayStarts.end(), t);
    // upper_bound finds the first midnight after t, and the day before it holds t. Example: t
    // exactly at dayStarts[2] gives index 3 - 1 = 2. An instant before the period gives -1,
    // clamped to 0; one at or after the last boundary clamps to the last day.
    return std::clamp(static_cast<int>(it - dayStarts.begin()) - 1, 0, static_cast<int>(dayStarts.size()) - 2);
  }
};

// days must not be empty, because front() and back() are read below.
Timeline makeTimeline(const std::vector<PlannerSpan>& spans, const std::vector<QDate>& days) {
  Timeline t;
  t.dayStarts.reserve(days.size() + 1);
  for (const QDate& d : days) t.dayStarts.push_back(midnight(d).toMSecsSinceEpoch());
  t.dayStarts.push_back(midnight(days.back().addDays(1)).toMSecsSinceEpoch());
  t.ms.resize(spans.size());
  const qint64 from = t.dayStarts.front(), to = t.dayStarts.back();
  for (size_t i = 0; i < spans.size(); ++i) {
    const PlannerSpan& s = spans[i];
    if (!s.placed) continue;
    // Spans from plannerSpan carry msecs; any other placed span is converted here from its
    // QDateTimes.
    t.ms[i] = s.msecs ? Timeline::Ms{s.msecs->first, s.msecs->second}
                      : Timeline::Ms{s.start.toMSecsSinceEpoch(), s.end.toMSecsSinceEpoch()};
    const Timeline::Ms& m = t.ms[i];
    // The same rule as Timeline::touches, applied to the whole period instead of one day.
    const bool touches = m.end <= m.start ? m.start >= from && m.start < to : m.start < to && m.end > from;
    if (touches) t.inPeriod.push_back(static_cast<int>(i));
  }
  // A stable sort keeps spans with equal starts in their original order, so the lines, lanes and
  // columns built from this list come out the same on every layout.
  std::stable_sort(t.inPeriod.begin(), t.inPeriod.end(), [&](int a, int b) {
    return t.ms[static_cast<size_t>(a)].start < t.ms[static_cast<size_t>(b)].start;
  });
  return t;
}

// English names regardless of the system locale, like the other date texts this layout builds.
QString englishDayName(int dayOfWeek) { return QLocale(QLocale::English).dayName(dayOfWeek, QLocale::LongFormat); }

}  // namespace

int plannerMinutesPerRow(int timeScale) {
  static constexpr int kMinutes[] = {60, 30, 20, 15, 10, 6, 5, 4, 3, 2, 1};
  // The index is the time-scale code; a negative code or one above 10 falls back to hourly rows.
  if (timeScale < 0 || timeScale > 10) return 60;
  return kMinutes[timeScale];
}

std::optional<QDateTime> plannerLocalTime(const std::optional<FileTime>& t) {
  if (!t) return std::nullopt;
  const auto secs = usableUnixSeconds(*t);
  // A time that usableUnixSeconds rejects gives no local time, so the item stays unplaced.
  if (!secs) return std::nullopt;
  // The stored seconds are read as UTC and then shown in the local zone.
  return QDateTime::fromSecsSinceEpoch(*secs, Qt::UTC).toLocalTime();
}

QString plannerWeekCaption(QDate weekStart, QFont& font, int room) {
  const QLocale english(QLocale::English);
  const QDate weekEnd = weekStart.addDays(6);
  const QString start = english.toString(weekStart, QStringLiteral("MMM d"));
  const QString whole = start + QStringLiteral(" - ") + english.toString(weekEnd, QStringLiteral("MMM d"));
  if (QFontMetrics(font).horizontalAdvance(whole) <= room) return whole;
  // Only a week inside one month gets the short form; a week across two months keeps the whole
  // text.
  const QString text =
      weekStart.month() == weekEnd.month() ? start + QStringLiteral(" - ") + QString::number(weekEnd.day()) : whole;
  const qreal size = font.pointSizeF();
  // Tries scales 1.0, 0.95 and so on down to 0.8; the small epsilon keeps 0.8 despite rounding
  // from the repeated subtraction. A font with no point size (pointSizeF of 0 or less) skips the
  // loop.
  for (qreal scale = 1.0; scale >= 0.8 - 1e-9 && size > 0; scale -= 0.05) {
    QFont smaller = font;
    smaller.setPointSizeF(size * scale);
    if (QFontMetrics(smaller).horizontalAdvance(text) <= room) {
      font = smaller;
      return text;
    }
  }
  // Nothing fit even at four fifths, so the text is elided in that smallest font, which is also
  // handed back.
  if (size > 0) font.setPointSizeF(size * 0.8);
  return QFontMetrics(font).elidedText(text, Qt::ElideRight, room);
}

PlannerSpan plannerSpan(const PlannerItem& item) {
  PlannerSpan span;
  span.subject = item.subject;
  const auto start = plannerLocalTime(item.start);
  // With no usable start, only the subject is set and the span stays unplaced.
  if (!start) return span;
  span.placed = true;
  span.start = *start;
  const auto end = plannerLocalTime(item.end);
  // A missing end, or one before the start, gives a zero-length span at the start.
  span.end = end && *end >= *start ? *end : *start;
  // Filled here so makeTimeline need not convert the times again.
  span.msecs = std::pair{span.start.toMSecsSinceEpoch(), span.end.toMSecsSinceEpoch()};
  return span;
}

std::vector<QDate> PlannerLayout::periodDays(const PlannerSettings& settings, QDate anchor, int dayCount) {
  std::vector<QDate> days;
  switch (settings.type) {
    case PlannerType::Day:
      // The day view shows 1 to 7 consecutive days beginning at the anchor itself.
      for (int i = 0; i < std::clamp(dayCount, 1, 7); ++i) days.push_back(anchor.addDays(i));
      break;
    case PlannerType::WorkWeek: {
      // Monday to Friday of the week (by the first day) that holds the anchor.
      const QDate start = weekStartOf(anchor, settings.firstDayOfWeek);
      // The offset from the week's first day to its Monday. Example: with Sunday first, (1 - 7 +
      // 7) % 7 = 1, so Monday is the next day; with Saturday (6) first, it is 2 days on.
      const QDate monday = start.addDays((Qt::Monday - settings.firstDayOfWeek + 7) % 7);
      for (int i = 0; i < 5; ++i) days.push_back(monday.addDays(i));
      break;
    }
    case PlannerType::Week: {
      // Saturday and Sunday share the last box, so the week runs from Monday.
      const QDate monday = weekStartOf(anchor, Qt::Monday);
      for (int i = 0; i < 7; ++i) days.push_back(monday.addDays(i));
      break;
    }
    case PlannerType::Month: {
      // A compressed weekend puts Saturday and Sunday side by side at the
      // end of the row: the rows then start on Monday.
      const Qt::DayOfWeek first = settings.monthCompressWeekend ? Qt::Monday : settings.firstDayOfWeek;
      const QDate monthFirst(anchor.year(), anchor.month(), 1);
      const QDate monthLast = monthFirst.addMonths(1).addDays(-1);
      const QDate start = weekStartOf(monthFirst, first);
      const qint64 span = start.daysTo(monthLast) + 1;
      // Rounds up to whole weeks. Example: a 31-day month starting on a Wednesday with Monday
      // first starts two days early, so span is 33 and count is (33 + 6) / 7 * 7 = 35, five rows.
      const qint64 count = (span + 6) / 7 * 7;
      for (qint64 i = 0; i < count; ++i) days.push_back(start.addDays(i));
      break;
    }
  }
  return days;
}

QDate PlannerLayout::stepPeriod(const PlannerSettings& settings, QDate anchor, int dayCount, int direction) {
  switch (settings.type) {
    case PlannerType::Day:
      // The day view moves by its own span, clamped like in periodDays.
      return anchor.addDays(static_cast<qint64>(std::clamp(dayCount, 1, 7)) * direction);
    case PlannerType::WorkWeek:
    case PlannerType::Week:
      return anchor.addDays(7 * direction);
    case PlannerType::Month:
      // Returns the first of the next or previous month, so a month anchor is always normalised to
      // day 1.
      return QDate(anchor.year(), anchor.month(), 1).addMonths(direction);
  }
  return anchor;
}

int PlannerLayout::gridY(int minute) const {
  // Multiplies before dividing so integer rounding happens once. Example: top 100, scrollY 0,
  // firstMinute 480, minute 540, rowHeight 22 and 30 minutes per row give 100 + 60 * 22 / 30 =
  // 144.
  return grid.top() - scrollY + (minute - firstMinute) * rowHeight / std::max(1, minutesPerRow);
}

namespace {

// A timed item within one day column; from and to are clamped display minutes, column and columns
// are filled by placeSideBySide.
struct Segment {
  int item;
  int from;  // display minutes
  int to;
  int column = 0;
  int columns = 1;
};

// Side by side: each run of overlapping segments shares the day's width,
// each segment in the first column free at its start.
void placeSideBySide(std::vector<Segment>& segs) {
  std::sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) {
    // By start, then longer first, then item index, so equal segments still get a fixed order.
    return a.from != b.from ? a.from < b.from : (a.to != b.to ? a.to > b.to : a.item < b.item);
  });
  size_t runStart = 0;
  int runEnd = -1;
  // The end minute of the last segment in each column of the current run.
  std::vector<int> columnEnds;
  auto closeRun = [&](size_t end) {
    for (size_t i = runStart; i < end; ++i) segs[i].columns = static_cast<int>(columnEnds.size());
  };
  for (size_t i = 0; i < segs.size(); ++i) {
    // A segment starting at or after the run's end begins a new run; closing the old one gives
    // each of its segments the number of columns it reached.
    if (segs[i].from >= runEnd) {
      closeRun(i);
      runStart = i;
      columnEnds.clear();
    }
    // A column whose last segment ended at or before this start is free. Example: A 9:00-10:00 and
    // B 9:30-11:00 take columns 0 and 1, C 10:00-10:30 reuses column 0, and all three get columns
    // = 2.
    auto free = std::find_if(columnEnds.begin(), columnEnds.end(), [&](int e) { return e <= segs[i].from; });
    if (free == columnEnds.end()) {
      segs[i].column = static_cast<int>(columnEnds.size());
      columnEnds.push_back(segs[i].to);
    } else {
      segs[i].column = static_cast<int>(free - columnEnds.begin());
      *free = segs[i].to;
    }
    runEnd = std::max(runEnd, segs[i].to);
  }
  // Closes the last run, which the loop never reaches on its own.
  closeRun(segs.size());
}

// The lines of one day box: every item that touches the day, by start.
void addLines(PlannerLayout& out, PlannerLayout::DayCell& cell, size_t day, const std::vector<PlannerSpan>& spans,
              const Timeline& tl, const PlannerMetrics& m, bool showEnd, const QString& separator) {
  std::vector<int> items;
  // inPeriod is already in start order, so the lines come out by start time.
  for (int i : tl.inPeriod)
    if (tl.touches(i, day)) items.push_back(i);
  const int lineStep = m.lineHeight + 2;
  const int top = cell.header.bottom() + 2;
  // The number of whole lines below the header. Example: top 120, bottom 199 and lineHeight 16
  // give (199 - 120 + 1) / 18 = 4 lines.
  const int room = std::max(0, (cell.rect.bottom() - top + 1) / lineStep);
  const size_t shown = std::min(items.size(), static_cast<size_t>(room));
  for (size_t i = 0; i < shown; ++i) {
    const PlannerSpan& s = spans[items[i]];
    PlannerLayout::Box box;
    box.item = items[i];
    box.kind = PlannerLayout::BoxKind::Line;
    box.day = cell.date;
    box.rect = QRect(cell.rect.left() + 2, top + static_cast<int>(i) * lineStep, cell.rect.width() - 4, m.lineHeight);
    box.clip = cell.rect;
    // An item of a day or more runs through its days: its times say nothing there.
    if (tl.isLong(items[i])) {
      box.text = s.subject;
    } else {
      QString times = hhmm(s.start);
      // The separator comes from the caller: an en dash in the week view, a space in the month
      // view.
      if (showEnd) times += separator + hhmm(s.end);
      box.text = times + QLatin1Char(' ') + s.subject;
    }
    out.boxes.push_back(std::move(box));
  }
  if (shown < items.size()) {
    cell.more = true;
    const int side = std::min(cell.header.height(), 12);
    // A square of at most 12 pixels at the header's right end, centred vertically.
    cell.moreMark =
        QRect(cell.header.right() - side - 2, cell.header.top() + (cell.header.height() - side) / 2, side, side);
  }
}

void layOutGrid(PlannerLayout& out, const Timeline& tl, const PlannerSettings& s, QSize vp, const PlannerMetrics& m,
                int scrollY) {
  const int n = static_cast<int>(out.days.size());
  const int left = m.timeColumnWidth;
  // Integer column width; any remainder of the viewport's width is left blank on the right.
  const int colW = std::max(1, (vp.width() - left) / std::max(1, n));
  auto colX = [&](int i) { return left + i * colW; };

  const int headerH = m.lineHeight + 6;
  out.dayNameRow = QRect(left, 0, colW * n, headerH);
  for (int i = 0; i < n; ++i) {
    out.dayNameCells.emplace_back(colX(i), 0, colW, headerH);
    // The day names are English in the form "ddd MM/dd", whatever the system locale.
    out.dayNames.push_back(QLocale(QLocale::English).toString(out.days[i], QStringLiteral("ddd MM/dd")));
  }

  // The band: items of 24 hours or more, each in the first lane free over its days.
  struct BandItem {
    int item, a, b, lane;
  };
  std::vector<BandItem> bandItems;
  for (int i : tl.inPeriod) {
    if (!tl.isLong(i)) continue;
    const auto& ms = tl.ms[static_cast<size_t>(i)];
    const int a = tl.dayOf(ms.start);
    // std::max keeps the span at least one day wide; dayOf clamps both ends, so a span reaching
    // outside the period is drawn from the period's edge.
    const int b = tl.dayOf(ms.end - 1);  // an end at midnight leaves the day before as its last
    bandItems.push_back({i, a, std::max(a, b), 0});
  }
  std::vector<std::vector<bool>> lanes;
  // Long items in start order, each in the first lane free over all its days. Example: X on days
  // 0-2, Y on day 1 and Z on days 3-4 give X lane 0, Y lane 1 and Z lane 0, so two lanes.
  for (BandItem& bi : bandItems) {
    size_t lane = 0;
    for (; lane < lanes.size(); ++lane)
      if (std::none_of(lanes[lane].begin() + bi.a, lanes[lane].begin() + bi.b + 1, [](bool used) { return used; }))
        break;
    if (lane == lanes.size()) lanes.emplace_back(n, false);
    std::fill(lanes[lane].begin() + bi.a, lanes[lane].begin() + bi.b + 1, true);
    bi.lane = static_cast<int>(lane);
  }
  const int laneStep = m.lineHeight + 4;
  // The band keeps one lane's height even when it holds no items.
  const int bandH = static_cast<int>(std::max<size_t>(1, lanes.size())) * laneStep + 4;
  out.band = QRect(left, headerH, colW * n, bandH);
  for (const BandItem& bi : bandItems) {
    PlannerLayout::Box box;
    box.item = bi.item;
    box.kind = PlannerLayout::BoxKind::Band;
    box.day = out.days[bi.a];
    box.rect =
        QRect(colX(bi.a) + 2, out.band.top() + 2 + bi.lane * laneStep, (bi.b - bi.a + 1) * colW - 4, m.lineHeight + 2);
    box.clip = out.band;
    out.boxes.push_back(box);
  }

  // The time grid.
  const int firstHour = std::clamp(s.firstHour, 0, 23);
  // lastHour is clamped to at least firstHour, so at least one hour is always shown.
  const int lastHour = std::clamp(s.lastHour, firstHour, 23);
  out.minutesPerRow = plannerMinutesPerRow(s.timeScale);
  out.firstMinute = firstHour * 60;
  const int lastMinute = (lastHour + 1) * 60;
  // Rounds up; every minutes-per-row value divides 60, so the shown hours always divide evenly.
  // Example: 8:00 to 17:59 at 15 minutes gives 600 / 15 = 40 rows.
  const int rowCount = (lastMinute - out.firstMinute + out.minutesPerRow - 1) / out.minutesPerRow;
  out.rowHeight = m.lineHeight + 6;
  out.gridHeight = rowCount * out.rowHeight;
  const int top = headerH + bandH;
  out.grid = QRect(left, top, colW * n, std::max(0, vp.height() - top));
  out.timeColumn = QRect(0, top, left, out.grid.height());
  // The scroll is clamped to the part of the whole grid that lies below the visible part; the
  // clamped value is what gridY and the caller's scroll bar use.
  out.scrollY = std::clamp(scrollY, 0, std::max(0, out.gridHeight - out.grid.height()));
  for (int r = 0; r < rowCount; ++r) {
    const int minute = out.firstMinute + r * out.minutesPerRow;
    // Rows are placed with the scroll applied, so their y may lie outside the visible grid.
    out.rows.push_back({minute, out.gridY(minute)});
  }
  // Work hours are in hours, possibly fractional (8.5 gives 510), and clamped to the shown
  // minutes; workTo is never before workFrom.
  const int workFrom = std::clamp(static_cast<int>(s.workStart * 60), out.firstMinute, lastMinute);
  const int workTo = std::clamp(static_cast<int>(s.workEnd * 60), workFrom, lastMinute);

  for (int i = 0; i < n; ++i) {
    PlannerLayout::DayCell cell;
    cell.date = out.days[i];
    cell.rect = QRect(colX(i), top, colW, out.grid.height());
    cell.header = out.dayNameCells[i];
    out.cells.push_back(cell);
    if (workTo > workFrom)
      out.workHours.push_back(
          QRect(colX(i), out.gridY(workFrom), colW, out.gridY(workTo) - out.gridY(workFrom)).intersected(out.grid));

    std::vector<Segment> segs;
    const size_t day = static_cast<size_t>(i);
    for (int k : tl.inPeriod) {
      if (tl.isLong(k) || !tl.touches(k, day)) continue;
      const auto& ms = tl.ms[static_cast<size_t>(k)];
      const int from = tl.minutesInto(day, ms.start);
      // A span that runs past the next midnight fills the rest of the day; a start before the day
      // already clamps to 0 in minutesInto.
      const int to = ms.end >= tl.dayStarts[day + 1] ? 24 * 60 : tl.minutesInto(day, ms.end);
      // Outside the visible hours: kept at the nearer edge, one row high at least.
      const int shownFrom = std::clamp(from, out.firstMinute, lastMinute - out.minutesPerRow);
      // Example: hourly rows showing 8:00 to 17:59 (480 to 1080): a 6:00-7:00 item gives from 480
      // and to max(420, 540) = 540, so it sits in the first row; a zero-length item at 12:00 takes
      // 720 to 780.
      const int shownTo = std::max(std::min(to, lastMinute), shownFrom + out.minutesPerRow);
      segs.push_back({k, shownFrom, shownTo});
    }
    placeSideBySide(segs);
    for (const Segment& seg : segs) {
      const int w = colW / seg.columns;
      PlannerLayout::Box box;
      box.item = seg.item;
      box.kind = PlannerLayout::BoxKind::Timed;
      box.day = cell.date;
      const int y0 = out.gridY(seg.from);
      // Each segment gets one column's share of the day's width; the -3 width and -1 height leave
      // gaps between neighbours.
      box.rect = QRect(colX(i) + seg.column * w + 1, y0, std::max(1, w - 3), out.gridY(seg.to) - y0 - 1);
      box.clip = cell.rect;
      out.boxes.push_back(box);
    }
  }
}

void layOutWeek(PlannerLayout& out, const std::vector<PlannerSpan>& spans, const Timeline& tl, const PlannerSettings& s,
                QSize vp, const PlannerMetrics& m) {
  const int w = vp.width() / 2;
  const int h = vp.height() / 3;
  const QLocale english(QLocale::English);
  for (int i = 0; i < 7; ++i) {
    QRect r;
    // Monday to Wednesday fill the left half in thirds; Thursday and Friday the right half's top
    // two thirds; Saturday and Sunday split its last third. The right half and Sunday take the
    // remainders, so odd pixels are not lost. This relies on the seven Monday-first days
    // periodDays returns for the week.
    if (i < 3)
      r = QRect(0, i * h, w, h);
    else if (i < 5)
      r = QRect(w, (i - 3) * h, vp.width() - w, h);
    else if (i == 5)
      r = QRect(w, 2 * h, vp.width() - w, h / 2);
    else
      r = QRect(w, 2 * h + h / 2, vp.width() - w, h - h / 2);
    PlannerLayout::DayCell cell;
    cell.date = out.days[i];
    cell.rect = r;
    cell.header = QRect(r.left(), r.top(), r.width(), m.lineHeight + 4);
    addLines(out, cell, static_cast<size_t>(i), spans, tl, m, s.weekShowEndTime, QStringLiteral("\u2013"));
    out.cells.push_back(cell);
  }
}

void layOutMonth(PlannerLayout& out, const std::vector<PlannerSpan>& spans, const Timeline& tl,
                 const PlannerSettings& s, QSize vp, const PlannerMetrics& m) {
  const bool compress = s.monthCompressWeekend;
  const int columns = compress ? 6 : 7;
  const int left = m.captionWidth;
  const int colW = std::max(1, (vp.width() - left) / columns);
  const int nameH = m.lineHeight + 6;
  out.dayNameRow = QRect(left, 0, colW * columns, nameH);
  for (int c = 0; c < columns; ++c) {
    out.dayNameCells.emplace_back(left + c * colW, 0, colW, nameH);
    // The names follow the first row's days, so the columns start on whatever day the rows start
    // on.
    const int dow = out.days[c].dayOfWeek();
    // With a compressed weekend, column 5 holds both Saturday and Sunday.
    out.dayNames.push_back(compress && c == 5 ? QStringLiteral("Sat/Sun") : englishDayName(dow));
  }
  // periodDays gives the month whole weeks, so this divides exactly.
  const int weeks = static_cast<int>(out.days.size() / 7);
  const int rowH = std::max(1, (vp.height() - nameH) / std::max(1, weeks));
  for (int wk = 0; wk < weeks; ++wk) {
    const int y = nameH + wk * rowH;
    // Each week row's caption is keyed by the row's first day.
    out.weekCaptions.push_back({out.days[wk * 7], QRect(0, y, left, rowH)});
    for (int d = 0; d < 7; ++d) {
      QRect r;
      if (compress && d >= 5) {
        const int half = rowH / 2;
        // With a compressed weekend, Saturday takes the top half of column 5 and Sunday the rest
        // of its height.
        r = d == 5 ? QRect(left + 5 * colW, y, colW, half) : QRect(left + 5 * colW, y + half, colW, rowH - half);
      } else {
        r = QRect(left + d * colW, y, colW, rowH);
      }
      PlannerLayout::DayCell cell;
      cell.date = out.days[wk * 7 + d];
      cell.rect = r;
      cell.header = QRect(r.left(), r.top(), r.width(), m.lineHeight + 2);
      addLines(out, cell, static_cast<size_t>(wk * 7 + d), spans, tl, m, s.monthShowEndTime, QStringLiteral(" "));
      out.cells.push_back(cell);
    }
  }
}

}  // namespace

PlannerLayout PlannerLayout::compute(const std::vector<PlannerSpan>& spans, const PlannerSettings& settings,
                                     QDate anchor, int dayCount, QSize viewport, const PlannerMetrics& metrics,
                                     int scrollY) {
  PlannerLayout out;
  out.type = settings.type;
  out.days = periodDays(settings, anchor, dayCount);
  // The timeline needs the days first: its boundaries come from out.days.
  const Timeline tl = makeTimeline(spans, out.days);
  switch (settings.type) {
    case PlannerType::Day:
    case PlannerType::WorkWeek:
      layOutGrid(out, tl, settings, viewport, metrics, scrollY);
      break;
    case PlannerType::Week:
      layOutWeek(out, spans, tl, settings, viewport, metrics);
      break;
    case PlannerType::Month:
      layOutMonth(out, spans, tl, settings, viewport, metrics);
      break;
  }
  return out;
}

// The order of the checks sets priority: boxes first, then day names, week captions, day cells and
// finally the band.
PlannerLayout::Hit PlannerLayout::hitTest(QPoint p) const {
  Hit hit;
  // Later boxes are painted over earlier ones.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    // Both the box and its clip must hold the point, so a box scrolled partly out of the grid is
    // not hit outside it.
    if (it->rect.contains(p) && it->clip.contains(p)) {
      hit.kind = HitKind::Appointment;
      hit.item = it->item;
      hit.date = it->day;
      return hit;
    }
  }
  for (size_t i = 0; i < dayNameCells.size(); ++i) {
    if (dayNameCells[i].contains(p)) {
      hit.kind = HitKind::DayNameRow;
      // Only the grid types' name cells stand for one date; month names stand for a whole column.
      if (type == PlannerType::Day || type == PlannerType::WorkWeek) hit.date = days[i];
      return hit;
    }
  }
  for (const WeekCaption& c : weekCaptions) {
    if (c.rect.contains(p)) {
      hit.kind = HitKind::WeekCaption;
      hit.date = c.weekStart;
      return hit;
    }
  }
  for (const DayCell& c : cells) {
    if (c.rect.contains(p)) {
      hit.kind = HitKind::Empty;
      hit.date = c.date;
      return hit;
    }
  }
  if (band.contains(p) && !cells.empty()) {
    // The band has no cells of its own, so the day comes from the column under x. Example: a band
    // 700 pixels wide over 5 cells gives w = 140, and an x 300 pixels in gives column 2.
    const int w = std::max(1, band.width() / static_cast<int>(cells.size()));
    hit.kind = HitKind::Empty;
    hit.date = days[std::clamp((p.x() - band.left()) / w, 0, static_cast<int>(days.size()) - 1)];
  }
  return hit;
}

}  // namespace qm::ui
