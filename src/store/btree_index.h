// The index built by walking the header's block and node B-trees ("Advance Scan").
#pragma once

#include <memory>

#include "store/scan_sink.h"
#include "store/store_file.h"
#include "store/store_index.h"

namespace qm::store {

// Builds the B-tree index of `file` in `layout`.  Returns nullptr when the file
// is not a store, its header is unusable, the walk fails ("File is corrupt."
// through the sink) or the build was cancelled.
std::unique_ptr<StoreIndex> loadBTreeIndex(const StoreFile& file, const Layout& layout, ScanSink* sink = nullptr);

}  // namespace qm::store
