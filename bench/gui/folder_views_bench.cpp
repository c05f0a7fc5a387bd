// The typed folder views at size: 10,000 appointments loaded and painted in
// each planner type and scrolled month by month; 5,000 contact cards; 100,000
// task rows filled and sorted by date.  Times are wall-clock milliseconds.
//
//   folder_views_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <string>

#include "ui/views/calendar_views.h"
#include "ui/views/contact_cards.h"
#include "ui/views/task_journal.h"

using namespace qm::ui;

namespace {

// Converts whole Unix seconds to the FileTime the views take; every input here lies between the
// 2021 base and about three years after it.
qm::FileTime at(qint64 secs) { return *qm::unixSecondsToFileTime(secs); }

// Returns the milliseconds since the last start or restart and restarts the clock, so each printf
// times only its own step: the month scroll's figure leaves out the load and paint printed before
// it.
double ms(QElapsedTimer& t) {
  const double v = static_cast<double>(t.nsecsElapsed()) / 1e6;
  t.restart();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  // A fixed seed gives every run the same appointments and task dates.
  QRandomGenerator rng(7);
  const qint64 base = QDateTime(QDate(2021, 1, 1), QTime(0, 0)).toSecsSinceEpoch();

  std::vector<PlannerItem> items;
  items.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    PlannerItem item;
    item.nodeId = 100 + static_cast<std::uint64_t>(i);
    // Each start falls on a whole hour within 365 × 24 hours of the base, that is, within 2021.
    const qint64 start = base + rng.bounded(365 * 24) * 3600;
    item.start = at(start);
    // Lengths are 1 to 4 half-hours, 30 minutes to 2 hours; for every fiftieth item (i = 0, 50,
    // 100…) they are 1 to 72 half-hours, up to 36 hours, so some appointments run across days.
    item.end = at(start + (1 + rng.bounded(i % 50 == 0 ? 72 : 4)) * 1800);
    item.subject = QStringLiteral("Appointment %1").arg(i);
    item.location = QStringLiteral("Room %1").arg(i % 40);
    items.push_back(std::move(item));
  }

  QElapsedTimer clock;
  // The page is built, sized and shown before clock.start, so only loading, setting the date and
  // painting are timed.
  for (int type = 0; type < 4; ++type) {
    qm::app::CalendarOptions options;
    options.viewType = type;
    CalendarPage page(options);
    page.widget()->resize(1200, 800);
    page.widget()->show();
    clock.start();
    page.showAppointments(items);
    page.planner().setDate(QDate(2021, 6, 16));
    page.widget()->repaint();
    std::printf("planner type %d: 10,000 appointments loaded and painted: %.1f ms\n", type, ms(clock));
    // Only type 3 is stepped, twelve steps of one.
    if (type == 3) {
      for (int m = 0; m < 12; ++m) {
        page.planner().step(1);
        page.widget()->repaint();
      }
      std::printf("planner month: 12 months scrolled and painted: %.1f ms\n", ms(clock));
    }
  }

  std::vector<ContactCardItem> cards(5000);
  for (size_t i = 0; i < cards.size(); ++i) {
    cards[i].card.title = "Contact number " + std::to_string(i);
    // Every tenth card (i = 0, 10, 20…) is a distribution list.
    cards[i].card.distList = i % 10 == 0;
    cards[i].card.lines = {"Company " + std::to_string(i % 100), "+1 425 555 " + std::to_string(i % 10000),
                           "contact" + std::to_string(i) + "@example.com"};
  }
  ContactCardsPage cardsPage;
  cardsPage.widget()->resize(1200, 800);
  cardsPage.widget()->show();
  clock.start();
  cardsPage.showCards(std::move(cards));
  cardsPage.widget()->repaint();
  std::printf("5,000 cards filled and painted: %.1f ms\n", ms(clock));

  std::vector<TaskJournalRow> rows(100000);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].nodeId = i + 1;
    rows[i].subject = QStringLiteral("Task %1").arg(i);
    // Rows with i divisible by 7 keep no date, so the sort also has undated rows to place.
    if (i % 7) rows[i].date = at(base + rng.bounded(3 * 365 * 24) * 3600);
    rows[i].hasAttachments = i % 3 == 0;
  }
  TaskJournalPage tasks(TaskJournalKind::Task);
  tasks.widget()->resize(1000, 700);
  tasks.widget()->show();
  clock.start();
  tasks.showRows(std::move(rows));
  tasks.widget()->repaint();
  std::printf("100,000 task rows filled and painted: %.1f ms\n", ms(clock));
  tasks.view().sortByColumn(TaskJournalModel::DateColumn, Qt::AscendingOrder);
  tasks.widget()->repaint();
  std::printf("100,000 task rows sorted by date: %.1f ms\n", ms(clock));
  return 0;
}
