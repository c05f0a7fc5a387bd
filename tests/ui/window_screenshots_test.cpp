// Every page and dialog of the window as the program assembles it (MainWindow
// with its WindowParts), over a real store and a made one, at the two usual
// window sizes in the default light theme and a dark one.  Each picture goes
// to QM_SCREENSHOT_DIR (when set) as <size>_<theme>_<what>.png, to be looked
// at; each is also checked for what a look would catch: a label or button
// whose text does not fit, a list that shows neither rows nor its empty line.
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWizard>
#include <QtTest>

#include <deque>
#include <functional>

#include "app/application.h"
#include "app/job_runner.h"
#include "mailstore/profile/profile_registry.h"
#include "support/held_save_job.h"
#include "support/modal_driver.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/window_harness.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/compaction_dialog.h"
#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/find_mailbox_dialog.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/dialogs/licence_dialog.h"
#include "ui/dialogs/remote_target_dialogs.h"
#include "ui/dialogs/save_options_dialog.h"
#include "ui/dialogs/save_progress_dialog.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/scan_notice.h"
#include "ui/dialogs/select_mailbox_dialog.h"
#include "ui/dialogs/selected_save_dialog.h"
#include "ui/dialogs/split_dialog.h"
#include "ui/dialogs/update_wizard.h"
#include "ui/frame/main_window.h"
#include "ui/frame/message_box.h"
#include "ui/frame/run_log_dialog.h"
#include "ui/frame/window_parts.h"
#include "ui/views/calendar_views.h"
#include "ui/views/empty_state.h"
#include "ui/views/item_popup.h"
#include "ui/views/mail_list.h"
#include "ui/views/scan_list.h"
#include "ui/views/task_journal.h"
#include "ui/views/window_themes.h"

using namespace qm;
using namespace qm::ui;
using qm::test::ModalDriver;
using qm::test::ScriptedMessageService;

namespace {

bool shownIn(QWidget* w, QWidget* root) { return w->window() == root->window() && w->isVisibleTo(root); }

// The labels and buttons of `root`'s window whose text needs more room than
// they have: cut off or elided by the style.
QStringList clippedTexts(QWidget* root) {
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (!shownIn(l, root) || l->text().isEmpty() || l->width() <= 0) continue;
    if (l->wordWrap()) {
      if (l->heightForWidth(l->width()) > l->height() + 1)
        out << QStringLiteral("label %1 (%2 high, needs %3)")
                   .arg(l->text().left(60))
                   .arg(l->height())
                   .arg(l->heightForWidth(l->width()));
    } else if (l->sizeHint().width() > l->width() + 1) {
      out << QStringLiteral("label %1 (%2 wide, needs %3)")
                 .arg(l->text().left(60))
                 .arg(l->width())
                 .arg(l->sizeHint().width());
    }
  }
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!shownIn(b, root) || b->text().isEmpty()) continue;
    if (b->sizeHint().width() > b->width() + 1)
      out << QStringLiteral("button %1 (%2 wide, needs %3)").arg(b->text()).arg(b->width()).arg(b->sizeHint().width());
  }
  return out;
}

// The labels of `root`'s window whose text colour is too close to the
// colour of what they are drawn on (the nearest widget that fills its
// background, else the window).
QStringList faintLabels(QWidget* root) {
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (!shownIn(l, root) || !l->isEnabled() || l->text().trimmed().isEmpty() || l->textFormat() == Qt::RichText)
      continue;
    QWidget* under = l;
    while (under != root->window() && !under->autoFillBackground()) under = under->parentWidget();
    const QColor text = l->palette().color(l->foregroundRole());
    const QColor back = under->palette().color(under->backgroundRole());
    if (contrastRatio(text, back) < 3.0)
      out << QStringLiteral("label %1 (%2 on %3)").arg(l->text().left(40), text.name(), back.name());
  }
  return out;
}

// The lists of `root`'s window that show nothing at all: no rows and no
// line saying why.
QStringList blankLists(QWidget* root) {
  QStringList out;
  for (QAbstractItemView* v : root->findChildren<QAbstractItemView*>()) {
    if (!shownIn(v, root) || qobject_cast<QHeaderView*>(v) || !v->model() || v->model()->rowCount() > 0) continue;
    if (v->height() < 40) continue;  // a one-line strip (attachments) may stay empty
    bool said = false;
    for (QLabel* l : v->viewport()->findChildren<QLabel*>(QStringLiteral("emptyState"), Qt::FindDirectChildrenOnly))
      said = said || (l->isVisibleTo(v) && !l->text().isEmpty());
    if (!said) out << (v->objectName().isEmpty() ? QString::fromLatin1(v->metaObject()->className()) : v->objectName());
  }
  return out;
}

// The lists of `root`'s window that scroll sideways, or stand scrolled
// sideways with their bar hidden: their columns are shared out to fit the
// width they have (a list keeps the width its columns need at their least),
// long folder names are elided.
QStringList sidewaysLists(QWidget* root) {
  QStringList out;
  for (QAbstractItemView* v : root->findChildren<QAbstractItemView*>())
    if (shownIn(v, root) && !qobject_cast<QHeaderView*>(v) &&
        (v->horizontalScrollBar()->isVisible() || v->horizontalScrollBar()->value() != 0))
      out << (v->objectName().isEmpty() ? QString::fromLatin1(v->metaObject()->className()) : v->objectName());
  return out;
}

void rejectLater(QWidget* w) {
  if (auto* d = qobject_cast<QDialog*>(w))
    QTimer::singleShot(0, d, &QDialog::reject);
  else
    QTimer::singleShot(0, w, &QWidget::close);
}
void clickLater(QAbstractButton* button) {
  if (button) QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// One window at one size in one theme, and what its pictures showed wrong.
struct Shots : test::AppWindow {
  ModalDriver modals;
  QSize size;
  QString prefix;
  QStringList faults;

  Shots(QSize windowSize, int theme) : size(windowSize) {
    prefix = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(themeIsDark(theme) ? "dark" : "light");
    // No update server here: the wizard's check page says so without a request.
    window->setUpdateWizard(UpdateWizardSetup{}, nullptr);
    window->applyTheme(theme);
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the window was not exposed");
    modals.shoot = [this](QWidget* w, const QString& what) { shoot(w, QStringLiteral("dialog_") + what); };
  }
  ~Shots() { stopJobs(); }  // the dialogs are still driven meanwhile
  // Pictures `w` once its layout has settled, and notes what is wrong in it.
  void shoot(QWidget* w, const QString& what) {
    // A wrapped line asks for its height once its width is known: two passes.
    for (int pass = 0; pass < 2; ++pass) QCoreApplication::processEvents();
    for (const QString& clipped : clippedTexts(w)) faults << QStringLiteral("%1 %2: %3").arg(prefix, what, clipped);
    for (const QString& faint : faintLabels(w)) faults << QStringLiteral("%1 %2: faint %3").arg(prefix, what, faint);
    // A dialog asks the desktop for a title and a close box alone (a desktop
    // that follows the hints draws no minimise or maximise button).
    if (qobject_cast<QDialog*>(w) && (w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)))
      faults << QStringLiteral("%1 %2: minimise or maximise button").arg(prefix, what);
    // A box of one size leaves the frame room for its whole title.
    if (qobject_cast<QDialog*>(w) && w->minimumSize() == w->maximumSize() && w->width() < framedTitleWidth(*w))
      faults << QStringLiteral("%1 %2: title \"%3\" cut by the frame").arg(prefix, what, w->windowTitle());
    // No page may need more room than the window has: the window would grow past the screen.
    if (w == window.get() && w->size() != size)
      faults << QStringLiteral("%1 %2: the window grew to %3x%4").arg(prefix, what).arg(w->width()).arg(w->height());
    // The window's panes; a dialog's result list is empty until its search runs.
    if (w == window.get())
      for (const QString& blank : blankLists(w))
        faults << QStringLiteral("%1 %2: empty list %3").arg(prefix, what, blank);
    for (const QString& list : sidewaysLists(w))
      faults << QStringLiteral("%1 %2: sideways scroll bar in %3").arg(prefix, what, list);
    test::saveScreenshot(w, QStringLiteral("%1_%2").arg(prefix, what));
  }
  void shootWindow(const QString& what) { shoot(window.get(), what); }

  bool settled() {
    const bool came = QTest::qWaitFor([this] { return modals.done(); }, 120000);
    if (!came) qWarning() << "still waiting for" << modals.waitingFor();
    const bool closed = QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 60000);
    return came && closed && QTest::qWaitFor([this] { return app->jobs().idle(); }, 120000);
  }
  QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
  MailListView* mailList() const { return window->findChild<MailListView*>(); }
  QTreeView* tree() const { return window->findChild<QTreeView*>(QStringLiteral("folderTree")); }
  QLabel* mailListEmptyLine() const {
    return mailList()->tree()->viewport()->findChild<QLabel*>(QStringLiteral("emptyState"));
  }

  // Select Outlook Mailbox with `path`, Scan Now, and the scan's notice.
  // With `more`, the dialog's Find Outlook File runs first, and the dialogs
  // are pictured.
  bool openStore(const QString& path, bool more) {
    if (more) {
      modals.expect<SelectMailboxDialog>("select_mailbox", [](SelectMailboxDialog* d) {
        for (QPushButton* b : d->findChildren<QPushButton*>())
          if (b->text() == QLatin1String("Find Outlook File")) clickLater(b);
      });
      modals.expect<FindMailboxDialog>("find_mailbox", [](FindMailboxDialog* d) { rejectLater(d); });
    }
    modals.expect<SelectMailboxDialog>({}, [path](SelectMailboxDialog* d) {
      d->setSourceFile(path.toStdString());
      QTimer::singleShot(0, d, [d] { QTest::keyClick(d, Qt::Key_Return); });
    });
    modals.expect<ScanNotice>(more ? "scan_notice" : "", [](ScanNotice* n) {
      QTimer::singleShot(0, n, [n] { QTest::keyClick(n, Qt::Key_Return); });
    });
    QSignalSpy finished(window.get(), &MainWindow::scanFinished);
    action("selectMailboxAction")->trigger();
    return settled() && finished.count() == 1;
  }

  const ScanFolderEntry* folder(std::function<bool(const ScanFolderEntry&)> pick) const {
    for (const auto& f : window->scanModel().folders())
      if (pick(*f)) return f.get();
    return nullptr;
  }
  // The folder shown as a user shows it: picked in the tree.
  void pickFolder(std::uint64_t id) {
    tree()->setCurrentIndex(window->folderModel().indexOf(id));
    QCoreApplication::processEvents();
  }
};

// The first row of the first item view of the current page with rows,
// opened as a user opens it: its popup comes up.
bool activateFirstItem(MainWindow& window) {
  auto* pages = window.findChild<QWidget*>(QStringLiteral("pages"));
  for (QAbstractItemView* v : pages->findChildren<QAbstractItemView*>()) {
    if (!v->isVisible() || qobject_cast<QHeaderView*>(v) || !v->model() || v->model()->rowCount() == 0) continue;
    QModelIndex first = v->model()->index(0, 0);
    if (v->model()->hasChildren(first)) first = v->model()->index(0, 0, first);
    v->setCurrentIndex(first);
    // The task and journal lists open a selected row on a click; the others on a double click.
    QMetaObject::invokeMethod(
        v,
        [v, first] {
          if (qobject_cast<TaskJournalView*>(v))
            QTest::keyClick(v, Qt::Key_Return);
          else
            Q_EMIT v->doubleClicked(first);
        },
        Qt::QueuedConnection);
    return true;
  }
  return false;
}

}  // namespace

class WindowScreenshotsTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_stores;
  QString m_real;  // a real offline store: mail and a calendar, empty folders
  QString m_made;  // every kind of folder

 private Q_SLOTS:
  void initTestCase() {
    m_real = qm::test::fixtureFile(QStringLiteral("ost/aspose-net__SampleOstFile.ost"));
    if (m_real.isEmpty()) QSKIP("real fixtures not present");
    m_made = test::madeStore(m_stores.filePath("made.pst"), {"--folders", "8", "--items", "40", "--seed", "5"});
    QVERIFY(!m_made.isEmpty());
  }

  void everyPageAndDialog_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("theme");
    int dark = 0;
    while (!themeIsDark(dark)) ++dark;
    for (const QSize size : {QSize(1280, 800), QSize(900, 650)}) {
      QTest::addRow("%dx%d light", size.width(), size.height()) << size << 0;
      QTest::addRow("%dx%d dark", size.width(), size.height()) << size << dark;
    }
  }

  void everyPageAndDialog() {
    QFETCH(QSize, size);
    QFETCH(int, theme);
    Shots s(size, theme);
    QVERIFY(!themeIsDark(0));

    // Before a store is opened: every pane says how to open one.
    s.shootWindow("start");
    QCOMPARE(s.mailListEmptyLine()->text(), QString::fromLatin1(kNoMailboxText));

    QVERIFY(s.openStore(m_real, true));
    // The scan picked the inbox and its first mail: the list and the reading pane.
    QVERIFY(s.mailList()->model()->rowCount() > 0);
    s.shootWindow("mail");
    s.action("switchReadingPaneAction")->trigger();
    QCoreApplication::processEvents();
    // Beside the list where both fit; below it in the narrow window.
    QSplitter* splitter = s.window->mailSplitter();
    QCOMPARE(splitter->orientation(), size.width() >= 1280 ? Qt::Horizontal : Qt::Vertical);
    if (splitter->orientation() == Qt::Horizontal)
      QVERIFY(splitter->widget(1)->width() >= MainWindow::kReadingPaneLeastWidth);
    s.shootWindow("mail_pane_right");
    s.action("switchReadingPaneAction")->trigger();

    // The scan's own list as it stands while a scan runs: every row the scan
    // found (the window empties it when the scan ends).
    auto* scanList = s.window->findChild<ScanListView*>();
    QVERIFY(scanList);
    std::vector<jobs::ItemRow> found;
    for (const auto& f : s.window->scanModel().folders()) found.insert(found.end(), f->rows.begin(), f->rows.end());
    QVERIFY(found.size() > 10);
    scanList->appendRows(found);
    s.window->showFirstPage();
    QCOMPARE(s.window->currentPage(), int(MainWindow::ScanPage));
    QCOMPARE(scanList->model()->rowCount(), int(found.size()));
    s.shootWindow("scan_list");

    // The store itself picked (no folder): the list says to pick one.
    s.tree()->setCurrentIndex(s.window->folderModel().rootIndex());
    QCoreApplication::processEvents();
    QCOMPARE(s.window->currentPage(), int(MainWindow::MailPage));
    QVERIFY(s.mailListEmptyLine()->isVisibleTo(s.window.get()));
    QCOMPARE(s.mailListEmptyLine()->text(), QString::fromLatin1(kNoFolderText));
    s.shootWindow("mail_no_folder");

    // An empty mail folder.
    const ScanFolderEntry* empty = s.folder([](const ScanFolderEntry& f) {
      return f.kind == FolderKind::Mail && f.rows.empty() && f.id != 0 && !f.name.empty();
    });
    QVERIFY(empty);
    s.pickFolder(empty->id);
    QCOMPARE(s.mailListEmptyLine()->text(), QString::fromLatin1(kEmptyFolderText));
    s.shootWindow("mail_empty_folder");

    // The calendar in each of its views.
    const ScanFolderEntry* calendar =
        s.folder([](const ScanFolderEntry& f) { return f.kind == FolderKind::Calendar && !f.records.empty(); });
    QVERIFY(calendar);
    s.pickFolder(calendar->id);
    QCOMPARE(s.window->currentPage(), int(MainWindow::CalendarPage));
    const char* const views[] = {"day", "work_week", "week", "month"};
    for (int mode = 0; mode < 4; ++mode) {
      s.action(qPrintable(QStringLiteral("calendarMode%1Action").arg(mode)))->trigger();
      s.shootWindow(QStringLiteral("calendar_%1").arg(views[mode]));
    }
    s.modals.expect<GoToDateDialog>("go_to_date", [](GoToDateDialog* d) { rejectLater(d); });
    s.action("goToDateAction")->trigger();
    QVERIFY(s.settled());

    // The dialogs of the open store.
    QString destination;
    s.modals.expect<SaveOptionsDialog>("save_options", [&destination](SaveOptionsDialog* d) {
      destination = d->findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->text();
      clickLater(d->findChild<QRadioButton*>(QStringLiteral("pstCompactRadio")));
    });
    s.modals.expect<CompactionDialog>("compaction", [](CompactionDialog* d) { rejectLater(d); });
    s.modals.expect<SaveOptionsDialog>(
        {}, [](SaveOptionsDialog* d) { clickLater(d->findChild<QRadioButton*>(QStringLiteral("pstSplitRadio"))); });
    s.modals.expect<SplitDialog>("split", [](SplitDialog* d) { rejectLater(d); });
    s.modals.expect<SaveOptionsDialog>(
        {}, [](SaveOptionsDialog* d) { clickLater(d->findChild<QRadioButton*>(QStringLiteral("emlRadio"))); });
    s.modals.expect<SaveOptionsDialog>("save_options_eml", [](SaveOptionsDialog* d) { rejectLater(d); });
    s.action("saveAction")->trigger();
    QVERIFY(s.settled());
    // A new store's save starts in that store's folder.
    QCOMPARE(destination, QDir::cleanPath(QFileInfo(m_real).absolutePath()));

    s.modals.expect<FindMessageDialog>("find_message", [](FindMessageDialog* d) { rejectLater(d); });
    s.action("findMessageAction")->trigger();
    QVERIFY(s.settled());

    s.modals.expect<RunLogDialog>("log_report", [](RunLogDialog* d) { rejectLater(d); });
    s.action("logReportAction")->trigger();
    QVERIFY(s.settled());

    s.modals.expect<CsvDestinationDialog>("csv_destination", [](CsvDestinationDialog* d) { rejectLater(d); });
    s.action("saveContactsCsvAction")->trigger();
    QVERIFY(s.settled());

    // A mail saved as a file: its destination, then the save's own dialog.
    const ScanFolderEntry* inbox =
        s.folder([](const ScanFolderEntry& f) { return f.kind == FolderKind::Mail && f.rows.size() > 2; });
    QVERIFY(inbox);
    s.pickFolder(inbox->id);
    QTemporaryDir out;
    s.modals.expect<DestinationDialog>("destination", [&out](DestinationDialog* d) {
      d->findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->setText(out.path());
      clickLater(d->findChild<QPushButton*>(QStringLiteral("okButton")));
    });
    s.modals.expect<SelectedSaveDialog>({}, [&s](SelectedSaveDialog* d) {
      QTRY_VERIFY_WITH_TIMEOUT(d->state() != SelectedSaveDialog::State::Waiting, 60000);
      s.shoot(d, QStringLiteral("dialog_selected_save"));
      rejectLater(d);
    });
    MailListView* list = s.mailList();
    list->selectFirstRow();
    std::unique_ptr<QMenu> menu(list->buildRowMenu(list));
    QVERIFY(menu);
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Save as EML")) a->trigger();
    QVERIFY(s.settled());

    // The save's progress, while a held job runs, and its result notice.
    {
      auto control = std::make_shared<test::HeldSaveJob::Control>();
      app::ReportBatch events{app::event::ConvertingFolder{"Inbox"},
                              app::event::ItemSaved{{11, store::ItemClassCode::Mail, "Quarterly figures"}},
                              app::event::ProgressStep{4, 20, jobs::Phase::Save}};
      jobs::SaveSummary summary;
      summary.outcome = jobs::SaveOutcome::Saved;
      SaveProgressDialog progress(s.app->jobs(), s.messages,
                                  std::make_unique<test::HeldSaveJob>(control, std::move(events), summary),
                                  &test::HeldSaveJob::summaryOf, 20, s.window.get());
      s.modals.expect<SaveProgressDialog>({}, [&s, control](SaveProgressDialog* d) {
        QTRY_VERIFY(d->folderLineText().contains(QLatin1String("Inbox")));
        s.shoot(d, QStringLiteral("dialog_save_progress"));
        control->release();
      });
      progress.run();
      QVERIFY(s.settled());
    }
    {
      jobs::SaveRequest request;
      request.target = jobs::SaveTarget::Pst;
      request.destination = (QFileInfo(out.path()).absoluteFilePath() + "/SampleOstFile Converted.pst").toStdString();
      jobs::SaveSummary summary;
      summary.outcome = jobs::SaveOutcome::Saved;
      summary.written = 82;
      summary.parts.push_back({request.destination, 3'407'872});
      const auto notice = saveNoticeOf(request, summary);
      QVERIFY(notice);
      SaveResultNotice dialog(*notice, s.window.get());
      s.modals.expect<SaveResultNotice>("save_notice", [](SaveResultNotice* d) { rejectLater(d); });
      dialog.exec();
      QVERIFY(s.settled());
    }

    // The mailbox exports' dialogs.
    {
      ExchangeDetailsDialog exchange(s.messages, s.window.get());
      s.modals.expect<ExchangeDetailsDialog>("exchange", [](ExchangeDetailsDialog* d) { rejectLater(d); });
      exchange.exec();
      Office365DetailsDialog office(s.messages, s.window.get());
      s.modals.expect<Office365DetailsDialog>("office365", [](Office365DetailsDialog* d) { rejectLater(d); });
      office.exec();
      ExistingProfileDialog profile(
          s.messages, mailstore::ProfileRegistry(s.dir.filePath("profiles.ini").toStdString()), s.window.get());
      s.modals.expect<ExistingProfileDialog>("existing_profile", [](ExistingProfileDialog* d) { rejectLater(d); });
      profile.exec();
      StorePasswordDialog password(s.messages, s.window.get());
      s.modals.expect<StorePasswordDialog>("store_password", [](StorePasswordDialog* d) { rejectLater(d); });
      password.exec();
      QVERIFY(s.settled());
    }

    // Message boxes: a question and a long error.
    for (const auto& [what, message] : std::vector<std::pair<QString, app::UserMessage>>{
             {"question",
              {0, "Do you want to stop the current process?", app::IconKind::Question, app::Buttons::YesNo}},
             {"error",
              {0,
               "The file could not be opened: it is in use by another program, or you may not read it. Close the "
               "program that uses it and try again.",
               app::IconKind::Error, app::Buttons::Ok}}}) {
      MessageBox box(message, s.window.get());
      s.modals.expect<MessageBox>(QStringLiteral("message_box_") + what, [](MessageBox* d) { rejectLater(d); });
      box.exec();
      QVERIFY(s.settled());
    }

    // About, its licence, and the update wizard's pages.
    s.modals.expect<LicenceDialog>("licence", [](LicenceDialog* d) { rejectLater(d); });
    s.action("aboutAction")->trigger();
    AboutDialog* about = nullptr;
    QTRY_VERIFY((about = s.window->findChild<AboutDialog*>()) && about->isVisible());
    s.shoot(about, QStringLiteral("dialog_about"));
    clickLater(about->findChild<QPushButton*>(QStringLiteral("viewLicenseButton")));
    QTRY_VERIFY(s.modals.done());
    about->close();

    s.modals.expect<UpdateWizard>("update_start", [&s](UpdateWizard* w) {
      QTimer::singleShot(0, w, [&s, w] {
        w->next();
        QTRY_VERIFY(w->currentId() != w->startId());
        s.shoot(w, QStringLiteral("dialog_update_check"));
        w->reject();
      });
    });
    s.action("updateWizardAction")->trigger();
    QVERIFY(s.settled());

    // The made store: the pages of the other folder kinds, and their popups.
    QVERIFY(s.openStore(m_made, false));
    // Its save starts in its own folder, not where the last store's mail went.
    s.modals.expect<SaveOptionsDialog>({}, [&destination](SaveOptionsDialog* d) {
      destination = d->findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->text();
      rejectLater(d);
    });
    s.action("saveAction")->trigger();
    QVERIFY(s.settled());
    QCOMPARE(destination, QDir::cleanPath(QFileInfo(m_made).absolutePath()));
    const std::pair<FolderKind, const char*> kinds[] = {{FolderKind::Contacts, "contacts"},
                                                        {FolderKind::Tasks, "tasks"},
                                                        {FolderKind::Notes, "notes"},
                                                        {FolderKind::Journal, "journal"}};
    for (const auto& [kind, name] : kinds) {
      const ScanFolderEntry* f =
          s.folder([kind = kind](const ScanFolderEntry& e) { return e.kind == kind && !e.records.empty(); });
      QVERIFY2(f, name);
      s.pickFolder(f->id);
      s.shootWindow(QString::fromLatin1(name));
      // Pictured once the item is read (the popup reads it on a job).
      s.modals.expect<QDialog>({}, [&s, name = name](QDialog* p) {
        QTRY_VERIFY(s.app->jobs().idle());
        s.shoot(p, QStringLiteral("dialog_popup_") + name);
        rejectLater(p);
      });
      QVERIFY2(activateFirstItem(*s.window), name);
      QVERIFY2(s.settled(), name);
    }

    const QStringList& faults = s.faults;
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
  }
};

QTEST_MAIN(WindowScreenshotsTest)
#include "window_screenshots_test.moc"
