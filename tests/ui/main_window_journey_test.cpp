// The window as the program assembles it (MainWindow with its WindowParts),
// driven as a user drives it: open a store through the select dialog, scan,
// visit each page, run every ribbon command and every entry of the mail
// list's, the attachments' and the navigation pane's menus, see each one's effect (a view changed, a file written and
// read back, a notice with the right counts), then Exit, which ends the
// event loop.  One table holds the journey's rows; a command of the ribbon's
// own table (ribbonCommands()) or a menu entry without a row fails
// `everyCommandHasARow`, and so does a ribbon button outside that table.  Message boxes are
// scripted (their texts are checked); every other dialog is the real one.
#include <QActionGroup>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "app/application.h"
#include "app/help_topic.h"
#include "app/job_runner.h"
#include "support/fixtures.h"
#include "support/modal_driver.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/window_harness.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/dialogs/save_options_dialog.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/scan_notice.h"
#include "ui/dialogs/select_mailbox_dialog.h"
#include "ui/dialogs/selected_save_dialog.h"
#include "ui/dialogs/update_wizard.h"
#include "ui/frame/main_window.h"
#include "ui/frame/month_calendar.h"
#include "ui/frame/navigation_pane.h"
#include "ui/frame/ribbon.h"
#include "ui/frame/run_log_dialog.h"
#include "ui/frame/window_parts.h"
#include "ui/views/calendar_views.h"
#include "ui/views/mail_list.h"
#include "ui/views/planner_view.h"
#include "ui/views/reading_pane.h"

using namespace qm;
using namespace qm::ui;
using qm::test::ModalDriver;
using qm::test::ScriptedMessageService;

namespace {

void clickLater(QAbstractButton* button) {
  QVERIFY(button);
  QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

template <class T>
T* child(QObject* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

std::vector<std::filesystem::path> filesIn(const QString& folder, const QStringList& patterns) {
  std::vector<std::filesystem::path> out;
  for (QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    out.push_back(it.next().toStdString());
  return out;
}

QByteArray headOf(const std::filesystem::path& path, int bytes) {
  QFile f(QString::fromStdString(path.string()));
  return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

std::size_t rowsIn(const std::filesystem::path& store) {
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(store, {}, jobs::noProgress(), cancel);
  if (!opened) return 0;
  std::size_t rows = 0;
  for (const auto& folder : opened.session->folders()) rows += opened.session->rows(folder.nodeId).size();
  return rows;
}

// The program's window over a started application with folders of its own.
struct Journey : test::AppWindow {
  ModalDriver modals;
  QString store;
  int step = 0;

  Journey() {
    modals.shoot = [](QWidget* w, const QString& what) {
      test::saveScreenshot(w, QStringLiteral("journey_dialog_") + what);
    };
    window->resize(1280, 800);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("the window did not become active: keys may not reach it");
  }
  ~Journey() {
    app::setHelpOpener({});
    stopJobs();  // the dialogs are still driven meanwhile
  }

  QAction* action(const QString& name) const { return window->findChild<QAction*>(name); }
  MailListView* mailList() const { return window->findChild<MailListView*>(); }
  bool idle() const {
    return QTest::qWaitFor([this] { return app->jobs().idle(); }, 120000);
  }
  // Waits for every expected dialog to have come and gone.
  bool settled() {
    const bool came = QTest::qWaitFor([this] { return modals.done(); }, 120000);
    if (!came) qWarning() << "still waiting for" << modals.waitingFor();
    const bool closed = QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 60000);
    return came && closed && idle();
  }
  // A key typed into the window, as the user types it once the window has
  // the keyboard again after a dialog.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("the window is not active");
    QTest::keyClick(window.get(), key, modifiers);
  }
  void shot(const QString& what) {
    test::saveScreenshot(window.get(), QStringLiteral("journey_%1_%2").arg(++step, 2, 10, QChar('0')).arg(what));
  }

  // The select dialog: the store in its path box, "Scan Now" pressed by
  // Enter; the scan notice's OK by Enter too.
  void expectSelectAndScan(const QString& path) {
    modals.expect<SelectMailboxDialog>("select", [path](SelectMailboxDialog* d) {
      d->setSourceFile(path.toStdString());
      QTimer::singleShot(0, d, [d] { QTest::keyClick(d, Qt::Key_Return); });
    });
    modals.expect<ScanNotice>(
        "scan_notice", [](ScanNotice* n) { QTimer::singleShot(0, n, [n] { QTest::keyClick(n, Qt::Key_Return); }); });
  }
  // The save result notice: its text kept, closed by OK.
  void expectNotice(QString* text) {
    modals.expect<SaveResultNotice>("save_notice", [text](SaveResultNotice* n) {
      if (auto* label = child<QLabel>(n, "noticeText")) *text = label->text();
      clickLater(child<QPushButton>(n, "okButton"));
    });
  }
  const ScanFolderEntry* folderNamed(const char* name) const {
    for (const auto& f : window->scanModel().folders())
      if (f->name == name) return f.get();
    return nullptr;
  }
  std::uint64_t allItems() const {
    std::uint64_t all = 0;
    for (const auto& f : window->scanModel().folders()) all += f->count;
    return all;
  }
};

// One command of the window: how a user runs it and what it must change.
using Check = std::function<void(Journey&)>;
struct Row {
  QString key;  // the action's object name or "<menu>:<text>" ("goTo:", "rowMenu:", "arrangeMenu:", …)
  Check run;    // runs the command and verifies its effect (QVERIFY inside)
};

// Runs an entry of one of the mail list's context menus, as built for a click.
void runMenuEntry(QMenu* menu, const QString& path) {
  QVERIFY(menu);
  std::unique_ptr<QMenu> owned(menu);
  const QStringList parts = path.split('/');
  QMenu* at = menu;
  for (int i = 0; i < parts.size(); ++i) {
    QAction* found = nullptr;
    for (QAction* a : at->actions())
      if (a->text() == parts[i]) found = a;
    QVERIFY2(found, qPrintable(path));
    if (i + 1 < parts.size()) {
      at = found->menu();
      QVERIFY2(at, qPrintable(path));
    } else {
      found->trigger();
    }
  }
}

// "Save as <format>" of a mail row: the destination dialog, then the save's
// own dialog; the file is read back by its signature.
Row saveAsRow(const char* format, const char* extension, QByteArray magic) {
  return {QStringLiteral("rowMenu:Save as %1").arg(format), [=](Journey& j) {
            QTemporaryDir out;
            j.modals.expect<DestinationDialog>(QStringLiteral("destination_%1").arg(format),
                                               [&out](DestinationDialog* d) {
                                                 child<QLineEdit>(d, "destinationEdit")->setText(out.path());
                                                 clickLater(child<QPushButton>(d, "okButton"));
                                               });
            int state = -1;
            j.modals.expect<SelectedSaveDialog>(
                QStringLiteral("selected_save_%1").arg(format), [&state](SelectedSaveDialog* d) {
                  QTRY_VERIFY_WITH_TIMEOUT(d->state() != SelectedSaveDialog::State::Waiting, 60000);
                  state = int(d->state());
                  QTimer::singleShot(0, d, &QDialog::reject);
                });
            MailListView* list = j.mailList();
            QVERIFY(list->model()->rowCount() > 0);
            list->selectFirstRow();
            QVERIFY(j.idle());
            runMenuEntry(list->buildRowMenu(list), QStringLiteral("Save as %1").arg(format));
            QVERIFY(j.settled());
            QCOMPARE(state, int(SelectedSaveDialog::State::Saved));
            const auto files = filesIn(out.path(), {QStringLiteral("*.%1").arg(extension)});
            QCOMPARE(files.size(), std::size_t{1});
            QVERIFY2(headOf(files[0], 4096).contains(magic), extension);
          }};
}

// A mail of the list with attachments, shown in the reading pane: its
// attachment strip, or null when the list has none.
AttachmentStrip* showAMailWithAttachments(Journey& j) {
  MailListView* list = j.mailList();
  auto* pane = j.window->findChild<ReadingPane*>();
  if (!pane) return nullptr;
  for (int r = 0; r < list->model()->rowCount(); ++r) {
    const QModelIndex index = list->model()->index(r, 0);
    const jobs::ItemRow* row = list->model()->rowAt(index);
    if (!row || row->attachments == 0) continue;
    list->tree()->setCurrentIndex(index);
    AttachmentStrip* strip = pane->attachmentStrip();
    if (QTest::qWaitFor([strip] { return !strip->attachments().empty(); }, 30000) && j.idle()) return strip;
  }
  return nullptr;
}

// "Open" and "Save As…" of an attachment's menu in the reading pane: the
// attachment's bytes land in the file opened or saved.
Row attachmentRow(const char* entry) {
  return {QStringLiteral("attachmentMenu:%1").arg(QString::fromUtf8(entry)), [=](Journey& j) {
            AttachmentStrip* strip = showAMailWithAttachments(j);
            QVERIFY(strip);
            QTemporaryDir out;
            std::vector<std::filesystem::path> written;
            strip->setFileOpener([&written](const std::filesystem::path& p) {
              written.push_back(p);
              return true;
            });
            strip->setSavePathChooser(
                [&out](const QString&) { return std::filesystem::path(out.filePath("saved").toStdString()); });
            const auto restore = qScopeGuard([strip] {
              strip->setFileOpener([](const std::filesystem::path&) { return false; });
              strip->setSavePathChooser([](const QString&) { return std::filesystem::path(); });
            });
            runMenuEntry(strip->buildMenu(0, j.window.get()), QString::fromUtf8(entry));
            if (QString::fromUtf8(entry) == "Save As…") written = filesIn(out.path(), {"*"});
            QCOMPARE(written.size(), std::size_t{1});
            const Bytes& bytes = strip->attachments()[0].bytes;
            QCOMPARE(headOf(written[0], int(bytes.size()) + 1),
                     QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
          }};
}

// Arrange By <column> of the header's menu: the list is sorted by that
// column (grouped when "Show in Groups" is on).
Row arrangeRow(const char* text, int column) {
  return {QStringLiteral("arrangeMenu:Arrange By/%1").arg(text), [=](Journey& j) {
            MailListView* list = j.mailList();
            runMenuEntry(list->buildArrangeMenu(list), QStringLiteral("Arrange By/%1").arg(text));
            QCOMPARE(list->arrangement(), column);
            if (list->showInGroups())
              QCOMPARE(list->model()->groupColumn(), column);
            else
              QCOMPARE(list->model()->sortColumn(), column);
          }};
}

// "Show Fewer Buttons" and "Show More Buttons" of the navigation pane's
// button menu: the lowest large page button goes into the row of small ones,
// or comes back from it; each entry is enabled only while it can act.
Row navigationMenuRow(const char* entry, int change) {
  return {QStringLiteral("navigationMenu:%1").arg(QString::fromUtf8(entry)), [=](Journey& j) {
            auto* pane = j.window->findChild<NavigationPane*>();
            QVERIFY(pane);
            const auto button = [pane](const char* kind, int page) {
              return pane->findChild<QWidget*>(QString::fromLatin1(kind) + QString::number(page));
            };
            // "More" needs a folded button first, as a user would have folded one.
            if (change > 0 && pane->largeButtons() == NavigationPane::PageCount) {
              runMenuEntry(pane->buildButtonMenu(pane), "Show Fewer Buttons");
            }
            const int before = pane->largeButtons();
            std::unique_ptr<QMenu> menu(pane->buildButtonMenu(pane));
            for (QAction* a : menu->actions()) {
              if (a->text() == "Show More Buttons") QCOMPARE(a->isEnabled(), before < NavigationPane::PageCount);
              if (a->text() == "Show Fewer Buttons") QCOMPARE(a->isEnabled(), before > 0);
            }
            runMenuEntry(menu.release(), QString::fromUtf8(entry));
            QCOMPARE(pane->largeButtons(), before + change);
            // The page whose button moved: the lowest large one, or the first small one.
            const int moved = change < 0 ? before - 1 : before;
            QTRY_COMPARE(button("navButton", moved)->isVisible(), change > 0);
            QCOMPARE(button("navSmallButton", moved)->isVisible(), change < 0);
            j.shot(change < 0 ? "fewer_buttons" : "more_buttons");
          }};
}

// A calendar mode: the planner shows it at once, the checked button and the
// option follow, and the choice is kept as the view setting.
Row calendarModeRow(int mode) {
  return {QStringLiteral("calendarMode%1Action").arg(mode), [=](Journey& j) {
            QVERIFY(j.window->activateNavigationPage(MainWindow::NavCalendar));
            QAction* a = j.action(QStringLiteral("calendarMode%1Action").arg(mode));
            a->trigger();
            QVERIFY(a->isChecked());
            auto* planner = j.window->findChild<PlannerView*>();
            QVERIFY(planner);
            QCOMPARE(int(planner->type()), mode);
            QCOMPARE(j.app->calendarOptions().viewType, mode);
            QCOMPARE(j.app->settings().view.calendarView, mode);
          }};
}

Row themeRow(int theme) {
  return {QStringLiteral("theme%1Action").arg(theme), [=](Journey& j) {
            const QString before = j.window->styleSheet();
            j.action(QStringLiteral("theme%1Action").arg(theme))->trigger();
            QCOMPARE(j.window->theme(), theme);
            QCOMPARE(j.app->settings().view.theme, theme);
            if (theme != 0) QVERIFY(j.window->styleSheet() != before);
          }};
}

// Every command, in the order the journey runs them.  The store is open and
// scanned by the first row; Exit is the last.
std::vector<Row> commandTable() {
  std::vector<Row> rows;
  rows.push_back({"selectMailboxAction", [](Journey& j) {
                    j.expectSelectAndScan(j.store);
                    QSignalSpy finished(j.window.get(), &MainWindow::scanFinished);
                    j.key(Qt::Key_O, Qt::ControlModifier);  // Ctrl+O
                    QVERIFY(j.settled());
                    QCOMPARE(finished.count(), 1);
                    QCOMPARE(j.window->folderModel().rootIndex().data().toString(), j.store);
                    QVERIFY(j.window->folderModel().folderCount() >= 8);
                    QCOMPARE(j.window->navigationCaption(MainWindow::NavMail), QStringLiteral("Mail (15)"));
                    QCOMPARE(j.window->currentPage(), int(MainWindow::MailPage));
                    QVERIFY(j.mailList()->model()->rowCount() > 0);
                  }});
  rows.push_back({"switchReadingPaneAction", [](Journey& j) {
                    const Qt::Orientation before = j.window->mailSplitter()->orientation();
                    j.action("switchReadingPaneAction")->trigger();
                    QVERIFY(j.window->mailSplitter()->orientation() != before);
                    j.action("switchReadingPaneAction")->trigger();
                    QCOMPARE(j.window->mailSplitter()->orientation(), before);
                  }});
  rows.push_back(navigationMenuRow("Show Fewer Buttons", -1));
  rows.push_back(navigationMenuRow("Show More Buttons", +1));
  for (const auto& [text, column] : std::vector<std::pair<const char*, int>>{{"Subject", MailListModel::Subject},
                                                                             {"From", MailListModel::From},
                                                                             {"To", MailListModel::To},
                                                                             {"Type", MailListModel::Type},
                                                                             {"Attachment", MailListModel::Attachment},
                                                                             {"Importance", MailListModel::Importance},
                                                                             {"Date", MailListModel::Date}})
    rows.push_back(arrangeRow(text, column));
  rows.push_back({"arrangeMenu:Arrange By/Show in Groups", [](Journey& j) {
                    MailListView* list = j.mailList();
                    runMenuEntry(list->buildArrangeMenu(list), "Arrange By/Show in Groups");
                    QVERIFY(list->showInGroups());
                    QCOMPARE(list->model()->groupColumn(), list->arrangement());
                    j.shot("grouped");
                    runMenuEntry(list->buildArrangeMenu(list), "Arrange By/Show in Groups");
                    QVERIFY(!list->showInGroups());
                    QCOMPARE(list->model()->groupColumn(), -1);
                  }});
  rows.push_back(saveAsRow("MSG", "msg", QByteArray::fromHex("d0cf11e0a1b11ae1")));
  rows.push_back(saveAsRow("EML", "eml", "Subject:"));
  rows.push_back(saveAsRow("RTF", "rtf", "{\\rtf"));
  rows.push_back(saveAsRow("HTML", "html", "<html"));
  rows.push_back(saveAsRow("PDF", "pdf", "%PDF-"));
  rows.push_back(attachmentRow("Open"));
  rows.push_back(attachmentRow("Save As…"));
  rows.push_back({"findMessageAction", [](Journey& j) {
                    std::size_t hits = 0;
                    j.modals.expect<FindMessageDialog>("find_message", [&hits](FindMessageDialog* d) {
                      d->subjectEdit()->setText(QStringLiteral("e"));
                      d->findNow();
                      QTRY_VERIFY_WITH_TIMEOUT(!d->searching(), 30000);
                      hits = static_cast<std::size_t>(d->results()->model()->rowCount());
                      QTimer::singleShot(0, d, &QWidget::close);
                    });
                    j.key(Qt::Key_F, Qt::ControlModifier);  // Ctrl+F
                    QVERIFY(j.settled());
                    std::size_t expected = 0;
                    for (const app::MailSearchRow& row : *j.window->scanModel().mailSnapshot())
                      if (row.subject.contains(QLatin1Char('e'), Qt::CaseInsensitive)) ++expected;
                    QVERIFY(expected > 0);
                    QCOMPARE(hits, expected);
                  }});
  rows.push_back({"logReportAction", [](Journey& j) {
                    int shown = -1;
                    j.modals.expect<RunLogDialog>("log_report", [&shown](RunLogDialog* d) {
                      shown = d->model().rowCount();
                      clickLater(child<QPushButton>(d, "closeButton"));
                    });
                    j.action("logReportAction")->trigger();
                    QVERIFY(j.settled());
                    QCOMPARE(shown, int(j.app->runLog().rows().size()));
                    QVERIFY(shown > 40);
                  }});
  rows.push_back({"saveAction", [](Journey& j) {
                    QTemporaryDir out;
                    j.modals.expect<SaveOptionsDialog>("save_options", [&out](SaveOptionsDialog* d) {
                      child<QRadioButton>(d, "pstRadio")->click();
                      child<QLineEdit>(d, "destinationEdit")->setText(out.path());
                      clickLater(child<QPushButton>(d, "okButton"));
                    });
                    QString notice;
                    j.expectNotice(&notice);
                    const std::uint64_t all = j.allItems();
                    j.key(Qt::Key_S, Qt::ControlModifier);  // Ctrl+S
                    QVERIFY(j.settled());
                    const auto psts = filesIn(out.path(), {"*.pst"});
                    QCOMPARE(psts.size(), std::size_t{1});
                    QVERIFY2(notice.contains(QString::fromStdString(psts[0].string())), qPrintable(notice));
                    QCOMPARE(rowsIn(psts[0]), all);
                    // After a save the next one starts from the other selection.
                    QCOMPARE(j.window->folderModel().checkState(j.window->folderModel().rootIndex()), Qt::Unchecked);
                    j.window->folderModel().toggle(j.window->folderModel().rootIndex());
                  }});
  rows.push_back({"saveContactsCsvAction", [](Journey& j) {
                    QTemporaryDir out;
                    j.modals.expect<CsvDestinationDialog>("csv_destination", [&out](CsvDestinationDialog* d) {
                      child<QLineEdit>(d, "destinationEdit")->setText(out.path());
                      clickLater(child<QPushButton>(d, "okButton"));
                    });
                    QString notice;
                    j.expectNotice(&notice);
                    j.action("saveContactsCsvAction")->trigger();
                    QVERIFY(j.settled());
                    const auto csvs = filesIn(out.path(), {"*.csv"});
                    QCOMPARE(csvs.size(), std::size_t{1});
                    QFile csv(QString::fromStdString(csvs[0].string()));
                    QVERIFY(csv.open(QIODevice::ReadOnly));
                    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
                    // A heading line and one line per contact the scan counted.
                    QCOMPARE(std::uint64_t(lines.size() - 1), j.window->frameState().itemCounts[1]);
                  }});
  for (int mode = 0; mode < 4; ++mode) rows.push_back(calendarModeRow(mode));
  // Today moves the planner (and the month calendar with it) to today.
  rows.push_back({"goToTodayAction", [](Journey& j) {
                    QVERIFY(j.window->activateNavigationPage(MainWindow::NavCalendar));
                    auto* planner = j.window->findChild<PlannerView*>();
                    QVERIFY(planner);
                    planner->setDate(QDate(2001, 1, 1));
                    j.action("goToTodayAction")->trigger();
                    QCOMPARE(planner->date(), QDate::currentDate());
                    QCOMPARE(j.window->monthCalendar()->selectedDate(), QDate::currentDate());
                  }});
  // Go to Date asks for a day and moves the planner there.
  rows.push_back({"goToDateAction", [](Journey& j) {
                    QVERIFY(j.window->activateNavigationPage(MainWindow::NavCalendar));
                    const QDate chosen(2011, 9, 14);
                    j.modals.expect<GoToDateDialog>("go_to_date", [chosen](GoToDateDialog* d) {
                      d->dateEdit()->setDate(chosen);
                      d->accept();
                    });
                    j.action("goToDateAction")->trigger();
                    QVERIFY(j.modals.done());
                    QCOMPARE(j.window->findChild<PlannerView*>()->date(), chosen);
                  }});
  rows.push_back({"updateWizardAction", [](Journey& j) {
                    bool shown = false;
                    j.modals.expect<UpdateWizard>("update_wizard", [&shown](UpdateWizard* w) {
                      shown = w->isVisible();
                      QTimer::singleShot(0, w, &QDialog::reject);
                    });
                    j.action("updateWizardAction")->trigger();
                    QVERIFY(j.settled());
                    QVERIFY(shown);
                  }});
  rows.push_back({"helpTopicsAction", [](Journey& j) {
                    QList<QUrl> opened;
                    app::setHelpOpener([&opened](const QUrl& url) {
                      opened << url;
                      return true;
                    });
                    j.key(Qt::Key_F1);  // F1
                    QCOMPARE(opened, QList<QUrl>{app::helpTopicUrl(MainWindow::kGuideTopic)});
                    app::setHelpOpener({});
                  }});
  // No link is configured in this build: the three stay hidden.
  for (const char* link : {"supportAction", "knowledgebaseAction", "enquiryAction"})
    rows.push_back({link, [link](Journey& j) { QVERIFY2(!j.action(link)->isVisible(), link); }});
  rows.push_back({"aboutAction", [](Journey& j) {
                    j.action("aboutAction")->trigger();
                    AboutDialog* about = nullptr;
                    QTRY_VERIFY((about = j.window->findChild<AboutDialog*>()) && about->isVisible());
                    test::saveScreenshot(about, "journey_dialog_about");
                    about->close();
                    QTRY_VERIFY(!j.window->findChild<AboutDialog*>() || !about->isVisible());
                  }});
  for (int theme = MainWindow::kThemeCount - 1; theme >= 0; --theme) rows.push_back(themeRow(theme));
  rows.push_back({"advanceScanAction", [](Journey& j) {
                    j.messages.script = {app::Answer::Yes};
                    j.modals.expect<ScanNotice>("advance_scan_notice", [](ScanNotice* n) {
                      QTimer::singleShot(0, n, [n] { QTest::keyClick(n, Qt::Key_Return); });
                    });
                    QSignalSpy finished(j.window.get(), &MainWindow::scanFinished);
                    j.action("advanceScanAction")->trigger();
                    QVERIFY(j.settled());
                    QCOMPARE(finished.count(), 1);
                    QCOMPARE(j.messages.asked.back().stringId, 254);
                    QVERIFY(j.window->frameState().source.advanceScan);
                    QVERIFY(!j.action("advanceScanAction")->isEnabled());
                    QCOMPARE(j.window->navigationCaption(MainWindow::NavMail), QStringLiteral("Mail (15)"));
                  }});
  rows.push_back({"exitAction", [](Journey& j) {
                    j.messages.script = {app::Answer::Yes};
                    QTimer::singleShot(0, j.window.get(), [&j] {
                      j.key(Qt::Key_Q, Qt::ControlModifier);  // Ctrl+Q
                    });
                    QTimer watchdog;
                    watchdog.setSingleShot(true);
                    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
                    watchdog.start(120000);
                    // The event loop ends by the window's Exit, with status 0.
                    QCOMPARE(QCoreApplication::exec(), 0);
                    QCOMPARE(j.messages.asked.back().stringId, 412);
                    QVERIFY(!j.app->instanceLock().held());
                    QVERIFY(!QFileInfo::exists(j.dir.filePath("lock/quillmark.lock")));
                    QVERIFY(j.window->isHidden());
                  }});
  return rows;
}

// Every command a user can reach on the ribbon, the application button,
// the Style menu and the GoTo menu, and every entry of the mail list's row
// and header menus and of an attachment's menu, by the keys the table uses.
std::set<QString> reachableCommands(Journey& j) {
  std::set<QString> keys;
  auto add = [&](QAction* a, const QString& prefix) {
    if (a->isSeparator() || a->menu()) return;
    keys.insert(a->objectName().isEmpty() ? prefix + a->text() : a->objectName());
  };
  auto* ribbon = j.window->findChild<QTabWidget*>("ribbon");
  for (int tab = 0; tab < ribbon->count(); ++tab) {
    auto* bar = qobject_cast<QToolBar*>(ribbon->widget(tab));
    for (QAction* a : bar->actions()) {
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)); button && button->menu()) {
        for (QAction* entry : button->menu()->actions()) add(entry, QStringLiteral("goTo:"));
        continue;
      }
      add(a, QString());
    }
  }
  for (const char* menu : {"mainMenu", "styleMenu"})
    for (QAction* a : j.window->findChild<QMenu*>(menu)->actions()) add(a, QString());
  auto* pane = j.window->findChild<NavigationPane*>();
  std::unique_ptr<QMenu> navigation(pane->buildButtonMenu(pane));
  for (QAction* a : navigation->actions()) add(a, QStringLiteral("navigationMenu:"));
  MailListView* list = j.mailList();
  list->selectFirstRow();
  std::unique_ptr<QMenu> rowMenu(list->buildRowMenu(list));
  if (rowMenu)
    for (QAction* a : rowMenu->actions()) add(a, QStringLiteral("rowMenu:"));
  std::unique_ptr<QMenu> arrange(list->buildArrangeMenu(list));
  for (QAction* top : arrange->actions())
    if (top->menu())
      for (QAction* a : top->menu()->actions()) add(a, QStringLiteral("arrangeMenu:") + top->text() + "/");
  if (AttachmentStrip* strip = showAMailWithAttachments(j)) {
    std::unique_ptr<QMenu> attachment(strip->buildMenu(0, j.window.get()));
    for (QAction* a : attachment->actions()) add(a, QStringLiteral("attachmentMenu:"));
  }
  return keys;
}

}  // namespace

class MainWindowJourneyTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_stores;
  QString m_store;  // 8 folders, 40 items: every kind of folder

 private Q_SLOTS:
  void initTestCase() {
    m_store = test::madeStore(m_stores.filePath("journey.pst"), {"--folders", "8", "--items", "40", "--seed", "5"});
    QVERIFY(!m_store.isEmpty());
  }

  // The table covers every command of the ribbon's table and what a user
  // can reach, no more and no less; the ribbon shows no command outside its
  // table.
  void everyCommandHasARow() {
    Journey j;
    j.store = m_store;
    commandTable().front().run(j);  // a scanned store, so that the row menu exists
    std::set<QString> table;
    for (const Row& row : commandTable()) QVERIFY2(table.insert(row.key).second, qPrintable(row.key));
    std::set<QString> ribbon;
    for (const RibbonCommand& command : ribbonCommands()) {
      const QString id = QString::fromLatin1(command.id);
      ribbon.insert(id);
      QVERIFY2(table.count(id), qPrintable("no journey row for the ribbon's " + id));
      QVERIFY2(j.window->command(id), qPrintable("no action for the ribbon's " + id));
    }
    const std::set<QString> reachable = reachableCommands(j);
    for (const QString& key : reachable)
      if (!key.contains(':')) QVERIFY2(ribbon.count(key), qPrintable("a ribbon button outside its table: " + key));
    for (const QString& key : reachable) QVERIFY2(table.count(key), qPrintable("no journey row for " + key));
    for (const QString& key : table) QVERIFY2(reachable.count(key), qPrintable("a row for no command: " + key));
  }

  // Clicking a column title sorts the list by it, the second click the other
  // way; the arrow and the order come back together after a restart.
  void columnTitlesSortAndTheSortIsKept() {
    Journey j;
    j.store = m_store;
    commandTable().front().run(j);
    MailListView* list = j.mailList();
    QHeaderView* header = list->tree()->header();
    QVERIFY(header->sectionsClickable());
    const auto subjects = [list] {
      QStringList out;
      for (int r = 0; r < list->model()->rowCount(); ++r)
        out << list->model()->index(r, MailListModel::Subject).data().toString();
      return out;
    };
    QVERIFY(subjects().size() > 2);
    const QPoint title(header->sectionViewportPosition(MailListModel::Subject) + 10, header->height() / 4);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    QCOMPARE(header->sortIndicatorSection(), int(MailListModel::Subject));
    QStringList sorted = subjects();
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toCaseFolded() < b.toCaseFolded(); });
    if (header->sortIndicatorOrder() == Qt::DescendingOrder) std::reverse(sorted.begin(), sorted.end());
    QCOMPARE(subjects(), sorted);
    j.shot("sorted_by_subject");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    std::reverse(sorted.begin(), sorted.end());
    QCOMPARE(subjects(), sorted);

    // A new list over the same settings: the saved arrow, and rows in its order.
    QSettings settings(j.dir.filePath("settings.ini"), QSettings::IniFormat);
    MailListView again(&settings);
    QCOMPARE(again.tree()->header()->sortIndicatorSection(), int(MailListModel::Subject));
    QCOMPARE(again.tree()->header()->sortIndicatorOrder(), header->sortIndicatorOrder());
    const ScanFolderEntry* inbox = j.window->scanModel().folder(*j.window->scanModel().inboxFolder());
    again.setRows(inbox->rows);
    QStringList restored;
    for (int r = 0; r < again.model()->rowCount(); ++r)
      restored << again.model()->index(r, MailListModel::Subject).data().toString();
    QCOMPARE(restored, sorted);
  }

  // The whole table in turn, ending with Exit.
  void everyCommandDoesWhatItSays() {
    Journey j;
    j.store = m_store;
    for (const Row& row : commandTable()) {
      qInfo() << "journey:" << row.key;
      row.run(j);
      if (QTest::currentTestFailed()) {
        j.modals.clear();
        QFAIL(qPrintable("the row " + row.key + " failed"));
      }
      QVERIFY2(j.modals.done(), qPrintable(row.key + " left a dialog expected: " + j.modals.waitingFor()));
      j.shot(row.key.section(':', -1).remove(' ').remove('/'));
    }
  }

  // A real offline store: opened and scanned through the select dialog,
  // every page visited, saved as a PST read back with the same items.
  // Day / Work Week / Week / Month and Today run from the mail page show the
  // calendar page and act on its planner there.
  void calendarCommandsFromAnotherPageShowTheCalendar() {
    Journey j;
    j.store = m_store;
    commandTable().front().run(j);
    auto* planner = j.window->findChild<PlannerView*>();
    QVERIFY(planner);
    QCOMPARE(j.window->currentPage(), int(MainWindow::MailPage));
    j.action("calendarMode2Action")->trigger();
    QCOMPARE(j.window->currentPage(), int(MainWindow::CalendarPage));
    QCOMPARE(int(planner->type()), 2);

    planner->setDate(QDate(2001, 1, 1));
    QVERIFY(j.window->activateNavigationPage(MainWindow::NavMail));
    QAction* today = j.action("goToTodayAction");
    QVERIFY(today->isEnabled());
    today->trigger();
    QCOMPARE(j.window->currentPage(), int(MainWindow::CalendarPage));
    QCOMPARE(planner->date(), QDate::currentDate());
  }

  // A layout brought back at the start is restored while the window still
  // has its first, small size; once the desktop gives the window its size,
  // the folder pane has the width the user left it at.
  void theFolderPaneKeepsItsWidthAfterARestart() {
    QByteArray saved;
    {
      test::AppWindow first;
      first.window->resize(1280, 800);
      first.window->show();
      QVERIFY(QTest::qWaitForWindowExposed(first.window.get()));
      auto* nav = first.window->findChild<NavigationPane*>();
      first.window->resizeDocks({nav}, {420}, Qt::Horizontal);
      QTRY_COMPARE(nav->width(), 420);
      saved = first.window->saveState();
    }
    test::AppWindow again;
    again.app->settings().windowState = saved;
    again.window->resize(640, 480);
    again.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.window.get()));
    QVERIFY(again.window->restoreState(saved));
    again.window->setProperty("layoutRestored", true);
    auto* nav = again.window->findChild<NavigationPane*>();
    again.window->resize(1280, 800);
    QTRY_COMPARE(nav->width(), 420);
  }

  void aRealStoreFromOpenToExit() {
    const auto ost = test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (ost.empty()) QSKIP("the real sample stores are not here (set QM_FIXTURES)");
    Journey j;
    j.store = QString::fromStdString(ost.string());
    std::map<QString, Row> rows;
    for (Row& row : commandTable()) rows.emplace(row.key, std::move(row));
    rows.at("selectMailboxAction").run = [](Journey& jj) {
      jj.expectSelectAndScan(jj.store);
      QSignalSpy finished(jj.window.get(), &MainWindow::scanFinished);
      jj.action("selectMailboxAction")->trigger();
      QVERIFY(jj.settled());
      QCOMPARE(finished.count(), 1);
      QVERIFY(jj.window->folderTree()->currentIndex().data().toString().startsWith(QStringLiteral("Inbox (")));
    };
    rows.at("selectMailboxAction").run(j);
    QVERIFY(!QTest::currentTestFailed());
    j.shot("real_scanned");
    for (int nav = MainWindow::NavCount - 1; nav >= 0; --nav) {
      QVERIFY(j.window->activateNavigationPage(nav));
      QVERIFY(j.idle());
      QCOMPARE(j.window->navigationPage(), nav);
      QCOMPARE(j.window->currentPage(), nav == MainWindow::NavMail ? int(MainWindow::MailPage) : nav + 1);
      j.shot(QStringLiteral("real_page_%1").arg(nav));
    }
    for (const char* key : {"logReportAction", "saveAction", "exitAction"}) {
      qInfo() << "journey (real store):" << key;
      rows.at(key).run(j);
      QVERIFY2(!QTest::currentTestFailed(), key);
    }
  }
};

QTEST_MAIN(MainWindowJourneyTest)
#include "main_window_journey_test.moc"
