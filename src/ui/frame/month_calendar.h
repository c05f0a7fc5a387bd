// The month calendar of the navigation pane's calendar page: days picked
// with Ctrl-click (one more day) and Shift-click (the run of days from the
// last one picked), not necessarily contiguous, up to kMaxDays; and marked
// days (the open calendar folder's appointment starts) drawn in bold.  Every
// change of the picked days reports their earliest and latest day.  The
// days the planner shows are tinted, and the calendar turns to their month.
#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <set>
#include <vector>

namespace qm::ui {

class MonthCalendar final : public QCalendarWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxDays = 32767;

  explicit MonthCalendar(QWidget* parent = nullptr);

  // A click on `day` with these modifiers (the mouse handler's work).
  void pickDay(QDate day, Qt::KeyboardModifiers modifiers);
  void clearPicked();
  const std::set<QDate>& pickedDays() const { return m_picked; }

  // The planner shows these days (`anchor` is the day it was moved to: its
  // month is the one turned to).
  void showPlannerRange(QDate first, QDate last, QDate anchor);
  QDate shownFirst() const { return m_shownFirst; }
  QDate shownLast() const { return m_shownLast; }

  void setMarkedDates(const std::vector<QDate>& days);
  void clearMarks();
  const std::set<QDate>& markedDates() const { return m_marked; }

 Q_SIGNALS:
  // Earliest and latest picked day; both null when none is picked.
  void rangePicked(QDate earliest, QDate latest);

 protected:
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
  void changeEvent(QEvent* event) override;

 private:
  // Saturday's and Sunday's names in the palette's warning colour: the
  // desktop's pure red is under 4.5:1 on white and on the dark themes.
  void colourWeekend();
  void report();

  std::set<QDate> m_picked;
  std::set<QDate> m_marked;
  QDate m_anchor;
  QDate m_shownFirst;
  QDate m_shownLast;
};

}  // namespace qm::ui
