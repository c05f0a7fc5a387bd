// Temporary definitions so that every branch links while the index builders,
// the probe and the node reader are written in parallel.  Each is removed when
// its real implementation lands.
#include "store/btree_index.h"
#include "store/node_reader.h"
#include "store/probe.h"
#include "store/sweep_index.h"

namespace qm::store {

#ifndef QM_HAVE_SWEEP_INDEX
std::unique_ptr<StoreIndex> buildSweepIndex(const StoreFile&, const Layout&, ScanSink*) { return nullptr; }
std::optional<LayoutKind> probeLayout(const StoreFile&, const std::atomic<bool>*) { return std::nullopt; }
#endif

}  // namespace qm::store
