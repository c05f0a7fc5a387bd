// The calendar page: the planner as a folder page, and the ribbon's calendar
// commands ("Day", "Work Week", "Week", "Month"; "Today" and "Go to Date")
// that act on it.
#pragma once

#include <QDialog>
#include <QObject>
#include <functional>
#include <optional>

#include "app/calendar_options.h"
#include "app/settings.h"
#include "ui/frame/window_interfaces.h"
#include "ui/views/item_popup.h"
#include "ui/views/planner_view.h"

class QAction;
class QActionGroup;
class QDateEdit;
class QLabel;
class QToolButton;

namespace qm::ui {

// The planner's settings from the calendar options (a first day of -1 is
// the locale's).
PlannerSettings plannerSettings(const app::CalendarOptions& options);

// One listed appointment as the planner shows it; nullopt for an item of
// another kind.
std::optional<PlannerItem> plannerItem(const preview::ListedRecord& listed);

// "Go to Date": a date picker that starts on today.
class GoToDateDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit GoToDateDialog(QWidget* parent = nullptr);
  QDate date() const;
  QDateEdit* dateEdit() const { return m_edit; }

 private:
  QDateEdit* m_edit;
};

// The ribbon's calendar commands.  Every change of the planner's type, by a
// command or by a month-calendar range, is written to the options and to
// the "calendarView" setting, so the next start opens in it.
class CalendarActions final : public QObject {
  Q_OBJECT
 public:
  CalendarActions(PlannerView& planner, app::CalendarOptions& options, app::ViewSettings& view,
                  QObject* parent = nullptr);

  QAction* day() const { return m_modes[0]; }
  QAction* workWeek() const { return m_modes[1]; }
  QAction* week() const { return m_modes[2]; }
  QAction* month() const { return m_modes[3]; }
  QAction* today() const { return m_today; }
  QAction* goToDate() const { return m_goTo; }

  // "Today" and "Go to Date" act only while the calendar page is shown.
  void setCalendarPageShown(bool shown);
  // A range chosen in the month calendar.
  void showRange(QDate first, QDate last);
  // Asks for the date of "Go to Date"; nullopt when cancelled.  Tests
  // replace it; by default it runs GoToDateDialog.
  std::function<std::optional<QDate>(QWidget* parent)> askDate;

  void updateStates();

 private:
  void typeChanged(int type);

  PlannerView& m_planner;
  app::CalendarOptions& m_options;
  app::ViewSettings& m_view;
  QActionGroup* m_group;
  QAction* m_modes[4];
  QAction* m_today;
  QAction* m_goTo;
  bool m_pageShown = false;
};

// The calendar folder page: a title naming the shown range with previous,
// Today and next buttons over the planner; the listed appointments, each
// opening by its node id.
class PlannerTitleBar;

class CalendarPage final : public FolderPage {
 public:
  explicit CalendarPage(const app::CalendarOptions& options, QWidget* parent = nullptr);
  ~CalendarPage() override;
  QWidget* widget() override;
  void clear() override;
  void showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) override;
  // The items with their node ids; opens in the saved type.
  void showAppointments(std::vector<PlannerItem> items);
  PlannerView& planner() { return *m_planner; }
  QLabel* title() const { return m_title; }
  QLabel* titleNote() const { return m_titleNote; }
  QToolButton* previousButton() const { return m_previous; }
  QToolButton* todayButton() const { return m_today; }
  QToolButton* nextButton() const { return m_next; }

  // Where items open, and the one way in: an appointment by node id (the
  // planner's double-click and Enter come here).
  void setOpenContext(ItemOpenContext context) { m_open = std::move(context); }
  void openItem(std::uint64_t nodeId);

 private:
  void updateTitle();

  const app::CalendarOptions& m_options;
  QWidget* m_widget;
  QLabel* m_title;
  PlannerTitleBar* m_bar;
  QLabel* m_titleNote;  // why the planner shows another month than today's
  QToolButton* m_previous;
  QToolButton* m_today;
  QToolButton* m_next;
  PlannerView* m_planner;
  ItemOpenContext m_open;
};

}  // namespace qm::ui
