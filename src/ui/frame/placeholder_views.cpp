/*
 * Three plain widgets that fill the window's list, reading-pane and folder-page interfaces. The
 * list page keeps its own copy of every row in `m_rows`, appended in the same order as the tree
 * items, so a tree item's top-level index is also its row's index. When the current item changes,
 * the matching `ItemRow` goes to the `rowActivated` callback. The reading pane builds read-only
 * text from an item's envelope, and the folder page lists each item's title under a caption naming
 * the folder.
 */
#include "ui/frame/placeholder_views.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qm::ui {

namespace {

// `fromStdString` reads the bytes as UTF-8.
QString rowText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

PlaceholderListPage::PlaceholderListPage(QWidget* parent) : QWidget(parent), m_list(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_list);
  m_list->setObjectName(QStringLiteral("itemList"));
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("To")});
  m_list->header()->setStretchLastSection(true);
  m_list->setColumnWidth(0, 200);
  m_list->setColumnWidth(1, 320);
  connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when the list is cleared, and then nothing is activated.
    if (item) activate(m_list->indexOfTopLevelItem(item));
  });
}

void PlaceholderListPage::clearRows() {
  m_rows.clear();
  m_list->clear();
}

void PlaceholderListPage::setRows(std::span<const jobs::ItemRow> rows) {
  // Both the tree and `m_rows` are emptied first, so the indexes of the new rows start again at 0
  // in both.
  clearRows();
  appendRows(rows);
}

void PlaceholderListPage::appendRows(std::span<const jobs::ItemRow> rows) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const jobs::ItemRow& row : rows) {
    m_rows.push_back(row);
    // Pushing the row here, in step with its item, keeps `m_rows[i]` matched to the tree's item
    // `i`.
    items.append(new QTreeWidgetItem({rowText(row.from), rowText(row.subject), rowText(row.to)}));
  }
  m_list->addTopLevelItems(items);
}

void PlaceholderListPage::selectFirstRow() {
  // Making item 0 current fires `currentItemChanged`, which activates row 0; an empty list does
  // nothing.
  if (m_list->topLevelItemCount() > 0) m_list->setCurrentItem(m_list->topLevelItem(0));
}

int PlaceholderListPage::rowCount() const { return m_list->topLevelItemCount(); }

void PlaceholderListPage::activate(int row) {
  // An index outside `m_rows` or an unset `rowActivated` callback is ignored.
  if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size() || !rowActivated) return;
  rowActivated(m_rows[static_cast<std::size_t>(row)]);
}

PlaceholderReadingPane::PlaceholderReadingPane(QWidget* parent) : QWidget(parent), m_text(new QPlainTextEdit(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_text);
  m_text->setObjectName(QStringLiteral("readingPaneText"));
  m_text->setReadOnly(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void PlaceholderReadingPane::clearItem() { m_text->clear(); }

void PlaceholderReadingPane::showItem(const store::ItemRecord& record, const std::filesystem::path&) {
  QString text;
  // A record without an envelope, or with none of these fields, shows empty text.
  if (record.envelope) {
    const auto& env = *record.envelope;
    if (env.subject) text += QStringLiteral("Subject: %1\n").arg(QString::fromStdString(env.subject->text));
    if (env.senderName) text += QStringLiteral("From: %1\n").arg(QString::fromStdString(*env.senderName));
    // The body follows a blank line after the header lines.
    if (env.body) text += QStringLiteral("\n") + QString::fromStdString(*env.body);
  }
  m_text->setPlainText(text);
}

void PlaceholderReadingPane::showText(const std::string& text) { m_text->setPlainText(QString::fromStdString(text)); }

QString PlaceholderReadingPane::text() const { return m_text->toPlainText(); }

PlaceholderFolderPage::PlaceholderFolderPage(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title), m_caption(new QLabel(title, this)), m_list(new QListWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  QFont bold = m_caption->font();
  bold.setBold(true);
  // The caption is 1.3 times the list's point size, in bold.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  m_caption->setFont(bold);
  layout->addWidget(m_caption);
  layout->addWidget(m_list);
}

void PlaceholderFolderPage::clear() {
  // The caption goes back to the bare title, such as "Contacts".
  m_caption->setText(m_title);
  m_list->clear();
}

void PlaceholderFolderPage::showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) {
  // With title "Contacts" and folder "Friends" the caption reads "Contacts: Friends".
  m_caption->setText(QStringLiteral("%1: %2").arg(m_title, QString::fromStdString(folderName)));
  m_list->clear();
  for (const preview::ListedRecord& item : items) {
    QString title = QString::fromStdString(item.logSubject);
    // A contact card with no `logSubject` falls back to its card title; a title still empty shows
    // as "(untitled)".
    if (const auto* card = std::get_if<preview::ContactCard>(&item.details); card && title.isEmpty())
      title = QString::fromStdString(card->title);
    m_list->addItem(title.isEmpty() ? QStringLiteral("(untitled)") : title);
  }
}

int PlaceholderFolderPage::itemCount() const { return m_list->count(); }

}  // namespace qm::ui
