// Contacts and distribution lists as cards: a picture, the name as the title
// and up to seven detail lines, with the item's summary as the tool tip.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/frame/window_interfaces.h"
#include "ui/views/item_popup.h"

namespace qm::ui {

// A card of the view: the card a scan listed, with its node and its
// summary (" Label : value\r\n" lines, the tool tip).
struct ContactCardItem {
  std::uint64_t nodeId = 0;
  preview::ContactCard card;
  std::string summary;
};

// The card's title: the whole name.  The card shows it on its band and
// elides it with "…" only where the band is too narrow for it.
QString contactCardTitle(const ContactCardItem& item);
// The detail lines, each after 12 blanks (a list: 23) and ended by a line
// break; a line over 27 characters shows its first 27 and "..".  Lengths
// count characters, so no character is ever cut in half.
QString contactCardText(const ContactCardItem& item);
// The summary as a tool tip: escaped, its line breaks kept.
QString contactCardToolTip(const ContactCardItem& item);

class ContactCardModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TitleRole = Qt::UserRole + 1, LinesRole, DistListRole, NodeRole };
  explicit ContactCardModel(QObject* parent = nullptr);
  void setCards(std::vector<ContactCardItem> cards);  // one reset
  void clear() { setCards({}); }
  const std::vector<ContactCardItem>& cards() const { return m_cards; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ContactCardItem> m_cards;
};

// Paints one card: the picture, the title in large type, the lines below.
class ContactCardDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr QSize kCardSize{260, 175};
  // The geometry of a card drawn in `cell`: the card in front (a list's
  // stack has a second one behind it), the band across its top and the
  // box of the title, which lies on the band of the front card.
  struct Geometry {
    QRect front;
    QRect back;  // empty for a contact
    QRect band;
    QRect title;
  };
  static Geometry geometry(const QRect& cell, bool distList, const QFont& titleFont);
  // The title font of `font`, and the title as drawn in `width` pixels.
  static QFont titleFont(const QFont& font);
  static QString shownTitle(const QString& title, const QFont& titleFont, int width);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The card view: white, cards on a 260 x 175 grid 5 pixels apart.  A
// double-click on a card, or Enter on the current one, asks for its popup.
class ContactCardView final : public QListView {
  Q_OBJECT
 public:
  explicit ContactCardView(QWidget* parent = nullptr);
  ContactCardModel& cardModel() { return m_model; }

 Q_SIGNALS:
  void openRequested(std::uint64_t nodeId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ContactCardModel m_model;
};

// The contacts folder page.  Records become cards through the contact
// loaders; showCards takes the cards they build.
class ContactCardsPage final : public FolderPage {
 public:
  explicit ContactCardsPage(QWidget* parent = nullptr);
  ~ContactCardsPage() override;
  QWidget* widget() override { return m_view; }
  void clear() override { m_view->cardModel().clear(); }
  // The listed cards: title, picture, the seven lines and the summary.
  void showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) override;
  void showCards(std::vector<ContactCardItem> cards) { m_view->cardModel().setCards(std::move(cards)); }
  ContactCardView& view() { return *m_view; }

  // Where items open, and the one way in: a contact or a list by node id.
  void setOpenContext(ItemOpenContext context) { m_open = std::move(context); }
  void openItem(std::uint64_t nodeId);

 private:
  ContactCardView* m_view;
  ItemOpenContext m_open;
};

}  // namespace qm::ui
