// The update wizard against an HTTPS server of the test's own: the check
// page's answer per server reply, Back and Next checking again, Cancel
// before and during the download, and the command that hands a verified
// package to the desktop (a recording opener here) and ends the program.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/application.h"
#include "app/job_runner.h"
#include "app/update/desktop_opener.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/update_server.h"
#include "ui/dialogs/update_wizard.h"
#include "ui/frame/main_window.h"

using namespace qm;
using qm::test::ScriptedMessageService;
using ui::UpdateCommandResult;
using ui::UpdateWizard;
using ui::UpdateWizardSetup;
// Lets UpdateCommandResult serve as a QTest data column, fetched with QFETCH and compared with
// QCOMPARE.
Q_DECLARE_METATYPE(UpdateCommandResult)

namespace {

// The wizard's texts are compared in full, so these must match it character for character, spacing
// included.
const QString kOffer = "A new update 7.0.0.2 is available. Click Next to proceed further.";
const QString kAllLatest = "Application has all latest updates. Click cancel to close the window.";
const QString kNotVerified = "The downloaded update could not be verified and was deleted.";
const QString kAbortQuestion =
    "This process can't be resumed from current stage.\n\n Do you want to abort the current process?";

// Stands in for the desktop. It records every path it is asked to open and returns `takes`, so a
// test decides whether the package is taken or refused.
struct RecordingOpener final : app::update::DesktopOpener {
  bool takes = true;
  QStringList opened;
  bool openLocalFile(const QString& path) override {
    opened << path;
    return takes;
  }
};

QLabel* label(QWizard& w, int page, const char* name) {
  return w.page(page)->findChild<QLabel*>(QString::fromLatin1(name));
}

// Moves from the start page to the check page and waits for its answer.
bool checkFromStart(UpdateWizard& w) {
  w.next();
  auto* busy = w.page(UpdateWizard::CheckPage)->findChild<QProgressBar*>("busyIndicator");
  // The check is over once the client is idle and the page has hidden its busy bar, meaning the
  // page shows its answer. Returns false after 20 seconds.
  return QTest::qWaitFor([&] { return !w.client().busy() && busy->isHidden(); }, 20000);
}

bool downloadEnded(UpdateWizard& w) {
  // The download page reports complete when its download has ended. Returns false after 30
  // seconds.
  return QTest::qWaitFor([&] { return w.page(UpdateWizard::DownloadPage)->isComplete(); }, 30000);
}

// Hidden files count too, so a download left under a dot name still shows in the folder's list.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

}  // namespace

// One HTTPS server serves every test and is cleared or republished at each test's start. m_package
// is 12 bytes repeated 200000 times, 2,400,000 bytes: large enough that progress is reported
// before the download ends, with byte 1,000,000 well inside it.
class UpdateWizardTest : public QObject {
  Q_OBJECT

  qm::test::UpdateServer m_server;
  const QByteArray m_package = QByteArray("deb package ").repeated(200000);

  UpdateWizardSetup setup(const QString& downloads, const QString& upgradePage = {}) const {
    UpdateWizardSetup s;
    s.config = m_server.config(downloads);
    s.upgradePage = upgradePage;
    return s;
  }

  // Runs the command's wizard modally, going Next, Next and Finish (or
  // giving up after a wait), with a screenshot of each page.
  UpdateCommandResult runCommand(const UpdateWizardSetup& s, ScriptedMessageService& messages, RecordingOpener& opener,
                                 const QString& shots) {
    // Queued so that it runs inside the modal loop runUpdateWizard starts. The captured references
    // stay valid because that call returns only when the wizard has closed.
    QTimer::singleShot(0, [&] { driveToFinish(shots); });
    return ui::runUpdateWizard(nullptr, s, messages, opener);
  }
  // Acts on the wizard that is the active modal widget. It goes Next to the check, Next to the
  // download and then Finish, taking a screenshot before each step. Any wait that fails ends the
  // wizard as rejected.
  static void driveToFinish(const QString& shots) {
    auto* w = qobject_cast<UpdateWizard*>(QApplication::activeModalWidget());
    if (!w) return;
    qm::test::saveScreenshot(w, shots + "_start");
    if (checkFromStart(*w)) {
      qm::test::saveScreenshot(w, shots + "_check");
      w->next();
      if (downloadEnded(*w)) {
        qm::test::saveScreenshot(w, shots + "_download");
        w->button(QWizard::FinishButton)->click();
        return;
      }
    }
    static_cast<QDialog*>(w)->done(QDialog::Rejected);  // never hang on a failed wait
  }

 private Q_SLOTS:
  void initTestCase() {
    // Registers the outcome types with Qt's meta-type system, which signals carrying them across
    // queued connections need.
    qRegisterMetaType<app::update::CheckOutcome>();
    qRegisterMetaType<app::update::DownloadOutcome>();
    QString why;
    // Without a running server no test can work, so all are skipped with the reason start() gave.
    if (!m_server.start(why)) QSKIP(qPrintable(why));
  }

  void checkPage_data() {
    QTest::addColumn<QByteArray>("file");  // the version file; null: none (404)
    QTest::addColumn<bool>("keyed");       // false: the build has no public key
    QTest::addColumn<QString>("upgradePage");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("note");
    QTest::addColumn<bool>("link");
    const QString page = "https://example.test/upgrade";
    QTest::addRow("newer") << QByteArray("7.0.0.2\n") << true << page << kOffer << true << false << false;
    QTest::addRow("major") << QByteArray("8.0.0.0\n") << true << page << kAllLatest << false << true << true;
    QTest::addRow("update and major") << QByteArray("7.0.0.2\n8.0.0.0\n") << true << page << kOffer << true << true
                                      << true;
    QTest::addRow("major, page not a web address")
        << QByteArray("8.0.0.0\n") << true << "file:///etc/passwd" << kAllLatest << false << true << false;
    QTest::addRow("equal") << QByteArray("7.0.0.0\n") << true << page << "This application is updated." << false
                           << false << false;
    QTest::addRow("404") << QByteArray() << true << page
                         << "Connection to server could not be established. Please try later." << false << false
                         << false;
    QTest::addRow("unreadable version") << QByteArray("7.0.a.1\n") << true << page
                                        << "The update information could not be read. Please try later." << false
                                        << false << false;
    QTest::addRow("no key") << QByteArray("7.0.0.2\n") << false << page
                            << "No update server is configured: the update server is set (%BASE%), but this build "
                               "has no key to check its updates with (the build option QM_UPDATE_PUBLIC_KEY)."
                            << false << false << false;
  }
  // What is missing, named: the address, an https address, the signing key.
  void notConfigured_data() {
    // `base` and `key` fill the config directly; `text` is the exact message notConfiguredText
    // must give for them.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("text");
    QTest::addRow("nothing") << "" << QByteArray() << "No update server is configured.";
    QTest::addRow("plain http") << "http://updates.example.test/" << QByteArray("a2V5")
                                << "No update server is configured: the update server address "
                                   "http://updates.example.test/ is not an https:// address.";
    QTest::addRow("address without key")
        << "https://updates.example.test/" << QByteArray(" ")
        << "No update server is configured: the update server is set (https://updates.example.test/), but this build "
           "has no key to check its updates with (the build option QM_UPDATE_PUBLIC_KEY).";
  }
  // Checks the message alone through notConfiguredText, with no wizard and no server.
  void notConfigured() {
    QFETCH(QString, base);
    QFETCH(QByteArray, key);
    QFETCH(QString, text);
    qm::app::update::UpdateConfig config;
    config.baseUrl = base;
    config.publicKeyBase64 = key;
    config.exeName = "quillmark";
    QCOMPARE(qm::ui::notConfiguredText(config), text);
  }

  void checkPage() {
    QFETCH(QByteArray, file);
    QFETCH(bool, keyed);
    QFETCH(QString, upgradePage);
    QFETCH(QString, status);
    QFETCH(bool, next);
    QFETCH(bool, note);
    QFETCH(bool, link);
    // Clearing drops earlier files and recorded requests. A null `file` then leaves the version
    // file absent, so the server answers 404.
    m_server.clear();
    if (!file.isNull()) m_server.put("quillmark.txt", file);
    QTemporaryDir downloads;
    UpdateWizardSetup s = setup(downloads.path(), upgradePage);
    // Without a public key the wizard must not contact the server at all, which the request count
    // below checks.
    if (!keyed) s.config.publicKeyBase64.clear();
    // The expected text names the server address, which is only known once the server runs.
    status.replace("%BASE%", s.config.baseUrl);
    ScriptedMessageService messages;
    UpdateWizard w(s, messages);
    QList<QUrl> opened;
    // URLs go to this recorder, not to a browser, so the test sees exactly what would have been
    // opened.
    w.setUrlOpener([&](const QUrl& url) {
      opened << url;
      return true;
    });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(checkFromStart(w));
    qm::test::saveScreenshot(&w, QStringLiteral("update_check_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QCOMPARE(label(w, UpdateWizard::CheckPage, "statusText")->text(), status);
    QCOMPARE(w.button(QWizard::NextButton)->isEnabled(), next);
    QCOMPARE(label(w, UpdateWizard::CheckPage, "majorNote")->isVisible(), note);
    QLabel* upgrade = label(w, UpdateWizard::CheckPage, "upgradeLink");
    QCOMPARE(upgrade->isVisible(), link);
    // One check makes exactly one request, for the version file. A build without a key makes none.
    QCOMPARE(m_server.requests().size(), keyed ? 1 : 0);
    // A click on the link opens the page; a page that is no web address never
    // reaches the browser, even when asked for.
    if (note) {
      // With a web address the link is clicked. Without one, the wizard is asked to open the page
      // directly, which must still open nothing.
      if (link)
        Q_EMIT upgrade->linkActivated(QStringLiteral("upgrade"));
      else
        w.openUpgradePage();
      QCOMPARE(opened, link ? QList<QUrl>{QUrl(upgradePage)} : QList<QUrl>{});
    }
    QVERIFY(messages.asked.empty());
  }

  // The version file changes between two checks. Back, then Next must fetch it again, not reuse
  // the first answer, so the server sees two identical requests and the second check shows the
  // offer.
  void backThenNextChecksAgain() {
    m_server.clear();
    m_server.put("quillmark.txt", "7.0.0.0\n");
    QTemporaryDir downloads;
    ScriptedMessageService messages;
    UpdateWizard w(setup(downloads.path()), messages);
    w.show();
    QVERIFY(checkFromStart(w));
    QCOMPARE(label(w, UpdateWizard::CheckPage, "statusText")->text(), QString("This application is updated."));
    m_server.put("quillmark.txt", "7.0.0.2\n");
    w.back();
    QCOMPARE(w.currentId(), int(UpdateWizard::StartPage));
    QVERIFY(checkFromStart(w));
    QCOMPARE(label(w, UpdateWizard::CheckPage, "statusText")->text(), kOffer);
    QCOMPARE(m_server.requests(), QStringList({"/quillmark/quillmark.txt", "/quillmark/quillmark.txt"}));
  }

  // Back while the check is under way stops it; Next checks anew.
  void backDuringTheCheckThenNext() {
    m_server.clear();
    m_server.put("quillmark.txt", "7.0.0.2\n");
    QTemporaryDir downloads;
    ScriptedMessageService messages;
    UpdateWizard w(setup(downloads.path()), messages);
    w.show();
    // Next without waiting, so the check is still under way when Back is pressed.
    w.next();
    QVERIFY(w.client().busy());
    w.back();
    // Back stops the check at once: the client is idle before any event is processed.
    QVERIFY(!w.client().busy());
    QVERIFY(checkFromStart(w));
    QCOMPARE(label(w, UpdateWizard::CheckPage, "statusText")->text(), kOffer);
    QVERIFY(w.button(QWizard::NextButton)->isEnabled());
  }

  void cancelBeforeTheDownloadStartsAsksNothing() {
    // Both arguments are the same package, so what is served matches what was published.
    m_server.publish(m_package, m_package);
    QTemporaryDir downloads;
    ScriptedMessageService messages;
    UpdateWizard w(setup(downloads.path()), messages);
    w.show();
    QVERIFY(checkFromStart(w));
    w.next();
    QCOMPARE(w.currentId(), int(UpdateWizard::DownloadPage));
    // Cancel on the download page before the download has started closes the wizard without the
    // abort question.
    w.reject();
    QVERIFY(messages.asked.empty());
    QVERIFY(!w.isVisible());
    // Waits past the delay the download page leaves before starting, plus a margin. Only the
    // version request may have been made, and no file written.
    QTest::qWait(UpdateWizard::kDownloadDelayMs + 300);  // the start it would have made
    QCOMPARE(m_server.requests(), QStringList{"/quillmark/quillmark.txt"});
    QVERIFY(filesIn(downloads.path()).isEmpty());
  }

  void cancelDuringTheDownload_data() {
    QTest::addColumn<app::Answer>("answer");
    QTest::addRow("OK: aborted") << app::Answer::Ok;
    QTest::addRow("Cancel: goes on") << app::Answer::Cancel;
  }
  void cancelDuringTheDownload() {
    QFETCH(app::Answer, answer);
    m_server.publish(m_package, m_package);
    QTemporaryDir downloads;
    ScriptedMessageService messages;
    messages.script.push_back(answer);
    UpdateWizard w(setup(downloads.path()), messages);
    w.show();
    QVERIFY(checkFromStart(w));
    bool asked = false;
    // The first progress signal means the download is running with bytes still to come. The
    // `asked` flag makes the Cancel happen only once, since progress keeps arriving.
    connect(&w.client(), &app::update::UpdateClient::progress, &w, [&] {
      if (asked) return;
      asked = true;
      qm::test::saveScreenshot(&w, QStringLiteral("update_download_running"));
      w.reject();  // the Cancel button, with bytes still to come
    });
    w.next();
    if (answer == app::Answer::Ok) {
      // Ok to the question aborts the download. Once the client is idle, the wizard is closed as
      // rejected with no verified path, and the downloads folder is empty, partial file included.
      QTRY_VERIFY_WITH_TIMEOUT(asked && !w.client().busy(), 30000);
      QVERIFY(!w.isVisible());
      QCOMPARE(w.result(), int(QDialog::Rejected));
      QVERIFY(w.verifiedPath().isEmpty());
      QVERIFY2(filesIn(downloads.path()).isEmpty(), qPrintable(filesIn(downloads.path()).join(',')));
    } else {
      // Cancel to the question lets the download run to its end. The wizard stays open with the
      // package verified under its published name.
      QVERIFY(downloadEnded(w));
      QVERIFY(w.isVisible());
      QCOMPARE(w.verifiedPath(), downloads.filePath("quillmark_7.0.0.2.deb"));
      QCOMPARE(label(w, UpdateWizard::DownloadPage, "downloadStatus")->text(), QString("Download completed"));
    }
    QVERIFY(asked);
    QCOMPARE(messages.asked.size(), std::size_t{1});  // the question, nothing after it
    QCOMPARE(QString::fromStdString(messages.asked[0].text), kAbortQuestion);
    QVERIFY(messages.asked[0].buttons == app::Buttons::OkCancel);
  }

  void command_data() {
    QTest::addColumn<int>("kind");  // 0 as published, 1 a byte flipped, 2 signed by another key, 3 name taken
    QTest::addColumn<bool>("handlerTakes");
    QTest::addColumn<UpdateCommandResult>("result");
    QTest::addColumn<QString>("kept");     // the package's name in the download folder ("" none)
    QTest::addColumn<QString>("message");  // the one box shown ("" none; "%1" the path)
    QTest::addRow("handed over") << 0 << true << UpdateCommandResult::HandedOver << "quillmark_7.0.0.2.deb"
                                 << "";
    QTest::addRow("no handler") << 0 << false << UpdateCommandResult::SavedOnly << "quillmark_7.0.0.2.deb"
                                << "The update was saved at: %1";
    QTest::addRow("byte flipped") << 1 << true << UpdateCommandResult::Nothing << "" << kNotVerified;
    QTest::addRow("other key") << 2 << true << UpdateCommandResult::Nothing << "" << kNotVerified;
    QTest::addRow("name taken") << 3 << true << UpdateCommandResult::HandedOver << "quillmark_7.0.0.2-1.deb"
                                << "";
  }
  void command() {
    QFETCH(int, kind);
    QFETCH(bool, handlerTakes);
    QFETCH(UpdateCommandResult, result);
    QFETCH(QString, kept);
    QFETCH(QString, message);
    QByteArray served = m_package;
    // Only the bytes served change, at offset 1,000,000 inside the 2,400,000-byte package. The
    // first argument stays the original package.
    if (kind == 1) served[1000000] = 'X';
    qm::test::UpdateSigner other;
    // Row 2 passes a second signer. The other rows pass none, leaving the server's own signing.
    m_server.publish(m_package, served, "quillmark_7.0.0.2.deb", kind == 2 ? &other : nullptr);
    QTemporaryDir downloads;
    const QString old = downloads.filePath("quillmark_7.0.0.2.deb");
    // Row 3 puts a file with the package's name into the downloads folder first.
    if (kind == 3) {
      QFile f(old);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("an older download");
    }
    ScriptedMessageService messages;
    RecordingOpener opener;
    opener.takes = handlerTakes;
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QCOMPARE(runCommand(setup(downloads.path()), messages, opener, "update_command_" + tag), result);

    const QString path = kept.isEmpty() ? QString() : downloads.filePath(kept);
    // The opener is called once with the kept package's path, or never when nothing was kept.
    QCOMPARE(opener.opened, path.isEmpty() ? QStringList{} : QStringList{path});
    QCOMPARE(messages.asked.size(), message.isEmpty() ? std::size_t{0} : std::size_t{1});
    if (!message.isEmpty())
      QCOMPARE(QString::fromStdString(messages.asked[0].text), message.contains("%1") ? message.arg(path) : message);
    QStringList files = filesIn(downloads.path());
    // For the name clash, the older file must still be there with its first contents. It is taken
    // off the list so that only the new package remains to compare.
    if (kind == 3) {
      QVERIFY(files.removeOne("quillmark_7.0.0.2.deb"));
      QFile f(old);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), QByteArray("an older download"));
    }
    QCOMPARE(files, kept.isEmpty() ? QStringList{} : QStringList{kept});
    if (path.isEmpty()) return;
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The kept file holds exactly the published package, not the altered bytes of any row.
    QCOMPARE(saved.readAll(), m_package);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // 0111 masks the execute bits of owner, group and others, so none of them may be set.
    QCOMPARE(st.st_mode & 0111, 0u);  // never executable
  }

  // The window's command: a package the desktop took ends the program as
  // Exit does, without its question, the settings saved.
  void windowEndsAfterTheHandOver() {
    // Version file and package are published on the shared server.
    m_server.publish(m_package, m_package);
    QTemporaryDir dir, downloads;
    QDir().mkpath(dir.filePath("lock"));
    ScriptedMessageService messages;
    // A full application with its lock, settings and data folders in a temporary folder, its boxes
    // and job questions answered by `messages`.
    app::Application application({dir.filePath("lock"), dir.filePath("settings.ini"), dir.path()});
    QVERIFY(application.start(messages));
    application.jobs().setMessageService(&messages);
    ui::MainWindow window(application, messages);
    window.show();
    RecordingOpener opener;
    window.setUpdateWizard(setup(downloads.path()), &opener);
    // Queued before the action fires, so the driver runs inside the wizard's modal loop that the
    // action starts.
    QTimer::singleShot(0, [] { driveToFinish("update_window"); });
    window.findChild<QAction*>("updateWizardAction")->trigger();
    QCOMPARE(opener.opened, QStringList{downloads.filePath("quillmark_7.0.0.2.deb")});
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(messages.asked.empty());  // no exit question
    // Ending the program released the instance lock.
    QVERIFY(!application.instanceLock().held());
    QSettings saved(dir.filePath("settings.ini"), QSettings::IniFormat);
    // The settings file holds the view/mailView key, so the settings were written while the
    // program ended.
    QVERIFY(saved.contains("view/mailView"));
  }
};

QTEST_MAIN(UpdateWizardTest)
#include "update_wizard_test.moc"
