/*
 * Draws and drives the calendar planner in a scroll area. setItems turns items into spans and
 * picks the anchor date; every change of settings, date, size or scroll goes through relayout,
 * which recomputes a PlannerLayout and matches the vertical scroll bar to it. Painting reads
 * m_layout, m_items, m_spans and m_selected, and mouse, keys and tooltips ask the same layout's
 * hitTest, so m_spans must stay index-aligned with m_items, because each box's item indexes both.
 * Signals report the shown period, type changes, the days with appointments and open requests for
 * items that have a node id.
 */
#include "ui/views/planner_view.h"

#include "ui/views/view_dates.h"
#include "ui/views/window_themes.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace qm::ui {

namespace {

QString timeText(const QDateTime& t) { return t.time().toString(QStringLiteral("HH:mm")); }

}  // namespace

PlannerColours plannerColours(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  PlannerColours c;
  c.selected = palette.color(QPalette::Active, QPalette::Highlight);
  c.selectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
  c.text = text;
  // A light field (lightness of at least 128 out of 255) gets the fixed paper colours; darker
  // palettes get shades derived from the palette below.
  if (base.lightness() >= 128) {
    // Yellow paper, darker outside the working hours, orange for today.
    c.background = QColor(0xFF, 0xDF, 0x86);
    c.workHours = QColor(0xFF, 0xF2, 0xC8);
    c.lines = QColor(0xC8, 0xA6, 0x4A);
    c.hourLines = QColor(0xA8, 0x86, 0x2A);
    c.header = QColor(0xF4, 0xCB, 0x5E);
    c.band = c.header.lighter(110);
    c.today = QColor(0xF0, 0xA0, 0x30);
    c.todayText = text;
    c.days = c.background;
    c.otherMonth = QColor(0xF2, 0xD3, 0x7A);
    c.box = base;
    c.boxBorder = QColor(0x80, 0x80, 0x80);
    c.durationBar = QColor(0x80, 0x00, 0x80);
    return c;
  }
  // The field colour for the working hours and this month's days; around
  // them and in the headers, the window colour raised towards the text; the
  // lines mixed from the text and the field.
  c.background = mixedColour(text, window, 0.07);
  c.workHours = base;
  c.lines = mixedColour(text, base, 0.22);
  c.hourLines = mixedColour(text, base, 0.38);
  c.header = mixedColour(text, window, 0.16);
  c.band = mixedColour(text, window, 0.11);
  // In dark palettes, today is marked with the selection colours.
  c.today = c.selected;
  c.todayText = c.selectedText;
  c.days = base;
  c.otherMonth = c.background;
  c.box = mixedColour(text, base, 0.14);
  c.boxBorder = mixedColour(text, base, 0.45);
  c.durationBar = QColor(0xC0, 0x80, 0xE0);
  return c;
}

std::vector<PlannerColourPair> plannerColourPairs(const PlannerColours& c) {
  // Each entry names a text colour with the fill it is drawn on, matching the fills the paint
  // methods use.
  return {{"planner time column", c.text, c.background},
          {"planner working hours", c.text, c.workHours},
          {"planner day names", c.text, c.header},
          {"planner all-day band", c.text, c.band},
          {"planner today", c.todayText, c.today},
          {"planner days", c.text, c.days},
          {"planner other month", c.text, c.otherMonth},
          {"planner appointment", c.text, c.box},
          {"planner selected line", c.selectedText, c.selected}};
}

// The anchor starts at today until setDate, setItems or a step moves it.
PlannerView::PlannerView(QWidget* parent) : QAbstractScrollArea(parent), m_date(QDate::currentDate()) {
  setFocusPolicy(Qt::StrongFocus);
  // Only the time grid scrolls, and only vertically.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setFrameShape(QFrame::NoFrame);
  setMinimumSize(240, 160);
}

PlannerMetrics PlannerView::metrics() const {
  const QFontMetrics fm(font());
  PlannerMetrics m;
  m.lineHeight = fm.height();
  // The time column fits "00:00" plus 14 pixels of padding.
  m.timeColumnWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 14;
  m.captionWidth = fm.height() + 6;
  return m;
}

void PlannerView::setSettings(const PlannerSettings& settings) {
  const PlannerType before = m_settings.type;
  m_settings = settings;
  // Relayout comes before the signal so listeners already see the new layout; unlike setType, this
  // does not scroll to the working hours or announce the period.
  relayout();
  if (before != m_settings.type) Q_EMIT typeChanged(static_cast<int>(m_settings.type));
}

void PlannerView::setType(PlannerType type) {
  if (type == m_settings.type) return;
  m_settings.type = type;
  // Only the day view spans several days; the other types reset the span to one.
  if (type != PlannerType::Day) m_dayCount = 1;
  relayout();
  // Scrolls after relayout, because scrollToMinute reads firstMinute and rowHeight from the layout
  // of the new type.
  if (type == PlannerType::Day || type == PlannerType::WorkWeek)
    scrollToMinute(static_cast<int>(m_settings.workStart * 60));
  Q_EMIT typeChanged(static_cast<int>(type));
  announcePeriod();
}

void PlannerView::setDate(QDate date) {
  if (!date.isValid()) return;
  m_date = date;
  m_movedToNearest = false;
  relayout();
  announcePeriod();
}

void PlannerView::showRange(QDate first, QDate last) {
  if (!first.isValid() || !last.isValid()) return;
  if (last < first) std::swap(first, last);
  const qint64 days = first.daysTo(last) + 1;
  // More than seven days shows the month of the first date; otherwise the day view shows exactly
  // that many days. Example: a range of 3 days gives a 3-day view, a range of 10 the month of its
  // first day.
  const PlannerType type = days > 7 ? PlannerType::Month : PlannerType::Day;
  m_date = first;
  m_movedToNearest = false;
  m_dayCount = days > 7 ? 1 : static_cast<int>(days);
  if (type != m_settings.type) {
    m_settings.type = type;
    relayout();
    if (type == PlannerType::Day) scrollToMinute(static_cast<int>(m_settings.workStart * 60));
    Q_EMIT typeChanged(static_cast<int>(type));
  } else {
    relayout();
  }
}

void PlannerView::step(int direction) {
  // The day view moves by its day count, the weeks by seven days, and the month lands on the next
  // or previous month's first day.
  m_date = PlannerLayout::stepPeriod(m_settings, m_date, m_dayCount, direction);
  m_movedToNearest = false;
  relayout();
  announcePeriod();
}

void PlannerView::setItems(std::vector<PlannerItem> items) {
  m_items = std::move(items);
  m_spans.clear();
  m_spans.reserve(m_items.size());
  // The selection is an index into the old items, so it is dropped.
  m_selected = -1;
  std::set<QDate> startDays;
  for (const PlannerItem& item : m_items) {
    m_spans.push_back(plannerSpan(item));
    const PlannerSpan& s = m_spans.back();
    if (s.placed) startDays.insert(s.start.date());
  }
  // Today when its month holds an appointment; else the start nearest to
  // today (the earlier of two as near), and the title says why.
  const QDate today = QDate::currentDate();
  m_date = today;
  m_movedToNearest = false;
  if (!startDays.empty()) {
    // The first start day on or after today.
    const auto after = startDays.lower_bound(today);
    QDate nearest;
    if (after == startDays.end())
      nearest = *std::prev(after);
    else if (after == startDays.begin())
      nearest = *after;
    else
      nearest = std::prev(after)->daysTo(today) <= today.daysTo(*after) ? *std::prev(after) : *after;
    // The anchor moves only when the nearest start lies in another month; a start in today's month
    // keeps today.
    if (nearest.year() != today.year() || nearest.month() != today.month()) {
      m_date = nearest;
      m_movedToNearest = true;
    }
  }
  m_dayCount = 1;
  relayout();
  if (m_settings.type == PlannerType::Day || m_settings.type == PlannerType::WorkWeek)
    scrollToMinute(static_cast<int>(m_settings.workStart * 60));
  // The set yields the days in ascending order, each once.
  Q_EMIT appointmentDaysChanged(QList<QDate>(startDays.begin(), startDays.end()));
  announcePeriod();
}

void PlannerView::clear() {
  m_items.clear();
  m_spans.clear();
  m_selected = -1;
  // The anchor date and type are kept; only the items and selection go.
  m_movedToNearest = false;
  relayout();
}

QString PlannerView::title() const {
  const QLocale locale;
  const QDate first = m_layout.days.empty() ? m_date : m_layout.days.front();
  const QDate last = m_layout.days.empty() ? m_date : m_layout.days.back();
  switch (m_settings.type) {
    case PlannerType::Month: {
      // The month of the anchor, in the locale's stand-alone month name.
      return QStringLiteral("%1 %2").arg(locale.standaloneMonthName(m_date.month()), QString::number(m_date.year()));
    }
    case PlannerType::Week:
    case PlannerType::WorkWeek: {
      int year = 0;
      // The number of the week holding the Thursday on or after the first day, with weekNumber's
      // year, so a week starting late in December can report the next year.
      const int week = first.addDays((Qt::Thursday - first.dayOfWeek() + 7) % 7).weekNumber(&year);
      return QStringLiteral("Week %1, %2").arg(week).arg(year);
    }
    case PlannerType::Day:
      break;
  }
  // A single day in the locale's long date format; a range of days as two short dates.
  if (first == last) return locale.toString(first, QLocale::LongFormat);
  return shortDateText(first) + QStringLiteral(" \u2013 ") + shortDateText(last);
}

void PlannerView::announcePeriod() {
  // An empty layout announces nothing.
  if (!m_layout.days.empty()) Q_EMIT periodChanged(m_layout.days.front(), m_layout.days.back());
}

void PlannerView::scrollToMinute(int minute) {
  if (m_settings.type != PlannerType::Day && m_settings.type != PlannerType::WorkWeek) return;
  // The pixel offset of the minute from the grid's first row, like gridY without its top or
  // scroll; relayout then clamps it through compute.
  const int y = (minute - m_layout.firstMinute) * m_layout.rowHeight / std::max(1, m_layout.minutesPerRow);
  verticalScrollBar()->setValue(std::max(0, y));
  relayout();
}

void PlannerView::relayout() {
  const bool grid = m_settings.type == PlannerType::Day || m_settings.type == PlannerType::WorkWeek;
  const QSize size = viewport()->size();
  // The scroll bar's value feeds compute, which clamps it; the clamped value is written back
  // below.
  m_layout = PlannerLayout::compute(m_spans, m_settings, m_date, m_dayCount, size, metrics(),
                                    grid ? verticalScrollBar()->value() : 0);
  const std::vector<QDate> before = std::exchange(m_shownDays, m_layout.days);
  const PlannerType beforeType = std::exchange(m_shownType, m_settings.type);
  const bool beforeMoved = std::exchange(m_shownMoved, m_movedToNearest);
  // shownChanged fires only when the days, the type or the moved-to-nearest flag actually changed.
  if (before != m_shownDays || beforeType != m_shownType || beforeMoved != m_shownMoved) Q_EMIT shownChanged();
  QScrollBar* bar = verticalScrollBar();
  // Blocks the bar's signals while its range and value are set, so these changes do not call
  // scrollContentsBy and so relayout again.
  const QSignalBlocker block(bar);
  if (grid) {
    bar->setRange(0, std::max(0, m_layout.gridHeight - m_layout.grid.height()));
    bar->setPageStep(std::max(1, m_layout.grid.height()));
    bar->setSingleStep(std::max(1, m_layout.rowHeight));
    bar->setValue(m_layout.scrollY);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  } else {
    bar->setRange(0, 0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  viewport()->update();
}

void PlannerView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// The layout applies the scroll itself, so scrolling only recomputes it.
void PlannerView::scrollContentsBy(int, int) { relayout(); }

// --- Painting ---------------------------------------------------------------

void PlannerView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  // Colours are rebuilt on every paint, so a palette change shows at the next repaint.
  m_colours = plannerColours(palette());
  p.fillRect(viewport()->rect(), m_colours.background);
  if (m_settings.type == PlannerType::Day || m_settings.type == PlannerType::WorkWeek)
    paintGrid(p);
  else
    paintCells(p);
  // Boxes are painted last, over the grid, the cells and the captions.
  paintCaptions(p);
  paintBoxes(p);
}

void PlannerView::paintGrid(QPainter& p) {
  const PlannerColours& c = m_colours;
  const PlannerLayout& l = m_layout;
  p.save();
  // Clipped to the visible grid, so rows scrolled above it do not draw over the band or the day
  // names.
  p.setClipRect(l.grid);
  for (const QRect& r : l.workHours) p.fillRect(r, c.workHours);
  for (const auto& row : l.rows) {
    // Lines on the hour use the stronger colour.
    p.setPen(row.minute % 60 == 0 ? c.hourLines : c.lines);
    p.drawLine(l.grid.left(), row.y, l.grid.right(), row.y);
  }
  p.setPen(c.hourLines);
  for (const auto& cell : l.cells) p.drawLine(cell.rect.left(), l.grid.top(), cell.rect.left(), l.grid.bottom());
  p.restore();

  // Hour labels beside the grid.
  p.save();
  p.setClipRect(l.timeColumn);
  p.setPen(c.text);
  for (const auto& row : l.rows) {
    // With rows shorter than two text lines, only the hours and half hours get labels, and half
    // hours only when a row is 30 minutes or less. Example: with 15-minute rows, 8:00 and 8:30 are
    // labelled, 8:15 and 8:45 not.
    if (row.minute % 60 != 0 && l.rowHeight < 2 * fontMetrics().height()) {
      if (row.minute % 30 != 0 || l.minutesPerRow > 30) continue;
    }
    const QString text = QStringLiteral("%1:%2")
                             .arg(row.minute / 60, 2, 10, QLatin1Char('0'))
                             .arg(row.minute % 60, 2, 10, QLatin1Char('0'));
    p.drawText(QRect(0, row.y, l.timeColumn.width() - 6, l.rowHeight), Qt::AlignRight | Qt::AlignTop, text);
  }
  p.restore();

  // The band above the grid, the day names above the band.
  p.fillRect(l.band, c.band);
  p.setPen(c.hourLines);
  // The line just above the grid separates it from the band.
  p.drawLine(0, l.grid.top() - 1, viewport()->width(), l.grid.top() - 1);
  const QDate today = QDate::currentDate();
  for (size_t i = 0; i < l.dayNameCells.size(); ++i) {
    const QRect r = l.dayNameCells[i];
    p.fillRect(r, l.days[i] == today ? c.today : c.header);
    p.setPen(c.hourLines);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(l.days[i] == today ? c.todayText : c.text);
    p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter,
               fontMetrics().elidedText(l.dayNames[i], Qt::ElideRight, r.width() - 8));
  }
}

void PlannerView::paintCells(QPainter& p) {
  const PlannerColours& c = m_colours;
  const PlannerLayout& l = m_layout;
  const QDate today = QDate::currentDate();
  const bool month = l.type == PlannerType::Month;
  const QLocale english(QLocale::English);
  for (const auto& cell : l.cells) {
    // Month days outside the anchor's month get their own fill.
    p.fillRect(cell.rect, month && cell.date.month() != m_date.month() ? c.otherMonth : c.days);
    p.fillRect(cell.header, cell.date == today ? c.today : c.header);
    p.setPen(c.lines);
    p.drawRect(cell.rect.adjusted(0, 0, -1, -1));
    QString label;
    // Week boxes show the full date; month cells show the month on the first of a month and on the
    // first cell, otherwise just the day number.
    if (!month)
      label = english.toString(cell.date, QStringLiteral("dddd, MMMM d"));
    else if (cell.date.day() == 1 || &cell == &l.cells.front())
      label = english.toString(cell.date, QStringLiteral("MMM d"));
    else
      label = QString::number(cell.date.day());
    p.setPen(cell.date == today ? c.todayText : c.text);
    QFont f = font();
    f.setBold(cell.date == today);
    p.setFont(f);
    // The right 18 pixels of the header stay free for the more-mark.
    p.drawText(cell.header.adjusted(4, 0, -18, 0), (month ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               fontMetrics().elidedText(label, Qt::ElideRight, std::max(0, cell.header.width() - 22)));
    p.setFont(font());
    if (cell.more) {
      // A small downward arrow: lines left out.
      const QRect m = cell.moreMark;
      // A triangle over the mark's middle half, pointing down.
      const QPolygon arrow({QPoint(m.left(), m.top() + m.height() / 4), QPoint(m.right(), m.top() + m.height() / 4),
                            QPoint(m.center().x(), m.bottom() - m.height() / 4)});
      p.setBrush(c.text);
      p.setPen(Qt::NoPen);
      p.drawPolygon(arrow);
      p.setBrush(Qt::NoBrush);
    }
  }
}

void PlannerView::paintCaptions(QPainter& p) {
  const PlannerColours& c = m_colours;
  const PlannerLayout& l = m_layout;
  if (l.type != PlannerType::Month) return;
  for (size_t i = 0; i < l.dayNameCells.size(); ++i) {
    const QRect r = l.dayNameCells[i];
    p.fillRect(r, c.header);
    p.setPen(c.lines);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(c.text);
    p.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(l.dayNames[i], Qt::ElideRight, r.width() - 6));
  }
  // Fills the corner above the caption column.
  p.fillRect(QRect(0, 0, l.dayNameRow.left(), l.dayNameRow.height()), c.header);
  for (const auto& caption : l.weekCaptions) {
    p.fillRect(caption.rect, c.header);
    p.setPen(c.lines);
    p.drawRect(caption.rect.adjusted(0, 0, -1, -1));
    p.save();
    // Turns the text so it runs upwards along the column; the text rectangle therefore swaps the
    // caption's width and height.
    p.translate(caption.rect.left(), caption.rect.bottom());
    p.rotate(-90);
    const QRect textRect(0, 0, caption.rect.height(), caption.rect.width());
    QFont captionFont = font();
    // plannerWeekCaption may shrink captionFont, and the caption is then drawn in it.
    const QString text = plannerWeekCaption(caption.weekStart, captionFont, textRect.width() - 4);
    p.setFont(captionFont);
    p.setPen(c.text);
    p.drawText(textRect, Qt::AlignCenter, text);
    p.restore();
  }
}

void PlannerView::paintBoxes(QPainter& p) {
  const PlannerColours& c = m_colours;
  const QFontMetrics fm(font());
  QFont bold = font();
  bold.setBold(true);
  for (const auto& box : m_layout.boxes) {
    // box.item indexes m_items, which m_spans mirrors.
    const PlannerItem& item = m_items[box.item];
    const bool selected = box.item == m_selected;
    p.save();
    p.setClipRect(box.clip);
    if (box.kind == PlannerLayout::BoxKind::Line) {
      // A line is highlighted across its whole rectangle when selected.
      if (selected) p.fillRect(box.rect, c.selected);
      p.setPen(selected ? c.selectedText : c.text);
      QString text = box.text;
      if (!item.location.isEmpty()) text += QStringLiteral(" (") + item.location + QLatin1Char(')');
      p.drawText(box.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 fm.elidedText(text, Qt::ElideRight, box.rect.width() - 4));
    } else {
      p.fillRect(box.rect, c.box);
      // A 5-pixel duration bar on the left edge; the text starts 8 pixels in, past it.
      p.fillRect(QRect(box.rect.left(), box.rect.top(), 5, box.rect.height()), c.durationBar);
      p.setPen(selected ? QPen(c.selected, 2) : QPen(c.boxBorder));
      p.drawRect(box.rect.adjusted(0, 0, -1, -1));
      const QRect textRect = box.rect.adjusted(8, 1, -3, -1);
      // The text is clipped to both the inner rectangle and the box's clip.
      p.setClipRect(textRect.intersected(box.clip));
      p.setPen(c.text);
      p.setFont(bold);
      const QFontMetrics bfm(bold);
      const QString subject = bfm.elidedText(item.subject, Qt::ElideRight, textRect.width());
      p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, subject);
      p.setFont(font());
      if (!item.location.isEmpty()) {
        // In the band, or in a box shorter than two lines, the location follows the subject on the
        // same line; otherwise it goes on the line below.
        if (box.kind == PlannerLayout::BoxKind::Band || textRect.height() < 2 * fm.height()) {
          const int x = bfm.horizontalAdvance(subject) + fm.horizontalAdvance(QLatin1Char(' '));
          p.drawText(textRect.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     fm.elidedText(QStringLiteral("(") + item.location + QLatin1Char(')'), Qt::ElideRight,
                                   textRect.width() - x));
        } else {
          p.drawText(textRect.adjusted(0, fm.height(), 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     fm.elidedText(item.location, Qt::ElideRight, textRect.width()));
        }
      }
    }
    p.restore();
  }
}

// --- Input ------------------------------------------------------------------

void PlannerView::mousePressEvent(QMouseEvent* event) {
  const auto hit = m_layout.hitTest(event->position().toPoint());
  const int before = m_selected;
  // A click anywhere but on an appointment clears the selection; repainting happens only on a
  // change.
  m_selected = hit.kind == PlannerLayout::HitKind::Appointment ? hit.item : -1;
  if (before != m_selected) viewport()->update();
  QAbstractScrollArea::mousePressEvent(event);
}

void PlannerView::mouseDoubleClickEvent(QMouseEvent* event) {
  const auto hit = m_layout.hitTest(event->position().toPoint());
  // Day names, week captions and empty space open nothing.
  if (hit.kind != PlannerLayout::HitKind::Appointment) return;
  m_selected = hit.item;
  viewport()->update();
  openSelected();
}

void PlannerView::openSelected() {
  // No selection, or one outside the items, opens nothing.
  if (m_selected < 0 || m_selected >= static_cast<int>(m_items.size())) return;
  const std::uint64_t node = m_items[m_selected].nodeId;
  // Node 0 marks an item with nothing behind it, so nothing is requested.
  if (node != 0) Q_EMIT openRequested(node);
}

void PlannerView::selectNext(int direction) {
  // The appointments of the period in the order they are laid out.
  std::vector<int> order;
  for (const auto& box : m_layout.boxes)
    if (std::find(order.begin(), order.end(), box.item) == order.end()) order.push_back(box.item);
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return m_spans[a].start < m_spans[b].start; });
  auto it = std::find(order.begin(), order.end(), m_selected);
  // With no current selection, forward starts at the first and backward at the last; from either
  // end the selection wraps around.
  if (it == order.end())
    m_selected = direction > 0 ? order.front() : order.back();
  else if (direction > 0)
    m_selected = std::next(it) == order.end() ? order.front() : *std::next(it);
  else
    m_selected = it == order.begin() ? order.back() : *std::prev(it);
  viewport()->update();
}

void PlannerView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageUp:
      step(-1);
      return;
    case Qt::Key_PageDown:
      step(1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      openSelected();
      return;
    case Qt::Key_Down:
    case Qt::Key_Right:
      selectNext(1);
      return;
    case Qt::Key_Up:
    case Qt::Key_Left:
      selectNext(-1);
      return;
    case Qt::Key_Home:
      // Home goes back to the start of the working hours; scrollToMinute ignores this outside the
      // grid types.
      scrollToMinute(static_cast<int>(m_settings.workStart * 60));
      return;
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

// The wheel turns the pages of the week and month views; in the day and
// work-week grids it scrolls the hours, and turns the days with Shift or a
// sideways wheel.
void PlannerView::wheelEvent(QWheelEvent* event) {
  const bool grid = m_settings.type == PlannerType::Day || m_settings.type == PlannerType::WorkWeek;
  const QPoint angle = event->angleDelta();
  int delta = 0;
  // Week and month take the vertical wheel, else the sideways one; the grid takes the sideways
  // wheel, or the vertical one with Shift, and leaves a plain vertical turn to the base class for
  // scrolling.
  if (!grid)
    delta = angle.y() != 0 ? angle.y() : angle.x();
  else if (angle.x() != 0)
    delta = angle.x();
  else if (event->modifiers() & Qt::ShiftModifier)
    delta = angle.y();
  if (delta == 0) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  event->accept();
  // Touchpads send small steps: a page turns per notch's worth.
  m_wheelDelta += delta;
  // 120 units make one step. Example: a touchpad sending 40 three times turns one period; a
  // positive total (wheel up) goes to the earlier period.
  while (std::abs(m_wheelDelta) >= 120) {
    const int direction = m_wheelDelta > 0 ? -1 : 1;
    m_wheelDelta += direction * 120;
    step(direction);
  }
}

bool PlannerView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto hit = m_layout.hitTest(help->pos());
    // A tooltip mode of 0 shows none, and neither does a point off any appointment.
    if (m_toolTipMode == 0 || hit.kind != PlannerLayout::HitKind::Appointment) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    const PlannerItem& item = m_items[hit.item];
    const PlannerSpan& s = m_spans[hit.item];
    // Item texts are the store's: escaped, never taken as markup.
    QString tip = QStringLiteral("<b>") + item.subject.toHtmlEscaped() + QStringLiteral("</b>");
    if (!item.location.isEmpty()) tip += QStringLiteral("<br>") + item.location.toHtmlEscaped();
    // Times alone for a span within one day; with their dates otherwise.
    const bool oneDay = s.start.date() == s.end.date();
    auto when = [&](const QDateTime& t) { return oneDay ? timeText(t) : listDateTimeText(t); };
    tip += QStringLiteral("<br>") + when(s.start) + QStringLiteral("\u2013") + when(s.end);
    QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qm::ui
