// The preview popups: no closing while the job runs, closing once it ended
// with or without a record (by the close box or Escape; Enter never), copy keys do
// nothing; the found-mail popup reads its mail on a job and takes the
// subject as its caption.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/job_runner.h"
#include "jobs/store_session.h"
#include "preview/loaders.h"
#include "support/fixtures.h"
#include "support/screenshot.h"
#include "ui/views/preview_popup.h"
#include "ui/views/reading_pane.h"
#include "ui/views/safe_text_browser.h"

using namespace qm;
using qm::ui::FoundMailPopup;

namespace {

// Builds a mail record with subject, sender and body and turns it into a preview through
// itemPreviewOf, whose optional result is handed straight to jobEnded.
std::optional<preview::ItemPreview> mailWithSubject(const std::string& subject) {
  store::ItemRecord r;
  r.classCode = store::ItemClassCode::Mail;
  auto& e = r.envelope.emplace();
  e.subject = store::SubjectInfo{false, 0, subject};
  e.sentRepresentingName = "Ann";
  e.body = "Body text of the found mail.";
  return preview::itemPreviewOf(r);
}

// Progress sink that drops every report, for StoreSession::open.
struct NoProgress final : jobs::Progress {
  void progress(std::uint64_t, std::uint64_t, jobs::Phase) override {}
};

}  // namespace

class FoundMailPopupTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each case runs twice: once with a job that ends with a mail, once with a job that ends with
  // nothing.
  void closesOnlyOnceTheJobEnded_data() {
    QTest::addColumn<bool>("withRecord");
    QTest::newRow("record") << true;
    QTest::newRow("no record") << false;
  }
  void closesOnlyOnceTheJobEnded() {
    QFETCH(bool, withRecord);
    QTemporaryDir temp;
    // There is no runner and the session is null, so no job starts by itself; the test calls
    // jobStarted and jobEnded by hand for node 9.
    FoundMailPopup popup(nullptr, jobs::StoreSession(nullptr), 9, temp.path().toStdString());
    std::vector<std::string> logged;
    // Collects error reports: a job ending without a record must log exactly one, and a job ending
    // with a record must log none.
    popup.logError = [&](const std::string& text) { logged.push_back(text); };
    popup.show();
    popup.jobStarted();
    QCOMPARE(popup.cursor().shape(), Qt::BusyCursor);
    // While the job runs, close() returns false and Escape is ignored, so the window stays
    // visible.
    QVERIFY(!popup.close());
    QTest::keyClick(&popup, Qt::Key_Escape);
    QVERIFY(popup.isVisible());

    // The subject holds angle brackets, so the title comparison checks that it is taken as literal
    // text and not as markup.
    popup.jobEnded(withRecord ? mailWithSubject("Found <it>") : std::nullopt);
    QVERIFY(!popup.jobRunning());
    QCOMPARE(logged.size(), withRecord ? 0u : 1u);
    if (withRecord) {
      QCOMPARE(popup.windowTitle(), QStringLiteral("Found <it>"));
      QVERIFY(popup.pane()->body()->toPlainText().contains(QStringLiteral("Body text")));
    }
    // Return and Enter are sent to both the popup and its body, and none of them may close it.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(&popup, static_cast<Qt::Key>(key));
      QTest::keyClick(popup.pane()->body(), static_cast<Qt::Key>(key));
      QVERIFY(popup.isVisible());
    }
    // Escape closes it as the close box does.
    QTest::keyClick(popup.pane()->body(), Qt::Key_Escape);
    QVERIFY(!popup.isVisible());
  }

  // Ctrl+C in the body or the subject field must leave the clipboard unchanged, and a right click
  // must not close the popup.
  void copyAndRightButtonDoNothing() {
    QTemporaryDir temp;
    FoundMailPopup popup(nullptr, jobs::StoreSession(nullptr), 9, temp.path().toStdString());
    popup.show();
    popup.jobEnded(mailWithSubject("S"));
    auto* body = popup.pane()->body();
    // Seeds the clipboard with known text, so any copy would show up as a change.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    body->selectAll();
    QVERIFY(body->textCursor().hasSelection());
    QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
    popup.pane()->subjectField()->selectAll();
    QTest::keyClick(popup.pane()->subjectField(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // Without the guard the same keys copy (the check above is not vacuous).
    QLineEdit plain(QStringLiteral("copied"));
    plain.selectAll();
    QTest::keyClick(&plain, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied"));
    // The right click goes to the body's viewport, where a context menu would open.
    QTest::mouseClick(body->viewport(), Qt::RightButton);
    QVERIFY(popup.isVisible());
  }

  void readsARealMailOnAJob() {
    // Real OST fixture; the test skips when it is not present.
    const auto path = test::fixture("ost/aspose-net__SampleOstFile.ost");
    if (path.empty()) QSKIP("real OST fixture not present");
    NoProgress progress;
    jobs::CancelToken cancel;
    auto opened = jobs::StoreSession::open(path, {}, progress, cancel);
    QVERIFY(opened);
    std::optional<jobs::ItemRow> mail;
    // Picks the first readable mail with a subject in a folder named Inbox; break leaves only the
    // inner loop, so a later folder of the same name could replace the pick.
    for (const auto& folder : opened.session->folders()) {
      if (folder.name != "Inbox") continue;
      for (const auto& row : opened.session->rows(folder.nodeId))
        if (row.readable && row.classCode == store::ItemClassCode::Mail && !row.subject.empty()) {
          mail = row;
          break;
        }
    }
    QVERIFY(mail);
    QTemporaryDir temp;
    app::JobRunner runner;
    // With a runner and a real session, the popup starts its read job as soon as it is shown.
    FoundMailPopup popup(&runner, *opened.session, mail->nodeId, temp.path().toStdString());
    QSignalSpy shown(&popup, &ui::PreviewPopup::recordShown);
    popup.show();
    QVERIFY(popup.jobRunning());
    // Waits up to 20 seconds for recordShown, which the popup emits when the job delivers the
    // mail.
    QVERIFY(shown.wait(20000));
    QCOMPARE(popup.windowTitle(), QString::fromStdString(mail->subject));
    QVERIFY(!popup.pane()->body()->toPlainText().trimmed().isEmpty());
    test::saveScreenshot(&popup, QStringLiteral("found_mail_popup"));
    // Once the job has ended, close() succeeds.
    QVERIFY(popup.close());
  }
};

QTEST_MAIN(FoundMailPopupTest)
#include "found_mail_popup_test.moc"
