#include "ui/views/contact_cards.h"

#include <QPainter>
#include <QPainterPath>

namespace qm::ui {

namespace {

// The first `n` characters (code points) of `text`.
QString firstChars(const QString& text, qsizetype n) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= n) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

qsizetype charCount(const QString& text) { return text.toUcs4().size(); }

}  // namespace

QString contactCardTitle(const ContactCard& card) {
  const qsizetype whole = card.distList ? 7 : 10;
  const qsizetype cut = card.distList ? 7 : 8;
  const QString name = charCount(card.name) <= whole ? card.name : firstChars(card.name, cut);
  return QStringLiteral("\n") + QString(card.distList ? 11 : 8, QLatin1Char(' ')) + name;
}

QString contactCardText(const ContactCard& card) {
  const QString indent(card.distList ? 23 : 12, QLatin1Char(' '));
  QString text;
  for (const QString& line : card.lines) {
    if (line.isEmpty()) continue;
    text += indent;
    text += charCount(line) <= 27 ? line : firstChars(line, 27) + QStringLiteral("..");
    text += QLatin1Char('\n');
  }
  return text;
}

QString contactCardToolTip(const ContactCard& card) {
  if (card.summary.isEmpty()) return {};
  QString escaped = card.summary.toHtmlEscaped();
  escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  // <qt> makes it rich text always, so that what was escaped shows literally.
  return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

// --- Model ------------------------------------------------------------------

ContactCardModel::ContactCardModel(QObject* parent) : QAbstractListModel(parent) {}

void ContactCardModel::setCards(std::vector<ContactCard> cards) {
  beginResetModel();
  m_cards = std::move(cards);
  endResetModel();
}

int ContactCardModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_cards.size());
}

QVariant ContactCardModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ContactCard& card = m_cards[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return card.name;
    case Qt::ToolTipRole: return contactCardToolTip(card);
    case TitleRole: return contactCardTitle(card);
    case LinesRole: return contactCardText(card);
    case DistListRole: return card.distList;
    case NodeRole: return QVariant::fromValue<qulonglong>(card.nodeId);
    default: return {};
  }
}

// --- Delegate ----------------------------------------------------------------

namespace {

// The card picture (255 x 171): a business card for a contact, a stack of
// two for a distribution list.
void paintPicture(QPainter* p, const QRect& r, bool distList) {
  const QColor edge(0x7A, 0x8C, 0xA8);
  const QColor band = distList ? QColor(0x5B, 0x8E, 0x4F) : QColor(0x3A, 0x6E, 0xB4);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  auto card = [&](const QRect& c) {
    QPainterPath path;
    path.addRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p->fillPath(path, QColor(0xF7, 0xF9, 0xFC));
    p->setPen(edge);
    p->drawPath(path);
    p->fillRect(QRect(c.left() + 1, c.top() + 6, c.width() - 2, 26), band);
  };
  if (distList) card(r.adjusted(8, 0, 0, -8));
  const QRect front = distList ? r.adjusted(0, 8, -8, 0) : r;
  card(front);
  // A head and shoulders in the band's colour at the left.
  const QRect person(front.left() + 9, front.top() + 40, 30, 36);
  p->setPen(Qt::NoPen);
  p->setBrush(band.lighter(150));
  p->drawEllipse(QRect(person.left() + 8, person.top(), 14, 14));
  p->drawChord(QRect(person.left(), person.top() + 16, 30, 30), 0, 180 * 16);
  p->restore();
}

}  // namespace

QSize ContactCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return kCardSize; }

void ContactCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  const bool distList = index.data(ContactCardModel::DistListRole).toBool();
  p->save();
  p->fillRect(r, Qt::white);
  const QRect picture(r.left() + (r.width() - 255) / 2, r.top() + 2, 255, 171);
  paintPicture(p, picture, distList);
  if (option.state & QStyle::State_Selected) {
    p->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    p->drawRect(picture.adjusted(1, 1, -1, -1));
  }
  // The title sits on the picture's band, the lines below it.
  QFont title = option.font;
  title.setBold(true);
  title.setPointSizeF(option.font.pointSizeF() * 1.2);
  p->setFont(title);
  p->setPen(Qt::white);
  const QString titleText = index.data(ContactCardModel::TitleRole).toString();
  const QFontMetrics tfm(title);
  // The title's leading line break drops it onto the band.
  const int bandTop = picture.top() + (distList ? 14 : 6);
  const QRect titleRect(picture.left() + 6, bandTop + (26 - tfm.height()) / 2 - tfm.lineSpacing(),
                        picture.width() - (distList ? 20 : 12), tfm.lineSpacing() + tfm.height());
  p->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, titleText);
  p->setFont(option.font);
  p->setPen(Qt::black);
  const QFontMetrics fm(option.font);
  const QRect linesRect(picture.left() + 4, picture.top() + (distList ? 48 : 40), picture.width() - 8,
                        picture.bottom() - picture.top() - (distList ? 48 : 40));
  p->setClipRect(linesRect);
  int y = linesRect.top();
  for (const QString& line : index.data(ContactCardModel::LinesRole).toString().split(QLatin1Char('\n'))) {
    if (line.isEmpty()) continue;
    p->drawText(QRect(linesRect.left(), y, linesRect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fm.height();
  }
  p->restore();
}

// --- View ---------------------------------------------------------------------

ContactCardView::ContactCardView(QWidget* parent) : QListView(parent), m_model(this) {
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setUniformItemSizes(true);
  setSpacing(5);
  setGridSize(QSize(ContactCardDelegate::kCardSize.width() + 5, ContactCardDelegate::kCardSize.height() + 5));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new ContactCardDelegate(this));
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
  setModel(&m_model);
}

ContactCardsPage::ContactCardsPage(QWidget* parent) : m_view(new ContactCardView(parent)) {}

ContactCardsPage::~ContactCardsPage() {
  if (!m_view->parent()) delete m_view;
}

void ContactCardsPage::showFolder(const std::string&, std::span<const preview::ListedRecord> items) {
  std::vector<ContactCard> cards;
  cards.reserve(items.size());
  for (const preview::ListedRecord& listed : items) {
    const auto* listedCard = std::get_if<preview::ContactCard>(&listed.details);
    if (!listedCard) continue;
    ContactCard card;
    card.nodeId = listed.item.nodeId;
    card.distList = listedCard->distList;
    card.name = QString::fromStdString(listedCard->title);
    card.summary = QString::fromStdString(listed.summary);
    for (std::size_t i = 0; i < listedCard->lines.size() && i < card.lines.size(); ++i)
      card.lines[i] = QString::fromStdString(listedCard->lines[i]);
    cards.push_back(std::move(card));
  }
  showCards(std::move(cards));
}

}  // namespace qm::ui
