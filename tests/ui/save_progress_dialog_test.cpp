// The save progress dialog: the bar's step rule, the lines the job's reports
// fill, Stop and its question, and a job that ends while the question is
// open.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/job_runner.h"
#include "support/held_save_job.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/save_progress_dialog.h"

using namespace qm;
using test::HeldSaveJob;
using ui::SaveProgressDialog;

// Each test builds a dialog over a held job, drives it from a zero-delay timer once run() has
// entered its event loop, and lets the job end by releasing the control.
class SaveProgressDialogTest : public QObject {
  Q_OBJECT
 private:
  // Members are declared in dependency order: the runner holds a pointer to messages, which is
  // destroyed last, after the runner.
  struct Fixture {
    test::ScriptedMessageService messages;
    app::JobRunner runner;
    std::shared_ptr<HeldSaveJob::Control> control = std::make_shared<HeldSaveJob::Control>();
    std::unique_ptr<SaveProgressDialog> dialog;

    explicit Fixture(app::ReportBatch events, std::uint64_t total = 20) {
      runner.setMessageService(&messages);
      // Keeps job questions pending until a test answers them, so a test can look at the dialog
      // while the question is still open.
      messages.holdJobQuestions = true;
      jobs::SaveSummary summary;
      summary.outcome = jobs::SaveOutcome::Saved;
      // A fixed summary (Saved, 7 written) that run() returns whenever the job is not stopped.
      summary.written = 7;
      dialog = std::make_unique<SaveProgressDialog>(runner, messages,
                                                    std::make_unique<HeldSaveJob>(control, std::move(events), summary),
                                                    &HeldSaveJob::summaryOf, total);
    }
    // Releases the job even when a test failed early, then waits until the runner is idle so no
    // job outlives the fixture.
    ~Fixture() {
      control->release();
      QTRY_VERIFY(runner.idle());
    }
  };

 private Q_SLOTS:
  // The rows show that a total of 0 gives 0, that steps beyond the total give the same value as
  // all steps, and that a total of 10 ends at 5.
  void steps_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("value");
    QTest::newRow("total 0") << 0 << 12 << 0;
    QTest::newRow("total 5") << 5 << 5 << 0;
    QTest::newRow("total 10, 3 steps") << 10 << 3 << 3;
    QTest::newRow("total 10, all steps") << 10 << 10 << 5;
    QTest::newRow("total 10, more steps than items") << 10 << 40 << 5;
  }
  void steps() {
    QFETCH(int, total);
    QFETCH(int, steps);
    QFETCH(int, value);
    QCOMPARE(ui::saveProgressValue(std::uint64_t(steps), std::uint64_t(total)), value);
  }

  // "-" means savedItemLine returns nullopt, so the shown line keeps its previous text; an empty
  // expected line clears it.
  void itemLine_data() {
    QTest::addColumn<int>("classCode");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("line");  // "-": the line keeps its text
    // Only mail gets the "Subject: " prefix; contacts and distribution lists show the name as it
    // is.
    QTest::newRow("mail") << int(store::ItemClassCode::Mail) << "Budget 2027"
                          << "Subject: Budget 2027";
    QTest::newRow("mail without subject") << int(store::ItemClassCode::Mail) << ""
                                          << "-";
    QTest::newRow("contact") << int(store::ItemClassCode::Contact) << "Anna Berg"
                             << "Anna Berg";
    QTest::newRow("appointment without subject") << int(store::ItemClassCode::Appointment) << ""
                                                 << "";
    QTest::newRow("distribution list") << int(store::ItemClassCode::DistList) << "Team"
                                       << "Team";
  }
  void itemLine() {
    QFETCH(int, classCode);
    QFETCH(QString, subject);
    QFETCH(QString, line);
    const auto shown = ui::savedItemLine({1, store::ItemClassCode(classCode), subject.toStdString()});
    QCOMPARE(shown.has_value(), line != "-");
    if (shown) QCOMPARE(*shown, line);
  }

  // A mailbox save names its server while it connects and signs in.
  void startLine_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("line");
    // The Exchange row shows host and port, the Office 365 row shows only the host, and local
    // targets give no line at all.
    QTest::newRow("exchange, own port") << int(jobs::SaveTarget::Exchange) << "mail.example.test" << 1143
                                        << QStringLiteral("Connecting to mail.example.test:1143…");
    QTest::newRow("office 365") << int(jobs::SaveTarget::Office365) << "outlook.office365.com" << 993
                                << QStringLiteral("Connecting to outlook.office365.com…");
    QTest::newRow("pst") << int(jobs::SaveTarget::Pst) << "" << 993 << "";
    QTest::newRow("existing store") << int(jobs::SaveTarget::ExistingPst) << "" << 993 << "";
  }
  void startLine() {
    QFETCH(int, target);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, line);
    jobs::SaveRequest request;
    request.target = jobs::SaveTarget(target);
    request.remote.account.host = host.toStdString();
    request.remote.account.port = std::uint16_t(port);
    QCOMPARE(ui::saveStartLine(request), line);
    // Local targets have no start line, so no dialog is built for them.
    if (line.isEmpty()) return;
    // Shown until the job names its first folder.
    Fixture f({});
    f.dialog->setStartLine(line);
    // The timer fires inside run()'s loop; because the event list is empty, the start line is
    // still shown, and releasing the job lets run() return.
    QTimer::singleShot(0, [&] {
      QCOMPARE(f.dialog->folderLineText(), line);
      test::saveScreenshot(f.dialog.get(), QStringLiteral("save_progress_connecting_%1").arg(target));
      f.control->release();
    });
    f.dialog->run();
  }

  void linesAndBarFollowTheJob() {
    const std::string longName(300, 'n');
    // The nullopt folder is expected to show as "Lost&Found", and the item without a subject
    // leaves the previous item line unchanged.
    app::ReportBatch events{app::event::ConvertingFolder{"Inbox"},
                            app::event::ItemSaved{{11, store::ItemClassCode::Mail, "Budget 2027"}},
                            app::event::ProgressStep{4, 20, jobs::Phase::Save},
                            app::event::ItemSaved{{12, store::ItemClassCode::Mail, ""}},
                            app::event::ConvertingFolder{std::nullopt},
                            app::event::ItemSaved{{13, store::ItemClassCode::Contact, "Zoe " + longName}},
                            app::event::ProgressStep{18, 20, jobs::Phase::Save}};
    Fixture f(std::move(events));
    QLabel* folder = nullptr;
    QLabel* item = nullptr;
    QProgressBar* bar = nullptr;
    QStringList folderTexts;
    QTimer::singleShot(0, [&] {
      folder = f.dialog->findChild<QLabel*>("folderLine");
      item = f.dialog->findChild<QLabel*>("itemLine");
      bar = f.dialog->findChild<QProgressBar*>("progressBar");
      // Waits until the last progress step, 18 of 20, has been applied, which is expected to put
      // the bar at 15.
      QTRY_VERIFY(bar->value() == 15);
      folderTexts << folder->text();
      // A long name ends in an ellipsis inside the line; the dialog keeps its width.
      QVERIFY2(item->text().startsWith("Zoe nnn") && item->text().endsWith(QChar(0x2026)), qPrintable(item->text()));
      // The elided text must fit inside the label, and the dialog keeps its width of 460 pixels.
      QVERIFY(item->fontMetrics().horizontalAdvance(item->text()) <= item->width());
      QCOMPARE(f.dialog->width(), 460);
      QVERIFY(f.dialog->cursor().shape() == Qt::BusyCursor);
      // Without the close button hint the title bar has no close box while the save runs.
      QVERIFY(!(f.dialog->windowFlags() & Qt::WindowCloseButtonHint));
      test::saveScreenshot(f.dialog.get(), "save_progress");
      f.control->release();
    });
    const auto summary = f.dialog->run();
    QCOMPARE(folderTexts, QStringList{"Saving mails of folder: Lost&Found"});
    // The item label is read after run() has returned, once the job's end has cleared it.
    QVERIFY(item->text().isEmpty());  // the job's end clears the lines
    QCOMPARE(summary.written, 7u);
    QCOMPARE(summary.outcome, jobs::SaveOutcome::Saved);
    QVERIFY(f.messages.asked.empty());
  }

  void stopAnswered_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes stops") << true;
    QTest::newRow("no goes on") << false;
  }
  // Closing the dialog asks the stop question instead of closing; Yes shows the stopping line and
  // ends Cancelled, No keeps the folder line and ends Saved.
  void stopAnswered() {
    QFETCH(bool, yes);
    Fixture f({app::event::ConvertingFolder{"Inbox"}});
    QTimer::singleShot(0, [&] {
      auto* folder = f.dialog->findChild<QLabel*>("folderLine");
      QTRY_COMPARE(folder->text(), QString("Saving Mails of Folder: Inbox"));
      // The close box is Stop.
      f.dialog->close();
      QVERIFY(f.dialog->isVisible());
      QCOMPARE(f.messages.pending(), 1u);
      QCOMPARE(f.messages.asked.back().stringId, 135);
      QCOMPARE(f.messages.asked.back().buttons, app::Buttons::YesNo);
      f.messages.answerPending(yes ? app::Answer::Yes : app::Answer::No);
      if (yes) {
        QCOMPARE(folder->text(), QString("Wait while stopping process..."));
      } else {
        QCOMPARE(folder->text(), QString("Saving Mails of Folder: Inbox"));
        QVERIFY(f.dialog->isVisible());
        // Only the No branch releases the job here; on Yes the test expects the job to see the
        // stop and end Cancelled.
        f.control->release();
      }
    });
    const auto summary = f.dialog->run();
    QCOMPARE(f.dialog->stopRequested(), yes);
    QCOMPARE(f.control->stopSeen, yes);
    QCOMPARE(summary.outcome, yes ? jobs::SaveOutcome::Cancelled : jobs::SaveOutcome::Saved);
  }

  // The job ends while the stop question is pending; its end answers No, so no stop reaches the
  // job and the save ends Saved.
  void jobEndsDuringTheQuestion() {
    Fixture f({});
    QTimer::singleShot(0, [&] {
      f.dialog->findChild<QPushButton*>("stopButton")->click();
      QCOMPARE(f.messages.pending(), 1u);
      f.control->release();  // the job ends; its end answers the question No
    });
    const auto summary = f.dialog->run();
    QCOMPARE(f.messages.pending(), 0u);
    QVERIFY(!f.dialog->stopRequested());
    QVERIFY(!f.control->stopSeen);
    QCOMPARE(summary.outcome, jobs::SaveOutcome::Saved);
  }

  // Escape is the close box: the stop question, as Stop asks it.
  void escapeAsksToStop() {
    Fixture f({});
    QTimer::singleShot(0, [&] {
      QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
      QVERIFY(f.dialog->isVisible());
      QCOMPARE(f.messages.pending(), 1u);
      QCOMPARE(f.messages.asked.back().stringId, 135);
      f.messages.answerPending(app::Answer::No);
      QVERIFY(f.dialog->isVisible());
      f.control->release();
    });
    const auto summary = f.dialog->run();
    QVERIFY(!f.dialog->stopRequested());
    QCOMPARE(summary.outcome, jobs::SaveOutcome::Saved);
  }
};

QTEST_MAIN(SaveProgressDialogTest)
#include "save_progress_dialog_test.moc"
