// Telling the three layouts apart by sampling the file's pages.
#pragma once

#include <atomic>
#include <optional>

#include "store/layout.h"
#include "store/store_file.h"

namespace qm::store {

// The layout of `file`, or nullopt when it is not a store we can read ("Not a
// valid OST file.") or the probe was stopped through `stop`.
std::optional<LayoutKind> probeLayout(const StoreFile& file, const std::atomic<bool>* stop = nullptr);

}  // namespace qm::store
