/*
 * Turns a theme number into the colours the window is drawn in: one row of `kThemes` per theme,
 * read through `look()`, feeds a whole-application palette, the ribbon and navigation-pane style
 * sheet, the list of text/background pairs checked for contrast, and the ribbon's icon colours.
 * `ThemeStyle` wraps the desktop's own style and redraws only check boxes and radio buttons,
 * taking their colours from whatever palette the option carries, so a palette set later is picked
 * up without reinstalling the style. `desktopTheme()` picks the first theme from the desktop's
 * light or dark preference. The WCAG luminance helpers serve both the contrast pairs and, through
 * `contrastRatio`, the icon outlining elsewhere.
 */
#include "ui/views/window_themes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <array>
#include <cmath>

namespace qm::ui {

namespace {

// One theme's fixed colours, in the order the initialisers of `kThemes` give them; `dark` selects
// the dark variants of the derived palette colours, and `flat` drops the ribbon's gradient.
struct ThemeLook {
  const char* name;
  bool dark;
  bool flat;
  QColor ribbon;      // the ribbon's and the navigation pane's background
  QColor accent;      // selected tab and buttons, the selection in lists
  QColor onAccent;    // text on the accent
  QColor ribbonText;  // text on the ribbon
  QColor window;      // dialogs, panes, the status bar
  QColor base;        // lists, editors, the reading pane
  QColor alternate;   // alternate rows, the planner's days in the month calendar
  QColor text;        // text in lists and on the window
  QColor muted;       // placeholders, other months' days
  QColor link;
};

// Blue, Black, Silver, Aqua, then the flat forms of the first three, then Light.
const std::array<ThemeLook, kWindowThemeCount> kThemes{{
    {"Blue", false, false, QColor(0xd5, 0xe4, 0xf7), QColor(0x2b, 0x57, 0x9a), QColor(0xff, 0xff, 0xff),
     QColor(0x15, 0x42, 0x8b), QColor(0xe9, 0xf0, 0xfa), QColor(0xff, 0xff, 0xff), QColor(0xf2, 0xf6, 0xfc),
     QColor(0x1b, 0x1b, 0x1b), QColor(0x5f, 0x63, 0x68), QColor(0x0b, 0x57, 0xa4)},
    {"Black", true, false, QColor(0x3c, 0x3f, 0x45), QColor(0xf0, 0xa0, 0x30), QColor(0x1a, 0x1a, 0x1a),
     QColor(0xf2, 0xf2, 0xf2), QColor(0x2f, 0x31, 0x36), QColor(0x24, 0x26, 0x2a), QColor(0x2d, 0x30, 0x35),
     QColor(0xec, 0xec, 0xec), QColor(0xa8, 0xab, 0xb0), QColor(0x8c, 0xc4, 0xff)},
    {"Silver", false, false, QColor(0xe6, 0xe8, 0xed), QColor(0x55, 0x5d, 0x6d), QColor(0xff, 0xff, 0xff),
     QColor(0x30, 0x34, 0x3c), QColor(0xec, 0xee, 0xf2), QColor(0xff, 0xff, 0xff), QColor(0xf4, 0xf5, 0xf7),
     QColor(0x1e, 0x20, 0x24), QColor(0x5f, 0x63, 0x68), QColor(0x0b, 0x57, 0xa4)},
    {"Aqua", false, false, QColor(0xd3, 0xec, 0xf1), QColor(0x15, 0x6b, 0x7a), QColor(0xff, 0xff, 0xff),
     QColor(0x0e, 0x46, 0x50), QColor(0xe6, 0xf3, 0xf6), QColor(0xff, 0xff, 0xff), QColor(0xef, 0xf8, 0xfa),
     QColor(0x1b, 0x1b, 0x1b), QColor(0x5a, 0x64, 0x66), QColor(0x0b, 0x5c, 0x8a)},
    {"Blue Flat", false, true, QColor(0xe4, 0xee, 0xfb), QColor(0x2b, 0x57, 0x9a), QColor(0xff, 0xff, 0xff),
     QColor(0x15, 0x42, 0x8b), QColor(0xf0, 0xf5, 0xfc), QColor(0xff, 0xff, 0xff), QColor(0xf4, 0xf7, 0xfc),
     QColor(0x1b, 0x1b, 0x1b), QColor(0x5f, 0x63, 0x68), QColor(0x0b, 0x57, 0xa4)},
    {"Black Flat", true, true, QColor(0x2d, 0x2d, 0x30), QColor(0x4a, 0xa3, 0xf0), QColor(0x10, 0x10, 0x10),
     QColor(0xee, 0xee, 0xee), QColor(0x25, 0x25, 0x26), QColor(0x1e, 0x1e, 0x1e), QColor(0x27, 0x27, 0x29),
     QColor(0xe8, 0xe8, 0xe8), QColor(0xa6, 0xa6, 0xa6), QColor(0x8c, 0xc4, 0xff)},
    {"Silver Flat", false, true, QColor(0xf0, 0xf1, 0xf3), QColor(0x4f, 0x58, 0x68), QColor(0xff, 0xff, 0xff),
     QColor(0x26, 0x29, 0x30), QColor(0xf3, 0xf4, 0xf6), QColor(0xff, 0xff, 0xff), QColor(0xf6, 0xf7, 0xf8),
     QColor(0x1e, 0x20, 0x24), QColor(0x5f, 0x63, 0x68), QColor(0x0b, 0x57, 0xa4)},
    {"Light", false, true, QColor(0xff, 0xff, 0xff), QColor(0x1d, 0x6a, 0xb8), QColor(0xff, 0xff, 0xff),
     QColor(0x20, 0x20, 0x20), QColor(0xf5, 0xf5, 0xf5), QColor(0xff, 0xff, 0xff), QColor(0xf7, 0xf7, 0xf7),
     QColor(0x1b, 0x1b, 0x1b), QColor(0x60, 0x60, 0x60), QColor(0x0b, 0x57, 0xa4)},
}};

// Any number outside 0 to 7 falls back to the first row (Blue), so -1 or 8 give Blue rather than
// reading past the array.
const ThemeLook& look(int theme) {
  return kThemes[static_cast<std::size_t>(theme >= 0 && theme < kWindowThemeCount ? theme : 0)];
}

// The ribbon's gradient stops (the flat themes have none).
QColor ribbonLight(const ThemeLook& t) { return t.flat ? t.ribbon : t.ribbon.lighter(106); }
// `lighter(106)` and `darker(104)` scale the colour's value by 6% up and about 4% down; for flat
// themes both stops are the ribbon colour itself, so the style sheet's gradient draws a single
// colour.
QColor ribbonDark(const ThemeLook& t) { return t.flat ? t.ribbon : t.ribbon.darker(104); }

double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Relative luminance with the WCAG weights: white gives 1, black 0, and green counts about ten
// times as much as blue.
double luminance(const QColor& c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Linear mix per channel, alpha dropped: share 1 gives `a`, share 0 gives `b`, and mixing black
// into white at 0.62 gives a grey of 0.38 in each channel.
QColor mixed(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * share + b.redF() * (1 - share)),
                          static_cast<float>(a.greenF() * share + b.greenF() * (1 - share)),
                          static_cast<float>(a.blueF() * share + b.blueF() * (1 - share)));
}

// What a check box and a radio button share: the colours of the option's
// state and the square they are drawn in.  The frame is the text colour
// softened towards the base; focus draws it in the accent.  A disabled
// indicator is drawn in the disabled text colour itself: that colour is
// already dimmed, softening it again would lose it on light bases.
struct Indicator {
  // `base` fills the indicator and `text` draws its mark; both come from the option's colour
  // group, not from the widget.
  QColor base, text, frame;
  // The shorter edge of the option's rectangle, so the indicator is always square.
  int side = 0;
  // The square centred in the option's rectangle, moved half a pixel and one pixel smaller so that
  // a one-pixel pen falls on whole pixels and stays inside the rectangle: a 20×16 rectangle at
  // (0,0) gives side 16 and a square at (2.5, 0.5) of 15×15.
  QRectF square;
};

// Chooses the colour group from the state: Disabled whenever the option is not enabled, whatever
// else is set, then Active or Inactive by window activity.
Indicator indicatorOf(const QStyleOption& option) {
  const QPalette& palette = option.palette;
  const bool enabled = option.state & QStyle::State_Enabled;
  const QPalette::ColorGroup group = !enabled                                ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
  Indicator in;
  in.base = palette.color(group, QPalette::Base);
  in.text = palette.color(group, QPalette::Text);
  // Focus wins only while enabled; a disabled frame takes the Disabled group's text colour
  // unmixed, which `themePalette` sets to the theme's muted colour.
  in.frame = (option.state & QStyle::State_HasFocus) && enabled ? palette.color(group, QPalette::Highlight)
             : enabled                                          ? mixed(in.text, in.base, 0.62)
                                                                : in.text;
  in.side = std::min(option.rect.width(), option.rect.height());
  in.square = QRectF(option.rect.x() + (option.rect.width() - in.side) / 2.0 + 0.5,
                     option.rect.y() + (option.rect.height() - in.side) / 2.0 + 0.5, in.side - 1.0, in.side - 1.0);
  return in;
}

// Starts an indicator: its frame and its fill (darker while pressed).
void beginIndicator(const QStyleOption& option, const Indicator& in, QPainter& painter) {
  // Saves the painter state without restoring it: each draw function must call `painter.restore()`
  // after drawing, or the pen, brush and antialiasing leak into the caller's later painting.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(in.frame, 1.0));
  // While pressed the fill takes 15% of the text colour, a slight darkening on light bases and
  // lightening on dark ones.
  painter.setBrush((option.state & QStyle::State_Sunken) ? mixed(in.text, in.base, 0.15) : in.base);
}

// A check box: a rounded square with a tick, or a bar when partly checked.
void drawCheckBox(const QStyleOption& option, QPainter& painter) {
  const Indicator in = indicatorOf(option);
  const QRectF& box = in.square;
  beginIndicator(option, in, painter);
  painter.drawRoundedRect(box, 2.0, 2.0);
  // The partly-checked state is tested before `State_On`, so an option carrying both shows the
  // middle mark, not a tick.
  if (option.state & QStyle::State_NoChange) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(in.text);
    // The mark is inset by 28% of the side on every edge: for side 16 that is 4.48 each way,
    // leaving a filled square about 6 px wide in the 15 px box.
    const double inset = in.side * 0.28;
    painter.drawRect(box.adjusted(inset, inset, -inset, -inset));
  } else if (option.state & QStyle::State_On) {
    QPainterPath mark;
    // The tick's three points are fractions of the box, so it scales with the indicator: down-left
    // to the bottom of the V near (0.42, 0.74), then up to the top right.
    mark.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
    mark.lineTo(box.left() + box.width() * 0.79, box.top() + box.height() * 0.27);
    // Pen width grows as a sixteenth of... an eighth of the side with a floor of 1.5: side 16
    // gives 2.0, side 10 stays at 1.5.
    painter.setPen(QPen(in.text, std::max(1.5, in.side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
  }
  // Pairs with the `save()` in `beginIndicator`.
  painter.restore();
}

// A radio button: round, with a dot for the chosen one.
void drawRadioButton(const QStyleOption& option, QPainter& painter) {
  const Indicator in = indicatorOf(option);
  beginIndicator(option, in, painter);
  painter.drawEllipse(in.square);
  if (option.state & QStyle::State_On) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(in.text);
    // The dot is inset by 27% of the side on each edge, so for side 16 it is about 6.4 px across.
    const double inset = in.side * 0.27;
    painter.drawEllipse(in.square.adjusted(inset, inset, -inset, -inset));
  }
  // Pairs with the `save()` in `beginIndicator`.
  painter.restore();
}

// Proxies the application's previous style, so everything but the two indicators keeps the
// desktop's look.
class ThemeStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Item views' boxes come here as well: the desktop styles draw them as
    // a check box.
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) && option && painter) {
      drawCheckBox(*option, *painter);
      return;
    }
    if (element == PE_IndicatorRadioButton && option && painter) {
      drawRadioButton(*option, *painter);
      return;
    }
    // Every other element, and the indicators when option or painter is null, are drawn by the
    // proxied style.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

// Does nothing outside a widget application (a `QGuiApplication` alone has no widget style), and
// does not wrap a `ThemeStyle` in another when called twice.
void installThemeStyle() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<ThemeStyle*>(QApplication::style())) return;
  // The new proxy creates a fresh base style from the current style's name;
  // `QApplication::setStyle` takes ownership of the proxy.
  QApplication::setStyle(new ThemeStyle(QApplication::style()->name()));
}

QString themeName(int theme) { return QString::fromLatin1(look(theme).name); }
bool themeIsDark(int theme) { return look(theme).dark; }

// Builds the palette from scratch: every role is first given the same colour in all three groups,
// then the disabled text roles are dimmed to the theme's muted colour.
QPalette themePalette(int theme) {
  const ThemeLook& t = look(theme);
  QPalette p;
  // The button colour is the window colour lifted 30% in dark themes and only 3% in light ones, so
  // buttons stay just distinguishable from the window.
  const QColor button = t.dark ? t.window.lighter(130) : t.window.lighter(103);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, t.window);
    p.setColor(group, QPalette::WindowText, t.text);
    p.setColor(group, QPalette::Base, t.base);
    p.setColor(group, QPalette::AlternateBase, t.alternate);
    p.setColor(group, QPalette::Text, t.text);
    p.setColor(group, QPalette::Button, button);
    p.setColor(group, QPalette::ButtonText, t.text);
    // Used for warning text, and checked against the window colour in `themeColourPairs`.
    p.setColor(group, QPalette::BrightText, t.dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20));
    p.setColor(group, QPalette::Highlight, t.accent);
    p.setColor(group, QPalette::HighlightedText, t.onAccent);
    p.setColor(group, QPalette::ToolTipBase, t.dark ? t.window.lighter(150) : QColor(0xff, 0xff, 0xe8));
    p.setColor(group, QPalette::ToolTipText, t.text);
    p.setColor(group, QPalette::PlaceholderText, t.muted);
    p.setColor(group, QPalette::Link, t.link);
    p.setColor(group, QPalette::LinkVisited, t.link);
    p.setColor(group, QPalette::Light, t.dark ? button.lighter(150) : QColor(Qt::white));
    p.setColor(group, QPalette::Midlight, t.dark ? button.lighter(120) : button.darker(105));
    p.setColor(group, QPalette::Mid, t.dark ? button.darker(130) : button.darker(130));
    p.setColor(group, QPalette::Dark, t.dark ? button.darker(180) : button.darker(160));
    p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
  }
  // Unavailable commands: readable, but plainly dimmer than the rest.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, t.muted);
  p.setColor(QPalette::Inactive, QPalette::Highlight, t.accent);
  return p;
}

// Placeholders: %1 ribbon, %2 and %3 the gradient's top and bottom, %4 accent, %5 ribbon text, %6
// text on the accent, %7 the hover tint.
QString themeStyleSheet(int theme) {
  const ThemeLook& t = look(theme);
  const QString ribbon = t.ribbon.name();
  const QString light = ribbonLight(t).name();
  const QString dark = ribbonDark(t).name();
  const QString accent = t.accent.name();
  const QString text = t.ribbonText.name();
  const QString onAccent = t.onAccent.name();
  // The hover tint is translucent, so it lightens a dark ribbon or darkens a light one whatever
  // colour lies under it.
  const QString hover = t.dark ? QStringLiteral("rgba(255,255,255,40)") : QStringLiteral("rgba(0,0,0,22)");
  // The multi-argument `arg` fills %1 to %7 in one pass, so a colour name can never be read as a
  // further placeholder.
  return QStringLiteral(
             "QTabWidget#ribbon::pane { border: 1px solid %4; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
             "stop:0 %2, stop:1 %3); }"
             "QTabWidget#ribbon QToolBar { background: transparent; border: none; }"
             "QTabWidget#ribbon QToolButton { color: %5; background: transparent; padding: 2px 6px; border: 1px solid "
             "transparent; border-radius: 3px; }"
             "QTabWidget#ribbon QToolButton:hover { background: %7; border: 1px solid %4; }"
             "QTabWidget#ribbon QToolButton:checked, QTabWidget#ribbon QToolButton:pressed { background: %4; color: "
             "%6; }"
             "QTabWidget#ribbon QTabBar::tab { background: %1; color: %5; padding: 4px 14px; border: 1px solid "
             "transparent; }"
             "QTabWidget#ribbon QTabBar::tab:selected { background: %2; border: 1px solid %4; border-bottom: none; }"
             "QWidget#ribbonArea { background: %1; }"
             "QTabWidget#ribbon QToolButton#mainMenuButton { background: %4; color: %6; font-weight: bold; padding: "
             "4px 12px; "
             "border: none; }"
             "QTabWidget#ribbon QToolButton#mainMenuButton:hover, QTabWidget#ribbon QToolButton#mainMenuButton:pressed "
             "{ background: %4; color: %6; "
             "border: 1px solid %5; }"
             "QToolButton#mainMenuButton::menu-indicator, QToolButton#styleButton::menu-indicator { image: none; }"
             "QTabWidget#ribbon QToolButton#styleButton { background: %1; color: %5; padding: 4px 10px; border: none; }"
             "QTabWidget#ribbon QToolButton#styleButton:hover { border: 1px solid %4; }"
             "QDockWidget#navigationPane QWidget#navigationButtons, QDockWidget#navigationPane "
             "QWidget#navigationSmallButtons { background: %1; }"
             "QDockWidget#navigationPane QWidget#navigationButtons QToolButton { text-align: left; padding: 1px 5px; "
             "color: %5; background: %2; border: 1px solid %3; }"
             "QDockWidget#navigationPane QToolButton:hover { border: 1px solid %4; }"
             "QDockWidget#navigationPane QToolButton:checked { background: %4; color: %6; }"
             "QLabel.folderListCaption { font-weight: bold; }")
      .arg(ribbon, light, dark, accent, text, onAccent, hover);
}

// Lists each text/background pairing the theme produces, taken from the same palette and look the
// window uses, so a contrast check of these pairs checks what is actually drawn.
std::vector<ThemeColourPair> themeColourPairs(int theme) {
  const ThemeLook& t = look(theme);
  const QPalette p = themePalette(theme);
  std::vector<ThemeColourPair> pairs;
  auto add = [&pairs](const char* what, const QColor& text, const QColor& background) {
    pairs.push_back({QString::fromLatin1(what), text, background});
  };
  const QPalette::ColorGroup active = QPalette::Active;
  add("window text", p.color(active, QPalette::WindowText), p.color(active, QPalette::Window));
  add("list text", p.color(active, QPalette::Text), p.color(active, QPalette::Base));
  add("alternate row text", p.color(active, QPalette::Text), p.color(active, QPalette::AlternateBase));
  add("button text", p.color(active, QPalette::ButtonText), p.color(active, QPalette::Button));
  add("selected text", p.color(active, QPalette::HighlightedText), p.color(active, QPalette::Highlight));
  add("inactive selected text", p.color(QPalette::Inactive, QPalette::HighlightedText),
      p.color(QPalette::Inactive, QPalette::Highlight));
  add("tool tip", p.color(active, QPalette::ToolTipText), p.color(active, QPalette::ToolTipBase));
  add("placeholder", p.color(active, QPalette::PlaceholderText), p.color(active, QPalette::Base));
  add("link", p.color(active, QPalette::Link), p.color(active, QPalette::Base));
  add("warning text", p.color(active, QPalette::BrightText), p.color(active, QPalette::Window));
  // The ribbon's pairs come from the theme row directly, because the ribbon colours live only in
  // the style sheet, not in the palette.
  add("ribbon tab", t.ribbonText, t.ribbon);
  add("ribbon, top", t.ribbonText, ribbonLight(t));
  add("ribbon, bottom", t.ribbonText, ribbonDark(t));
  add("checked ribbon command", t.onAccent, t.accent);
  add("Main Menu", t.onAccent, t.accent);
  add("page button", t.ribbonText, ribbonLight(t));
  add("checked page button", t.onAccent, t.accent);
  return pairs;
}

// The outline is the ribbon text with 20% of the ribbon mixed in, a little softer than the text
// but on the same side of the background.
ThemeIconColours themeIconColours(int theme) {
  const ThemeLook& t = look(theme);
  return {t.ribbon, mixed(t.ribbonText, t.ribbon, 0.8)};
}

QColor mixedColour(const QColor& a, const QColor& b, double share) { return mixed(a, b, share); }

// The ratio is symmetric in its arguments: white on black gives (1 + 0.05) / (0 + 0.05) = 21, and
// equal colours give 1.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Asks, in order, Qt's colour scheme (where this Qt has it), then the `GTK_THEME` variable, then
// the lightness of the current palette's window colour, and returns theme 0 for light or 5 for
// dark.
int desktopTheme() {
  constexpr int kLight = 0;  // Blue
  constexpr int kDark = 5;   // Black Flat
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // An unknown scheme falls through to the later tests instead of deciding here.
  switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
      return kDark;
    case Qt::ColorScheme::Light:
      return kLight;
    default:
      break;
  }
#endif
  // GTK desktops name a dark variant in GTK_THEME ("Adwaita:dark").
  const QByteArray gtk = qgetenv("GTK_THEME");
  // Only the suffix is tested, so "Adwaita:dark" and "Adwaita-dark" both choose the dark theme.
  if (gtk.endsWith(":dark") || gtk.endsWith("-dark")) return kDark;
  // Else the desktop's own window colour, before any theme of ours is applied.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? kDark : kLight;
}

}  // namespace qm::ui
