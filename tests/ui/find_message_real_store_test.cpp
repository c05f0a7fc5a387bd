// Find Message on a real sample store through the window's search dialogs,
// over the mail rows a scan collects as the window does: the hits are
// exactly the mails `qmtool list --json` shows that match the same
// criteria, a double-click opens the hit's node, and "Save as EML" hands
// that node to the save dialogs.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <set>

#include "app/job_runner.h"
#include "preview/loaders.h"
#include "support/fixtures.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/window_harness.h"
#include "ui/dialogs/find_dialogs.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/models/scan_model.h"

namespace {

const char* const kStore = "ost/aspose-net__SampleOstFile.ost";

// The save dialogs as far as Find Message uses them.
struct RecordingSaveDialogs final : qm::ui::SaveDialogs {
  std::vector<std::pair<std::uint64_t, qm::jobs::SaveTarget>> saved;
  std::optional<qm::jobs::SaveRequest> chooseSaveOptions(QWidget*, const qm::ui::SaveOptionsInput&) override {
    return std::nullopt;
  }
  bool confirmAnsiOversize(QWidget*, const qm::jobs::SaveRequest&, std::uint64_t) override { return false; }
  qm::jobs::SaveSummary runSave(QWidget*, const qm::jobs::StoreSession&, const qm::jobs::SaveRequest&,
                                std::uint64_t) override {
    return {};
  }
  void showSaveResult(QWidget*, const qm::jobs::SaveRequest&, const qm::jobs::SaveSummary&) override {}
  void saveSingleItem(QWidget*, const qm::jobs::StoreSession&, std::uint64_t nodeId,
                      qm::jobs::SaveTarget target) override {
    saved.emplace_back(nodeId, target);
  }
  std::optional<std::filesystem::path> chooseCsvFolder(QWidget*, const std::filesystem::path&) override {
    return std::nullopt;
  }
};

// A scan filed into the window's collections, on the test's thread.
class CollectingSink final : public qm::jobs::JobSink {
 public:
  qm::ui::ScanModel model;
  void folderFound(const qm::jobs::ScanFolder& folder) override { model.addFolder(folder); }
  void recordListed(const qm::jobs::ItemRow& row, const qm::store::ItemRecord& record) override {
    model.place(row, qm::preview::listRecord({row.nodeId, row.folderId, row.inLostFound}, record));
  }
};

// The sample store opened and scanned into the window's collections, as
// the window does.
struct ScannedStore {
  qm::jobs::CancelToken cancel;
  qm::jobs::OpenResult opened;
  CollectingSink scanned;

  // False when the store did not open or the scan did not complete.
  bool open(const std::filesystem::path& path) {
    opened = qm::jobs::StoreSession::open(path, {}, qm::jobs::noProgress(), cancel);
    return opened &&
           opened.session->scan(scanned, qm::jobs::noProgress(), cancel).outcome == qm::jobs::ScanOutcome::Completed;
  }
};

// The window's search dialogs with their boxes and the save dialogs scripted.
struct SearchDialogs {
  qm::app::JobRunner runner;
  qm::test::ScriptedMessageService messages;
  RecordingSaveDialogs saves;
  qm::ui::StandardSearchDialogs dialogs{runner, messages, saves};
};

}  // namespace

class FindMessageRealStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hitsAgreeWithTheStoreListing() {
    const std::filesystem::path path = qm::test::fixture(kStore);
    if (!std::filesystem::exists(path)) QSKIP("sample store not present");

    // The listing's items whose subject holds "message" and whose sender
    // holds "admin", both without case.
    QProcess list;
    list.start(qm::test::qmtoolProgram(), {"list", QString::fromStdString(path.string()), "--json"});
    QVERIFY(list.waitForFinished(60000));
    const QJsonObject doc = QJsonDocument::fromJson(list.readAllStandardOutput()).object();
    // Every item of a mail folder is a row of the mail list.
    std::set<std::uint64_t> expected;
    for (const auto fv : doc["folders"].toArray()) {
      const QJsonObject f = fv.toObject();
      if (f["class"].toString() != "mail") continue;
      for (const auto iv : f["items"].toArray()) {
        const QJsonObject i = iv.toObject();
        if (i["subject"].toString().contains("message", Qt::CaseInsensitive) &&
            i["sender"].toString().contains("admin", Qt::CaseInsensitive))
          expected.insert(static_cast<std::uint64_t>(i["nid"].toDouble()));
      }
    }
    QVERIFY(expected.size() >= 2);

    ScannedStore store;
    QVERIFY(store.open(path));
    SearchDialogs search;
    auto& [runner, messages, saves, dialogs] = search;

    std::set<std::uint64_t> found;
    std::vector<std::uint64_t> openedNodes;
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<qm::ui::FindMessageDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->subjectEdit()->setText("MESSAGE");
      dialog->fromEdit()->setText("nobody; ADMIN");
      dialog->findNow();
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->searching(), 30000);
      QTableView* view = dialog->results();
      for (int r = 0; r < view->model()->rowCount(); ++r) found.insert(dialog->hitAt(r).nodeId);
      qm::test::saveScreenshot(dialog, "find_message_real_store");

      const QPoint first = view->visualRect(view->model()->index(0, qm::ui::MailHitModel::Subject)).center();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first);
      dialog->setMenuRunner(qm::test::choosingAction(QStringLiteral("Save as EML")));
      dialog->contextMenuAt(first);
      ran = true;
      dialog->close();
    });
    dialogs.findMessage(nullptr, *store.opened.session, store.scanned.model.mailSnapshot(),
                        [&](std::uint64_t node) { openedNodes.push_back(node); });

    QVERIFY(ran);
    QCOMPARE(found, expected);
    QCOMPARE(QString::fromStdString(messages.asked.back().text),
             QStringLiteral("Total %1 record(s) Found.").arg(expected.size()));
    QCOMPARE(openedNodes.size(), std::size_t{1});
    QVERIFY(expected.contains(openedNodes[0]));
    QVERIFY(store.opened.session->item(openedNodes[0]).has_value());
    QCOMPARE(saves.saved.size(), std::size_t{1});
    QCOMPARE(saves.saved[0].first, openedNodes[0]);
    QCOMPARE(saves.saved[0].second, qm::jobs::SaveTarget::Eml);
  }

  // The mail list shows a row to test.exchange@ex2010.local: a non-delivery
  // report (REPORT.IPM.Note.NotSupportedICal.NDR), no mail.  To = "test"
  // finds it, as it finds the mails to that address; it opens, and its own
  // menu offers no save.
  void toFindsTheReportTheMailListShows() {
    const std::filesystem::path path = qm::test::fixture(kStore);
    if (!std::filesystem::exists(path)) QSKIP("sample store not present");
    ScannedStore store;
    QVERIFY(store.open(path));
    std::uint64_t report = 0;
    for (const auto& folder : store.scanned.model.folders())
      for (const auto& row : folder->rows)
        if (row.to.find("test.exchange@ex2010.local") != std::string::npos &&
            row.classCode != qm::store::ItemClassCode::Mail)
          report = row.nodeId;
    QVERIFY(report != 0);

    SearchDialogs search;
    auto& [runner, messages, saves, dialogs] = search;
    std::set<std::uint64_t> found;
    std::vector<std::uint64_t> openedNodes;
    int menus = 0;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<qm::ui::FindMessageDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->toEdit()->setText("test");
      dialog->findNow();
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->searching(), 30000);
      QTableView* view = dialog->results();
      int at = -1;
      for (int r = 0; r < view->model()->rowCount(); ++r) {
        found.insert(dialog->hitAt(r).nodeId);
        if (dialog->hitAt(r).nodeId == report) at = r;
      }
      if (at >= 0) {
        view->scrollTo(view->model()->index(at, 0));
        const QPoint cell = view->visualRect(view->model()->index(at, qm::ui::MailHitModel::Subject)).center();
        dialog->setMenuRunner([&](QMenu&, const QPoint&) -> QAction* {
          ++menus;
          return nullptr;
        });
        dialog->contextMenuAt(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
      }
      dialog->close();
    });
    dialogs.findMessage(nullptr, *store.opened.session, store.scanned.model.mailSnapshot(),
                        [&](std::uint64_t node) { openedNodes.push_back(node); });
    QVERIFY(found.contains(report));
    QVERIFY(!found.contains(0x213a04));  // to Saqib Razzaq only
    QCOMPARE(openedNodes, std::vector<std::uint64_t>{report});
    QCOMPARE(menus, 0);
    QVERIFY(saves.saved.empty());
  }

  // The mail 0x213a04 is listed as from "Administrator" to "Saqib Razzaq";
  // its recipient's SMTP address is saqib.razzaq@ex2010.local; both also
  // have Exchange directory addresses.
  void findsByTheAddressesAScanReads_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("hit");
    QTest::newRow("to: SMTP address") << ""
                                      << "SAQIB.RAZZAQ@EX2010" << true;
    QTest::newRow("to: display name") << ""
                                      << "razzaq" << true;
    QTest::newRow("from: sender name") << "ADMINISTRATOR"
                                       << "" << true;
    // Every Exchange directory address holds its organisation's path.
    QTest::newRow("from: Exchange directory address") << "fydibohf23spdlt"
                                                      << "" << false;
    QTest::newRow("to: Exchange directory address") << ""
                                                    << "exchange administrative" << false;
    QTest::newRow("to: another mail's address") << ""
                                                << "test.exchange" << false;
  }
  void findsByTheAddressesAScanReads() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, hit);
    const std::filesystem::path path = qm::test::fixture(kStore);
    if (!std::filesystem::exists(path)) QSKIP("sample store not present");
    ScannedStore store;
    QVERIFY(store.open(path));
    const qm::app::MailSnapshot rows = store.scanned.model.mailSnapshot();
    const auto mail = std::find_if(rows->begin(), rows->end(), [](const auto& r) { return r.nodeId == 0x213a04; });
    QVERIFY(mail != rows->end());
    QCOMPARE(mail->to, QStringLiteral("Saqib Razzaq"));
    qm::app::MailCriteria c;
    c.from = qm::app::splitSearchWords(from);
    c.to = qm::app::splitSearchWords(to);
    QCOMPARE(qm::app::matchesMail(*mail, c), hit);
  }
};

QTEST_MAIN(FindMessageRealStoreTest)
#include "find_message_real_store_test.moc"
