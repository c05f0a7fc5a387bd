// The engine's one walk over the node tree, shared by the scan and the
// saves; internal to src/convert.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/library_log.h"
#include "base/text.h"
#include "base/threads.h"
#include "convert/conversion_engine.h"
#include "convert/engine_detail.h"
#include "convert/read_ahead.h"
#include "mailstore/pst/pst_store.h"
#include "store/ndb/disk/ids.h"

namespace qm::convert {

using store::ItemClassCode;
using store::ItemRecord;
using store::kNoNode;
using store::NodeRecord;
using namespace engine_detail;  // NOLINT(google-build-using-namespace)

// One pre-order walk over the node tree, shared by the scan and the save:
// reads each node once, lists folders (once per id), places items in their
// folder or under Lost&Found, and tells `Events` what it met.
class ConversionEngine::Walk {
 public:
  struct Events {
    virtual ~Events() = default;
    // Whether to read this node at all (selection, exclusions); its subtree
    // is walked either way.
    virtual bool wanted(std::uint32_t nodeIndex, const NodeRecord& node) {
      (void)nodeIndex;
      (void)node;
      return true;
    }
    virtual void folderListed(const ScanFolder& folder) = 0;
    virtual void folderMet(const NodeRecord& node, const ItemRecord& record) {
      (void)node;
      (void)record;
    }
    // `prepared`: what prepareAhead() made of the record, if anything.
    virtual void item(std::uint32_t nodeIndex, const NodeRecord& node, const ItemRecord& record, const Placement& at,
                      const PreparedItem* prepared) = 0;
    virtual void leftSubtree() {}
    // At the end of a walk: an item node of which no version could be read
    // for damage to its blocks (what the first read met).
    virtual void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) {
      (void)node;
      (void)damage;
    }
    // At the end of a walk: items a folder's count holds that no node was
    // found for.
    virtual void uncountedItems(std::uint64_t folderId, const std::string& name, std::size_t missing) {
      (void)folderId, (void)name, (void)missing;
    }
    // At the end of a walk: a folder whose record is damaged, with the log
    // row that names it and what was lost.
    virtual void damagedFolder(std::uint64_t folderId, const std::string& row) { (void)folderId, (void)row; }
    // True once the save cannot go on (its target refused a write): the walk
    // ends before the next node.
    virtual bool halted() const { return false; }
    // The attachment data whose stored blocks the saves copies as they are:
    // values over `above` bytes kept in a store of that layout and encoding.
    struct StoredCopy {
      store::LayoutKind layout;
      store::Encoding encoding;
      std::uint64_t above;
    };
    virtual std::optional<StoredCopy> storedCopy() const { return std::nullopt; }
    // Work on an item's record done on the read-ahead threads, several at
    // once, before item() is told of it; empty: none.  Items the walk reads
    // itself are not prepared.
    using Prepare = std::function<std::unique_ptr<PreparedItem>(const ItemRecord& record)>;
    virtual Prepare prepareAhead() const { return {}; }
  };

  // `readAhead`: the records are read on a thread of their own, ahead of
  // the events (saves), as far as the engine allows.
  Walk(ConversionEngine& engine, Events& events, bool readAhead = false)
      : e_(engine), m_ev(events), m_readAhead(readAhead && engine.m_readAheadBytes > 0) {}

  // False when stopped.
  bool run(std::size_t& unreadable) {
    const auto& nodes = e_.m_index.nodeTree().nodes;
    const std::vector<std::uint32_t> steps = walkSteps();
    // Joined on every way out of the walk.
    std::unique_ptr<ReadAhead> ahead;
    if (m_readAhead) ahead = startReadAhead(steps);
    m_ahead = ahead.get();
    std::unordered_set<VersionKey, VersionKeyHash> seenVersions;
    bool completed = true;
    for (const std::uint32_t step : steps) {
      if (step == kLeaveSubtree) {
        m_ev.leftSubtree();
      } else if (!visit(step, seenVersions, unreadable)) {
        completed = false;
        break;
      }
    }
    m_ahead = nullptr;
    ahead.reset();
    if (!completed) return false;
    for (const auto& [index, damage] : m_unreadItems)
      if (!m_listedItems.count(nodes[index].nid)) m_ev.unreadableItem(nodes[index], damage);
    missingItems();
    damagedFolders();
    return true;
  }

 private:
  // What visit() held of an item goes back to the read-ahead as it ends,
  // whose readers free it, off this thread.
  struct GiveBack {
    ReadAhead* ahead;
    std::unique_ptr<PreparedItem>& prepared;
    std::unique_ptr<ItemRecord>& record;
    ~GiveBack() {
      if (ahead) ahead->giveBack(std::move(prepared), std::move(record));
    }
  };

  bool visit(std::uint32_t index, std::unordered_set<VersionKey, VersionKeyHash>& seen, std::size_t& unreadable) {
    if (e_.m_cancel.cancelled() || m_ev.halted()) return false;
    const auto& tree = e_.m_index.nodeTree();
    const NodeRecord& node = tree.nodes[index];
    // A further version of a node read from a block already met would list
    // the same content twice.
    if (tree.versions(node.nid).size() > 1 && !seen.insert({node.nid, node.dataBid}).second) return true;
    const std::size_t readStep = m_readSteps++;
    if (!m_ev.wanted(index, node)) return true;
    store::ItemDamage damage;
    std::unique_ptr<ItemRecord> record;
    std::unique_ptr<PreparedItem> prepared;  // refers to *record: goes first
    const GiveBack giveBack{m_ahead, prepared, record};
    std::optional<ReadAheadItem> ready;
    if (m_ahead) ready = m_ahead->take(readStep);
    if (ready) {
      for (const std::string& row : ready->notes) e_.m_reports.logRow(row);
      record = std::move(ready->record);
      prepared = std::move(ready->prepared);
      damage = std::move(ready->damage);
      ready.reset();
    } else if (auto read = e_.readNode(node, &damage)) {
      record = std::make_unique<ItemRecord>(std::move(*read));
    }
    if (!record) {
      ++unreadable;
      if (node.nid.type() == NidType::NormalFolder && !node.unlisted)
        noteFolderTrouble(listedId(node.nid),
                          "its record does not read" + (damage.any() ? " (" + damage.describe() + ")" : ""));
      // Only damage makes an unreadable item a failure: a node whose blocks
      // read whole but hold no item lost nothing.  Nor does one the sweep
      // found whose only fault is a CRC: the sweep meets deleted nodes whose
      // freed blocks were partly written over.
      const bool sweptStale =
          !e_.m_request.source.btreeIndex && damage.kinds == static_cast<std::uint32_t>(store::DamageKind::BlockCrc);
      if (isListedItemNode(node.nid) && damage.any() && !sweptStale && m_unreadNids.insert(node.nid).second) {
        m_unreadItems.emplace_back(index, std::move(damage));
        ++m_itemsMet[listedId(node.parentNid)];
      }
      return true;
    }
    if (isListedItemNode(node.nid) && m_listedItems.insert(node.nid).second && !m_unreadNids.count(node.nid))
      ++m_itemsMet[listedId(node.parentNid)];
    if (store::disk::isFolder(node.nid.type())) {
      folder(node, *record);
      return true;
    }
    if (record->classCode == ItemClassCode::None || !isListable(*record, node.nid)) return true;
    Placement at;
    const auto& nodes = tree.nodes;
    const bool linked = node.parent != kNoNode && node.parent < nodes.size();
    // A top-level item without message properties is noise.
    if (!linked && !record->envelope) return true;
    const NodeId parentNid = linked ? nodes[node.parent].nid : node.parentNid;
    const std::uint64_t parentId = listedId(parentNid);
    if (node.unlisted) {
      at = recovered(parentNid != node.nid ? parentId : 0);
    } else if (parentNid && parentNid != node.nid && listFolder(parentId)) {
      at.folderId = parentId;
    } else {
      at = parentNid ? lostFound(static_cast<std::uint32_t>(parentId)) : lostFoundRoot();
      if (parentNid) ++m_inLostFound[parentId];
    }
    m_ev.item(index, node, *record, at, prepared.get());
    return true;
  }

  // Items a listed folder's contents table names whose node the index does
  // not hold at all (the part of the file with their node entries is gone).
  void missingItems() {
    const auto& tree = e_.m_index.nodeTree();
    for (const auto& folder : e_.m_folders.entries()) {
      if (isLostFoundId(folder.id)) continue;
      const NodeRecord* node = tree.find(store::NodeId{folder.id});
      if (!node || e_.folderItemsLeftOut(static_cast<std::uint32_t>(node - tree.nodes.data()))) continue;
      ItemSource::FolderContents listed;
      try {
        const std::lock_guard source(e_.m_sourceLock);
        listed = e_.m_items.folderContents(NodeId{folder.id});
      } catch (const std::bad_alloc&) {
        listed = {{}, "does not read"};
      }
      // Its items are still found by the folder their nodes name; what is
      // lost is the check of the table against them.
      if (!listed.lost.empty()) m_lostTables.emplace_back(folder.id, "its contents table " + listed.lost);
      for (const NodeId nid : listed.ids) {
        if (!isListedItemNode(nid) || !tree.versions(nid).empty() || !m_unreadNids.insert(nid).second) continue;
        NodeRecord missing;
        missing.nid = nid;
        missing.parentNid = NodeId{static_cast<std::uint32_t>(folder.id)};
        store::ItemDamage damage;
        damage.add(store::DamageKind::BlockMissing);
        m_ev.unreadableItem(missing, damage);
        ++m_itemsMet[folder.id];
      }
      // What the folder's item count holds beyond the items met: their
      // nodes are gone without a trace but that count.
      const auto counted = m_contentCounts.find(folder.id);
      const std::size_t met = m_itemsMet[folder.id];
      // Search folders (NID_TYPE_SEARCH_FOLDER) count items that live elsewhere.
      if (nidTypeOf(folder.id) == NidType::NormalFolder && counted != m_contentCounts.end() && counted->second > met)
        m_ev.uncountedItems(folder.id, folder.name, counted->second - met);
    }
  }

  void noteFolderTrouble(std::uint64_t nid, std::string what) {
    if (m_troubledFolders.emplace(nid, what).second) m_troubleOrder.push_back(nid);
  }

  // Folders whose record was damaged: one named by no version that read
  // (its items went to Lost&Found), one read with damage (its name or class
  // may be wrong), one whose node is gone while items name it as their folder.
  void damagedFolders() {
    const auto& tree = e_.m_index.nodeTree();
    const auto itemsPart = [&](std::uint64_t nid) {
      const auto it = m_inLostFound.find(nid);
      if (it == m_inLostFound.end()) return std::string();
      return "; its " + std::to_string(it->second) + " items are in Lost&Found/" +
             lostFoundSubName(static_cast<std::uint32_t>(nid));
    };
    std::unordered_set<std::uint64_t> named;
    for (const std::uint64_t nid : m_troubleOrder) {
      if (e_.m_folders.find(nid) || !named.insert(nid).second) continue;  // another version read
      m_ev.damagedFolder(nid, "Damaged folder " + hexId(nid) + ": " + m_troubledFolders.at(nid) + itemsPart(nid));
    }
    const auto tablePart = [&](std::uint64_t nid) {
      for (const auto& [id, what] : m_lostTables)
        if (id == nid) return "; " + what;
      return std::string();
    };
    for (const auto& [nid, what] : m_garbled)
      if (named.insert(nid).second)
        m_ev.damagedFolder(nid, "Damaged folder " + hexId(nid) + " " + what + tablePart(nid));
    for (const auto& [nid, what] : m_lostTables)
      if (named.insert(nid).second)
        m_ev.damagedFolder(nid, "Damaged folder " + hexId(nid) + " \"" + e_.m_folders.find(nid)->name + "\": " + what);
    std::vector<std::uint64_t> gone;
    for (const auto& [nid, count] : m_inLostFound)
      if (nidTypeOf(nid) == NidType::NormalFolder && tree.versions(store::NodeId{nid}).empty() && !named.count(nid))
        gone.push_back(nid);
    std::sort(gone.begin(), gone.end());
    for (const std::uint64_t nid : gone)
      m_ev.damagedFolder(nid, "Damaged folder " + hexId(nid) + ": its node is missing" + itemsPart(nid));
  }

  // Whether the folder of that id is listed; when not yet, its versions are
  // read once to find one that reads as a folder (the version an item hangs
  // under may be damaged, or lie later in the walk).
  bool listFolder(std::uint64_t nid) {
    if (e_.m_folders.find(nid)) return true;
    if (!m_triedFolders.insert(nid).second || nidTypeOf(nid) != NidType::NormalFolder) return false;
    const auto& tree = e_.m_index.nodeTree();
    for (std::uint32_t pos : tree.versions(store::NodeId{nid})) {
      const NodeRecord& version = tree.nodes[pos];
      auto record = e_.readNode(version);
      if (record && record->displayName && version.unlisted) {
        m_recoveredNames.emplace(nid, *record->displayName);
        break;
      }
      if (record && record->displayName) {
        registerFolder(version, *record);
        return e_.m_folders.find(nid) != nullptr;
      }
    }
    return false;
  }

  void registerFolder(const NodeRecord& node, const ItemRecord& record) {
    if (record.folderInfo && record.folderInfo->contentCount && *record.folderInfo->contentCount > 0)
      m_contentCounts[listedId(node.nid)] = static_cast<std::size_t>(*record.folderInfo->contentCount);
    const std::uint64_t id = listedId(node.nid);
    const std::uint64_t parentId = node.parentNid == node.nid ? 0 : listedId(node.parentNid);
    e_.m_folders.append(id, parentId, *record.displayName, record.classCode, record.messageClass.value_or(""),
                        record.comment.value_or(""));
    const auto* entry = e_.m_folders.find(id);
    m_ev.folderListed({id, e_.m_folders.find(parentId) ? parentId : 0, entry->name, record.classCode, false});
  }

  void folder(const NodeRecord& node, const ItemRecord& record) {
    const std::uint64_t id = listedId(node.nid);
    if (node.unlisted) {  // a deleted folder: only names the Lost&Found folder of its items
      if (record.displayName) m_recoveredNames.emplace(id, *record.displayName);
      return;
    }
    const bool normal = node.nid.type() == NidType::NormalFolder;
    // The root folder alone goes without a name.
    if (normal && !record.displayName && node.nid != kRootFolderNid) noteFolderTrouble(id, "its record holds no name");
    // Search folders hold no items of their own: the folder set is the
    // store's normal folders, the same a listing of the store shows.
    if (record.displayName && !e_.m_folders.find(id) && (node.parent != kNoNode || !node.children.empty()) && normal) {
      registerFolder(node, record);
      if (record.damage.any())
        m_garbled.emplace_back(id, "\"" + e_.m_folders.find(id)->name + "\": read with damage (" +
                                       record.damage.describe() + "): its name and class may be wrong");
    }
    if (record.displayName && !e_.m_special.junk && e_.m_special.ipmSubtree &&
        listedId(node.parentNid) == *e_.m_special.ipmSubtree && asciiEqualNoCase(*record.displayName, "Junk E-mail"))
      e_.m_special.junk = id;
    m_ev.folderMet(node, record);
  }

  Placement lostFoundRoot() {
    if (!e_.m_folders.find(kLostFoundId)) {
      e_.m_folders.append(kLostFoundId, 0, "Lost&Found", ItemClassCode::Mail);
      m_ev.folderListed({kLostFoundId, 0, "Lost&Found", ItemClassCode::Mail, true});
    }
    return {kLostFoundId, true};
  }

  Placement lostFound(std::uint32_t missingParent) {
    lostFoundRoot();
    const std::uint64_t id = lostFoundSubId(missingParent);
    if (!e_.m_folders.find(id)) {
      const std::string name = lostFoundSubName(missingParent);
      e_.m_folders.append(id, kLostFoundId, name, ItemClassCode::Mail);
      m_ev.folderListed({id, kLostFoundId, name, ItemClassCode::Mail, true});
    }
    return {id, true};
  }

  // Items the sweep found outside the store's node B-tree (deleted or
  // orphaned): in Lost&Found, a subfolder per original folder named after it
  // (a folder of unknown name gets its id, as for missing parents).
  Placement recovered(std::uint64_t parentNid) {
    if (parentNid == 0) return lostFoundRoot();
    std::string name;
    if (listFolder(parentNid)) {
      name = e_.m_folders.find(parentNid)->name;
    } else if (const auto it = m_recoveredNames.find(parentNid); it != m_recoveredNames.end()) {
      name = it->second;
    } else {
      return lostFound(static_cast<std::uint32_t>(parentNid));
    }
    lostFoundRoot();
    const std::uint64_t id = lostFoundSubId(static_cast<std::uint32_t>(parentNid));
    if (!e_.m_folders.find(id)) {
      e_.m_folders.append(id, kLostFoundId, name, ItemClassCode::Mail);
      const auto* entry = e_.m_folders.find(id);
      m_ev.folderListed({id, kLostFoundId, entry->name, ItemClassCode::Mail, true});
    }
    return {id, true};
  }

  // The walk in pre-order: the index of each node to visit, and
  // kLeaveSubtree after the subtree of a node with children.  Each node once,
  // also when the links loop.
  static constexpr std::uint32_t kLeaveSubtree = kNoNode;
  std::vector<std::uint32_t> walkSteps() const {
    const auto& tree = e_.m_index.nodeTree();
    const auto& nodes = tree.nodes;
    std::vector<std::uint32_t> steps;
    std::vector<bool> visited(nodes.size(), false);
    struct Frame {
      std::uint32_t node;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    for (std::uint32_t top : tree.topLevel) {
      if (top >= nodes.size() || visited[top]) continue;
      stack.push_back({top});
      visited[top] = true;
      steps.push_back(top);
      while (!stack.empty()) {
        Frame& f = stack.back();
        const auto& children = nodes[f.node].children;
        if (f.next < children.size()) {
          const std::uint32_t child = children[f.next++];
          if (child >= nodes.size() || visited[child]) continue;  // a loop in the links
          visited[child] = true;
          stack.push_back({child});
          steps.push_back(child);
        } else {
          const bool hadChildren = !children.empty();
          stack.pop_back();
          if (hadChildren) steps.push_back(kLeaveSubtree);
        }
      }
    }
    return steps;
  }

  // A reader over the nodes visit() reads, in its order: the steps past the
  // versions visit() passes over.  The nodes of an emptied Deleted Items are
  // passed over too; what else is not wanted (an emptied junk folder, known
  // only once the walk meets it) is read and dropped.
  std::unique_ptr<ReadAhead> startReadAhead(const std::vector<std::uint32_t>& steps) {
    const auto& tree = e_.m_index.nodeTree();
    std::vector<std::uint32_t> reads;
    std::unordered_set<VersionKey, VersionKeyHash> seen;
    for (const std::uint32_t step : steps) {
      if (step == kLeaveSubtree) continue;
      const NodeRecord& node = tree.nodes[step];
      if (tree.versions(node.nid).size() > 1 && !seen.insert({node.nid, node.dataBid}).second) continue;
      reads.push_back(step);
    }
    std::optional<std::uint64_t> emptied;
    if (e_.m_request.emptyDeletedItems) emptied = e_.m_special.deletedItems;
    const ConversionEngine& engine = e_;
    const std::size_t count = reads.size();
    // Attachment blocks the save copies are read here too, up to a share of
    // the queue's bound per item, so that the writer finds them in memory;
    // larger values stay in the store, read by the writer a run of blocks at
    // a time.  So do values over kKeptValueMost: holding those costs more
    // (fresh memory for each, faulted in and copied into) than the writer's
    // own read of them (one reused buffer).
    std::optional<std::uint64_t> copiedAbove;
    if (const auto copy = m_ev.storedCopy();
        copy && copy->layout == e_.m_index.layout().kind && copy->encoding == e_.m_index.encoding())
      copiedAbove = copy->above;
    const std::uint64_t keepLimit = e_.m_readAheadBytes / 4;
    auto read = [&engine, &tree, emptied, copiedAbove, keepLimit, prepare = m_ev.prepareAhead(),
                 reads = std::move(reads)](ReadAheadItem& item) {
      const std::uint32_t index = reads[item.step];
      if (emptied && engine.underFolder(index, *emptied)) return;
      auto record = engine.readNode(tree.nodes[index], &item.damage, &item.notes);
      item.read = true;
      if (!record) return;
      item.record = std::make_unique<ItemRecord>(std::move(*record));
      // What it holds: attachment data left in the store is not counted.
      const std::uint64_t held = estimatedItemSize(*item.record, false);
      item.bytes = held;
      if (copiedAbove) {
        std::uint64_t kept = 0;
        for (auto& a : item.record->attachments) {
          if (!a.data || !a.data->inStore() || !a.data->sizeExact() || a.data->size() <= *copiedAbove ||
              a.data->size() > kKeptValueMost)
            continue;
          if (a.data->keepStoredBlocks(keepLimit - kept)) kept += a.data->keptBytes();
        }
        item.bytes += kept;
      }
      if (!prepare) return;
      // One that fails here is made again by its writer, which tells why.
      try {
        item.prepared = prepare(*item.record);
      } catch (...) {
      }
      // It holds about what the record holds again.
      if (item.prepared) item.bytes += held;
    };
    // Reading, and preparing what the target writes, is most of a save's
    // work: where the source can be read on several threads, every core but
    // the one that writes reads, up to a few.
    const unsigned cores = usableCores();
    const unsigned readers = e_.m_items.concurrentReads() ? std::clamp(cores - 1, 1u, kMaxReaders) : 1;
    return std::make_unique<ReadAhead>(
        count, std::move(read), [&cancel = e_.m_cancel] { return cancel.cancelled(); }, e_.m_readAheadBytes, readers);
  }

  static constexpr unsigned kMaxReaders = 5;
  static constexpr std::uint64_t kKeptValueMost = 64 * 1024;

  ConversionEngine& e_;
  Events& m_ev;
  const bool m_readAhead;
  ReadAhead* m_ahead = nullptr;
  std::size_t m_readSteps = 0;  // nodes visit() has come to past the version check
  std::unordered_set<std::uint64_t> m_triedFolders;
  // Item nodes that did not read (first unreadable version of each, in walk
  // order) and those of which a version did.
  std::vector<std::pair<std::uint32_t, store::ItemDamage>> m_unreadItems;
  // Per folder: the item count it states, and the item nodes met under it.
  std::unordered_map<std::uint64_t, std::size_t> m_contentCounts, m_itemsMet;
  std::unordered_set<NodeId> m_unreadNids, m_listedItems;
  std::unordered_map<std::uint64_t, std::string> m_recoveredNames;  // deleted folders met, by id
  // Folders met whose record did not read or holds no name (what, in words),
  // in the order met; those read with damage; items placed in Lost&Found
  // per missing folder id.
  std::unordered_map<std::uint64_t, std::string> m_troubledFolders;
  std::vector<std::uint64_t> m_troubleOrder;
  std::vector<std::pair<std::uint64_t, std::string>> m_garbled;
  std::unordered_map<std::uint64_t, std::size_t> m_inLostFound;
  // Listed folders whose contents table is gone or does not read, with what
  // became of it, in the folder list's order.
  std::vector<std::pair<std::uint64_t, std::string>> m_lostTables;
};

}  // namespace qm::convert
