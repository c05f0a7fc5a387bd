// The eight themes: every text on its background at least 4.5:1 (WCAG AA),
// computed from each theme's palette and the colours of its style sheet;
// the palette reaches widgets the style sheet never names.
#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>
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
    for (int theme = 0; theme < kWindowThemeCount; ++theme) QTest::newRow(qPrintable(themeName(theme))) << theme;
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

  // Check boxes (the folder tree's and the dialogs') stand out from the list
  // in every theme: frame and mark at least 3:1 against the base (WCAG's
  // measure for the parts of a control).
  void checkBoxesStandOut_data() { everyTextIsReadable_data(); }
  void checkBoxesStandOut() {
    QFETCH(int, theme);
    installThemeStyle();
    const QPalette palette = themePalette(theme);
    const QColor base = palette.color(QPalette::Base);
    QTreeView tree;
    for (auto element : {QStyle::PE_IndicatorItemViewItemCheck, QStyle::PE_IndicatorCheckBox}) {
      for (auto state : {QStyle::State_Off, QStyle::State_On, QStyle::State_NoChange}) {
        QStyleOptionViewItem option;
        option.palette = palette;
        option.rect = QRect(2, 2, 14, 14);
        option.state = QStyle::State_Enabled | QStyle::State_Active | state;
        QImage image(18, 18, QImage::Format_ARGB32);
        image.fill(base);
        {
          QPainter painter(&image);
          QApplication::style()->drawPrimitive(element, &option, &painter, &tree);
        }
        double strongest = 1.0;
        int marked = 0;  // pixels inside the frame that differ from the base
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) {
            const double ratio = contrastRatio(image.pixelColor(x, y), base);
            strongest = std::max(strongest, ratio);
            if (x >= 6 && x <= 12 && y >= 6 && y <= 12 && ratio >= 3.0) ++marked;
          }
        const QString what = QStringLiteral("element %1, state %2").arg(int(element)).arg(int(state));
        QVERIFY2(strongest >= 3.0, qPrintable(what + QStringLiteral(": %1:1").arg(strongest, 0, 'f', 2)));
        QVERIFY2((state == QStyle::State_Off) == (marked == 0), qPrintable(what));
      }
    }
  }
};

QTEST_MAIN(WindowThemesTest)
#include "window_themes_test.moc"
