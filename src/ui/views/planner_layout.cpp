#include "ui/views/planner_layout.h"

#include <QLocale>
#include <QTimeZone>
#include <algorithm>

namespace qm::ui {

namespace {

constexpr qint64 kDaySeconds = 24 * 60 * 60;

QDate weekStartOf(QDate d, Qt::DayOfWeek first) {
  return d.addDays(-((d.dayOfWeek() - static_cast<int>(first) + 7) % 7));
}

QDateTime midnight(QDate d) { return d.startOfDay(); }

QString hhmm(const QDateTime& t) { return t.time().toString(QStringLiteral("HH:mm")); }

// Minutes of `t` after the start of `day`, 0..1440.
int minutesInto(QDate day, const QDateTime& t) {
  const qint64 secs = midnight(day).secsTo(t);
  return static_cast<int>(std::clamp<qint64>(secs / 60, 0, 24 * 60));
}

bool touchesDay(const PlannerSpan& s, QDate day) {
  if (!s.placed) return false;
  const QDateTime from = midnight(day);
  const QDateTime to = midnight(day.addDays(1));
  if (s.end <= s.start) return s.start >= from && s.start < to;
  return s.start < to && s.end > from;
}

bool isLong(const PlannerSpan& s) { return s.start.secsTo(s.end) >= kDaySeconds; }

QString englishDayName(int dayOfWeek) {
  return QLocale(QLocale::English).dayName(dayOfWeek, QLocale::LongFormat);
}

}  // namespace

int plannerMinutesPerRow(int timeScale) {
  static constexpr int kMinutes[] = {60, 30, 20, 15, 10, 6, 5, 4, 3, 2, 1};
  if (timeScale < 0 || timeScale > 10) return 60;
  return kMinutes[timeScale];
}

std::optional<QDateTime> plannerLocalTime(const std::optional<FileTime>& t) {
  if (!t) return std::nullopt;
  const auto secs = usableUnixSeconds(*t);
  if (!secs) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(*secs, Qt::UTC).toLocalTime();
}

PlannerSpan plannerSpan(const PlannerItem& item) {
  PlannerSpan span;
  span.subject = item.subject;
  const auto start = plannerLocalTime(item.start);
  if (!start) return span;
  span.placed = true;
  span.start = *start;
  const auto end = plannerLocalTime(item.end);
  span.end = end && *end >= *start ? *end : *start;
  return span;
}

std::vector<QDate> PlannerLayout::periodDays(const PlannerSettings& settings, QDate anchor, int dayCount) {
  std::vector<QDate> days;
  switch (settings.type) {
    case PlannerType::Day:
      for (int i = 0; i < std::clamp(dayCount, 1, 7); ++i) days.push_back(anchor.addDays(i));
      break;
    case PlannerType::WorkWeek: {
      // Monday to Friday of the week (by the first day) that holds the anchor.
      const QDate start = weekStartOf(anchor, settings.firstDayOfWeek);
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
      return anchor.addDays(static_cast<qint64>(std::clamp(dayCount, 1, 7)) * direction);
    case PlannerType::WorkWeek:
    case PlannerType::Week:
      return anchor.addDays(7 * direction);
    case PlannerType::Month:
      return QDate(anchor.year(), anchor.month(), 1).addMonths(direction);
  }
  return anchor;
}

int PlannerLayout::gridY(int minute) const {
  return grid.top() - scrollY + (minute - firstMinute) * rowHeight / std::max(1, minutesPerRow);
}

namespace {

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
    return a.from != b.from ? a.from < b.from : (a.to != b.to ? a.to > b.to : a.item < b.item);
  });
  size_t runStart = 0;
  int runEnd = -1;
  std::vector<int> columnEnds;
  auto closeRun = [&](size_t end) {
    for (size_t i = runStart; i < end; ++i) segs[i].columns = static_cast<int>(columnEnds.size());
  };
  for (size_t i = 0; i < segs.size(); ++i) {
    if (segs[i].from >= runEnd) {
      closeRun(i);
      runStart = i;
      columnEnds.clear();
    }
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
  closeRun(segs.size());
}

// The lines of one day box: every item that touches the day, by start.
void addLines(PlannerLayout& out, PlannerLayout::DayCell& cell, const std::vector<PlannerSpan>& spans,
              const PlannerMetrics& m, bool showEnd, const QString& separator) {
  std::vector<int> items;
  for (size_t i = 0; i < spans.size(); ++i)
    if (touchesDay(spans[i], cell.date)) items.push_back(static_cast<int>(i));
  std::stable_sort(items.begin(), items.end(), [&](int a, int b) { return spans[a].start < spans[b].start; });
  const int lineStep = m.lineHeight + 2;
  const int top = cell.header.bottom() + 2;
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
    if (isLong(s)) {
      box.text = s.subject;
    } else {
      QString times = hhmm(s.start);
      if (showEnd) times += separator + hhmm(s.end);
      box.text = times + QLatin1Char(' ') + s.subject;
    }
    out.boxes.push_back(std::move(box));
  }
  if (shown < items.size()) {
    cell.more = true;
    const int side = std::min(cell.header.height(), 12);
    cell.moreMark = QRect(cell.header.right() - side - 2, cell.header.top() + (cell.header.height() - side) / 2,
                          side, side);
  }
}

void layOutGrid(PlannerLayout& out, const std::vector<PlannerSpan>& spans, const PlannerSettings& s, QSize vp,
                const PlannerMetrics& m, int scrollY) {
  const int n = static_cast<int>(out.days.size());
  const int left = m.timeColumnWidth;
  const int colW = std::max(1, (vp.width() - left) / std::max(1, n));
  auto colX = [&](int i) { return left + i * colW; };
  auto dayIndex = [&](QDate d) { return static_cast<int>(out.days.front().daysTo(d)); };

  const int headerH = m.lineHeight + 6;
  out.dayNameRow = QRect(left, 0, colW * n, headerH);
  for (int i = 0; i < n; ++i) {
    out.dayNameCells.emplace_back(colX(i), 0, colW, headerH);
    out.dayNames.push_back(QLocale(QLocale::English).toString(out.days[i], QStringLiteral("ddd MM/dd")));
  }

  // The band: items of 24 hours or more, each in the first lane free over its days.
  struct BandItem { int item, a, b, lane; };
  std::vector<BandItem> bandItems;
  const QDateTime periodFrom = midnight(out.days.front());
  const QDateTime periodTo = midnight(out.days.back().addDays(1));
  for (size_t i = 0; i < spans.size(); ++i) {
    const PlannerSpan& sp = spans[i];
    if (!sp.placed || !isLong(sp) || sp.start >= periodTo || sp.end <= periodFrom) continue;
    const int a = std::max(0, dayIndex(sp.start.date()));
    int b = dayIndex(sp.end.date());
    if (sp.end.time() == QTime(0, 0)) --b;  // ends at midnight: the day before is its last
    bandItems.push_back({static_cast<int>(i), a, std::clamp(b, a, n - 1), 0});
  }
  std::vector<std::vector<bool>> lanes;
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
  const int bandH = static_cast<int>(std::max<size_t>(1, lanes.size())) * laneStep + 4;
  out.band = QRect(left, headerH, colW * n, bandH);
  for (const BandItem& bi : bandItems) {
    PlannerLayout::Box box;
    box.item = bi.item;
    box.kind = PlannerLayout::BoxKind::Band;
    box.day = out.days[bi.a];
    box.rect = QRect(colX(bi.a) + 2, out.band.top() + 2 + bi.lane * laneStep, (bi.b - bi.a + 1) * colW - 4,
                     m.lineHeight + 2);
    box.clip = out.band;
    out.boxes.push_back(box);
  }

  // The time grid.
  const int firstHour = std::clamp(s.firstHour, 0, 23);
  const int lastHour = std::clamp(s.lastHour, firstHour, 23);
  out.minutesPerRow = plannerMinutesPerRow(s.timeScale);
  out.firstMinute = firstHour * 60;
  const int lastMinute = (lastHour + 1) * 60;
  const int rowCount = (lastMinute - out.firstMinute + out.minutesPerRow - 1) / out.minutesPerRow;
  out.rowHeight = m.lineHeight + 6;
  out.gridHeight = rowCount * out.rowHeight;
  const int top = headerH + bandH;
  out.grid = QRect(left, top, colW * n, std::max(0, vp.height() - top));
  out.timeColumn = QRect(0, top, left, out.grid.height());
  out.scrollY = std::clamp(scrollY, 0, std::max(0, out.gridHeight - out.grid.height()));
  for (int r = 0; r < rowCount; ++r) {
    const int minute = out.firstMinute + r * out.minutesPerRow;
    out.rows.push_back({minute, out.gridY(minute)});
  }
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
    for (size_t k = 0; k < spans.size(); ++k) {
      const PlannerSpan& sp = spans[k];
      if (!touchesDay(sp, cell.date) || isLong(sp)) continue;
      const int from = minutesInto(cell.date, sp.start);
      const int to = sp.end.date() > cell.date ? 24 * 60 : minutesInto(cell.date, sp.end);
      // Outside the visible hours: kept at the nearer edge, one row high at least.
      const int shownFrom = std::clamp(from, out.firstMinute, lastMinute - out.minutesPerRow);
      const int shownTo = std::max(std::min(to, lastMinute), shownFrom + out.minutesPerRow);
      segs.push_back({static_cast<int>(k), shownFrom, shownTo});
    }
    placeSideBySide(segs);
    for (const Segment& seg : segs) {
      const int w = colW / seg.columns;
      PlannerLayout::Box box;
      box.item = seg.item;
      box.kind = PlannerLayout::BoxKind::Timed;
      box.day = cell.date;
      const int y0 = out.gridY(seg.from);
      box.rect = QRect(colX(i) + seg.column * w + 1, y0, std::max(1, w - 3), out.gridY(seg.to) - y0 - 1);
      box.clip = cell.rect;
      out.boxes.push_back(box);
    }
  }
}

void layOutWeek(PlannerLayout& out, const std::vector<PlannerSpan>& spans, const PlannerSettings& s, QSize vp,
                const PlannerMetrics& m) {
  const int w = vp.width() / 2;
  const int h = vp.height() / 3;
  const QLocale english(QLocale::English);
  for (int i = 0; i < 7; ++i) {
    QRect r;
    if (i < 3) r = QRect(0, i * h, w, h);
    else if (i < 5) r = QRect(w, (i - 3) * h, vp.width() - w, h);
    else if (i == 5) r = QRect(w, 2 * h, vp.width() - w, h / 2);
    else r = QRect(w, 2 * h + h / 2, vp.width() - w, h - h / 2);
    PlannerLayout::DayCell cell;
    cell.date = out.days[i];
    cell.rect = r;
    cell.header = QRect(r.left(), r.top(), r.width(), m.lineHeight + 4);
    addLines(out, cell, spans, m, s.weekShowEndTime, QStringLiteral("\u2013"));
    out.cells.push_back(cell);
  }
}

void layOutMonth(PlannerLayout& out, const std::vector<PlannerSpan>& spans, const PlannerSettings& s, QSize vp,
                 const PlannerMetrics& m) {
  const bool compress = s.monthCompressWeekend;
  const int columns = compress ? 6 : 7;
  const int left = m.captionWidth;
  const int colW = std::max(1, (vp.width() - left) / columns);
  const int nameH = m.lineHeight + 6;
  out.dayNameRow = QRect(left, 0, colW * columns, nameH);
  for (int c = 0; c < columns; ++c) {
    out.dayNameCells.emplace_back(left + c * colW, 0, colW, nameH);
    const int dow = out.days[c].dayOfWeek();
    out.dayNames.push_back(compress && c == 5 ? QStringLiteral("Sat/Sun") : englishDayName(dow));
  }
  const int weeks = static_cast<int>(out.days.size() / 7);
  const int rowH = std::max(1, (vp.height() - nameH) / std::max(1, weeks));
  for (int wk = 0; wk < weeks; ++wk) {
    const int y = nameH + wk * rowH;
    out.weekCaptions.push_back({out.days[wk * 7], QRect(0, y, left, rowH)});
    for (int d = 0; d < 7; ++d) {
      QRect r;
      if (compress && d >= 5) {
        const int half = rowH / 2;
        r = d == 5 ? QRect(left + 5 * colW, y, colW, half) : QRect(left + 5 * colW, y + half, colW, rowH - half);
      } else {
        r = QRect(left + d * colW, y, colW, rowH);
      }
      PlannerLayout::DayCell cell;
      cell.date = out.days[wk * 7 + d];
      cell.rect = r;
      cell.header = QRect(r.left(), r.top(), r.width(), m.lineHeight + 2);
      addLines(out, cell, spans, m, s.monthShowEndTime, QStringLiteral(" "));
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
  switch (settings.type) {
    case PlannerType::Day:
    case PlannerType::WorkWeek:
      layOutGrid(out, spans, settings, viewport, metrics, scrollY);
      break;
    case PlannerType::Week:
      layOutWeek(out, spans, settings, viewport, metrics);
      break;
    case PlannerType::Month:
      layOutMonth(out, spans, settings, viewport, metrics);
      break;
  }
  return out;
}

PlannerLayout::Hit PlannerLayout::hitTest(QPoint p) const {
  Hit hit;
  // Later boxes are painted over earlier ones.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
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
    const int w = std::max(1, band.width() / static_cast<int>(cells.size()));
    hit.kind = HitKind::Empty;
    hit.date = days[std::clamp((p.x() - band.left()) / w, 0, static_cast<int>(days.size()) - 1)];
  }
  return hit;
}

}  // namespace qm::ui
