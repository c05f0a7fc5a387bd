// The mail list and the reading pane's body at size: 100,000 rows set into
// the mail list and painted, sorted by date, grouped by From, filtered by a
// keystroke in the Subject search box; then the first paint of a 2 MB HTML
// body in the safe browser.  Times are wall-clock milliseconds.
//
//   mail_list_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTreeView>
#include <cstdio>
#include <string>
#include <vector>

#include "preview/bodies.h"
#include "ui/views/filter_header.h"
#include "ui/views/mail_list.h"
#include "ui/views/safe_text_browser.h"

using namespace qm;

namespace {

double ms(QElapsedTimer& t) {
  const double v = static_cast<double>(t.nsecsElapsed()) / 1e6;
  t.restart();
  return v;
}

// Paints what is visible now, as the first frame after a change would.
void paint(QWidget& widget) {
  widget.repaint();
  QCoreApplication::processEvents();
}

std::vector<jobs::ItemRow> mailRows(std::size_t count) {
  static const char* const names[] = {"Alice Hansen",  "Bruno Jones", "Dmitri García", "Emma Adams",
                                      "Farid Fischer", "Hiro Berg",   "Ines Dubois",   "José Jones"};
  static const char* const words[] = {"Invoice", "Lunch", "Draft", "Meeting", "Welcome", "Report", "Zürich"};
  QRandomGenerator rng(11);
  std::vector<jobs::ItemRow> rows(count);
  const std::uint64_t base = 132539328000000000ULL;  // 2021-01-01 in FILETIME
  for (std::size_t i = 0; i < count; ++i) {
    jobs::ItemRow& row = rows[i];
    row.nodeId = 0x200024 + 32 * i;
    row.readable = true;
    row.classCode = store::ItemClassCode::Mail;
    row.messageClass = "IPM.Note";
    row.from = names[rng.bounded(8)];
    row.to = std::string(names[rng.bounded(8)]) + "; " + names[rng.bounded(8)];
    row.subject = std::string(words[rng.bounded(7)]) + " #" + std::to_string(i);
    row.received = base + rng.bounded(365 * 24) * 36000000000ULL;
    row.flags = static_cast<std::int32_t>(rng.bounded(2));
    row.attachments = rng.bounded(3);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const auto rows = mailRows(100000);

  ui::MailListView list;
  list.resize(1000, 700);
  list.show();
  QCoreApplication::processEvents();

  QElapsedTimer t;
  t.start();
  list.setRows(rows);
  paint(list);
  std::printf("100,000 rows set and painted: %.1f ms\n", ms(t));

  list.arrangeBy(ui::MailListModel::Date);
  paint(list);
  std::printf("sorted by date: %.1f ms\n", ms(t));

  list.setShowInGroups(true);
  list.arrangeBy(ui::MailListModel::From);
  paint(list);
  std::printf("grouped by From: %.1f ms\n", ms(t));

  list.setShowInGroups(false);
  list.arrangeBy(ui::MailListModel::Date);
  paint(list);
  t.restart();
  QLineEdit* subjectBox = list.header()->filterEdit(ui::MailListModel::Subject);
  subjectBox->setText(QStringLiteral("z"));
  paint(list);
  std::printf("one filter keystroke (\"z\" in Subject): %.1f ms, %d rows left\n", ms(t), list.model()->rowCount());

  // A 2 MB HTML body: a long newsletter of paragraphs and small tables.
  std::string html = "<html><body>";
  for (int i = 0; html.size() < 2 * 1024 * 1024; ++i) {
    html += "<p>Paragraph " + std::to_string(i) +
            ": the quarterly figures, the team's schedule and a few words on café naïve Zürich.</p>"
            "<table><tr><td>row</td><td>" +
            std::to_string(i * 7) + "</td></tr></table>";
  }
  html += "</body></html>";
  ui::SafeTextBrowser browser;
  browser.resize(900, 700);
  browser.show();
  QCoreApplication::processEvents();
  t.restart();
  browser.showBody(preview::PreviewBody{preview::PreviewBody::Kind::Html, html});
  paint(browser);
  std::printf("first paint of a %.1f MB HTML body: %.1f ms\n", static_cast<double>(html.size()) / (1024 * 1024), ms(t));
  return 0;
}
