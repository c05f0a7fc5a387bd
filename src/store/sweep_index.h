// The index built by sweeping the whole file (the default scan): it trusts
// neither the header nor the B-trees, recognises node-tree leaf pages and data
// block trailers by their bytes alone, and rebuilds the node tree from them.
#pragma once

#include <memory>

#include "store/scan_sink.h"
#include "store/store_file.h"
#include "store/store_index.h"

namespace qm::store {


// Builds the sweep index of `file` in `layout`.  Returns nullptr when the build
// was cancelled through the sink.
std::unique_ptr<StoreIndex> buildSweepIndex(const StoreFile& file, const Layout& layout, ScanSink* sink = nullptr);

}  // namespace qm::store
