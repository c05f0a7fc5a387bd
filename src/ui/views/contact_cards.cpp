/*
 * Turns listed contact and distribution-list records into cards drawn in a wrapping icon-mode
 * list. showFolder keeps only records whose details hold a ContactCard, and ContactCardModel
 * serves each card's title, lines, list flag and node id by role. ContactCardDelegate paints every
 * cell from those roles through its static geometry, titleFont and shownTitle helpers. The view
 * turns a double-click, or Return or Enter on the current card, into openRequested with the node
 * id, and the page hands that node id to openItemPopup with its open context.
 */
#include "ui/views/contact_cards.h"

#include "ui/views/empty_state.h"
#include "ui/views/window_themes.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace qm::ui {

namespace {

// The first `n` characters (code points) of `text`.
QString firstChars(const QString& text, qsizetype n) {
  // toUcs4 joins surrogate pairs into single code points, so counting and cutting here keep a
  // character outside the Basic Multilingual Plane whole; QString::size would count it as two
  // UTF-16 units.
  const QList<uint> points = text.toUcs4();
  // Text of n points or fewer comes back as it is, without a round trip through UCS-4.
  if (points.size() <= n) return text;
  // The cast relies on uint and char32_t both holding one 32-bit code point.
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

// Counts code points, so an emoji counts as 1 where QString::size gives 2.
qsizetype charCount(const QString& text) { return text.toUcs4().size(); }

}  // namespace

QString contactCardTitle(const ContactCardItem& item) { return QString::fromStdString(item.card.title); }

QString contactCardText(const ContactCardItem& item) {
  // The indent is 23 blanks for a list and 12 for a contact; the delegate strips leading blanks
  // again before drawing, so only readers of the raw text see it.
  const QString indent(item.card.distList ? 23 : 12, QLatin1Char(' '));
  QString text;
  // The cap is on indexes, so an empty line among the first kMaxLines still uses up one of the
  // slots even though it adds nothing.
  const std::size_t shown = std::min(item.card.lines.size(), preview::ContactCard::kMaxLines);
  for (std::size_t i = 0; i < shown; ++i) {
    const QString line = QString::fromStdString(item.card.lines[i]);
    if (line.isEmpty()) continue;
    text += indent;
    // Example: a line of 30 characters becomes its first 27 plus "..", 29 in all; a line of
    // exactly 27 stays whole.
    text += charCount(line) <= 27 ? line : firstChars(line, 27) + QStringLiteral("..");
    text += QLatin1Char('\n');
  }
  return text;
}

QString contactCardToolTip(const ContactCardItem& item) {
  // An empty summary gives an empty string, which Qt takes as no tool tip.
  if (item.summary.empty()) return {};
  // Escaping comes before the breaks are replaced, so the inserted <br> tags are not escaped
  // themselves.
  QString escaped = QString::fromStdString(item.summary).toHtmlEscaped();
  // CRLF pairs are replaced before lone LFs, so each pair becomes one break rather than a break
  // after a stray CR.
  escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  // <qt> makes it rich text always, so that what was escaped shows literally.
  return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

// --- Model ------------------------------------------------------------------

ContactCardModel::ContactCardModel(QObject* parent) : QAbstractListModel(parent) {}

void ContactCardModel::setCards(std::vector<ContactCardItem> cards) {
  // A full reset rather than row inserts; anything listening on modelReset, such as EmptyState,
  // refreshes once per call.
  beginResetModel();
  m_cards = std::move(cards);
  endResetModel();
}

int ContactCardModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root has rows.
  return parent.isValid() ? 0 : static_cast<int>(m_cards.size());
}

QVariant ContactCardModel::data(const QModelIndex& index, int role) const {
  // checkIndex turns away an invalid index or a child index, so the vector lookup below only sees
  // this model's rows.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ContactCardItem& card = m_cards[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // Accessible text is the same title, so a screen reader names the card as it is drawn.
      return contactCardTitle(card);
    case Qt::ToolTipRole:
      return contactCardToolTip(card);
    case TitleRole:
      return contactCardTitle(card);
    case LinesRole:
      return contactCardText(card);
    case DistListRole:
      return card.card.distList;
    case NodeRole:
      // Stored as qulonglong, the type the view reads back with value<qulonglong>().
      return QVariant::fromValue<qulonglong>(card.nodeId);
    default:
      return {};
  }
}

// --- Delegate ----------------------------------------------------------------

namespace {

// The picture fits the 260 x 175 cell: centred, it leaves (260 - 255) / 2 = 2 pixels at the left,
// and 2 + 171 = 173 pixels down.
constexpr QSize kPicture{255, 171};
constexpr int kStackOffset = 8;  // how far a list's back card shows
constexpr int kBandTop = 6;
constexpr int kBandHeight = 26;

// The card's face and edge: near white on a light field, a shade above the
// field on a dark one, so that a dark theme shows no white cards.
struct CardColours {
  QColor face;
  QColor edge;
  QColor text;
};
CardColours cardColours(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  // A base lightness of 128 or more counts as a light field and gets fixed face, edge and black
  // text; a dark field gets face and edge mixed from the palette's text and base, and the
  // palette's own text colour.
  if (base.lightness() >= 128) return {QColor(0xF7, 0xF9, 0xFC), QColor(0x7A, 0x8C, 0xA8), Qt::black};
  return {mixedColour(text, base, 0.1), mixedColour(text, base, 0.45), text};
}

// One card of the picture: a rounded card with a coloured band.
void paintCard(QPainter* p, const QRect& c, const QColor& band, const CardColours& colours) {
  QPainterPath path;
  // The half-pixel inset puts the antialiased one-pixel outline on pixel centres, inside c.
  path.addRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p->fillPath(path, colours.face);
  p->setPen(colours.edge);
  p->drawPath(path);
  // The band is inset one pixel at each side so it leaves the outline visible, and starts kBandTop
  // down, below the rounded corners.
  p->fillRect(QRect(c.left() + 1, c.top() + kBandTop, c.width() - 2, kBandHeight), band);
}

}  // namespace

ContactCardDelegate::Geometry ContactCardDelegate::geometry(const QRect& cell, bool distList, const QFont& font) {
  Geometry g;
  // Example: in a cell at x = 0 and 260 wide, the picture runs from x = 2 to x = 256.
  const QRect picture(cell.left() + (cell.width() - kPicture.width()) / 2, cell.top() + 2, kPicture.width(),
                      kPicture.height());
  if (distList) {
    // The back card peeks out above and to the right of the front one.
    g.back = picture.adjusted(kStackOffset, 0, 0, -kStackOffset);
    g.front = picture.adjusted(0, kStackOffset, -kStackOffset, 0);
  } else {
    g.front = picture;
  }
  // The band follows the front card, so a list's band lies 8 pixels lower than a contact's.
  g.band = QRect(g.front.left() + 1, g.front.top() + kBandTop, g.front.width() - 2, kBandHeight);
  // The title is indented past the picture's corner and vertically centred
  // on the band; it never reaches past the front card's band.
  const QFontMetrics fm(font);
  const int indent = distList ? 14 : 10;
  // The height is capped at the band's 26 pixels, so a large title font cannot spill off the band.
  const int height = std::min(fm.height(), g.band.height());
  // Example: a contact's band is 253 wide, so the title box starts 10 in and is 253 - 10 - 8 = 235
  // pixels wide.
  g.title =
      QRect(g.band.left() + indent, g.band.top() + (g.band.height() - height) / 2, g.band.width() - indent - 8, height);
  return g;
}

QFont ContactCardDelegate::titleFont(const QFont& font) {
  QFont title = font;
  title.setBold(true);
  title.setPointSizeF(font.pointSizeF() * 1.2);
  return title;
}

QString ContactCardDelegate::shownTitle(const QString& title, const QFont& font, int width) {
  return QFontMetrics(font).elidedText(title, Qt::ElideRight, width);
}

// Every cell has the same size, matching setUniformItemSizes and the grid set on the view.
QSize ContactCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return kCardSize; }

void ContactCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  const bool distList = index.data(ContactCardModel::DistListRole).toBool();
  const QFont title = titleFont(option.font);
  const Geometry g = geometry(r, distList, title);
  const QColor band = distList ? QColor(0x4A, 0x7A, 0x40) : QColor(0x3A, 0x6E, 0xB4);  // white text at 4.5:1
  p->save();
  // The base fill clears the whole cell first, so the antialiased corners blend into the field.
  p->fillRect(r, option.palette.color(QPalette::Base));
  p->setRenderHint(QPainter::Antialiasing);
  const CardColours colours = cardColours(option.palette);
  // The back card is painted first so the front card covers it; its band is a darker shade of the
  // same colour.
  if (distList) paintCard(p, g.back, band.darker(115), colours);
  paintCard(p, g.front, band, colours);
  // A head and shoulders in the band's colour at the left.
  const QRect person(g.front.left() + 9, g.front.top() + 40, 30, 36);
  p->setPen(Qt::NoPen);
  p->setBrush(band.lighter(150));
  p->drawEllipse(QRect(person.left() + 8, person.top(), 14, 14));
  p->drawChord(QRect(person.left(), person.top() + 16, 30, 30), 0, 180 * 16);
  // Antialiasing is off for the selection frame so its 2-pixel pen lands on whole pixels.
  p->setRenderHint(QPainter::Antialiasing, false);
  if (option.state & QStyle::State_Selected) {
    p->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    p->setBrush(Qt::NoBrush);
    p->drawRect(g.front.adjusted(1, 1, -1, -1));
  }
  p->setFont(title);
  // The title is white on the coloured band in every theme.
  p->setPen(Qt::white);
  p->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
              shownTitle(index.data(ContactCardModel::TitleRole).toString(), title, g.title.width()));
  p->setFont(option.font);
  p->setPen(colours.text);
  const QFontMetrics fm(option.font);
  const int linesTop = g.band.bottom() + 8;
  // The lines start just right of the picture, on a card and on a list's
  // alike; the spaces that indent them in the text are not drawn, so a
  // list's longer indent pushes no line past the card's edge.
  const int linesLeft = person.right() + 8;
  // The lines stop 4 pixels short of the card's right edge, and the clip cuts off any line that
  // falls below the card's bottom.
  const QRect linesRect(linesLeft, linesTop, g.front.right() - 4 - linesLeft, g.front.bottom() - linesTop);
  p->setClipRect(linesRect);
  int y = linesRect.top();
  for (const QString& line : index.data(ContactCardModel::LinesRole).toString().split(QLatin1Char('\n'))) {
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == QLatin1Char(' ')) ++start;
    if (start == line.size()) continue;
    p->drawText(QRect(linesRect.left(), y, linesRect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(line.mid(start), Qt::ElideRight, linesRect.width()));
    y += fm.height();
  }
  // Restoring undoes the pen, brush, font, clip and render hints set above, so the next cell
  // starts from the painter's earlier state.
  p->restore();
}

// --- View ---------------------------------------------------------------------

ContactCardView::ContactCardView(QWidget* parent) : QListView(parent), m_model(this) {
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setFlow(QListView::LeftToRight);
  // Left-to-right flow with wrapping and Adjust fills the cards row by row and rewraps them on
  // every resize.
  setWrapping(true);
  setUniformItemSizes(true);
  setSpacing(5);
  // The grid cell is 5 pixels larger than the card in each direction.
  setGridSize(QSize(ContactCardDelegate::kCardSize.width() + 5, ContactCardDelegate::kCardSize.height() + 5));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new ContactCardDelegate(this));
  setModel(&m_model);
  // EmptyState follows the model the view has when it is built, so it must come after setModel; it
  // is a child of the view.
  new EmptyState(this, QString::fromLatin1(kEmptyFolderText));
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) Q_EMIT openRequested(index.data(ContactCardModel::NodeRole).value<qulonglong>());
  });
}

void ContactCardView::keyPressEvent(QKeyEvent* event) {
  // Return and keypad Enter both open the current card; the event stops here, so the list view
  // never sees it.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    Q_EMIT openRequested(currentIndex().data(ContactCardModel::NodeRole).value<qulonglong>());
    return;
  }
  QListView::keyPressEvent(event);
}

// The view takes the page's parent; the page itself is not a QObject.
ContactCardsPage::ContactCardsPage(QWidget* parent) : m_view(new ContactCardView(parent)) {
  // With m_view as the context, the connection ends when the view is destroyed.
  QObject::connect(m_view, &ContactCardView::openRequested, m_view, [this](std::uint64_t nodeId) { openItem(nodeId); });
}

// The popup is modal over the view's top-level window.
void ContactCardsPage::openItem(std::uint64_t nodeId) { openItemPopup(m_open, nodeId, m_view->window()); }

ContactCardsPage::~ContactCardsPage() {
  // Only a view that no parent owns is deleted here; a parented view is deleted with its parent.
  if (!m_view->parent()) delete m_view;
}

void ContactCardsPage::showFolder(const std::string&, std::span<const preview::ListedRecord> items) {
  std::vector<ContactCardItem> cards;
  cards.reserve(items.size());
  // Records of any other kind are dropped, and the cards keep the listing's order.
  for (const preview::ListedRecord& listed : items)
    if (const auto* card = std::get_if<preview::ContactCard>(&listed.details))
      cards.push_back({listed.item.nodeId, *card, listed.summary});
  showCards(std::move(cards));
}

}  // namespace qm::ui
