// Telling the three layouts apart by sampling the file's pages.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/bytes.h"

#include "store/ndb/layout.h"
#include "store/ndb/scan_sink.h"
#include "store/ndb/store_file.h"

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
PageHits countPageSignatures(const StoreFile& file, const std::atomic<bool>* stop = nullptr, ScanSink* onHit = nullptr,
                             unsigned threads = 0);

// The count of countPageSignatures() taken from pieces that someone else
// reads (the sweep, which reads every byte anyway): pieces may come in any
// order and on any thread, and the hits count in file order from the first
// piece on, up to kProbeHits.
class PageTailTally {
 public:
  explicit PageTailTally(std::size_t pieces);
  // Tests the windows of piece `index`: `windows` windows at bytes[0],
  // bytes[16], ...; `bytes` holds the 32 bytes of each (zeros past the end of
  // the file).  Any thread.
  void addPiece(std::size_t index, ByteView bytes, std::size_t windows);
  // True once the count is final: kProbeHits were counted, or every piece
  // came in.  Any thread.
  bool settled() const { return m_settled.load(std::memory_order_acquire); }
  // Tells `onHit` (may be null) about each hit counted since the last call,
  // as countPageSignatures does, and returns the hits so far.  One thread only.
  PageHits report(ScanSink* onHit);

 private:
  std::vector<std::array<std::uint8_t, kProbeHits + 1>> m_pieces;  // guarded by m_mutex: count, then kinds
  std::vector<bool> m_finished;                                    // guarded by m_mutex
  std::size_t m_prefix = 0;                                        // guarded by m_mutex
  std::vector<LayoutKind> m_hits;                                  // guarded by m_mutex
  std::size_t m_reported = 0;                                      // guarded by m_mutex
  PageHits m_counted;                                              // the reporting thread only
  std::mutex m_mutex;
  std::atomic<bool> m_settled{false};
};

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
