#include "convert/conversion_engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <functional>
#include <new>
#include <system_error>

#include "convert/remote_save.h"
#include "base/storage_fault.h"
#include "mailstore/pst/ndb_writer.h"
#include "outputs/output_naming.h"
#include "base/library_log.h"
#include "base/text.h"
#include "store/node_kind.h"

namespace qm::convert {

using store::ItemClassCode;
using store::ItemRecord;
using store::NodeRecord;
using store::kNoNode;

namespace {

constexpr std::uint64_t kMessageStoreNid = 0x21;
constexpr std::uint64_t kRootFolderNid = 0x122;
// Fixed ids for stores whose message store carries no special-folder entry
// ids (offline stores): the IPM subtree of a personal store and of an offline
// store, each with the ids its Deleted Items folder has.
struct FixedIds {
  std::uint64_t ipmSubtree;
  std::uint64_t deletedItems[2];
};
constexpr FixedIds kFixedIds[] = {{0x8022, {0x8042, 0x8062}}, {0x2142, {0x2162, 0}}};

bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lostFoundSubName(std::uint32_t missingParent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Lost&Found_%x", missingParent);
  return buf;
}

std::string hexId(std::uint64_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
  return buf;
}

// NID_TYPE_NORMAL_MESSAGE ([MS-PST] 2.2.2.1): a node the store lists as an item.
bool isMessageNode(std::uint64_t nid) { return (nid & 0x1F) == 0x04; }

std::string subjectOf(const ItemRecord& r) {
  if (r.envelope && r.envelope->subject) return r.envelope->subject->text;
  if (r.displayName) return *r.displayName;
  return {};
}

// Key of one version of a node: its id and the data block it was read from.
struct VersionKey {
  std::uint64_t nid;
  std::uint64_t dataBid;
  bool operator==(const VersionKey&) const = default;
};
struct VersionKeyHash {
  std::size_t operator()(const VersionKey& k) const {
    return std::hash<std::uint64_t>{}(k.nid * 0x9E3779B97F4A7C15ull ^ k.dataBid);
  }
};

// Whether a failed write was refused by the storage itself (full disk, file
// size limit, I/O error): every later write would fail as well, so the save
// ends there.
bool isStorageFailure(const std::exception& ex) {
  if (const auto* e = dynamic_cast<const outputs::OutputFileError*>(&ex)) return isStorageFault(e->code());
  if (const auto* e = dynamic_cast<const mailstore::pst::PstIoError*>(&ex)) return isStorageFault(e->code());
  if (const auto* e = dynamic_cast<const std::system_error*>(&ex)) return isStorageFault(e->code());
  return false;
}

}  // namespace

std::string_view containerClassFor(ItemClassCode code) {
  switch (code) {
    case ItemClassCode::Appointment: return "IPF.Appointment";
    case ItemClassCode::Contact:
    case ItemClassCode::DistList: return "IPF.Contact";
    case ItemClassCode::Journal: return "IPF.Journal";
    case ItemClassCode::StickyNote: return "IPF.StickyNote";
    case ItemClassCode::Task: return "IPF.Task";
    default: return "IPF.Note";
  }
}

bool isListable(const ItemRecord& r, std::uint64_t nid) {
  // Only messages are items, whatever their properties say (a folder without
  // a content count still has a container class).  Other message classes
  // count only as ordinary messages; folder-associated ones (views, rules,
  // settings) do not.
  const store::NodeKind kind = store::nodeKindOf(nid);
  if (kind != store::NodeKind::Message && kind != store::NodeKind::AssociatedMessage) return false;
  if (r.classCode == ItemClassCode::Other && kind != store::NodeKind::Message) return false;
  switch (r.classCode) {
    case ItemClassCode::Appointment:
    case ItemClassCode::Contact:
    case ItemClassCode::Journal:
    case ItemClassCode::StickyNote:
    case ItemClassCode::Task:
    case ItemClassCode::DistList: return true;
    case ItemClassCode::Mail:
    case ItemClassCode::Other: {  // reports, posts and other message classes: kept as mails
      if (!r.attachments.empty()) return true;
      if (!r.envelope) return false;
      const auto& e = *r.envelope;
      return (e.subject && !e.subject->text.empty()) || e.conversationTopic || e.body || e.bodyHtml ||
             e.rtfCompressed;
    }
    default: return false;
  }
}

std::optional<std::uint32_t> nidFromEntryId(const std::optional<Bytes>& entryId) {
  // flags (4), provider UID (16), node id (4)
  if (!entryId || entryId->size() < 24) return std::nullopt;
  const auto* p = entryId->data() + 20;
  const std::uint32_t nid = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
  if (nid == 0) return std::nullopt;
  return nid;
}

ConversionEngine::ConversionEngine(const store::StoreIndex& index, const ItemSource& items, RunOptions options,
                                   RunState& state, Reporter& reporter)
    : index_(index), items_(items), options_(std::move(options)), state_(state), reporter_(reporter) {}

std::filesystem::path ConversionEngine::datedOutputRoot(const std::filesystem::path& folder, std::time_t when) {
  std::tm tm{};
  char name[96];
  if (localtime_r(&when, &tm))
    std::snprintf(name, sizeof name, "converted {%d_%d_%d_%d_%d_%d}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  else
    std::snprintf(name, sizeof name, "converted {-1_-1_-1_-1_-1_-1}");
  return folder / name;
}

std::filesystem::path ConversionEngine::numberedPstPath(const std::filesystem::path& path, unsigned n) {
  if (n == 0) return path;
  std::filesystem::path base = path;
  if (asciiEqualNoCase(base.extension().string(), ".pst")) base.replace_extension();
  return std::filesystem::path(base.string() + std::to_string(n) + ".pst");
}

std::optional<ItemRecord> ConversionEngine::readRecord(const NodeRecord& node, store::ItemDamage* damage) const {
  // A node whose values cannot be held in memory is that item's failure,
  // never the job's end.
  store::ItemDamage met;
  try {
    const store::DamageScope scope(met);
    auto record = items_.read(node);
    if (damage) *damage = met;
    return record;
  } catch (const std::bad_alloc&) {
    reporter_.logRow("Not enough memory to read node " + hexId(node.nid));
    met.add(store::DamageKind::DataOverLimit);
    if (damage) *damage = met;
    return std::nullopt;
  }
}

bool ConversionEngine::reportDamage(const NodeRecord& node, const ItemRecord& record) const {
  if (!record.damage.any()) return false;
  reporter_.logRow("Recovered in part: item " + hexId(node.nid) + " \"" + subjectOf(record) +
                   "\": " + record.damage.describe());
  return true;
}

void ConversionEngine::reportUnreadable(const NodeRecord& node, const store::ItemDamage& damage) const {
  reporter_.logRow("Unreadable item " + hexId(node.nid) + ": " + damage.describe());
}

void ConversionEngine::reportUncounted(const std::string& folderName, std::size_t missing) const {
  reporter_.logRow("Missing items in folder " + folderName + ": " + std::to_string(missing) +
                   " its item count holds were not found");
}

void ConversionEngine::countUnreadable(const NodeRecord& node, const store::ItemDamage& damage) {
  if (!folderChecked(node.parentNid)) return;  // not selected: not counted
  ++state_.itemsFailed;
  ++state_.itemsUnreadable;
  reportUnreadable(node, damage);
}

void ConversionEngine::countUncounted(std::uint64_t folderId, const std::string& folderName, std::size_t missing) {
  if (!folderChecked(folderId)) return;
  state_.itemsFailed += missing;
  state_.itemsUnreadable += missing;
  reportUncounted(folderName, missing);
}

std::optional<ItemRecord> ConversionEngine::readNode(const NodeRecord& node, store::ItemDamage* damage) const {
  const bool folderNode = store::isFolderNode(node.nid);
  auto record = readRecord(node, damage);
  if (record && (folderNode || isListable(*record, node.nid))) return record;
  if (!node.data) return record;
  // Further copies of the same block stand in only when the block as indexed
  // gave nothing useful; the copy is read through a record of our own, the
  // index stays as built.
  for (const store::BlockRef& copy : index_.blockCopies(node.data->id)) {
    if (copy == *node.data) continue;
    NodeRecord alt;
    alt.nid = node.nid;
    alt.parentNid = node.parentNid;
    alt.dataBid = node.dataBid;
    alt.subnodeBid = node.subnodeBid;
    alt.data = copy;
    alt.subnodes = node.subnodes;
    auto other = readRecord(alt);
    if (other && (folderNode || isListable(*other, node.nid))) return other;
  }
  return record;
}

namespace {

// The code page a record declares for its 8-bit texts, or 0.
std::uint32_t declaredCodePage(const ItemRecord& record) {
  if (!record.envelope) return 0;
  for (const auto& cp : {record.envelope->messageCodepage, record.envelope->internetCodepage})
    if (cp && *cp > 0)
      if (const auto ansi = ansiCodePageFor(static_cast<std::uint32_t>(*cp))) return *ansi;
  return 0;
}

// Items looked at to find the source's code page.
constexpr std::size_t kCodePageSample = 256;

}  // namespace

std::uint32_t ConversionEngine::sourceCodePage() const {
  const auto& tree = index_.nodeTree();
  std::uint32_t decodedWith = 0;
  if (const auto* node = tree.find(kMessageStoreNid))
    if (auto store = readRecord(*node)) {
      if (const auto cp = declaredCodePage(*store)) return cp;
      decodedWith = store->textCodePage;
    }
  std::unordered_map<std::uint32_t, std::size_t> votes;
  std::uint32_t best = 0;
  std::size_t looked = 0;
  for (const auto& node : tree.nodes) {
    if (looked == kCodePageSample) break;
    if (!node.firstVersion || (node.nid & 0x1F) != 0x04) continue;  // normal messages only
    ++looked;
    const auto record = readRecord(node);
    if (!record) continue;
    if (const auto cp = declaredCodePage(*record); cp && ++votes[cp] > (best ? votes[best] : 0)) best = cp;
  }
  if (best) return best;
  return decodedWith && isKnownCodePage(decodedWith) ? decodedWith : kDefaultLegacyCodePage;
}

void ConversionEngine::findSpecialFolders() {
  special_ = {};
  const auto& tree = index_.nodeTree();
  for (std::uint32_t pos : tree.versions(kMessageStoreNid)) {
    auto store = readRecord(tree.nodes[pos]);
    if (!store || !store->folderInfo) continue;
    const auto& f = *store->folderInfo;
    if (auto nid = nidFromEntryId(f.ipmSubtreeEntryId); nid && tree.find(*nid)) special_.ipmSubtree = *nid;
    if (auto nid = nidFromEntryId(f.ipmWastebasketEntryId); nid && tree.find(*nid)) special_.deletedItems = *nid;
    if (auto nid = nidFromEntryId(f.finderEntryId); nid && tree.find(*nid)) special_.finder = *nid;
    if (special_.ipmSubtree) break;
  }
  // Without entry ids, a fixed id counts only where it stands: the IPM
  // subtree directly below the root folder or one level further (an offline
  // store's "Root - Mailbox"), Deleted Items directly below the IPM subtree.
  // Offline stores use the personal stores' ids for ordinary folders.
  auto parentOf = [&](std::uint64_t nid) -> std::uint64_t {
    const auto* node = tree.find(nid);
    return node ? node->parentNid : 0;
  };
  for (const auto& fixed : kFixedIds) {
    if (special_.ipmSubtree && *special_.ipmSubtree != fixed.ipmSubtree) continue;
    if (!special_.ipmSubtree) {
      if (!tree.find(fixed.ipmSubtree)) continue;
      const std::uint64_t parent = parentOf(fixed.ipmSubtree);
      if (parent != kRootFolderNid && (parent == 0 || parentOf(parent) != kRootFolderNid)) continue;
      special_.ipmSubtree = fixed.ipmSubtree;
    }
    if (!special_.deletedItems)
      for (auto nid : fixed.deletedItems)
        if (nid && tree.find(nid) && parentOf(nid) == *special_.ipmSubtree) {
          special_.deletedItems = nid;
          break;
        }
    break;
  }
}

// Folders whose contents the options leave out: Deleted Items and Junk
// E-mail when they are to be emptied, with their subfolders.
bool ConversionEngine::emptiedFolder(std::uint32_t nodeIndex) const {
  if (options_.emptyDeletedItems && special_.deletedItems && underFolder(nodeIndex, *special_.deletedItems))
    return true;
  return options_.emptyJunkEmail && special_.junk && underFolder(nodeIndex, *special_.junk);
}

// Whether the items of the folder at `nodeIndex` are left out like those of
// an emptied folder (the folder itself or one above it is emptied).
bool ConversionEngine::folderItemsLeftOut(std::uint32_t nodeIndex) const {
  const std::uint64_t nid = index_.nodeTree().nodes[nodeIndex].nid;
  if (options_.emptyDeletedItems && special_.deletedItems && nid == *special_.deletedItems) return true;
  if (options_.emptyJunkEmail && special_.junk && nid == *special_.junk) return true;
  return emptiedFolder(nodeIndex);
}

// Whether a folder converts: every folder when nothing was picked, else the
// checked and partly checked ones of the snapshot.
bool ConversionEngine::folderChecked(std::uint64_t folderId) const {
  if (!options_.partialSelection()) return true;
  auto it = options_.checkedFolders.find(folderId);
  return it != options_.checkedFolders.end() &&
         (it->second == CheckState::Checked || it->second == CheckState::Partial);
}

bool ConversionEngine::underFolder(std::uint32_t nodeIndex, std::uint64_t folderId) const {
  const auto& nodes = index_.nodeTree().nodes;
  std::uint32_t at = nodes[nodeIndex].parent;
  for (std::size_t steps = 0; at != kNoNode && at < nodes.size() && steps <= nodes.size(); ++steps) {
    if (nodes[at].nid == folderId) return true;
    at = nodes[at].parent;
  }
  return false;
}

// One pre-order walk over the node tree, shared by the scan and the save:
// reads each node once, lists folders (once per id), places items in their
// folder or under Lost&Found, and tells `Events` what it met.
class ConversionEngine::Walk {
 public:
  struct Events {
    virtual ~Events() = default;
    // Whether to read this node at all (selection, exclusions); its subtree
    // is walked either way.
    virtual bool wanted(std::uint32_t nodeIndex, const NodeRecord& node) { (void)nodeIndex; (void)node; return true; }
    virtual void folderListed(const FolderReport& folder) = 0;
    virtual void folderMet(const NodeRecord& node, const ItemRecord& record) { (void)node; (void)record; }
    virtual void item(std::uint32_t nodeIndex, const NodeRecord& node, const ItemRecord& record, const Placement& at) = 0;
    virtual void leftSubtree() {}
    // At the end of a walk: an item node of which no version could be read
    // for damage to its blocks (what the first read met).
    virtual void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) { (void)node; (void)damage; }
    // At the end of a walk: items a folder's count holds that no node was
    // found for.
    virtual void uncountedItems(std::uint64_t folderId, const std::string& name, std::size_t missing) {
      (void)folderId, (void)name, (void)missing;
    }
    // True once the save cannot go on (its target refused a write): the walk
    // ends before the next node.
    virtual bool halted() const { return false; }
  };

  Walk(ConversionEngine& engine, Events& events) : e_(engine), ev_(events) {}

  // False when stopped.
  bool run(std::size_t& unreadable) {
    const auto& tree = e_.index_.nodeTree();
    const auto& nodes = tree.nodes;
    std::vector<bool> visited(nodes.size(), false);
    std::unordered_set<VersionKey, VersionKeyHash> seenVersions;
    struct Frame {
      std::uint32_t node;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    for (std::uint32_t top : tree.topLevel) {
      if (top >= nodes.size() || visited[top]) continue;
      stack.push_back({top});
      visited[top] = true;
      if (!visit(top, seenVersions, unreadable)) return false;
      while (!stack.empty()) {
        Frame& f = stack.back();
        const auto& children = nodes[f.node].children;
        if (f.next < children.size()) {
          const std::uint32_t child = children[f.next++];
          if (child >= nodes.size() || visited[child]) continue;  // a loop in the links
          visited[child] = true;
          stack.push_back({child});
          if (!visit(child, seenVersions, unreadable)) return false;
        } else {
          const bool hadChildren = !children.empty();
          stack.pop_back();
          if (hadChildren) ev_.leftSubtree();
        }
      }
    }
    for (const auto& [index, damage] : unreadItems_)
      if (!listedItems_.count(nodes[index].nid)) ev_.unreadableItem(nodes[index], damage);
    missingItems();
    return true;
  }

 private:
  bool visit(std::uint32_t index, std::unordered_set<VersionKey, VersionKeyHash>& seen, std::size_t& unreadable) {
    if (e_.state_.stopping() || ev_.halted()) return false;
    const auto& tree = e_.index_.nodeTree();
    const NodeRecord& node = tree.nodes[index];
    // A further version of a node read from a block already met would list
    // the same content twice.
    if (tree.versions(node.nid).size() > 1 && !seen.insert({node.nid, node.dataBid}).second) return true;
    if (!ev_.wanted(index, node)) return true;
    store::ItemDamage damage;
    auto record = e_.readNode(node, &damage);
    if (!record) {
      ++unreadable;
      // Only damage makes an unreadable item a failure: a node whose blocks
      // read whole but hold no item lost nothing.  Nor does one the sweep
      // found whose only fault is a CRC: the sweep meets deleted nodes whose
      // freed blocks were partly written over.
      const bool sweptStale =
          !e_.options_.advanceScan && damage.kinds == static_cast<std::uint32_t>(store::DamageKind::BlockCrc);
      if (isMessageNode(node.nid) && damage.any() && !sweptStale && unreadNids_.insert(node.nid).second) {
        unreadItems_.emplace_back(index, std::move(damage));
        ++itemsMet_[node.parentNid];
      }
      return true;
    }
    if (isMessageNode(node.nid) && listedItems_.insert(node.nid).second && !unreadNids_.count(node.nid))
      ++itemsMet_[node.parentNid];
    if (store::isFolderNode(node.nid)) {
      folder(node, *record);
      return true;
    }
    if (record->classCode == ItemClassCode::None || !isListable(*record, node.nid)) return true;
    Placement at;
    const auto& nodes = tree.nodes;
    const bool linked = node.parent != kNoNode && node.parent < nodes.size();
    // A top-level item without message properties is noise.
    if (!linked && !record->envelope) return true;
    const std::uint64_t parentNid = linked ? nodes[node.parent].nid : node.parentNid;
    if (node.unlisted) {
      at = recovered(parentNid != node.nid ? parentNid : 0);
    } else if (parentNid != 0 && parentNid != node.nid && listFolder(parentNid)) {
      at.folderId = parentNid;
    } else {
      at = parentNid != 0 ? lostFound(static_cast<std::uint32_t>(parentNid)) : lostFoundRoot();
    }
    ev_.item(index, node, *record, at);
    return true;
  }

  // Items a listed folder's contents table names whose node the index does
  // not hold at all (the part of the file with their node entries is gone).
  void missingItems() {
    const auto& tree = e_.index_.nodeTree();
    for (const auto& folder : e_.folders_.entries()) {
      if (isLostFoundId(folder.id)) continue;
      const NodeRecord* node = tree.find(folder.id);
      if (!node || e_.folderItemsLeftOut(static_cast<std::uint32_t>(node - tree.nodes.data()))) continue;
      std::vector<std::uint64_t> listed;
      try {
        listed = e_.items_.folderContents(folder.id);
      } catch (const std::bad_alloc&) {
        continue;
      }
      for (const std::uint64_t nid : listed) {
        if (!isMessageNode(nid) || !tree.versions(nid).empty() || !unreadNids_.insert(nid).second) continue;
        NodeRecord missing;
        missing.nid = nid;
        missing.parentNid = static_cast<std::uint32_t>(folder.id);
        store::ItemDamage damage;
        damage.add(store::DamageKind::BlockMissing);
        ev_.unreadableItem(missing, damage);
        ++itemsMet_[folder.id];
      }
      // What the folder's item count holds beyond the items met: their
      // nodes are gone without a trace but that count.
      const auto counted = contentCounts_.find(folder.id);
      const std::size_t met = itemsMet_[folder.id];
      // Search folders (NID_TYPE_SEARCH_FOLDER) count items that live elsewhere.
      constexpr std::uint64_t kNidTypeNormalFolder = 0x02;
      if ((folder.id & 0x1F) == kNidTypeNormalFolder && counted != contentCounts_.end() && counted->second > met)
        ev_.uncountedItems(folder.id, folder.name, counted->second - met);
    }
  }

  // Whether the folder of that id is listed; when not yet, its versions are
  // read once to find one that reads as a folder (the version an item hangs
  // under may be damaged, or lie later in the walk).
  bool listFolder(std::uint64_t nid) {
    if (e_.folders_.find(nid)) return true;
    if (!triedFolders_.insert(nid).second || !store::isFolderNode(nid)) return false;
    const auto& tree = e_.index_.nodeTree();
    for (std::uint32_t pos : tree.versions(nid)) {
      const NodeRecord& version = tree.nodes[pos];
      auto record = e_.readNode(version);
      if (record && record->displayName && version.unlisted) {
        recoveredNames_.emplace(nid, *record->displayName);
        break;
      }
      if (record && record->displayName) {
        registerFolder(version, *record);
        return e_.folders_.find(nid) != nullptr;
      }
    }
    return false;
  }

  void registerFolder(const NodeRecord& node, const ItemRecord& record) {
    if (record.folderInfo && record.folderInfo->contentCount && *record.folderInfo->contentCount > 0)
      contentCounts_[node.nid] = static_cast<std::size_t>(*record.folderInfo->contentCount);
    const std::uint64_t parentId = node.parentNid == node.nid ? 0 : node.parentNid;
    e_.folders_.append(node.nid, parentId, *record.displayName, record.classCode, record.messageClass.value_or(""),
                       record.comment.value_or(""));
    const auto* entry = e_.folders_.find(node.nid);
    ev_.folderListed({node.nid, e_.folders_.find(parentId) ? parentId : 0, entry->name, record.classCode, false});
  }

  void folder(const NodeRecord& node, const ItemRecord& record) {
    if (node.unlisted) {  // a deleted folder: only names the Lost&Found folder of its items
      if (record.displayName) recoveredNames_.emplace(node.nid, *record.displayName);
      return;
    }
    if (record.displayName && !e_.folders_.find(node.nid) && (node.parent != kNoNode || !node.children.empty()))
      registerFolder(node, record);
    if (record.displayName && !e_.special_.junk && e_.special_.ipmSubtree &&
        node.parentNid == *e_.special_.ipmSubtree && asciiEqualNoCase(*record.displayName, "Junk E-mail"))
      e_.special_.junk = node.nid;
    ev_.folderMet(node, record);
  }

  Placement lostFoundRoot() {
    if (!e_.folders_.find(kLostFoundId)) {
      e_.folders_.append(kLostFoundId, 0, "Lost&Found", ItemClassCode::Mail);
      ev_.folderListed({kLostFoundId, 0, "Lost&Found", ItemClassCode::Mail, true});
    }
    return {kLostFoundId, true};
  }

  Placement lostFound(std::uint32_t missingParent) {
    lostFoundRoot();
    const std::uint64_t id = lostFoundSubId(missingParent);
    if (!e_.folders_.find(id)) {
      const std::string name = lostFoundSubName(missingParent);
      e_.folders_.append(id, kLostFoundId, name, ItemClassCode::Mail);
      ev_.folderListed({id, kLostFoundId, name, ItemClassCode::Mail, true});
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
      name = e_.folders_.find(parentNid)->name;
    } else if (const auto it = recoveredNames_.find(parentNid); it != recoveredNames_.end()) {
      name = it->second;
    } else {
      return lostFound(static_cast<std::uint32_t>(parentNid));
    }
    lostFoundRoot();
    const std::uint64_t id = lostFoundSubId(static_cast<std::uint32_t>(parentNid));
    if (!e_.folders_.find(id)) {
      e_.folders_.append(id, kLostFoundId, name, ItemClassCode::Mail);
      const auto* entry = e_.folders_.find(id);
      ev_.folderListed({id, kLostFoundId, entry->name, ItemClassCode::Mail, true});
    }
    return {id, true};
  }

  ConversionEngine& e_;
  Events& ev_;
  std::unordered_set<std::uint64_t> triedFolders_;
  // Item nodes that did not read (first unreadable version of each, in walk
  // order) and those of which a version did.
  std::vector<std::pair<std::uint32_t, store::ItemDamage>> unreadItems_;
  // Per folder: the item count it states, and the item nodes met under it.
  std::unordered_map<std::uint64_t, std::size_t> contentCounts_, itemsMet_;
  std::unordered_set<std::uint64_t> unreadNids_, listedItems_;
  std::unordered_map<std::uint64_t, std::string> recoveredNames_;  // deleted folders met, by id
};

ScanSummary ConversionEngine::scan(PreviewSink* sink) {
  ScanSummary summary;
  state_.busy = true;
  folders_.clear();
  findSpecialFolders();
  reporter_.treeRootCreated(options_.sourcePath.string());

  struct ScanEvents final : Walk::Events {
    ConversionEngine& e;
    PreviewSink* sink;
    ScanSummary& s;
    std::uint64_t selected = ~0ull;
    std::optional<std::string> folderName;
    ScanEvents(ConversionEngine& engine, PreviewSink* out, ScanSummary& summary) : e(engine), sink(out), s(summary) {}
    void folderListed(const FolderReport& f) override {
      ++s.folders;
      e.reporter_.folderFound(f);
    }
    void item(std::uint32_t, const NodeRecord& node, const ItemRecord& record, const Placement& at) override {
      if (selected != at.folderId) {
        // The folder's name is looked up once per run of its items.
        const auto* entry = e.folders_.find(at.folderId);
        if (at.inLostFound)
          folderName.reset();
        else
          folderName = entry ? entry->name : std::string();
        e.reporter_.selectFolder(at.folderId);
        selected = at.folderId;
      }
      e.reporter_.convertingFolder(folderName);
      ++s.items;
      if (at.inLostFound) ++s.lostFound;
      if (e.reportDamage(node, record)) ++s.recoveredInPart;
      if (sink) sink->listItem({node.nid, at.folderId, at.inLostFound}, record);
    }
    void leftSubtree() override { e.reporter_.clearScanList(); }
    void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) override {
      ++s.failedItems;
      e.reportUnreadable(node, damage);
    }
    void uncountedItems(std::uint64_t, const std::string& name, std::size_t missing) override {
      s.failedItems += missing;
      e.reportUncounted(name, missing);
    }
  } events(*this, sink, summary);

  Walk walk(*this, events);
  summary.stopped = !walk.run(summary.unreadable);
  reporter_.scanFinished();
  state_.busy = false;
  state_.dataLoaded = true;
  return summary;
}

std::uint64_t ItemWriter::sizeEstimate(const ItemRecord& record) const { return estimatedItemSize(record); }

std::uint64_t estimatedItemSize(const ItemRecord& r) {
  std::uint64_t n = 4096;
  auto text = [&](const std::optional<std::string>& t) { if (t) n += 2 * t->size(); };
  auto bytes = [&](const std::optional<Bytes>& b) { if (b) n += b->size(); };
  if (r.envelope) {
    const auto& e = *r.envelope;
    text(e.body);
    bytes(e.bodyHtml);
    bytes(e.rtfCompressed);
    text(e.transportMessageHeaders);
    if (e.subject) n += 2 * e.subject->text.size();
  }
  for (const auto& a : r.attachments) {
    bytes(a.data);
    n += 512;
    if (a.embedded) n += estimatedItemSize(*a.embedded);
  }
  n += 256 * r.recipients.size();
  return n;
}

std::size_t removeEmptyFolders(TargetStore& target, const RunState& state, Reporter& reporter) {
  // A stop that was already asked for ended the walk, not this pass: the
  // pass still runs.  A stop that comes during it ends the counting.
  const bool stoppedBefore = state.stopping();
  const TargetFolderId root = target.ipmRoot();
  const TargetFolderId deleted = target.deletedItems();
  struct Frame {
    TargetFolderId id;
    std::vector<TargetFolderId> subfolders;
    std::size_t next = 0;
    bool empty = true;  // nothing found in it or below it so far
  };
  std::vector<Frame> stack;
  std::unordered_set<TargetFolderId> onPath;
  std::vector<TargetFolderId> empties;  // children before their parents
  try {
    stack.push_back({root, target.subfolders(root)});
  } catch (const std::exception& ex) {
    reporter.logRow(std::string("Cannot list the target's folders: ") + ex.what());
    return 0;
  }
  onPath.insert(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.subfolders.size()) {
      if (!stoppedBefore && state.stopping()) {
        // Folders not fully counted, and all above them, are kept.
        for (auto& f : stack) f.empty = false;
        for (auto& f : stack) f.next = f.subfolders.size();
        continue;
      }
      const TargetFolderId child = top.subfolders[top.next++];
      if (onPath.count(child)) {  // a loop in the target's links
        top.empty = false;
        continue;
      }
      Frame next{child, {}};
      try {
        next.empty = target.itemCount(child) == 0;
        next.subfolders = target.subfolders(child);
      } catch (const std::exception& ex) {
        reporter.logRow("Cannot count the items of folder " + std::to_string(child) + ": " + ex.what());
        top.empty = false;  // of unknown content: kept, and so is everything above it
        continue;
      }
      onPath.insert(child);
      stack.push_back(std::move(next));
      continue;
    }
    const Frame done = std::move(stack.back());
    stack.pop_back();
    onPath.erase(done.id);
    if (stack.empty()) break;  // the IPM root itself stays
    const bool special = done.id == deleted;
    if (done.empty && !special)
      empties.push_back(done.id);
    else
      stack.back().empty = false;
  }
  std::size_t removed = 0;
  for (const TargetFolderId id : empties) {
    std::string name;
    try {
      name = target.folderName(id);
      target.deleteFolder(id);
    } catch (const std::exception& ex) {
      // The store refused: leave the rest as it is.
      reporter.logRow("Cannot remove the empty folder " + name + ": " + ex.what());
      break;
    }
    reporter.logRow("Removed empty folder: " + name);
    ++removed;
  }
  return removed;
}

namespace {

// One save job: the results of the last one cleared and the engine busy
// while it runs; its end is reported however it ends.
struct SaveJob {
  Reporter& reporter;
  RunState& state;
  SaveJob(Reporter& r, RunState& s) : reporter(r), state(s) {
    state.resetResults();
    state.busy = true;
  }
  ~SaveJob() {
    reporter.saveFinished();
    state.busy = false;
  }
  SaveJob(const SaveJob&) = delete;
  SaveJob& operator=(const SaveJob&) = delete;
};

}  // namespace

void TargetStore::deleteFolder(TargetFolderId) { throw TargetError("this target cannot remove folders"); }

SaveSummary ConversionEngine::save(TargetFactory& targets, const ItemWriters& writers) {
  SaveSummary summary;
  const SaveJob job(reporter_, state_);

  const SaveType type = options_.saveType;
  if (isFileSave(type)) return runFileSave(*makeFileOutput(options_));
  // Mailboxes and existing stores: one target, made (signed in, opened) by
  // the factory; `destination` names it only for an existing store.
  const bool remote = isRemoteSave(type);
  if (!isPstSave(type) && !remote) throw UnsupportedSave(type, "no save type chosen");

  auto fail = [&](int stringId, const std::string& text) {
    if (summary.error.empty()) summary.error = text;
    reporter_.logRow(text);
    reporter_.ask({stringId, text, IconKind::Error, Buttons::Ok});
    state_.saveSucceeded = false;
    return summary;
  };

  const std::filesystem::path destination = options_.destination;
  if (!remote && (destination.filename().empty() || destination.parent_path().empty() ||
                  !std::filesystem::is_directory(destination.parent_path())))
    return fail(0, "The destination must be a PST file inside an existing folder: " + destination.string());

  folders_.clear();
  findSpecialFolders();
  if (!options_.unicodePst && options_.ansiCodePage == 0) {
    options_.ansiCodePage = sourceCodePage();
    reporter_.logRow("Code page of the ANSI PST: " + std::to_string(options_.ansiCodePage));
  }

  // Attachment folder of the extracting compaction options: the source's name
  // beside the target, then that name with 0, 1, 2 ... until one is free.
  // The folder is held open: what goes into it is made relative to it.
  outputs::OutputDir attachmentRoot;
  if (type == SaveType::CompactPst && extractsAttachments(options_.compact)) {
    const std::string stem = options_.sourcePath.stem().string().empty() ? "attachments" : options_.sourcePath.stem().string();
    outputs::OutputDir parent;
    try {
      parent = outputs::OutputDir::open(destination.parent_path());
    } catch (const std::exception& ex) {
      return fail(0, std::string("Cannot create the attachment folder: ") + ex.what());
    }
    for (unsigned n = 0; n < outputs::kMaxUniqueAttempts && !attachmentRoot.isOpen(); ++n) {
      const std::string candidate = n == 0 ? stem : stem + std::to_string(n - 1);
      std::error_code ec;
      if (auto made = parent.makeSubfolder(candidate, ec)) {
        attachmentRoot = std::move(*made);
      } else if (ec != std::errc::file_exists) {
        return fail(0, "Cannot create the attachment folder " + (destination.parent_path() / candidate).string() +
                           ": " + ec.message());
      }
    }
    if (!attachmentRoot.isOpen()) return fail(0, "No free name for the attachment folder");
    summary.attachmentFolder = attachmentRoot.path();
  }

  // Target parts.  Names are taken by exclusive creation: the factory
  // refuses a path that exists and the next number is tried.
  unsigned nextNumber = 0;
  std::unique_ptr<TargetStore> target;
  std::size_t itemsInPart = 0;
  std::unordered_map<std::uint64_t, TargetFolderId> mapped;  // source folder id -> target folder
  auto openPart = [&]() -> bool {
    while (nextNumber < outputs::kMaxUniqueAttempts) {
      const auto path = numberedPstPath(destination, nextNumber++);
      try {
        target = targets.create(path, options_);
      } catch (const std::exception& ex) {
        if (remote) {
          reporter_.logRow(ex.what());
          fail(signInFailureId(type), signInFailureText(type));
          summary.error = signInFailureText(type) + "\n" + ex.what();
        } else {
          fail(0, std::string("Error in creating the PST file: ") + ex.what());
        }
        return false;
      }
      if (remote && !target) {
        fail(signInFailureId(type), signInFailureText(type));
        return false;
      }
      if (target) {
        summary.parts.push_back(target->path());
        itemsInPart = 0;
        mapped.clear();
        reporter_.logRow("Target: " + target->path().string());
        return true;
      }
    }
    fail(0, "No free name for the PST file " + destination.string());
    return false;
  };
  // Filtered and split saves make every folder they meet and drop those
  // that took no item; a plain save keeps the source's empty folders.
  const bool removeEmpty = options_.split.filters() || options_.split.bySize();
  // A write or close the target refused ends the save as failed; the first
  // reason is the one reported.
  bool ok = true;
  auto failSave = [&](const std::string& text) {
    reporter_.logRow(text);
    if (summary.error.empty()) summary.error = text;
    ok = false;
  };
  auto closePart = [&]() {
    if (!target) return;
    if (removeEmpty) summary.foldersRemoved += removeEmptyFolders(*target, state_, reporter_);
    try {
      target->close();
      reporter_.partFinished(target->path().string(), target->committedSize());
      ++state_.partsWritten;
    } catch (const std::exception& ex) {
      // Not a part: it was removed, or is not known to be complete.  The
      // items it took are not saved.
      const auto path = target->path();
      summary.parts.erase(std::remove(summary.parts.begin(), summary.parts.end(), path), summary.parts.end());
      state_.itemsWritten -= std::min<std::uint64_t>(state_.itemsWritten, itemsInPart);
      state_.itemsFailed += itemsInPart;
      const std::string firstError = summary.error;
      failSave(std::string("Error in closing ") + path.string() + ": " + ex.what());
      std::error_code ec;
      if (!firstError.empty() && std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        summary.error += "; the unfinished file " + path.string() + " was removed";
    }
    target.reset();
  };
  if (!openPart()) return summary;
  state_.saveSucceeded = true;

  auto checked = [&](std::uint64_t folderId) { return folderChecked(folderId); };

  // The target folder of a source folder, made with its missing ancestors.
  // Folders outside the IPM subtree (root, search root, views ...) have none.
  auto targetFolder = [&](std::uint64_t sourceId) -> std::optional<TargetFolderId> {
    std::vector<std::uint64_t> chain;
    std::optional<TargetFolderId> base;
    std::uint64_t at = sourceId;
    for (std::size_t guard = 0; guard <= folders_.entries().size() + 2; ++guard) {
      if (auto it = mapped.find(at); it != mapped.end()) {
        base = it->second;
        break;
      }
      if (special_.ipmSubtree && at == *special_.ipmSubtree) {
        base = target->ipmRoot();
        mapped[at] = *base;
        break;
      }
      if (special_.deletedItems && at == *special_.deletedItems) {  // onto the target's own
        base = target->deletedItems();
        mapped[at] = *base;
        break;
      }
      if (at == kLostFoundId) {  // Lost&Found goes to the top of the target
        chain.push_back(at);
        base = target->ipmRoot();
        break;
      }
      const auto* entry = folders_.find(at);
      if (!entry) return std::nullopt;
      const bool parentIsIpm = special_.ipmSubtree && entry->parentId == *special_.ipmSubtree;
      if (entry->parentId == 0 || entry->parentId == at || (!parentIsIpm && !folders_.find(entry->parentId))) {
        if (special_.ipmSubtree) return std::nullopt;  // outside the user's folders
        // No IPM subtree known: the outermost folder stands for the root.
        base = target->ipmRoot();
        mapped[at] = *base;
        break;
      }
      chain.push_back(at);
      at = entry->parentId;
    }
    if (!base) return std::nullopt;  // the parent links loop
    TargetFolderId current = *base;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto* entry = folders_.find(*it);
      // The class as stored ("IPF.Configuration" stays itself), else one for the items.
      const std::string_view cls = entry->containerClass.empty() ? containerClassFor(entry->classCode)
                                                                 : std::string_view(entry->containerClass);
      try {
        current = target->createFolder(current, entry->name, isLostFoundId(*it) ? "IPF.Note" : cls);
        if (!entry->comment.empty()) target->setFolderComment(current, entry->comment);
      } catch (const std::exception& ex) {
        reporter_.logRow("Cannot create folder " + entry->name + ": " + ex.what());
        return std::nullopt;
      }
      mapped[*it] = current;
      ++state_.foldersCreated;
    }
    return current;
  };

  const bool filterItems = options_.split.filters();
  const writers::SplitFilter splitFilter = options_.split.filter();

  struct SaveEvents final : Walk::Events {
    std::function<bool(std::uint32_t)> isExcluded;
    std::function<void(const FolderReport&)> listed;
    std::function<void(const NodeRecord&, const ItemRecord&)> met;
    std::function<void(std::uint32_t, const NodeRecord&, const ItemRecord&, const Placement&)> onItem;
    std::function<void(const NodeRecord&, const store::ItemDamage&)> onUnreadable;
    std::function<void(std::uint64_t, const std::string&, std::size_t)> onUncounted;
    const bool* failed = nullptr;  // the save's "still ok"
    bool wanted(std::uint32_t nodeIndex, const NodeRecord&) override { return !isExcluded(nodeIndex); }
    bool halted() const override { return failed && !*failed; }
    void folderListed(const FolderReport& f) override { listed(f); }
    void folderMet(const NodeRecord& n, const ItemRecord& r) override { met(n, r); }
    void item(std::uint32_t i, const NodeRecord& n, const ItemRecord& r, const Placement& at) override {
      onItem(i, n, r, at);
    }
    void unreadableItem(const NodeRecord& n, const store::ItemDamage& d) override { onUnreadable(n, d); }
    void uncountedItems(std::uint64_t id, const std::string& name, std::size_t missing) override {
      onUncounted(id, name, missing);
    }
  } events;

  events.isExcluded = [&](std::uint32_t nodeIndex) { return emptiedFolder(nodeIndex); };
  events.listed = [&](const FolderReport& f) { reporter_.logRow("Folder: " + f.name); };
  events.met = [&](const NodeRecord& node, const ItemRecord&) {
    if (!ok || !target || !folders_.find(node.nid) || !checked(node.nid)) return;
    targetFolder(node.nid);
  };
  events.failed = &ok;
  std::uint64_t currentFolder = ~0ull;
  // Items left out in the current folder: one log row per folder.
  std::uint64_t leftOutHere = 0;
  std::string leftOutFolder;
  auto logLeftOut = [&]() {
    if (leftOutHere == 0) return;
    reporter_.logRow("Left out " + std::to_string(leftOutHere) + " items of folder " + leftOutFolder + ": " +
                     writers.leftOutReason);
    leftOutHere = 0;
  };
  events.onItem = [&](std::uint32_t, const NodeRecord& node, const ItemRecord& record, const Placement& at) {
    if (!ok) return;
    const std::string subject = subjectOf(record);
    if (!checked(at.folderId)) return;  // not selected: not counted
    if (at.folderId != currentFolder) {
      logLeftOut();
      const auto* entry = folders_.find(at.folderId);
      reporter_.convertingFolder(at.inLostFound ? std::nullopt : std::optional<std::string>(entry ? entry->name : ""));
      currentFolder = at.folderId;
    }
    if (filterItems && !writers::passesSplitFilter(record, splitFilter)) {
      ++state_.itemsFiltered;
      return;
    }
    ItemWriter* writer = writers.forClass(record.classCode);
    if (options_.split.bySize() && itemsInPart > 0) {
      const std::uint64_t need = writer ? std::max<std::uint64_t>(writer->sizeEstimate(record), 1) : 0;
      if (target->committedSizeWith(need) > *options_.split.sizeBytes) {
        closePart();
        if (!ok || !openPart()) {
          ok = false;
          return;
        }
      }
    }
    auto folder = targetFolder(at.folderId);
    ItemSavedReport report{node.nid, at.folderId, record.classCode, subject, false};
    if (!folder) {
      ++state_.itemsFiltered;  // internal folder of the source
      return;
    }
    if (!writer && writers.leftOutReason) {
      if (leftOutHere++ == 0) {
        const auto* entry = folders_.find(at.folderId);
        leftOutFolder = at.inLostFound ? std::string("Lost&Found") : entry ? entry->name : std::string();
      }
      ++state_.itemsLeftOut;
      reporter_.itemSaved(report);
      return;
    }
    if (!writer) {
      ++state_.itemsSkipped;
      reporter_.logRow(std::string("Skipped (no writer for ") + std::string(store::itemClassName(record.classCode)) +
                       "): " + subject);
      reporter_.itemSaved(report);
      return;
    }
    WriteOutcome outcome = WriteOutcome::Failed;
    outputs::OutputDir attachmentFolder;
    const std::uint64_t replacedBefore = target->charactersReplaced();
    try {
      if (attachmentRoot.isOpen()) {
        // The folder's names below the IPM subtree, like the target's.
        auto path = folders_.namePath(at.folderId);
        if (special_.ipmSubtree && !at.inLostFound) {
          const std::size_t above = folders_.namePath(*special_.ipmSubtree).size();
          path.erase(path.begin(), path.begin() + std::min(above, path.size()));
        }
        attachmentFolder = outputs::createOutputDirectories(attachmentRoot, path);
      }
      outcome = writer->write({*target, *folder, options_, attachmentFolder}, record);
    } catch (const std::exception& ex) {
      reporter_.logRow(std::string("Failed: ") + subject + ": " + ex.what());
      outcome = WriteOutcome::Failed;
      if (isStorageFailure(ex)) failSave(ex.what());
    }
    switch (outcome) {
      case WriteOutcome::Written:
        ++state_.itemsWritten;
        ++itemsInPart;
        report.written = true;
        if (reportDamage(node, record)) ++state_.itemsRecoveredInPart;
        if (const auto replaced = target->charactersReplaced() - replacedBefore)
          reporter_.logRow("Characters outside code page " + std::to_string(options_.ansiCodePage) + " written as '?' (" +
                           std::to_string(replaced) + "): " + subject);
        break;
      case WriteOutcome::Skipped:
        ++state_.itemsSkipped;
        reporter_.logRow("Skipped: " + subject);
        break;
      case WriteOutcome::Failed:
        ++state_.itemsFailed;
        reporter_.logRow("Failed: " + subject);
        break;
    }
    reporter_.itemSaved(report);
  };

  events.onUnreadable = [this](const NodeRecord& node, const store::ItemDamage& damage) {
    countUnreadable(node, damage);
  };
  events.onUncounted = [this](std::uint64_t folderId, const std::string& name, std::size_t missing) {
    countUncounted(folderId, name, missing);
  };
  Walk walk(*this, events);
  std::size_t unreadable = 0;
  summary.stopped = !walk.run(unreadable) && ok;
  logLeftOut();
  if (unreadable) reporter_.logRow(std::to_string(unreadable) + " nodes hold no folder or item");
  closePart();

  // A mailbox save that lost items did not succeed.
  if (remote && state_.itemsFailed > 0) state_.saveSucceeded = false;
  summary.succeeded = ok && state_.saveSucceeded;
  summary.leftOut = state_.itemsLeftOut;
  state_.saveSucceeded = summary.succeeded;
  summary.written = state_.itemsWritten;
  summary.skipped = state_.itemsSkipped;
  summary.failed = state_.itemsFailed;
  summary.filtered = state_.itemsFiltered;
  summary.folders = state_.foldersCreated;
  summary.recoveredInPart = state_.itemsRecoveredInPart;
  summary.unreadable = state_.itemsUnreadable;
  return summary;
}

// --- Saves into files ---

std::optional<OutputFolder> ConversionEngine::outputFolderOf(std::uint64_t folderId, bool forItems) const {
  std::vector<std::uint64_t> chain;
  std::uint64_t at = folderId;
  bool based = false;
  for (std::size_t guard = 0; guard <= folders_.entries().size() + 2; ++guard) {
    if (special_.ipmSubtree && at == *special_.ipmSubtree) {
      based = true;
      break;
    }
    if (at == kLostFoundId) {  // Lost&Found lies at the top of the output
      chain.push_back(at);
      based = true;
      break;
    }
    const auto* entry = folders_.find(at);
    if (!entry) return std::nullopt;
    const bool parentIsIpm = special_.ipmSubtree && entry->parentId == *special_.ipmSubtree;
    if (entry->parentId == 0 || entry->parentId == at || (!parentIsIpm && !folders_.find(entry->parentId))) {
      if (special_.ipmSubtree) return std::nullopt;  // outside the user's folders
      // No IPM subtree known: the outermost folder stands for the root.
      based = true;
      break;
    }
    chain.push_back(at);
    at = entry->parentId;
  }
  if (!based) return std::nullopt;  // the parent links loop
  if (chain.empty()) {  // the IPM subtree itself: its own items go into a folder of its name
    if (!forItems || !folders_.find(folderId)) return std::nullopt;
    chain.push_back(folderId);
  }
  OutputFolder out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out.ids.push_back(*it);
    out.names.push_back(folders_.find(*it)->name);
  }
  out.folderClass = folders_.find(folderId)->classCode;
  return out;
}

SaveSummary ConversionEngine::saveFiles(FileOutput& output) {
  const SaveJob job(reporter_, state_);
  return runFileSave(output);
}

SaveSummary ConversionEngine::runFileSave(FileOutput& output) {
  SaveSummary summary;
  auto fail = [&](const std::string& text) {
    summary.error = text;
    reporter_.logRow(text);
    reporter_.ask({0, text, IconKind::Error, Buttons::Ok});
    state_.saveSucceeded = false;
    return summary;
  };

  // The outputs go into a new dated folder inside the chosen folder; a bare
  // file-system root is never written into.  The destination is opened once
  // and everything below it is made relative to held folders, so a folder
  // swapped for a link while the save runs cannot lead a write elsewhere.
  const std::filesystem::path destination = options_.destination;
  std::error_code ec;
  if (destination.empty() || destination.relative_path().empty() || !std::filesystem::is_directory(destination, ec))
    return fail("The destination must be an existing folder other than the file system's root: " +
                destination.string());
  try {
    const outputs::OutputDir root = outputs::createUniqueDirectory(
        outputs::OutputDir::open(destination), datedOutputRoot({}, std::time(nullptr)).filename().string());
    summary.outputRoot = root.path();
    output.start(root);
  } catch (const std::exception& ex) {
    return fail(std::string("Cannot create the output folder: ") + ex.what());
  }
  reporter_.logRow("Output: " + summary.outputRoot.string());

  folders_.clear();
  findSpecialFolders();
  state_.saveSucceeded = true;

  auto checked = [&](std::uint64_t folderId) { return folderChecked(folderId); };

  // The first failure is the reason the summary gives; one the storage
  // itself reports (full disk, file size limit) ends the save.
  std::string firstFailure;
  bool storageFailed = false;
  auto noteFailure = [&](const std::exception& ex) {
    if (firstFailure.empty()) firstFailure = ex.what();
    if (!storageFailed && isStorageFailure(ex)) {
      storageFailed = true;
      firstFailure = ex.what();
    }
  };

  // The output folder open now; folders whose output could not be made are
  // counted once and not tried again.
  std::optional<std::uint64_t> openId;
  std::unordered_set<std::uint64_t> opened, broken;
  auto openOutput = [&](std::uint64_t folderId, const OutputFolder& folder) {
    if (openId == folderId) return true;
    if (broken.count(folderId)) return false;
    try {
      output.openFolder(folder);
    } catch (const std::exception& ex) {
      openId.reset();
      broken.insert(folderId);
      ++state_.itemsFailed;
      reporter_.logRow("Cannot create the output of folder " + folder.names.back() + ": " + ex.what());
      noteFailure(ex);
      return false;
    }
    openId = folderId;
    if (opened.insert(folderId).second) ++state_.foldersCreated;
    return true;
  };

  struct FileEvents final : Walk::Events {
    std::function<bool(std::uint32_t)> isExcluded;
    std::function<void(const FolderReport&)> listed;
    std::function<void(const NodeRecord&)> met;
    std::function<void(const NodeRecord&, const ItemRecord&, const Placement&)> onItem;
    std::function<void(const NodeRecord&, const store::ItemDamage&)> onUnreadable;
    std::function<void(std::uint64_t, const std::string&, std::size_t)> onUncounted;
    const bool* failed = nullptr;  // the storage refused a write
    bool wanted(std::uint32_t nodeIndex, const NodeRecord&) override { return !isExcluded(nodeIndex); }
    bool halted() const override { return failed && *failed; }
    void folderListed(const FolderReport& f) override { listed(f); }
    void folderMet(const NodeRecord& n, const ItemRecord&) override { met(n); }
    void item(std::uint32_t, const NodeRecord& n, const ItemRecord& r, const Placement& at) override {
      onItem(n, r, at);
    }
    void unreadableItem(const NodeRecord& n, const store::ItemDamage& d) override { onUnreadable(n, d); }
    void uncountedItems(std::uint64_t id, const std::string& name, std::size_t missing) override {
      onUncounted(id, name, missing);
    }
  } events;
  events.isExcluded = [&](std::uint32_t nodeIndex) { return emptiedFolder(nodeIndex); };
  events.listed = [&](const FolderReport& f) { reporter_.logRow("Folder: " + f.name); };
  events.failed = &storageFailed;
  // Every checked user folder gets its output, also when it holds nothing.
  events.met = [&](const NodeRecord& node) {
    if (!folders_.find(node.nid) || !checked(node.nid)) return;
    if (auto folder = outputFolderOf(node.nid, false)) openOutput(node.nid, *folder);
  };
  std::uint64_t reportedFolder = ~0ull;
  events.onItem = [&](const NodeRecord& node, const ItemRecord& record, const Placement& at) {
    if (!checked(at.folderId)) return;  // not selected: not counted
    const std::string subject = subjectOf(record);
    if (at.folderId != reportedFolder) {
      const auto* entry = folders_.find(at.folderId);
      reporter_.convertingFolder(at.inLostFound ? std::nullopt : std::optional<std::string>(entry ? entry->name : ""));
      reportedFolder = at.folderId;
    }
    ItemSavedReport report{node.nid, at.folderId, record.classCode, subject, false};
    const ItemScope scope = output.scope(record);
    if (scope == ItemScope::LeaveOut) {
      ++state_.itemsFiltered;
      return;
    }
    const auto folder = outputFolderOf(at.folderId, true);
    if (!folder) {
      ++state_.itemsFiltered;  // internal folder of the source
      return;
    }
    if (scope == ItemScope::Skip) {
      ++state_.itemsSkipped;
      reporter_.logRow(std::string("Skipped (") + std::string(store::itemClassName(record.classCode)) +
                       " not held by this format): " + subject);
      reporter_.itemSaved(report);
      return;
    }
    WriteOutcome outcome = WriteOutcome::Failed;
    std::string why;
    if (!openOutput(at.folderId, *folder)) {
      why = "no output folder";
    } else {
      std::vector<std::string> libraryMessages;
      try {
        const LibraryLogScope libraryLog(libraryMessages);
        outcome = output.write(record);
      } catch (const std::exception& ex) {
        why = ex.what();
        outcome = WriteOutcome::Failed;
        noteFailure(ex);
      }
      for (const auto& m : libraryMessages) reporter_.logRow("Library message for \"" + subject + "\": " + m);
    }
    switch (outcome) {
      case WriteOutcome::Written:
        ++state_.itemsWritten;
        report.written = true;
        if (reportDamage(node, record)) ++state_.itemsRecoveredInPart;
        for (const std::string& note : output.takeNotes()) reporter_.logRow(note);
        break;
      case WriteOutcome::Skipped:
        ++state_.itemsSkipped;
        reporter_.logRow("Skipped: " + subject);
        break;
      case WriteOutcome::Failed:
        ++state_.itemsFailed;
        reporter_.logRow("Failed: " + subject + (why.empty() ? std::string() : ": " + why));
        break;
    }
    reporter_.itemSaved(report);
  };

  events.onUnreadable = [this](const NodeRecord& node, const store::ItemDamage& damage) {
    countUnreadable(node, damage);
  };
  events.onUncounted = [this](std::uint64_t folderId, const std::string& name, std::size_t missing) {
    countUncounted(folderId, name, missing);
  };
  Walk walk(*this, events);
  std::size_t unreadable = 0;
  summary.stopped = !walk.run(unreadable) && !storageFailed;
  if (unreadable) reporter_.logRow(std::to_string(unreadable) + " nodes hold no folder or item");
  try {
    output.finish();
  } catch (const std::exception& ex) {
    ++state_.itemsFailed;
    reporter_.logRow(std::string("Cannot complete the output: ") + ex.what());
    noteFailure(ex);
  }

  summary.written = state_.itemsWritten;
  summary.skipped = state_.itemsSkipped;
  summary.failed = state_.itemsFailed;
  summary.filtered = state_.itemsFiltered;
  summary.folders = state_.foldersCreated;
  summary.recoveredInPart = state_.itemsRecoveredInPart;
  summary.unreadable = state_.itemsUnreadable;
  // Items the source could not give are losses, not failed outputs.
  const std::uint64_t failedOutputs = summary.failed - std::min(summary.failed, summary.unreadable);
  summary.succeeded = state_.saveSucceeded && failedOutputs == 0;
  state_.saveSucceeded = summary.succeeded;
  if (failedOutputs)
    summary.error = failedOutputs == 1 ? firstFailure
                                       : std::to_string(failedOutputs) + " outputs could not be written: " + firstFailure;
  return summary;
}

}  // namespace qm::convert
