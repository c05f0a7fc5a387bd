// Dialogs open centred on their window: the frame, with a title bar as tall
// as the window's, centred on the window's frame and kept on the screen.
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include "ui/frame/dialog_placement.h"

using qm::ui::centredDialogGeometry;

namespace {
// The dialog's frame (its area with a title bar as tall as the window's)
// and the window's frame share their centre, to the pixel.
int titleOf(const QWidget& w) { return w.geometry().top() - w.frameGeometry().top(); }
bool centred(const QWidget& dialog, const QWidget& window) {
  const QRect d = dialog.geometry().adjusted(0, -titleOf(window), 0, 0);
  const QRect w = window.frameGeometry();
  return std::abs((2 * d.left() + d.width()) - (2 * w.left() + w.width())) <= 1 &&
         std::abs((2 * d.top() + d.height()) - (2 * w.top() + w.height())) <= 1;
}
QString describe(const QWidget& dialog, const QWidget& window) {
  QString text;
  QDebug(&text) << dialog.geometry() << window.frameGeometry() << window.geometry();
  return text;
}
}  // namespace

class DialogPlacementTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void geometry_data() {
    QTest::addColumn<QRect>("parentFrame");
    QTest::addColumn<int>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1280, 800);
    // A maximised window (no side border, 19 px title): the frame 400x219 is
    // centred, its title bar from y 290.
    QTest::newRow("maximised") << QRect(0, 0, 1280, 800) << 19 << QSize(400, 200) << screen
                               << QRect(440, 309, 400, 200);
    QTest::newRow("no frame known") << QRect(100, 100, 600, 400) << 0 << QSize(200, 100) << screen
                                    << QRect(300, 250, 200, 100);
    // A window at the screen's right edge: the dialog stays on the screen.
    QTest::newRow("kept on screen") << QRect(1000, 500, 600, 400) << 20 << QSize(500, 300) << screen
                                    << QRect(780, 500, 500, 300);
    // Taller than the screen: its title bar stays reachable.
    QTest::newRow("taller than the screen")
        << QRect(0, 0, 1280, 800) << 20 << QSize(300, 900) << screen << QRect(490, 20, 300, 900);
    QTest::newRow("no screen") << QRect(-200, -100, 400, 200) << 10 << QSize(100, 50) << QRect()
                               << QRect(-50, -20, 100, 50);
  }
  void geometry() {
    QFETCH(QRect, parentFrame);
    QFETCH(int, title);
    QFETCH(QSize, size);
    QFETCH(QRect, screen);
    QFETCH(QRect, expected);
    QCOMPARE(centredDialogGeometry(parentFrame, title, size, screen), expected);
  }

  // Installed, every dialog of a shown window opens centred on it, each time
  // it shows.
  void dialogsOpenCentredOnTheirWindow() {
    QMainWindow window;
    qm::ui::DialogPlacement::install(&window);
    const QRect area = window.screen()->availableGeometry();
    window.setGeometry(QRect(area.topLeft() + QPoint(40, 30), QSize(500, 360)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int round = 0; round < 2; ++round) {
      QDialog dialog(&window);
      auto* layout = new QVBoxLayout(&dialog);
      layout->addWidget(new QLabel(QStringLiteral("A dialog"), &dialog));
      dialog.resize(220, 120);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QVERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));
      dialog.hide();
      dialog.move(area.topLeft());
      dialog.show();
      QVERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));
      // The next round's window has moved.
      const QPoint before = window.frameGeometry().topLeft();
      window.move(window.pos() + QPoint(60, 40));
      QTRY_VERIFY(window.frameGeometry().topLeft() != before);
    }
  }

  // The desktop places the main window after the start-up dialog has shown
  // (a window maximised late, a window shown after its dialog): the dialog
  // follows until the user moves it.
  void dialogsFollowTheirWindowUntilMoved() {
    QMainWindow window;
    qm::ui::DialogPlacement::install(&window);
    const QRect area = window.screen()->availableGeometry();
    window.setGeometry(QRect(area.topLeft() + QPoint(10, 10), QSize(300, 200)));
    QDialog dialog(&window);
    dialog.resize(220, 120);
    dialog.show();  // before its window
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));

    window.setGeometry(QRect(area.topLeft() + QPoint(200, 120), QSize(700, 500)));
    QTRY_VERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));
    dialog.resize(300, 160);  // grown by its content
    QTRY_VERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));

    // Dragged by the user: it stays there when the window moves.
    const QPoint dragged = area.topLeft() + QPoint(5, 40);
    dialog.move(dragged);
    QTRY_COMPARE(dialog.pos(), dragged);
    const QPoint before = window.frameGeometry().topLeft();
    window.move(window.pos() + QPoint(50, 30));
    QTRY_VERIFY(window.frameGeometry().topLeft() != before);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.pos(), dragged);

    // Shown again, it is centred and follows once more.
    dialog.hide();
    dialog.show();
    QVERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));
    window.move(window.pos() - QPoint(40, 20));
    QTRY_VERIFY2(centred(dialog, window), qPrintable(describe(dialog, window)));
  }
};

QTEST_MAIN(DialogPlacementTest)
#include "dialog_placement_test.moc"
