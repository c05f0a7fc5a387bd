#include "convert/conversion_engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "base/library_log.h"
#include "base/storage_fault.h"
#include "base/text.h"
#include "convert/read_ahead.h"
#include "convert/remote_save.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "outputs/output_naming.h"
#include "store/ndb/disk/ids.h"

namespace qm::convert {

using store::ItemClassCode;
using store::ItemRecord;
using store::kNoNode;
using store::NodeRecord;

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

using store::disk::NidType;
using store::disk::NodeId;

NidType nidTypeOf(std::uint64_t nid) { return NodeId{nid}.type(); }

// A folder's own item (NID_TYPE_NORMAL_MESSAGE), what the store lists in a
// contents table: not an associated message, not an attachment.
bool isListedItemNode(std::uint64_t nid) { return nidTypeOf(nid) == NidType::NormalMessage; }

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
    case ItemClassCode::Appointment:
      return "IPF.Appointment";
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      return "IPF.Contact";
    case ItemClassCode::Journal:
      return "IPF.Journal";
    case ItemClassCode::StickyNote:
      return "IPF.StickyNote";
    case ItemClassCode::Task:
      return "IPF.Task";
    default:
      return "IPF.Note";
  }
}

bool isListable(const ItemRecord& r, std::uint64_t nid) {
  // Only messages are items, whatever their properties say (a folder without
  // a content count still has a container class).  Other message classes
  // count only as ordinary messages; folder-associated ones (views, rules,
  // settings) do not.
  const NidType type = nidTypeOf(nid);
  if (!store::disk::isMessage(type)) return false;
  if (r.classCode == ItemClassCode::Other && type != NidType::NormalMessage) return false;
  switch (r.classCode) {
    case ItemClassCode::Appointment:
    case ItemClassCode::Contact:
    case ItemClassCode::Journal:
    case ItemClassCode::StickyNote:
    case ItemClassCode::Task:
    case ItemClassCode::DistList:
      return true;
    case ItemClassCode::Mail:
    case ItemClassCode::Other: {  // reports, posts and other message classes: kept as mails
      if (!r.attachments.empty()) return true;
      if (!r.envelope) return false;
      const auto& e = *r.envelope;
      return (e.subject && !e.subject->text.empty()) || e.conversationTopic || e.body || e.bodyHtml || e.rtfCompressed;
    }
    default:
      return false;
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
                                   const CancelToken& cancel, Reporter& reporter)
    : m_index(index),
      m_items(items),
      m_options(std::move(options)),
      m_cancel(cancel),
      m_reporter(reporter),
      m_readAheadBytes(ReadAhead::kDefaultBytes) {}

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

std::optional<ItemRecord> ConversionEngine::readRecord(const NodeRecord& node, store::ItemDamage* damage,
                                                       std::vector<std::string>* notes) const {
  // A node whose values cannot be held in memory is that item's failure,
  // never the job's end.
  store::ItemDamage met;
  try {
    const store::DamageScope scope(met);
    std::optional<ItemRecord> record;
    {
      std::unique_lock source(m_sourceLock, std::defer_lock);
      if (!m_items.concurrentReads()) source.lock();
      record = m_items.read(node);
    }
    if (damage) *damage = met;
    return record;
  } catch (const std::bad_alloc&) {
    const std::string row = "Not enough memory to read node " + hexId(node.nid);
    if (notes)
      notes->push_back(row);
    else
      m_reporter.logRow(row);
    met.add(store::DamageKind::DataOverLimit);
    if (damage) *damage = met;
    return std::nullopt;
  }
}

bool ConversionEngine::reportDamage(const NodeRecord& node, const ItemRecord& record) const {
  if (!record.damage.any()) return false;
  reportDamage(node.nid, subjectOf(record), record.damage);
  return true;
}

void ConversionEngine::reportDamage(std::uint64_t nid, const std::string& subject,
                                    const store::ItemDamage& damage) const {
  m_reporter.logRow("Recovered in part: item " + hexId(nid) + " \"" + subject + "\": " + damage.describe());
}

void ConversionEngine::reportUnreadable(const NodeRecord& node, const store::ItemDamage& damage) const {
  m_reporter.logRow("Unreadable item " + hexId(node.nid) + ": " + damage.describe());
}

void ConversionEngine::reportUncounted(const std::string& folderName, std::size_t missing) const {
  m_reporter.logRow("Missing items in folder " + folderName + ": " + std::to_string(missing) +
                    " its item count holds were not found");
}

void ConversionEngine::countUnreadable(const NodeRecord& node, const store::ItemDamage& damage, SaveSummary& summary) {
  if (!folderChecked(node.parentNid)) return;  // not selected: not counted
  ++summary.failed;
  ++summary.unreadable;
  reportUnreadable(node, damage);
}

void ConversionEngine::countUncounted(std::uint64_t folderId, const std::string& folderName, std::size_t missing,
                                      SaveSummary& summary) {
  if (!folderChecked(folderId)) return;
  summary.failed += missing;
  summary.unreadable += missing;
  reportUncounted(folderName, missing);
}

std::optional<ItemRecord> ConversionEngine::readNode(const NodeRecord& node, store::ItemDamage* damage,
                                                     std::vector<std::string>* notes) const {
  const bool folderNode = store::disk::isFolder(nidTypeOf(node.nid));
  auto record = readRecord(node, damage, notes);
  if (record && (folderNode || isListable(*record, node.nid))) return record;
  if (!node.data) return record;
  // Further copies of the same block stand in only when the block as indexed
  // gave nothing useful; the copy is read through a record of our own, the
  // index stays as built.
  for (const store::BlockRef& copy : m_index.blockCopies(node.data->id)) {
    if (copy == *node.data) continue;
    NodeRecord alt;
    alt.nid = node.nid;
    alt.parentNid = node.parentNid;
    alt.dataBid = node.dataBid;
    alt.subnodeBid = node.subnodeBid;
    alt.data = copy;
    alt.subnodes = node.subnodes;
    auto other = readRecord(alt, nullptr, notes);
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
  const auto& tree = m_index.nodeTree();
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
    if (!node.firstVersion || nidTypeOf(node.nid) != NidType::NormalMessage) continue;  // normal messages only
    ++looked;
    const auto record = readRecord(node);
    if (!record) continue;
    if (const auto cp = declaredCodePage(*record); cp && ++votes[cp] > (best ? votes[best] : 0)) best = cp;
  }
  if (best) return best;
  return decodedWith && isKnownCodePage(decodedWith) ? decodedWith : kDefaultLegacyCodePage;
}

void ConversionEngine::findSpecialFolders() {
  m_special = {};
  const auto& tree = m_index.nodeTree();
  for (std::uint32_t pos : tree.versions(kMessageStoreNid)) {
    auto store = readRecord(tree.nodes[pos]);
    if (!store || !store->folderInfo) continue;
    const auto& f = *store->folderInfo;
    if (auto nid = nidFromEntryId(f.ipmSubtreeEntryId); nid && tree.find(*nid)) m_special.ipmSubtree = *nid;
    if (auto nid = nidFromEntryId(f.ipmWastebasketEntryId); nid && tree.find(*nid)) m_special.deletedItems = *nid;
    if (auto nid = nidFromEntryId(f.finderEntryId); nid && tree.find(*nid)) m_special.finder = *nid;
    if (m_special.ipmSubtree) break;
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
    if (m_special.ipmSubtree && *m_special.ipmSubtree != fixed.ipmSubtree) continue;
    if (!m_special.ipmSubtree) {
      if (!tree.find(fixed.ipmSubtree)) continue;
      const std::uint64_t parent = parentOf(fixed.ipmSubtree);
      if (parent != kRootFolderNid && (parent == 0 || parentOf(parent) != kRootFolderNid)) continue;
      m_special.ipmSubtree = fixed.ipmSubtree;
    }
    if (!m_special.deletedItems)
      for (auto nid : fixed.deletedItems)
        if (nid && tree.find(nid) && parentOf(nid) == *m_special.ipmSubtree) {
          m_special.deletedItems = nid;
          break;
        }
    break;
  }
}

// Folders whose contents the options leave out: Deleted Items and Junk
// E-mail when they are to be emptied, with their subfolders.
bool ConversionEngine::emptiedFolder(std::uint32_t nodeIndex) const {
  if (m_options.emptyDeletedItems && m_special.deletedItems && underFolder(nodeIndex, *m_special.deletedItems))
    return true;
  return m_options.emptyJunkEmail && m_special.junk && underFolder(nodeIndex, *m_special.junk);
}

// Whether the items of the folder at `nodeIndex` are left out like those of
// an emptied folder (the folder itself or one above it is emptied).
bool ConversionEngine::folderItemsLeftOut(std::uint32_t nodeIndex) const {
  const std::uint64_t nid = m_index.nodeTree().nodes[nodeIndex].nid;
  if (m_options.emptyDeletedItems && m_special.deletedItems && nid == *m_special.deletedItems) return true;
  if (m_options.emptyJunkEmail && m_special.junk && nid == *m_special.junk) return true;
  return emptiedFolder(nodeIndex);
}

// Whether a folder converts: every folder when nothing was picked, else the
// checked and partly checked ones of the snapshot.
bool ConversionEngine::folderChecked(std::uint64_t folderId) const {
  if (!m_options.partialSelection()) return true;
  auto it = m_options.checkedFolders.find(folderId);
  return it != m_options.checkedFolders.end() &&
         (it->second == CheckState::Checked || it->second == CheckState::Partial);
}

bool ConversionEngine::underFolder(std::uint32_t nodeIndex, std::uint64_t folderId) const {
  const auto& nodes = m_index.nodeTree().nodes;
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
    virtual bool wanted(std::uint32_t nodeIndex, const NodeRecord& node) {
      (void)nodeIndex;
      (void)node;
      return true;
    }
    virtual void folderListed(const FolderReport& folder) = 0;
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
    std::optional<ReadAheadItem> ready;
    if (m_ahead) ready = m_ahead->take(readStep);
    if (ready) {
      for (const std::string& row : ready->notes) e_.m_reporter.logRow(row);
      record = std::move(ready->record);
      prepared = std::move(ready->prepared);
      damage = std::move(ready->damage);
      ready.reset();
    } else if (auto read = e_.readNode(node, &damage)) {
      record = std::make_unique<ItemRecord>(std::move(*read));
    }
    if (!record) {
      ++unreadable;
      if (nidTypeOf(node.nid) == NidType::NormalFolder && !node.unlisted)
        noteFolderTrouble(node.nid, "its record does not read" + (damage.any() ? " (" + damage.describe() + ")" : ""));
      // Only damage makes an unreadable item a failure: a node whose blocks
      // read whole but hold no item lost nothing.  Nor does one the sweep
      // found whose only fault is a CRC: the sweep meets deleted nodes whose
      // freed blocks were partly written over.
      const bool sweptStale =
          !e_.m_options.advanceScan && damage.kinds == static_cast<std::uint32_t>(store::DamageKind::BlockCrc);
      if (isListedItemNode(node.nid) && damage.any() && !sweptStale && m_unreadNids.insert(node.nid).second) {
        m_unreadItems.emplace_back(index, std::move(damage));
        ++m_itemsMet[node.parentNid];
      }
      return true;
    }
    if (isListedItemNode(node.nid) && m_listedItems.insert(node.nid).second && !m_unreadNids.count(node.nid))
      ++m_itemsMet[node.parentNid];
    if (store::disk::isFolder(nidTypeOf(node.nid))) {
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
      if (parentNid != 0) ++m_inLostFound[parentNid];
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
      const NodeRecord* node = tree.find(folder.id);
      if (!node || e_.folderItemsLeftOut(static_cast<std::uint32_t>(node - tree.nodes.data()))) continue;
      ItemSource::FolderContents listed;
      try {
        const std::lock_guard source(e_.m_sourceLock);
        listed = e_.m_items.folderContents(folder.id);
      } catch (const std::bad_alloc&) {
        listed = {{}, "does not read"};
      }
      // Its items are still found by the folder their nodes name; what is
      // lost is the check of the table against them.
      if (!listed.lost.empty()) m_lostTables.emplace_back(folder.id, "its contents table " + listed.lost);
      for (const std::uint64_t nid : listed.ids) {
        if (!isListedItemNode(nid) || !tree.versions(nid).empty() || !m_unreadNids.insert(nid).second) continue;
        NodeRecord missing;
        missing.nid = nid;
        missing.parentNid = static_cast<std::uint32_t>(folder.id);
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
      if (nidTypeOf(nid) == NidType::NormalFolder && tree.versions(nid).empty() && !named.count(nid))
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
    for (std::uint32_t pos : tree.versions(nid)) {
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
      m_contentCounts[node.nid] = static_cast<std::size_t>(*record.folderInfo->contentCount);
    const std::uint64_t parentId = node.parentNid == node.nid ? 0 : node.parentNid;
    e_.m_folders.append(node.nid, parentId, *record.displayName, record.classCode, record.messageClass.value_or(""),
                        record.comment.value_or(""));
    const auto* entry = e_.m_folders.find(node.nid);
    m_ev.folderListed({node.nid, e_.m_folders.find(parentId) ? parentId : 0, entry->name, record.classCode, false});
  }

  void folder(const NodeRecord& node, const ItemRecord& record) {
    if (node.unlisted) {  // a deleted folder: only names the Lost&Found folder of its items
      if (record.displayName) m_recoveredNames.emplace(node.nid, *record.displayName);
      return;
    }
    const bool normal = nidTypeOf(node.nid) == NidType::NormalFolder;
    // The root folder alone goes without a name.
    if (normal && !record.displayName && node.nid != kRootFolderNid)
      noteFolderTrouble(node.nid, "its record holds no name");
    // Search folders hold no items of their own: the folder set is the
    // store's normal folders, the same a listing of the store shows.
    if (record.displayName && !e_.m_folders.find(node.nid) && (node.parent != kNoNode || !node.children.empty()) &&
        normal) {
      registerFolder(node, record);
      if (record.damage.any())
        m_garbled.emplace_back(node.nid, "\"" + e_.m_folders.find(node.nid)->name + "\": read with damage (" +
                                             record.damage.describe() + "): its name and class may be wrong");
    }
    if (record.displayName && !e_.m_special.junk && e_.m_special.ipmSubtree &&
        node.parentNid == *e_.m_special.ipmSubtree && asciiEqualNoCase(*record.displayName, "Junk E-mail"))
      e_.m_special.junk = node.nid;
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
    if (e_.m_options.emptyDeletedItems) emptied = e_.m_special.deletedItems;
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
    // Reading is most of a save's work on the source side: where the source
    // can be read on several threads, a few read at once.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned readers = e_.m_items.concurrentReads() ? std::clamp(cores / 2, 1u, kMaxReaders) : 1;
    return std::make_unique<ReadAhead>(
        count, std::move(read), [&cancel = e_.m_cancel] { return cancel.cancelled(); }, e_.m_readAheadBytes, readers);
  }

  static constexpr unsigned kMaxReaders = 4;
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
  std::unordered_set<std::uint64_t> m_unreadNids, m_listedItems;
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

ScanSummary ConversionEngine::scan(PreviewSink* sink) {
  ScanSummary summary;
  m_folders.clear();
  findSpecialFolders();
  m_reporter.treeRootCreated(m_options.sourcePath.string());

  struct ScanEvents final : Walk::Events {
    ConversionEngine& e;
    PreviewSink* sink;
    ScanSummary& s;
    std::uint64_t selected = ~0ull;
    std::optional<std::string> folderName;
    ScanEvents(ConversionEngine& engine, PreviewSink* out, ScanSummary& summary) : e(engine), sink(out), s(summary) {}
    void folderListed(const FolderReport& f) override {
      ++s.folders;
      e.m_reporter.folderFound(f);
    }
    void item(std::uint32_t, const NodeRecord& node, const ItemRecord& record, const Placement& at,
              const PreparedItem*) override {
      if (selected != at.folderId) {
        // The folder's name is looked up once per run of its items.
        const auto* entry = e.m_folders.find(at.folderId);
        if (at.inLostFound)
          folderName.reset();
        else
          folderName = entry ? entry->name : std::string();
        e.m_reporter.selectFolder(at.folderId);
        selected = at.folderId;
      }
      e.m_reporter.convertingFolder(folderName);
      ++s.items;
      if (at.inLostFound) ++s.lostFound;
      if (e.reportDamage(node, record)) ++s.recoveredInPart;
      if (sink) sink->listItem({node.nid, at.folderId, at.inLostFound}, record);
    }
    void leftSubtree() override { e.m_reporter.clearScanList(); }
    void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) override {
      ++s.failedItems;
      e.reportUnreadable(node, damage);
    }
    void uncountedItems(std::uint64_t, const std::string& name, std::size_t missing) override {
      s.failedItems += missing;
      e.reportUncounted(name, missing);
    }
    void damagedFolder(std::uint64_t, const std::string& row) override {
      ++s.damagedFolders;
      e.m_reporter.logRow(row);
    }
  } events(*this, sink, summary);
  for (const std::string& loss : m_index.storeLosses()) {
    m_reporter.logRow(loss);
    ++summary.storeLosses;
  }

  Walk walk(*this, events);
  if (!walk.run(summary.unreadable)) summary.outcome = ScanOutcome::Cancelled;
  m_reporter.scanFinished();
  return summary;
}

std::uint64_t ItemWriter::sizeEstimate(const ItemRecord& record) const { return estimatedItemSize(record); }

std::unique_ptr<PreparedItem> ItemWriter::prepare(const ItemRecord&, const RunOptions&) const { return nullptr; }

std::uint64_t estimatedItemSize(const ItemRecord& r, bool storedData) {
  std::uint64_t n = 4096;
  auto text = [&](const std::optional<std::string>& t) {
    if (t) n += 2 * t->size();
  };
  auto bytes = [&](const std::optional<Bytes>& b) {
    if (b) n += b->size();
  };
  if (r.envelope) {
    const auto& e = *r.envelope;
    text(e.body);
    bytes(e.bodyHtml);
    bytes(e.rtfCompressed);
    text(e.transportMessageHeaders);
    if (e.subject) n += 2 * e.subject->text.size();
  }
  for (const auto& a : r.attachments) {
    // A value whose stored size may not be its size (a compressed 4 KB-page
    // block) is read to count it; a damaged one counts nothing.
    if (a.data && (storedData || !a.data->inStore()))
      n += a.data->sizeExact() ? a.data->size() : a.data->read().value_or(Bytes{}).size();
    n += 512;
    if (a.embedded) n += estimatedItemSize(*a.embedded, storedData);
  }
  n += 256 * r.recipients.size();
  return n;
}

std::size_t removeEmptyFolders(TargetStore& target, const CancelToken& cancel, Reporter& reporter) {
  // A stop that was already asked for ended the walk, not this pass: the
  // pass still runs.  A stop that comes during it ends the counting.
  const bool stoppedBefore = cancel.cancelled();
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
      if (!stoppedBefore && cancel.cancelled()) {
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

// One save: its end is reported however it ends.
struct SaveScope {
  Reporter& reporter;
  explicit SaveScope(Reporter& r) : reporter(r) {}
  ~SaveScope() { reporter.saveFinished(); }
  SaveScope(const SaveScope&) = delete;
  SaveScope& operator=(const SaveScope&) = delete;
};

constexpr const char* kUnknownError = "unknown error";

}  // namespace

void TargetStore::deleteFolder(TargetFolderId) { throw TargetError("this target cannot remove folders"); }

// The user-folder path of a listed folder, for file outputs.
std::optional<OutputFolder> ConversionEngine::outputFolderOf(std::uint64_t folderId, bool forItems) const {
  std::vector<std::uint64_t> chain;
  std::uint64_t at = folderId;
  bool based = false;
  for (std::size_t guard = 0; guard <= m_folders.entries().size() + 2; ++guard) {
    if (m_special.ipmSubtree && at == *m_special.ipmSubtree) {
      based = true;
      break;
    }
    if (at == kLostFoundId) {  // Lost&Found lies at the top of the output
      chain.push_back(at);
      based = true;
      break;
    }
    const auto* entry = m_folders.find(at);
    if (!entry) return std::nullopt;
    const bool parentIsIpm = m_special.ipmSubtree && entry->parentId == *m_special.ipmSubtree;
    if (entry->parentId == 0 || entry->parentId == at || (!parentIsIpm && !m_folders.find(entry->parentId))) {
      if (m_special.ipmSubtree) return std::nullopt;  // outside the user's folders
      // No IPM subtree known: the outermost folder stands for the root.
      based = true;
      break;
    }
    chain.push_back(at);
    at = entry->parentId;
  }
  if (!based) return std::nullopt;  // the parent links loop
  if (chain.empty()) {              // the IPM subtree itself: its own items go into a folder of its name
    if (!forItems || !m_folders.find(folderId)) return std::nullopt;
    chain.push_back(folderId);
  }
  OutputFolder out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out.ids.push_back(*it);
    out.names.push_back(m_folders.find(*it)->name);
  }
  out.folderClass = m_folders.find(folderId)->classCode;
  return out;
}

// --- One save ---

// What every save shares, PST or files: the walk over the source, the
// folder the items come from, the counting of each item's outcome with the
// reason of every item not written, and the summary.  A run is used once.
class ConversionEngine::SaveRun : protected Walk::Events {
 public:
  explicit SaveRun(ConversionEngine& engine) : e_(engine), m_reporter(engine.m_reporter) {}
  ~SaveRun() override = default;

  SaveSummary run() {
    if (!setUp()) return std::move(m_summary);
    m_saveOk = true;
    for (const std::string& loss : e_.m_index.storeLosses()) {
      m_reporter.logRow(loss);
      m_summary.storeLosses.push_back(loss);
    }
    Walk walk(e_, *this, /*readAhead=*/true);
    std::size_t unreadable = 0;
    const bool stopped = !walk.run(unreadable) && !halted();
    settleAhead(true);
    leftOutRow();
    if (unreadable) m_reporter.logRow(std::to_string(unreadable) + " nodes hold no folder or item");
    close();
    const bool succeeded = conclude();
    m_summary.outcome = stopped                  ? SaveOutcome::Cancelled
                        : !succeeded             ? SaveOutcome::Failed
                        : m_summary.withLosses() ? SaveOutcome::SavedWithLosses
                                                 : SaveOutcome::Saved;
    return std::move(m_summary);
  }

 protected:
  // Prepares the output; false (with m_summary.error set) when it cannot be.
  virtual bool setUp() = 0;
  // One item of a checked folder, after the folder change was announced.
  // `prepared`: what the item's writer made of it ahead (see prepareAhead).
  virtual void saveItem(const NodeRecord& node, const ItemRecord& record, const Placement& at,
                        const PreparedItem* prepared) = 0;
  // Completes and closes the output.
  virtual void close() = 0;
  // Whether the save succeeded, from the counts (setting the error when not).
  virtual bool conclude() = 0;
  // The item was written: what the output adds to the log.
  virtual void written(const std::string& subject) { (void)subject; }
  // Counts and reports the items a mailbox took ahead of its answers that
  // are settled (with `all`, every one, waiting for them): before anything
  // else is counted or logged, so that the log reads as if each had been
  // settled when handed over.
  virtual void settleAhead(bool all) { (void)all; }

  // Walk events.
  bool wanted(std::uint32_t nodeIndex, const NodeRecord&) override { return !e_.emptiedFolder(nodeIndex); }
  void folderListed(const FolderReport& f) override { m_reporter.logRow("Folder: " + f.name); }
  void item(std::uint32_t, const NodeRecord& node, const ItemRecord& record, const Placement& at,
            const PreparedItem* prepared) final {
    if (halted() || !e_.folderChecked(at.folderId)) return;  // not selected: not counted
    if (at.folderId != m_currentFolder) {
      settleAhead(true);
      leftOutRow();
      const auto* entry = e_.m_folders.find(at.folderId);
      m_reporter.convertingFolder(at.inLostFound ? std::nullopt : std::optional<std::string>(entry ? entry->name : ""));
      m_currentFolder = at.folderId;
    }
    saveItem(node, record, at, prepared);
  }
  void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) final {
    if (!e_.folderChecked(node.parentNid)) return;
    settleAhead(true);
    e_.countUnreadable(node, damage, m_summary);
    m_summary.failures.push_back({node.nid, "unreadable", damage.describe()});
  }
  void damagedFolder(std::uint64_t folderId, const std::string& row) final {
    if (!e_.folderChecked(folderId) && !e_.folderChecked(lostFoundSubId(static_cast<std::uint32_t>(folderId)))) return;
    settleAhead(true);
    ++m_summary.damagedFolders;
    m_reporter.logRow(row);
  }
  void uncountedItems(std::uint64_t folderId, const std::string& name, std::size_t missing) final {
    if (!e_.folderChecked(folderId)) return;
    settleAhead(true);
    e_.countUncounted(folderId, name, missing, m_summary);
    m_summary.failures.push_back(
        {0, "missing", std::to_string(missing) + " items of folder " + name + " were not found"});
  }

  // Counts what became of an item handed to its writer and reports it; the
  // log row of a failure is `failedRow`.
  void settle(const NodeRecord& node, const ItemRecord& record, const WriteResult& result, ItemSavedReport& report,
              const std::string& failedRow) {
    settle(
        node.nid, [&] { return e_.reportDamage(node, record); }, result, report, failedRow);
  }
  // The same with `damaged` reporting the item's damage (true when any).
  void settle(std::uint64_t nid, const std::function<bool()>& damaged, const WriteResult& result,
              ItemSavedReport& report, const std::string& failedRow) {
    switch (result.outcome) {
      case WriteOutcome::Written:
        ++m_summary.written;
        report.written = true;
        if (damaged()) ++m_summary.recoveredInPart;
        written(report.subject);
        break;
      case WriteOutcome::Pending:  // counted once settled (settleAhead)
        return;
      case WriteOutcome::Skipped:
        ++m_summary.skipped;
        m_reporter.logRow("Skipped: " + report.subject);
        m_summary.failures.push_back({nid, "skipped", result.reason.empty() ? "skipped by its writer" : result.reason});
        break;
      case WriteOutcome::Failed:
        ++m_summary.failed;
        m_reporter.logRow(failedRow);
        m_summary.failures.push_back({nid, "failed", result.reason.empty() ? kUnknownError : result.reason});
        break;
    }
    m_reporter.itemSaved(report);
  }
  // An item not handed to a writer at all, with why.
  void passOver(const NodeRecord& node, ItemSavedReport& report, const char* kind, std::string reason) {
    m_summary.failures.push_back({node.nid, kind, std::move(reason)});
    m_reporter.itemSaved(report);
  }
  // An item of a class the output cannot hold: counted as left out, with
  // one log row per folder (leftOutRow) naming how many and why.
  void leaveOut(const NodeRecord& node, const Placement& at, ItemSavedReport& report, const std::string& reason) {
    if (m_leftOutHere++ == 0) {
      const auto* entry = e_.m_folders.find(at.folderId);
      m_leftOutFolder = at.inLostFound ? std::string("Lost&Found") : entry ? entry->name : std::string();
      m_leftOutReason = reason;
    }
    ++m_summary.leftOut;
    passOver(node, report, "left out", std::string(store::itemClassName(report.classCode)) + " item: " + reason);
  }
  // The row for the items left out in the folder being left.
  void leftOutRow() {
    if (m_leftOutHere == 0) return;
    m_reporter.logRow("Left out " + std::to_string(m_leftOutHere) + " items of folder " + m_leftOutFolder + ": " +
                      m_leftOutReason);
    m_leftOutHere = 0;
  }

  ConversionEngine& e_;
  Reporter& m_reporter;
  const RunOptions& options() const { return e_.m_options; }
  SaveSummary m_summary;
  bool m_saveOk = false;  // set up, and nothing since made the save fail

 private:
  std::uint64_t m_currentFolder = ~0ull;
  std::uint64_t m_leftOutHere = 0;
  std::string m_leftOutFolder, m_leftOutReason;
};

// A save into new PST files (plain, compacted or split into parts) or into
// a mailbox or existing store the target factory opens.
class ConversionEngine::PstSaveRun final : public SaveRun {
 public:
  PstSaveRun(ConversionEngine& engine, TargetFactory& targets, const ItemWriters& writers)
      : SaveRun(engine), m_targets(targets), m_writers(writers) {}

 private:
  // A set-up that failed: logged, shown, and the summary's reason.
  bool fail(int stringId, const std::string& text) {
    if (m_summary.error.empty()) m_summary.error = text;
    m_reporter.logRow(text);
    m_reporter.ask({stringId, text, IconKind::Error, Buttons::Ok});
    m_saveOk = false;
    return false;
  }

  bool setUp() override {
    const SaveType type = options().saveType;
    const std::filesystem::path& destination = options().destination;
    if (!m_remote && (destination.filename().empty() || destination.parent_path().empty() ||
                      !std::filesystem::is_directory(destination.parent_path())))
      return fail(0, "The destination must be a PST file inside an existing folder: " + destination.string());

    e_.m_folders.clear();
    e_.findSpecialFolders();
    if (e_.m_options.pstLayout == store::LayoutKind::Ansi && e_.m_options.ansiCodePage == 0) {
      e_.m_options.ansiCodePage = e_.sourceCodePage();
      m_reporter.logRow("Code page of the ANSI PST: " + std::to_string(e_.m_options.ansiCodePage));
    }

    // Attachment folder of the extracting compaction options: the source's
    // name beside the target, then that name with 0, 1, 2 ... until one is
    // free.  The folder is held open: what goes into it is made relative to it.
    if (type == SaveType::CompactPst && writers::extractsAttachments(options().compact)) {
      const std::string stem =
          options().sourcePath.stem().string().empty() ? "attachments" : options().sourcePath.stem().string();
      outputs::OutputDir parent;
      try {
        parent = outputs::OutputDir::open(destination.parent_path());
      } catch (const std::exception& ex) {
        return fail(0, std::string("Cannot create the attachment folder: ") + ex.what());
      }
      for (unsigned n = 0; n < outputs::kMaxUniqueAttempts && !m_attachmentRoot.isOpen(); ++n) {
        const std::string candidate = n == 0 ? stem : stem + std::to_string(n - 1);
        std::error_code ec;
        if (auto made = parent.makeSubfolder(candidate, ec)) {
          m_attachmentRoot = std::move(*made);
        } else if (ec != std::errc::file_exists) {
          return fail(0, "Cannot create the attachment folder " + (destination.parent_path() / candidate).string() +
                             ": " + ec.message());
        }
      }
      if (!m_attachmentRoot.isOpen()) return fail(0, "No free name for the attachment folder");
      m_summary.attachmentFolder = m_attachmentRoot.path();
    }
    return openPart();
  }

  // The next target part.  Names are taken by exclusive creation: the
  // factory refuses a path that exists and the next number is tried.
  bool openPart() {
    const SaveType type = options().saveType;
    while (m_nextNumber < outputs::kMaxUniqueAttempts) {
      const auto path = numberedPstPath(options().destination, m_nextNumber++);
      try {
        m_target = m_targets.create(path, options());
      } catch (const TargetRefused& ex) {
        return fail(0, ex.what());
      } catch (const std::exception& ex) {
        if (m_remote) {
          m_reporter.logRow(ex.what());
          fail(signInFailureId(type), signInFailureText(type));
          m_summary.error = signInFailureText(type) + "\n" + ex.what();
        } else {
          fail(0, std::string("Error in creating the PST file: ") + ex.what());
        }
        return false;
      }
      if (m_remote && !m_target) return fail(signInFailureId(type), signInFailureText(type));
      if (m_target) {
        m_summary.parts.push_back({m_target->path(), 0});
        m_itemsInPart = 0;
        m_mapped.clear();
        m_reporter.logRow("Target: " + m_target->path().string());
        return true;
      }
    }
    return fail(0, "No free name for the PST file " + options().destination.string());
  }

  // A write or close the target refused ends the save as failed; the first
  // reason is the one reported.
  void failSave(const std::string& text) {
    m_reporter.logRow(text);
    if (m_summary.error.empty()) m_summary.error = text;
    m_ok = false;
  }

  void closePart() {
    if (!m_target) return;
    if (m_removeEmpty) m_summary.foldersRemoved += removeEmptyFolders(*m_target, e_.m_cancel, m_reporter);
    try {
      m_target->close();
      const std::uint64_t size = m_target->committedSize();
      for (auto& part : m_summary.parts)
        if (part.path == m_target->path()) part.size = size;
      m_reporter.partFinished(m_target->path().string(), size);
    } catch (const std::exception& ex) {
      // Not a part: it was removed, or is not known to be complete.  The
      // items it took are not saved.
      const auto path = m_target->path();
      auto& parts = m_summary.parts;
      parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const SavedPart& p) { return p.path == path; }),
                  parts.end());
      m_summary.written -= std::min<std::uint64_t>(m_summary.written, m_itemsInPart);
      m_summary.failed += m_itemsInPart;
      const std::string firstError = m_summary.error;
      failSave(std::string("Error in closing ") + path.string() + ": " + ex.what());
      std::error_code ec;
      // The reason the result gives is the first; what became of the file
      // goes with it.
      const auto* targetError = dynamic_cast<const TargetError*>(&ex);
      if (!firstError.empty()) {
        if (targetError && !targetError->fileState().empty())
          m_summary.error += "; " + targetError->fileState();
        else if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
          m_summary.error += "; the unfinished file " + path.string() + " was removed";
      }
    }
    m_target.reset();
  }

  // The target folder of a source folder, made with its missing ancestors.
  // Folders outside the IPM subtree (root, search root, views ...) have none.
  std::optional<TargetFolderId> targetFolder(std::uint64_t sourceId) {
    const auto& folders = e_.m_folders;
    const auto& special = e_.m_special;
    std::vector<std::uint64_t> chain;
    std::optional<TargetFolderId> base;
    std::uint64_t at = sourceId;
    for (std::size_t guard = 0; guard <= folders.entries().size() + 2; ++guard) {
      if (auto it = m_mapped.find(at); it != m_mapped.end()) {
        base = it->second;
        break;
      }
      if (special.ipmSubtree && at == *special.ipmSubtree) {
        base = m_target->ipmRoot();
        m_mapped[at] = *base;
        break;
      }
      if (special.deletedItems && at == *special.deletedItems) {  // onto the target's own
        base = m_target->deletedItems();
        m_mapped[at] = *base;
        break;
      }
      if (at == kLostFoundId) {  // Lost&Found goes to the top of the target
        chain.push_back(at);
        base = m_target->ipmRoot();
        break;
      }
      const auto* entry = folders.find(at);
      if (!entry) return std::nullopt;
      const bool parentIsIpm = special.ipmSubtree && entry->parentId == *special.ipmSubtree;
      if (entry->parentId == 0 || entry->parentId == at || (!parentIsIpm && !folders.find(entry->parentId))) {
        if (special.ipmSubtree) return std::nullopt;  // outside the user's folders
        // No IPM subtree known: the outermost folder stands for the root.
        base = m_target->ipmRoot();
        m_mapped[at] = *base;
        break;
      }
      chain.push_back(at);
      at = entry->parentId;
    }
    if (!base) return std::nullopt;  // the parent links loop
    TargetFolderId current = *base;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto* entry = folders.find(*it);
      // The class as stored ("IPF.Configuration" stays itself), else one for the items.
      const std::string_view cls =
          entry->containerClass.empty() ? containerClassFor(entry->classCode) : std::string_view(entry->containerClass);
      try {
        current = m_target->createFolder(current, entry->name, isLostFoundId(*it) ? "IPF.Note" : cls);
        if (!entry->comment.empty()) m_target->setFolderComment(current, entry->comment);
      } catch (const std::exception& ex) {
        settleAhead(true);
        m_reporter.logRow("Cannot create folder " + entry->name + ": " + ex.what());
        return std::nullopt;
      }
      m_mapped[*it] = current;
      ++m_summary.foldersCreated;
    }
    return current;
  }

  bool halted() const override { return !m_ok; }
  std::optional<StoredCopy> storedCopy() const override {
    // A compacting save packs or extracts attachments instead.
    if (options().saveType == SaveType::CompactPst || !m_target) return std::nullopt;
    const mailstore::pst::PstStore* store = m_target->pstStore();
    if (!store || !store->copiedEncoding()) return std::nullopt;
    return StoredCopy{store->layout().kind, *store->copiedEncoding(), mailstore::pst::kMaxHeapItem};
  }
  void folderMet(const NodeRecord& node, const ItemRecord&) override {
    if (!m_ok || !m_target || !e_.m_folders.find(node.nid) || !e_.folderChecked(node.nid)) return;
    settleAhead(true);
    targetFolder(node.nid);
  }

  // The class writers prepare what they can on the read-ahead threads.
  Prepare prepareAhead() const override {
    return [this](const ItemRecord& record) -> std::unique_ptr<PreparedItem> {
      const ItemWriter* writer = m_writers.forClass(record.classCode);
      return writer ? writer->prepare(record, options()) : nullptr;
    };
  }

  void saveItem(const NodeRecord& node, const ItemRecord& record, const Placement& at,
                const PreparedItem* prepared) override {
    const std::string subject = subjectOf(record);
    if (m_filterItems && !writers::passesSplitFilter(record, options().split)) {
      ++m_summary.filtered;
      return;
    }
    ItemWriter* writer = m_writers.forClass(record.classCode);
    if (options().split.bySize() && m_itemsInPart > 0) {
      const std::uint64_t need = writer ? std::max<std::uint64_t>(writer->sizeEstimate(record), 1) : 0;
      if (m_target->committedSizeWith(need) > *options().split.maxPartBytes) {
        closePart();
        if (!m_ok || !openPart()) {
          m_ok = false;
          return;
        }
      }
    }
    auto folder = targetFolder(at.folderId);
    ItemSavedReport report{node.nid, at.folderId, record.classCode, subject, false};
    if (!folder) {
      ++m_summary.filtered;  // internal folder of the source
      return;
    }
    if (!writer && m_writers.leftOutReason) {
      settleAhead(true);
      leaveOut(node, at, report, m_writers.leftOutReason);
      return;
    }
    if (!writer) {
      settleAhead(true);
      ++m_summary.skipped;
      const std::string why = "no writer for " + std::string(store::itemClassName(record.classCode));
      m_reporter.logRow("Skipped (" + why + "): " + subject);
      passOver(node, report, "skipped", why);
      return;
    }
    WriteResult result = WriteOutcome::Failed;
    m_replacedBefore = m_target->charactersReplaced();
    try {
      outputs::OutputDir attachmentFolder;
      if (m_attachmentRoot.isOpen()) {
        // The folder's names below the IPM subtree, like the target's.
        auto path = e_.m_folders.namePath(at.folderId);
        if (e_.m_special.ipmSubtree && !at.inLostFound) {
          const std::size_t above = e_.m_folders.namePath(*e_.m_special.ipmSubtree).size();
          path.erase(path.begin(), path.begin() + std::min(above, path.size()));
        }
        attachmentFolder = outputs::createOutputDirectories(m_attachmentRoot, path);
      }
      result = writer->write({*m_target, *folder, options(), attachmentFolder, prepared}, record);
    } catch (const std::exception& ex) {
      settleAhead(true);
      m_reporter.logRow(std::string("Failed: ") + subject + ": " + ex.what());
      result = {WriteOutcome::Failed, ex.what()};
      if (isStorageFailure(ex)) failSave(ex.what());
    } catch (...) {
      settleAhead(true);
      m_reporter.logRow(std::string("Failed: ") + subject + ": " + kUnknownError);
      result = {WriteOutcome::Failed, kUnknownError};
    }
    if (result.outcome == WriteOutcome::Pending) {
      m_ahead.push_back({node.nid, report, record.damage});
      settleAhead(false);
      return;
    }
    settleAhead(true);
    for (const std::string& note : m_target->takeNotes()) m_reporter.logRow(note);
    settle(node, record, result, report, "Failed: " + subject);
  }

  void settleAhead(bool all) override {
    if (m_ahead.empty()) return;
    MailboxAppender* mailbox = m_target ? m_target->mailbox() : nullptr;
    std::vector<MailboxAppender::Settled> settled;
    if (mailbox) settled = mailbox->takeSettled(all);
    // A target gone without its answers: what it took is not known stored.
    if (!mailbox && all) settled.resize(m_ahead.size(), {"the mailbox closed before it answered", {}});
    for (auto& done : settled) {
      if (m_ahead.empty()) break;
      Ahead item = std::move(m_ahead.front());
      m_ahead.pop_front();
      const std::string& subject = item.report.subject;
      WriteResult result = WriteOutcome::Written;
      if (!done.error.empty()) {
        m_reporter.logRow("Failed: " + subject + ": " + done.error);
        result = {WriteOutcome::Failed, done.error};
      }
      for (const std::string& note : done.notes) m_reporter.logRow(note);
      m_replacedBefore = m_target ? m_target->charactersReplaced() : 0;
      settle(
          item.nid,
          [&] {
            if (!item.damage.any()) return false;
            e_.reportDamage(item.nid, subject, item.damage);
            return true;
          },
          result, item.report, "Failed: " + subject);
    }
  }

  void written(const std::string& subject) override {
    ++m_itemsInPart;
    if (const auto replaced = m_target->charactersReplaced() - m_replacedBefore)
      m_reporter.logRow("Characters outside code page " + std::to_string(options().ansiCodePage) + " written as '?' (" +
                        std::to_string(replaced) + "): " + subject);
  }

  void close() override {
    settleAhead(true);
    closePart();
  }

  bool conclude() override {
    // A mailbox save that lost items did not succeed.
    if (m_remote && m_summary.failed > 0) m_saveOk = false;
    return m_ok && m_saveOk;
  }

  TargetFactory& m_targets;
  const ItemWriters& m_writers;
  // Mailboxes and existing stores: one target, made (signed in, opened) by
  // the factory; `destination` names it only for an existing store.
  const bool m_remote = isRemoteSave(options().saveType);
  // Filtered and split saves make every folder they meet and drop those
  // that took no item; a plain save keeps the source's empty folders.
  const bool m_removeEmpty = options().split.filters() || options().split.bySize();
  const bool m_filterItems = options().split.filters();
  outputs::OutputDir m_attachmentRoot;
  unsigned m_nextNumber = 0;
  std::unique_ptr<TargetStore> m_target;
  std::size_t m_itemsInPart = 0;
  std::unordered_map<std::uint64_t, TargetFolderId> m_mapped;  // source folder id -> target folder
  // Items handed to the mailbox ahead of its answers, oldest first.
  struct Ahead {
    std::uint64_t nid = 0;
    ItemSavedReport report;
    store::ItemDamage damage;
  };
  std::deque<Ahead> m_ahead;
  bool m_ok = true;
  std::uint64_t m_replacedBefore = 0;
};

// A save into files (save types 7-13 and 19) through a file output.
class ConversionEngine::FileSaveRun final : public SaveRun {
 public:
  FileSaveRun(ConversionEngine& engine, FileOutput& output) : SaveRun(engine), m_output(output) {}

 private:
  bool fail(const std::string& text) {
    m_summary.error = text;
    m_reporter.logRow(text);
    m_reporter.ask({0, text, IconKind::Error, Buttons::Ok});
    m_saveOk = false;
    return false;
  }

  bool setUp() override {
    // The outputs go into a new dated folder inside the chosen folder; a
    // bare file-system root is never written into.  The destination is
    // opened once and everything below it is made relative to held folders,
    // so a folder swapped for a link while the save runs cannot lead a write
    // elsewhere.
    const std::filesystem::path& destination = options().destination;
    std::error_code ec;
    if (destination.empty() || destination.relative_path().empty() || !std::filesystem::is_directory(destination, ec))
      return fail("The destination must be an existing folder other than the file system's root: " +
                  destination.string());
    try {
      const outputs::OutputDir root = outputs::createUniqueDirectory(
          outputs::OutputDir::open(destination), datedOutputRoot({}, std::time(nullptr)).filename().string());
      m_summary.outputRoot = root.path();
      m_output.start(root);
    } catch (const std::exception& ex) {
      return fail(std::string("Cannot create the output folder: ") + ex.what());
    }
    m_reporter.logRow("Output: " + m_summary.outputRoot.string());
    e_.m_folders.clear();
    e_.findSpecialFolders();
    return true;
  }

  // The first failure is the reason the summary gives; one the storage
  // itself reports (full disk, file size limit) ends the save.
  void noteFailure(const std::string& what, bool storage) {
    if (m_firstFailure.empty()) m_firstFailure = what;
    if (!m_storageFailed && storage) {
      m_storageFailed = true;
      m_firstFailure = what;
    }
  }
  void noteFailure(const std::exception& ex) { noteFailure(ex.what(), isStorageFailure(ex)); }

  // Makes the output folder current; folders whose output could not be made
  // are counted once and not tried again.
  bool openOutput(std::uint64_t folderId, const OutputFolder& folder) {
    if (m_openId == folderId) return true;
    if (m_broken.count(folderId)) return false;
    std::string why;
    try {
      m_output.openFolder(folder);
    } catch (const std::exception& ex) {
      why = ex.what();
      noteFailure(ex);
    } catch (...) {
      why = kUnknownError;
      noteFailure(why, false);
    }
    if (!why.empty()) {
      m_openId.reset();
      m_broken.insert(folderId);
      ++m_summary.failed;
      m_reporter.logRow("Cannot create the output of folder " + folder.names.back() + ": " + why);
      m_summary.failures.push_back(
          {0, "failed", "Cannot create the output of folder " + folder.names.back() + ": " + why});
      return false;
    }
    m_openId = folderId;
    if (m_opened.insert(folderId).second) ++m_summary.foldersCreated;
    return true;
  }

  bool halted() const override { return m_storageFailed; }
  // Every checked user folder gets its output, also when it holds nothing.
  void folderMet(const NodeRecord& node, const ItemRecord&) override {
    if (!e_.m_folders.find(node.nid) || !e_.folderChecked(node.nid)) return;
    if (auto folder = e_.outputFolderOf(node.nid, false)) openOutput(node.nid, *folder);
  }

  void saveItem(const NodeRecord& node, const ItemRecord& record, const Placement& at, const PreparedItem*) override {
    const std::string subject = subjectOf(record);
    ItemSavedReport report{node.nid, at.folderId, record.classCode, subject, false};
    const ItemScope scope = m_output.scope(record);
    if (scope == ItemScope::LeaveOut) {
      ++m_summary.filtered;
      return;
    }
    const auto folder = e_.outputFolderOf(at.folderId, true);
    if (!folder) {
      ++m_summary.filtered;  // internal folder of the source
      return;
    }
    if (scope == ItemScope::Skip) {
      leaveOut(node, at, report, m_output.leftOutReason());
      return;
    }
    WriteResult result = WriteOutcome::Failed;
    if (!openOutput(at.folderId, *folder)) {
      result.reason = "no output folder";
    } else {
      std::vector<std::string> libraryMessages;
      try {
        const LibraryLogScope libraryLog(libraryMessages);
        result = m_output.write(record);
      } catch (const std::exception& ex) {
        result = {WriteOutcome::Failed, ex.what()};
        noteFailure(ex);
      } catch (...) {
        result = {WriteOutcome::Failed, kUnknownError};
        noteFailure(kUnknownError, false);
      }
      for (const auto& m : libraryMessages) m_reporter.logRow("Library message for \"" + subject + "\": " + m);
    }
    settle(node, record, result, report,
           "Failed: " + subject + (result.reason.empty() ? std::string() : ": " + result.reason));
  }

  void written(const std::string&) override {
    for (const std::string& note : m_output.takeNotes()) m_reporter.logRow(note);
  }

  void close() override {
    std::string why;
    try {
      m_output.finish();
    } catch (const std::exception& ex) {
      why = ex.what();
      noteFailure(ex);
    } catch (...) {
      why = kUnknownError;
      noteFailure(why, false);
    }
    if (why.empty()) return;
    ++m_summary.failed;
    m_reporter.logRow("Cannot complete the output: " + why);
    m_summary.failures.push_back({0, "failed", "Cannot complete the output: " + why});
  }

  bool conclude() override {
    // Items the source could not give are losses, not failed outputs.
    const std::uint64_t failedOutputs = m_summary.failed - std::min(m_summary.failed, m_summary.unreadable);
    if (failedOutputs)
      m_summary.error = failedOutputs == 1
                            ? m_firstFailure
                            : std::to_string(failedOutputs) + " outputs could not be written: " + m_firstFailure;
    return m_saveOk && failedOutputs == 0;
  }

  FileOutput& m_output;
  std::string m_firstFailure;
  bool m_storageFailed = false;
  std::optional<std::uint64_t> m_openId;  // the output folder open now
  std::unordered_set<std::uint64_t> m_opened, m_broken;
};

SaveSummary ConversionEngine::save(TargetFactory& targets, const ItemWriters& writers) {
  const SaveScope scope(m_reporter);
  const SaveType type = m_options.saveType;
  if (isFileSave(type)) return FileSaveRun(*this, *makeFileOutput(m_options)).run();
  if (!isPstSave(type) && !isRemoteSave(type)) throw UnsupportedSave(type, "no save type chosen");
  return PstSaveRun(*this, targets, writers).run();
}

SaveSummary ConversionEngine::saveFiles(FileOutput& output) {
  const SaveScope scope(m_reporter);
  return FileSaveRun(*this, output).run();
}

}  // namespace qm::convert
