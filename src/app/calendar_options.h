// The planner's settings, handed to the calendar views.
#pragma once

namespace qm::app {

struct CalendarOptions {
  int viewType = 3;         // 0 day, 1 work week, 2 week, 3 month (from the calendarView setting)
  int firstDayOfWeek = -1;  // Qt::DayOfWeek 1..7; -1 takes the locale's
  double workHourFirst = 9.0;
  double workHourLast = 18.0;
  int viewHourFirst = 0;
  int viewHourLast = 23;
  friend bool operator==(const CalendarOptions&, const CalendarOptions&) = default;
};

}  // namespace qm::app
