// Saves into a mailbox and into an existing store the way the window runs
// them: the options dialog driven by clicks, the real mailbox dialogs
// filled in, the save job behind the progress dialog, and the notice or box
// at the end.  The mailbox is a Dovecot server of the test's own (skipped
// when it cannot run), read back with Python's imaplib; the store is a copy
// of a sample PST, read back with our reader.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/job_runner.h"
#include "app/services.h"
#include "jobs/save_job.h"
#include "support/dovecot_server.h"
#include "support/kerberos_realm.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/shell.h"
#include "ui/dialogs/remote_target_dialogs.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/standard_dialogs.h"

using namespace qm;

namespace {

std::optional<jobs::StoreSession> openSession(const std::filesystem::path& path) {
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(path, {}, jobs::noProgress(), cancel);
  if (!opened.session) return std::nullopt;
  return *opened.session;
}

// The mails of the test user's mailbox, one line each, as imaplib lists them.
int mailboxCount(const test::DovecotServer& server) {
  const std::string listing = (qm::test::sourceDir() / "tests/convert/imap_listing.py").string();
  const std::string command = "python3 '" + listing + "' 127.0.0.1 " + std::to_string(server.port()) + " '" +
                              server.caFile().string() + "' " + test::DovecotServer::kUser + " " +
                              test::DovecotServer::kPassword;
  const test::CommandOutput listed = test::commandOutput(command);
  return listed.status == 0 ? static_cast<int>(std::count(listed.out.begin(), listed.out.end(), '\n')) : -1;
}

// Runs `act` on the modal dialog named `name` once it is up.
void whenModal(const QString& name, std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [name, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != name) return whenModal(name, act);
    act(modal);
  });
}

void type(QWidget& dialog, const char* name, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(name);
  QVERIFY2(edit, name);
  edit->setText(text);
}

void pressOk(QWidget& dialog) {
  auto* ok = dialog.findChild<QPushButton*>("okButton");
  QVERIFY(ok);
  QTest::mouseClick(ok, Qt::LeftButton);
}

}  // namespace

class RemoteSaveDialogTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_tmp;
  std::filesystem::path m_source;
  std::optional<jobs::StoreSession> m_session;

  struct Outcome {
    std::optional<jobs::SaveRequest> request;
    jobs::SaveSummary summary;
    QString notice;   // the notice's text; empty when none was shown
    app::RunLog log;  // the rows the save added
  };

  // "Save" as the window runs it: the options dialog with `radio` clicked
  // (its mailbox dialog run by `remote`), the save, and the result.
  // `whileSaving` (may be empty) acts on the progress dialog once it is up.
  Outcome saveThrough(ui::StandardRemoteTargetDialogs& remote, test::ScriptedMessageService& messages,
                      const QString& radio, const QString& shot, std::function<void(QWidget*)> whileSaving = {}) {
    app::JobRunner runner;
    runner.setMessageService(&messages);
    Outcome out;
    ui::StandardSaveDialogs dialogs(runner, messages, &remote);
    dialogs.setRunLog(&out.log);
    ui::SaveOptionsInput input;
    input.sourcePath = m_source;
    input.baseName = m_source.stem().string();
    input.destination = m_tmp.path().toStdString();
    whenModal("saveOptionsDialog", [radio, shot](QWidget* options) {
      auto* button = options->findChild<QRadioButton*>(radio);
      QVERIFY(button);
      QTest::mouseClick(button, Qt::LeftButton);
      test::saveScreenshot(options, shot + "_options");
      pressOk(*options);
    });
    out.request = dialogs.chooseSaveOptions(nullptr, input);
    if (!out.request) return out;
    if (whileSaving) whenModal("saveProgressDialog", whileSaving);
    const auto total = jobs::SaveJob(*m_session).itemTotal(*out.request);
    out.summary = dialogs.runSave(nullptr, *m_session, *out.request, total);
    if (ui::saveNoticeOf(*out.request, out.summary))
      whenModal("saveResultNotice", [&out, shot](QWidget* notice) {
        out.notice = notice->findChild<QLabel*>("noticeText")->text();
        test::saveScreenshot(notice, shot + "_notice");
        pressOk(*notice);
      });
    dialogs.showSaveResult(nullptr, *out.request, out.summary);
    return out;
  }

 private Q_SLOTS:
  void initTestCase() {
    m_source = qm::test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (m_source.empty()) QSKIP("sample store not present");
    m_session = openSession(m_source);
    QVERIFY(m_session);
  }

  void exchange_data() {
    QTest::addColumn<QString>("failure");  // empty: the save goes through
    QTest::newRow("saved") << "";
    QTest::newRow("wrong password") << "password";
    QTest::newRow("untrusted certificate") << "certificate";
    QTest::newRow("server that never greets") << "silent";
    // "Exchange 2010 and Higher." cleared: the Kerberos ticket signs in.
    QTest::newRow("kerberos") << "";
    QTest::newRow("no Kerberos ticket") << "ticket";
  }
  void exchange() {
    QFETCH(QString, failure);
    const bool silent = failure == "silent";
    const bool kerberos = QByteArray(QTest::currentDataTag()) == "kerberos" || failure == "ticket";
    std::optional<test::DovecotServer> server;
    // A realm of the test's own; the sign-in runs in this process, which
    // reads it through KRB5_CONFIG and the ticket through KRB5CCNAME.
    std::optional<test::KerberosRealm> realm;
    struct EnvironmentBack {
      ~EnvironmentBack() {
        qunsetenv("KRB5_CONFIG");
        qunsetenv("KRB5CCNAME");
      }
    } environmentBack;
    test::DovecotServer::Options serverOptions;
    if (kerberos) {
      if (const std::string why = test::KerberosRealm::unavailable(); !why.empty()) QSKIP(why.c_str());
      if (const std::string why = test::DovecotServer::gssapiUnavailable(); !why.empty()) QSKIP(why.c_str());
      realm.emplace();
      QVERIFY2(realm->start(), realm->log().c_str());
      const std::string folder = m_tmp.path().toStdString();
      const std::filesystem::path keytab = folder + "/alice.keytab", cache = folder + "/ccache";
      serverOptions.gssapiKeytab = folder + "/imap.keytab";
      serverOptions.krb5Config = realm->krb5Config();
      QVERIFY(realm->addPrincipal("alice", keytab) &&
              realm->addPrincipal("imap/127.0.0.1", serverOptions.gssapiKeytab));
      std::filesystem::remove(cache);
      if (failure != "ticket") QCOMPARE(realm->kinit("alice", keytab, cache), std::string());
      qputenv("KRB5_CONFIG", QByteArray::fromStdString(realm->krb5Config().string()));
      qputenv("KRB5CCNAME", QByteArray::fromStdString("FILE:" + cache.string()));
    }
    // The silent server: a socket that listens and never answers; closing it
    // drops the connection the save made.
    int listener = -1;
    std::uint16_t silentPort = 0;
    if (silent) {
      listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = test::loopbackAddress(0);
      socklen_t len = sizeof a;
      QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener, 4) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0);
      silentPort = ntohs(a.sin_port);
    } else {
      if (const std::string why = test::DovecotServer::unavailable(); !why.empty()) QSKIP(why.c_str());
      server.emplace(serverOptions);
      QVERIFY2(server->start(), server->log().c_str());
    }
    const QString serverText =
        silent ? QStringLiteral("127.0.0.1:%1").arg(silentPort) : QString::fromStdString(server->server());

    test::ScriptedMessageService messages;
    ui::StandardRemoteTargetDialogs remote(
        messages, mailstore::ProfileRegistry(m_tmp.path().toStdString() + "/none.ini"),
        server && failure != "certificate" ? server->caFile() : std::filesystem::path());
    remote.run = [&](QDialog& dialog) {
      auto& d = static_cast<ui::ExchangeDetailsDialog&>(dialog);
      d.show();
      d.setAdminMode(false);
      type(d, "mailboxAddress", test::DovecotServer::kUser);
      type(d, "mailboxName", test::DovecotServer::kUser);
      if (kerberos)
        d.findChild<QCheckBox*>("exchange2010")->setChecked(false);
      else
        type(d, "mailboxPassword", failure == "password" ? QString("wrong-password") : test::DovecotServer::kPassword);
      type(d, "serverName", serverText);
      test::saveScreenshot(&d, kerberos ? "remote_save_exchange_details_kerberos" : "remote_save_exchange_details");
      pressOk(d);
      return d.result();
    };
    QString connecting;
    const Outcome out = saveThrough(remote, messages, "exchangeRadio", "remote_save_exchange", [&](QWidget* progress) {
      if (!silent) return;
      // While the server says nothing the dialog names it.
      auto* line = progress->findChild<QLabel*>("folderLine");
      QTRY_VERIFY(!line->text().isEmpty());
      connecting = line->property("fullText").toString();
      test::saveScreenshot(progress, "remote_save_connecting");
      ::close(listener);
      listener = -1;
    });
    if (listener >= 0) ::close(listener);
    QVERIFY(out.request);
    QCOMPARE(out.request->target, jobs::SaveTarget::Exchange);
    QCOMPARE(out.request->remote.account.user, std::string(test::DovecotServer::kUser));
    if (silent) QCOMPARE(connecting, QStringLiteral("Connecting to %1…").arg(serverText));

    if (!failure.isEmpty()) {
      QCOMPARE(out.summary.outcome, jobs::SaveOutcome::Failed);
      QVERIFY(out.notice.isEmpty());
      QCOMPARE(messages.asked.size(), std::size_t{1});
      QCOMPARE(messages.asked[0].stringId, 279);
      // The fixed text, then why.
      const QString text = QString::fromStdString(messages.asked[0].text);
      const QString fixed = "Can't continue!\nLogin to Exchange Mailbox failed.\n";
      QVERIFY2(text.startsWith(fixed) && text.size() > fixed.size(), qPrintable(text));
      const QString reason = text.mid(fixed.size());
      if (failure == "certificate") QVERIFY2(reason.contains("certificate", Qt::CaseInsensitive), qPrintable(reason));
      if (failure == "ticket") QVERIFY2(reason.startsWith("No Kerberos ticket: run kinit"), qPrintable(reason));
      // The run log holds the failure with its reason, on one line.
      const auto& rows = out.log.rows();
      QCOMPARE(rows.size(), std::size_t{1});
      QCOMPARE(rows[0].itemType, QStringLiteral("Export failed"));
      QCOMPARE(rows[0].status, QStringLiteral("Failed"));
      QVERIFY2(rows[0].description.startsWith("Can't continue! Login to Exchange Mailbox failed. ") &&
                   rows[0].description.endsWith(reason.split('\n').join(' ')),
               qPrintable(rows[0].description));
      if (server) QCOMPARE(mailboxCount(*server), 0);
      return;
    }
    QVERIFY2(out.summary.completed(), (out.summary.error + (server ? server->log() : "")).c_str());
    QCOMPARE(out.request->remote.account.method,
             kerberos ? mailstore::remote::SignInMethod::Kerberos : mailstore::remote::SignInMethod::Password);
    if (kerberos) QVERIFY2(server->log().find("method=GSSAPI") != std::string::npos, server->log().c_str());
    QVERIFY(out.summary.written > 0);
    QVERIFY(messages.asked.empty());
    // Every mail written is in the mailbox; the contacts, tasks ... are not.
    QCOMPARE(mailboxCount(*server), int(out.summary.written));
    if (out.summary.leftOut == 0) {
      QCOMPARE(out.notice, QString("Data successfully exported to Exchange Mailbox."));
    } else {
      QVERIFY2(out.notice.startsWith(QString("%1 items exported to Exchange Mailbox.\n%2 items left out")
                                         .arg(out.summary.written)
                                         .arg(out.summary.leftOut)),
               qPrintable(out.notice));
    }
  }

  void existingStore() {
    const auto original = qm::test::fixture("pst-unicode/libyal-testdata__outlook.pst");
    if (original.empty()) QSKIP("sample PST not present");
    const std::filesystem::path copy = m_tmp.path().toStdString() + "/Outlook.pst";
    std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
    const auto before = openSession(copy);
    QVERIFY(before);
    const std::uint64_t itemsBefore = jobs::SaveJob(*before).itemTotal({});

    mailstore::ProfileRegistry registry(m_tmp.path().toStdString() + "/profiles.ini");
    mailstore::ProfileStore store;
    store.path = copy;
    registry.createProfile("Outlook", store);
    test::ScriptedMessageService messages;
    ui::StandardRemoteTargetDialogs remote(messages, registry);
    remote.run = [&](QDialog& dialog) {
      auto& d = static_cast<ui::ExistingProfileDialog&>(dialog);
      d.show();
      if (d.list()->topLevelItemCount() != 1) return int(QDialog::Rejected);
      d.list()->setCurrentItem(d.list()->topLevelItem(0));
      test::saveScreenshot(&d, "remote_save_profiles");
      pressOk(d);
      return d.result();
    };
    const Outcome out = saveThrough(remote, messages, "profileRadio", "remote_save_profile");
    QVERIFY(out.request);
    QCOMPARE(out.request->target, jobs::SaveTarget::ExistingPst);
    QCOMPARE(out.request->destination, copy);
    QVERIFY2(out.summary.completed(), out.summary.error.c_str());
    QVERIFY(out.summary.written > 0);
    QVERIFY(messages.asked.empty());

    // The store holds its own items and the ones written, and the notice
    // gives its size as it is now.
    const auto after = openSession(copy);
    QVERIFY(after);
    QCOMPARE(jobs::SaveJob(*after).itemTotal({}), itemsBefore + out.summary.written);
    QCOMPARE(out.notice, "File saved at :\n\n" + QString::fromStdString(copy.string()) +
                             "\n\nConverted file size : " + app::formatFileSize(std::filesystem::file_size(copy)));
  }
};

QTEST_MAIN(RemoteSaveDialogTest)
#include "remote_save_dialog_test.moc"
