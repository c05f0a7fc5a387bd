#include "store/probe.h"

#include <algorithm>

#include "store/header_hint.h"
#include "store/sweep_scan.h"

namespace qm::store {

namespace {

// The probe reads the file in pieces this large (its hits usually come within
// the first pages) and looks at a 32-byte window every 16 bytes.
constexpr std::size_t kPiece = 1u << 20;
constexpr std::size_t kWindow = 32;

// Leaf page tails as seen from a window: the 64-bit test at page + 480, the
// 32-bit test at page + 496, the 4 KB test at page + 4048 ([MS-PST] BTPAGE
// cEnt, cEntMax, cbEnt, cLevel and the page type 0x81 twice).
bool unicodeTail(const std::uint8_t* b) {
  return static_cast<std::int8_t>(b[8]) <= 15 && b[9] == 15 && b[10] == 32 && b[11] == 0 && b[16] == 0x81 &&
         b[17] == 0x81;
}
bool ansiTail(const std::uint8_t* b) {
  return static_cast<std::int8_t>(b[0]) <= 31 && b[1] == 31 && b[2] == 16 && b[3] == 0 && b[4] == 0x81 &&
         b[5] == 0x81;
}
bool fourKTail(const std::uint8_t* b) {
  return static_cast<std::int8_t>(b[8]) <= 126 && b[10] == 126 && b[12] == 32 && b[14] == 0 && b[24] == 0x81 &&
         b[25] == 0x81;
}

int hitsOf(const PageHits& h, LayoutKind kind) {
  switch (kind) {
    case LayoutKind::Ansi: return h.ansi;
    case LayoutKind::Unicode: return h.unicode;
    case LayoutKind::Unicode4k: return h.fourK;
  }
  return 0;
}

}  // namespace

PageHits countPageSignatures(const StoreFile& file, const std::atomic<bool>* stop, ScanSink* onHit) {
  PageHits hits;
  const std::uint64_t size = file.size();
  Bytes piece;
  for (std::uint64_t from = kSweepStart; from <= size; from += kPiece) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    const std::uint64_t to = std::min<std::uint64_t>(from + kPiece, size + 1);
    piece.resize(static_cast<std::size_t>(to - from) + kWindow);
    file.readAt(from, piece);  // zeros past the end, as a short window reads
    for (std::uint64_t o = from; o < to; o += 16) {
      const std::uint8_t* b = piece.data() + (o - from);
      if (unicodeTail(b))
        ++hits.unicode;
      else if (ansiTail(b))
        ++hits.ansi;
      else if (fourKTail(b))
        ++hits.fourK;
      else
        continue;
      if (onHit) onHit->phaseProgress(hits.total() * 100 / kProbeHits);
      if (hits.total() >= kProbeHits) return hits;
    }
  }
  return hits;
}

std::optional<LayoutKind> decideLayout(const PageHits& hits, std::optional<LayoutKind> header) {
  if (hits.total() == 0) return std::nullopt;
  if (header && hitsOf(hits, *header) > 0) {
    // The header's version backed by at least one page of its layout: a 4 KB
    // header needs no more; otherwise it settles a tie at the top.
    if (*header == LayoutKind::Unicode4k) return header;
    const int mine = hitsOf(hits, *header);
    if (mine >= hits.ansi && mine >= hits.unicode && mine >= hits.fourK) return header;
  }
  if (hits.fourK > hits.ansi && hits.fourK > hits.unicode) {
    // One 4 KB-looking tail can be the bytes of an attachment; a readable
    // header naming another layout outweighs it.
    if (hits.fourK == 1 && header && *header != LayoutKind::Unicode4k) return header;
    return LayoutKind::Unicode4k;
  }
  return hits.ansi > hits.unicode ? LayoutKind::Ansi : LayoutKind::Unicode;
}

std::optional<LayoutKind> probeLayout(const StoreFile& file, const std::atomic<bool>* stop, ScanSink* sink) {
  if (file.size() < kSweepStart) return std::nullopt;
  const PageHits hits = countPageSignatures(file, stop, sink);
  if (stop && stop->load(std::memory_order_relaxed)) {
    if (sink) sink->status(kStatusIdle);
    return std::nullopt;
  }
  return decideLayout(hits, readHeaderHint(file).layout);
}

std::optional<LayoutKind> probeLayout(const StoreFile& file, const std::atomic<bool>* stop) {
  return probeLayout(file, stop, nullptr);
}

}  // namespace qm::store
