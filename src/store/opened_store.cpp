#include "store/opened_store.h"

#include "store/btree_index.h"
#include "store/probe.h"
#include "store/sweep_index.h"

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
  const auto kind = probeLayout(*opened->file, options.stop, options.probeSink);
  if (!kind) {
    error = stopped() ? StoreOpenError::Cancelled : StoreOpenError::NotAStore;
    return nullptr;
  }
  opened->layout = *kind;
  const Layout& layout = Layout::of(*kind);
  opened->index = options.builder == IndexBuilder::BTree ? loadBTreeIndex(*opened->file, layout, options.sink)
                                                         : buildSweepIndex(*opened->file, layout, options.sink);
  if (!opened->index) {
    error = stopped() ? StoreOpenError::Cancelled : StoreOpenError::NoIndex;
    return nullptr;
  }
  opened->nodes = std::make_unique<NodeReader>(*opened->file, *opened->index);
  opened->names = readNamedPropertyMap(*opened->nodes);
  opened->heaps = std::make_unique<HeapReader>(*opened->nodes, &opened->names);
  MessageReadOptions read;
  read.text = options.text;
  opened->messages = std::make_unique<MessageReader>(*opened->heaps, read);
  return opened;
}

}  // namespace qm::store
