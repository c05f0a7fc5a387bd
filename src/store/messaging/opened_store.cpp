#include "store/messaging/opened_store.h"

#include "store/ltp/property_tags.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/header_hint.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"
#include "store/ndb/sweep_scan.h"

namespace qm::store {

namespace {

// Passes on everything but the message boxes, which it keeps back: a walk
// that fails on a file cut short is no corrupt store.
class WithoutMessages final : public ScanSink {
 public:
  explicit WithoutMessages(ScanSink* to) : m_to(to) {}
  void status(std::string_view text) override {
    if (m_to) m_to->status(text);
  }
  void note(std::string_view text) override {
    if (m_to) m_to->note(text);
  }
  void mainProgress(int percent) override {
    if (m_to) m_to->mainProgress(percent);
  }
  void phaseProgress(int percent) override {
    if (m_to) m_to->phaseProgress(percent);
  }
  bool cancelled() const override { return m_to && m_to->cancelled(); }

 private:
  ScanSink* m_to;
};

// The store-level losses of an opened store: a file shorter than its header
// says (with the nodes whose data lay in the part that is gone), and a
// name-to-id map that does not read (every named property of every item is
// then lost).  `fileEof` is the header's end of file, 0 when it tells none.
void noteStoreLosses(OpenedStore& opened, std::uint64_t fileEof) {
  const char* const kSwept = "; its B-trees did not read, so the whole file was swept for what remains";
  StoreIndex& index = *opened.index;
  const NodeTree& tree = index.nodeTree();
  const std::uint64_t size = opened.file->size();
  if (fileEof > size) {
    std::size_t cut = 0;
    for (const NodeRecord& node : tree.nodes)
      if (node.firstVersion && node.dataBid && (!node.data || node.data->offset.value() + node.data->size > size))
        ++cut;
    std::string what = "File truncated: " + std::to_string(size) + " of " + std::to_string(fileEof) +
                       " bytes (the header's end of file) are present; ";
    if (tree.nodes.empty())
      what += "no node of the store's index was found";
    else if (cut == 0)
      what += "the nodes listed in the missing part are gone with it";
    else
      what += std::to_string(cut) + " nodes the index lists have their data in the missing part";
    if (opened.sweptInstead) what += kSwept;
    index.addStoreLoss(std::move(what));
  }
  if (opened.names.empty()) {
    bool read = false;
    for (const std::uint32_t position : tree.versions(kNameToIdMapNid)) {
      if (position >= tree.nodes.size()) continue;
      const auto row = opened.heaps->readPropertyContext(tree.nodes[position]);
      if (row && row->find(PidTagNameidStreamEntry)) {
        read = true;
        break;
      }
    }
    // A store with no node at all has lost more than its map: the truncation says so.
    if (!read && !tree.nodes.empty())
      index.addStoreLoss(
          "Name-to-id map (node 0x61) unreadable: every named property of every item is lost "
          "(appointment times and places, contact, task and note fields)");
  }
}

}  // namespace

std::unique_ptr<OpenedStore> openStore(const std::filesystem::path& path, const StoreOpenOptions& options,
                                       StoreOpenError& error, std::error_code* ioError) {
  error = StoreOpenError::None;
  auto opened = std::make_unique<OpenedStore>();
  std::error_code ec;
  opened->file = StoreFile::open(path, ec);
  if (!opened->file) {
    error = StoreOpenError::CannotOpen;
    if (ioError) *ioError = ec;
    return nullptr;
  }
  const auto stopped = [&] {
    return (options.stop && options.stop->load(std::memory_order_relaxed)) ||
           (options.sink && options.sink->cancelled());
  };
  // The B-tree walk reads the header, the two trees and the blocks it is
  // asked for: the header's version names the layout, and the page probe
  // (which may read far into the file) runs only when the header names none.
  std::optional<LayoutKind> kind;
  const std::optional<LayoutKind> named = readHeaderHint(*opened->file).layout;
  // A file cut short: its header, whole and vouched for by its CRC, gives an
  // end past the file's.  Cut before any page the probe knows, the header's
  // layout stands, and what the sweep finds is recovered.
  const std::uint64_t fileEof = named ? headerFileEof(*opened->file, *named).value_or(0) : 0;
  const bool truncated = fileEof > opened->file->size();
  if (options.builder == IndexBuilder::BTree) kind = named;
  if (kind) {
    if (options.probeSink) options.probeSink->phaseProgress(100);
    if (stopped()) {
      error = StoreOpenError::Cancelled;
      return nullptr;
    }
  } else if (options.builder == IndexBuilder::Sweep && named && (opened->file->size() >= kSweepStart || truncated)) {
    // The sweep reads every byte the probe would: the two share one pass, in
    // the layout the header names.  Hits that decide for another layout cost
    // a second sweep in that one.
    ProbedSweep probed =
        buildSweepIndexProbed(*opened->file, Layout::of(*named), options.sink, options.probeSink, options.stop);
    if (probed.probeStopped) {
      if (options.probeSink && options.stop && options.stop->load(std::memory_order_relaxed))
        options.probeSink->status(kStatusIdle);
      error = StoreOpenError::Cancelled;
      return nullptr;
    }
    kind = decideLayout(probed.hits, named);
    if (!kind && truncated) kind = named;
    if (kind && *kind == *named) opened->index = std::move(probed.index);
  } else {
    kind = probeLayout(*opened->file, options.stop, options.probeSink);
  }
  if (!kind) {
    error = stopped() ? StoreOpenError::Cancelled : StoreOpenError::NotAStore;
    return nullptr;
  }
  opened->layout = *kind;
  const Layout& layout = Layout::of(*kind);
  const bool swept = kind == named && options.builder == IndexBuilder::Sweep;
  if (options.builder == IndexBuilder::BTree && truncated) {
    // What the B-trees still reach when their pages are in what remains;
    // when they are not (the roots are written last, near the end), the
    // sweep finds what is left, as it does without the walk.
    WithoutMessages quiet(options.sink);
    opened->index = loadBTreeIndex(*opened->file, layout, &quiet);
    if (!opened->index && !stopped() && !quiet.cancelled()) {
      opened->index = buildSweepIndex(*opened->file, layout, options.sink);
      opened->sweptInstead = opened->index != nullptr;
    }
  } else if (options.builder == IndexBuilder::BTree) {
    opened->index = loadBTreeIndex(*opened->file, layout, options.sink);
  } else if (!swept) {
    opened->index = buildSweepIndex(*opened->file, layout, options.sink);
  }
  if (!opened->index) {
    error = stopped() ? StoreOpenError::Cancelled : StoreOpenError::NoIndex;
    return nullptr;
  }
  opened->nodes = std::make_unique<NodeReader>(*opened->file, *opened->index);
  opened->names = readNamedPropertyMap(*opened->nodes);
  opened->heaps = std::make_unique<HeapReader>(*opened->nodes, &opened->names);
  noteStoreLosses(*opened, fileEof);
  MessageReadOptions read;
  read.text = options.text;
  // A 32-bit store's folder names and other texts of its own name no code
  // page: the store's or its messages', else the legacy setting.
  if (*kind == LayoutKind::Ansi && !read.text.storeCodePage)
    read.text.storeCodePage = storeCodePage(*opened->heaps, opened->index->nodeTree());
  opened->messages = std::make_unique<MessageReader>(*opened->heaps, read);
  return opened;
}

}  // namespace qm::store
