// The eight themes: every text on its background at least 4.5:1 (WCAG AA),
// computed from each theme's palette and the colours of its style sheet;
// the palette reaches widgets the style sheet never names.
#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextCharFormat>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <vector>

#include "ui/frame/month_calendar.h"
#include "ui/frame/ribbon.h"
#include "ui/views/item_popup.h"
#include "ui/views/planner_view.h"
#include "ui/views/reading_pane.h"
#include "ui/views/scan_list.h"
#include "ui/views/separator_line.h"
#include "ui/views/view_icons.h"
#include "ui/views/window_themes.h"

using namespace qm::ui;

namespace {

// The share of the picture's outer edge (drawn pixels beside the undrawn
// ones around it) that stands out at 3:1 from the background it is shown
// on: low when part of the picture melts into the background.
double visibleEdge(const QIcon& icon, const QColor& background) {
  const QImage image =
      icon.pixmap(QSize(kRibbonIconSize, kRibbonIconSize), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();
  const auto drawn = [&](int x, int y) { return qAlpha(image.pixel(x, y)) >= 64; };
  // The undrawn pixels reached from the border: the picture's outside.
  std::vector<char> outside(std::size_t(w * h), 0);
  std::vector<QPoint> open;
  const auto reach = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h || outside[std::size_t(y * w + x)] || drawn(x, y)) return;
    outside[std::size_t(y * w + x)] = 1;
    open.emplace_back(x, y);
  };
  for (int i = 0; i < w; ++i) reach(i, 0), reach(i, h - 1);
  for (int i = 0; i < h; ++i) reach(0, i), reach(w - 1, i);
  while (!open.empty()) {
    const QPoint p = open.back();
    open.pop_back();
    reach(p.x() - 1, p.y()), reach(p.x() + 1, p.y()), reach(p.x(), p.y() - 1), reach(p.x(), p.y() + 1);
  }
  const auto out = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h || outside[std::size_t(y * w + x)]; };
  int edge = 0, seen = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!drawn(x, y) || !(out(x - 1, y) || out(x + 1, y) || out(x, y - 1) || out(x, y + 1))) continue;
      ++edge;
      QImage over(1, 1, QImage::Format_ARGB32);
      over.fill(background);
      {
        QPainter painter(&over);
        painter.drawImage(QPoint(0, 0), image, QRect(x, y, 1, 1));
      }
      seen += contrastRatio(over.pixelColor(0, 0), background) >= 3.0;
    }
  return edge ? double(seen) / edge : 0.0;
}

}  // namespace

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

  // The planner paints its own colours, taken from the theme's palette: the
  // same 4.5:1 for its texts, and its paper follows the theme's darkness.
  void plannerTextIsReadable_data() { everyTextIsReadable_data(); }
  void plannerTextIsReadable() {
    QFETCH(int, theme);
    const PlannerColours colours = plannerColours(themePalette(theme));
    for (const PlannerColourPair& pair : plannerColourPairs(colours)) {
      const double ratio = contrastRatio(pair.text, pair.background);
      if (ratio < 4.5)
        QFAIL(qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                             .arg(QString::fromLatin1(pair.what), pair.text.name(), pair.background.name())
                             .arg(ratio, 0, 'f', 2)));
    }
    QCOMPARE(colours.workHours.lightness() < 128, themeIsDark(theme));
    QCOMPARE(colours.days.lightness() < 128, themeIsDark(theme));
  }

  // The month calendar's weekend names stand out from its field in every theme.
  void weekendNamesAreReadable() {
    MonthCalendar calendar;
    for (int theme = 0; theme < kWindowThemeCount; ++theme) {
      calendar.setPalette(themePalette(theme));
      const QColor weekend = calendar.weekdayTextFormat(Qt::Sunday).foreground().color();
      QVERIFY2(contrastRatio(weekend, calendar.palette().color(QPalette::Base)) >= 4.5, qPrintable(themeName(theme)));
      QCOMPARE(calendar.weekdayTextFormat(Qt::Saturday).foreground().color(), weekend);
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

  // A dark drawing on a dark ribbon gets a line round it in the outline
  // colour; on a light ribbon it stays exactly as drawn.
  void faintPicturesAreOutlined() {
    QPixmap square(kRibbonIconSize, kRibbonIconSize);
    square.fill(Qt::transparent);
    {
      QPainter painter(&square);
      painter.fillRect(QRect(8, 8, 16, 16), QColor(0x30, 0x30, 0x34));
    }
    const QIcon drawing(square);
    const QColor dark(0x2d, 0x2d, 0x30), light(0xf0, 0xf0, 0xf0), outline(0xd0, 0xd0, 0xd0);
    QVERIFY(visibleEdge(drawing, dark) < 0.1);
    const QImage outlined = iconOn(drawing, dark, outline).pixmap(kRibbonIconSize, kRibbonIconSize).toImage();
    QCOMPARE(outlined.pixelColor(7, 7), outline);  // the corner's outside, diagonally
    QCOMPARE(outlined.pixelColor(16, 7), outline);
    QCOMPARE(outlined.pixelColor(6, 16).alpha(), 0);  // one pixel wide
    QCOMPARE(outlined.pixelColor(16, 16), QColor(0x30, 0x30, 0x34));
    QCOMPARE(visibleEdge(iconOn(drawing, dark, outline), dark), 1.0);
    const QImage asDrawn = iconOn(drawing, light, outline).pixmap(kRibbonIconSize, kRibbonIconSize).toImage();
    QCOMPARE(asDrawn.convertToFormat(QImage::Format_ARGB32), square.toImage().convertToFormat(QImage::Format_ARGB32));
    QVERIFY(iconOn(QIcon(), dark, outline).isNull());
    // A picture drawn faded as a whole (40%, as a theme's read-mail
    // envelope) is outlined as well.
    QPixmap faded(kRibbonIconSize, kRibbonIconSize);
    faded.fill(Qt::transparent);
    {
      QPainter painter(&faded);
      painter.fillRect(QRect(8, 8, 16, 16), QColor(0xfa, 0xfa, 0xfa, 102));
    }
    QVERIFY(visibleEdge(QIcon(faded), Qt::white) < 0.1);
    QCOMPARE(visibleEdge(iconOn(QIcon(faded), Qt::white, QColor(0x60, 0x60, 0x60)), Qt::white), 1.0);
  }

  // Every picture of the ribbon and its menus keeps its shape in every
  // theme: its edge stands out from the ribbon (the pale-disc Find Message
  // of the dark themes, whose handle vanished, fails this).
  void ribbonPicturesKeepTheirShape_data() { everyTextIsReadable_data(); }
  void ribbonPicturesKeepTheirShape() {
    QFETCH(int, theme);
    const ThemeIconColours colours = themeIconColours(theme);
    QVERIFY(contrastRatio(colours.outline, colours.background) >= 3.0);
    QStringList names{QStringLiteral("go-jump")};
    for (const RibbonCommand& c : ribbonCommands())
      if (c.icon) names << QString::fromLatin1(c.icon);
    QStringList faint;
    for (const QString& name : names) {
      const QIcon shown = iconOn(viewIcon(name), colours.background, colours.outline);
      QVERIFY2(!shown.isNull(), qPrintable(name));
      const double edge = visibleEdge(shown, colours.background);
      if (edge < 0.9) faint << QStringLiteral("%1 (%2 of its edge seen)").arg(name).arg(edge, 0, 'f', 2);
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral(", "))));
  }

  // The lists' item pictures keep their shape on each theme's list
  // background (the desktop theme's read-mail envelope is nearly white).
  void listPicturesKeepTheirShape_data() { everyTextIsReadable_data(); }
  void listPicturesKeepTheirShape() {
    QFETCH(int, theme);
    QApplication::setPalette(themePalette(theme));
    const QColor base = themePalette(theme).color(QPalette::Base);
    using qm::store::ItemClassCode;
    for (auto code : {ItemClassCode::Mail, ItemClassCode::Appointment, ItemClassCode::Contact, ItemClassCode::Journal,
                      ItemClassCode::StickyNote, ItemClassCode::Task})
      for (bool unread : {false, true}) {
        const double edge = visibleEdge(itemTypeIcon(code, unread), base);
        QVERIFY2(edge >= 0.9, qPrintable(QStringLiteral("class %1: %2").arg(int(code)).arg(edge)));
      }
  }

  // A button's picture (the planner's previous and next) is drawn again
  // for each theme's palette.
  void buttonPicturesFollowThePalette() {
    QToolButton button;
    showReadableIcon(&button, QStringLiteral("go-previous"));
    for (int theme : {1, 0, 5, 7}) {
      button.setPalette(themePalette(theme));
      const QColor window = themePalette(theme).color(QPalette::Window);
      const double edge = visibleEdge(button.icon(), window);
      QVERIFY2(edge >= 0.9, qPrintable(QStringLiteral("%1: %2").arg(themeName(theme)).arg(edge)));
    }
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

  // The line between a popup's fields and its body, and between the
  // reading pane's header and its body, stands apart from the page in
  // every theme, as it shows on the screen.
  void separatorsStandOut_data() { everyTextIsReadable_data(); }
  void separatorsStandOut() {
    QFETCH(int, theme);
    const QPalette before = QApplication::palette();
    const QPalette palette = themePalette(theme);
    QApplication::setPalette(palette);
    ItemPopup popup(nullptr, qm::jobs::StoreSession(nullptr), 7, {});
    popup.show();
    popup.jobStarted();
    popup.jobEnded(std::optional<qm::preview::ItemPreview>(qm::preview::JournalPreview{
        "Call", "Phone call", {}, {}, 30, {}, {qm::preview::PreviewBody::Kind::Text, "Notes"}, {}}));
    ReadingPane pane;
    pane.resize(500, 300);
    pane.show();
    qm::preview::MailPreview mail;
    mail.subject = "Hello";
    pane.showPreview(mail, {});
    for (QWidget* line : std::initializer_list<QWidget*>{popup.separator(), pane.separator()}) {
      QVERIFY(line->isVisible());
      QCOMPARE(line->height(), 1);
      const QImage shot = line->window()->grab().toImage();
      const QPoint at = line->mapTo(line->window(), line->rect().center());
      const QColor drawn = shot.pixelColor(at);
      QCOMPARE(drawn.rgb(), separatorColour(palette).rgb());
      const QColor page = palette.color(QPalette::Base);
      QCOMPARE(shot.pixelColor(at + QPoint(0, 4)).rgb(), page.rgb());
      QVERIFY2(contrastRatio(drawn, page) >= 1.5,
               qPrintable(QStringLiteral("%1 on %2").arg(drawn.name(), page.name())));
    }
    QApplication::setPalette(before);
  }

  // Check boxes (the folder tree's and the dialogs') and radio buttons
  // stand out from the list in every theme: frame and mark at least 3:1
  // against the base (WCAG's measure for the parts of a control).
  // Disabled boxes too (a folder tree while a save runs, a dialog's
  // unavailable option): dimmer, but as plain to see.
  void checkBoxesStandOut_data() {
    QTest::addColumn<int>("theme");
    QTest::addColumn<bool>("enabled");
    for (int theme = 0; theme < kWindowThemeCount; ++theme)
      for (bool enabled : {true, false})
        QTest::newRow(qPrintable(themeName(theme) + (enabled ? QString() : QStringLiteral(", disabled"))))
            << theme << enabled;
  }
  void checkBoxesStandOut() {
    QFETCH(int, theme);
    QFETCH(bool, enabled);
    installThemeStyle();
    const QPalette palette = themePalette(theme);
    const QColor base = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Base);
    QTreeView tree;
    for (auto element :
         {QStyle::PE_IndicatorItemViewItemCheck, QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
      for (auto state : {QStyle::State_Off, QStyle::State_On, QStyle::State_NoChange}) {
        if (element == QStyle::PE_IndicatorRadioButton && state == QStyle::State_NoChange) continue;
        QStyleOptionViewItem option;
        option.palette = palette;
        option.rect = QRect(2, 2, 14, 14);
        option.state = QStyle::State_Active | state;
        if (enabled) option.state |= QStyle::State_Enabled;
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
