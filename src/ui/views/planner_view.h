// The calendar planner: one folder's appointments in a day (1 to 7 days),
// work-week, week or month view.  Read-only: appointments are shown and
// opened, never created, moved or resized.  The geometry is PlannerLayout's;
// this widget paints it, scrolls the time grid, shows tool tips and turns
// double-clicks and keys into requests.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QDate>
#include <QPalette>
#include <cstdint>
#include <vector>

#include "ui/views/planner_layout.h"

namespace qm::ui {

// The planner's colours in a palette: the classic yellow paper under a light
// palette, the palette's own field, window and selection colours under a dark
// one.  Every text is drawn on one of these backgrounds at 4.5:1 or more.
struct PlannerColours {
  QColor background;  // outside the working hours, the grid's surround
  QColor workHours;
  QColor lines;
  QColor hourLines;
  QColor header;  // day names, week captions, cell headers
  QColor band;    // the all-day band above the grid
  QColor today;   // today's header
  QColor todayText;
  QColor days;        // week and month views: the days' paper
  QColor otherMonth;  // month view: days of the neighbouring months
  QColor box;         // an appointment's box
  QColor boxBorder;
  QColor selected;  // the chosen appointment's line or frame
  QColor selectedText;
  QColor durationBar;
  QColor text;
};
PlannerColours plannerColours(const QPalette& palette);

// Each text colour the planner draws on a background, for the contrast check:
// what it is, the text and the background.
struct PlannerColourPair {
  const char* what;
  QColor text;
  QColor background;
};
std::vector<PlannerColourPair> plannerColourPairs(const PlannerColours& colours);

class PlannerView final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit PlannerView(QWidget* parent = nullptr);

  // The settings of every later layout; a different type emits typeChanged.
  void setSettings(const PlannerSettings& settings);
  const PlannerSettings& settings() const { return m_settings; }
  // Tool tips over appointments while not 0.
  void setToolTipMode(int mode) { m_toolTipMode = mode; }

  // A folder's appointments, replacing what was shown: the planner moves to
  // the earliest start (today when none has one), lays out once and reports
  // the start days.
  void setItems(std::vector<PlannerItem> items);
  void clear();
  const std::vector<PlannerItem>& items() const { return m_items; }

  PlannerType type() const { return m_settings.type; }
  void setType(PlannerType type);
  QDate date() const { return m_date; }
  void setDate(QDate date);
  int dayCount() const { return m_dayCount; }
  // A range chosen in the month calendar: more than 7 days shows the month
  // view, fewer the day view over the range.  Reports no periodChanged, so
  // that the calendar does not echo it back.
  void showRange(QDate first, QDate last);
  // The previous (-1) or next (+1) period.
  void step(int direction);
  // What the planner shows, as its title says it: "September 2011",
  // "Week 38, 2011", "Wednesday, 14 July 2011" or "12 – 14 July 2011".
  QString title() const;
  // The last load found nothing in today's month and moved to the month of
  // the start nearest to today (cleared by any later move).
  bool movedToNearestItems() const { return m_movedToNearest; }

  int selectedItem() const { return m_selected; }
  const PlannerLayout& currentLayout() const { return m_layout; }
  // Where a time of day is in the grid, for a caller that wants it at the top.
  void scrollToMinute(int minute);

 Q_SIGNALS:
  void typeChanged(int type);
  // The days the planner shows changed by its own doing (keys, dates, loads).
  void periodChanged(QDate first, QDate last);
  // The start days of a load's appointments (empty for a folder without any).
  void appointmentDaysChanged(const QList<QDate>& days);
  // Double-click, or Enter on the selected appointment.
  void openRequested(std::uint64_t nodeId);
  // The shown days or the type changed, by whatever cause (for the title).
  void shownChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void relayout();
  void announcePeriod();
  void openSelected();
  void selectNext(int direction);
  PlannerMetrics metrics() const;
  void paintGrid(class QPainter& p);
  void paintBoxes(QPainter& p);
  void paintCells(QPainter& p);
  void paintCaptions(QPainter& p);

  PlannerSettings m_settings;
  int m_toolTipMode = 2;
  std::vector<PlannerItem> m_items;
  std::vector<PlannerSpan> m_spans;
  QDate m_date;
  int m_dayCount = 1;
  int m_selected = -1;
  bool m_movedToNearest = false;
  int m_wheelDelta = 0;
  PlannerLayout m_layout;
  std::vector<QDate> m_shownDays;
  PlannerType m_shownType = PlannerType::Month;
  bool m_shownMoved = false;
  PlannerColours m_colours;
};

}  // namespace qm::ui
