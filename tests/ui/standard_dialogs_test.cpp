// The window's save and source interfaces over the real dialogs and jobs, on
// the sample store: a PST save (Unicode and ANSI) through the progress
// dialog and its notice, read back by our reader, pffinfo and against what
// `qmtool convert` writes; an existing target; an EML save's folder link;
// the ANSI size warning; where a mail's save starts.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/job_runner.h"
#include "jobs/save_job.h"
#include "support/fixtures.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/save_options_dialog.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/standard_dialogs.h"

using namespace qm;

namespace {

// Opens the store at `store` with no options, no progress and a fresh cancel token, and returns
// its folder names sorted so that two stores compare equal whatever order they list folders in. A
// store that fails to open gives an empty list, which the caller rules out with its own non-empty
// check.
std::vector<std::string> folderNames(const std::filesystem::path& store) {
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(store, {}, jobs::noProgress(), cancel);
  if (!opened.session) return {};
  std::vector<std::string> names;
  for (const auto& f : opened.session->folders()) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Asks the shell's `command -v` whether the program is on the PATH. Exit status 0 means it was
// found, so the pffinfo check below is skipped, not failed, where the tool is absent.
bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0;
}

}  // namespace

// One session on the sample store, opened in initTestCase, serves every test. Each test writes
// into its own subfolder of m_tmp, which lives as long as the fixture.
class StandardDialogsTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir m_tmp;
  std::optional<jobs::StoreSession> m_session;
  std::filesystem::path m_sample;

  // Runs a save as the window does: a fresh job runner whose questions go to `messages`, the
  // standard dialogs over it, and the item count the save job works out for this request, which
  // runSave uses for its progress. It needs m_session, so it only works after initTestCase
  // succeeded.
  jobs::SaveSummary save(const jobs::SaveRequest& request, test::ScriptedMessageService& messages) {
    app::JobRunner runner;
    runner.setMessageService(&messages);
    ui::StandardSaveDialogs dialogs(runner, messages);
    const auto total = jobs::SaveJob(*m_session).itemTotal(request);
    auto summary = dialogs.runSave(nullptr, *m_session, request, total);
    return summary;
  }

 private Q_SLOTS:
  void initTestCase() {
    m_sample = qm::test::fixture("ost/aspose-net__SampleOstFile.ost");
    // A skip in initTestCase skips every test of the class, since all of them need the session.
    if (m_sample.empty()) QSKIP("sample store not present");
    jobs::CancelToken cancel;
    auto opened = jobs::StoreSession::open(m_sample, {}, jobs::noProgress(), cancel);
    QVERIFY(opened.session);
    m_session = opened.session;
  }

  void pstSave_data() {
    QTest::addColumn<bool>("ansi");
    QTest::newRow("unicode") << false;
    QTest::newRow("ansi") << true;
  }
  void pstSave() {
    QFETCH(bool, ansi);
    // Each data row gets its own folder, so the Unicode and ANSI saves and their reference files
    // never meet.
    const std::filesystem::path folder = (m_tmp.path() + (ansi ? "/ansi" : "/unicode")).toStdString();
    std::filesystem::create_directories(folder);
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Pst;
    request.layout = ansi ? jobs::PstLayout::Ansi : jobs::PstLayout::Unicode;
    request.destination = ui::composeDestinationPath(folder, "aspose-net__SampleOstFile");
    test::ScriptedMessageService messages;
    const auto summary = save(request, messages);
    QVERIFY2(summary.completed(), summary.error.c_str());
    QCOMPARE(summary.parts.size(), 1u);
    QCOMPARE(summary.parts[0].path, request.destination);
    // The size the summary reports for its single part must be the size on disk.
    QCOMPARE(summary.parts[0].size, std::filesystem::file_size(request.destination));
    // A plain PST save into an empty folder asks nothing: no size warning and no overwrite
    // question.
    QVERIFY(messages.asked.empty());

    const auto notice = ui::saveNoticeOf(request, summary);
    QVERIFY(notice);
    QVERIFY(notice->text.contains(QString::fromStdString(request.destination.string())));

    // Our reader and qmtool's own save agree on the folders.
    const std::filesystem::path reference = folder / "reference.pst";
    // Writes the same sample with the command-line tool into reference.pst, adding --ansi for the
    // ANSI row and discarding its output. Only a zero exit status passes.
    std::string command = qm::test::qmtoolPath().string() + " convert '" + m_sample.string() + "' '" +
                          reference.string() + "'" + (ansi ? " --ansi" : "") + " >/dev/null 2>&1";
    QCOMPARE(std::system(command.c_str()), 0);
    const auto ours = folderNames(request.destination);
    QVERIFY(!ours.empty());
    QCOMPARE(ours, folderNames(reference));
    if (haveTool("pffinfo")) {
      const std::string check = "pffinfo '" + request.destination.string() + "' >/dev/null 2>&1";
      QCOMPARE(std::system(check.c_str()), 0);
    }
  }

  void existingTargetIsNotOverwritten() {
    const std::filesystem::path folder = (m_tmp.path() + "/existing").toStdString();
    std::filesystem::create_directories(folder);
    jobs::SaveRequest request;
    request.destination = ui::composeDestinationPath(folder, "Mailbox");
    { std::ofstream(request.destination) << "keep me"; }
    test::ScriptedMessageService messages;
    const auto summary = save(request, messages);
    QVERIFY(summary.completed());
    QCOMPARE(summary.parts.size(), 1u);
    // The save neither fails nor asks. It writes to a new name starting "Mailbox Converted" and
    // leaves the existing file alone.
    QVERIFY(summary.parts[0].path != request.destination);
    QVERIFY(summary.parts[0].path.filename().string().starts_with("Mailbox Converted"));
    const auto notice = ui::saveNoticeOf(request, summary);
    QVERIFY(notice->text.contains(QString::fromStdString(summary.parts[0].path.string())));
    QVERIFY(!notice->text.contains(QString::fromStdString(request.destination.string()) + " "));
  }

  // A mail saved from the list starts in the store's folder, then where the
  // last save went (a PST save: the folder of the new file).
  void itemSaveStartsWhereTheLastSaveWent() {
    app::JobRunner runner;
    test::ScriptedMessageService messages;
    runner.setMessageService(&messages);
    ui::StandardSaveDialogs dialogs(runner, messages);
    // Reports what the item save dialog first shows as its destination. A zero timer, queued
    // before saveSingleItem, runs inside that dialog's modal loop. It reads the "destinationEdit"
    // box and rejects the dialog so that saveSingleItem returns. If no modal dialog is up, the
    // default text stays and the comparison shows it.
    const auto startShown = [&] {
      QString shown = "(no destination box)";
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box) return;
        if (auto* edit = box->findChild<QLineEdit*>("destinationEdit")) shown = edit->text();
        box->reject();
      });
      dialogs.saveSingleItem(nullptr, *m_session, 0, jobs::SaveTarget::Eml);
      return shown;
    };
    // With no earlier save, the dialog starts in the folder holding the store, in QDir::cleanPath
    // form.
    QCOMPARE(startShown(), QDir::cleanPath(QString::fromStdString(m_sample.parent_path().string())));

    const std::filesystem::path folder = (m_tmp.path() + "/last").toStdString();
    std::filesystem::create_directories(folder);
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Pst;
    request.destination = ui::composeDestinationPath(folder, "Mailbox");
    const auto total = jobs::SaveJob(*m_session).itemTotal(request);
    // The PST save goes through the same dialogs object, so the next item save can start from
    // where it went.
    QVERIFY(dialogs.runSave(nullptr, *m_session, request, total).completed());
    // After the PST save, the item dialog starts in the folder of the new PST file, not in the
    // store's folder.
    QCOMPARE(startShown(), QString::fromStdString(folder.string()));
  }

  void emlSaveLinksTheDatedFolder() {
    const std::filesystem::path folder = (m_tmp.path() + "/eml").toStdString();
    std::filesystem::create_directories(folder);
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Eml;
    request.naming = jobs::NamingConvention::Subject;
    // For EML the destination is a folder. The save makes its own subfolder inside it,
    // summary.outputRoot, and the notice links to that subfolder.
    request.destination = folder;
    test::ScriptedMessageService messages;
    const auto summary = save(request, messages);
    QVERIFY(summary.completed());
    QVERIFY(summary.written > 0);
    QVERIFY(std::filesystem::is_directory(summary.outputRoot));
    QCOMPARE(summary.outputRoot.parent_path(), folder);
    const auto notice = ui::saveNoticeOf(request, summary);
    QCOMPARE(notice->link, ui::SaveNotice::Link::OpenFolder);
    QCOMPARE(notice->folder, summary.outputRoot);
  }

  // ANSI with Ok goes on, and ANSI with Cancel stops, each after one question. Unicode never asks,
  // so its scripted Cancel is unused and the save goes on.
  void ansiSizeWarning_data() {
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goOn");
    QTest::newRow("ansi, continue") << true << int(app::Answer::Ok) << true << true;
    QTest::newRow("ansi, abort") << true << int(app::Answer::Cancel) << true << false;
    QTest::newRow("unicode") << false << int(app::Answer::Cancel) << false << true;
  }
  void ansiSizeWarning() {
    QFETCH(bool, ansi);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, goOn);
    app::JobRunner runner;
    test::ScriptedMessageService messages;
    // The scripted service answers the first question with this row's answer.
    messages.script = {static_cast<app::Answer>(answer)};
    ui::StandardSaveDialogs dialogs(runner, messages);
    jobs::SaveRequest request;
    request.layout = ansi ? jobs::PstLayout::Ansi : jobs::PstLayout::Unicode;
    // The size passed is exactly kAnsiOversizeBytes, so an ANSI save of that size already gets the
    // warning.
    QCOMPARE(dialogs.confirmAnsiOversize(nullptr, request, ui::kAnsiOversizeBytes), goOn);
    QCOMPARE(messages.asked.size(), asked ? 1u : 0u);
    if (asked) {
      QVERIFY(QString::fromStdString(messages.asked[0].text).contains("choose the Unicode PST format"));
      QCOMPARE(messages.asked[0].buttons, app::Buttons::ContinueAbort);
    }
  }
};

QTEST_MAIN(StandardDialogsTest)
#include "standard_dialogs_test.moc"
