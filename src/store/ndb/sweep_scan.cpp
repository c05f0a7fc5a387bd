#include "store/ndb/sweep_scan.h"

#include <algorithm>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/crc.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/trailers.h"
#include "store/ndb/range_crc.h"

namespace qm::store {

namespace {

// Where the sweep looks in each layout.  Page positions are from the page's
// start ([MS-PST] 2.2.2.7.7.1 BTPAGE; the 4 KB layout keeps cEnt and cEntMax as
// 16-bit values at 4056 and 4058); the window that sees a page's tail is the
// 16-byte step at `windowFromPage`.
struct Geometry {
  unsigned windowFromPage;
  unsigned countAt, maxAt, entrySizeAt, zeroAt, typeAt;
  unsigned entries, entrySize;
  unsigned trailerInWindow;  // a block trailer ends a block, so it sits this far into a window
  unsigned maxStoredSize;
  std::uint64_t maxBid;
};

constexpr Geometry kAnsi{496, 496, 497, 498, 499, 500, 31, 16, 4, 8180, 0xFFFFFFFFull};
constexpr Geometry kUnicode{496, 488, 489, 490, 491, 496, 15, 32, 0, 8180, ~0ull};
// 4 KB layout: stored sizes are limited only by their 16 bits; a block id
// with a non-zero top byte is taken as noise.
constexpr Geometry kUnicode4k{4048, 4056, 4058, 4060, 4062, 4072, 126, 32, 8, 0xFFFF, 0x00FFFFFFFFFFFFFEull};

const Geometry& geometryOf(const Layout& layout) {
  switch (layout.kind) {
    case LayoutKind::Ansi:
      return kAnsi;
    case LayoutKind::Unicode:
      return kUnicode;
    case LayoutKind::Unicode4k:
      return kUnicode4k;
  }
  return kUnicode;
}

// The tail test of a node-tree leaf page.  The entry count is compared as a
// signed byte, so a damaged count above 127 still lets the page's entries be
// read (they are read up to capacity anyway).
bool isLeafTail(const std::uint8_t* page, const Geometry& g) {
  return page[g.typeAt] == 0x81 && page[g.typeAt + 1] == 0x81 && page[g.maxAt] == g.entries &&
         page[g.entrySizeAt] == g.entrySize && page[g.zeroAt] == 0 &&
         static_cast<std::int8_t>(page[g.countAt]) <= static_cast<int>(g.entries);
}

void readEntries(const std::uint8_t* page, const Geometry& g, const Layout& layout, std::vector<LeafEntry>& out) {
  for (unsigned i = 0; i < g.entries; ++i) {
    const auto e = disk::decodeNodeLeafEntry(page + i * g.entrySize, layout);
    if (!e.nid && !e.bidData) break;
    out.push_back({e.nid, e.bidData, e.bidSub, e.nidParent});
  }
}

// The CRC of all-zero bytes is 0 (initial value 0, no final inversion), so a
// stored CRC of 0 over zeros proves nothing: zero padding before a page of
// node entries would otherwise pass as a block.
bool crcProves(ByteView bytes, std::uint32_t storedCrc) {
  return storedCrc != 0 || std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

struct Candidate {
  BlockRef block;
  std::uint32_t storedCrc;
  bool verified;  // its signature matched; otherwise the CRC decides
};

// Windows per batch of candidates.  Candidates whose signature fails need a
// CRC over their bytes; when a batch holds more such bytes than it spans, one
// pass of prefix CRCs answers them all.
constexpr std::uint64_t kBatch = 1 << 20;

}  // namespace

std::vector<LeafEntry> readLeafPage(ByteView page, const Layout& layout) {
  const Geometry& g = geometryOf(layout);
  std::vector<LeafEntry> out;
  if (page.size() < g.typeAt + 2 || !isLeafTail(page.data(), g)) return out;
  readEntries(page.data(), g, layout, out);
  return out;
}

SweepScanner::SweepScanner(const Layout& layout, std::uint64_t fileSize, SweepFindings& out)
    : m_layout(layout), m_fileSize(fileSize), m_out(out) {}

void SweepScanner::scan(ByteView bytes, std::uint64_t base, std::uint64_t from, std::uint64_t to) {
  const Geometry& g = geometryOf(m_layout);
  const std::uint8_t* data = bytes.data();
  if (from < base || to <= from) return;
  // Never look past the bytes supplied, whatever the caller claims.
  const std::uint64_t end = base + bytes.size();
  if (end < g.trailerInWindow + 16 + base) return;
  to = std::min(to, end - (g.trailerInWindow + 16) + 1);

  // Where the page type of a window's leaf tail lies, from the window; the
  // first window whose page starts inside the bytes, and the end of the
  // windows whose page type bytes are inside them.
  const std::uint64_t typeFromWindow = g.typeAt - g.windowFromPage;
  const std::uint64_t leafFrom = base + g.windowFromPage;
  const std::uint64_t leafTo = bytes.size() >= typeFromWindow + 2 ? end - (typeFromWindow + 2) + 1 : base;
  const auto leafAt = [&](std::uint64_t o) {
    return o >= leafFrom && o < leafTo && isLeafTail(data + (o - base - g.windowFromPage), g);
  };
  // A block ends on the layout's alignment ([MS-PST] 2.2.2.8), so only every
  // 4th window (every 32nd in the 4 KB layout) can hold a trailer; the others
  // would only add chance matches.  The windows that can repeat every
  // `period` bytes.
  const std::uint64_t period = std::lcm(std::uint64_t{16}, std::uint64_t{m_layout.blockAlign});
  const auto holdsTrailer = [&](std::uint64_t o) {
    return (o + g.trailerInWindow + m_layout.blockTrailer) % m_layout.blockAlign == 0;
  };

  std::vector<Candidate> batch;
  for (std::uint64_t batchFrom = from; batchFrom < to; batchFrom += kBatch) {
    const std::uint64_t batchTo = std::min(to, batchFrom + kBatch);
    batch.clear();
    std::uint64_t crcBytes = 0;

    // Leaf pages first: a window is one when its page ends in the page type
    // 0x81 twice, which few windows show, so that pair is looked for first.
    {
      std::uint64_t o = batchFrom;
      if (o < leafFrom) o += (leafFrom - o + 15) / 16 * 16;
      const std::uint64_t stop = std::min(batchTo, leafTo);
      const auto tryLeaf = [&](std::uint64_t w) {
        const std::uint8_t* page = data + (w - base - g.windowFromPage);
        if (!isLeafTail(page, g)) return;
        ++m_out.leafPages;
        readEntries(page, g, m_layout, m_out.entries);
      };
#if defined(__SSE2__)
      const __m128i pair = _mm_set1_epi16(static_cast<short>(0x8181));
      // Four windows at a time while their 16 bytes from the page type are
      // inside the bytes.
      while (o + 48 < stop && o - base + typeFromWindow + 64 <= bytes.size()) {
        const std::uint8_t* t = data + (o - base + typeFromWindow);
        const auto at = [&](int i) {
          return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * i)), pair);
        };
        const __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(1)), _mm_or_si128(at(2), at(3)));
        if (_mm_movemask_epi8(any) & 1)
          for (std::uint64_t w = o; w < o + 64; w += 16) tryLeaf(w);
        o += 64;
      }
#endif
      for (; o < stop; o += 16)
        if (loadLe16(data + (o - base + typeFromWindow)) == 0x8181) tryLeaf(o);
    }

    // Then the block trailers, in the windows that can hold one and are no
    // leaf page's tail.  The alignment is a multiple of 16, so one window of
    // each period can, and the candidates come in file order.
    for (std::uint64_t first = batchFrom; first < batchTo && first < batchFrom + period; first += 16) {
      if (!holdsTrailer(first)) continue;
      for (std::uint64_t o = first; o < batchTo; o += period) {
        if (leafAt(o)) continue;
        const std::uint64_t rel = o - base;
        const disk::BlockTrailer trailer = disk::loadBlockTrailer(data + rel + g.trailerInWindow, m_layout);
        const std::uint16_t size = trailer.cb;
        if (size < 16 || size > g.maxStoredSize) continue;
        const std::uint16_t sig = trailer.wSig;
        const std::uint64_t bid = trailer.bid.value();
        const std::uint32_t crc = trailer.dwCRC;
        if (bid == 0 || bid > g.maxBid) continue;
        const std::uint64_t trailerAt = o + g.trailerInWindow;
        if (size > trailerAt) continue;
        const std::uint64_t start = m_layout.alignBlockStart(trailerAt - size);
        if (start == 0 || start >= m_fileSize || size > m_fileSize - start) continue;
        const std::uint16_t computed = computeSig(start, bid);
        if (sig != 0 && sig == computed) {
          batch.push_back({{BlockId{bid}, ByteIndex{start}, size}, crc, true});
          continue;
        }
        // A stored signature of 0 is what a writer stores when the signature
        // computes to 0; anything else with 0 stored is not a trailer.
        if (sig == 0 && computed != 0) continue;
        if (start < base || start + size > end) continue;  // bytes unavailable: signature alone decides
        batch.push_back({{BlockId{bid}, ByteIndex{start}, size}, crc, false});
        crcBytes += size;
      }
    }
    const std::uint64_t span = batchTo - batchFrom;
    if (crcBytes > 2 * span) {
      // Dense candidates (encoded or compressed data): prefix CRCs over every
      // byte a candidate of this batch can cover.
      std::uint64_t lo = ~0ull, hi = 0;
      for (const auto& c : batch)
        if (!c.verified) {
          lo = std::min(lo, c.block.offset.value());
          hi = std::max(hi, c.block.offset.value() + c.block.size);
        }
      const PrefixCrc prefix(bytes.subspan(lo - base, hi - lo));
      for (auto& c : batch)
        if (!c.verified)
          c.verified =
              prefix.range(c.block.offset.value() - lo, c.block.offset.value() - lo + c.block.size) == c.storedCrc &&
              crcProves(bytes.subspan(c.block.offset.value() - base, c.block.size), c.storedCrc);
    } else if (crcBytes > 0) {
      for (auto& c : batch)
        if (!c.verified)
          c.verified = crcUpdate(0, bytes.subspan(c.block.offset.value() - base, c.block.size)) == c.storedCrc &&
                       crcProves(bytes.subspan(c.block.offset.value() - base, c.block.size), c.storedCrc);
    }
    for (const auto& c : batch)
      if (c.verified) m_out.blocks.push_back(c.block);
  }
}

SweepFindings sweepBytes(ByteView file, const Layout& layout, std::uint64_t start) {
  SweepFindings out;
  if (start > file.size()) return out;
  start -= start % 16;
  // Windows at the end read zeros past the file, as in the file sweep.
  Bytes padded(file.begin(), file.end());
  padded.resize(file.size() + SweepScanner::kLookAhead + 16, 0);
  SweepScanner scanner(layout, file.size(), out);
  scanner.scan(padded, 0, start, file.size() + 1);
  return out;
}

}  // namespace qm::store
