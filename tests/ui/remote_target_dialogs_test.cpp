// The mailbox save dialogs: what each one refuses, what it puts in the save
// request, that a closed dialog leaves the request alone, that passwords
// leave their boxes, and the store list with its password question.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

#include "support/fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/temp_dir.h"
#include "ui/dialogs/remote_target_dialogs.h"
#include "ui/views/empty_state.h"

using namespace qm;
using qm::convert::SaveTarget;
using qm::ui::StandardRemoteTargetDialogs;

namespace {

// A fixture store that asks for a password before it can be opened; kProtectedPassword is the
// answer that opens it, and kRefusedStore is a fixture that the "refused" row expects to fail with
// message 0 and no password question.
constexpr const char* kProtectedStore = "pst-ansi/pst2john__97_outlook_pass12345.pst";
constexpr const char* kProtectedPassword = "pass12345";
constexpr const char* kRefusedStore = "damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst";

// When no line edit has that object name, QVERIFY2 fails the test with the name as its message and
// returns from this helper only, so the calling test keeps running.
void type(QDialog& dialog, const char* name, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(name);
  QVERIFY2(edit, name);
  edit->setText(text);
}

// Presses OK with a real mouse click, so the dialog's own checks run exactly as they would for a
// user.
void clickOk(QDialog& dialog) {
  auto* ok = dialog.findChild<QPushButton*>("okButton");
  QVERIFY(ok);
  QTest::mouseClick(ok, Qt::LeftButton);
}

// Shows the dialog, lets `fill` act on it, presses OK and returns how the
// dialog ended (Rejected when it stayed open).
template <typename Fill>
int runWith(QDialog& dialog, const QString& shot, Fill fill) {
  // Returns -1 when the window is never exposed, which keeps that case apart from Rejected (0) and
  // Accepted (1).
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return -1;
  fill(dialog);
  qm::test::saveScreenshot(&dialog, shot);
  clickOk(dialog);
  // A dialog that refuses its input stays open after OK, so a visible dialog counts as Rejected
  // whatever result() would say.
  const int result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
  // Hiding here lets a second call on the same dialog, as storePasswordQuestion makes, start again
  // from a fresh show.
  dialog.hide();
  return result;
}

// The stringId of every message shown, in the order it was shown, so a test can compare the whole
// sequence at once.
QList<int> idsOf(const qm::test::ScriptedMessageService& messages) {
  QList<int> ids;
  for (const auto& m : messages.asked) ids.push_back(m.stringId);
  return ids;
}

}  // namespace

class RemoteTargetDialogsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row is either refused with exactly one message id or accepted (-1). The last row keeps a
  // leading space in the id and a space inside the password, and both must reach the request
  // unchanged.
  void office365_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("password");
    QTest::addColumn<int>("message");  // -1: accepted
    QTest::addRow("no id") << ""
                           << "tok" << false << 115;
    QTest::addRow("no password") << "a@example.test"
                                 << "" << true << 120;
    QTest::addRow("no token") << "a@example.test"
                              << "" << false << 0;
    QTest::addRow("token") << "a@example.test"
                           << "eyJ0b2tlbg" << false << -1;
    QTest::addRow("password") << " a@example.test"
                              << "pa ss" << true << -1;
  }
  void office365() {
    QFETCH(QString, id);
    QFETCH(QString, secret);
    QFETCH(bool, password);
    QFETCH(int, message);
    qm::test::ScriptedMessageService messages;
    StandardRemoteTargetDialogs dialogs(messages, mailstore::ProfileRegistry("/nonexistent/profiles.ini"),
                                        "/etc/ca.pem");
    // Starts non-empty so that, if the hook never read the box, the emptiness check at the end
    // fails.
    QString leftInBox = "unset";
    // Replacing run lets the test fill and confirm the dialog in place of a user; the value it
    // returns is the dialog's outcome.
    dialogs.run = [&](QDialog& dialog) {
      const int result = runWith(dialog, "office365-details", [&](QDialog& d) {
        type(d, "mailId", id);
        type(d, "password", secret);
        d.findChild<QRadioButton*>(password ? "usePassword" : "useToken")->setChecked(true);
        // The secret box must mask its text in both sign-in modes.
        QCOMPARE(d.findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
      });
      // Read after the dialog has ended, to prove the secret has been taken out of the box.
      leftInBox = dialog.findChild<QLineEdit*>("password")->text();
      return result;
    };
    // The request starts with target Pst, and a refused dialog must leave it that way.
    jobs::SaveRequest request;
    request.destination = "/keep";
    const auto shown = dialogs.chooseRemoteTarget(nullptr, SaveTarget::Office365, request);
    // Refusal: exactly the expected message, nothing returned, the target unchanged and no secret
    // attached.
    if (message >= 0) {
      QCOMPARE(idsOf(messages), QList<int>{message});
      QVERIFY(!shown);
      QCOMPARE(request.target, jobs::SaveTarget::Pst);  // a closed dialog leaves the request alone
      QVERIFY(!request.remote.secret);
      return;
    }
    QVERIFY(messages.asked.empty());
    QCOMPARE(shown.value_or(""), id.toStdString());
    QCOMPARE(request.target, jobs::SaveTarget::Office365);
    const auto& account = request.remote.account;
    // With no settings object the fixed Office 365 host and port 993 are used.
    QCOMPARE(account.host, std::string("outlook.office365.com"));
    QCOMPARE(account.port, std::uint16_t{993});
    QCOMPARE(account.user, id.toStdString());  // as typed
    QCOMPARE(account.method,
             password ? mailstore::remote::SignInMethod::Password : mailstore::remote::SignInMethod::AccessToken);
    // The certificate path is the one given as the constructor's third argument.
    QCOMPARE(account.caFile, std::filesystem::path("/etc/ca.pem"));
    QVERIFY(request.remote.secret);
    // The secret keeps the typed text byte for byte. For "pa ss" the space stays in.
    QCOMPARE(request.remote.secret->view(), std::string_view(secret.toStdString()));
    QVERIFY(leftInBox.isEmpty());
  }

  // fields follows the order of the names typed in exchange(). Message -1 means accepted, and
  // shown is the text chooseRemoteTarget returns.
  void exchange_data() {
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QStringList>("fields");  // admin address, name, password, mailbox address, name, password, server
    QTest::addColumn<bool>("check2010");
    QTest::addColumn<int>("message");  // -1: accepted
    QTest::addColumn<QString>("shown");
    // The mailbox name and password are not used in administrator mode.
    QTest::addRow("admin") << true << QStringList{"root@example.test", "Root", "adm-pw", "box@example.test", "", "",
                                                  "mail.example.test"}
                           << true << -1 << "box@example.test on mail.example.test";
    // The box cleared: the Kerberos ticket signs in, no password is asked
    // (one typed before is not kept).
    QTest::addRow("user, not 2010") << false
                                    << QStringList{"", "", "", "box@example.test", "Box", "", "mail.example.test:1143"}
                                    << false << -1 << "box@example.test on mail.example.test:1143";
    // The password typed here is dropped because Kerberos is used, so the test later expects no
    // secret at all.
    QTest::addRow("user, not 2010, a password typed")
        << false << QStringList{"", "", "", "box@example.test", "Box", "box-pw", "mail.example.test"} << false << -1
        << "box@example.test on mail.example.test";
    // The ticket opens its holder's own mailbox only.
    QTest::addRow("admin, not 2010") << true << QStringList{"root@example.test", "Root", "", "box@example.test", "", "",
                                                            "mail.example.test"}
                                     << false << 0 << "";
    QTest::addRow("TLS from the first byte on another port")
        << false << QStringList{"", "", "", "box@example.test", "Box", "box-pw", "imaps://mail.example.test:1993"}
        << true << -1 << "box@example.test on imaps://mail.example.test:1993";
    QTest::addRow("STARTTLS on the usual port")
        << false << QStringList{"", "", "", "box@example.test", "Box", "box-pw", "imap://mail.example.test"} << true
        << -1 << "box@example.test on imap://mail.example.test:143";
    QTest::addRow("another scheme")
        << false << QStringList{"", "", "", "box@example.test", "Box", "box-pw", "pop3://mail.example.test"} << true
        << 0 << "";
    // These three rows share message 267: the administrator password, the mailbox name and the
    // server are each missing in turn.
    QTest::addRow("admin without password")
        << true << QStringList{"root@example.test", "Root", "", "box@example.test", "", "", "mail.example.test"} << true
        << 267 << "";
    QTest::addRow("user without name") << false
                                       << QStringList{"", "", "", "box@example.test", "", "box-pw", "mail.example.test"}
                                       << true << 267 << "";
    QTest::addRow("no server") << false << QStringList{"", "", "", "box@example.test", "Box", "box-pw", ""} << true
                               << 267 << "";
    // 99999 does not fit the 16-bit port, so the dialog refuses it.
    QTest::addRow("bad port") << false
                              << QStringList{"", "", "", "box@example.test", "Box", "box-pw", "mail.example.test:99999"}
                              << true << 0 << "";
  }
  void exchange() {
    QFETCH(bool, admin);
    QFETCH(QStringList, fields);
    QFETCH(bool, check2010);
    QFETCH(int, message);
    QFETCH(QString, shown);
    qm::test::ScriptedMessageService messages;
    StandardRemoteTargetDialogs dialogs(messages, mailstore::ProfileRegistry("/nonexistent/profiles.ini"));
    bool was2010 = false;
    dialogs.run = [&](QDialog& dialog) {
      // For the Exchange target, the hook receives an ExchangeDetailsDialog, and this cast depends
      // on that.
      auto& d = static_cast<ui::ExchangeDetailsDialog&>(dialog);
      const int result = runWith(dialog, "exchange-details", [&](QDialog&) {
        // Before anything is typed, the dialog must open in administrator mode with the
        // 2010-or-later box checked.
        QVERIFY(d.adminMode());  // opens in administrator mode
        QVERIFY(d.findChild<QCheckBox*>("exchange2010")->isChecked());
        const char* names[] = {"adminAddress", "adminName",       "adminPassword", "mailboxAddress",
                               "mailboxName",  "mailboxPassword", "serverName"};
        // All seven boxes are filled, including those the chosen mode then disables, so the
        // request must ignore what the inactive mode holds.
        for (int i = 0; i < 7; ++i) type(d, names[i], fields[i]);
        d.setAdminMode(admin);
        d.findChild<QCheckBox*>("exchange2010")->setChecked(check2010);
        // Only a password sign-in asks for one.
        QCOMPARE(d.findChild<QLineEdit*>("adminPassword")->isEnabled(), admin && check2010);
        QCOMPARE(d.findChild<QLineEdit*>("mailboxPassword")->isEnabled(), !admin && check2010);
      });
      // Read after the run, to confirm the request used the same choice the dialog reported.
      was2010 = d.exchange2010OrLater();
      return result;
    };
    jobs::SaveRequest request;
    const auto text = dialogs.chooseRemoteTarget(nullptr, SaveTarget::Exchange, request);
    if (message >= 0) {
      QCOMPARE(idsOf(messages), QList<int>{message});
      QVERIFY(!text);
      QCOMPARE(request.target, jobs::SaveTarget::Pst);
      return;
    }
    QVERIFY(messages.asked.empty());
    QCOMPARE(QString::fromStdString(text.value_or("")), shown);
    QCOMPARE(request.target, jobs::SaveTarget::Exchange);
    QCOMPARE(was2010, check2010);
    const auto& account = request.remote.account;
    // A checked 2010 box means password sign-in; an unchecked one means Kerberos.
    QCOMPARE(account.method,
             check2010 ? mailstore::remote::SignInMethod::Password : mailstore::remote::SignInMethod::Kerberos);
    // In administrator mode the administrator address signs in and the mailbox address goes into
    // actAs; in user mode the mailbox address signs in and actAs stays empty.
    QCOMPARE(account.user, (admin ? fields[0] : fields[3]).toStdString());
    QCOMPARE(account.actAs, admin ? fields[3].toStdString() : std::string());
    // A Kerberos sign-in carries no secret, even when a password was typed.
    if (!check2010) {
      QVERIFY(!request.remote.secret);
      return;
    }
    // The secret comes from the password box of the active mode: index 2 for administrator, index
    // 5 for user.
    QCOMPARE(request.remote.secret->view(), std::string_view((admin ? fields[2] : fields[5]).toStdString()));
  }

  // "Trusted certificate file…": the settings' file is shown, a file chosen
  // there signs the export in and is kept for the next one; a file that
  // cannot be read is refused before the save starts.
  void exchangeTrustedCertificateFile_data() {
    // False points the chooser at a file that is never created.
    QTest::addColumn<bool>("readable");
    QTest::addRow("chosen file") << true;
    QTest::addRow("unreadable file") << false;
  }
  void exchangeTrustedCertificateFile() {
    QFETCH(bool, readable);
    qm::test::TempDir dir("qm-ca");
    const auto oldCa = dir / "old-ca.pem";
    const auto newCa = dir / (readable ? "private-ca.pem" : "missing.pem");
    // Each temporary ofstream is closed at the end of its statement, so the bytes are on disk
    // before the dialogs look at the file.
    std::ofstream(oldCa) << "-----BEGIN CERTIFICATE-----\n";
    if (readable) std::ofstream(newCa) << "-----BEGIN CERTIFICATE-----\n";
    // An INI file in the temporary folder keeps the test away from the real user settings.
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    settings.setValue("remote/caFile", QString::fromStdString(oldCa.string()));
    qm::test::ScriptedMessageService messages;
    StandardRemoteTargetDialogs dialogs(messages, mailstore::ProfileRegistry("/nonexistent/profiles.ini"));
    dialogs.useSettings(&settings);
    QString shownFirst;
    dialogs.run = [&](QDialog& dialog) {
      auto& d = static_cast<ui::ExchangeDetailsDialog&>(dialog);
      return runWith(dialog, "exchange-details-ca", [&](QDialog&) {
        // Captured before the chooser runs, to prove the dialog opens showing the path stored in
        // remote/caFile.
        shownFirst = d.findChild<QLineEdit*>("caFile")->text();
        d.setAdminMode(false);
        type(d, "mailboxAddress", "box@example.test");
        type(d, "mailboxName", "Box");
        type(d, "mailboxPassword", "pw");
        type(d, "serverName", "127.0.0.1:10993");
        // The chooser is replaced before the button is clicked, so the click puts newCa into the
        // box without opening a file dialog.
        d.setCaFileChooser([&] { return QString::fromStdString(newCa.string()); });
        QTest::mouseClick(d.findChild<QPushButton*>("caFileButton"), Qt::LeftButton);
      });
    };
    jobs::SaveRequest request;
    const auto text = dialogs.chooseRemoteTarget(nullptr, SaveTarget::Exchange, request);
    QCOMPARE(shownFirst, QString::fromStdString(oldCa.string()));
    // An unreadable file gives one message with that text and no result, and the stored setting
    // keeps the old path.
    if (!readable) {
      QVERIFY(!text);
      QCOMPARE(messages.asked.size(), std::size_t{1});
      QVERIFY(messages.asked[0].text.starts_with("The trusted certificate file cannot be read."));
      QCOMPARE(settings.value("remote/caFile").toString(), QString::fromStdString(oldCa.string()));
      return;
    }
    // A readable file reaches the request and replaces the stored setting for the next export.
    QVERIFY(text);
    QCOMPARE(request.remote.account.caFile, newCa);
    QCOMPARE(settings.value("remote/caFile").toString(), QString::fromStdString(newCa.string()));
  }

  // The Office 365 server comes from "remote/office365Host" when it is set.
  void office365ServerSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addRow("unset") << ""
                           << "outlook.office365.com" << 993;
    QTest::addRow("host and port") << "127.0.0.1:10993"
                                   << "127.0.0.1" << 10993;
    QTest::addRow("host") << "imap.test"
                          << "imap.test" << 993;
    QTest::addRow("TLS URL") << "imaps://127.0.0.1:10993"
                             << "127.0.0.1" << 10993;
  }
  void office365ServerSetting() {
    QFETCH(QString, setting);
    QFETCH(QString, host);
    QFETCH(int, port);
    qm::test::TempDir dir("qm-o365");
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    // The key is written only when the row gives one, so the "unset" row really has no key.
    if (!setting.isEmpty()) settings.setValue("remote/office365Host", setting);
    qm::test::ScriptedMessageService messages;
    StandardRemoteTargetDialogs dialogs(messages, mailstore::ProfileRegistry("/nonexistent/profiles.ini"));
    dialogs.useSettings(&settings);
    dialogs.run = [&](QDialog& dialog) {
      return runWith(dialog, "office365-details", [&](QDialog& d) {
        // An id and a secret are enough for the dialog to accept in its opening sign-in mode.
        type(d, "mailId", "a@example.test");
        type(d, "password", "tok");
      });
    };
    jobs::SaveRequest request;
    QVERIFY(dialogs.chooseRemoteTarget(nullptr, SaveTarget::Office365, request));
    QCOMPARE(QString::fromStdString(request.remote.account.host), host);
    QCOMPARE(int(request.remote.account.port), port);
    QCOMPARE(request.remote.account.tls, setting.startsWith("imaps://") ? mailstore::remote::TlsMode::Implicit
                                                                        : mailstore::remote::TlsMode::ByPort);
  }

  // Switching modes disables the other mode's boxes and keeps their text.
  void exchangeModesKeepWhatWasTyped() {
    qm::test::ScriptedMessageService messages;
    // The dialog is never shown; isEnabled and text still reflect what setAdminMode did to each
    // box.
    ui::ExchangeDetailsDialog d(messages);
    d.setAdminMode(false);
    type(d, "mailboxName", "Box");
    type(d, "adminName", "Root");
    d.setAdminMode(true);
    auto* mailboxName = d.findChild<QLineEdit*>("mailboxName");
    QVERIFY(!mailboxName->isEnabled());
    QVERIFY(!d.findChild<QLineEdit*>("mailboxPassword")->isEnabled());
    // The mailbox address and the server are used in both modes, so they stay enabled.
    QVERIFY(d.findChild<QLineEdit*>("mailboxAddress")->isEnabled());
    QVERIFY(d.findChild<QLineEdit*>("serverName")->isEnabled());
    QVERIFY(d.findChild<QLineEdit*>("adminName")->isEnabled());
    // A box disabled by the mode switch keeps its text, and switching back gives that text back.
    QCOMPARE(mailboxName->text(), QString("Box"));
    d.setAdminMode(false);
    QVERIFY(!d.findChild<QLineEdit*>("adminName")->isEnabled());
    QCOMPARE(d.findChild<QLineEdit*>("adminName")->text(), QString("Root"));
  }

  void noProfilesDisablesOk() {
    qm::test::TempDir dir;
    qm::test::ScriptedMessageService messages;
    // No profiles.ini exists in the fresh folder, so the registry has no profiles.
    ui::ExistingProfileDialog d(messages, mailstore::ProfileRegistry(dir / "profiles.ini"));
    d.listProfiles();
    // An empty list shows message 262 once and leaves OK disabled.
    QCOMPARE(idsOf(messages), QList<int>{262});
    QVERIFY(!d.findChild<QPushButton*>("okButton")->isEnabled());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The empty list says how to fill it.
    auto* line = d.list()->viewport()->findChild<QLabel*>("emptyState");
    QVERIFY(line && line->isVisible());
    QCOMPARE(line->text(), QString::fromLatin1(ui::kNoProfileText));
    qm::test::saveScreenshot(&d, "existing-profile-empty");
  }

  // "Add PST File…" lists a store under its file's name (made unique), only
  // files that are stores; stores whose file is gone are not listed.
  void addedStoresAreListed() {
    // The test is skipped, not failed, when the fixture store is not present.
    const auto store = qm::test::fixture(kProtectedStore);
    if (store.empty()) QSKIP("fixture missing");
    qm::test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    // The same file name in two folders forces the second entry to get a different display name.
    std::filesystem::copy_file(store, dir / "a" / "Work.pst");
    std::filesystem::copy_file(store, dir / "b" / "Work.pst");
    // A file with a .pst name that is not a store must be refused.
    std::ofstream(dir / "notes.pst") << "not a store";
    mailstore::ProfileRegistry registry(dir / "profiles.ini");
    mailstore::ProfileStore gone;
    gone.path = dir / "gone.pst";
    // This profile points at a file that is never created, so listProfiles must leave it out; the
    // count check below confirms that.
    registry.createProfile("Gone", gone);

    qm::test::ScriptedMessageService messages;
    ui::ExistingProfileDialog d(messages, registry);
    d.listProfiles();
    QCOMPARE(d.list()->topLevelItemCount(), 0);
    QString next;
    // The chooser returns whatever next holds, and next is set before each addPstFile call.
    d.setFileChooser([&] { return next; });
    for (const auto& file : {dir / "a" / "Work.pst", dir / "b" / "Work.pst", dir / "notes.pst"}) {
      next = QString::fromStdString(file.string());
      d.addPstFile();
    }
    // Two messages: the empty-list notice from listProfiles, then an error for notes.pst.
    QCOMPARE(messages.asked.size(), std::size_t{2});  // no profile at first; then the file that is not a store
    QCOMPARE(messages.asked[1].icon, app::IconKind::Error);
    QCOMPARE(d.list()->topLevelItemCount(), 2);
    QVERIFY(!d.list()->viewport()->findChild<QLabel*>("emptyState")->isVisibleTo(&d));
    QCOMPARE(d.list()->topLevelItem(0)->text(0), QString("Work"));
    QCOMPARE(d.list()->topLevelItem(0)->text(1), QString::fromStdString((dir / "a" / "Work.pst").string()));
    const QString second = d.list()->topLevelItem(1)->text(0);
    // The clashing entry gets a name that starts with "Work" but is not "Work".
    QVERIFY2(second != "Work" && second.startsWith("Work"), qPrintable(second));
    QVERIFY(d.findChild<QPushButton*>("okButton")->isEnabled());
    QCOMPARE(d.list()->currentItem(), d.list()->topLevelItem(1));  // the last one added
    // The registry file, read afresh, holds the gone profile plus the two added stores; notes.pst
    // is not among them.
    QCOMPARE(mailstore::ProfileRegistry(dir / "profiles.ini").profiles().size(), std::size_t{3});
  }

  // OK on a protected store asks for its password until it fits; a wrong
  // one is said (273); a closed question or a store that cannot take the
  // save keeps the list open.
  void storePasswordAndRefusals_data() {
    QTest::addColumn<QString>("fixture");
    // Each call to the password asker takes the next answer. Running out of answers also closes
    // the question.
    QTest::addColumn<QStringList>("answers");  // passwords typed in turn; "-" closes the question
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("wrong then right") << kProtectedStore << QStringList{"wrong", kProtectedPassword} << QList<int>{273}
                                      << true;
    QTest::addRow("closed") << kProtectedStore << QStringList{"-"} << QList<int>{} << false;
    QTest::addRow("wrong then closed") << kProtectedStore << QStringList{"wrong", "-"} << QList<int>{273} << false;
    // A store that cannot take the save is refused with message 0, before any password is asked.
    QTest::addRow("refused") << kRefusedStore << QStringList{} << QList<int>{0} << false;
  }
  void storePasswordAndRefusals() {
    QFETCH(QString, fixture);
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, messages);
    QFETCH(bool, accepted);
    const auto store = qm::test::fixture(fixture.toStdString());
    if (store.empty()) QSKIP("fixture missing");
    qm::test::TempDir dir;
    const auto copy = dir / "store.pst";
    // The save works on a temporary copy, so the fixture itself is never opened for writing.
    std::filesystem::copy_file(store, copy);
    mailstore::ProfileRegistry registry(dir / "profiles.ini");
    mailstore::ProfileStore mine;
    mine.path = copy;
    registry.createProfile("Mine", mine);

    qm::test::ScriptedMessageService service;
    StandardRemoteTargetDialogs dialogs(service, registry);
    int asked = 0;
    dialogs.run = [&](QDialog& dialog) {
      auto& d = static_cast<ui::ExistingProfileDialog&>(dialog);
      d.setPasswordAsker([&]() -> std::optional<mailstore::remote::Secret> {
        // Closing or running out still advances asked, then returns nullopt. For "wrong then
        // right", asked goes 1 and then 2, which the later check against answers.size() confirms.
        if (asked >= answers.size() || answers[asked] == "-") return ++asked, std::nullopt;
        return mailstore::remote::Secret(answers[asked++].toStdString());
      });
      return runWith(dialog, "existing-profile", [&](QDialog&) {
        QCOMPARE(d.list()->topLevelItemCount(), 1);
        // OK with no row picked asks for one first.
        clickOk(d);
        QCOMPARE(idsOf(service), QList<int>{265});
        service.asked.clear();
        // Selecting the single row lets runWith's OK click reach the password question.
        d.list()->setCurrentItem(d.list()->topLevelItem(0));
      });
    };
    jobs::SaveRequest request;
    const auto shown = dialogs.chooseRemoteTarget(nullptr, SaveTarget::ExistingPst, request);
    QCOMPARE(idsOf(service), messages);
    QCOMPARE(bool(shown), accepted);
    if (!accepted) {
      QCOMPARE(request.target, jobs::SaveTarget::Pst);
      return;
    }
    QCOMPARE(asked, answers.size());
    QCOMPARE(request.target, jobs::SaveTarget::ExistingPst);
    // The chosen store's path becomes both the destination and the returned text.
    QCOMPARE(request.destination, copy);
    QCOMPARE(*shown, copy.string());
    QVERIFY(request.remote.secret);
    QCOMPARE(request.remote.secret->view(), std::string_view(kProtectedPassword));
  }

  void storePasswordQuestion() {
    qm::test::ScriptedMessageService messages;
    ui::StorePasswordDialog d(messages);
    // OK on an empty box keeps the dialog open and shows 276.
    const int empty = runWith(d, "store-password", [](QDialog&) {});
    QCOMPARE(empty, int(QDialog::Rejected));
    QCOMPARE(idsOf(messages), QList<int>{276});
    QCOMPARE(runWith(d, "store-password", [](QDialog& dd) { type(dd, "password", "s3cret"); }), int(QDialog::Accepted));
    // takeSecret returns the typed text and empties the box, which the next line checks.
    QCOMPARE(d.takeSecret().view(), std::string_view("s3cret"));
    QVERIFY(d.findChild<QLineEdit*>("password")->text().isEmpty());
  }
};

QTEST_MAIN(RemoteTargetDialogsTest)
#include "remote_target_dialogs_test.moc"
