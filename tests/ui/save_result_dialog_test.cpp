// The notice after a save, read from what the save did: PST parts with
// their sizes, the files' folder, a stopped save, failed items, and nothing
// after a save that could not be set up.
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <optional>

#include "app/help_topic.h"
#include "app/services.h"
#include "support/screenshot.h"
#include "ui/dialogs/save_result_notice.h"

using namespace qm;
using ui::SaveNotice;

namespace {
// Builds a summary with only the outcome and the two counts set; every other field keeps its
// default, so each test adds parts, outputRoot, filtered, leftOut or error itself.
jobs::SaveSummary summary(jobs::SaveOutcome outcome, std::uint64_t written, std::uint64_t failed) {
  jobs::SaveSummary s;
  s.outcome = outcome;
  s.written = written;
  s.failed = failed;
  return s;
}

// An append into a store of 3000 bytes, "Outlook.pst" in `dir`.
jobs::SaveRequest appendInto(const QTemporaryDir& dir) {
  // Writes a real 3000-byte file at the destination, since the notice for an existing store
  // reports that file's size on disk; the QTemporaryDir must outlive the returned request or the
  // file goes with it.
  jobs::SaveRequest request;
  request.target = jobs::SaveTarget::ExistingPst;
  request.destination = (dir.path() + "/Outlook.pst").toStdString();
  // The temporary ofstream is flushed and closed at the end of this statement, so the file holds
  // all 3000 bytes before the request is returned.
  std::ofstream(request.destination) << std::string(3000, 'x');
  return request;
}
}  // namespace

class SaveResultDialogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row gives the target and outcome as ints (the enums cast), the failed count, whether a
  // notice is expected at all, substrings its text must hold, and the link kind expected.
  void notices_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<int>("link");
    using O = jobs::SaveOutcome;
    using T = jobs::SaveTarget;
    using L = SaveNotice::Link;
    // Expected lines for the two parts, built with the same size formatter the notice uses so the
    // test does not depend on how sizes are worded; note the spaces before each line break and at
    // the end.
    const QString part1 =
        "File saved at : \n\n/out/Mailbox Converted1.pst \n\n Converted file size : " + app::formatFileSize(512) + " ";
    const QString part2 =
        "File saved at : \n\n/out/Mailbox Converted1_2.pst \n\n Converted file size : " + app::formatFileSize(1536) +
        " ";
    const QString aborted = "Saving aborted by user.";
    const QString errors = "Saving finished with errors: 10 item(s) written, 2 failed. See the log for details.";
    const QString saved = "Selected messages saved successfully.";
    // A PST save lists every part it wrote, here both, and links to the import help.
    QTest::newRow("pst saved") << int(T::Pst) << int(O::Saved) << 0 << true << QStringList{part1, part2}
                               << int(L::ImportHelp);
    // A stopped or lossy PST save still lists the written part alongside its status line; the "10
    // item(s) written, 2 failed" in the error text comes from written = 10 in notices() and the
    // failed column of 2.
    QTest::newRow("pst stopped") << int(T::Pst) << int(O::Cancelled) << 0 << true << QStringList{aborted, part1}
                                 << int(L::ImportHelp);
    QTest::newRow("pst with failed items")
        << int(T::Pst) << int(O::SavedWithLosses) << 2 << true << QStringList{errors, part1} << int(L::ImportHelp);
    // A Failed outcome gives no notice at all, so the contains and link columns are never checked
    // for this row.
    QTest::newRow("pst set-up failed") << int(T::Pst) << int(O::Failed) << 0 << false << QStringList{} << int(L::None);
    // File targets show no sizes, only a status line, and link to the output folder instead of the
    // help.
    QTest::newRow("eml saved") << int(T::Eml) << int(O::Saved) << 0 << true << QStringList{saved} << int(L::OpenFolder);
    QTest::newRow("eml stopped") << int(T::Eml) << int(O::Cancelled) << 0 << true << QStringList{aborted}
                                 << int(L::OpenFolder);
    QTest::newRow("mbox with failed items")
        << int(T::Mbox) << int(O::SavedWithLosses) << 2 << true << QStringList{errors} << int(L::OpenFolder);
    QTest::newRow("csv saved") << int(T::ContactsCsv) << int(O::Saved) << 0 << true << QStringList{saved}
                               << int(L::OpenFolder);
    QTest::newRow("csv set-up failed") << int(T::ContactsCsv) << int(O::Failed) << 0 << false << QStringList{}
                                       << int(L::None);
  }
  void notices() {
    QFETCH(int, target);
    QFETCH(int, outcome);
    QFETCH(int, failed);
    QFETCH(bool, shown);
    QFETCH(QStringList, contains);
    QFETCH(int, link);
    jobs::SaveRequest request;
    request.target = static_cast<jobs::SaveTarget>(target);
    // Only a PST request gets a file path; it is the name asked for, which the notice must never
    // show because the parts written differ from it.
    request.destination = request.target == jobs::SaveTarget::Pst ? "/out/Mailbox Converted.pst" : "/out";
    // A save that could not be set up wrote nothing.
    const std::uint64_t written = outcome == int(jobs::SaveOutcome::Failed) ? 0 : 10;
    auto s = summary(static_cast<jobs::SaveOutcome>(outcome), written, std::uint64_t(failed));
    // Parts are set only for PST; both names differ from the destination, so the notice can only
    // show them by reading the summary.
    if (request.target == jobs::SaveTarget::Pst) {
      // The engine found "Mailbox Converted.pst" taken and split the save.
      s.parts = {{"/out/Mailbox Converted1.pst", 512}, {"/out/Mailbox Converted1_2.pst", 1536}};
    } else {
      // outputRoot is set only for file targets; the OpenFolder check at the end compares the
      // notice's folder with this exact path.
      s.outputRoot = "/out/converted {13_12_2026_21_0_0}";
    }
    const auto notice = ui::saveNoticeOf(request, s);
    // A row with shown false must get an empty optional, and the test stops there.
    QCOMPARE(notice.has_value(), shown);
    if (!notice) return;
    for (const QString& text : contains) QVERIFY2(notice->text.contains(text), qPrintable(notice->text));
    // Any outcome other than Saved, including a stop or losses, must not claim success.
    if (outcome != int(jobs::SaveOutcome::Saved)) QVERIFY(!notice->text.contains("saved successfully"));
    QVERIFY(!notice->text.contains("Mailbox Converted.pst"));  // never the path asked for
    QCOMPARE(int(notice->link), link);
    if (notice->link == SaveNotice::Link::OpenFolder)
      QCOMPARE(notice->folder, std::filesystem::path("/out/converted {13_12_2026_21_0_0}"));
  }

  // A PST split by dates or addresses says how many items its options kept
  // out, after the files it wrote.
  void aFilteredSaveSaysHowManyItemsItsOptionsLeftOut() {
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Pst;
    request.destination = "/out/Mailbox Converted.pst";
    // Giving the request a split address list is what lets the notice put the 22 filtered items
    // down to the options chosen.
    request.split.addresses = {"ann@example.com"};
    auto s = summary(jobs::SaveOutcome::Saved, 70, 0);
    // The one part is at the asked-for path, so here it may appear in the text: it is the file
    // actually written.
    s.parts = {{"/out/Mailbox Converted.pst", 512}};
    s.filtered = 22;
    const auto notice = ui::saveNoticeOf(request, s);
    QVERIFY(notice);
    // The file line comes first and the filtered count is the last paragraph of the text.
    QVERIFY2(notice->text.startsWith("File saved at : \n\n/out/Mailbox Converted.pst"), qPrintable(notice->text));
    QVERIFY2(notice->text.endsWith("\n\n22 items left out by the split or compaction options chosen."),
             qPrintable(notice->text));
    // With filtered at 0 the left-out line is dropped entirely, not shown as zero.
    s.filtered = 0;
    QVERIFY(!ui::saveNoticeOf(request, s)->text.contains("left out"));
  }

  // Items left out by no choice of the user's (those of the source's internal
  // folders, the mails of a contacts save) are not put down to split or
  // compaction options that were never chosen.
  void itemsLeftOutWithoutOptionsAreNotPutDownToThem() {
    // A case with no compaction leaves the request's compaction at its default.
    struct Case {
      const char* name;
      jobs::SaveTarget target;
      std::optional<jobs::Compaction> compaction;
    };
    const Case cases[] = {{"plain pst", jobs::SaveTarget::Pst, std::nullopt},
                          {"compacted pst", jobs::SaveTarget::Pst, jobs::Compaction::RemoveAttachments},
                          {"contacts csv", jobs::SaveTarget::ContactsCsv, std::nullopt},
                          {"eml", jobs::SaveTarget::Eml, std::nullopt}};
    for (const Case& c : cases) {
      jobs::SaveRequest request;
      request.target = c.target;
      request.destination = c.target == jobs::SaveTarget::Pst ? "/out/Mailbox Converted.pst" : "/out";
      if (c.compaction) request.compaction = *c.compaction;
      // The contacts case writes 0 items, which gives the no-contacts text; the others write 5.
      auto s = summary(jobs::SaveOutcome::Saved, c.target == jobs::SaveTarget::ContactsCsv ? 0 : 5, 0);
      // Parts and outputRoot are both set for every case so each target finds what its notice
      // needs.
      s.parts = {{"/out/Mailbox Converted.pst", 512}};
      s.outputRoot = "/out/converted {13_12_2026_21_0_0}";
      // One item filtered with no split options in the request: even the compacted PST must not
      // blame split or compaction.
      s.filtered = 1;
      const auto notice = ui::saveNoticeOf(request, s);
      QVERIFY2(notice, c.name);
      QVERIFY2(!notice->text.contains("split or compaction"), qPrintable(QString(c.name) + ": " + notice->text));
    }
  }

  // A contacts save over a store without contacts writes heading-only CSV
  // files: it says so, never "successfully".
  void aContactsSaveThatFoundNoneSaysSo() {
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::ContactsCsv;
    request.destination = "/out";
    // Zero contacts written gives exactly the heading-only text, with nothing appended.
    const auto none = ui::saveNoticeOf(request, summary(jobs::SaveOutcome::Saved, 0, 0));
    QVERIFY(none);
    QCOMPARE(none->text, QStringLiteral("No contacts found: the CSV files hold the column headings only."));
    // Six contacts give the same success text as a mail save.
    const auto six = ui::saveNoticeOf(request, summary(jobs::SaveOutcome::Saved, 6, 0));
    QVERIFY(six);
    QCOMPARE(six->text, QStringLiteral("Selected messages saved successfully."));
  }

  // A file save that left items out says how many and why, never "successfully".
  void fileSaveLeftOut() {
    // Each target pairs with the start of its left-out line, which must follow the count line
    // directly.
    const std::pair<jobs::SaveTarget, QString> cases[] = {
        {jobs::SaveTarget::Eml, "11 items left out: only mails can be saved as EML files; calendar items"},
        {jobs::SaveTarget::Mbox, "11 items left out: only mails can be saved as an mbox file;"},
        {jobs::SaveTarget::Dbx, "11 items left out: only mails can be saved as an Outlook Express store;"}};
    for (const auto& [target, line] : cases) {
      jobs::SaveRequest request;
      request.target = target;
      request.destination = "/out";
      // 81 written with 11 left out gives "81 items saved." in place of the success text.
      auto s = summary(jobs::SaveOutcome::Saved, 81, 0);
      s.leftOut = 11;
      s.outputRoot = "/out/converted {13_12_2026_21_0_0}";
      const auto notice = ui::saveNoticeOf(request, s);
      QVERIFY(notice);
      QVERIFY2(notice->text.startsWith("81 items saved.\n\n" + line), qPrintable(notice->text));
      QVERIFY(!notice->text.contains("successfully"));
    }
  }

  // Mailbox saves speak of the mailbox; a store that takes the items is
  // shown with its size now; a failed set-up is a box of its own.
  void remoteNotices_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("notice");  // empty: none
    QTest::addColumn<int>("boxId");       // -1: no box
    QTest::addColumn<QString>("box");
    using O = jobs::SaveOutcome;
    using T = jobs::SaveTarget;
    // A complete remote save names the mailbox kind, links nothing and raises no box.
    QTest::newRow("office 365 saved") << int(T::Office365) << int(O::Saved) << 4 << 0 << ""
                                      << "Data successfully exported to Office 365." << -1 << "";
    QTest::newRow("exchange saved") << int(T::Exchange) << int(O::Saved) << 4 << 0 << ""
                                    << "Data successfully exported to Exchange Mailbox." << -1 << "";
    // With 2 items left out, the success line becomes "4 items exported" followed by the left-out
    // line.
    QTest::newRow("exchange, contacts left out")
        << int(T::Exchange) << int(O::Saved) << 4 << 2 << ""
        << "4 items exported to Exchange Mailbox.\n2 items left out: calendar items, contacts, tasks, notes, "
           "journal entries and distribution lists cannot be stored in a mailbox over IMAP."
        << -1 << "";
    QTest::newRow("office 365 stopped") << int(T::Office365) << int(O::Cancelled) << 1 << 0 << ""
                                        << "Export to Office 365 aborted." << -1 << "";
    QTest::newRow("exchange stopped") << int(T::Exchange) << int(O::Cancelled) << 1 << 0 << ""
                                      << "Export to Exchange Mailbox aborted." << -1 << "";
    // A Failed outcome that had already written 3 items gives the error-count notice and no set-up
    // box.
    QTest::newRow("exchange broke off")
        << int(T::Exchange) << int(O::Failed) << 3 << 0 << "connection lost"
        << "Saving finished with errors: 3 item(s) written, 0 failed. See the log for details." << -1 << "";
    // A failure with nothing written gives no notice, only a box; its text drops the error's last
    // line "NO [AUTHENTICATIONFAILED]".
    QTest::newRow("office 365 sign-in refused")
        << int(T::Office365) << int(O::Failed) << 0 << 0
        << "Can't continue!\nLogin to Office 365 failed.\nNO [AUTHENTICATIONFAILED]"
        << "" << 148 << "Can't continue!\nLogin to Office 365 failed.";
    QTest::newRow("exchange sign-in refused")
        << int(T::Exchange) << int(O::Failed) << 0 << 0 << "Can't continue!\nLogin to Exchange Mailbox failed."
        << "" << 279 << "Can't continue!\nLogin to Exchange Mailbox failed.";
    QTest::newRow("store refused") << int(T::ExistingPst) << int(O::Failed) << 0 << 0
                                   << "Login to selected MS Outlook profile failed.\n Please try again!"
                                   << "" << 270 << "Login to selected MS Outlook profile failed.\n Please try again!";
    // An error the rows above do not match still raises a box, with string id 0 and the error text
    // as it is.
    QTest::newRow("exchange, other failure") << int(T::Exchange) << int(O::Failed) << 0 << 0 << "No memory"
                                             << "" << 0 << "No memory";
  }
  void remoteNotices() {
    QFETCH(int, target);
    QFETCH(int, outcome);
    QFETCH(int, written);
    QFETCH(int, leftOut);
    QFETCH(QString, error);
    QFETCH(QString, notice);
    QFETCH(int, boxId);
    QFETCH(QString, box);
    jobs::SaveRequest request;
    request.target = static_cast<jobs::SaveTarget>(target);
    // Remote requests keep an empty destination; only the target, counts, leftOut and error steer
    // the result.
    auto s = summary(static_cast<jobs::SaveOutcome>(outcome), std::uint64_t(written), 0);
    s.leftOut = std::uint64_t(leftOut);
    s.error = error.toStdString();
    const auto shown = ui::saveNoticeOf(request, s);
    // An absent notice compares as an empty QString, which matches the empty notice column.
    QCOMPARE(shown ? shown->text : QString(), notice);
    if (shown) QCOMPARE(int(shown->link), int(SaveNotice::Link::None));
    // setUpFailureOf is checked on every row, separately from the notice; -1 in the table stands
    // for no box.
    const auto failure = ui::setUpFailureOf(request, s);
    QCOMPARE(failure ? failure->stringId : -1, boxId);
    if (failure) {
      QCOMPARE(QString::fromStdString(failure->text), box);
      QCOMPARE(failure->icon, app::IconKind::Error);
    }
  }

  void existingStoreNoticeShowsTheStoreAsItIsNow() {
    QTemporaryDir dir;
    const jobs::SaveRequest request = appendInto(dir);
    const std::filesystem::path& store = request.destination;
    // No parts are given, so the text and the 3000-byte size can only come from the file at the
    // destination.
    const auto notice = ui::saveNoticeOf(request, summary(jobs::SaveOutcome::Saved, 3, 0));
    QVERIFY(notice);
    QCOMPARE(notice->text, "File saved at : \n\n" + QString::fromStdString(store.string()) +
                               " \n\n Converted file size : " + app::formatFileSize(3000) + " ");
    QCOMPARE(notice->link, SaveNotice::Link::ImportHelp);
    // A successful save never raises a set-up box.
    QVERIFY(!ui::setUpFailureOf(request, summary(jobs::SaveOutcome::Saved, 3, 0)));
    // A store that is gone leaves nothing to tell.
    std::filesystem::remove(store);
    QVERIFY(!ui::saveNoticeOf(request, summary(jobs::SaveOutcome::Saved, 3, 0)));
  }

  // A stop during an append into an existing store gives back all it added:
  // the notice says nothing was added, with no count of failed items (none
  // were lost) and no saved file.
  void aStoppedAppendSaysNothingWasAdded() {
    QTemporaryDir dir;
    const jobs::SaveRequest request = appendInto(dir);
    const std::filesystem::path& store = request.destination;
    // A cancelled append with 28104 failed items; targetUnchanged makes the notice report that
    // nothing was added and leave the failed count out.
    auto s = summary(jobs::SaveOutcome::Cancelled, 0, 28104);
    s.targetUnchanged = true;
    const auto notice = ui::saveNoticeOf(request, s);
    QVERIFY(notice);
    QCOMPARE(notice->text, "Saving aborted by user.\n\nNothing was added: " + QString::fromStdString(store.string()) +
                               " is as it was.");
    // No link, since the store gained nothing to import and no new folder exists.
    QCOMPARE(notice->link, SaveNotice::Link::None);
  }

  void pstNoticeLinksHelpAndStays() {
    std::vector<QUrl> opened;
    // Replaces the help opener with one that records URLs and reports success; it is reset at the
    // end so later tests get the default.
    app::setHelpOpener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    // The request keeps all its defaults; the notice built from it is still expected to carry the
    // import-help link checked below.
    jobs::SaveRequest request;
    auto s = summary(jobs::SaveOutcome::Saved, 3, 0);
    s.parts = {{"/out/Mailbox Converted.pst", 271360}};
    // The dialog shows the notice text without the spaces it has around its line breaks and at its
    // end.
    ui::SaveResultNotice dialog(*ui::saveNoticeOf(request, s));
    dialog.show();
    // Waits until the window is exposed so the screenshot captures a drawn dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    test::saveScreenshot(&dialog, "save_result_pst");
    // The notice's lines all start at the text's left edge.
    QCOMPARE(dialog.findChild<QLabel*>("noticeText")->text(),
             "File saved at :\n\n/out/Mailbox Converted.pst\n\nConverted file size : " + app::formatFileSize(271360));
    auto* link = dialog.findChild<QLabel*>("noticeLink");
    QCOMPARE(link->text(), QString("How to import PST file?"));
    // Clicking the link label must open help topic 115 through the recorded opener and leave the
    // dialog open; only the OK button closes it.
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(opened, std::vector<QUrl>{app::helpTopicUrl(115)});
    QVERIFY(dialog.isVisible());
    dialog.findChild<QPushButton*>("okButton")->click();
    QVERIFY(!dialog.isVisible());
    app::setHelpOpener({});
  }

  void filesNoticeOpensTheFolderAndCloses() {
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Eml;
    auto s = summary(jobs::SaveOutcome::Saved, 3, 0);
    s.outputRoot = "/out/converted {1}";
    ui::SaveResultNotice dialog(*ui::saveNoticeOf(request, s));
    std::vector<std::filesystem::path> opened;
    // The opener is replaced so the click records the path instead of opening a folder.
    dialog.folderOpener = [&](const std::filesystem::path& p) { opened.push_back(p); };
    dialog.show();
    test::saveScreenshot(&dialog, "save_result_files");
    QTest::mouseClick(dialog.findChild<QLabel*>("noticeLink"), Qt::LeftButton);
    QCOMPARE(opened, std::vector<std::filesystem::path>{"/out/converted {1}"});
    // Unlike the help link, opening the folder closes the dialog.
    QVERIFY(!dialog.isVisible());
  }
};

QTEST_MAIN(SaveResultDialogTest)
#include "save_result_dialog_test.moc"
