// The contact cards, the task and journal lists and the notes: their texts,
// their models, sorting and opening, and what they look like.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolTip>
#include <QtTest>

#include "support/screenshot.h"
#include "ui/views/contact_cards.h"
#include "ui/views/notes.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/task_journal.h"
#include "ui/views/window_themes.h"

using namespace qm::ui;

namespace {

// Builds a `FileTime` from a local date and time, going through Unix seconds. Dates shown by the
// views are in local time, so checks such as "12/1/2019 4:30 PM" hold on any time zone. The
// conversion's result is dereferenced without a check.
qm::FileTime localTime(QDate d, QTime t) { return *qm::unixSecondsToFileTime(QDateTime(d, t).toSecsSinceEpoch()); }

// Builds a card with only a title, the list flag and the detail lines. The node id and summary
// keep their defaults unless the caller sets them.
ContactCardItem card(const QString& name, bool list, std::vector<QString> lines = {}) {
  ContactCardItem c;
  c.card.title = name.toStdString();
  c.card.distList = list;
  for (const QString& line : lines) c.card.lines.push_back(line.toStdString());
  return c;
}

// Indent strings used by `contactCardText`: each line of a contact card is prefixed with 12 spaces
// (`k12`), each line of a list card with 23 (`k23`).
const QString k12(12, QLatin1Char(' '));
const QString k23(23, QLatin1Char(' '));

}  // namespace

class FolderViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Dates in the locale these tests are written for.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // --- Cards ----------------------------------------------------------------------
  // The title is the whole name; only a name too wide for the card's band
  // is elided, and then with a mark.  (Cut by a character count, names
  // such as "Alexandra Smith" read "Alexandr".)
  void cardTitles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("list");
    QTest::addColumn<bool>("whole");
    QTest::newRow("15 characters") << "Alexandra Smith" << false << true;
    QTest::newRow("11 characters") << "Anna Miller" << false << true;
    QTest::newRow("list of 10 characters") << "Sales Team" << true << true;
    // The emoji lies outside the BMP and takes two UTF-16 units, so any cut by unit count could
    // split it.
    QTest::newRow("outside the BMP") << QString::fromUtf8("Ana \xF0\x9F\x98\x80 Lopez Ruiz") << false << true;
    // Twenty wide W's and a long word cannot fit the title band, so this name must come out
    // elided.
    QTest::newRow("too wide") << QString(20, QLatin1Char('W')) + " Wolfeschlegelsteinhausen" << false << false;
    QTest::newRow("list, too wide") << "Regional Sales and Marketing Leadership Team" << true << false;
    // An empty name is "whole" trivially: it is shown as the empty string.
    QTest::newRow("empty") << "" << false << true;
  }
  void cardTitles() {
    QFETCH(QString, name);
    QFETCH(bool, list);
    QFETCH(bool, whole);
    // `contactCardTitle` always returns the full name; width matters only to `shownTitle`.
    QCOMPARE(contactCardTitle(card(name, list)), name);
    const QFont font = ContactCardDelegate::titleFont(QApplication::font());
    // Geometry is taken for a card at the origin with the fixed card size, using the same title
    // font the delegate draws with.
    const auto g = ContactCardDelegate::geometry(QRect(QPoint(0, 0), ContactCardDelegate::kCardSize), list, font);
    const QString shown = ContactCardDelegate::shownTitle(name, font, g.title.width());
    // Whether whole or elided, the shown title never measures wider than the title rectangle.
    QVERIFY(QFontMetrics(font).horizontalAdvance(shown) <= g.title.width());
    if (whole) {
      QCOMPARE(shown, name);
    } else {
      // Elision is at the end: an ellipsis character (U+2026) follows a leading part of the name.
      QVERIFY(shown.endsWith(QChar(0x2026)));
      QVERIFY(name.startsWith(shown.chopped(1)));
    }
  }

  // The title lies on the band of the card in front: a list's second card
  // is drawn behind it and covers none of it.
  void cardTitleGeometry() {
    const QFont font = ContactCardDelegate::titleFont(QApplication::font());
    for (bool list : {false, true}) {
      const QRect cell(QPoint(10, 20), ContactCardDelegate::kCardSize);
      const auto g = ContactCardDelegate::geometry(cell, list, font);
      QVERIFY(cell.contains(g.front));
      QVERIFY(g.front.contains(g.band));
      QVERIFY(g.band.contains(g.title));
      // Only a list gets a second, back card; for a contact, `back` is empty.
      QCOMPARE(g.back.isEmpty(), !list);
      // The back card sits higher and reaches further right than the front one, so it peeks out
      // above and to the right without covering the band.
      if (list) QVERIFY(g.back.top() < g.front.top() && g.back.right() > g.front.right());
      // The title band is wider than 200 pixels for both kinds of card.
      QVERIFY(g.title.width() > 200);
    }
  }

  // The cards take the theme's field: no white card in a dark theme, and
  // the white title readable on either band.
  void cardsFollowTheTheme() {
    ContactCardModel model;
    model.setCards({card(QStringLiteral("Tom"), false), card(QStringLiteral("Team"), true)});
    ContactCardDelegate delegate;
    // Every theme is painted twice: row 0 is a contact and row 1 a list, matching the `list`
    // argument passed to `geometry`.
    for (int theme = 0; theme < kWindowThemeCount; ++theme) {
      for (int row = 0; row < 2; ++row) {
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), ContactCardDelegate::kCardSize);
        option.palette = themePalette(theme);
        option.font = QApplication::font();
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(row));
        painter.end();
        const auto g =
            ContactCardDelegate::geometry(option.rect, row == 1, ContactCardDelegate::titleFont(option.font));
        const QString what = themeName(theme) + (row == 1 ? QStringLiteral(", list") : QString());
        // The face is sampled 12 pixels in from the front card's bottom-right corner. It must be
        // dark (lightness under 128) exactly when the theme is dark.
        const QColor face = image.pixelColor(g.front.right() - 12, g.front.bottom() - 12);
        QVERIFY2((face.lightness() < 128) == themeIsDark(theme), qPrintable(what));
        const QColor band = image.pixelColor(g.band.right() - 4, g.band.center().y());
        // A band pixel near its right end must contrast with white by at least 4.5:1, the WCAG
        // level for normal text, in every theme.
        QVERIFY2(contrastRatio(Qt::white, band) >= 4.5, qPrintable(what));
      }
    }
  }

  // A card's lines and a list's start at the same place, right of the
  // picture, and the longest line a list shows stays inside its card.
  void cardLinesStartBesideThePicture() {
    // Twenty-seven W's is the longest line shown uncut (see `cardLines`), and W is a wide letter,
    // so this is the widest line a card can show.
    const QString longest = QString(27, QLatin1Char('W'));
    ContactCardModel model;
    model.setCards({card(QStringLiteral("Tom"), false, {longest}), card(QStringLiteral("Team"), true, {longest})});
    ContactCardDelegate delegate;
    std::vector<int> starts;
    for (int row = 0; row < 2; ++row) {
      QStyleOptionViewItem option;
      option.rect = QRect(QPoint(0, 0), ContactCardDelegate::kCardSize);
      option.palette = themePalette(0);
      option.font = QApplication::font();
      QImage image(option.rect.size(), QImage::Format_ARGB32);
      QPainter painter(&image);
      delegate.paint(&painter, option, model.index(row));
      painter.end();
      const auto g = ContactCardDelegate::geometry(option.rect, row == 1, ContactCardDelegate::titleFont(option.font));
      // The first line's text: dark pixels on the card's face below the band.
      const int top = g.band.bottom() + 8, bottom = top + QFontMetrics(option.font).height();
      int first = -1, last = -1;
      // Columns are scanned from 42 pixels right of the card's left edge, and any pixel with
      // lightness under 100 counts as text. This yields the first and last columns holding ink.
      for (int x = g.front.left() + 42; x < g.front.right(); ++x)
        for (int y = top; y < bottom; ++y)
          if (image.pixelColor(x, y).lightness() < 100) {
            if (first < 0) first = x;
            last = x;
          }
      QVERIFY(first >= 0);
      // The last ink must stay more than 3 pixels left of the card's right edge; the row and
      // column are named in the failure message.
      QVERIFY2(last < g.front.right() - 3, qPrintable(QStringLiteral("row %1 reaches %2").arg(row).arg(last)));
      // Starts are measured from the front card's left edge, so the contact and the list can be
      // compared even though their cards sit differently.
      starts.push_back(first - g.front.left());
    }
    QCOMPARE(starts[0], starts[1]);
  }

  void cardLines() {
    const QString l27(27, QLatin1Char('a'));
    const QString l28 = l27 + QLatin1Char('b');
    // The empty middle line is dropped. The 27-character line is kept whole, and the 28-character
    // one is cut to 27 characters plus "..", giving `l27 + ".."`. Every kept line gets the
    // 12-space indent and a newline.
    QCOMPARE(contactCardText(card(QStringLiteral("x"), false, {l27, {}, l28})), k12 + l27 + "\n" + k12 + l27 + "..\n");
    QCOMPARE(contactCardText(card(QStringLiteral("x"), true, {QStringLiteral("Tom")})), k23 + "Tom\n");
    // A card without lines gives an empty string, not a lone newline.
    QCOMPARE(contactCardText(card(QStringLiteral("x"), false)), QString());
    // 27 characters of which one lies outside the BMP: whole.
    const QString wide = QString(26, QLatin1Char('c')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The string is 28 UTF-16 units but 27 characters, and it is kept whole, so the limit counts
    // characters, not units.
    QCOMPARE(contactCardText(card(QStringLiteral("x"), false, {wide})), k12 + wide + "\n");
  }

  void cardToolTipIsLiteral() {
    ContactCardItem c = card(QStringLiteral("Tom"), false);
    // The summary holds markup, a newline and an ampersand, to check that the tool tip escapes
    // them rather than rendering them.
    c.summary = "<b>x</b>\nsecond & line";
    ContactCardModel model;
    model.setCards({c});
    const QString tip = model.index(0).data(Qt::ToolTipRole).toString();
    // `<`, `>` and `&` become entities, the newline becomes `<br>`, and the whole is wrapped in
    // `<qt>` so the tool tip is read as rich text showing the literal characters.
    QCOMPARE(tip, QStringLiteral("<qt>&lt;b&gt;x&lt;/b&gt;<br>second &amp; line</qt>"));
    c.summary.clear();
    model.setCards({c});  // no summary: no tool tip
    QVERIFY(model.index(0).data(Qt::ToolTipRole).toString().isEmpty());
  }

  void cardView() {
    ContactCardsPage page;
    // The tester checks the card model's invariants after every change, reporting failures through
    // QtTest.
    QAbstractItemModelTester tester(&page.view().cardModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<ContactCardItem> cards = {
        card(QStringLiteral("Alexandra Smith"), false,
             {QStringLiteral("Contoso Ltd."),
              QStringLiteral("+1 425 555 0100"),
              {},
              QStringLiteral("alexandra.smith@contoso.example.com"),
              QStringLiteral("One Microsoft Way")}),
        card(QStringLiteral("Sales Team"), true, {QStringLiteral("Tom Brown"), QStringLiteral("Ann Miller")}),
        card(QStringLiteral("Tom Brown"), false),
    };
    // Node ids 1 to 3 follow the card order, so a signal's id names the card that was opened.
    for (std::size_t i = 0; i < cards.size(); ++i) cards[i].nodeId = i + 1;
    page.showCards(cards);
    QCOMPARE(page.view().model()->rowCount(), 3);
    page.widget()->resize(850, 400);
    page.widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.widget()));
    const QRect first = page.view().visualRect(page.view().model()->index(0, 0));
    const QRect second = page.view().visualRect(page.view().model()->index(1, 0));
    // Cards are laid out as 260×175 cells side by side, with at least 5 pixels between them
    // (`right()` is inclusive, hence the −1).
    QCOMPARE(first.size(), QSize(260, 175));
    QCOMPARE(second.top(), first.top());
    QVERIFY(second.left() - first.right() - 1 >= 5);
    QCOMPARE(page.view().palette().color(QPalette::Base), QColor(Qt::white));
    // Double-click and Enter ask for the card's popup with its node id.
    QSignalSpy open(&page.view(), &ContactCardView::openRequested);
    QTest::mouseClick(page.view().viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(page.view().viewport(), Qt::LeftButton, {}, second.center());
    // The single click alone emits nothing; only the double-click opens, so exactly one signal
    // arrives.
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), std::uint64_t{2});
    page.view().setCurrentIndex(page.view().model()->index(0, 0));
    QTest::keyClick(&page.view(), Qt::Key_Return);
    // Return on the current card opens it too: card 1 is "Alexandra Smith".
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), std::uint64_t{1});
    qm::test::saveScreenshot(page.widget(), QStringLiteral("contact_cards"));
    page.clear();
    // `clear()` empties the model.
    QCOMPARE(page.view().model()->rowCount(), 0);
  }

  // --- Task and journal texts ---------------------------------------------------------
  void statusTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Not Started";
    QTest::newRow("1") << 1 << "In Progress";
    QTest::newRow("2") << 2 << "Completed";
    QTest::newRow("3") << 3 << "Waiting on someone else";
    QTest::newRow("4") << 4 << "Deferred";
    // Status values outside 0–4, such as 7 or −1, read as "Not Started".
    QTest::newRow("7") << 7 << "Not Started";
    QTest::newRow("-1") << -1 << "Not Started";
  }
  void statusTexts() {
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(taskStatusText(status), text);
  }

  void percentAndAbsentValues() {
    // Fractions are shown as whole percents with a space before the sign, e.g. 0.75 → "75 %".
    QCOMPARE(taskPercentText(0.75), QStringLiteral("75 %"));
    QCOMPARE(taskPercentText(0.5), QStringLiteral("50 %"));
    QCOMPARE(taskPercentText(1.0), QStringLiteral("100 %"));
    // Values that show as 0 %, negative values and NaN all give an empty text, not "0 %".
    QCOMPARE(taskPercentText(0.004), QString());
    QCOMPARE(taskPercentText(0.0), QString());
    QCOMPARE(taskPercentText(-0.5), QString());
    QCOMPARE(taskPercentText(std::nan("")), QString());
    // A task without task data: not started, no percent.
    QCOMPARE(taskStatusText(std::nullopt), QStringLiteral("Not Started"));
    QCOMPARE(taskPercentText(std::nullopt), QString());
    QCOMPARE(popupDateText(std::nullopt), QString());
    QCOMPARE(popupDateTimeText(std::nullopt), QString());
    // The popup date is the long US format; for example, 7 March 2014 gives "Friday, March 7,
    // 2014". The date-time form adds a 12-hour time without seconds.
    QCOMPARE(popupDateText(localTime(QDate(2014, 3, 7), QTime(12, 0))), QStringLiteral("Friday, March 7, 2014"));
    QCOMPARE(popupDateTimeText(localTime(QDate(2014, 3, 7), QTime(15, 5))),
             QStringLiteral("Friday, March 7, 2014 3:05 PM"));
  }

  void durations_data() {
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<QString>("text");
    // Zero minutes gives no text. Below an hour, minutes are shown without a singular form, so 1
    // minute reads "1 minutes".
    QTest::newRow("0") << qint64{0} << "";
    QTest::newRow("1 min") << qint64{1} << "1 minutes";
    QTest::newRow("45 min") << qint64{45} << "45 minutes";
    QTest::newRow("60 min") << qint64{60} << "1 hour";
    // Larger units are truncated: 90 minutes is "1 hour", 1439 minutes "23 hours", 6 days 10 hours
    // "6 days", and 30 days "4 weeks".
    QTest::newRow("90 min") << qint64{90} << "1 hour";
    QTest::newRow("1439 min") << qint64{1439} << "23 hours";
    QTest::newRow("1440 min") << qint64{1440} << "1 day";
    QTest::newRow("5 days") << qint64{5 * 1440} << "5 days";
    QTest::newRow("6 days") << qint64{6 * 1440 + 600} << "6 days";
    QTest::newRow("9 days") << qint64{9 * 1440} << "1 week";
    QTest::newRow("14 days") << qint64{14 * 1440} << "2 weeks";
    QTest::newRow("30 days") << qint64{30 * 1440} << "4 weeks";
  }
  void durations() {
    QFETCH(qint64, minutes);
    QFETCH(QString, text);
    QCOMPARE(journalDurationText(minutes), text);
  }

  // --- Task and journal lists ---------------------------------------------------------
  void listsSortDatesByTime() {
    TaskJournalView view(TaskJournalKind::Journal);
    QAbstractItemModelTester tester(&view.listModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Testers watch both the view's own list model and the model the view shows, since sorting
    // goes through the latter.
    QAbstractItemModelTester proxyTester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // By their text, 12/01/2019 would come after 02/03/2021.
    view.listModel().setRows({
        {1, QStringLiteral("Phone call"), localTime(QDate(2021, 2, 3), QTime(9, 0)), false},
        {2, QStringLiteral("meeting notes"), localTime(QDate(2019, 12, 1), QTime(16, 30)), true},
        {3, QStringLiteral("No start"), std::nullopt, false},
        {4, QStringLiteral("Letter"), localTime(QDate(2020, 6, 15), QTime(0, 0)), false},
    });
    QCOMPARE(view.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Start Time"));
    // Until a column is sorted, rows stay in the order given to `setRows`.
    QCOMPARE(view.model()->index(0, 2).data().toString(), QStringLiteral("Phone call"));  // the folder's order
    // The short date with the whole year, the time without seconds.
    QCOMPARE(view.model()->index(1, 3).data().toString(), QStringLiteral("12/1/2019 4:30 PM"));
    QVERIFY(view.model()->index(2, 3).data().toString().isEmpty());
    // Only a row whose last field is true shows a decoration in column 1.
    QVERIFY(!view.model()->index(1, 1).data(Qt::DecorationRole).isNull());
    QVERIFY(view.model()->index(0, 1).data(Qt::DecorationRole).isNull());

    // Sorting the date column compares times, not texts: the row with no start comes first, then
    // 2019, 2020 and 2021. By text, "6/15/2020" would land after "2/3/2021".
    view.sortByColumn(3, Qt::AscendingOrder);
    QStringList order;
    for (int r = 0; r < 4; ++r) order << view.model()->index(r, 2).data().toString();
    QCOMPARE(order, (QStringList{"No start", "meeting notes", "Letter", "Phone call"}));
    // The subject sort ignores case: "Letter" < "meeting notes" < "No start" < "Phone call". A
    // case-sensitive order would put the lowercase "meeting" after "Phone".
    view.sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(view.model()->index(0, 2).data().toString(), QStringLiteral("Letter"));
    QCOMPARE(view.model()->index(1, 2).data().toString(), QStringLiteral("meeting notes"));

    TaskJournalModel tasks(TaskJournalKind::Task);
    // The date column is headed "Start Time" for journal entries and "Due Date" for tasks.
    QCOMPARE(tasks.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Due Date"));
  }

  void listsOpenTheClickedRow() {
    TaskJournalPage page(TaskJournalKind::Task);
    TaskJournalView& view = page.view();
    // Row 11 has a due time and a true flag; row 12 has no date.
    page.showRows({{11, QStringLiteral("Write report"), localTime(QDate(2021, 7, 1), QTime(17, 0)), true},
                   {12, QStringLiteral("Book flights"), std::nullopt, false}});
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy open(&view, &TaskJournalView::openRequested);
    const QRect row1 = view.visualRect(view.model()->index(1, 2));
    // A single click on the second row's subject opens node 12; the task list needs no
    // double-click.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row1.center());
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), std::uint64_t{12});
    view.selectRow(0);
    QTest::keyClick(&view, Qt::Key_Return);
    // Return on the selected first row opens node 11.
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), std::uint64_t{11});
    // Below the rows: nothing.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, view.viewport()->height() - 5));
    QCOMPARE(open.count(), 0);
    // The user can reorder the header sections.
    QVERIFY(view.horizontalHeader()->sectionsMovable());
    qm::test::saveScreenshot(&view, QStringLiteral("task_list"));

    // Showing an empty set of rows leaves the view with no rows.
    page.showRows({});  // another folder replaces every row
    QCOMPARE(view.model()->rowCount(), 0);
  }

  // The "<Search>" boxes over the subject and the date keep the rows whose
  // shown text holds theirs, in any case; the other columns have none.
  void listFilters() {
    TaskJournalView view(TaskJournalKind::Journal);
    view.listModel().setRows({{1, QStringLiteral("Call Contoso"), localTime(QDate(2021, 7, 1), QTime(9, 0)), false},
                              {2, QStringLiteral("Lunch"), localTime(QDate(2021, 7, 2), QTime(12, 0)), false},
                              {3, QStringLiteral("call back"), std::nullopt, false}});
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    FilterHeader* header = view.filterHeader();
    // The filter header is installed as the view's horizontal header.
    QCOMPARE(view.horizontalHeader(), header);
    // The kind and attachment columns get no filter box.
    QVERIFY(!header->filterEdit(TaskJournalModel::KindColumn));
    QVERIFY(!header->filterEdit(TaskJournalModel::AttachmentColumn));
    QLineEdit* subject = header->filterEdit(TaskJournalModel::SubjectColumn);
    QLineEdit* date = header->filterEdit(TaskJournalModel::DateColumn);
    QVERIFY(subject && date);
    QCOMPARE(subject->placeholderText(), QStringLiteral("<Search>"));
    QVERIFY(subject->isVisible());
    qm::test::saveScreenshot(&view, QStringLiteral("journal_list_filters"));
    struct Case {
      QString subject, date;
      QStringList shown;
    } cases[] = {
        {QStringLiteral("CALL"), {}, {QStringLiteral("Call Contoso"), QStringLiteral("call back")}},
        {{}, QStringLiteral("7/2/2021"), {QStringLiteral("Lunch")}},
        {QStringLiteral("call"), QStringLiteral("7/"), {QStringLiteral("Call Contoso")}},
        {QStringLiteral("nothing"), {}, {}},
        {{}, {}, {QStringLiteral("Call Contoso"), QStringLiteral("Lunch"), QStringLiteral("call back")}},
    };
    // The cases run one after another on the same boxes, so each case sets both boxes rather than
    // relying on the previous state.
    for (const Case& c : cases) {
      subject->setText(c.subject);
      date->setText(c.date);
      QStringList shown;
      for (int row = 0; row < view.model()->rowCount(); ++row)
        shown << view.model()->index(row, TaskJournalModel::SubjectColumn).data().toString();
      QCOMPARE(shown, c.shown);
    }
  }

  // --- Notes ----------------------------------------------------------------------------
  void noteColours() {
    // Colour indices 0 to 5 map to six fixed background colours.
    QCOMPARE(noteBackground(0), QColor(0xCC, 0xBB, 0xE8));
    QCOMPARE(noteBackground(1), QColor(0xC3, 0xE8, 0xBD));
    QCOMPARE(noteBackground(2), QColor(0xF2, 0xB2, 0xB3));
    QCOMPARE(noteBackground(3), QColor(0xFF, 0xFD, 0xB3));
    QCOMPARE(noteBackground(4), QColor(0xB7, 0xC9, 0xF1));
    QCOMPARE(noteBackground(5), QColor(0xF9, 0xCB, 0xA7));
    // Out of range: the default yellow, never past the table.
    QCOMPARE(noteBackground(6), noteBackground(3));
    QCOMPARE(noteBackground(-1), noteBackground(3));
    QCOMPARE(noteColourIndex(1000), 3);
  }

  void notesOpenOnDoubleClick() {
    NotesPage page;
    NotesView& view = page.view();
    QAbstractItemModelTester tester(&view.noteModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<NoteItem> notes;
    const char* const names[] = {"Blue", "Green", "Pink", "Yellow", "White", "Orange", "Bad colour"};
    // Notes get node ids 50 to 56 and colours 0 to 5 in order; the last has the out-of-range
    // colour 42.
    for (int i = 0; i < 7; ++i) notes.push_back({std::uint64_t(50 + i), {names[i], "text", i == 6 ? 42 : i}});
    page.showNotes(notes);
    // The model reports the clamped colour index 3 for colour 42, not the raw value.
    QCOMPARE(view.model()->index(6, 0).data(NoteModel::ColourRole).toInt(), 3);
    view.resize(560, 160);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<std::uint64_t> opened;
    // `openNote` is called with the note itself, so the test records the opened node ids.
    view.openNote = [&](const NoteItem& n) { opened.push_back(n.nodeId); };
    const QPoint pink = view.visualRect(view.model()->index(2, 0)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pink);
    QVERIFY(opened.empty());  // one click only selects
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, pink);
    // Row 2 is the pink note, node 52; a single click opens nothing, and a double-click opens it
    // once.
    QCOMPARE(opened, (std::vector<std::uint64_t>{52}));
    // A double-click near the viewport's bottom-right corner must open nothing; at 560×160 that
    // corner must lie outside every note.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       QPoint(view.viewport()->width() - 3, view.viewport()->height() - 3));
    QCOMPARE(opened.size(), size_t{1});
    qm::test::saveScreenshot(&view, QStringLiteral("notes"));
  }

  void notePopupText_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Non-ASCII plain text is shown unchanged.
    QTest::newRow("plain, not ASCII") << QByteArray() << QString::fromUtf8("Grüße — 東京 ✓")
                                      << QString::fromUtf8("Grüße — 東京 ✓");
    // Markup in a plain-text body is shown as literal characters, not rendered.
    QTest::newRow("markup as text") << QByteArray() << "<b>bold?</b>"
                                    << "<b>bold?</b>";
    // Once the RTF body arrives, it replaces the listed text "ignored". `\'e9` in code page 1252
    // gives "é", and the bold group adds only its text.
    QTest::newRow("RTF") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 {\\b list}\\par}") << "ignored"
                         << QString::fromUtf8("Café list");
  }
  void notePopupText() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The listed text at once; an RTF body comes with the whole note.
    NotePopup popup(NoteItem{1, {"s", text.toStdString(), 1}});
    // `jobEnded` is fed the result a full-note load would give, with an RTF body.
    if (!rtf.isEmpty())
      popup.jobEnded(std::optional<qm::preview::ItemPreview>(qm::preview::NotePreview{
          "s", 1, qm::preview::PreviewBody{qm::preview::PreviewBody::Kind::Rtf, rtf.toStdString()}}));
    QCOMPARE(popup.windowTitle(), QStringLiteral("Quillmark"));
    QCOMPARE(popup.browser()->toPlainText().trimmed(), shown);
    // The text area's background follows the note's colour index 1.
    QCOMPARE(popup.browser()->palette().color(QPalette::Base), noteBackground(1));
    popup.show();
    QTest::keyClick(&popup, Qt::Key_Return);
    // Return does not close the popup.
    QVERIFY(popup.isVisible());
    qm::test::saveScreenshot(
        &popup, QStringLiteral("note_popup_%1").arg(QTest::currentDataTag()).replace(' ', '_').replace(',', QString()));
    QTest::keyClick(&popup, Qt::Key_Escape);  // closes it, as the close box does
    QVERIFY(!popup.isVisible());
  }
};

QTEST_MAIN(FolderViewsTest)
#include "folder_views_test.moc"
