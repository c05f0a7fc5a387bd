#include "store/opened_store.h"

#include "store/btree_index.h"
#include "store/header_hint.h"
#include "store/probe.h"
#include "store/sweep_index.h"
#include "store/sweep_scan.h"

namespace qm::store {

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
    return (options.stop && options.stop->load(std::memory_order_relaxed)) || (options.sink && options.sink->cancelled());
  };
  // The B-tree walk reads the header, the two trees and the blocks it is
  // asked for: the header's version names the layout, and the page probe
  // (which may read far into the file) runs only when the header names none.
  std::optional<LayoutKind> kind;
  const std::optional<LayoutKind> named = readHeaderHint(*opened->file).layout;
  if (options.builder == IndexBuilder::BTree) kind = named;
  if (kind) {
    if (options.probeSink) options.probeSink->phaseProgress(100);
    if (stopped()) {
      error = StoreOpenError::Cancelled;
      return nullptr;
    }
  } else if (options.builder == IndexBuilder::Sweep && named && opened->file->size() >= kSweepStart) {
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
  if (options.builder == IndexBuilder::BTree)
    opened->index = loadBTreeIndex(*opened->file, layout, options.sink);
  else if (!swept)
    opened->index = buildSweepIndex(*opened->file, layout, options.sink);
  if (!opened->index) {
    error = stopped() ? StoreOpenError::Cancelled : StoreOpenError::NoIndex;
    return nullptr;
  }
  opened->nodes = std::make_unique<NodeReader>(*opened->file, *opened->index);
  opened->names = readNamedPropertyMap(*opened->nodes);
  opened->heaps = std::make_unique<HeapReader>(*opened->nodes, &opened->names);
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
