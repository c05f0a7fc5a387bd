// The index built by sweeping the whole file (the default scan): it trusts
// neither the header nor the B-trees, recognises node-tree leaf pages and data
// block trailers by their bytes alone, and rebuilds the node tree from them.
#pragma once

#include <atomic>
#include <memory>

#include "store/ndb/probe.h"
#include "store/ndb/scan_sink.h"
#include "store/ndb/store_file.h"
#include "store/ndb/store_index.h"

namespace qm::store {

// Builds the sweep index of `file` in `layout`.  Returns nullptr when the build
// was cancelled through the sink.  A file too short to hold any page or block
// past the header gives an empty index.  Progress goes to the sink with the
// status texts kStatusScanning and kStatusCollecting; the sink is only ever
// called on the calling thread.  The file is scanned by `threads` threads
// (0: sweepThreadCount()); the index is the same for every count.
std::unique_ptr<StoreIndex> buildSweepIndex(const StoreFile& file, const Layout& layout, ScanSink* sink = nullptr,
                                            unsigned threads = 0);

// The sweep together with the layout probe's count, in one pass over the
// file: the sweep reads every byte countPageSignatures() would.  `hits` are
// what countPageSignatures() gives; `probeSink` hears of each hit as the probe
// would tell it, and the index's progress reaches `sink` only once the count
// is final.  `stop` stops the pass as the sink's cancel does.  `index` is null
// when the pass was stopped; `probeStopped` when that happened before the
// count was final (the probe was stopped).  The index is built in `layout`,
// whatever the hits say: the caller decides whether they agree.
struct ProbedSweep {
  PageHits hits;
  bool probeStopped = false;
  std::unique_ptr<StoreIndex> index;
};
ProbedSweep buildSweepIndexProbed(const StoreFile& file, const Layout& layout, ScanSink* sink, ScanSink* probeSink,
                                  const std::atomic<bool>* stop, unsigned threads = 0);

// Threads the sweep uses by default: QM_THREADS when it holds a positive
// number, else the processor count.
unsigned sweepThreadCount();

// Threads worth starting for `work` units when each should have at least
// `perThread` of them (starting one costs more than a small share saves):
// QM_THREADS when it holds a positive number, else up to the processor count.
unsigned sweepThreadsFor(std::uint64_t work, std::uint64_t perThread);

// The data-block encoding of a store, guessed from the heap headers of the
// nodes the tree shows first (up to five that look like a property or table
// context, plain, permuted or cyclic); a block of the 4 KB layout is inflated
// first.  Without a strict majority the header's bCryptMethod decides when it
// can be read, else None.
Encoding detectEncoding(const StoreFile& file, const Layout& layout, const NodeTree& tree);

}  // namespace qm::store
