// The program's pictures: the desktop's icon theme by freedesktop names,
// with a set of our own drawings (Qt resources under :/quillmark/icons)
// for every name the theme lacks.  One size per place: 32 px in the ribbon,
// 16 px in trees, lists and buttons beside text.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;

namespace qm::ui {

inline constexpr int kRibbonIconSize = 32;
inline constexpr int kListIconSize = 16;

// The theme's icon of that name, else ours (every name used in the program
// has one of ours).
QIcon viewIcon(const QString& name);
// Our own drawing of that name; null when there is none.
QIcon ownIcon(const QString& name);
// The icon as shown on `background`: wherever the drawing's edge is too
// close to that colour to be seen (under 3:1), a one-pixel line in `outline`
// around it gives the picture its shape back (a dark handle on a dark
// ribbon). Parts that stand out already are left as they are.
QIcon iconOn(const QIcon& icon, const QColor& background, const QColor& outline);
// The named picture as iconOn() draws it on the lists' background of the
// application's palette (pale envelopes of some desktop themes on white).
QIcon listIcon(const QString& name);
// Shows the named picture on `button` as iconOn() draws it for the
// button's palette, again whenever the palette changes (a theme switch).
void showReadableIcon(QAbstractButton* button, const QString& name);
// The names used, for the tests: each has one of our drawings.
QStringList viewIconNames();
// The mark of an item with attachments in every list (the mail lists, the
// task and journal lists, Find Message's hits): a paper clip, drawn here.
QIcon paperClipIcon();

}  // namespace qm::ui
