/*
 * Builds the calendar page and its commands around a PlannerView. plannerSettings and plannerItem
 * turn stored options and listed records into what the planner takes. CalendarActions holds four
 * exclusive view-type actions plus Today and Go to Date. It writes type changes back to both
 * option objects and keeps checks and enabled states in step with the planner's signals.
 * CalendarPage puts a title bar over the planner and feeds it a folder's appointments. The bar
 * moves its note between the button row and a line below as its width changes.
 */
#include "ui/views/calendar_views.h"

#include <QAction>
#include <QActionGroup>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/dialogs/dialog_common.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/view_dates.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

// A view type outside 0..3 falls back to 3. A first day of 1..7 maps directly onto Qt::DayOfWeek
// (1 is Monday, 7 is Sunday); anything else takes the locale's. The hours are copied without
// checks.
PlannerSettings plannerSettings(const app::CalendarOptions& options) {
  PlannerSettings s;
  s.type = static_cast<PlannerType>(options.viewType >= 0 && options.viewType <= 3 ? options.viewType : 3);
  s.firstDayOfWeek = options.firstDayOfWeek >= 1 && options.firstDayOfWeek <= 7
                         ? static_cast<Qt::DayOfWeek>(options.firstDayOfWeek)
                         : QLocale().firstDayOfWeek();
  s.workStart = options.workHourFirst;
  s.workEnd = options.workHourLast;
  s.firstHour = options.viewHourFirst;
  s.lastHour = options.viewHourLast;
  return s;
}

// Only records whose details hold a CalendarEntry become planner items; showFolder drops the rest.
std::optional<PlannerItem> plannerItem(const preview::ListedRecord& listed) {
  const auto* entry = std::get_if<preview::CalendarEntry>(&listed.details);
  if (!entry) return std::nullopt;
  PlannerItem item;
  item.nodeId = listed.item.nodeId;
  item.start = entry->start;
  item.end = entry->end;
  item.subject = QString::fromStdString(entry->subject);
  item.location = QString::fromStdString(entry->location);
  return item;
}

// --- Go to Date ---------------------------------------------------------------

GoToDateDialog::GoToDateDialog(QWidget* parent) : QDialog(parent), m_edit(new QDateEdit(QDate::currentDate(), this)) {
  setWindowTitle(QStringLiteral("Go to Date"));
  m_edit->setCalendarPopup(true);
  m_edit->setDisplayFormat(shortDateFormat());
  auto* form = new QFormLayout;
  auto* label = new QLabel(QStringLiteral("Date :"), this);
  label->setTextFormat(Qt::PlainText);
  form->addRow(label, m_edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // One size: nothing to stretch, so nothing to maximise.
  fixDialogSize(*this);
}

QDate GoToDateDialog::date() const { return m_edit->date(); }

// --- Commands -------------------------------------------------------------------

CalendarActions::CalendarActions(PlannerView& planner, app::CalendarOptions& options, app::ViewSettings& view,
                                 QObject* parent)
    : QObject(parent), m_planner(planner), m_options(options), m_view(view), m_group(new QActionGroup(this)) {
  // Each name's index is the PlannerType value its action sets, the same 0..3 range that
  // plannerSettings and typeChanged clamp to.
  static const char* const kNames[] = {"Day", "Work Week", "Week", "Month"};
  for (int type = 0; type < 4; ++type) {
    m_modes[type] = new QAction(QString::fromLatin1(kNames[type]), this);
    m_modes[type]->setCheckable(true);
    m_group->addAction(m_modes[type]);
    connect(m_modes[type], &QAction::triggered, this,
            [this, type] { m_planner.setType(static_cast<PlannerType>(type)); });
  }
  m_group->setExclusive(true);
  m_today = new QAction(QStringLiteral("Today"), this);
  m_goTo = new QAction(QStringLiteral("Go to Date"), this);
  connect(m_today, &QAction::triggered, this, [this] {
    // Off the calendar page Today changes nothing, but the states are still refreshed.
    if (m_pageShown) m_planner.setDate(QDate::currentDate());
    updateStates();
  });
  connect(m_goTo, &QAction::triggered, this, [this] {
    if (!m_pageShown) return;
    // askDate is a replaceable member; a cancelled dialog gives nullopt and leaves the date as it
    // was.
    const auto date = askDate(m_planner.window());
    if (date) m_planner.setDate(*date);
    updateStates();
  });
  // The Go to Date lambda looks up askDate only when triggered, so this default, or one set later,
  // is the one used.
  askDate = [](QWidget* parentWidget) -> std::optional<QDate> {
    GoToDateDialog dialog(parentWidget);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.date();
  };
  // Any change of the planner's type, whether from a mode action or not, is stored and shown
  // checked.
  connect(&m_planner, &PlannerView::typeChanged, this, &CalendarActions::typeChanged);
  connect(&m_planner, &PlannerView::periodChanged, this, [this] { updateStates(); });
  updateStates();
}

void CalendarActions::typeChanged(int type) {
  // The same clamp as plannerSettings: for example, -1 or 7 is stored as 3.
  const int stored = type >= 0 && type <= 3 ? type : 3;
  m_options.viewType = stored;
  m_view.calendarView = stored;
  updateStates();
}

void CalendarActions::setCalendarPageShown(bool shown) {
  m_pageShown = shown;
  updateStates();
}

void CalendarActions::showRange(QDate first, QDate last) {
  m_planner.showRange(first, last);
  updateStates();
}

void CalendarActions::updateStates() {
  const int type = static_cast<int>(m_planner.type());
  for (int i = 0; i < 4; ++i) m_modes[i]->setChecked(i == type);
  // Today is disabled while the planner already shows the current date.
  m_today->setEnabled(m_planner.date() != QDate::currentDate());
  m_goTo->setEnabled(m_pageShown);
}

// --- The page ----------------------------------------------------------------------

// The bar over the planner: previous, next, Today and the range on one line,
// the note beside them where it fits whole, else on a line of its own under
// them; only where even that line is too short is it cut with "…", its
// tooltip then holding it whole. It never wraps, and never holds the page
// wider.
class PlannerTitleBar final : public QWidget {
 public:
  // m_lines is the bar's own layout; m_row is nested as its first line, and the note's second line
  // is added below it when needed.
  explicit PlannerTitleBar(QWidget* parent) : QWidget(parent), m_lines(new QVBoxLayout(this)), m_row(new QHBoxLayout) {
    setObjectName(QStringLiteral("plannerTitleBar"));
    m_lines->setContentsMargins(6, 4, 6, 4);
    m_lines->setSpacing(2);
    m_row->setSpacing(6);
    m_lines->addLayout(m_row);
  }

  void build(std::initializer_list<QWidget*> buttons, QLabel* title, QLabel* note) {
    m_note = note;
    // An ignored horizontal policy keeps the note's text width from setting the bar's minimum
    // width; place() cuts the text itself.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (QWidget* b : buttons) m_row->addWidget(b);
    m_row->addSpacing(8);
    m_row->addWidget(title);
    m_row->addSpacing(8);
    m_row->addWidget(m_note, 1);
  }

  void setNote(const QString& text) {
    m_noteText = text;
    m_note->setVisible(!text.isEmpty());
    place();
  }

  // The note is beside the buttons exactly when the row layout holds it.
  bool noteBeside() const { return m_row->indexOf(m_note) >= 0; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

  bool event(QEvent* event) override {
    // The range's new text is laid out before the note is placed again.
    const bool handled = QWidget::event(event);
    // Layout, font and style changes can all change the widths that besideWidth measures.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
      place();
    return handled;
  }

 private:
  // The width the row takes with the whole note at its end.
  int besideWidth(int noteWidth) const {
    const QMargins margins = m_lines->contentsMargins();
    int width = margins.left() + margins.right();
    bool first = true;
    // With margins of 6 and 6, buttons of 24, 24 and 50 and a title of 100, the sum is
    // 12+24+6+24+6+50+8+6+100+8 = 244, and the note then adds 6 plus its width.
    for (int i = 0; i < m_row->count(); ++i) {
      QLayoutItem* item = m_row->itemAt(i);
      if (item->widget() == m_note) break;
      // Spaces added to the row take no spacing of their own.
      if (item->spacerItem()) {
        width += item->sizeHint().width();
        continue;
      }
      // Hidden widgets take no room and do not count as the first item.
      if (item->isEmpty()) continue;
      width += (first ? 0 : m_row->spacing()) + item->sizeHint().width();
      first = false;
    }
    return width + m_row->spacing() + noteWidth;
  }

  void place() {
    // m_placing keeps place from running again while it is moving the note or setting its text.
    if (!m_note || m_placing) return;
    m_placing = true;
    const QFontMetrics metrics(m_note->font());
    const int whole = metrics.horizontalAdvance(m_noteText);
    const bool beside = besideWidth(whole) <= width();
    if (beside != noteBeside()) {
      // Removing from both layouts is simpler than asking which one holds the note; the one
      // without it does nothing.
      m_lines->removeWidget(m_note);
      m_row->removeWidget(m_note);
      if (beside)
        m_row->addWidget(m_note, 1);
      else
        m_lines->addWidget(m_note);
    }
    const QMargins margins = m_lines->contentsMargins();
    // Beside the buttons the note already fits whole, so only on its own line can it be cut,
    // against the bar's full inner width.
    const int room = width() - margins.left() - margins.right();
    const QString shown = whole <= room ? m_noteText : metrics.elidedText(m_noteText, Qt::ElideRight, room);
    // The text is set only when it differs, so an unchanged note does not start another layout
    // pass.
    if (m_note->text() != shown) m_note->setText(shown);
    m_note->setToolTip(shown == m_noteText ? QString() : plainToolTip(m_noteText));
    m_placing = false;
  }

  QVBoxLayout* m_lines;
  QHBoxLayout* m_row;
  QLabel* m_note = nullptr;
  QString m_noteText;
  bool m_placing = false;
};

CalendarPage::CalendarPage(const app::CalendarOptions& options, QWidget* parent)
    : m_options(options), m_widget(new QWidget(parent)) {
  m_widget->setObjectName(QStringLiteral("calendarPage"));
  m_bar = new PlannerTitleBar(m_widget);
  QWidget* bar = m_bar;
  // Buttons given an icon show only the icon, their text staying as the name; Today has none and
  // shows its text.
  auto button = [bar](const QString& name, const QString& text, const QString& tip, const char* icon) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    if (icon) {
      showReadableIcon(b, QString::fromLatin1(icon));
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    return b;
  };
  m_previous = button(QStringLiteral("plannerPrevious"), QStringLiteral("Previous"),
                      QStringLiteral("Previous (Page Up)"), "go-previous");
  m_next = button(QStringLiteral("plannerNext"), QStringLiteral("Next"), QStringLiteral("Next (Page Down)"), "go-next");
  m_today = button(QStringLiteral("plannerToday"), QStringLiteral("Today"), QStringLiteral("Go to today"), nullptr);
  m_title = new QLabel(bar);
  m_title->setObjectName(QStringLiteral("plannerTitle"));
  m_title->setTextFormat(Qt::PlainText);
  QFont big = m_title->font();
  // The range title is bold and 1.3 times the label's default point size.
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  m_title->setFont(big);
  m_titleNote = new QLabel(bar);
  m_titleNote->setObjectName(QStringLiteral("plannerTitleNote"));
  m_titleNote->setTextFormat(Qt::PlainText);
  // Hidden until setNote gives it text.
  m_titleNote->hide();
  m_bar->build({m_previous, m_next, m_today}, m_title, m_titleNote);

  m_planner = new PlannerView(m_widget);
  m_planner->setSettings(plannerSettings(options));
  auto* layout = new QVBoxLayout(m_widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_bar);
  layout->addWidget(m_planner, 1);

  // The planner is the context object, so these connections end when the planner is destroyed.
  QObject::connect(m_previous, &QToolButton::clicked, m_planner, [this] { m_planner->step(-1); });
  QObject::connect(m_next, &QToolButton::clicked, m_planner, [this] { m_planner->step(1); });
  QObject::connect(m_today, &QToolButton::clicked, m_planner, [this] { m_planner->setDate(QDate::currentDate()); });
  QObject::connect(m_planner, &PlannerView::shownChanged, m_title, [this] { updateTitle(); });
  QObject::connect(m_planner, &PlannerView::openRequested, m_planner,
                   [this](std::uint64_t nodeId) { openItem(nodeId); });
  updateTitle();
}

CalendarPage::~CalendarPage() {
  // A parented widget is deleted by its parent; only an orphaned one is deleted here.
  if (!m_widget->parent()) delete m_widget;
}

QWidget* CalendarPage::widget() { return m_widget; }

void CalendarPage::updateTitle() {
  m_title->setText(m_planner->title());
  // The note appears only when the planner has moved away from the current month to find items,
  // and it names that month.
  const bool moved = m_planner->movedToNearestItems();
  m_bar->setNote(moved ? QStringLiteral("The nearest month with items (none in %1)")
                             .arg(QLocale().toString(QDate::currentDate(), QStringLiteral("MMMM yyyy")))
                       : QString());
}

void CalendarPage::clear() { m_planner->clear(); }

void CalendarPage::openItem(std::uint64_t nodeId) { openItemPopup(m_open, nodeId, m_planner->window()); }

// The folder's name is not used; records that are not calendar entries are skipped.
void CalendarPage::showFolder(const std::string&, std::span<const preview::ListedRecord> items) {
  std::vector<PlannerItem> planned;
  planned.reserve(items.size());
  for (const preview::ListedRecord& listed : items)
    if (auto item = plannerItem(listed)) planned.push_back(std::move(*item));
  showAppointments(std::move(planned));
}

// The settings are reapplied before the items are set, so the new folder's items are laid out
// under them.
void CalendarPage::showAppointments(std::vector<PlannerItem> items) {
  // Each folder opens in the type saved last.
  PlannerSettings s = plannerSettings(m_options);
  m_planner->setSettings(s);
  m_planner->setItems(std::move(items));
  updateTitle();
}

}  // namespace qm::ui
