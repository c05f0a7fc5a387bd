// The typed folder pages over real stores: the OST's calendar in the
// planner, and the contacts, tasks and journal entries of a Unicode PST.
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "jobs/store_session.h"
#include "preview/loaders.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "ui/views/calendar_views.h"
#include "ui/views/contact_cards.h"
#include "ui/views/notes.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/task_journal.h"

using namespace qm::ui;
using qm::store::ItemClassCode;

namespace {

// Opens the store at `path` with empty options, no progress reporting and a cancel token that is
// never cancelled. A failed open becomes `std::nullopt`, so each test can check the result with a
// single `QVERIFY`.
std::optional<qm::jobs::StoreSession> openStore(const QString& path) {
  qm::jobs::CancelToken cancel;
  auto opened = qm::jobs::StoreSession::open(path.toStdString(), {}, qm::jobs::noProgress(), cancel);
  if (!opened) return std::nullopt;
  return *opened.session;
}

// The items of the first folder of `kind` (by its container class), read whole.
std::vector<std::pair<std::uint64_t, qm::store::ItemRecord>> folderItems(const qm::jobs::StoreSession& session,
                                                                         ItemClassCode kind, ItemClassCode itemKind) {
  // Folders are visited in the order `folders()` gives them. Within a folder, rows of another item
  // class are skipped, and so are rows whose item cannot be read, so a folder may give fewer items
  // than it has rows.
  std::vector<std::pair<std::uint64_t, qm::store::ItemRecord>> out;
  for (const auto& folder : session.folders()) {
    if (folder.classCode != kind) continue;
    for (const auto& row : session.rows(folder.nodeId)) {
      if (row.classCode != itemKind) continue;
      if (auto record = session.item(row.nodeId)) out.emplace_back(row.nodeId, std::move(*record));
    }
    // The search stops at the first matching folder that gave at least one item. A matching folder
    // that gave none does not end it, and the next matching folder is tried. If nothing matches,
    // the result is empty.
    if (!out.empty()) break;
  }
  return out;
}

}  // namespace

class FolderPagesRealTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The test needs the OST fixture and is skipped when `fixtureFile` returns an empty path.
  void ostCalendar() {
    const QString path = qm::test::fixtureFile(QStringLiteral("ost/aspose-net__SampleOstFile.ost"));
    if (path.isEmpty()) QSKIP("real fixtures not present");
    auto session = openStore(path);
    QVERIFY(session);
    const auto items = folderItems(*session, ItemClassCode::Appointment, ItemClassCode::Appointment);
    QVERIFY(!items.empty());  // the folder lists one appointment (a single meeting)

    qm::app::CalendarOptions options;
    options.viewType = 3;
    CalendarPage page(options);
    std::vector<PlannerItem> planned;
    for (const auto& [node, record] : items)
      planned.push_back(*plannerItem(qm::preview::listRecord({node, 0, false}, record)));
    page.showAppointments(planned);
    // The widget is sized and shown, and exposure is awaited, before the layout is read or
    // clicked, because both depend on real viewport geometry.
    page.widget()->resize(900, 620);
    page.widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.widget()));

    PlannerView& planner = page.planner();
    // Opened on the earliest start, in local time.
    QDateTime earliest;
    // The expected date is computed independently of the page: the earliest start, converted with
    // `plannerLocalTime`. Every start must convert, or the test fails here.
    for (const auto& item : planned) {
      const auto start = plannerLocalTime(item.start);
      QVERIFY(start);
      if (!earliest.isValid() || *start < earliest) earliest = *start;
    }
    QCOMPARE(planner.date(), earliest.date());
    const PlannerLayout& layout = planner.currentLayout();
    QVERIFY(!layout.boxes.empty());
    const auto& box = layout.boxes.front();
    // The first box's text must begin with its span's start time as `HH:mm`; for example, a
    // meeting spanning 09:30–10:00 gives a box text starting with "09:30".
    QVERIFY(box.text.startsWith(plannerSpan(planned[box.item]).start.toString(QStringLiteral("HH:mm"))));
    qm::test::saveScreenshot(page.widget(), QStringLiteral("real_ost_calendar"));

    QSignalSpy open(&planner, &PlannerView::openRequested);
    // The click goes to the centre of the visible part of the box (its rectangle clipped by
    // `clip`), so a box partly outside the viewport is still hit.
    const QPoint at = box.rect.intersected(box.clip).center();
    QTest::mouseDClick(planner.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(open.count(), 1);
    // A double-click emits `openRequested` exactly once, carrying the node id of the planner item
    // behind the box.
    QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), planned[box.item].nodeId);
  }

  void pstContactsTasksAndJournal() {
    const QString path = qm::test::fixtureFile(QStringLiteral("pst-unicode/pstreader-swift__hughbe_Outlook.pst"));
    if (path.isEmpty()) QSKIP("real fixtures not present");
    auto session = openStore(path);
    QVERIFY(session);

    std::vector<ContactCardItem> cards;
    // Only the first contact folder that yields readable records is shown; folders with no records
    // are passed over. Here the real folder id is passed to `listRecord`, unlike the other pages,
    // which pass 0.
    for (const auto& folder : session->folders()) {
      if (folder.classCode != ItemClassCode::Contact) continue;
      // The cards as a scan lists them: with node ids, lines and summaries.
      std::vector<qm::preview::ListedRecord> records;
      for (const auto& row : session->rows(folder.nodeId))
        if (auto r = session->item(row.nodeId))
          records.push_back(qm::preview::listRecord({row.nodeId, folder.nodeId, false}, *r));
      if (records.empty()) continue;
      ContactCardsPage page;
      page.showFolder(folder.name, records);
      // The fixture's contact folder holds both a contact and a distribution list, so there must
      // be at least two cards.
      QVERIFY(page.view().model()->rowCount() >= 2);  // a contact and a distribution list
      bool sawList = false, sawContact = false;
      for (int r = 0; r < page.view().model()->rowCount(); ++r) {
        const QModelIndex i = page.view().model()->index(r, 0);
        QVERIFY(!i.data().toString().isEmpty());
        // Row `r` of the model must carry the node id of `records[r]`, so the page keeps the
        // records in the order it was given them.
        QCOMPARE(i.data(ContactCardModel::NodeRole).value<qulonglong>(),
                 qulonglong(records[std::size_t(r)].item.nodeId));
        const bool list = i.data(ContactCardModel::DistListRole).toBool();
        (list ? sawList : sawContact) = true;
        // A contact's card shows its detail lines, not its name alone.
        if (!list) QVERIFY(!i.data(ContactCardModel::LinesRole).toString().trimmed().isEmpty());
      }
      QVERIFY(sawList && sawContact);
      page.widget()->resize(560, 200);
      page.widget()->show();
      qm::test::saveScreenshot(page.widget(), QStringLiteral("real_pst_contacts"));
      // Only one contact folder is checked. If no contact folder has records, nothing in this loop
      // is verified.
      break;
    }

    const auto tasks = folderItems(*session, ItemClassCode::Task, ItemClassCode::Task);
    const auto journal = folderItems(*session, ItemClassCode::Journal, ItemClassCode::Journal);
    QVERIFY(!tasks.empty());
    QVERIFY(!journal.empty());
    // The pairs hold pointers to the item vectors, so building the initializer list copies only
    // pointers, not the vectors.
    for (const auto& [kind, items] :
         {std::pair{TaskJournalKind::Task, &tasks}, std::pair{TaskJournalKind::Journal, &journal}}) {
      TaskJournalPage page(kind);
      std::vector<TaskJournalRow> rows;
      for (const auto& [node, record] : *items)
        rows.push_back(*taskJournalRow(qm::preview::listRecord({node, 0, false}, record)));
      page.showRows(rows);
      // One list row per item read; no item is dropped or merged.
      QCOMPARE(page.view().model()->rowCount(), static_cast<int>(items->size()));
      QVERIFY(!page.view().model()->index(0, TaskJournalModel::SubjectColumn).data().toString().isEmpty());
      page.widget()->resize(600, 120);
      page.widget()->show();
      QVERIFY(QTest::qWaitForWindowExposed(page.widget()));
      QSignalSpy open(&page.view(), &TaskJournalView::openRequested);
      // A single click on column 2 of the first row is enough to emit `openRequested` in this
      // list.
      QTest::mouseClick(page.view().viewport(), Qt::LeftButton, {},
                        page.view().visualRect(page.view().model()->index(0, 2)).center());
      QCOMPARE(open.count(), 1);
      // Row 0 must still be the first item read, so the page shows rows unsorted until the user
      // sorts them.
      QCOMPARE(open.takeFirst().at(0).value<std::uint64_t>(), (*items)[0].first);
      qm::test::saveScreenshot(page.widget(), kind == TaskJournalKind::Task ? QStringLiteral("real_pst_tasks")
                                                                            : QStringLiteral("real_pst_journal"));
    }
    // The journal entry's start shows as its popup would.
    const auto& entry = journal.front().second;
    QVERIFY(entry.journal);
    // The first journal entry must carry journal data whose log start formats to a non-empty popup
    // date and time.
    QVERIFY(!popupDateTimeText(entry.journal->logStart).isEmpty());
  }

  // Notes of a store our own writer made: icons by colour, the text in the note window.
  void madeStoreNotes() {
    // The temporary directory, and the store written into it, are removed when `dir` is destroyed
    // at the end of the test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.pst"));
    // `madeStore` runs the writer with these arguments and returns an empty string on failure.
    QVERIFY(!qm::test::madeStore(path, {"--folders", "8", "--items", "60", "--seed", "3"}).isEmpty());
    auto session = openStore(path);
    QVERIFY(session);
    const auto items = folderItems(*session, ItemClassCode::StickyNote, ItemClassCode::StickyNote);
    QVERIFY(!items.empty());
    NotesPage page;
    std::vector<NoteItem> notes;
    for (const auto& [node, record] : items)
      notes.push_back(*noteItem(qm::preview::listRecord({node, 0, false}, record)));
    page.showNotes(notes);
    QCOMPARE(page.view().model()->rowCount(), static_cast<int>(items.size()));
    // The first note's column 0 must show some text, taken from the listed record.
    QVERIFY(!page.view().model()->index(0, 0).data().toString().isEmpty());
    page.widget()->resize(600, 220);
    page.widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.widget()));
    qm::test::saveScreenshot(page.widget(), QStringLiteral("made_store_notes"));

    // The window of a note that has text: that text, on its colour.
    const auto withText =
        std::find_if(notes.begin(), notes.end(), [](const NoteItem& n) { return !n.note.text.empty(); });
    QVERIFY(withText != notes.end());
    NotePopup popup(*withText);
    popup.show();
    QVERIFY(!popup.browser()->toPlainText().trimmed().isEmpty());
    // The popup's text area takes the background colour looked up from the note's own colour
    // index.
    QCOMPARE(popup.browser()->palette().color(QPalette::Base), noteBackground(withText->note.colour));
    qm::test::saveScreenshot(&popup, QStringLiteral("made_store_note_popup"));
  }
};

QTEST_MAIN(FolderPagesRealTest)
#include "folder_pages_real_test.moc"
