// The item popups of the typed folders: appointment, task, journal entry
// and contact forms from their previews, attachments only when there are
// some, the closing rule after a job without an item, the note window on
// its colour, and every popup opened from its page on a real store.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/job_runner.h"
#include "jobs/store_session.h"
#include "preview/loaders.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "ui/views/calendar_views.h"
#include "ui/views/contact_cards.h"
#include "ui/views/item_popup.h"
#include "ui/views/notes.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/task_journal.h"
#include "ui/views/task_journal_form.h"

using namespace qm;
using namespace qm::ui;
using preview::PreviewBody;

namespace {

// Local date and time to FileTime through Unix seconds; the conversion is assumed to succeed.
FileTime localTime(QDate d, QTime t) { return *unixSecondsToFileTime(QDateTime(d, t).toSecsSinceEpoch()); }

// Text attachment with the given name and one byte of content.
preview::PreviewAttachment attachment(const std::string& name) { return {name, "text/plain", {}, Bytes{'x'}}; }

// The first item of `kind` in the store, by its node id.
std::optional<jobs::ItemRow> firstItem(const jobs::StoreSession& session, store::ItemClassCode kind) {
  // Walks the folders in session order and each folder's rows in order, and returns the first
  // readable row of the class, or nullopt when there is none.
  for (const auto& folder : session.folders())
    for (const auto& row : session.rows(folder.nodeId))
      if (row.readable && row.classCode == kind) return row;
  return std::nullopt;
}

// Keeps only rows with a non-blank caption or a non-empty value, as "caption value"; an empty End
// Time row still appears as "End Time: " because its caption is set.
QStringList formRows(const ItemFieldsForm& form) {
  QStringList rows;
  for (int row = 0; row < ItemFieldsForm::kRows; ++row)
    if (!form.captionText(row).trimmed().isEmpty() || !form.valueText(row).isEmpty())
      rows << form.captionText(row) + QLatin1Char(' ') + form.valueText(row);
  return rows;
}

}  // namespace

class ItemPopupsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Dates in the locale these tests are written for.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // Each class shows its own form; the caption is the item's subject (a
  // contact's title), the body its body, the strip its attachments.
  void formsFromPreviews_data() {
    // which picks the preview built in the switch (0 appointment, 1 task, 2 journal, anything else
    // contact); the other columns are the expected title, formRows, trimmed body text and
    // attachment count.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("attachments");
    QTest::newRow("appointment") << 0 << "Review <b>Q3</b>"
                                 << QStringList{"Subject: Review <b>Q3</b>", "Location: Room 4",
                                                "Start Time: Thursday, July 1, 2021 9:30 AM", "End Time: "}
                                 << "Agenda" << 2;
    QTest::newRow("task") << 1 << "Write report"
                          << QStringList{"Subject: Write report", "Due Date: Friday, July 2, 2021",
                                         "Status: Completed",     "Start Date: ",
                                         "% Complete: 75 %",      "Owner: Ann"}
                          << "Draft first" << 0;
    QTest::newRow("journal, plain body") << 2 << "Call"
                                         << QStringList{"Subject: Call", "Entry Type: Phone call",
                                                        "Company: Contoso; Fabrikam",
                                                        "Start Time: Thursday, July 1, 2021 2:05 PM",
                                                        "Duration: 6 days"}
                                         << QString::fromUtf8("Notes — café") << 0;
    // The contact expects no form rows, so the form is hidden; its CRLF text comes back with LF
    // line ends and trimmed, losing the leading space.
    QTest::newRow("contact") << 3 << "Kowalczyk" << QStringList{} << "Address1 : k@example.com\n Subject : Kowalczyk"
                             << 1;
  }
  void formsFromPreviews() {
    QFETCH(int, which);
    QFETCH(QString, caption);
    QFETCH(QStringList, rows);
    QFETCH(QString, body);
    QFETCH(int, attachments);
    preview::ItemPreview item;
    const FileTime start = localTime(QDate(2021, 7, 1), QTime(9, 30));
    switch (which) {
      case 0:
        // Positional fields: subject, location, start, no end, an HTML body whose text is
        // "Agenda", and two attachments.
        item = preview::AppointmentPreview{"Review <b>Q3</b>",
                                           "Room 4",
                                           start,
                                           std::nullopt,
                                           PreviewBody{PreviewBody::Kind::Html, "<p>Agenda</p>"},
                                           {attachment("plan.txt"), attachment("README")}};
        break;
      case 1:
        // Positional fields: subject, owner, due date, no start date, status 2, percent 0.75, an
        // RTF body whose text is "Draft first", and no attachments.
        item = preview::TaskPreview{"Write report",
                                    "Ann",
                                    localTime(QDate(2021, 7, 2), QTime(0, 0)),
                                    std::nullopt,
                                    2,
                                    0.75,
                                    PreviewBody{PreviewBody::Kind::Rtf, "{\\rtf1\\ansi Draft first\\par}"},
                                    {}};
        break;
      case 2:
        // The duration 6 × 24 × 60 = 8640 minutes reads "6 days"; the plain body keeps its
        // non-ASCII characters unchanged.
        item = preview::JournalPreview{"Call",
                                       "Phone call",
                                       localTime(QDate(2021, 7, 1), QTime(14, 5)),
                                       std::nullopt,
                                       6 * 24 * 60,
                                       {"Contoso", "Fabrikam"},
                                       PreviewBody{PreviewBody::Kind::Text, "Notes — café"},
                                       {}};
        break;
      default:
        item = preview::ContactPreview{false,
                                       "Kowalczyk",
                                       " Address1 : k@example.com\r\n Subject : Kowalczyk\r\n",
                                       {attachment("ContactPicture.jpg")}};
    }
    QTemporaryDir temp;
    // No runner, a null session and node 7: the job is driven by hand.
    ItemPopup popup(nullptr, jobs::StoreSession(nullptr), 7, temp.path().toStdString());
    popup.show();
    popup.jobStarted();
    QVERIFY(!popup.close());  // not while the job runs
    QSignalSpy shown(&popup, &PreviewPopup::recordShown);
    // A job ending with an item emits recordShown exactly once.
    popup.jobEnded(std::optional(item));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(popup.windowTitle(), caption);
    QCOMPARE(popup.form()->isVisible(), !rows.isEmpty());
    if (!rows.isEmpty()) QCOMPARE(formRows(*popup.form()), rows);
    // Item texts are never markup; captions are never cut.
    for (int row = 0; row < ItemFieldsForm::kRows; ++row) {
      QCOMPARE(popup.form()->valueLabel(row)->textFormat(), Qt::PlainText);
      const QLabel* captionLabel = popup.form()->captionLabel(row);
      // A visible caption label must be at least as wide as its size hint, so no caption is cut.
      if (captionLabel->isVisible()) QVERIFY(captionLabel->width() >= captionLabel->sizeHint().width());
    }
    QCOMPARE(popup.body()->toPlainText().trimmed(), body);
    QCOMPARE(popup.attachmentList()->count(), attachments);
    QCOMPARE(popup.attachmentList()->isVisible(), attachments > 0);
    QCOMPARE(popup.attachmentsLabel()->isVisible(), attachments > 0);
    // The screenshot name comes from the data tag, with each run of spaces and commas turned into
    // an underscore, e.g. "journal, plain body" becomes item_popup_journal_plain_body.
    test::saveScreenshot(&popup, QStringLiteral("item_popup_%1")
                                     .arg(QTest::currentDataTag())
                                     .replace(QRegularExpression("[ ,]+"), QStringLiteral("_")));
    QTest::keyClick(&popup, Qt::Key_Return);
    QTest::keyClick(popup.body(), Qt::Key_Return);
    QVERIFY(popup.isVisible());  // Return leaves it open
    QTest::keyClick(popup.body(), Qt::Key_Escape);
    QVERIFY(!popup.isVisible());  // Escape closes it
  }

  // A job that ends without an item leaves an empty popup that closes.
  void closesAfterAJobWithoutItem() {
    QTemporaryDir temp;
    ItemPopup popup(nullptr, jobs::StoreSession(nullptr), 7, temp.path().toStdString());
    std::vector<std::string> logged;
    popup.logError = [&](const std::string& text) { logged.push_back(text); };
    popup.show();
    popup.jobStarted();
    QCOMPARE(popup.cursor().shape(), Qt::BusyCursor);
    // An empty result logs one error, leaves the title empty and lets the window close.
    popup.jobEnded(std::optional<preview::ItemPreview>());
    QCOMPARE(logged.size(), size_t{1});
    QVERIFY(popup.windowTitle().isEmpty());
    QVERIFY(popup.close());
  }

  // Without an item node no job starts: the window can be closed at once.
  void noNodeStartsNoJob() {
    app::JobRunner runner;
    // Node 0 with an empty path: the popup starts no job even though a runner is given.
    ItemPopup popup(&runner, jobs::StoreSession(nullptr), 0, {});
    popup.show();
    QVERIFY(!popup.jobRunning());
    // A short wait lets any queued job reach the runner before its idle state is checked.
    QTest::qWait(20);
    QVERIFY(runner.idle());
    QVERIFY(popup.close());
  }

  // The note window: the entry at once, then the whole note from its job
  // (RTF, colour); something else from the job leaves the entry.
  void noteWindowTakesTheWholeNote() {
    // The entry's text "milk" shows at once, before any job runs.
    NotePopup popup(NoteItem{5, {"Shopping", "milk", 3}});
    popup.show();
    QCOMPARE(popup.browser()->toPlainText(), QStringLiteral("milk"));
    popup.jobStarted();
    QVERIFY(!popup.close());
    // A note preview from the job replaces the text with the RTF's plain text and sets the
    // browser's base colour to noteBackground(2).
    popup.jobEnded(std::optional<preview::ItemPreview>(preview::NotePreview{
        "Shopping", 2, PreviewBody{PreviewBody::Kind::Rtf, "{\\rtf1\\ansi milk and {\\b bread}\\par}"}}));
    QCOMPARE(popup.browser()->toPlainText().trimmed(), QStringLiteral("milk and bread"));
    QCOMPARE(popup.browser()->palette().color(QPalette::Base), noteBackground(2));
    test::saveScreenshot(&popup, QStringLiteral("note_popup_from_job"));
    QVERIFY(popup.close());

    // A preview that is not a note leaves the entry's text in place.
    NotePopup other(NoteItem{5, {"s", "kept", 1}});
    other.jobEnded(std::optional<preview::ItemPreview>(preview::MailPreview{}));
    QCOMPARE(other.browser()->toPlainText(), QStringLiteral("kept"));
  }

  // The notes page's way in by node id reaches the note's entry.
  void notesOpenByNodeId() {
    NotesPage page;
    // Notes on nodes 41 and 42; opening goes through the view's openNote callback.
    page.showNotes({{41, {"a", "one", 0}}, {42, {"b", "two", 1}}});
    std::vector<QString> opened;
    page.view().openNote = [&](const NoteItem& n) { opened.push_back(QString::fromStdString(n.note.text)); };
    // openItem(42) opens the "two" note; node 99 is not on the page and opens nothing.
    page.openItem(42);
    page.openItem(99);  // not on the page: nothing
    QCOMPARE(opened, (std::vector<QString>{QStringLiteral("two")}));
  }

  // On a real store, each page opens its item's popup by double-click or
  // Enter, the popup reads the item on a job and shows its form.
  void realItemsOpenFromTheirPages_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("appointment") << int(store::ItemClassCode::Appointment);
    QTest::newRow("contact") << int(store::ItemClassCode::Contact);
    QTest::newRow("distribution list") << int(store::ItemClassCode::DistList);
    QTest::newRow("task") << int(store::ItemClassCode::Task);
    QTest::newRow("journal") << int(store::ItemClassCode::Journal);
  }
  void realItemsOpenFromTheirPages() {
    QFETCH(int, kind);
    // Real PST fixture; the test skips when it is not present.
    const QString path = qm::test::fixtureFile(QStringLiteral("pst-unicode/pstreader-swift__hughbe_Outlook.pst"));
    if (path.isEmpty()) QSKIP("real fixtures not present");
    jobs::CancelToken cancel;
    auto opened = jobs::StoreSession::open(path.toStdString(), {}, jobs::noProgress(), cancel);
    QVERIFY(opened);
    // Keeps a copy of the session, so the context's session getter can return it as an optional
    // value.
    const jobs::StoreSession session = *opened.session;
    const auto row = firstItem(session, static_cast<store::ItemClassCode>(kind));
    QVERIFY(row);
    // Reads the record directly; it builds the page's row and the expected caption below.
    const auto record = session.item(row->nodeId);
    QVERIFY(record);

    app::JobRunner runner;
    QTemporaryDir temp;
    // Open context: the runner, a getter for the session, a getter for the temp folder, and a null
    // final member.
    const ItemOpenContext context{&runner, [&] { return std::optional(session); },
                                  [&] { return std::filesystem::path(temp.path().toStdString()); }, nullptr};
    app::CalendarOptions options;
    // Every page is built, but only the one matching the kind is filled and shown.
    CalendarPage calendar(options);
    ContactCardsPage cards;
    TaskJournalPage tasks(TaskJournalKind::Task);
    TaskJournalPage journal(TaskJournalKind::Journal);
    QWidget* view = nullptr;
    std::function<void()> open;
    switch (static_cast<store::ItemClassCode>(kind)) {
      case store::ItemClassCode::Appointment:
        calendar.setOpenContext(context);
        // Turns the record into a list record and then a planner item; the dereference assumes
        // plannerItem yields one.
        calendar.showAppointments({*plannerItem(preview::listRecord({row->nodeId, 0, false}, *record))});
        view = calendar.widget();
        open = [&] {
          calendar.planner().resize(900, 600);
          // Down selects the first appointment, then Return opens it.
          QTest::keyClick(&calendar.planner(), Qt::Key_Down);  // selects the first appointment
          QTest::keyClick(&calendar.planner(), Qt::Key_Return);
        };
        break;
      case store::ItemClassCode::Contact:
      case store::ItemClassCode::DistList: {
        cards.setOpenContext(context);
        ContactCardItem card;
        card.nodeId = row->nodeId;
        card.card.distList = kind == int(store::ItemClassCode::DistList);
        card.card.title = row->subject;
        cards.showCards({card});
        view = cards.widget();
        open = [&] {
          // Clicks the centre of the first card to select it, then double-clicks it to open its
          // popup.
          const QPoint at = cards.view().visualRect(cards.view().model()->index(0, 0)).center();
          QTest::mouseClick(cards.view().viewport(), Qt::LeftButton, {}, at);
          QTest::mouseDClick(cards.view().viewport(), Qt::LeftButton, {}, at);
        };
        break;
      }
      default: {
        TaskJournalPage& page = kind == int(store::ItemClassCode::Task) ? tasks : journal;
        page.setOpenContext(context);
        page.showRows({*taskJournalRow(preview::listRecord({row->nodeId, 0, false}, *record))});
        view = page.widget();
        // Selects the only row and opens it with Return.
        open = [&page] {
          page.view().selectRow(0);
          QTest::keyClick(&page.view(), Qt::Key_Return);
        };
      }
    }
    view->resize(900, 600);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));

    // The popup is modal: look at it from inside its own event loop.
    QString caption;
    QStringList rows;
    bool sawIt = false;
    // The popup runs modally, so open() blocks; a 20 ms timer fires inside that modal loop and
    // waits until the active modal widget is an ItemPopup whose job has ended, records its title
    // and rows, and closes it so that open() returns.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* popup = qobject_cast<ItemPopup*>(QApplication::activeModalWidget());
      if (!popup || popup->jobRunning()) return;
      sawIt = true;
      caption = popup->windowTitle();
      rows = formRows(*popup->form());
      test::saveScreenshot(popup, QStringLiteral("item_popup_real_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
      popup->close();
    });
    poll.start();
    open();
    // open() has returned, so the modal loop is over and polling can stop.
    poll.stop();
    QVERIFY(sawIt);
    // The expected caption is derived separately, from the record through previewCaption.
    const auto expected = preview::itemPreviewOf(*record);
    QVERIFY(expected);
    QCOMPARE(caption, QString::fromStdString(previewCaption(*expected)));
    QVERIFY(!caption.isEmpty());
    // Contacts and distribution lists show no form rows; every other kind starts with the Subject
    // row.
    if (kind == int(store::ItemClassCode::Contact) || kind == int(store::ItemClassCode::DistList))
      QVERIFY(rows.isEmpty());
    else
      QVERIFY(rows.value(0).startsWith(QStringLiteral("Subject: ")));
  }
};

QTEST_MAIN(ItemPopupsTest)
#include "item_popups_test.moc"
