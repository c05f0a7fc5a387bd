// Telling the three layouts apart by sampling the file's pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "store/layout.h"
#include "store/scan_sink.h"
#include "store/store_file.h"

namespace qm::store {

// Node-tree leaf page tails of each layout met by the probe.
struct PageHits {
  int ansi = 0;
  int unicode = 0;
  int fourK = 0;
  int total() const { return ansi + unicode + fourK; }
  friend bool operator==(const PageHits&, const PageHits&) = default;
};

// The probe stops counting after this many hits.
inline constexpr int kProbeHits = 6;

// Counts leaf page tails from 0x47F0 on, in 16-byte steps, until kProbeHits
// were met, the file ends or `stop` is set.  `onHit` (may be null) is told
// after each hit, on the calling thread.  After the first megabyte the file
// is read by `threads` threads (0: sweepThreadCount()); the hits counted are
// the file's first ones whatever the count.
PageHits countPageSignatures(const StoreFile& file, const std::atomic<bool>* stop = nullptr,
                             ScanSink* onHit = nullptr, unsigned threads = 0);

// The layout the hits and the header's wVer (when readable) point to, or
// nullopt without any hit.  The majority of hits decides; the header settles
// a tie among the layouts it can back with a hit, and a lone 4 KB hit wins only
// when the header does not name another layout.
std::optional<LayoutKind> decideLayout(const PageHits& hits, std::optional<LayoutKind> header);

// The layout of `file`, or nullopt when it is not a store we can read ("Not a
// valid OST file.") or the probe was stopped through `stop`.
std::optional<LayoutKind> probeLayout(const StoreFile& file, const std::atomic<bool>* stop = nullptr);
// The same, reporting each hit as phase progress (of kProbeHits) and, when
// stopped, the status text kStatusIdle.
std::optional<LayoutKind> probeLayout(const StoreFile& file, const std::atomic<bool>* stop, ScanSink* sink);

}  // namespace qm::store
