/*
 * Lists a folder's items in a seven-column table. ScanListModel holds the rows and gives each
 * column its display text, icon, tooltip and a SortRole value; From, To, Date and the importance
 * and attachment icons are filled only for mail. ScanListView puts the model behind a
 * QSortFilterProxyModel that sorts only when a column header is clicked. It fixes the widths of
 * the icon and date columns, stretches the text columns, and hands the source row of a clicked or
 * activated row to rowActivated. mailColumnHeader supplies the header titles, icons and tooltips.
 */
#include "ui/views/scan_list.h"

#include "ui/views/empty_state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>

#include <QHeaderView>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "preview/local_time.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/view_dates.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

namespace {

// 16 by 16 and fully transparent, so only what is painted on it shows.
QPixmap blankPixmap() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

// Drawn for the list's background, so a pale desktop icon keeps its shape.
QIcon itemTypeIcon(store::ItemClassCode code, bool unread) {
  using store::ItemClassCode;
  // Contact and DistList share an icon, and any other code falls back to the read-mail icon.
  switch (code) {
    case ItemClassCode::Mail:
      return listIcon(unread ? QStringLiteral("mail-unread") : QStringLiteral("mail-read"));
    case ItemClassCode::Appointment:
      return listIcon(QStringLiteral("x-office-calendar"));
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      return listIcon(QStringLiteral("x-office-address-book"));
    case ItemClassCode::Journal:
      return listIcon(QStringLiteral("journal"));
    case ItemClassCode::StickyNote:
      return listIcon(QStringLiteral("note"));
    case ItemClassCode::Task:
      return listIcon(QStringLiteral("task"));
    default:
      break;
  }
  return listIcon(QStringLiteral("mail-read"));
}

QIcon importanceIcon() {
  // Painted once, on first use, and the same icon is returned after that: a red bar with a dot
  // below it.
  static const QIcon icon = [] {
    QPixmap pixmap = blankPixmap();
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 30, 30));
    p.drawRect(QRectF(6.5, 1, 3, 9));
    p.drawEllipse(QRectF(6.5, 12, 3, 3));
    return QIcon(pixmap);
  }();
  return icon;
}

std::optional<FileTime> rowDate(const jobs::ItemRow& row) {
  // The sent time is preferred, and the received time is used only when there is no sent time.
  // With neither, the row has no date.
  if (row.sent) return preview::shownTime(FileTime{*row.sent});
  if (row.received) return preview::shownTime(FileTime{*row.received});
  return std::nullopt;
}

ScanListModel::ScanListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ScanListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ScanListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ScanListModel::data(const QModelIndex& index, int role) const {
  // An out-of-range index gives an empty value.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
  const jobs::ItemRow& r = row(index.row());
  const bool mail = r.classCode == store::ItemClassCode::Mail;
  // Only mail can be unread: a mail row with flags whose bit 0 is clear. A row without flags
  // counts as read.
  const bool unread = mail && r.flags && (*r.flags & 0x1) == 0;
  // An importance of 2 is treated as high.
  const bool high = r.importance == 2;
  switch (role) {
    case Qt::ToolTipRole:
      // Built from the escaped display text. The icon columns have no text, so their tooltip is
      // empty.
      return plainToolTip(data(index, Qt::DisplayRole).toString());
    case Qt::DisplayRole:
      switch (index.column()) {
        case From:
          return mail ? QString::fromStdString(r.from) : QString();
        case To:
          return mail ? QString::fromStdString(r.to) : QString();
        case Subject:
          return QString::fromStdString(r.subject);
        case Date:
          // A date shows only on mail rows that have one.
          if (const auto d = rowDate(r); d && mail) return listDateTimeText(*d);
          return QString();
        default:
          return {};
      }
    case Qt::DecorationRole:
      switch (index.column()) {
        case Importance:
          return high && mail ? importanceIcon() : QVariant();
        case Type:
          return itemTypeIcon(r.classCode, unread);
        case Attachment:
          return r.attachments > 0 && mail ? paperClipIcon() : QVariant();
        default:
          return {};
      }
    case SortRole:
      switch (index.column()) {
        case Importance:
          return high ? 1 : 0;
        case Type:
          // Rows group by class code, with unread before read inside each group. A code of 3 sorts
          // unread rows as 6 and read rows as 7.
          return static_cast<int>(r.classCode) * 2 + (unread ? 0 : 1);
        case Attachment:
          return static_cast<qulonglong>(r.attachments);
        case Date:
          if (const auto d = rowDate(r); d && mail) return static_cast<qulonglong>(d->ticks);
          // Rows with no date, and rows that are not mail, sort as 0, so they come before every
          // dated row in ascending order.
          return qulonglong(0);
        default:
          // Text columns sort by their case-folded display text, so case is ignored.
          return data(index, Qt::DisplayRole).toString().toCaseFolded();
      }
    case Qt::TextAlignmentRole:
      // The three icon columns are centred.
      return index.column() <= Attachment ? QVariant(Qt::AlignCenter) : QVariant();
    default:
      return {};
  }
}

QVariant mailColumnHeader(int section, int role) {
  static const char* const titles[] = {"Importance", "Message Type", "Attachment", "From", "To", "Subject", "Date"};
  enum { Importance, Type, Attachment };
  // Seven sections; any other section gives nothing.
  if (section < 0 || section >= static_cast<int>(std::size(titles))) return {};
  switch (role) {
    case Qt::DisplayRole:
      // The icon columns show no title text, only an icon, with the title as their tooltip.
      return section <= Attachment ? QVariant() : QVariant(QCoreApplication::translate("MailColumns", titles[section]));
    case Qt::ToolTipRole:
      return QCoreApplication::translate("MailColumns", titles[section]);
    case Qt::DecorationRole:
      if (section == Importance) return importanceIcon();
      // The header's type column shows the read-mail icon.
      if (section == Type) return itemTypeIcon(store::ItemClassCode::Mail, false);
      if (section == Attachment) return paperClipIcon();
      return {};
    case Qt::TextAlignmentRole:
      return section <= Attachment ? QVariant(Qt::AlignCenter) : QVariant();
    default:
      return {};
  }
}

QVariant ScanListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  return mailColumnHeader(section, role);
}

void ScanListModel::clear() {
  // Nothing is signalled when there are no rows, so attached views keep their state.
  if (m_rows.empty()) return;
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

void ScanListModel::setRows(std::span<const jobs::ItemRow> rows) {
  // Always a full reset that replaces every row, even when the span is empty.
  beginResetModel();
  m_rows.assign(rows.begin(), rows.end());
  endResetModel();
}

void ScanListModel::appendRows(std::span<const jobs::ItemRow> rows) {
  if (rows.empty()) return;
  // In an empty model, the batch's first row goes to row 0 and stays there through later batches.
  if (m_rows.empty()) {
    beginInsertRows({}, 0, 0);
    m_rows.push_back(rows.front());
    endInsertRows();
    rows = rows.subspan(1);
    if (rows.empty()) return;
  }
  // Each later row goes in right below the first: the batch ends up newest first.
  const int count = static_cast<int>(rows.size());
  beginInsertRows({}, 1, count);
  // Inserted reversed at row 1. Batch A, B, C into an empty model gives A, C, B, and a next batch
  // D, E then gives A, E, D, C, B.
  m_rows.insert(m_rows.begin() + 1, rows.rbegin(), rows.rend());
  endInsertRows();
}

ScanListView::ScanListView(QWidget* parent) : QWidget(parent) {
  m_model = new ScanListModel(this);
  m_proxy = new QSortFilterProxyModel(this);
  m_proxy->setSourceModel(m_model);
  m_proxy->setSortRole(ScanListModel::SortRole);
  // Rows keep the order they arrive in; the proxy sorts only on a header click.
  m_proxy->setDynamicSortFilter(false);
  m_table = new QTableView(this);
  m_table->setModel(m_proxy);
  new EmptyState(m_table, QString::fromLatin1(kNoMailboxText));
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setShowGrid(false);
  m_table->setWordWrap(false);
  m_table->verticalHeader()->hide();
  // Each row is a fixed 6 pixels taller than a line of the table's font.
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->setSortingEnabled(false);
  QHeaderView* header = m_table->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicator(-1, Qt::AscendingOrder);  // walk order until the user sorts
  header->setSortIndicatorShown(true);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    // Sorts by the clicked column in the order the header's indicator shows.
    const Qt::SortOrder order = m_table->horizontalHeader()->sortIndicatorOrder();
    m_proxy->sort(column, order);
  });
  // The pictures and the date keep their widths; From, To and Subject share
  // the rest, so the list never scrolls sideways.
  QFont bold = m_table->font();
  bold.setBold(true);
  // The date column fits a sample date and time measured in bold, plus two spaces and 16 pixels,
  // and is at least 120 pixels wide.
  const int dateWidth = QFontMetrics(bold).horizontalAdvance(
                            listDateTimeText(QDateTime(QDate(2028, 12, 28), QTime(23, 58))) + QStringLiteral("  ")) +
                        16;
  // Widths in column order: three 24-pixel icon columns, then From, To, Subject and Date.
  const int widths[] = {24, 24, 24, 150, 150, 200, std::max(dateWidth, 120)};
  for (int c = 0; c < ScanListModel::ColumnCount; ++c) m_table->setColumnWidth(c, widths[c]);
  for (int c : {ScanListModel::Importance, ScanListModel::Type, ScanListModel::Attachment, ScanListModel::Date})
    header->setSectionResizeMode(c, QHeaderView::Fixed);
  for (int c : {ScanListModel::From, ScanListModel::To, ScanListModel::Subject})
    header->setSectionResizeMode(c, QHeaderView::Stretch);
  // Kept off, so that the fixed Date column at the end is not stretched.
  header->setStretchLastSection(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_table);
  connect(m_table, &QAbstractItemView::activated, this, &ScanListView::activate);
  // Both a single click and activation (double-click or Enter) report the row.
  connect(m_table, &QAbstractItemView::clicked, this, &ScanListView::activate);
}

void ScanListView::selectFirstRow() {
  // An empty list selects nothing and reports nothing.
  if (m_proxy->rowCount() == 0) return;
  const QModelIndex first = m_proxy->index(0, 0);
  // Setting the current index and selecting row 0 emit neither clicked nor activated, so activate
  // is called directly.
  m_table->setCurrentIndex(first);
  m_table->selectRow(0);
  activate(first);
}

void ScanListView::activate(const QModelIndex& proxyIndex) {
  // The proxy's row is mapped back, because sorting makes proxy rows and model rows differ.
  // Nothing is reported without a rowActivated callback.
  const QModelIndex source = m_proxy->mapToSource(proxyIndex);
  if (!source.isValid() || !rowActivated) return;
  rowActivated(m_model->row(source.row()));
}

}  // namespace qm::ui
