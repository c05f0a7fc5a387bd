// The message box: picture by kind, buttons by set, and the answer for each
// way of ending it; job questions one at a time, declined when their job ends.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "support/screenshot.h"
#include "ui/frame/message_box.h"

using namespace qm::app;
using qm::ui::MessageBox;

namespace {
// The four ways a test ends a box: the first button, the cancel button, the Escape key, or closing
// the window.
enum class End { Ok, Cancel, Escape, Close };
}
// Registers End with the meta-type system so QTest::addColumn<End> and QFETCH can carry it; the
// macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(End)

class MessageBoxTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Builds one row for every kind 0 to 5, button set and way of ending, with the answer expected.
  // The Ok set answers Ok however it ends. OkCancel and ContinueAbort give Ok for the first button
  // and Cancel for anything else. YesNo gives Yes for the first button and No otherwise. For
  // example, kind 2, yesno, esc expects Answer::No. That makes 6 × (3 + 4 + 4 + 4) = 90 rows.
  void answers_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("answer");
    const struct {
      Buttons b;
      const char* name;
    } sets[] = {{Buttons::Ok, "ok"},
                {Buttons::OkCancel, "okcancel"},
                {Buttons::YesNo, "yesno"},
                {Buttons::ContinueAbort, "continueabort"}};
    const struct {
      End e;
      const char* name;
    } ends[] = {{End::Ok, "ok"}, {End::Cancel, "cancel"}, {End::Escape, "esc"}, {End::Close, "close"}};
    // Kinds 0 and 5 lie outside the range that shows a picture, so their rows check that it stays
    // hidden.
    for (int kind = 0; kind <= 5; ++kind)
      for (const auto& s : sets)
        for (const auto& e : ends) {
          // The Ok set has only its single button, so a Cancel click would have no target and
          // leaves just three ends for that set.
          if (s.b == Buttons::Ok && e.e == End::Cancel) continue;  // no such button
          // This default stays for the Ok set, so Escape and Close there still expect Ok.
          Answer a = Answer::Ok;
          if (s.b == Buttons::OkCancel || s.b == Buttons::ContinueAbort)
            a = e.e == End::Ok ? Answer::Ok : Answer::Cancel;
          if (s.b == Buttons::YesNo) a = e.e == End::Ok ? Answer::Yes : Answer::No;
          QTest::addRow("kind%d-%s-%s", kind, s.name, e.name) << kind << int(s.b) << e.e << int(a);
        }
  }
  // Opens the box and checks its picture and buttons. It saves screenshots for chosen rows, ends
  // the box the row's way, then checks that the box is hidden and what answer() returns.
  void answers() {
    QFETCH(int, kind);
    QFETCH(int, buttons);
    QFETCH(End, end);
    QFETCH(int, answer);
    const auto set = static_cast<Buttons>(buttons);
    MessageBox box({0, "Do you want to stop the current process?", static_cast<IconKind>(kind), set});
    box.open();
    // Waiting until the window is exposed makes the isVisible checks below reflect the real
    // window, not a widget that is still pending.
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    auto* picture = box.findChild<QLabel*>("messagePicture");
    QVERIFY(picture);
    // A picture is shown only for kinds 1 to 4.
    QCOMPARE(picture->isVisible(), kind >= 1 && kind <= 4);
    auto* single = box.findChild<QPushButton*>("singleOkButton");
    auto* ok = box.findChild<QPushButton*>("okButton");
    auto* cancel = box.findChild<QPushButton*>("cancelButton");
    // Buttons are found by object name. The Ok set has singleOkButton and neither okButton nor
    // cancelButton. Every other set has the pair, with captions chosen by the set.
    if (set == Buttons::Ok) {
      QVERIFY(single && single->isVisible() && !ok && !cancel);
    } else {
      QVERIFY(!single && ok && cancel);
      // For example, ContinueAbort must caption okButton "Continue" and cancelButton "Abort".
      const QStringList captions = set == Buttons::YesNo           ? QStringList{"Yes", "No"}
                                   : set == Buttons::ContinueAbort ? QStringList{"Continue", "Abort"}
                                                                   : QStringList{"OK", "Cancel"};
      QCOMPARE(QStringList({ok->text(), cancel->text()}), captions);
    }
    // Screenshots come only from rows that end with Ok, so each picture is saved once rather than
    // once per way of ending. The Ok set saves one per kind.
    if (end == End::Ok && buttons == int(Buttons::OkCancel) && kind == 2)
      qm::test::saveScreenshot(&box, "message-box-question");
    if (end == End::Ok && buttons == int(Buttons::ContinueAbort) && kind == 3)
      qm::test::saveScreenshot(&box, "message-box-continue-abort");
    if (end == End::Ok && buttons == int(Buttons::Ok))
      qm::test::saveScreenshot(&box, QStringLiteral("message-box-kind%1").arg(kind));

    switch (end) {
      case End::Ok:
        // In the Ok set, okButton is null, so the single button is clicked instead.
        QTest::mouseClick(set == Buttons::Ok ? single : ok, Qt::LeftButton);
        break;
      case End::Cancel:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
      case End::Escape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
      case End::Close:
        box.close();
        break;
    }
    // Whichever way it ended, the box must be hidden and must hold the mapped answer.
    QVERIFY(!box.isVisible());
    QCOMPARE(int(box.answer()), answer);
  }

  // With PlainText format, markup in the message is shown as the literal characters instead of
  // bold text.
  void textIsPlain() {
    MessageBox box({0, "<b>x</b>", IconKind::Error, Buttons::Ok});
    auto* text = box.findChild<QLabel*>("messageText");
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QCOMPARE(text->text(), QStringLiteral("<b>x</b>"));
  }

  // Only the first question asked is shown. Ending a job whose question still waits calls its
  // callback at once with Cancel, the negative answer of its OkCancel set. Ending the job whose
  // box is open answers No, the negative of YesNo. QTRY_COMPARE lets that answer arrive after
  // event processing.
  void jobQuestionsOneAtATimeAndClosedWithTheirJob() {
    qm::ui::DialogMessageService service;
    std::vector<std::pair<int, Answer>> answers;
    service.askFor(1, {0, "first", IconKind::Question, Buttons::YesNo}, [&](Answer a) { answers.push_back({1, a}); });
    service.askFor(2, {0, "second", IconKind::Question, Buttons::OkCancel}, [&](Answer a) {
      answers.push_back({2, a});
    });
    QVERIFY(service.openBox());
    QCOMPARE(service.openBox()->message().text, std::string("first"));
    // The second job ends while its question waits: declined, never shown.
    service.closeFor(2);
    QCOMPARE(answers.size(), std::size_t{1});
    QCOMPARE(answers[0], std::make_pair(2, Answer::Cancel));
    // The first job ends with its box open: the box closes answering No.
    service.closeFor(1);
    QTRY_COMPARE(answers.size(), std::size_t{2});
    QCOMPARE(answers[1], std::make_pair(1, Answer::No));
    // No box takes over afterwards, because the second question was dropped before it was ever
    // shown.
    QVERIFY(!service.openBox());
  }

  // Ending some other job leaves job 7's box open and its callback uncalled. The okButton of a
  // YesNo box then answers Yes.
  void anotherJobsBoxStaysOpen() {
    qm::ui::DialogMessageService service;
    std::optional<Answer> got;
    service.askFor(7, {0, "question", IconKind::Question, Buttons::YesNo}, [&](Answer a) { got = a; });
    service.closeFor(8);
    QVERIFY(service.openBox());
    QVERIFY(!got);
    QTest::mouseClick(service.openBox()->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QTRY_VERIFY(got.has_value());
    QCOMPARE(*got, Answer::Yes);
  }

  // A box is a dialog of the window, or of the dialog open over it (so it
  // stays above that dialog), of one size, with a close box and nothing to
  // minimise or maximise.  A dialog that goes takes its box, unanswered.
  void boxBelongsToTheWindowOrItsDialog() {
    QWidget window;
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qm::ui::DialogMessageService service;
    service.setWindow(&window);
    // With no dialog open, the window itself is the parent.
    QCOMPARE(service.boxParent(), &window);

    auto* dialog = new QDialog(&window);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Once a dialog is open over the window, boxParent follows it.
    QCOMPARE(service.boxParent(), dialog);
    std::optional<Answer> got;
    service.askFor(3, {0, "question", IconKind::Question, Buttons::OkCancel}, [&](Answer a) { got = a; });
    MessageBox* box = service.openBox();
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // The box's parent is the dialog, yet the box is still a window of its own.
    QCOMPARE(box->parentWidget(), dialog);
    QVERIFY(box->isWindow());
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // A fixed size: minimum equals maximum, and the box has that size.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    QCOMPARE(box->size(), box->minimumSize());

    // Deleting the dialog deletes the box with it. The service then has no open box, the OkCancel
    // callback still receives Cancel, and the parent falls back to the window.
    delete dialog;
    QVERIFY(!service.openBox());
    QCOMPARE(got, std::optional<Answer>(Answer::Cancel));
    QCOMPARE(service.boxParent(), &window);
  }
};

// QTEST_MAIN creates a QApplication, which the widgets shown here need.
QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
