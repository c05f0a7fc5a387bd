// The notice after a save, read from what the save did: PST parts with
// their sizes, the files' folder, a stopped save, failed items, and nothing
// after a save that could not be set up.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/help_topic.h"
#include "app/services.h"
#include "support/screenshot.h"
#include "ui/dialogs/save_result_notice.h"

using namespace qm;
using ui::SaveNotice;

namespace {
// Sets only outcome and counts. The callers fill in parts or outputRoot depending on the target.
jobs::SaveSummary summary(jobs::SaveOutcome outcome, std::uint64_t written, std::uint64_t failed) {
  jobs::SaveSummary s;
  s.outcome = outcome;
  s.written = written;
  s.failed = failed;
  return s;
}
}  // namespace

class SaveResultDialogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Enum values travel through the table as ints and are cast back in notices(). A row with
  // `shown` false expects no notice at all, and every string in `contains` must appear in the
  // notice text.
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
    // The expected part lines are built with app::formatFileSize, so the test follows that
    // function's formatting instead of fixing a size string.
    const QString part1 = "File saved at : \n\n/out/Mailbox Converted1.pst \n\n Converted file size : " +
                          app::formatFileSize(512) + " ";
    const QString part2 = "File saved at : \n\n/out/Mailbox Converted1_2.pst \n\n Converted file size : " +
                          app::formatFileSize(1536) + " ";
    const QString aborted = "Saving aborted by user.";
    // The "10 item(s) written" comes from notices(), which sets written to 10 for every outcome
    // except Failed. The "2 failed" comes from the row's failed column.
    const QString errors = "Saving finished with errors: 10 item(s) written, 2 failed. See the log for details.";
    const QString saved = "Selected messages saved successfully.";
    // A finished PST save lists both parts. The stopped and lossy rows require only the first part
    // line after their status line.
    QTest::newRow("pst saved") << int(T::Pst) << int(O::Saved) << 0 << true << QStringList{part1, part2}
                               << int(L::ImportHelp);
    QTest::newRow("pst stopped") << int(T::Pst) << int(O::Cancelled) << 0 << true
                                 << QStringList{aborted, part1} << int(L::ImportHelp);
    QTest::newRow("pst with failed items") << int(T::Pst) << int(O::SavedWithLosses) << 2 << true
                                           << QStringList{errors, part1} << int(L::ImportHelp);
    // A save that could not be set up gives no notice, and its link column is None only to fill
    // the row.
    QTest::newRow("pst set-up failed") << int(T::Pst) << int(O::Failed) << 0 << false << QStringList{}
                                       << int(L::None);
    QTest::newRow("eml saved") << int(T::Eml) << int(O::Saved) << 0 << true << QStringList{saved}
                               << int(L::OpenFolder);
    QTest::newRow("eml stopped") << int(T::Eml) << int(O::Cancelled) << 0 << true << QStringList{aborted}
                                 << int(L::OpenFolder);
    QTest::newRow("mbox with failed items") << int(T::Mbox) << int(O::SavedWithLosses) << 2 << true
                                            << QStringList{errors} << int(L::OpenFolder);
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
    // For PST the destination is a file path, and for the file targets it is a folder.
    request.destination = request.target == jobs::SaveTarget::Pst ? "/out/Mailbox Converted.pst" : "/out";
    // A save that could not be set up wrote nothing.
    const std::uint64_t written = outcome == int(jobs::SaveOutcome::Failed) ? 0 : 10;
    auto s = summary(static_cast<jobs::SaveOutcome>(outcome), written, std::uint64_t(failed));
    if (request.target == jobs::SaveTarget::Pst) {
      // The engine found "Mailbox Converted.pst" taken and split the save.
      s.parts = {{"/out/Mailbox Converted1.pst", 512}, {"/out/Mailbox Converted1_2.pst", 1536}};
    } else {
      // The output root differs from the destination "/out". The folder check below therefore
      // shows the notice takes its folder from the summary, not from the request.
      s.outputRoot = "/out/converted {13_12_2026_21_0_0}";
    }
    const auto notice = ui::saveNoticeOf(request, s);
    QCOMPARE(notice.has_value(), shown);
    if (!notice) return;
    // On failure, the whole notice text is printed to show what was produced.
    for (const QString& text : contains) QVERIFY2(notice->text.contains(text), qPrintable(notice->text));
    // Any outcome other than Saved must not claim success.
    if (outcome != int(jobs::SaveOutcome::Saved)) QVERIFY(!notice->text.contains("saved successfully"));
    QVERIFY(!notice->text.contains("Mailbox Converted.pst"));  // never the path asked for
    QCOMPARE(int(notice->link), link);
    if (notice->link == SaveNotice::Link::OpenFolder)
      QCOMPARE(notice->folder, std::filesystem::path("/out/converted {13_12_2026_21_0_0}"));
  }

  // Replaces the help opener with one that records URLs. The notice must survive Return and
  // Escape, open help on a link click and still stay open, and close only through its OK button.
  void pstNoticeLinksHelpAndStays() {
    std::vector<QUrl> opened;
    app::setHelpOpener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    jobs::SaveRequest request;
    auto s = summary(jobs::SaveOutcome::Saved, 3, 0);
    s.parts = {{"/out/Mailbox Converted.pst", 271360}};
    // The request keeps its defaults, and dereferencing the optional relies on a Saved summary
    // always yielding a notice.
    ui::SaveResultNotice dialog(*ui::saveNoticeOf(request, s));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Saves an image of the dialog under this name.
    test::saveScreenshot(&dialog, "save_result_pst");
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    auto* link = dialog.findChild<QLabel*>("noticeLink");
    QCOMPARE(link->text(), QString("How to import PST file?"));
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(opened, std::vector<QUrl>{app::helpTopicUrl(115)});
    QVERIFY(dialog.isVisible());
    dialog.findChild<QPushButton*>("okButton")->click();
    QVERIFY(!dialog.isVisible());
    // Restores the default opener, because the lambda refers to `opened`, which goes away when
    // this test returns.
    app::setHelpOpener({});
  }

  // For a file target, clicking the link must hand the summary's output root to folderOpener and
  // then close the dialog.
  void filesNoticeOpensTheFolderAndCloses() {
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Eml;
    auto s = summary(jobs::SaveOutcome::Saved, 3, 0);
    s.outputRoot = "/out/converted {1}";
    ui::SaveResultNotice dialog(*ui::saveNoticeOf(request, s));
    std::vector<std::filesystem::path> opened;
    dialog.folderOpener = [&](const std::filesystem::path& p) { opened.push_back(p); };
    dialog.show();
    test::saveScreenshot(&dialog, "save_result_files");
    QTest::mouseClick(dialog.findChild<QLabel*>("noticeLink"), Qt::LeftButton);
    QCOMPARE(opened, std::vector<std::filesystem::path>{"/out/converted {1}"});
    QVERIFY(!dialog.isVisible());
  }
};

QTEST_MAIN(SaveResultDialogTest)
#include "save_result_dialog_test.moc"
