// The main window as the program assembles it, on stores our own writer
// made, its source and save dialogs scripted: the scan fills the tree, the
// counts and the log; browsing routes folders to their pages; a save takes
// a snapshot of the checks; close, Exit and Stop ask and act as the answers
// say.
#include <QCalendarWidget>
#include <QDockWidget>
#include <QLabel>
#include <QProcess>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <map>

#include "app/application.h"
#include "app/job_runner.h"
#include "jobs/save_job.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/window_harness.h"
#include "ui/frame/main_window.h"
#include "ui/frame/month_calendar.h"
#include "ui/frame/navigation_pane.h"
#include "ui/frame/window_parts.h"
#include "ui/views/window_themes.h"

using namespace qm;
using namespace qm::ui;
using qm::test::ScriptedMessageService;

using Clicks = QList<QPair<int, int>>;

namespace {

// The store's root folder ([MS-PST] NID_ROOT_FOLDER), which has no name.
constexpr std::uint64_t kRootFolderId = 0x122;

// Opens the store on the spot, as the select dialog's traverse would.
class ScriptedDialogs final : public SourceDialogs, public SaveDialogs {
 public:
  std::filesystem::path path;
  SelectMailboxResult::Kind answer = SelectMailboxResult::Kind::Opened;
  std::vector<SelectMailboxRequest> selects;
  std::optional<jobs::SaveRequest> saveRequest;
  std::vector<jobs::SaveRequest> saved;
  std::vector<std::uint64_t> totals;
  std::vector<jobs::SaveSummary> results;
  bool hostWasReset = false;
  std::vector<int> noticePages;  // the window's page each time the scan notice came

  void showScanNotice(QWidget* parent) override {
    noticePages.push_back(static_cast<MainWindow*>(parent)->currentPage());
  }

  SelectMailboxResult selectMailbox(QWidget*, SelectMailboxHost& host, const SelectMailboxRequest& request) override {
    selects.push_back(request);
    SelectMailboxResult result;
    if (answer == SelectMailboxResult::Kind::NotStarted) return result;
    host.resetScanState();
    host.showFirstPage();
    hostWasReset = true;
    result.kind = answer;
    result.sourcePath = path;
    result.advanceScan = request.autoStartAdvanceScan;
    if (answer == SelectMailboxResult::Kind::NoIndex) return result;
    jobs::CancelToken cancel;
    jobs::OpenOptions options;
    options.indexKind = request.autoStartAdvanceScan ? jobs::IndexKind::BTree : jobs::IndexKind::Sweep;
    auto opened = jobs::StoreSession::open(path, options, jobs::noProgress(), cancel);
    if (!opened) {
      result.kind = SelectMailboxResult::Kind::NoIndex;
      return result;
    }
    result.session = std::move(opened.session);
    result.storeKind = convert::StoreKind::Unicode64;
    return result;
  }

  std::optional<jobs::SaveRequest> chooseSaveOptions(QWidget*, const SaveOptionsInput&) override { return saveRequest; }
  bool confirmAnsiOversize(QWidget*, const jobs::SaveRequest&, std::uint64_t) override { return false; }
  jobs::SaveSummary runSave(QWidget*, const jobs::StoreSession& session, const jobs::SaveRequest& request,
                            std::uint64_t totalItems) override {
    saved.push_back(request);
    totals.push_back(totalItems);
    jobs::CancelToken cancel;
    return jobs::SaveJob(session).run(request, jobs::noProgress(), cancel);
  }
  void showSaveResult(QWidget*, const jobs::SaveRequest&, const jobs::SaveSummary& summary) override {
    results.push_back(summary);
  }
  void saveSingleItem(QWidget*, const jobs::StoreSession&, std::uint64_t, jobs::SaveTarget) override {}
  std::optional<std::filesystem::path> chooseCsvFolder(QWidget*, const std::filesystem::path&) override {
    return std::nullopt;
  }
};

// One window over one application, with its own settings, lock and temp folders.
// The folder names the tree shows cut short: the rows under the stores (a
// store is named by its path) whose text and count need more room than the
// pane leaves them.
QStringList cutFolderNames(QTreeView* tree) {
  QStringList cut;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < tree->model()->rowCount(parent); ++row) {
      const QModelIndex index = tree->model()->index(row, 0, parent);
      const QRect shown = tree->visualRect(index);
      if (parent != tree->rootIndex() &&
          shown.left() + tree->sizeHintForIndex(index).width() > tree->viewport()->width())
        cut << index.data().toString();
      if (tree->isExpanded(index)) walk(index);
    }
  };
  walk(tree->rootIndex());
  return cut;
}

struct Harness : test::AppWindow {
  ScriptedDialogs dialogs;

  Harness() {
    window->setSourceDialogs(&dialogs);
    window->setSaveDialogs(&dialogs);
    window->resize(1200, 800);
    window->show();
  }
  ~Harness() {
    app->jobs().stopAll();
    QTRY_VERIFY_WITH_TIMEOUT(app->jobs().idle(), 60000);
    parts.reset();
    window.reset();
  }

  bool scan(const QString& path) {
    dialogs.path = path.toStdString();
    QSignalSpy finished(window.get(), &MainWindow::scanFinished);
    window->selectMailbox();
    if (!finished.wait(60000) && finished.count() != 1) return false;
    // The default folder's first mail is being read for the reading pane.
    return QTest::qWaitFor([this] { return app->jobs().idle(); }, 60000);
  }
};

std::map<std::uint64_t, std::uint64_t> folderCountsOf(const jobs::StoreSession& session) {
  std::map<std::uint64_t, std::uint64_t> counts;
  for (const auto& folder : session.folders()) counts[folder.nodeId] = session.rows(folder.nodeId).size();
  return counts;
}

std::map<std::string, std::uint64_t> countsByName(const std::filesystem::path& path) {
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(path, {}, jobs::noProgress(), cancel);
  std::map<std::string, std::uint64_t> counts;
  if (!opened) return counts;
  for (const auto& folder : opened.session->folders()) {
    const auto rows = opened.session->rows(folder.nodeId).size();
    if (rows) counts[folder.name] += rows;
  }
  return counts;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_stores;
  QString m_store;  // 8 folders, 40 items: Inbox, Archive 1, Calendar, Contacts, Tasks, Notes, Journal, Sent Items

 private Q_SLOTS:
  void initTestCase() {
    m_store = test::madeStore(m_stores.filePath("small.pst"), {"--folders", "8", "--items", "40", "--seed", "5"});
    QVERIFY(!m_store.isEmpty());
  }

  void scanFillsTreeCountsLogAndEnables() {
    Harness h;
    auto& w = *h.window;
    // Before a scan: only Select (and Update Wizard).
    QVERIFY(w.findChild<QAction*>("selectMailboxAction")->isEnabled());
    QVERIFY(!w.findChild<QAction*>("saveAction")->isEnabled());
    QVERIFY(!w.activateNavigationPage(MainWindow::NavCalendar));  // no page change before data

    h.dialogs.path = m_store.toStdString();
    QSignalSpy finished(&w, &MainWindow::scanFinished);
    w.selectMailbox();
    // The run state is set before the job's first event arrives.
    QVERIFY(w.frameState().scanRunning);
    QVERIFY(!w.findChild<QAction*>("selectMailboxAction")->isEnabled());
    QVERIFY(finished.wait(60000));
    QVERIFY(h.dialogs.hostWasReset);
    QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);

    // The tree: every folder under its parent, counts as the store lists them.
    const auto& session = *w.frameState().source.session;
    const auto counts = folderCountsOf(session);
    FolderTreeModel& tree = w.folderModel();
    QCOMPARE(tree.rootIndex().data().toString(), m_store);
    for (const auto& folder : session.folders()) {
      const QModelIndex at = tree.indexOf(folder.nodeId);
      QVERIFY2(at.isValid(), folder.name.c_str());
      if (folder.nodeId == kRootFolderId) {  // nameless: the file's row stands for it
        QCOMPARE(at, tree.rootIndex());
        continue;
      }
      const auto n = counts.at(folder.nodeId);
      const QString name = QString::fromStdString(folder.name);
      QCOMPARE(at.data().toString(), n ? QStringLiteral("%1 (%2)").arg(name).arg(n) : name);
      if (tree.indexOf(folder.parentId).isValid() && folder.parentId != folder.nodeId)
        QCOMPARE(at.parent(), tree.indexOf(folder.parentId));
    }
    // Captions and the default folder.
    QCOMPARE(w.navigationCaption(MainWindow::NavMail), QStringLiteral("Mail (15)"));
    QCOMPARE(w.navigationCaption(MainWindow::NavCalendar), QStringLiteral("Calendar (5)"));
    const auto inbox = w.scanModel().inboxFolder();
    QVERIFY(inbox);
    QCOMPARE(w.folderTree()->currentIndex(), tree.indexOf(*inbox));
    QCOMPARE(w.currentPage(), int(MainWindow::MailPage));
    // The scan notice came once, over the default folder.
    QCOMPARE(h.dialogs.noticePages, std::vector<int>{MainWindow::MailPage});
    // The log has its header, a row per folder and item, and the end rows.
    const auto& rows = h.app->runLog().rows();
    QVERIFY(rows.size() > 40);
    QCOMPARE(rows.back().itemType, QStringLiteral("Process Completed"));
    // After the scan: every command; the status bar offers Save.
    for (const char* name : {"saveAction", "logReportAction", "findMessageAction", "advanceScanAction",
                             "switchReadingPaneAction", "selectMailboxAction"})
      QVERIFY2(w.findChild<QAction*>(name)->isEnabled(), name);
    QVERIFY(w.findChild<QToolButton*>("statusSaveButton")->isVisible());
    QVERIFY(!w.findChild<QToolButton*>("stopButton")->isVisible());
    qm::test::saveScreenshot(&w, QStringLiteral("main_window_mail_page"));
  }

  void treeModelStaysConsistentDuringAScan() {
    Harness h;
    QAbstractItemModelTester tester(&h.window->folderModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(h.scan(m_store));
    QVERIFY(h.scan(m_store));  // a second scan resets and fills again
  }

  void treeIgnoresClicksUntilLoadedAndKeyboardWorksAfterACheck() {
    Harness h;
    auto& w = *h.window;
    h.dialogs.path = m_store.toStdString();
    QSignalSpy finished(&w, &MainWindow::scanFinished);
    w.selectMailbox();
    // During the scan a check click changes nothing.
    QTreeView* view = w.folderTree();
    QVERIFY(!w.folderModel().setData(w.folderModel().rootIndex(), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(finished.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);

    // After it: a check click through the view, then the keyboard still selects.
    const QModelIndex inbox = w.folderModel().indexOf(*w.scanModel().inboxFolder());
    const QModelIndex calendar = [&] {
      for (const auto& f : w.scanModel().folders())
        if (f->name == "Calendar") return w.folderModel().indexOf(f->id);
      return QModelIndex();
    }();
    QVERIFY(calendar.isValid());
    QVERIFY(w.folderModel().setData(calendar, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(w.folderModel().checkState(calendar), Qt::Unchecked);
    QCOMPARE(w.folderModel().checkState(w.folderModel().rootIndex()), Qt::PartiallyChecked);
    view->setFocus();
    view->setCurrentIndex(inbox);
    QTest::keyClick(view, Qt::Key_Down);
    QVERIFY(view->currentIndex() != inbox);
    // Space checks as a click does (once the folder's first mail is read).
    QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);
    const QModelIndex next = view->currentIndex();
    const Qt::CheckState before = w.folderModel().checkState(next);
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(w.folderModel().checkState(next) != before);
  }

  void routingPerKind() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    const auto byName = [&](const char* name) -> const ScanFolderEntry* {
      for (const auto& f : w.scanModel().folders())
        if (f->name == name) return f.get();
      return nullptr;
    };
    struct Case {
      const char* folder;
      int page;
    };
    for (const Case& c : {Case{"Calendar", MainWindow::CalendarPage}, Case{"Contacts", MainWindow::ContactsPage},
                          Case{"Tasks", MainWindow::TasksPage}, Case{"Notes", MainWindow::NotesPage},
                          Case{"Journal", MainWindow::JournalPage}, Case{"Sent Items", MainWindow::MailPage}}) {
      const ScanFolderEntry* entry = byName(c.folder);
      QVERIFY2(entry, c.folder);
      w.showFolder(entry->id);
      QVERIFY2(w.currentPage() == c.page, c.folder);
      qm::test::saveScreenshot(&w, QStringLiteral("main_window_page_%1").arg(c.page));
    }
    // The calendar marks its appointments' days.
    QVERIFY(!w.monthCalendar()->markedDates().empty());
    // The navigation pane opens a kind's first folder.
    QVERIFY(w.activateNavigationPage(MainWindow::NavContacts));
    QCOMPARE(w.currentPage(), int(MainWindow::ContactsPage));
    QVERIFY(w.activateNavigationPage(MainWindow::NavMail));
    QCOMPARE(w.currentPage(), int(MainWindow::MailPage));
  }

  // What the navigation pane shows after each step: a tree click keeps the
  // tree beside any page but the calendar, which brings up the month
  // calendar; a page button shows its own pane; the calendar page has five
  // large buttons, the sixth a small icon below them; buttons the user
  // folds stay small on every page until unfolded.
  void navigationPaneFollowsTheTreeAndItsButtons() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    auto* ribbon = w.findChild<QTabWidget*>("ribbon");
    const auto treeClick = [&](const char* name) {
      for (const auto& f : w.scanModel().folders())
        if (f->name == name) w.folderTree()->setCurrentIndex(w.folderModel().indexOf(f->id));
    };
    const auto dragGrip = [&](int buttons) {
      auto* grip = w.findChild<QWidget*>("navigationGrip");
      const int step = w.findChild<QToolButton*>("navButton0")->sizeHint().height() + 1;
      const QPoint from(grip->width() / 2, grip->height() / 2);
      const QPoint to = from + QPoint(0, buttons * step + (buttons > 0 ? step / 2 : -step / 2));
      QTest::mousePress(grip, Qt::LeftButton, {}, from);
      QTest::mouseMove(grip, to);
      QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
    };
    struct Step {
      const char* what;
      std::function<void()> act;
      int page, nav, large;
    };
    const std::vector<Step> steps{
        {"tree: Contacts", [&] { treeClick("Contacts"); }, MainWindow::ContactsPage, MainWindow::NavMail, 6},
        {"tree: Notes", [&] { treeClick("Notes"); }, MainWindow::NotesPage, MainWindow::NavMail, 6},
        {"tree: Calendar", [&] { treeClick("Calendar"); }, MainWindow::CalendarPage, MainWindow::NavCalendar, 5},
        {"small Journal button", [&] { w.findChild<QToolButton*>("navSmallButton5")->click(); },
         MainWindow::JournalPage, MainWindow::NavJournal, 6},
        {"Tasks button", [&] { w.findChild<QToolButton*>("navButton3")->click(); }, MainWindow::TasksPage,
         MainWindow::NavTasks, 6},
        {"Calendar button", [&] { w.activateNavigationPage(MainWindow::NavCalendar); }, MainWindow::CalendarPage,
         MainWindow::NavCalendar, 5},
        {"Mail button", [&] { w.activateNavigationPage(MainWindow::NavMail); }, MainWindow::MailPage,
         MainWindow::NavMail, 6},
        {"tree: Sent Items", [&] { treeClick("Sent Items"); }, MainWindow::MailPage, MainWindow::NavMail, 6},
        // The user folds buttons into the small row: the grip dragged down
        // two buttons' height, or up past the top; the buttons' menu.
        {"grip down two buttons", [&] { dragGrip(2); }, MainWindow::MailPage, MainWindow::NavMail, 4},
        {"Calendar button, folded", [&] { w.activateNavigationPage(MainWindow::NavCalendar); },
         MainWindow::CalendarPage, MainWindow::NavCalendar, 4},
        {"grip up past the top", [&] { dragGrip(-9); }, MainWindow::CalendarPage, MainWindow::NavCalendar, 5},
        {"Mail button, unfolded", [&] { w.activateNavigationPage(MainWindow::NavMail); }, MainWindow::MailPage,
         MainWindow::NavMail, 6},
        {"all folded", [&] { w.setNavigationButtonLimit(0); }, MainWindow::MailPage, MainWindow::NavMail, 0},
        {"small Notes button, folded", [&] { w.findChild<QToolButton*>("navSmallButton4")->click(); },
         MainWindow::NotesPage, MainWindow::NavNotes, 0},
    };
    for (const Step& step : steps) {
      step.act();
      QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);
      QVERIFY2(w.currentPage() == step.page, step.what);
      QVERIFY2(w.navigationPage() == step.nav, step.what);
      QVERIFY2(w.largeNavigationButtons() == step.large, step.what);
      for (int nav = 0; nav < MainWindow::NavCount; ++nav) {
        const bool large = nav < step.large;
        QVERIFY2(w.findChild<QToolButton*>(QStringLiteral("navButton%1").arg(nav))->isVisible() == large, step.what);
        QVERIFY2(w.findChild<QToolButton*>(QStringLiteral("navSmallButton%1").arg(nav))->isVisible() == !large,
                 step.what);
      }
      if (step.page == MainWindow::CalendarPage) QCOMPARE(ribbon->tabText(ribbon->currentIndex()), QString("Calendar"));
      // The folder lists' captions, blanks as they have always been.
      static const char* const kCaptions[] = {
          "", "Calendar Folder:", "Contacts Folder:", "Tasks  Folder:", "Notes  Folder:", "Journal  Folder:"};
      if (step.nav != MainWindow::NavMail) {
        auto* caption = w.findChild<QLabel*>(QStringLiteral("folderListCaption%1").arg(step.nav));
        QVERIFY2(caption && caption->isVisible(), step.what);
        QCOMPARE(caption->text(), QString(kCaptions[step.nav]));
      }
      if (step.page == MainWindow::CalendarPage) qm::test::saveScreenshot(&w, "main_window_calendar_five_buttons");
    }
  }

  // Long names fit the 250 px dock: cut with an ellipsis on screen, whole
  // in the model and in their tooltip.
  void longFolderNamesAreElidedWithTheirTooltip() {
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("a-rather-long-folder-name-for-a-mailbox-file/") +
                                      QStringLiteral("Outlook Data File of the sales department.pst"));
    QVERIFY(QDir().mkpath(QFileInfo(deep).path()));
    QVERIFY(QFile::copy(m_store, deep));
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(deep));
    QTreeView* view = w.folderTree();
    const QModelIndex root = w.folderModel().rootIndex();
    QCOMPARE(root.data(Qt::ToolTipRole).toString(), deep);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The column is the viewport's width, however long the names.
    QVERIFY(view->columnWidth(0) <= view->viewport()->width());
    QVERIFY(view->visualRect(root).right() <= view->viewport()->width());
    qm::test::saveScreenshot(&w, "main_window_long_names");
  }

  // Days picked in the month calendar: (day of March 2027, modifiers) in
  // turn, then the range reported and the number of days picked.
  void monthCalendarPicks_data() {
    QTest::addColumn<Clicks>("clicks");
    QTest::addColumn<int>("earliest");  // 0: none
    QTest::addColumn<int>("latest");
    QTest::addColumn<int>("days");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    QTest::newRow("one day") << Clicks{{5, none}} << 5 << 5 << 1;
    QTest::newRow("a plain click replaces") << Clicks{{5, none}, {9, none}} << 9 << 9 << 1;
    QTest::newRow("shift: 3 to 9") << Clicks{{3, none}, {9, shift}} << 3 << 9 << 7;
    QTest::newRow("shift backwards") << Clicks{{9, none}, {3, shift}} << 3 << 9 << 7;
    QTest::newRow("ctrl: apart") << Clicks{{3, none}, {20, ctrl}, {11, ctrl}} << 3 << 20 << 3;
    QTest::newRow("ctrl again: off") << Clicks{{3, none}, {20, ctrl}, {20, ctrl}} << 3 << 3 << 1;
    QTest::newRow("ctrl the last off: none") << Clicks{{3, none}, {3, ctrl}} << 0 << 0 << 0;
    QTest::newRow("ctrl+shift adds a run") << Clicks{{1, none}, {10, ctrl}, {12, ctrl | shift}} << 1 << 12 << 4;
  }
  void monthCalendarPicks() {
    QFETCH(Clicks, clicks);
    QFETCH(int, earliest);
    QFETCH(int, latest);
    QFETCH(int, days);
    MonthCalendar calendar;
    QSignalSpy picked(&calendar, &MonthCalendar::rangePicked);
    for (const auto& [day, modifiers] : clicks) calendar.pickDay(QDate(2027, 3, day), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(picked.count(), clicks.size());
    const auto last = picked.last();
    QCOMPARE(last.at(0).toDate(), earliest ? QDate(2027, 3, earliest) : QDate());
    QCOMPARE(last.at(1).toDate(), latest ? QDate(2027, 3, latest) : QDate());
    QCOMPARE(int(calendar.pickedDays().size()), days);
  }

  void monthCalendarKeepsAtMostTheLimit() {
    MonthCalendar calendar;
    calendar.pickDay(QDate(1900, 1, 1), Qt::NoModifier);
    calendar.pickDay(QDate(2000, 1, 1), Qt::ShiftModifier);
    QCOMPARE(calendar.pickedDays().size(), MonthCalendar::kMaxDays);
    calendar.setMarkedDates({QDate(2027, 3, 1)});
    calendar.clearMarks();
    QVERIFY(calendar.markedDates().empty());
  }

  void splitterKeepsAThirdAndSwitchesSides() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    QSplitter* splitter = w.mailSplitter();
    QCOMPARE(splitter->count(), 2);                   // the list and the reading pane, no stand-in left between them
    QCOMPARE(splitter->orientation(), Qt::Vertical);  // "view/mailView" 0: below
    QCOMPARE(splitter->handleWidth(), 5);
    // A third, or beside the pane on the right the width the list's columns
    // need at their least when a third is less.
    const auto third = [&] {
      const QList<int> sizes = splitter->sizes();
      const double share = double(sizes[0]) / double(sizes[0] + sizes[1]);
      const QWidget* list = splitter->widget(0);
      const int leastWidth = std::max(list->minimumWidth(), list->minimumSizeHint().width());
      const bool least = splitter->orientation() == Qt::Horizontal && sizes[0] == leastWidth && share <= 0.5;
      if ((share <= 0.30 || share >= 0.37) && !least) qWarning() << "splitter sizes" << sizes;
      return (share > 0.30 && share < 0.37) || least;
    };
    QVERIFY(third());
    w.resize(1400, 1000);
    QTRY_VERIFY(third());
    // Switch Reading Pane: only on the mail page.
    w.switchReadingPane();
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QVERIFY(third());
    QVERIFY(w.activateNavigationPage(MainWindow::NavTasks));
    w.switchReadingPane();
    QVERIFY(w.readingPaneRight());
    QVERIFY(!splitter->childrenCollapsible());
  }

  // The folder pane shows the usual names with their counts at the usual
  // sizes, and takes its width back when a window shrunk small widens again.
  void folderPaneShowsTheUsualNames() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    auto* tree = w.findChild<QTreeView*>(QStringLiteral("folderTree"));
    QVERIFY(tree);
    tree->expandAll();
    auto* folders = w.findChild<NavigationPane*>();
    QVERIFY(folders);
    for (const QSize size : {QSize(1280, 800), QSize(900, 650), QSize(600, 450), QSize(1280, 800), QSize(900, 650)}) {
      w.resize(size);
      QTRY_COMPARE(w.width(), std::max(size.width(), w.minimumSizeHint().width()));
      QCoreApplication::processEvents();
      if (w.width() < 900) continue;  // too narrow for both: the pages keep their room
      QTRY_VERIFY(folders->width() >= std::min(folders->preferredWidth(), w.width() - MainWindow::kPagesLeastWidth));
      const QStringList cut = cutFolderNames(tree);
      QVERIFY2(cut.isEmpty(),
               qPrintable(QStringLiteral("%1x%2: %3").arg(w.width()).arg(w.height()).arg(cut.join(", "))));
    }
  }

  // The Calendar page's bar (previous, next, Today, the range and its note)
  // is whole at the usual sizes and at the least the window allows, light
  // and dark: nothing of it is cut at the bottom or the side. The note keeps
  // to one line: whole at the usual sizes; at the least, cut with "…" only
  // when its line is too short, with the whole note in its tooltip.
  void calendarBarIsWholeAtEverySize() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    QVERIFY(w.activateNavigationPage(MainWindow::NavCalendar));
    auto* bar = w.findChild<QWidget*>(QStringLiteral("plannerTitleBar"));
    QVERIFY(bar);
    int dark = 0;
    while (!themeIsDark(dark)) ++dark;
    for (int theme : {0, dark}) {
      w.applyTheme(theme);
      for (const QSize size : {QSize(1280, 800), QSize(900, 650), QSize(1, 1)}) {
        w.resize(size);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();  // a wrapped note asks for its height once its width is known
        const QString where = QStringLiteral("%1 at %2x%3").arg(themeName(theme)).arg(w.width()).arg(w.height());
        QVERIFY2(bar->isVisible(), qPrintable(where));
        // The bar within the page, the page within the window.
        const QRect barInWindow(bar->mapTo(&w, QPoint(0, 0)), bar->size());
        QVERIFY2(w.rect().contains(barInWindow), qPrintable(where));
        for (const char* name :
             {"plannerPrevious", "plannerNext", "plannerToday", "plannerTitle", "plannerTitleNote"}) {
          auto* part = bar->findChild<QWidget*>(QString::fromLatin1(name));
          QVERIFY2(part, name);
          if (!part->isVisibleTo(bar)) continue;
          const QString what = where + QStringLiteral(": ") + QString::fromLatin1(name);
          QVERIFY2(bar->rect().contains(part->geometry()), qPrintable(what));
          const int needed =
              part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
          QVERIFY2(part->height() >= needed, qPrintable(what));
        }
        const auto* note = bar->findChild<QLabel*>(QStringLiteral("plannerTitleNote"));
        QVERIFY2(note->isVisible(), qPrintable(where));  // the made store has no item this month
        QVERIFY2(note->height() < 2 * note->fontMetrics().lineSpacing(), qPrintable(where));
        QVERIFY2(note->width() >= note->fontMetrics().horizontalAdvance(note->text()), qPrintable(where));
        const QString whole =
            note->toolTip().isEmpty() ? note->text() : QTextDocumentFragment::fromHtml(note->toolTip()).toPlainText();
        QVERIFY2(whole.startsWith(QStringLiteral("The nearest month with items (none in ")) && whole.endsWith(u')'),
                 qPrintable(where + QStringLiteral(": ") + whole));
        if (size.width() > 1) QCOMPARE(note->text(), whole);
      }
    }
  }

  // On the right only while the list's columns and a readable pane both
  // fit: a narrow window shows the pane below, a wide one on the right
  // again; the user's choice stays as it was.
  // Once a mailbox is open the reading pane asks for an item, also when the
  // folder the scan picks shows none (a store without items).
  void readingPaneAsksForAnItemOnceAMailboxIsOpen() {
    const QString empty = test::madeStore(m_stores.filePath("empty.pst"), {"--folders", "3", "--items", "0"});
    QVERIFY(!empty.isEmpty());
    Harness h;
    const auto* line = h.window->findChild<QLabel*>(QStringLiteral("readingPaneEmpty"));
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("Open a mailbox with Select Outlook Mailbox"));
    QVERIFY(h.scan(empty));
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QStringLiteral("Select an item to read it here"));
  }

  void readingPaneGoesBelowInANarrowWindow() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    QSplitter* splitter = w.mailSplitter();
    w.resize(1280, 800);
    w.switchReadingPane();
    QTRY_COMPARE(splitter->orientation(), Qt::Horizontal);
    // The handle cannot starve the pane beside the list.
    splitter->setSizes({splitter->width(), 0});
    QVERIFY(splitter->sizes()[1] >= MainWindow::kReadingPaneLeastWidth);
    const auto* folders = w.findChild<QDockWidget*>(QStringLiteral("navigationPane"));
    QVERIFY(folders);
    const int folderWidth = folders->width();
    // The window's least size is brought up to date first, as it is before
    // a window manager applies a new size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w.resize(900, 700);
    QTRY_COMPARE(splitter->orientation(), Qt::Vertical);
    QVERIFY(w.readingPaneRight());
    QCOMPARE(w.width(), 900);                 // the pane's least width did not hold the window wider
    QCOMPARE(folders->width(), folderWidth);  // nor squeezed the folder pane
    QCOMPARE(splitter->widget(1)->width(), splitter->width());
    w.resize(1280, 800);
    QTRY_COMPARE(splitter->orientation(), Qt::Horizontal);
    // Below by choice stays below however wide.
    w.switchReadingPane();
    w.resize(1600, 900);
    QTRY_COMPARE(w.width(), 1600);
    QCOMPARE(splitter->orientation(), Qt::Vertical);
  }

  void partialSaveTakesASnapshotAndLeavesOutTheUncheckedFolder() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    const ScanFolderEntry* archive = nullptr;
    std::uint64_t all = 0;
    for (const auto& f : w.scanModel().folders()) {
      all += f->count;
      if (f->name == "Archive 1") archive = f.get();
    }
    QVERIFY(archive && archive->count > 0);
    QVERIFY(w.folderModel().setData(w.folderModel().indexOf(archive->id), Qt::Unchecked, Qt::CheckStateRole));

    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Pst;
    request.destination = (h.dir.filePath("out.pst")).toStdString();
    h.dialogs.saveRequest = request;
    w.saveConvertedFile();
    QCOMPARE(h.dialogs.saved.size(), std::size_t{1});
    const auto& snapshot = h.dialogs.saved[0].checkedFolders;
    QVERIFY(snapshot.at(archive->id) == convert::CheckState::Unchecked);
    // Its parent, whose only child it is, follows it; the top of the
    // folders is partly checked.
    const ScanFolderEntry* inbox = w.scanModel().folder(archive->parentId);
    QVERIFY(snapshot.at(inbox->id) == convert::CheckState::Unchecked);
    QVERIFY(snapshot.at(inbox->parentId) == convert::CheckState::Partial);
    QCOMPARE(h.dialogs.totals[0], all - archive->count - inbox->count);
    QVERIFY(h.dialogs.results.at(0).completed());

    const auto source = countsByName(m_store.toStdString());
    const auto saved = countsByName(request.destination);
    auto expected = source;
    expected.erase("Archive 1");
    expected.erase("Inbox");
    QCOMPARE(saved, expected);
    // A successful save toggles the root: every folder unchecked.
    QCOMPARE(w.folderModel().checkState(w.folderModel().rootIndex()), Qt::Unchecked);
    // Nothing checked: the user is told and no save runs.
    w.saveConvertedFile();
    QCOMPARE(h.dialogs.saved.size(), std::size_t{1});
    QCOMPARE(h.messages.asked.back().text, std::string("Please select a folder to save."));
  }

  void noIndexAndNotStarted() {
    Harness h;
    auto& w = *h.window;
    h.dialogs.path = m_store.toStdString();
    h.dialogs.answer = SelectMailboxResult::Kind::NotStarted;
    w.selectMailbox();
    QVERIFY(h.messages.asked.empty());
    QVERIFY(!w.frameState().traverseRan);
    h.dialogs.answer = SelectMailboxResult::Kind::NoIndex;
    w.selectMailbox();
    QCOMPARE(h.messages.asked.size(), std::size_t{1});
    QCOMPARE(h.messages.asked[0].text, std::string("No record found."));
    // The tree keeps no root of its own behind the notice.
    QCOMPARE(w.folderModel().rowCount(), 0);
    QVERIFY(!w.folderModel().hasRoot());
    QVERIFY(!w.frameState().scanRunning);
    QVERIFY(w.findChild<QAction*>("selectMailboxAction")->isEnabled());
  }

  void advanceScanAsksThenScansTheSamePathWithTheBTree() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    h.messages.script = {app::Answer::No};
    w.advanceScan();
    QCOMPARE(h.dialogs.selects.size(), std::size_t{1});
    h.messages.script = {app::Answer::Yes};
    QSignalSpy finished(&w, &MainWindow::scanFinished);
    w.advanceScan();
    QVERIFY(finished.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);
    QCOMPARE(h.dialogs.selects.size(), std::size_t{2});
    QVERIFY(h.dialogs.selects[1].autoStartAdvanceScan);
    QCOMPARE(h.dialogs.selects[1].previousPath, m_store.toStdString());
    QCOMPARE(h.messages.asked[0].stringId, 254);
    // After an Advance Scan it is not offered again.
    QVERIFY(!w.findChild<QAction*>("advanceScanAction")->isEnabled());
  }

  // Close, Exit and Stop with scripted answers.  A big store keeps the scan
  // running while the questions are asked.
  void closeExitStop_data() {
    QTest::addColumn<QString>("command");  // close, exit, stop
    QTest::addColumn<bool>("duringScan");
    QTest::addColumn<QList<int>>("answers");  // app::Answer values in turn
    QTest::addColumn<QList<int>>("asked");    // string ids asked, in order
    QTest::addColumn<bool>("scanStopped");
    QTest::addColumn<bool>("exited");
    const int yes = int(app::Answer::Yes), no = int(app::Answer::No);
    QTest::newRow("close idle, yes") << "close" << false << QList<int>{yes} << QList<int>{412} << false << true;
    QTest::newRow("close idle, no") << "close" << false << QList<int>{no} << QList<int>{412} << false << false;
    QTest::newRow("close in scan, yes then yes")
        << "close" << true << QList<int>{yes, yes} << QList<int>{323, 412} << true << true;
    QTest::newRow("close in scan, yes then no")
        << "close" << true << QList<int>{yes, no} << QList<int>{323, 412} << true << false;
    QTest::newRow("close in scan, no") << "close" << true << QList<int>{no} << QList<int>{323} << false << false;
    QTest::newRow("exit idle, yes") << "exit" << false << QList<int>{yes} << QList<int>{412} << false << true;
    QTest::newRow("exit in scan, yes") << "exit" << true << QList<int>{yes} << QList<int>{323} << true << false;
    QTest::newRow("stop idle") << "stop" << false << QList<int>{} << QList<int>{} << false << false;
    QTest::newRow("stop in scan, no") << "stop" << true << QList<int>{no} << QList<int>{135} << false << false;
    QTest::newRow("stop in scan, yes") << "stop" << true << QList<int>{yes} << QList<int>{135} << true << false;
  }
  void closeExitStop() {
    QFETCH(QString, command);
    QFETCH(bool, duringScan);
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, asked);
    QFETCH(bool, scanStopped);
    QFETCH(bool, exited);
    static QTemporaryDir bigDir;
    static const QString big =
        test::madeStore(bigDir.filePath("big.pst"), {"--folders", "10", "--items", "3000", "--seed", "5"});
    QVERIFY(!big.isEmpty());
    Harness h;
    auto& w = *h.window;
    for (int a : answers) h.messages.script.push_back(app::Answer(a));
    QSignalSpy finished(&w, &MainWindow::scanFinished);
    if (duringScan) {
      h.dialogs.path = big.toStdString();
      w.selectMailbox();
      QVERIFY(w.frameState().scanRunning);
    }
    if (command == "close")
      w.close();
    else if (command == "exit")
      w.exitCommand();
    else
      w.stop();
    if (duringScan) QTRY_VERIFY_WITH_TIMEOUT(!w.frameState().scanRunning, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QList<int> got;
    for (const auto& m : h.messages.asked) got << m.stringId;
    QCOMPARE(got, asked);
    if (duringScan) {
      const bool stopped = h.app->runLog().rows().back().itemType != QStringLiteral("Process Completed");
      QCOMPARE(stopped, scanStopped);
    }
    QCOMPARE(w.isHidden(), exited);
    if (!exited) {
      // No stop request or exit request is left behind: a normal scan runs.
      QVERIFY(!w.frameState().exitRequested);
      h.messages.script.clear();
      QVERIFY(h.scan(m_store));
      QCOMPARE(h.app->runLog().rows().back().itemType, QStringLiteral("Process Completed"));
      QVERIFY(w.isVisible());
    }
  }

  // The stop question belongs to the scan: left open until the scan ends, it
  // closes unanswered then and stops nothing; a second Stop asks no second one.
  void aStopQuestionLeftOpenClosesWithTheScan() {
    Harness h;
    auto& w = *h.window;
    h.messages.holdJobQuestions = true;
    h.dialogs.path = m_store.toStdString();
    QSignalSpy finished(&w, &MainWindow::scanFinished);
    w.selectMailbox();
    QVERIFY(w.frameState().scanRunning);
    w.stop();
    w.stop();
    QCOMPARE(h.messages.pending(), std::size_t{1});
    QCOMPARE(h.messages.asked.back().stringId, 135);
    QVERIFY(finished.wait(60000));
    QCOMPARE(h.messages.pending(), std::size_t{0});
    QCOMPARE(h.app->runLog().rows().back().itemType, QStringLiteral("Process Completed"));
    // The window takes commands again: a new scan runs.
    QTRY_VERIFY_WITH_TIMEOUT(h.app->jobs().idle(), 60000);
    QVERIFY(h.scan(m_store));
  }

  void themesAndPagesLookRight() {
    Harness h;
    auto& w = *h.window;
    QVERIFY(h.scan(m_store));
    for (int theme = 0; theme < MainWindow::kThemeCount; ++theme) {
      w.findChild<QAction*>(QStringLiteral("theme%1Action").arg(theme))->trigger();
      QCOMPARE(w.theme(), theme);
      QCOMPARE(h.app->settings().view.theme, theme);
      qm::test::saveScreenshot(&w, QStringLiteral("main_window_theme_%1").arg(theme));
    }
    w.applyTheme(42);  // out of range: the first theme
    QCOMPARE(w.theme(), 0);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
