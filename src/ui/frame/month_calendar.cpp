/*
 * Extends Qt's month calendar with its own set of picked days, kept apart from Qt's single
 * selected date. Clicks go through `pickDay` with the live keyboard modifiers. Each change
 * repaints the cells and emits the earliest and latest picked day. `paintCell` draws every cell
 * from the object's state: picked days highlighted, planner days tinted, marked days bold and
 * underlined, today outlined. The planner range and the marks only change drawing, never the
 * picked set.
 */
#include "ui/frame/month_calendar.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTextCharFormat>

namespace qm::ui {

MonthCalendar::MonthCalendar(QWidget* parent) : QCalendarWidget(parent) {
  setObjectName(QStringLiteral("monthCalendar"));
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  connect(this, &QCalendarWidget::clicked, this,
          [this](QDate day) { pickDay(day, QApplication::keyboardModifiers()); });
  colourWeekend();
}

void MonthCalendar::colourWeekend() {
  QTextCharFormat weekend;
  // `BrightText` of the current palette. `changeEvent` reapplies it when the palette changes,
  // because the format holds a fixed colour.
  weekend.setForeground(palette().color(QPalette::BrightText));
  for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) setWeekdayTextFormat(day, weekend);
}

void MonthCalendar::changeEvent(QEvent* event) {
  QCalendarWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) colourWeekend();
}

void MonthCalendar::pickDay(QDate day, Qt::KeyboardModifiers modifiers) {
  if (!day.isValid()) return;
  // With no anchor yet, a Shift-click falls through to the Ctrl or plain branch. For example, with
  // anchor 3 March, Shift-click on 1 March picks 1 to 3 March. Adding Ctrl keeps the days already
  // picked. The anchor is not moved.
  if (modifiers & Qt::ShiftModifier && m_anchor.isValid()) {
    const QDate from = std::min(m_anchor, day);
    const QDate to = std::max(m_anchor, day);
    if (!(modifiers & Qt::ControlModifier)) m_picked.clear();
    // The run stops once the set holds `kMaxDays` days.
    for (QDate d = from; d <= to && m_picked.size() < kMaxDays; d = d.addDays(1)) m_picked.insert(d);
  } else if (modifiers & Qt::ControlModifier) {
    // Ctrl-click toggles the day. A day is added only while the set is under `kMaxDays`.
    if (m_picked.erase(day) == 0 && m_picked.size() < kMaxDays) m_picked.insert(day);
    m_anchor = day;
  } else {
    m_picked = {day};
    m_anchor = day;
  }
  updateCells();
  report();
}

void MonthCalendar::clearPicked() {
  if (m_picked.empty()) return;
  m_picked.clear();
  // The anchor goes too, so a later Shift-click starts a fresh run.
  m_anchor = QDate();
  updateCells();
  report();
}

void MonthCalendar::showPlannerRange(QDate first, QDate last, QDate anchor) {
  m_shownFirst = first;
  m_shownLast = last;
  if (anchor.isValid()) {
    // Only a valid anchor turns the page. The range alone just changes the tint.
    setCurrentPage(anchor.year(), anchor.month());
    // The selection only moves the keyboard's day; picked days are ours.
    const QSignalBlocker block(this);
    setSelectedDate(anchor);
  }
  updateCells();
}

void MonthCalendar::setMarkedDates(const std::vector<QDate>& days) {
  m_marked = std::set<QDate>(days.begin(), days.end());
  updateCells();
}

void MonthCalendar::clearMarks() {
  m_marked.clear();
  updateCells();
}

void MonthCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
  // Both branches save the painter so the single `restore` at the end matches.
  const bool picked = m_picked.count(date) != 0;
  if (picked) {
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Highlight));
    painter->setPen(palette().color(QPalette::HighlightedText));
  } else {
    painter->save();
    // Days outside the month on show get the placeholder colour so the adjoining months' days
    // stand back.
    const bool inPlanner = m_shownFirst.isValid() && date >= m_shownFirst && date <= m_shownLast;
    painter->fillRect(rect, inPlanner ? palette().color(QPalette::AlternateBase) : palette().color(QPalette::Base));
    painter->setPen(date.month() == monthShown() ? palette().color(QPalette::Text)
                                                 : palette().color(QPalette::PlaceholderText));
  }
  QFont font = painter->font();
  const bool marked = m_marked.count(date) != 0;
  font.setBold(marked);
  font.setUnderline(marked);
  painter->setFont(font);
  // Today is outlined in the current pen: the highlighted-text colour on a picked day, else the
  // text colour.
  if (date == QDate::currentDate()) painter->drawRect(rect.adjusted(0, 0, -1, -1));
  painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
  painter->restore();
}

void MonthCalendar::report() {
  // The set is ordered, so its first and last elements are the earliest and latest days.
  if (m_picked.empty())
    Q_EMIT rangePicked(QDate(), QDate());
  else
    Q_EMIT rangePicked(*m_picked.begin(), *m_picked.rbegin());
}

}  // namespace qm::ui
