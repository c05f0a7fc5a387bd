// The folder tree of a scan: one root named after the source file and one
// item per folder the scan found, known by its node id.  Every item has a
// three-state check box that decides what a save takes: a click toggles the
// item (a partly checked one becomes unchecked), its descendants follow and
// every ancestor shows all, none or some of its children checked.  Checks
// are taken only while the model is interactive (a scan has completed and no
// job runs).  The model never reads the store; the window feeds it.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "jobs/save_request.h"
#include "jobs/store_session.h"

namespace qm::ui {

// The picture a tree item shows.
enum class FolderIcon {
  Inbox,
  Outbox,
  SentItems,
  DeletedItems,
  Drafts,
  Calendar,
  Contacts,
  Journal,
  Notes,
  Tasks,
  Folder,
  LostFound,
  Root,
};

class FolderTreeModel final : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role {
    NodeIdRole = Qt::UserRole + 1,  // quint64; the root has none
    IconKindRole,                   // int(FolderIcon)
    IsRootRole,                     // bool
  };

  explicit FolderTreeModel(QObject* parent = nullptr);
  ~FolderTreeModel() override;

  // Drops every folder and makes the root (checked, bold).  `ipmSubtree` is
  // the top of the user's folders: only folders directly below it get the
  // special-folder pictures.
  void reset(const QString& sourcePath, std::optional<std::uint64_t> ipmSubtree = std::nullopt);
  // Drops the root and every folder: the tree shows nothing.
  void clear();
  void setIpmSubtree(std::optional<std::uint64_t> ipmSubtree) { m_ipmSubtree = ipmSubtree; }
  bool hasRoot() const { return m_root != nullptr; }

  // Adds a folder (checked) under its parent, or under the root when the
  // parent is not in the tree; siblings stay sorted by name.  A folder met
  // again is left as it is.  A nameless folder at the top (the store's root
  // folder) gets no row of its own: the root stands for it.  Returns its
  // index.
  QModelIndex addFolder(const jobs::ScanFolder& folder);
  // The folder's text becomes "name (count)", in bold.
  void setCount(std::uint64_t folderId, std::uint64_t count);

  QModelIndex rootIndex() const;
  QModelIndex indexOf(std::uint64_t folderId) const;
  std::optional<std::uint64_t> folderIdOf(const QModelIndex& index) const;
  bool isRoot(const QModelIndex& index) const;

  // Check clicks (CheckStateRole through setData) change anything only
  // while interactive.
  void setInteractive(bool on) { m_interactive = on; }
  bool interactive() const { return m_interactive; }

  Qt::CheckState checkState(const QModelIndex& index) const;
  // The click rule without the interactive guard (a successful save toggles
  // the root this way).  Does nothing while the root has no folders.
  void toggle(const QModelIndex& index);
  // Every folder's state; empty when the root is fully checked (the whole
  // store), so a save can take it as its selection.
  std::unordered_map<std::uint64_t, jobs::CheckState> checkSnapshot() const;
  std::size_t folderCount() const { return m_byId.size(); }

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  static QIcon iconFor(FolderIcon kind);

 private:
  struct Node {
    std::uint64_t id = 0;
    QString name;
    QString text;
    bool bold = false;
    FolderIcon icon = FolderIcon::Folder;
    Qt::CheckState check = Qt::Checked;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
  };

  Node* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOfNode(const Node* node) const;
  int rowOf(const Node* node) const;
  FolderIcon iconFor(const jobs::ScanFolder& folder);
  void applyClick(Node* node);
  void setSubtree(Node* node, Qt::CheckState state, std::vector<Node*>& changed);
  void emitChanged(const std::vector<Node*>& nodes);

  std::unique_ptr<Node> m_root;
  std::unordered_map<std::uint64_t, Node*> m_byId;
  std::optional<std::uint64_t> m_ipmSubtree;
  unsigned m_specialGiven = 0;  // bit per special picture handed out
  bool m_interactive = false;
};

}  // namespace qm::ui
