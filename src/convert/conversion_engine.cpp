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
#include "convert/engine_detail.h"
#include "convert/read_ahead.h"
#include "convert/remote_save.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "outputs/output_naming.h"
#include "store/messaging/entry_id.h"
#include "store/ndb/disk/ids.h"

namespace qm::convert {

using store::ItemClassCode;
using store::ItemRecord;
using store::kNoNode;
using store::NodeRecord;

using namespace engine_detail;  // NOLINT(google-build-using-namespace)

namespace {

// Fixed ids for stores whose message store carries no special-folder entry
// ids (offline stores): the IPM subtree of a personal store and of an offline
// store, each with the ids its Deleted Items folder has.
struct FixedIds {
  NodeId ipmSubtree;
  NodeId deletedItems[2];
};
constexpr FixedIds kFixedIds[] = {{NodeId{0x8022}, {NodeId{0x8042}, NodeId{0x8062}}},
                                  {NodeId{0x2142}, {NodeId{0x2162}, NodeId{}}}};

// The node an entry id of the message store names, when the store has it.
std::optional<NodeId> nodeOfEntryId(const store::NodeTree& tree, const std::optional<Bytes>& bytes) {
  const auto id = bytes ? store::decodeEntryId(*bytes) : std::nullopt;
  if (!id || !tree.find(id->nid)) return std::nullopt;
  return id->nid;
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

bool isListable(const ItemRecord& r, store::NodeId nid) {
  // Only messages are items, whatever their properties say (a folder without
  // a content count still has a container class).  Other message classes
  // count only as ordinary messages; folder-associated ones (views, rules,
  // settings) do not.
  const NidType type = nid.type();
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

void classAsMailWhenDamaged(ItemRecord& r, store::NodeId nid) {
  if (r.classCode != ItemClassCode::None || r.messageClass || !r.damage.any()) return;
  if (nid.type() != NidType::NormalMessage) return;
  r.classCode = ItemClassCode::Mail;
  if (!isListable(r, nid)) r.classCode = ItemClassCode::None;
}

ConversionEngine::ConversionEngine(const store::StoreIndex& index, const ItemSource& items, SaveRequest request,
                                   const CancelToken& cancel, JobSink& sink)
    : m_index(index),
      m_items(items),
      m_request(std::move(request)),
      m_cancel(cancel),
      m_reports(sink),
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
      m_reports.logRow(row);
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

void ConversionEngine::reportDamage(store::NodeId nid, const std::string& subject,
                                    const store::ItemDamage& damage) const {
  m_reports.logRow("Recovered in part: item " + hexId(nid) + " \"" + subject + "\": " + damage.describe());
}

void ConversionEngine::reportUnreadable(const NodeRecord& node, const store::ItemDamage& damage) const {
  m_reports.logRow("Unreadable item " + hexId(node.nid) + ": " + damage.describe());
}

void ConversionEngine::reportUncounted(const std::string& folderName, std::size_t missing) const {
  m_reports.logRow("Missing items in folder " + folderName + ": " + std::to_string(missing) +
                   " its item count holds were not found");
}

void ConversionEngine::countUnreadable(const NodeRecord& node, const store::ItemDamage& damage, SaveSummary& summary) {
  if (!folderChecked(listedId(node.parentNid))) return;  // not selected: not counted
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
  const bool folderNode = store::disk::isFolder(node.nid.type());
  auto record = readRecord(node, damage, notes);
  if (record && (folderNode || isListable(*record, node.nid))) return record;
  if (!node.data) {
    if (record) classAsMailWhenDamaged(*record, node.nid);
    return record;
  }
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
  if (record) classAsMailWhenDamaged(*record, node.nid);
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
    if (!node.firstVersion || node.nid.type() != NidType::NormalMessage) continue;  // normal messages only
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
    if (const auto nid = nodeOfEntryId(tree, f.ipmSubtreeEntryId)) m_special.ipmSubtree = listedId(*nid);
    if (const auto nid = nodeOfEntryId(tree, f.ipmWastebasketEntryId)) m_special.deletedItems = listedId(*nid);
    if (const auto nid = nodeOfEntryId(tree, f.finderEntryId)) m_special.finder = listedId(*nid);
    if (m_special.ipmSubtree) break;
  }
  // Without entry ids, a fixed id counts only where it stands: the IPM
  // subtree directly below the root folder or one level further (an offline
  // store's "Root - Mailbox"), Deleted Items directly below the IPM subtree.
  // Offline stores use the personal stores' ids for ordinary folders.
  auto parentOf = [&](NodeId nid) {
    const auto* node = tree.find(nid);
    return node ? node->parentNid : NodeId{};
  };
  for (const auto& fixed : kFixedIds) {
    if (m_special.ipmSubtree && *m_special.ipmSubtree != listedId(fixed.ipmSubtree)) continue;
    if (!m_special.ipmSubtree) {
      if (!tree.find(fixed.ipmSubtree)) continue;
      const NodeId parent = parentOf(fixed.ipmSubtree);
      if (parent != kRootFolderNid && (!parent || parentOf(parent) != kRootFolderNid)) continue;
      m_special.ipmSubtree = listedId(fixed.ipmSubtree);
    }
    if (!m_special.deletedItems)
      for (const NodeId nid : fixed.deletedItems)
        if (nid && tree.find(nid) && listedId(parentOf(nid)) == *m_special.ipmSubtree) {
          m_special.deletedItems = listedId(nid);
          break;
        }
    break;
  }
}

// Folders whose contents the options leave out: Deleted Items and Junk
// E-mail when they are to be emptied, with their subfolders.
bool ConversionEngine::emptiedFolder(std::uint32_t nodeIndex) const {
  if (m_request.emptyDeletedItems && m_special.deletedItems && underFolder(nodeIndex, *m_special.deletedItems))
    return true;
  return m_request.emptyJunkEmail && m_special.junk && underFolder(nodeIndex, *m_special.junk);
}

// Whether the items of the folder at `nodeIndex` are left out like those of
// an emptied folder (the folder itself or one above it is emptied).
bool ConversionEngine::folderItemsLeftOut(std::uint32_t nodeIndex) const {
  const std::uint64_t nid = listedId(m_index.nodeTree().nodes[nodeIndex].nid);
  if (m_request.emptyDeletedItems && m_special.deletedItems && nid == *m_special.deletedItems) return true;
  if (m_request.emptyJunkEmail && m_special.junk && nid == *m_special.junk) return true;
  return emptiedFolder(nodeIndex);
}

// Whether a folder converts: every folder when nothing was picked, else the
// checked and partly checked ones of the snapshot.
bool ConversionEngine::folderChecked(std::uint64_t folderId) const {
  if (!m_request.partialSelection()) return true;
  auto it = m_request.checkedFolders.find(folderId);
  return it != m_request.checkedFolders.end() &&
         (it->second == CheckState::Checked || it->second == CheckState::Partial);
}

bool ConversionEngine::underFolder(std::uint32_t nodeIndex, std::uint64_t folderId) const {
  const auto& nodes = m_index.nodeTree().nodes;
  std::uint32_t at = nodes[nodeIndex].parent;
  for (std::size_t steps = 0; at != kNoNode && at < nodes.size() && steps <= nodes.size(); ++steps) {
    if (listedId(nodes[at].nid) == folderId) return true;
    at = nodes[at].parent;
  }
  return false;
}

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

SaveSummary ConversionEngine::save(TargetFactory& targets, const ItemWriters& writers, Progress& progress,
                                   std::uint64_t total) {
  if (isFileTarget(m_request.target)) return saveFiles(*makeFileOutput(m_request), progress, total);
  m_reports.begin(progress, Phase::Save, total);
  SaveSummary summary = runPstSave(targets, writers);
  m_reports.finishSave(summary.completed());
  return summary;
}

SaveSummary ConversionEngine::saveFiles(FileOutput& output, Progress& progress, std::uint64_t total) {
  m_reports.begin(progress, Phase::Save, total);
  SaveSummary summary = runFileSave(output);
  m_reports.finishSave(summary.completed());
  return summary;
}

}  // namespace qm::convert
