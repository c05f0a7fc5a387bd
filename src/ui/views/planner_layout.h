// The calendar planner's geometry, kept apart from any widget: which days a
// period shows, where each appointment sits and what lies under a point.
// Four types: day (1 to 7 days side by side over a time grid), work week
// (Monday to Friday over the grid), week (seven day boxes, Saturday and
// Sunday sharing one) and month (week rows under a day-name row, a caption
// column at the left).  All rectangles are in viewport coordinates.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_time.h"

namespace qm::ui {

// One appointment as the planner needs it; times are stored UTC FILETIMEs.
struct PlannerItem {
  std::uint64_t nodeId = 0;  // 0: no item behind it (opens nothing)
  std::optional<FileTime> start;
  std::optional<FileTime> end;
  QString subject;
  QString location;
};

enum class PlannerType { Day = 0, WorkWeek = 1, Week = 2, Month = 3 };

// The planner's settings (the calendar options, plus the week and month
// switches the options dialog does not offer).
struct PlannerSettings {
  PlannerType type = PlannerType::Month;
  Qt::DayOfWeek firstDayOfWeek = Qt::Monday;
  double workStart = 9.0;  // hours
  double workEnd = 18.0;
  int firstHour = 0;  // the day and work-week grids show firstHour:00 .. lastHour:59
  int lastHour = 23;
  int timeScale = 0;  // 0: rows of 60 minutes; 1..10: 30, 20, 15, 10, 6, 5, 4, 3, 2, 1
  bool weekShowEndTime = true;
  bool monthShowEndTime = true;
  bool monthCompressWeekend = true;
};

// Minutes per grid row for a time-scale code; unknown codes give 60.
int plannerMinutesPerRow(int timeScale);

// A stored time in local time, by the zone rule of that date; empty when
// absent or beyond what a date can show.
std::optional<QDateTime> plannerLocalTime(const std::optional<FileTime>& t);

// An item's local span: no start → not placed; no end, or an end before the
// start → zero length.
struct PlannerSpan {
  bool placed = false;
  QDateTime start;
  QDateTime end;
  QString subject;
  // start and end in milliseconds since 1970, when known (plannerSpan sets
  // them; the layout computes them otherwise).
  std::optional<std::pair<qint64, qint64>> msecs;
};
PlannerSpan plannerSpan(const PlannerItem& item);

// A month week's caption for the bar at its left, to be drawn in `font`
// within `room` pixels: "Sep 5 - Sep 11" where it fits; else a week within
// one month names it once ("Sep 5 - 11"); else the font shrinks, down to
// four fifths of its size; only then is the caption cut with "…". `font`
// is set to the one to draw it in.
QString plannerWeekCaption(QDate weekStart, QFont& font, int room);

// Sizes the painter measures from its font.
struct PlannerMetrics {
  int lineHeight = 16;       // one text line
  int timeColumnWidth = 56;  // the hour labels left of the grid
  int captionWidth = 22;     // the month view's week captions
};

class PlannerLayout {
 public:
  enum class HitKind { None, Appointment, DayNameRow, WeekCaption, Empty };
  struct Hit {
    HitKind kind = HitKind::None;
    int item = -1;  // index into the spans, for an appointment
    QDate date;     // the day under the point, when there is one
  };

  enum class BoxKind { Timed, Band, Line };
  struct Box {
    int item = -1;
    BoxKind kind = BoxKind::Timed;
    QDate day;     // the day it is drawn in (the first day, for the band)
    QRect rect;    // may reach outside `clip` in the scrolled grid
    QRect clip;    // what may be painted of it
    QString text;  // week and month lines: "start–end subject" or "start end subject"
  };

  struct DayCell {
    QDate date;
    QRect rect;         // the whole cell (grid column, week box half, month cell)
    QRect header;       // the date strip
    bool more = false;  // month and week: lines left out for lack of room
    QRect moreMark;
  };

  struct WeekCaption {
    QDate weekStart;
    QRect rect;
  };

  struct GridRow {
    int minute = 0;  // minutes after midnight
    int y = 0;
  };

  // The days a period shows, in order.  `dayCount` (1..7) is the day view's
  // span; the other types take their span from `anchor`.
  static std::vector<QDate> periodDays(const PlannerSettings& settings, QDate anchor, int dayCount);
  // The anchor one period before (-1) or after (+1).
  static QDate stepPeriod(const PlannerSettings& settings, QDate anchor, int dayCount, int direction);

  // Lays `spans` out over the period.  `scrollY` moves the time grid of the
  // day and work-week types; the other types do not scroll.
  static PlannerLayout compute(const std::vector<PlannerSpan>& spans, const PlannerSettings& settings, QDate anchor,
                               int dayCount, QSize viewport, const PlannerMetrics& metrics, int scrollY = 0);

  Hit hitTest(QPoint p) const;

  // The y of a time of day in the scrolled grid (day and work week).
  int gridY(int minute) const;

  PlannerType type = PlannerType::Month;
  std::vector<QDate> days;
  std::vector<DayCell> cells;
  std::vector<Box> boxes;
  std::vector<WeekCaption> weekCaptions;  // month
  QRect dayNameRow;                       // the names above the days (all types but week)
  std::vector<QRect> dayNameCells;        // one per column
  std::vector<QString> dayNames;
  // Day and work week:
  QRect band;          // appointments of 24 hours or more
  QRect grid;          // the visible part of the time grid
  QRect timeColumn;    // hour labels
  int gridHeight = 0;  // the whole grid, scrolled or not
  int rowHeight = 0;
  int firstMinute = 0;
  int minutesPerRow = 60;
  std::vector<GridRow> rows;
  std::vector<QRect> workHours;  // the working hours of each day column
  int scrollY = 0;
};

}  // namespace qm::ui
