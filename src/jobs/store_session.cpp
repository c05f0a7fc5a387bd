/*
 * Opens a store and builds, once, the shared State that every later query on a session reads: the
 * folder rows, the message nodes that may belong to each folder, each message's fallback parent,
 * and the unlisted message nodes. open() maps the store reader's errors to OpenStatus and adapts
 * Progress and CancelToken to the readers' ScanSink through two small sinks. The query methods
 * only read State. The exception is recoveredItemCount, which fills its count on the first call
 * under a once_flag. SessionAccess hands the opened store and index to the jobs.
 */
#include "jobs/store_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "jobs/session_access.h"
#include "preview/loaders.h"
#include "store/messaging/message_reader.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/probe.h"
#include "store/ndb/scan_sink.h"

namespace qm::jobs {

using store::disk::NidType;

namespace {

// The store readers report through store::ScanSink, which cannot know the
// front door's Progress and CancelToken; these two adapters are the one
// place the two meet.

// The probe tells its page hits as a percentage of kProbeHits; back to hits.
class ProbeProgressSink final : public store::ScanSink {
 public:
  explicit ProbeProgressSink(Progress& progress) : m_progress(progress) {}
  void phaseProgress(int percent) override {
    // Rounds up, so any percent above zero reports at least one hit and 100 reports exactly
    // kProbeHits; the min keeps a percent over 100 inside the bar's range.
    const auto hits = static_cast<std::uint64_t>((percent * store::kProbeHits + 99) / 100);
    m_progress.progress(std::min<std::uint64_t>(hits, store::kProbeHits), store::kProbeHits, Phase::Probe);
  }

 private:
  Progress& m_progress;
};

// The index builders: their whole-build percentage, and the token.
class IndexProgressSink final : public store::ScanSink {
 public:
  IndexProgressSink(Progress& progress, const CancelToken& cancel) : m_progress(progress), m_cancel(cancel) {}
  void mainProgress(int percent) override {
    const auto done = static_cast<std::uint64_t>(std::clamp(percent, 0, 100));
    // Repeated percentages are dropped; m_last starts at a value no clamped percent can take, so
    // the first report always goes through.
    if (done == m_last) return;
    m_last = done;
    m_progress.progress(done, 100, Phase::Index);
  }
  bool cancelled() const override { return m_cancel.cancelled(); }

 private:
  Progress& m_progress;
  const CancelToken& m_cancel;
  std::uint64_t m_last = ~0ull;
};

}  // namespace

std::string_view openStatusName(OpenStatus status) {
  switch (status) {
    case OpenStatus::Opened:
      return "opened";
    case OpenStatus::NotAStore:
      return "not a store";
    case OpenStatus::Damaged:
      return "damaged";
    case OpenStatus::Cancelled:
      return "cancelled";
    case OpenStatus::IoError:
      return "cannot read";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each of them.
  return "?";
}

// Built once by open() and not changed after, apart from the recovered count behind its once_flag.
struct StoreSession::State {
  std::filesystem::path path;
  OpenOptions options;
  std::shared_ptr<const store::OpenedStore> store;
  // Reads records for rows and scans: no attachment data.
  std::unique_ptr<store::MessageReader> summaries;
  std::vector<FolderRow> folders;
  // Per folder id: the message node ids one of whose versions names it as
  // parent, ascending.
  std::unordered_map<store::NodeId, std::vector<store::NodeId>> candidates;
  // Per message node id: the parent link of its first node in index order
  // (kept by an item that does not read).
  std::unordered_map<store::NodeId, store::NodeId> fallbackParent;
  std::size_t messages = 0;
  // Of `messages`, the nodes outside the store's node B-tree (their
  // positions in the node tree); how many of them hold items is read once.
  std::vector<std::uint32_t> unlisted;
  // call_once makes the first caller's count the only one, however many callers race for it.
  mutable std::once_flag recoveredRead;
  mutable std::size_t recovered = 0;
};

StoreSession::StoreSession(std::shared_ptr<const State> state) : m_state(std::move(state)) {}

OpenResult StoreSession::open(const std::filesystem::path& path, const OpenOptions& options, Progress& progress,
                              CancelToken& cancel) {
  OpenResult result;
  result.path = path;
  ProbeProgressSink probeSink(progress);
  IndexProgressSink indexSink(progress, cancel);
  store::StoreOpenOptions open;
  // Any kind other than BTree builds the sweep index.
  open.builder = options.indexKind == IndexKind::BTree ? store::IndexBuilder::BTree : store::IndexBuilder::Sweep;
  // A legacy code page of 0 keeps the reader's own default.
  open.text.legacyCodePage = options.legacyCodePage ? options.legacyCodePage : open.text.legacyCodePage;
  open.sink = &indexSink;
  open.probeSink = &probeSink;
  open.stop = &cancel.flag();
  store::StoreOpenError error = store::StoreOpenError::None;
  std::error_code io;
  std::unique_ptr<store::OpenedStore> opened = store::openStore(path, open, error, &io);
  switch (error) {
    case store::StoreOpenError::None:
      break;
    case store::StoreOpenError::CannotOpen:
      result.status = OpenStatus::IoError;
      // When the reader gives no error code, EIO and a fixed text are reported.
      result.error = io ? io.value() : EIO;
      result.reason = io ? io.message() : "cannot read the file";
      return result;
    case store::StoreOpenError::NotAStore:
      result.status = OpenStatus::NotAStore;
      return result;
    case store::StoreOpenError::Cancelled:
      result.status = OpenStatus::Cancelled;
      return result;
    case store::StoreOpenError::NoIndex:
      // NoIndex means a layout was recognised, so it is reported as Damaged, with a reason that
      // depends on the builder asked for.
      result.status = OpenStatus::Damaged;
      result.reason = options.indexKind == IndexKind::BTree
                          ? "the header's B-trees do not lead to a readable index"
                          : "the sweep found no node or block entries to build an index from";
      return result;
  }
  // A cancel that arrives just as the build finishes still yields Cancelled rather than a session.
  if (cancel.cancelled()) {
    result.status = OpenStatus::Cancelled;
    return result;
  }

  auto state = std::make_shared<State>();
  state->path = path;
  state->options = options;
  store::MessageReadOptions summary;
  // The summaries reader takes the text options the opened store's reader resolved, so rows decode
  // 8-bit text with the same code page as item().
  summary.text = opened->messages->options().text;  // with the store's own code page
  // Rows and scans need no attachment bytes; item() goes through the store's own reader for those.
  summary.attachmentData = false;
  state->summaries = std::make_unique<store::MessageReader>(*opened->heaps, summary);

  const store::NodeTree& tree = opened->index->nodeTree();
  // The node tree can hold one node id more than once; only its first entry in index order is
  // classified, and that entry's parent is what fallbackParent records.
  std::unordered_set<store::NodeId> seen;
  for (const auto& node : tree.nodes) {
    if (!seen.insert(node.nid).second) continue;
    const NidType type = node.nid.type();
    // Unlisted folders are dropped entirely; unlisted messages are counted, and their positions
    // are kept for recoveredItemCount.
    if (node.unlisted && (type == NidType::NormalMessage || type == NidType::NormalFolder)) {
      // Deleted or orphaned: recovered by a scan, never listed among the
      // store's folders.
      if (type == NidType::NormalMessage) {
        ++state->messages;
        state->unlisted.push_back(static_cast<std::uint32_t>(&node - tree.nodes.data()));
      }
    } else if (type == NidType::NormalMessage) {
      ++state->messages;
      state->fallbackParent.emplace(node.nid, node.parentNid);
      std::unordered_set<store::NodeId> parents;
      // A message becomes a candidate of every distinct folder any of its versions names, so that
      // rows() can choose by the version that actually reads; versions naming folders A, B, A put
      // it once in A's list and once in B's. Positions past the end of the node list are skipped.
      for (const std::uint32_t position : tree.versions(node.nid))
        if (position < tree.nodes.size() && parents.insert(tree.nodes[position].parentNid).second)
          state->candidates[tree.nodes[position].parentNid].push_back(node.nid);
      // The entry's own parent link is also a candidate, whether or not versions() reported it.
      if (parents.insert(node.parentNid).second) state->candidates[node.parentNid].push_back(node.nid);
    } else if (type == NidType::NormalFolder) {
      FolderRow f;
      f.nodeId = node.nid.value();
      f.parentId = node.parentNid.value();
      // Before reading, the parent comes from this entry; a version that reads replaces the parent
      // and fills the name and class, which otherwise stay empty.
      const store::NodeRecord* version = &node;
      if (const auto record = opened->messages->read(tree, node.nid, &version)) {
        f.readable = true;
        f.parentId = version->parentNid.value();
        f.name = record->displayName.value_or("");
        f.containerClass = record->messageClass.value_or("");
        f.classCode = record->classCode;
      }
      state->folders.push_back(std::move(f));
    }
    // Cancel is checked after every node, so a large tree stops within one node's read.
    if (cancel.cancelled()) {
      result.status = OpenStatus::Cancelled;
      return result;
    }
  }
  // Folders are sorted by node id, and each candidate list is sorted so that every rows() result
  // comes out in id order too.
  std::sort(state->folders.begin(), state->folders.end(),
            [](const FolderRow& a, const FolderRow& b) { return a.nodeId < b.nodeId; });
  for (auto& [folder, nids] : state->candidates) std::sort(nids.begin(), nids.end());
  // The store is moved in last, since every read above went through `opened`.
  state->store = std::move(opened);
  result.status = OpenStatus::Opened;
  result.session.emplace(std::move(state));
  return result;
}

ProbeResult StoreSession::probe(const std::filesystem::path& path, Progress& progress, CancelToken& cancel) {
  ProbeResult result;
  std::error_code io;
  const auto file = store::StoreFile::open(path, io);
  if (!file) {
    // A file that does not open leaves status at its IoError default.
    result.error = io ? io.value() : EIO;
    result.reason = io ? io.message() : "cannot read the file";
    return result;
  }
  ProbeProgressSink sink(progress);
  const auto layout = store::probeLayout(*file, &cancel.flag(), &sink);
  // Cancel is tested before the layout, so a probe stopped early reports Cancelled even though it
  // found no layout.
  if (cancel.cancelled()) {
    result.status = OpenStatus::Cancelled;
  } else if (!layout) {
    result.status = OpenStatus::NotAStore;
  } else {
    result.status = OpenStatus::Opened;
    result.layout = *layout;
  }
  return result;
}

const std::filesystem::path& StoreSession::path() const { return m_state->path; }
store::LayoutKind StoreSession::layout() const { return m_state->store->layout; }
const OpenOptions& StoreSession::options() const { return m_state->options; }
const std::vector<FolderRow>& StoreSession::folders() const { return m_state->folders; }
std::size_t StoreSession::messageCount() const { return m_state->messages; }
std::size_t StoreSession::unlistedMessageCount() const { return m_state->unlisted.size(); }

std::size_t StoreSession::recoveredItemCount() const {
  const State& s = *m_state;
  // The first caller reads every unlisted node; later callers get the stored count without
  // reading.
  std::call_once(s.recoveredRead, [&s] {
    // What a scan places in Lost&Found of these nodes: a record that reads,
    // of a class it lists; at the top level only with message properties.
    const auto& nodes = s.store->index->nodeTree().nodes;
    for (const std::uint32_t position : s.unlisted) {
      const store::NodeRecord& node = nodes[position];
      auto record = s.summaries->read(node);
      // The record is passed through classAsMailWhenDamaged before its class is tested.
      if (record) convert::classAsMailWhenDamaged(*record, node.nid);
      if (!record || record->classCode == store::ItemClassCode::None || !convert::isListable(*record, node.nid))
        continue;
      // A node is linked when its parent position lies inside the node list; an unlinked node
      // counts only when its record has an envelope.
      const bool linked = node.parent != store::kNoNode && node.parent < nodes.size();
      if (linked || record->envelope) ++s.recovered;
    }
  });
  return s.recovered;
}
const std::shared_ptr<const store::OpenedStore>& SessionAccess::store(const StoreSession& session) {
  // Returns a reference into the shared State, valid while a session holding that State lives.
  return session.m_state->store;
}
const store::StoreIndex& SessionAccess::index(const StoreSession& session) { return *session.m_state->store->index; }

bool StoreSession::hasNode(std::uint64_t nodeId) const {
  return m_state->store->index->nodeTree().find(store::NodeId{nodeId}) != nullptr;
}

std::vector<ItemRow> StoreSession::rows(std::uint64_t folderId) const {
  std::vector<ItemRow> rows;
  const store::NodeId folder{folderId};
  // A folder id with no candidates, including any id that is not a folder, gives an empty list.
  const auto it = m_state->candidates.find(folder);
  if (it == m_state->candidates.end()) return rows;
  const store::NodeTree& tree = m_state->store->index->nodeTree();
  for (const store::NodeId nid : it->second) {
    const store::NodeRecord* version = nullptr;
    const auto record = m_state->summaries->read(tree, nid, &version);
    // An unreadable message falls back to its first entry's parent link; every candidate has one,
    // because open() fills both maps for the same nodes.
    const store::NodeId parent = record ? version->parentNid : m_state->fallbackParent.at(nid);
    // A candidate whose readable version names another folder belongs there instead and is skipped
    // here.
    if (parent != folder) continue;
    // An unreadable item still gets a row, with default fields and only its ids set.
    ItemRow row = record ? itemRowOf(*record) : ItemRow{};
    row.nodeId = nid.value();
    row.folderId = parent.value();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<store::ItemRecord> StoreSession::item(std::uint64_t nodeId, std::uint64_t* parentId) const {
  const store::NodeRecord* version = nullptr;
  // Unlike rows(), this reads through the store's own message reader rather than the
  // attachment-free summaries reader.
  auto record = m_state->store->messages->read(m_state->store->index->nodeTree(), store::NodeId{nodeId}, &version);
  // parentId is written only when a version reads; otherwise the caller's value is left as it was.
  if (record && parentId) *parentId = version->parentNid.value();
  // The record may outlive the session: it holds its attachments' bytes.
  if (record) store::readAttachmentsWhole(*record);
  return record;
}

std::optional<StoreSession::ItemFields> StoreSession::itemFields(std::uint64_t nodeId) const {
  std::optional<ItemFields> fields;
  std::uint64_t parent = 0;
  if (const auto record = item(nodeId, &parent)) {
    fields.emplace();
    fields->parentId = parent;
    preview::writeItemFields(fields->fields, *record);
  }
  return fields;
}

std::optional<StoreSession::PreviewedItem> StoreSession::previewItem(std::uint64_t nodeId) const {
  std::optional<PreviewedItem> shown;
  if (const auto record = item(nodeId)) {
    shown.emplace();
    shown->preview = preview::itemPreviewOf(*record);
    shown->summary = preview::summaryOf(*record);
  }
  return shown;
}

ScanSummary StoreSession::scan(JobSink& sink, Progress& progress, CancelToken& cancel) const {
  convert::StoreItemSource items(*m_state->summaries);
  convert::SaveRequest run;
  // The source is marked as B-tree only when a B-tree index was asked for and the store did not
  // fall back to a sweep.
  run.source = {m_state->path, m_state->options.indexKind == IndexKind::BTree && !m_state->store->sweptInstead};
  convert::ConversionEngine engine(*m_state->store->index, items, run, cancel, sink);
  // messageCount() gives the scan's progress total.
  ScanSummary summary = engine.scan(progress, messageCount());
  // A cancel seen after the scan returns overrides whatever outcome the engine reported.
  if (cancel.cancelled()) summary.outcome = ScanOutcome::Cancelled;
  return summary;
}

}  // namespace qm::jobs
