// Contacts and distribution lists as cards: a picture, the name as the title
// and up to seven detail lines, with the item's summary as the tool tip.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>
#include <vector>

#include "ui/frame/window_interfaces.h"

namespace qm::ui {

struct ContactCard {
  std::uint64_t nodeId = 0;
  bool distList = false;
  QString name;
  QString summary;
  std::array<QString, 7> lines;  // empty lines are skipped
};

// The card's title: a line break, then the name after 8 blanks (a list: 11),
// whole up to 10 characters, else its first 8 (a list: up to 7, else 7).
QString contactCardTitle(const ContactCard& card);
// The detail lines, each after 12 blanks (a list: 23) and ended by a line
// break; a line over 27 characters shows its first 27 and "..".  Lengths
// count characters, so no character is ever cut in half.
QString contactCardText(const ContactCard& card);
// The summary as a tool tip: escaped, its line breaks kept.
QString contactCardToolTip(const ContactCard& card);

class ContactCardModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TitleRole = Qt::UserRole + 1, LinesRole, DistListRole, NodeRole };
  explicit ContactCardModel(QObject* parent = nullptr);
  void setCards(std::vector<ContactCard> cards);  // one reset
  void clear() { setCards({}); }
  const std::vector<ContactCard>& cards() const { return m_cards; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ContactCard> m_cards;
};

// Paints one card: the picture, the title in large type, the lines below.
class ContactCardDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr QSize kCardSize{260, 175};
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The card view: white, cards on a 260 x 175 grid 5 pixels apart.
class ContactCardView final : public QListView {
  Q_OBJECT
 public:
  explicit ContactCardView(QWidget* parent = nullptr);
  ContactCardModel& cardModel() { return m_model; }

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
  void showCards(std::vector<ContactCard> cards) { m_view->cardModel().setCards(std::move(cards)); }
  ContactCardView& view() { return *m_view; }

 private:
  ContactCardView* m_view;
};

}  // namespace qm::ui
