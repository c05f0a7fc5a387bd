// The window's eight themes (Blue, Black, Silver, Aqua, their flat forms,
// Light): a palette for the whole application and a style sheet for the
// ribbon and the navigation pane, every text on its background readable
// (a contrast of at least 4.5:1).
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <vector>

namespace qm::ui {

inline constexpr int kWindowThemeCount = 8;

QString themeName(int theme);
bool themeIsDark(int theme);
QPalette themePalette(int theme);
// The ribbon's and the navigation pane's style sheet.
QString themeStyleSheet(int theme);

// Each text colour the theme draws on a background, for the contrast check.
struct ThemeColourPair {
  QString what;
  QColor text;
  QColor background;
};
std::vector<ThemeColourPair> themeColourPairs(int theme);

// The ribbon's background, on which its pictures (and the menus') are
// shown, and the line drawn round their parts that would vanish on it.
struct ThemeIconColours {
  QColor background;
  QColor outline;
};
ThemeIconColours themeIconColours(int theme);

// The WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// `a` and `b` mixed, `share` of `a` (0 to 1).
QColor mixedColour(const QColor& a, const QColor& b, double share);

// Makes the application's style draw check boxes (in dialogs and in the
// folder tree) and radio buttons from the palette's text and base colours,
// so that their frame and mark stand out in every theme: the desktop styles draw them from the
// window colour, faint on a dark list.  Installed once; the palette may
// change after.
void installThemeStyle();

// The theme of a first start: a dark one when the desktop prefers dark.
int desktopTheme();

}  // namespace qm::ui
