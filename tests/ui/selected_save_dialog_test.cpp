// Saving one item: the wait line, then the saved or failed state; closing
// while the job runs asks OK/Cancel before it stops the job.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/job_runner.h"
#include "support/held_save_job.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/selected_save_dialog.h"

using namespace qm;
using test::HeldSaveJob;
using ui::SelectedSaveDialog;

class SelectedSaveDialogTest : public QObject {
  Q_OBJECT
 private:
  // Gives the dialog one HeldSaveJob with the summary it will report. `control` is shared with the
  // job, so the test can release it and read stopSeen. HeldSaveJob::summaryOf is how the dialog
  // reads the summary back.
  struct Fixture {
    test::ScriptedMessageService messages;
    app::JobRunner runner;
    std::shared_ptr<HeldSaveJob::Control> control = std::make_shared<HeldSaveJob::Control>();
    std::unique_ptr<SelectedSaveDialog> dialog;
    explicit Fixture(jobs::SaveSummary summary) {
      runner.setMessageService(&messages);
      messages.holdJobQuestions = true;
      dialog = std::make_unique<SelectedSaveDialog>(
          runner, messages, std::make_unique<HeldSaveJob>(control, app::ReportBatch{}, std::move(summary)),
          &HeldSaveJob::summaryOf);
    }
    // Releases the job in case a test left it held, then waits for the runner to go idle before
    // teardown.
    ~Fixture() {
      control->release();
      QTRY_VERIFY(runner.idle());
    }
  };

 private Q_SLOTS:
  // Clicking the "open folder" link passes the summary's outputRoot unchanged to folderOpener. The
  // braces in the path are kept as given.
  void savedStateOpensTheFolder() {
    jobs::SaveSummary s;
    s.outcome = jobs::SaveOutcome::Saved;
    s.written = 1;
    s.outputRoot = "/out/converted {1}";
    Fixture f(s);
    std::vector<std::filesystem::path> opened;
    f.dialog->folderOpener = [&](const std::filesystem::path& p) { opened.push_back(p); };
    QTimer::singleShot(0, [&] {
      QVERIFY(f.dialog->findChild<QLabel*>("waitLine")->isVisible());
      test::saveScreenshot(f.dialog.get(), "selected_save_waiting");
      f.control->release();
      QTRY_COMPARE(f.dialog->state(), SelectedSaveDialog::State::Saved);
      QCOMPARE(f.dialog->findChild<QLabel*>("resultLine")->text(), QString("Selected messages saved successfully."));
      test::saveScreenshot(f.dialog.get(), "selected_save_saved");
      QTest::mouseClick(f.dialog->findChild<QLabel*>("openFolderLink"), Qt::LeftButton);
    });
    f.dialog->run();
    QCOMPARE(opened, std::vector<std::filesystem::path>{"/out/converted {1}"});
  }

  // A summary that saved with losses shows the Failed state. The result line ends with the third
  // field of the first failure, and the open-folder link is hidden.
  void failedStateSaysWhy() {
    jobs::SaveSummary s;
    s.outcome = jobs::SaveOutcome::SavedWithLosses;
    s.failed = 1;
    s.failures = {{42, "unreadable", "the node gave no record"}};
    Fixture f(s);
    QTimer::singleShot(0, [&] {
      f.control->release();
      QTRY_COMPARE(f.dialog->state(), SelectedSaveDialog::State::Failed);
      QVERIFY(!f.dialog->findChild<QLabel*>("openFolderLink")->isVisible());
      test::saveScreenshot(f.dialog.get(), "selected_save_failed");
      // Once the job has ended, close() asks nothing; the final check on `asked` confirms it.
      f.dialog->close();  // no job: closes without a question
    });
    f.dialog->run();
    QCOMPARE(f.dialog->findChild<QLabel*>("resultLine")->text(),
             QString("The message could not be saved: the node gave no record"));
    QVERIFY(f.messages.asked.empty());
  }

  // Once the job has ended, saved or not, an OK button closes the dialog,
  // and Return presses it; while the job runs there is none.
  void endedStateHasOk_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("state");
    QTest::newRow("saved") << 1 << int(SelectedSaveDialog::State::Saved);
    QTest::newRow("failed") << 0 << int(SelectedSaveDialog::State::Failed);
  }
  // The same error text is set on both rows. The Failed row has no written item and does not show
  // it in the OK check. The OK button is hidden while waiting, then visible and inside the
  // dialog's rect. Return accepts the dialog either way.
  void endedStateHasOk() {
    QFETCH(int, written);
    QFETCH(int, state);
    jobs::SaveSummary s;
    s.outcome = written ? jobs::SaveOutcome::Saved : jobs::SaveOutcome::Failed;
    s.written = static_cast<std::uint64_t>(written);
    s.error = "disk full";
    Fixture f(s);
    bool sawOk = false;
    QTimer::singleShot(0, [&] {
      auto* ok = f.dialog->findChild<QPushButton*>("okButton");
      QVERIFY(ok && !ok->isVisible());
      f.control->release();
      QTRY_COMPARE(int(f.dialog->state()), state);
      sawOk = ok->isVisible() && ok->text() == "OK" && ok->geometry().intersects(f.dialog->rect());
      QTest::keyClick(f.dialog.get(), Qt::Key_Return);
    });
    f.dialog->run();
    QVERIFY(sawOk);
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    QVERIFY(f.messages.asked.empty());
  }

  void closingMidJobAsks_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok stops") << true;
    QTest::newRow("cancel goes on") << false;
  }
  // Closing mid-job asks with OK/Cancel while the dialog stays open. OK stops the job, and the
  // summary becomes Cancelled. Cancel lets the job go on; it is released here and ends Saved.
  // Either way the state leaves Waiting, and the second close() then ends the dialog.
  void closingMidJobAsks() {
    QFETCH(bool, ok);
    jobs::SaveSummary s;
    s.outcome = jobs::SaveOutcome::Saved;
    s.written = 1;
    Fixture f(s);
    QTimer::singleShot(0, [&] {
      f.dialog->close();
      QVERIFY(f.dialog->isVisible());
      QCOMPARE(f.messages.pending(), 1u);
      QCOMPARE(f.messages.asked.back().stringId, 135);
      QCOMPARE(f.messages.asked.back().buttons, app::Buttons::OkCancel);
      f.messages.answerPending(ok ? app::Answer::Ok : app::Answer::Cancel);
      if (!ok) f.control->release();
      QTRY_VERIFY(f.dialog->state() != SelectedSaveDialog::State::Waiting);
      f.dialog->close();
    });
    f.dialog->run();
    QCOMPARE(f.control->stopSeen, ok);
    QCOMPARE(f.dialog->summary().outcome, ok ? jobs::SaveOutcome::Cancelled : jobs::SaveOutcome::Saved);
  }
};

QTEST_MAIN(SelectedSaveDialogTest)
#include "selected_save_dialog_test.moc"
