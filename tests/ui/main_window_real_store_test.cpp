// The main window on a real offline store (skipped when the sample stores
// are absent): the scan's tree, counts and log match what `qmtool scan
// --json` lists, the Inbox is shown, and a Unicode PST of the whole store is
// read back alike by our reader and by pffexport.
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <map>
#include <set>

#include "app/application.h"
#include "app/job_runner.h"
#include "jobs/save_job.h"
#include "support/fixtures.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/window_harness.h"
#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/dialogs/selected_save_dialog.h"
#include "ui/frame/main_window.h"
#include "ui/frame/window_parts.h"
#include "ui/views/mail_list.h"
#include "ui/views/planner_view.h"
#include "ui/views/preview_popup.h"
#include "ui/views/reading_pane.h"
#include "ui/views/safe_text_browser.h"

using namespace qm;
using namespace qm::ui;

namespace {

// The store's root folder ([MS-PST] NID_ROOT_FOLDER), which has no name.
constexpr std::uint64_t kRootFolderId = 0x122;

class ScriptedDialogs final : public test::OpeningSourceDialogs, public SaveDialogs {
 public:
  std::filesystem::path output;
  std::optional<jobs::SaveSummary> summary;

  std::optional<jobs::SaveRequest> chooseSaveOptions(QWidget*, const SaveOptionsInput&) override {
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Pst;
    request.layout = jobs::PstLayout::Unicode;
    request.destination = output;
    return request;
  }
  bool confirmAnsiOversize(QWidget*, const jobs::SaveRequest&, std::uint64_t) override { return false; }
  jobs::SaveSummary runSave(QWidget*, const jobs::StoreSession& session, const jobs::SaveRequest& request,
                            std::uint64_t) override {
    jobs::CancelToken cancel;
    return jobs::SaveJob(session).run(request, jobs::noProgress(), cancel);
  }
  void showSaveResult(QWidget*, const jobs::SaveRequest&, const jobs::SaveSummary& s) override { summary = s; }
  void saveSingleItem(QWidget*, const jobs::StoreSession&, std::uint64_t, jobs::SaveTarget) override {}
  std::optional<std::filesystem::path> chooseCsvFolder(QWidget*, const std::filesystem::path&) override {
    return std::nullopt;
  }
};

// The program's window over a started application after a scan of the
// sample OST: Select Mailbox (scripted) opens it, and the scan and the jobs
// after it are waited for.
struct ScannedOst {
  test::StartedApp running;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowParts> parts;

  // False when the application did not start or the scan did not end.
  bool scan(const std::filesystem::path& ost) {
    if (!running.start()) return false;
    window = std::make_unique<MainWindow>(running.app, running.messages);
    parts = std::make_unique<WindowParts>(running.app, running.messages, *window);
    dialogs.path = ost;
    window->setSourceDialogs(&dialogs);
    window->resize(1280, 860);
    window->show();
    QSignalSpy finished(window.get(), &MainWindow::scanFinished);
    window->selectMailbox();
    return finished.wait(120000) && QTest::qWaitFor([this] { return running.app.jobs().idle(); }, 60000);
  }
};

QJsonObject qmtoolScan(const std::filesystem::path& path) {
  QProcess p;
  p.start(test::qmtoolProgram(), {"scan", QString::fromStdString(path.string()), "--json"});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Folder name -> items, for the folders that hold any, as our reader sees them.
std::map<QString, int> ourCounts(const std::filesystem::path& path) {
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(path, {}, jobs::noProgress(), cancel);
  std::map<QString, int> counts;
  if (!opened) return counts;
  for (const auto& folder : opened.session->folders()) {
    const int rows = static_cast<int>(opened.session->rows(folder.nodeId).size());
    if (rows) counts[QString::fromStdString(folder.name)] += rows;
  }
  return counts;
}

// The same from pffexport's tree: one directory per folder, and in it one
// directory per item named by its kind and a five-digit number.
std::map<QString, int> pffexportCounts(const QString& pst, const QTemporaryDir& dir) {
  std::map<QString, int> counts;
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral("pffexport"), {"-q", "-t", dir.filePath("x"), pst});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return counts;
  static const QRegularExpression item(QStringLiteral("^[A-Za-z]+[0-9]{5}$"));
  QDirIterator it(dir.filePath("x.export"), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (!item.match(info.fileName()).hasMatch()) continue;
    const QString parent = info.dir().dirName();
    // Items of items (attachments' messages) sit below another item's folder.
    if (item.match(parent).hasMatch() || parent == QStringLiteral("Attachments")) continue;
    ++counts[parent];
  }
  return counts;
}

// Runs `act` on the first modal dialog of type T once it is up, polled from
// the event loop (the code that opens it blocks in its exec()).
template <class T>
void onModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

}  // namespace

class MainWindowRealStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void scanBrowseAndSaveTheRealOst() {
    const auto ost = qm::test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (ost.empty()) QSKIP("the real sample stores are not here (set QM_FIXTURES)");
    const QJsonObject listed = qmtoolScan(ost);
    QVERIFY(!listed.isEmpty());

    ScannedOst scanned;
    QVERIFY(scanned.scan(ost));
    MainWindow& window = *scanned.window;
    app::Application& app = scanned.running.app;
    ScriptedDialogs& dialogs = scanned.dialogs;
    dialogs.output = scanned.running.dir.filePath("whole.pst").toStdString();
    window.setSaveDialogs(&dialogs);

    // The tree is the listed folders: names, parents and counts.
    FolderTreeModel& tree = window.folderModel();
    int mails = 0;
    for (const QJsonValue v : listed.value("items").toArray())
      if (v.toObject().value("class").toString() == "mail") ++mails;
    const QJsonArray folders = listed.value("folders").toArray();
    QCOMPARE(tree.folderCount(), std::size_t(folders.size()));
    for (const QJsonValue v : folders) {
      const QJsonObject f = v.toObject();
      const auto id = static_cast<std::uint64_t>(f.value("id").toDouble());
      const auto parent = static_cast<std::uint64_t>(f.value("parent").toDouble());
      const QModelIndex at = tree.indexOf(id);
      QVERIFY2(at.isValid(), qPrintable(f.value("name").toString()));
      if (id == kRootFolderId) {  // nameless: the file's row stands for it
        QCOMPARE(at, tree.rootIndex());
        continue;
      }
      const int items = f.value("items").toInt();
      const QString name = f.value("name").toString();
      QCOMPARE(at.data().toString(), items ? QStringLiteral("%1 (%2)").arg(name).arg(items) : name);
      const QModelIndex parentAt = tree.indexOf(parent);
      QCOMPARE(at.parent(), parentAt.isValid() && parent != id ? parentAt : tree.rootIndex());
    }
    QCOMPARE(window.navigationCaption(MainWindow::NavMail), QStringLiteral("Mail (%1)").arg(mails));

    // The Inbox is shown, its first mail in the reading pane.
    const QModelIndex current = window.folderTree()->currentIndex();
    QVERIFY(current.data().toString().startsWith(QStringLiteral("Inbox (")));
    QCOMPARE(window.currentPage(), int(MainWindow::MailPage));
    // The log: header, a row per folder and item, the end rows.
    const auto& rows = app.runLog().rows();
    QVERIFY(rows.size() >= std::size_t(folders.size() + listed.value("items").toArray().size()));
    QCOMPARE(rows.back().itemType, QStringLiteral("Process Completed"));
    QVERIFY(window.findChild<QAction*>("saveAction")->isEnabled());
    qm::test::saveScreenshot(&window, QStringLiteral("main_window_real_ost"));

    // The whole store as a Unicode PST: our reader and pffexport agree.
    window.saveConvertedFile();
    QVERIFY(dialogs.summary && dialogs.summary->completed());
    const auto ours = ourCounts(dialogs.output);
    QVERIFY(!ours.empty());
    int saved = 0;
    for (const auto& [name, n] : ours) saved += n;
    QVERIFY(saved >= mails);
    if (!qm::test::haveTool("pffexport")) QSKIP("pffexport is not installed");
    QTemporaryDir exportDir;
    QCOMPARE(pffexportCounts(QString::fromStdString(dialogs.output.string()), exportDir), ours);
  }

  // The window as the program builds it, its source dialog scripted: the
  // Inbox's mails fill the real mail list, the Calendar folder opens in the
  // planner.
  void theProgramsWindowShowsTheRealOst() {
    const auto ost = qm::test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (ost.empty()) QSKIP("the real sample stores are not here (set QM_FIXTURES)");
    const QJsonObject listed = qmtoolScan(ost);
    QVERIFY(!listed.isEmpty());

    ScannedOst scanned;
    QVERIFY(scanned.scan(ost));
    MainWindow& window = *scanned.window;

    auto* mailList = window.findChild<MailListView*>();
    QVERIFY(mailList);
    QCOMPARE(window.currentPage(), int(MainWindow::MailPage));
    int inboxItems = 0;
    std::uint64_t calendarId = 0;
    for (const QJsonValue v : listed.value("folders").toArray()) {
      const QJsonObject f = v.toObject();
      if (f.value("name").toString() == QStringLiteral("Inbox") && !inboxItems) inboxItems = f.value("items").toInt();
      if (f.value("name").toString() == QStringLiteral("Calendar") && f.value("items").toInt() > 0)
        calendarId = static_cast<std::uint64_t>(f.value("id").toDouble());
    }
    QVERIFY(inboxItems > 0);
    QTRY_COMPARE(mailList->model()->rowCount(), inboxItems);
    QTest::qWait(200);  // the first mail's preview
    qm::test::saveScreenshot(&window, QStringLiteral("program_window_real_ost_mail"));

    QVERIFY(calendarId != 0);
    window.folderTree()->setCurrentIndex(window.folderModel().indexOf(calendarId));
    QTRY_COMPARE(window.currentPage(), int(MainWindow::CalendarPage));
    QVERIFY(window.findChild<PlannerView*>()->isVisible());
    // The planner shows the appointments the scan listed, each with its node id to open.
    const ScanFolderEntry* calendar = window.scanModel().folder(calendarId);
    QVERIFY(calendar && !calendar->records.empty());
    std::set<std::uint64_t> listedAppointments, planned;
    for (const preview::ListedRecord& r : calendar->records) listedAppointments.insert(r.item.nodeId);
    for (const PlannerItem& item : window.findChild<PlannerView*>()->items()) planned.insert(item.nodeId);
    QCOMPARE(planned, listedAppointments);
    QVERIFY(!planned.contains(0));
    qm::test::saveScreenshot(&window, QStringLiteral("program_window_real_ost_calendar"));

    // Find Message searches the rows the window listed: every row of the
    // mail lists is a candidate, a double-click opens a mail hit in the
    // found-mail popup, and "Save as EML" writes it through the real save dialogs.
    const app::MailSnapshot listedMails = window.scanModel().mailSnapshot();
    std::set<std::uint64_t> mailNodes;  // the listed rows whose subject holds an "e"
    for (const app::MailSearchRow& row : *listedMails)
      if (row.subject.contains(QLatin1Char('e'), Qt::CaseInsensitive)) mailNodes.insert(row.nodeId);
    QVERIFY(!mailNodes.empty());

    QTemporaryDir saveDir;
    std::vector<std::uint64_t> hits;
    QString popupSubject, hitSubject;
    int saveState = -1;
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<FindMessageDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      auto closeDialog = qScopeGuard([dialog] { dialog->close(); });
      dialog->subjectEdit()->setText(QStringLiteral("E"));
      dialog->findNow();
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->searching(), 30000);
      QTableView* view = dialog->results();
      for (int r = 0; r < view->model()->rowCount(); ++r) hits.push_back(dialog->hitAt(r).nodeId);
      qm::test::saveScreenshot(dialog, QStringLiteral("program_window_find_message"));
      QVERIFY(!hits.empty());
      int mail = 0;
      while (mail < view->model()->rowCount() && !dialog->hitAt(mail).isMail) ++mail;
      QVERIFY(mail < view->model()->rowCount());
      hitSubject = dialog->hitAt(mail).subject;

      // Double-click: the popup shows that mail; closed once read.
      onModal<FoundMailPopup>([&](FoundMailPopup* popup) {
        QTRY_VERIFY_WITH_TIMEOUT(!popup->pane()->subjectField()->text().isEmpty(), 20000);
        popupSubject = popup->pane()->subjectField()->text();
        qm::test::saveScreenshot(popup, QStringLiteral("program_window_found_mail"));
        popup->close();
      });
      view->scrollTo(view->model()->index(mail, 0));
      const QPoint first = view->visualRect(view->model()->index(mail, MailHitModel::Subject)).center();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first);

      // Save as EML: the destination dialog, then the save's own dialog.
      onModal<DestinationDialog>([&](DestinationDialog* destination) {
        destination->findChild<QLineEdit*>(QStringLiteral("destinationEdit"))->setText(saveDir.path());
        onModal<SelectedSaveDialog>([&](SelectedSaveDialog* saving) {
          QTRY_VERIFY_WITH_TIMEOUT(saving->state() != SelectedSaveDialog::State::Waiting, 30000);
          saveState = int(saving->state());
          saving->reject();
        });
        destination->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
      });
      dialog->setMenuRunner(test::choosingAction(QStringLiteral("Save as EML")));
      dialog->contextMenuAt(first);
      ran = true;
    });
    window.findChild<QAction*>(QStringLiteral("findMessageAction"))->trigger();
    QVERIFY(ran);
    QCOMPARE(std::set<std::uint64_t>(hits.begin(), hits.end()), mailNodes);
    QCOMPARE(popupSubject, hitSubject);
    QCOMPARE(saveState, int(SelectedSaveDialog::State::Saved));
    QStringList emls;
    for (QDirIterator it(saveDir.path(), {"*.eml"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      emls << it.next();
    QCOMPARE(emls.size(), 1);
    QFile eml(emls.front());
    QVERIFY(eml.open(QIODevice::ReadOnly));
    const QByteArray text = eml.readAll();
    QVERIFY(text.contains("\nSubject:") || text.startsWith("Subject:"));
  }

  // A report listed among the mails (the OST's non-delivery report of an
  // iCalendar meeting request) shows in the reading pane with the header
  // fields it carries, as the found-mail popup shows it.
  void aReportRowShowsItsFieldsAsItsPopupDoes() {
    const auto ost = qm::test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (ost.empty()) QSKIP("the real sample stores are not here (set QM_FIXTURES)");
    ScannedOst scanned;
    QVERIFY(scanned.scan(ost));
    MainWindow& window = *scanned.window;
    app::Application& app = scanned.running.app;

    // The report's folder and row, as the scan listed them.
    std::uint64_t folderId = 0;
    std::optional<jobs::ItemRow> report;
    for (const auto& entry : window.scanModel().folders())
      for (const jobs::ItemRow& row : entry->rows)
        if (row.messageClass.starts_with("REPORT.")) {
          folderId = entry->id;
          report = row;
        }
    QVERIFY(report);
    QCOMPARE(report->classCode, store::ItemClassCode::Other);
    window.folderTree()->setCurrentIndex(window.folderModel().indexOf(folderId));
    QTRY_COMPARE(window.currentPage(), int(MainWindow::MailPage));
    auto* list = window.findChild<MailListView*>();
    QModelIndex at;
    for (int r = 0; r < list->model()->rowCount() && !at.isValid(); ++r) {
      const QModelIndex index = list->model()->index(r, 0);
      if (list->model()->rowAt(index)->nodeId == report->nodeId) at = index;
    }
    QVERIFY(at.isValid());
    QTRY_VERIFY_WITH_TIMEOUT(app.jobs().idle(), 30000);
    list->tree()->setCurrentIndex(at);
    auto* pane = window.findChild<ReadingPane*>();
    QTRY_VERIFY_WITH_TIMEOUT(!pane->subjectField()->text().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(app.jobs().idle(), 30000);
    qm::test::saveScreenshot(&window, QStringLiteral("program_window_report_row"));

    // The popup, on a session of its own.
    jobs::CancelToken cancel;
    auto opened = jobs::StoreSession::open(ost, {}, jobs::noProgress(), cancel);
    QVERIFY(opened);
    QTemporaryDir temp;
    FoundMailPopup popup(&app.jobs(), *opened.session, report->nodeId, temp.path().toStdString());
    QSignalSpy shown(&popup, &PreviewPopup::recordShown);
    popup.show();
    QVERIFY(shown.wait(20000));
    QCOMPARE(pane->subjectField()->text(), popup.pane()->subjectField()->text());
    QVERIFY(pane->subjectField()->text().startsWith(QStringLiteral("Undeliverable:")));
    QVERIFY(!pane->fromField()->text().isEmpty());
    QCOMPARE(pane->fromField()->text(), popup.pane()->fromField()->text());
    QVERIFY(!pane->toField()->text().isEmpty());
    QCOMPARE(pane->toField()->text(), popup.pane()->toField()->text());
    QCOMPARE(pane->body()->toPlainText(), popup.pane()->body()->toPlainText());
    popup.close();
  }
};

QTEST_MAIN(MainWindowRealStoreTest)
#include "main_window_real_store_test.moc"
