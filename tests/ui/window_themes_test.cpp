// The eight themes: every text on its background at least 4.5:1 (WCAG AA),
// computed from each theme's palette and the colours of its style sheet;
// the palette reaches widgets the style sheet never names.
#include <QApplication>
#include <QTreeView>
#include <QtTest>

#include "ui/views/view_icons.h"
#include "ui/views/window_themes.h"

using namespace qm::ui;

class WindowThemesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void contrastRatioIsWcags() {
    QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
    QCOMPARE(contrastRatio(Qt::white, Qt::white), 1.0);
    // #767676 on white is the lightest grey that passes AA.
    QVERIFY(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
    QVERIFY(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
  }

  void everyTextIsReadable_data() {
    QTest::addColumn<int>("theme");
    for (int theme = 0; theme < kWindowThemeCount; ++theme)
      QTest::newRow(qPrintable(themeName(theme))) << theme;
  }
  void everyTextIsReadable() {
    QFETCH(int, theme);
    const auto pairs = themeColourPairs(theme);
    QVERIFY(pairs.size() >= 15);
    for (const ThemeColourPair& pair : pairs) {
      const double ratio = contrastRatio(pair.text, pair.background);
      if (ratio < 4.5)
        QFAIL(qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                             .arg(pair.what, pair.text.name(), pair.background.name())
                             .arg(ratio, 0, 'f', 2)));
    }
  }

  // Every picture the window asks for has a drawing of our own behind it,
  // sharp at the list's and the ribbon's size, whatever theme is installed.
  void everyIconHasOurDrawing() {
    for (const QString& name : viewIconNames()) {
      const QIcon own = ownIcon(name);
      QVERIFY2(!own.isNull(), qPrintable(name));
      for (int size : {kListIconSize, kRibbonIconSize}) {
        const QImage image = own.pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        int opaque = 0;
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x) opaque += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(opaque > size * size / 8, qPrintable(name));
      }
      QVERIFY(!viewIcon(name).isNull());
    }
    QVERIFY(ownIcon(QStringLiteral("no-such-icon")).isNull());
  }

  // The dark themes darken the lists too, not only the ribbon.
  void darkThemesReachTheLists() {
    for (int theme = 0; theme < kWindowThemeCount; ++theme) {
      const QPalette p = themePalette(theme);
      const bool darkBase = p.color(QPalette::Base).lightness() < 128;
      const bool darkWindow = p.color(QPalette::Window).lightness() < 128;
      QCOMPARE(darkBase, themeIsDark(theme));
      QCOMPARE(darkWindow, themeIsDark(theme));
    }
    QApplication::setPalette(themePalette(1));
    QTreeView list;
    QCOMPARE(list.palette().color(QPalette::Base), themePalette(1).color(QPalette::Base));
  }
};

QTEST_MAIN(WindowThemesTest)
#include "window_themes_test.moc"
