// The save options dialog: radio sequences give the request the window runs,
// the destination is checked before OK closes, and the exports go through
// the remote target dialogs (or are refused while there are none).
#include <unistd.h>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/save_options_dialog.h"

using namespace qm;
using qm::ui::SaveOptionsDialog;

namespace {

// Answers the export dialogs with a fixed text, or cancels them.
class FakeRemote final : public ui::RemoteTargetDialogs {
 public:
  // Text returned by chooseRemoteTarget; left unset it makes the call return nullopt, which the
  // dialog treats as a cancelled export.
  std::optional<std::string> answer;
  // Records the kind the dialog asked for, so a test can check whether the remote dialogs ran at
  // all and for which kind.
  std::optional<convert::SaveTarget> askedType;
  // Fills the request with marker values on every call, even when it then returns nullopt, so
  // tests can tell which fields reach the final request.
  std::optional<std::string> chooseRemoteTarget(QWidget*, convert::SaveTarget type,
                                                jobs::SaveRequest& request) override {
    askedType = type;
    request.target = jobs::SaveTarget::Office365;
    request.destination = "/remote/marker";
    request.remote.account.user = "user@example.org";
    request.remote.secret = std::make_shared<const mailstore::remote::Secret>("token");
    return answer;
  }
};

// Fails unless the named button exists, is visible and is enabled, so a test cannot pass by
// clicking a hidden or disabled control.
void click(QDialog& dialog, const QString& name) {
  auto* button = dialog.findChild<QAbstractButton*>(name);
  // A QVERIFY2 failure returns only from this helper, not from the test; callers in loops check
  // QTest::currentTestFailed() afterwards.
  QVERIFY2(button, qPrintable(name));
  QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(name + " not clickable"));
  button->click();
}

// Maps the step words in the radio sequence table to object names; a trailing '-' picks the same
// radio as the word without it, but it makes the scripted compaction or split runner return
// nullopt.
const QHash<QString, QString> kRadioNames = {
    {"pst", "pstRadio"},
    {"msg", "msgRadio"},
    {"eml", "emlRadio"},
    {"rtf", "rtfRadio"},
    {"html", "htmlRadio"},
    {"pdf", "pdfRadio"},
    {"dbx", "dbxRadio"},
    {"mbox", "mboxRadio"},
    {"office365", "office365Radio"},
    {"exchange", "exchangeRadio"},
    {"profile", "profileRadio"},
    {"normal", "pstNormalRadio"},
    {"compact", "pstCompactRadio"},
    {"compact-", "pstCompactRadio"},
    {"split", "pstSplitRadio"},
    {"split-", "pstSplitRadio"},
    {"ansi", "ansiRadio"},
    {"unicode", "unicodeRadio"},
    {"date-ymd-subject", "namingDateYmdSubject"},
};

}  // namespace

class SaveOptionsDialogTest : public QObject {
  Q_OBJECT
 private:
  // Shared scratch folder for every test in the class; it is the default destination and also
  // holds the source path and the files a test creates.
  QTemporaryDir m_tmp;

  // Builds the dialog input with base name "Mailbox" and a fixed previous data folder, so the
  // expected PST path is destination/"Mailbox Converted.pst".
  ui::SaveOptionsInput input(const QString& destination) const {
    ui::SaveOptionsInput in;
    in.sourcePath = (m_tmp.path() + "/Mailbox.ost").toStdString();
    in.baseName = "Mailbox";
    in.destination = destination.toStdString();
    in.previous.dataFolder = "/data/folder";
    return in;
  }

 private Q_SLOTS:
  // Each row is a click sequence followed by the request fields expected after OK; the enums
  // travel as ints, and box is the expected message text, with empty meaning no message.
  void radioSequences_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("naming");
    QTest::addColumn<int>("compaction");
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<QString>("box");

    using T = jobs::SaveTarget;
    using N = jobs::NamingConvention;
    using C = jobs::Compaction;
    // The lambdas cast enum values to int so the rows can feed the int columns.
    const auto t = [](T v) { return int(v); };
    const auto n = [](N v) { return int(v); };
    const auto c = [](C v) { return int(v); };
    QTest::newRow("ok at once") << QStringList{} << t(T::Pst) << n(N::None) << c(C::None) << false << false << false
                                << "";
    // Choosing MSG sets the Subject naming, and switching back to PST keeps it rather than
    // resetting it to None.
    QTest::newRow("msg then pst keeps naming")
        << QStringList{"msg", "pst"} << t(T::Pst) << n(N::Subject) << c(C::None) << false << false << false << "";
    QTest::newRow("eml with a naming") << QStringList{"eml", "date-ymd-subject"} << t(T::Eml) << n(N::DateYmdSubject)
                                       << c(C::None) << false << false << false << "";
    QTest::newRow("pdf") << QStringList{"pdf"} << t(T::Pdf) << n(N::Subject) << c(C::None) << false << false << false
                         << "";
    QTest::newRow("dbx always allowed") << QStringList{"dbx"} << t(T::Dbx) << n(N::None) << c(C::None) << false << false
                                        << false << "";
    QTest::newRow("mbox") << QStringList{"mbox"} << t(T::Mbox) << n(N::None) << c(C::None) << false << false << false
                          << "";
    // The compaction runner returns two true flags, which are expected to come back as
    // emptyDeletedItems and emptyJunkEmail, checked together by the emptied column.
    QTest::newRow("compacted") << QStringList{"compact"} << t(T::Pst) << n(N::None) << c(C::RemoveAttachments) << true
                               << false << false << "";
    QTest::newRow("compacted then msg resets it")
        << QStringList{"compact", "msg"} << t(T::Msg) << n(N::Subject) << c(C::None) << false << false << false << "";
    QTest::newRow("compacted then normal")
        << QStringList{"compact", "normal"} << t(T::Pst) << n(N::None) << c(C::None) << false << false << false << "";
    // With the dialog closed, compaction falls back to a plain PST with nothing emptied, and the
    // check at the end of radioSequences expects pstNormalRadio to be checked again.
    QTest::newRow("compaction closed falls back")
        << QStringList{"compact-"} << t(T::Pst) << n(N::None) << c(C::None) << false << false << false << "";
    QTest::newRow("split") << QStringList{"split"} << t(T::Pst) << n(N::None) << c(C::None) << false << true << false
                           << "";
    QTest::newRow("split closed falls back")
        << QStringList{"split-"} << t(T::Pst) << n(N::None) << c(C::None) << false << false << false << "";
    // A compaction chosen after a split replaces it: the split rule ends up empty.
    QTest::newRow("split then compact keeps compaction only")
        << QStringList{"split", "compact"} << t(T::Pst) << n(N::None) << c(C::RemoveAttachments) << true << false
        << false << "";
    QTest::newRow("ansi") << QStringList{"ansi"} << t(T::Pst) << n(N::None) << c(C::None) << false << false << true
                          << "";
    // With no RemoteTargetDialogs supplied (nullptr), choosing a remote kind shows the refusal
    // text and leaves the target on PST.
    QTest::newRow("office365 without exports")
        << QStringList{"office365"} << t(T::Pst) << n(N::None) << c(C::None) << false << false << false
        << "Export to Office365 is not available yet.";
    QTest::newRow("exchange without exports, after msg")
        << QStringList{"msg", "exchange"} << t(T::Pst) << n(N::Subject) << c(C::None) << false << false << false
        << "Export to Live Exchange Server is not available yet.";
  }
  // One pass drives one table row: it opens the dialog on the scratch folder, clicks the steps,
  // presses OK and checks the request.
  void radioSequences() {
    QFETCH(QStringList, steps);
    QFETCH(int, target);
    QFETCH(int, naming);
    QFETCH(int, compaction);
    QFETCH(bool, emptied);
    QFETCH(bool, split);
    QFETCH(bool, ansi);
    QFETCH(QString, box);

    test::ScriptedMessageService messages;
    SaveOptionsDialog dialog(input(m_tmp.path()), messages, nullptr);
    // Set before each click from the step's trailing '-', so whichever runner that click opens
    // returns nullopt, as if its dialog had been closed.
    bool closeNext = false;
    dialog.compactionRunner = [&](QWidget*) -> std::optional<ui::CompactionChoice> {
      if (closeNext) return std::nullopt;
      return ui::CompactionChoice{jobs::Compaction::RemoveAttachments, true, true};
    };
    dialog.splitRunner = [&](QWidget*) -> std::optional<jobs::SplitRule> {
      if (closeNext) return std::nullopt;
      jobs::SplitRule rule;
      // 500 << 20 is 524,288,000 bytes; any non-empty rule is enough for the split check.
      rule.maxPartBytes = 500ull << 20;
      return rule;
    };
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QString& step : steps) {
      closeNext = step.endsWith('-');
      click(dialog, kRadioNames.value(step));
      // Stops the row at once if click() failed, since its QVERIFY2 only left the helper.
      if (QTest::currentTestFailed()) return;
    }
    // The screenshot name comes from the row tag with spaces turned into underscores, e.g.
    // "save_options_ok_at_once".
    test::saveScreenshot(&dialog, QStringLiteral("save_options_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    click(dialog, "okButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const auto& r = dialog.request();
    QCOMPARE(int(r.target), target);
    QCOMPARE(int(r.naming), naming);
    QCOMPARE(int(r.compaction), compaction);
    QCOMPARE(r.emptyDeletedItems, emptied);
    QCOMPARE(r.emptyJunkEmail, emptied);
    QCOMPARE(!r.split.empty(), split);
    QCOMPARE(r.layout == jobs::PstLayout::Ansi, ansi);
    QCOMPARE(r.dataFolder, std::filesystem::path("/data/folder"));
    const std::filesystem::path folder = m_tmp.path().toStdString();
    // A PST save gets a file path inside the folder, made from the base name; every other kind
    // keeps the bare folder.
    QCOMPARE(r.destination, r.target == jobs::SaveTarget::Pst ? folder / "Mailbox Converted.pst" : folder);
    // Exactly one message is expected when the row names a box text, and none otherwise.
    QCOMPARE(messages.asked.size(), box.isEmpty() ? 0u : 1u);
    if (!box.isEmpty()) QCOMPARE(QString::fromStdString(messages.asked.front().text), box);
    // A fall-back shows the plain PST again.
    if (r.target == jobs::SaveTarget::Pst && r.compaction == jobs::Compaction::None && r.split.empty())
      QVERIFY(dialog.findChild<QRadioButton*>("pstNormalRadio")->isChecked());
  }

  // The dialog opens on the last save's kind, PST format and naming; a
  // mailbox export, the contacts' CSV and a first save open on a Unicode PST.
  void opensOnTheLastSavesChoice_data() {
    // The columns give the previous save (target, ANSI, naming) and the radios expected checked;
    // an empty radio name skips that check.
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<int>("naming");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("layoutRadio");
    QTest::addColumn<QString>("namingRadio");
    using T = jobs::SaveTarget;
    using N = jobs::NamingConvention;
    QTest::newRow("first save") << int(T::Pst) << false << int(N::None) << "pstRadio"
                                << "unicodeRadio"
                                << "";
    QTest::newRow("pst ansi") << int(T::Pst) << true << int(N::None) << "pstRadio"
                              << "ansiRadio"
                              << "";
    QTest::newRow("mbox") << int(T::Mbox) << false << int(N::None) << "mboxRadio"
                          << "unicodeRadio"
                          << "";
    QTest::newRow("eml by date") << int(T::Eml) << false << int(N::DateYmdSubject) << "emlRadio"
                                 << ""
                                 << "namingDateYmdSubject";
    // The Office 365 and contacts CSV rows show that these previous kinds open on a Unicode PST
    // instead of their own radio.
    QTest::newRow("office365") << int(T::Office365) << false << int(N::None) << "pstRadio"
                               << "unicodeRadio"
                               << "";
    QTest::newRow("contacts csv") << int(T::ContactsCsv) << false << int(N::None) << "pstRadio"
                                  << "unicodeRadio"
                                  << "";
  }
  // The previous destination is a remote marker, but the edit must show the input destination, and
  // opening must neither call the remote dialogs nor show a message.
  void opensOnTheLastSavesChoice() {
    QFETCH(int, target);
    QFETCH(bool, ansi);
    QFETCH(int, naming);
    QFETCH(QString, radio);
    QFETCH(QString, layoutRadio);
    QFETCH(QString, namingRadio);
    test::ScriptedMessageService messages;
    ui::SaveOptionsInput in = input(m_tmp.path());
    in.previous.target = static_cast<jobs::SaveTarget>(target);
    in.previous.layout = ansi ? jobs::PstLayout::Ansi : jobs::PstLayout::Unicode;
    in.previous.naming = static_cast<jobs::NamingConvention>(naming);
    in.previous.destination = "/remote/marker";
    FakeRemote remote;
    SaveOptionsDialog dialog(in, messages, &remote);
    dialog.show();
    QVERIFY(dialog.findChild<QRadioButton*>(radio)->isChecked());
    if (!layoutRadio.isEmpty()) QVERIFY(dialog.findChild<QRadioButton*>(layoutRadio)->isChecked());
    if (!namingRadio.isEmpty()) QVERIFY(dialog.findChild<QRadioButton*>(namingRadio)->isChecked());
    QCOMPARE(dialog.findChild<QLineEdit*>("destinationEdit")->text(), m_tmp.path());
    QVERIFY(!remote.askedType);
    QVERIFY(messages.asked.empty());
    // OK as it opened saves that choice again.
    click(dialog, "okButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const jobs::SaveRequest& r = dialog.request();
    // When the dialog opened on PST in place of the previous kind, OK yields a PST target;
    // otherwise it yields the previous target.
    QCOMPARE(int(r.target), radio == "pstRadio" ? int(jobs::SaveTarget::Pst) : target);
    if (r.target == jobs::SaveTarget::Pst) QCOMPARE(r.layout == jobs::PstLayout::Ansi, layoutRadio == "ansiRadio");
    if (!namingRadio.isEmpty()) QCOMPARE(int(r.naming), naming);
  }

  // Replaces the folder picker so Browse returns a fixed subfolder without a native dialog.
  void pstRestoresTheOpeningFolder() {
    test::ScriptedMessageService messages;
    SaveOptionsDialog dialog(input(m_tmp.path()), messages, nullptr);
    const QString other = m_tmp.path() + "/other";
    QDir().mkpath(other);
    dialog.folderPicker = [&](QWidget*, const QString&) { return other; };
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>("destinationEdit");
    click(dialog, "msgRadio");
    click(dialog, "browseButton");
    QCOMPARE(edit->text(), other);
    // Going back to PST drops the folder picked while MSG was chosen and shows the opening folder
    // again.
    click(dialog, "pstRadio");
    QCOMPARE(edit->text(), m_tmp.path());
    // A folder picked for the PST itself stays.
    click(dialog, "browseButton");
    click(dialog, "okButton");
    // The second Browse was done with PST chosen, so its folder is kept and gets the composed file
    // name.
    QCOMPARE(dialog.request().destination, std::filesystem::path(other.toStdString()) / "Mailbox Converted.pst");
  }

  // PST shows the mode and format boxes and hides naming, HTML shows only naming, and MBOX shows
  // the mode box but disabled.
  void namingAndModesShowByKind() {
    test::ScriptedMessageService messages;
    SaveOptionsDialog dialog(input(m_tmp.path()), messages, nullptr);
    dialog.show();
    auto* modes = dialog.findChild<QWidget*>("pstModeBox");
    auto* format = dialog.findChild<QWidget*>("pstFormatBox");
    auto* naming = dialog.findChild<QWidget*>("namingBox");
    QVERIFY(modes->isVisible() && format->isVisible() && !naming->isVisible());
    click(dialog, "htmlRadio");
    QVERIFY(!modes->isVisible() && !format->isVisible() && naming->isVisible());
    test::saveScreenshot(&dialog, "save_options_html");
    click(dialog, "mboxRadio");
    QVERIFY(modes->isVisible() && !modes->isEnabled() && !naming->isVisible());
  }

  // The rows check that a trailing slash or the root folder never gives a doubled separator and
  // that spaces in folder or base name are kept.
  void composeTable_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::newRow("folder") << "/srv/out"
                            << "Mailbox"
                            << "/srv/out/Mailbox Converted.pst";
    QTest::newRow("trailing slash") << "/srv/out/"
                                    << "Mailbox"
                                    << "/srv/out/Mailbox Converted.pst";
    QTest::newRow("root") << "/"
                          << "Mailbox"
                          << "/Mailbox Converted.pst";
    QTest::newRow("blanks") << "/srv/my out"
                            << "My Box"
                            << "/srv/my out/My Box Converted.pst";
  }
  void composeTable() {
    QFETCH(QString, folder);
    QFETCH(QString, base);
    QFETCH(QString, path);
    QCOMPARE(QString::fromStdString(ui::composeDestinationPath(folder.toStdString(), base.toStdString()).string()),
             path);
  }

  // The last destination may be a file (the store an export was added to):
  // the dialog starts from the folder holding it.
  void aFileDestinationStartsFromItsFolder() {
    // The file must exist and be empty so the dialog sees an existing file, not a folder.
    const QString file = m_tmp.path() + "/Outlook.pst";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    test::ScriptedMessageService messages;
    SaveOptionsDialog dialog(input(file), messages, nullptr);
    QCOMPARE(dialog.findChild<QLineEdit*>("destinationEdit")->text(), m_tmp.path());
  }

  // READONLY is a placeholder that the test replaces with a real folder it makes read-only.
  void unusableDestinationsAreRefused_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("missing") << "/nonexistent/quillmark/out";
    QTest::newRow("read-only") << "READONLY";
  }
  // A refused OK leaves the dialog open with its default Rejected result and shows one warning
  // message.
  void unusableDestinationsAreRefused() {
    QFETCH(QString, folder);
    if (folder == "READONLY") {
      // Permission bits do not stop root from writing, so the read-only row cannot fail for root
      // and is skipped.
      if (::geteuid() == 0) QSKIP("root writes into read-only folders");
      folder = m_tmp.path() + "/ro";
      QDir().mkpath(folder);
      // Owner read and execute only: the folder can be listed but not written.
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    test::ScriptedMessageService messages;
    SaveOptionsDialog dialog(input(folder), messages, nullptr);
    dialog.show();
    click(dialog, "okButton");
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(messages.asked.size(), 1u);
    QCOMPARE(messages.asked[0].text, std::string("Please select a destination folder you can write to."));
    QCOMPARE(messages.asked[0].icon, app::IconKind::Warning);
    // Another kind is refused the same way.
    click(dialog, "emlRadio");
    click(dialog, "okButton");
    QVERIFY(dialog.isVisible());
    QCOMPARE(messages.asked.size(), 2u);
  }

  // Exports take account, secret and destination from the remote dialogs and drop the previous PST
  // filtering.
  void exportsThroughRemoteDialogs() {
    test::ScriptedMessageService messages;
    FakeRemote remote;
    remote.answer = "user@example.org";
    // The last save was a compacted, filtered PST: none of that reaches the export.
    auto in = input(m_tmp.path());
    // The previous save emptied folders, compacted and had a split rule; the request must come
    // back with none of these.
    in.previous.emptyDeletedItems = true;
    in.previous.emptyJunkEmail = true;
    in.previous.compaction = jobs::Compaction::RemoveAttachments;
    in.previous.split.addresses = {"boss@example.org"};
    in.previous.unicodeMsg = false;
    SaveOptionsDialog dialog(in, messages, &remote);
    dialog.show();
    click(dialog, "office365Radio");
    QCOMPARE(remote.askedType, convert::SaveTarget::Office365);
    auto* edit = dialog.findChild<QLineEdit*>("destinationEdit");
    // After a remote choice the edit shows the remote dialog's answer, and both it and Browse are
    // disabled.
    QCOMPARE(edit->text(), QString("user@example.org"));
    QVERIFY(!edit->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>("browseButton")->isEnabled());
    test::saveScreenshot(&dialog, "save_options_office365");
    click(dialog, "okButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const jobs::SaveRequest& request = dialog.request();
    QCOMPARE(request.target, jobs::SaveTarget::Office365);
    QCOMPARE(request.destination, std::filesystem::path("/remote/marker"));
    QCOMPARE(request.remote.account.user, std::string("user@example.org"));
    QVERIFY(request.remote.secret && request.remote.secret->view() == "token");
    QVERIFY(!request.emptyDeletedItems && !request.emptyJunkEmail);
    QCOMPARE(request.compaction, jobs::Compaction::None);
    QVERIFY(request.split.empty());
    // What no dialog asks for is kept.
    QVERIFY(!request.unicodeMsg);
    QCOMPARE(request.dataFolder, std::filesystem::path("/data/folder"));
    QVERIFY(messages.asked.empty());
  }

  // With answer left unset, choosing a profile asks for an existing PST and the nullopt reply
  // closes the whole dialog as rejected.
  void cancelledExportCancelsTheSave() {
    test::ScriptedMessageService messages;
    FakeRemote remote;  // answers nothing
    SaveOptionsDialog dialog(input(m_tmp.path()), messages, &remote);
    dialog.show();
    click(dialog, "profileRadio");
    QCOMPARE(remote.askedType, convert::SaveTarget::ExistingPst);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  // The warning is inclusive at the limit, applies only to ANSI PST saves, and never to Unicode or
  // MSG.
  void ansiOversize_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("warn");
    const qint64 limit = qint64(ui::kAnsiOversizeBytes);
    QTest::newRow("ansi, one byte short") << int(jobs::SaveTarget::Pst) << true << limit - 1 << false;
    QTest::newRow("ansi, at the limit") << int(jobs::SaveTarget::Pst) << true << limit << true;
    QTest::newRow("ansi, one byte over") << int(jobs::SaveTarget::Pst) << true << limit + 1 << true;
    QTest::newRow("unicode, over") << int(jobs::SaveTarget::Pst) << false << limit + 1 << false;
    QTest::newRow("msg files, over") << int(jobs::SaveTarget::Msg) << true << limit + 1 << false;
  }
  void ansiOversize() {
    QFETCH(int, target);
    QFETCH(bool, ansi);
    QFETCH(qint64, size);
    QFETCH(bool, warn);
    jobs::SaveRequest r;
    r.target = static_cast<jobs::SaveTarget>(target);
    r.layout = ansi ? jobs::PstLayout::Ansi : jobs::PstLayout::Unicode;
    // A one-byte split rule is set so that a split PST still counts as a PST save for the warning.
    r.split.maxPartBytes = 1;  // a split PST is a PST save too
    QCOMPARE(ui::needsAnsiOversizeWarning(r, std::uint64_t(size)), warn);
  }
};

// Supplies main() and a QApplication, needed because the dialogs are real widgets.
QTEST_MAIN(SaveOptionsDialogTest)
#include "save_options_dialog_test.moc"
