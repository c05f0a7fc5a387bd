/*
 * Holds the scanned folders of one store as a tree under a single top row that stands for the
 * file, with tri-state check boxes and per-folder counts. addFolder places each folder under its
 * parent by id, in case-insensitive name order, and picks its picture; setCount later appends an
 * item count. A click sets the whole subtree and recomputes every ancestor, and checkSnapshot
 * exports the states keyed by folder id. Nodes are owned by their parent's children vector, or by
 * m_root, and are found by id through m_byId.
 */
#include "ui/models/folder_tree_model.h"

#include <QFont>
#include <algorithm>
#include <array>

#include "ui/views/view_icons.h"

namespace qm::ui {

namespace {

// The special folders directly below the top of the user's folders, in the
// order their pictures are tried; each picture goes to the first match only.
constexpr std::array<std::pair<const char*, FolderIcon>, 5> kSpecialFolders{{
    {"Inbox", FolderIcon::Inbox},
    {"Outbox", FolderIcon::Outbox},
    {"Sent Items", FolderIcon::SentItems},
    {"Deleted Items", FolderIcon::DeletedItems},
    {"Drafts", FolderIcon::Drafts},
}};

// The freedesktop name of each folder picture (ours where the theme has none).
const char* iconNameOf(FolderIcon kind) {
  switch (kind) {
    case FolderIcon::Inbox:
      return "mail-inbox";
    case FolderIcon::Outbox:
      return "mail-outbox";
    case FolderIcon::SentItems:
      return "mail-sent";
    case FolderIcon::DeletedItems:
      return "user-trash";
    case FolderIcon::Drafts:
      return "mail-drafts";
    case FolderIcon::Calendar:
      return "x-office-calendar";
    case FolderIcon::Contacts:
      return "x-office-address-book";
    case FolderIcon::Journal:
      return "journal";
    case FolderIcon::Notes:
      return "note";
    case FolderIcon::Tasks:
      return "task";
    case FolderIcon::LostFound:
      return "folder-saved-search";
    case FolderIcon::Root:
      return "drive-harddisk";
    case FolderIcon::Folder:
      break;
  }
  return "folder";
}

}  // namespace

QIcon FolderTreeModel::iconFor(FolderIcon kind) { return viewIcon(QString::fromLatin1(iconNameOf(kind))); }

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
FolderTreeModel::~FolderTreeModel() = default;

// The top row shows the source path in bold with the root picture. Clearing m_specialGiven lets
// the new store's special folders receive their pictures again.
void FolderTreeModel::reset(const QString& sourcePath, std::optional<std::uint64_t> ipmSubtree) {
  beginResetModel();
  m_byId.clear();
  m_root = std::make_unique<Node>();
  m_root->name = sourcePath;
  m_root->text = sourcePath;
  m_root->bold = true;
  m_root->icon = FolderIcon::Root;
  m_ipmSubtree = ipmSubtree;
  m_specialGiven = 0;
  endResetModel();
}

void FolderTreeModel::clear() {
  beginResetModel();
  m_byId.clear();
  // Without a root, rowCount at the top level is 0 and rootIndex is invalid.
  m_root.reset();
  m_ipmSubtree.reset();
  m_specialGiven = 0;
  endResetModel();
}

// This is not const, because it records each special picture it hands out. It must run once per
// new folder; addFolder calls it only after its duplicate-id check.
FolderIcon FolderTreeModel::iconFor(const jobs::ScanFolder& folder) {
  using store::ItemClassCode;
  // Order matters: a Lost&Found folder keeps its picture whatever its class, and typed folders win
  // over special names.
  if (folder.lostFound) return FolderIcon::LostFound;
  switch (folder.classCode) {
    case ItemClassCode::Appointment:
      return FolderIcon::Calendar;
    case ItemClassCode::Contact:
      return FolderIcon::Contacts;
    case ItemClassCode::Journal:
      return FolderIcon::Journal;
    case ItemClassCode::StickyNote:
      return FolderIcon::Notes;
    case ItemClassCode::Task:
      return FolderIcon::Tasks;
    default:
      break;
  }
  if (m_ipmSubtree && folder.parentId == *m_ipmSubtree) {
    for (std::size_t i = 0; i < kSpecialFolders.size(); ++i) {
      // Exact and case-sensitive: "inbox" is a user's folder.
      if (folder.name != kSpecialFolders[i].first) continue;
      // Bit i of m_specialGiven marks kSpecialFolders[i] as used. A second Inbox under the same
      // top folder finds bit 0 set, breaks out and gets the plain folder picture.
      if (m_specialGiven & (1u << i)) break;
      m_specialGiven |= 1u << i;
      return kSpecialFolders[i].second;
    }
  }
  return FolderIcon::Folder;
}

QModelIndex FolderTreeModel::addFolder(const jobs::ScanFolder& folder) {
  // A folder added before any reset gets a top row with an empty name.
  if (!m_root) reset(QString());
  // A repeated id adds nothing and returns the row already made for it.
  if (auto it = m_byId.find(folder.id); it != m_byId.end()) return indexOfNode(it->second);
  Node* parent = m_root.get();
  // An unknown parent id, or a folder naming itself as its parent, puts the folder directly under
  // the file's row.
  if (auto it = m_byId.find(folder.parentId); folder.parentId != folder.id && it != m_byId.end()) parent = it->second;
  // The store's own root folder has no name: the file's row stands for it,
  // and its folders go directly below that row.
  if (parent == m_root.get() && folder.name.empty() && !folder.lostFound) {
    // The unnamed root's id is mapped to the file's row. Lookups of that id then resolve to the
    // top row, so its child folders land directly under it and setCount skips it.
    m_byId.emplace(folder.id, m_root.get());
    return rootIndex();
  }
  auto node = std::make_unique<Node>();
  node->id = folder.id;
  node->name = QString::fromStdString(folder.name);
  node->text = node->name;
  node->icon = iconFor(folder);
  node->parent = parent;
  auto& siblings = parent->children;
  // Sorted among siblings; a name met twice goes after the ones before.
  auto at = std::upper_bound(siblings.begin(), siblings.end(), node->name,
                             [](const QString& name, const std::unique_ptr<Node>& other) {
                               return QString::compare(name, other->name, Qt::CaseInsensitive) < 0;
                             });
  const int row = static_cast<int>(at - siblings.begin());
  beginInsertRows(indexOfNode(parent), row, row);
  Node* raw = node.get();
  siblings.insert(at, std::move(node));
  m_byId.emplace(folder.id, raw);
  endInsertRows();
  // A new checked child keeps a checked parent checked; under an unchecked or
  // partly checked parent the parents' states are recomputed.
  if (parent->check != Qt::Checked) {
    std::vector<Node*> changed;
    // Walks up from the parent; any child that is not unchecked makes a node at least partly
    // checked. The walk stops at the first ancestor whose state is unchanged, because the nodes
    // above depend only on it.
    for (Node* up = parent; up; up = up->parent) {
      bool any = false, all = true;
      for (const auto& child : up->children) {
        any = any || child->check != Qt::Unchecked;
        all = all && child->check == Qt::Checked;
      }
      const Qt::CheckState state = all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
      if (state == up->check) break;
      up->check = state;
      changed.push_back(up);
    }
    // Only ancestors whose state changed are signalled; the new row needs no signal, since its
    // insertion was already announced.
    emitChanged(changed);
  }
  return indexOfNode(raw);
}

void FolderTreeModel::setCount(std::uint64_t folderId, std::uint64_t count) {
  auto it = m_byId.find(folderId);
  if (it == m_byId.end()) return;
  Node* node = it->second;
  if (node == m_root.get()) return;  // the file's name stays as it is
  // For example, folder Inbox with count 12 shows Inbox (12) in bold. The plain name is kept in
  // name, so a later count replaces the old one instead of stacking.
  node->text = QStringLiteral("%1 (%2)").arg(node->name).arg(count);
  node->bold = true;
  const QModelIndex index = indexOfNode(node);
  Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::FontRole});
}

QModelIndex FolderTreeModel::rootIndex() const { return m_root ? createIndex(0, 0, m_root.get()) : QModelIndex(); }

QModelIndex FolderTreeModel::indexOf(std::uint64_t folderId) const {
  auto it = m_byId.find(folderId);
  return it == m_byId.end() ? QModelIndex() : indexOfNode(it->second);
}

std::optional<std::uint64_t> FolderTreeModel::folderIdOf(const QModelIndex& index) const {
  const Node* node = nodeOf(index);
  if (!node || node == m_root.get()) return std::nullopt;
  return node->id;
}

bool FolderTreeModel::isRoot(const QModelIndex& index) const { return m_root && nodeOf(index) == m_root.get(); }

Qt::CheckState FolderTreeModel::checkState(const QModelIndex& index) const {
  const Node* node = nodeOf(index);
  return node ? node->check : Qt::Unchecked;
}

void FolderTreeModel::toggle(const QModelIndex& index) {
  if (Node* node = nodeOf(index)) applyClick(node);
}

void FolderTreeModel::applyClick(Node* node) {
  // With no folders under the file's row there is nothing to check, so the click is ignored.
  if (!m_root || m_root->children.empty()) return;
  // Unchecked becomes Checked, and both Checked and partly checked become Unchecked.
  const Qt::CheckState state = node->check == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
  std::vector<Node*> changed;
  node->check = state;
  changed.push_back(node);
  setSubtree(node, state, changed);
  // Unlike in addFolder, this walk never stops early and visits every ancestor up to the top row.
  // For example, take a parent whose child A is checked and child B is unchecked: clicking B
  // checks it, all children are now checked, and the parent becomes Checked.
  for (Node* up = node->parent; up; up = up->parent) {
    bool all = true, none = true;
    for (const auto& child : up->children) {
      all = all && child->check == Qt::Checked;
      none = none && child->check == Qt::Unchecked;
    }
    const Qt::CheckState next = none ? Qt::Unchecked : all ? Qt::Checked : Qt::PartiallyChecked;
    if (next == up->check) continue;
    up->check = next;
    changed.push_back(up);
  }
  emitChanged(changed);
}

// Depth-first over all descendants; only nodes whose state actually changes are collected.
void FolderTreeModel::setSubtree(Node* node, Qt::CheckState state, std::vector<Node*>& changed) {
  for (const auto& child : node->children) {
    if (child->check != state) {
      child->check = state;
      changed.push_back(child.get());
    }
    setSubtree(child.get(), state, changed);
  }
}

void FolderTreeModel::emitChanged(const std::vector<Node*>& nodes) {
  for (const Node* node : nodes) {
    // One dataChanged is sent per node, and indexOfNode finds each row by a linear scan of its
    // siblings.
    const QModelIndex index = indexOfNode(node);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  }
}

std::unordered_map<std::uint64_t, jobs::CheckState> FolderTreeModel::checkSnapshot() const {
  std::unordered_map<std::uint64_t, jobs::CheckState> states;
  // Both a missing tree and a fully checked top row give an empty map. Otherwise every id in
  // m_byId is exported, including an unnamed root id mapped to the top row, which takes the top
  // row's state.
  if (!m_root || m_root->check == Qt::Checked) return states;
  for (const auto& [id, node] : m_byId) {
    states.emplace(id, node->check == Qt::Checked            ? jobs::CheckState::Checked
                       : node->check == Qt::PartiallyChecked ? jobs::CheckState::Partial
                                                             : jobs::CheckState::Unchecked);
  }
  return states;
}

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
  // Indexes from other models are refused, so their internal pointers are never cast to Node.
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<Node*>(index.internalPointer());
}

int FolderTreeModel::rowOf(const Node* node) const {
  // The top row has no parent and is row 0 under the invisible root.
  if (!node->parent) return 0;
  const auto& siblings = node->parent->children;
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == node) return static_cast<int>(i);
  return 0;
}

QModelIndex FolderTreeModel::indexOfNode(const Node* node) const {
  if (!node) return {};
  return createIndex(rowOf(node), 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  // At the top level only row 0 exists, and it is the file's row.
  if (!parent.isValid()) return row == 0 && m_root ? rootIndex() : QModelIndex();
  const Node* node = nodeOf(parent);
  if (!node || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  const Node* node = nodeOf(child);
  if (!node || !node->parent) return {};
  return indexOfNode(node->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return m_root ? 1 : 0;
  if (parent.column() != 0) return 0;
  const Node* node = nodeOf(parent);
  return node ? static_cast<int>(node->children.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  const Node* node = nodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return node->text;
    case Qt::DecorationRole:
      return iconFor(node->icon);
    case Qt::CheckStateRole:
      return static_cast<int>(node->check);
    case Qt::FontRole:
      if (node->bold) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case NodeIdRole:
      // The file's row has no folder id, so views get an invalid variant for it.
      if (node == m_root.get()) return {};
      return QVariant::fromValue<quint64>(node->id);
    case IconKindRole:
      return static_cast<int>(node->icon);
    case IsRootRole:
      return node == m_root.get();
    default:
      return {};
  }
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  Node* node = nodeOf(index);
  // Only check changes are accepted, and only while m_interactive is set.
  if (!node || role != Qt::CheckStateRole || !m_interactive) return false;
  // Any new state toggles by the click rule: a partly checked item becomes
  // unchecked, whatever the view asked for.
  (void)value;
  if (!m_root || m_root->children.empty()) return false;
  applyClick(node);
  return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  if (!nodeOf(index)) return Qt::NoItemFlags;
  // Every valid row, the file's row included, offers a user check box.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace qm::ui
