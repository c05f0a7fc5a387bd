#include "store/opened_store.h"

#include "store/btree_index.h"
#include "store/probe.h"
#include "store/sweep_index.h"

namespace qm::store {

std::unique_ptr<OpenedStore> openStore(const std::filesystem::path& path, const StoreOpenOptions& options,
                                       StoreOpenError& error) {
  error = StoreOpenError::None;
  auto opened = std::make_unique<OpenedStore>();
  std::error_code ec;
  opened->file = StoreFile::open(path, ec);
  if (!opened->file) {
    error = StoreOpenError::CannotOpen;
    return nullptr;
  }
  const auto kind = probeLayout(*opened->file);
  if (!kind) {
    error = StoreOpenError::NotAStore;
    return nullptr;
  }
  opened->layout = *kind;
  const Layout& layout = Layout::of(*kind);
  opened->index = options.builder == IndexBuilder::BTree ? loadBTreeIndex(*opened->file, layout, options.sink)
                                                         : buildSweepIndex(*opened->file, layout, options.sink);
  if (!opened->index) {
    error = StoreOpenError::NoIndex;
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
