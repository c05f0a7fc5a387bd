/*
 * Builds the two-frame icon of a frameless tool button: helpStrip paints a 32 x 16 strip of two
 * discs, setFrames cuts it into the normal and hover frames, and applyIcon makes an icon from
 * them. Pressing and releasing swap only the Normal pixmap, so the hover frame also shows while
 * the button is held.
 */
#include "ui/dialogs/hover_button.h"

#include <QPainter>

namespace qm::ui {

namespace {
constexpr int kFrame = 16;

// Paints one 16 x 16 frame starting at x: a disc inset by one pixel on each side (14 x 14), with a
// white bold 11-pixel "?" centred over the whole frame.
void drawDisc(QPainter& painter, int x, const QColor& fill) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(x + 1, 1, kFrame - 2, kFrame - 2));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(x, 0, kFrame, kFrame), Qt::AlignCenter, QStringLiteral("?"));
}
}  // namespace

HoverButton::HoverButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setIconSize(QSize(kFrame, kFrame));
  setToolTip(QStringLiteral("Click here to see details."));
  setFocusPolicy(Qt::NoFocus);
  setFrames(helpStrip());
  connect(this, &QToolButton::pressed, this, [this] { applyIcon(true); });
  connect(this, &QToolButton::released, this, [this] { applyIcon(false); });
}

void HoverButton::setFrames(const QPixmap& strip) {
  m_normal = strip.copy(0, 0, kFrame, kFrame);
  m_hover = strip.copy(kFrame, 0, kFrame, kFrame);
  applyIcon(false);
}

void HoverButton::applyIcon(bool pressed) {
  QIcon icon;
  icon.addPixmap(pressed ? m_hover : m_normal, QIcon::Normal);
  // The Active pixmap is the hover frame in every state; only the Normal one follows the press.
  icon.addPixmap(m_hover, QIcon::Active);
  setIcon(icon);
}

QPixmap HoverButton::helpStrip() {
  QPixmap strip(2 * kFrame, kFrame);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  drawDisc(painter, 0, QColor(0x3b, 0x6e, 0xb4));
  drawDisc(painter, kFrame, QColor(0x2f, 0x9b, 0xff));
  return strip;
}

}  // namespace qm::ui
