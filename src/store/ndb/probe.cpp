#include "store/ndb/probe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/ndb/header_hint.h"
#include "store/ndb/read_buffer.h"
#include "store/ndb/sweep_index.h"
#include "store/ndb/sweep_scan.h"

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
  return static_cast<std::int8_t>(b[0]) <= 31 && b[1] == 31 && b[2] == 16 && b[3] == 0 && b[4] == 0x81 && b[5] == 0x81;
}
bool fourKTail(const std::uint8_t* b) {
  return static_cast<std::int8_t>(b[8]) <= 126 && b[10] == 126 && b[12] == 32 && b[14] == 0 && b[24] == 0x81 &&
         b[25] == 0x81;
}

int hitsOf(const PageHits& h, LayoutKind kind) {
  switch (kind) {
    case LayoutKind::Ansi:
      return h.ansi;
    case LayoutKind::Unicode:
      return h.unicode;
    case LayoutKind::Unicode4k:
      return h.fourK;
  }
  return 0;
}

}  // namespace

namespace {

enum class Hit : std::uint8_t { Ansi, Unicode, FourK };

// The first kProbeHits page tails of one piece, in file order.
struct PieceHits {
  std::array<Hit, kProbeHits> hits{};
  int count = 0;
};

// Every tail the probe knows ends its test on the page type 0x81 twice, at 4
// (32-bit), 16 (64-bit) or 24 (4 KB) bytes into the window.  Pairs of 0x81 are
// looked for 64 bytes at a time (with memchr where SSE2 is missing), which
// is much faster than testing every window, and only the windows they point
// to are tested, in file order.
// A piece's bytes: room for the largest piece, taken on first use and left
// uninitialised (readAt() writes every byte it is given).
struct PieceBuffer {
  ReadBuffer room;
  std::span<std::uint8_t> take(std::size_t size) { return room.take(kPiece + kWindow).first(size); }
};

// The first kProbeHits tails among `windows` windows at bytes[0], [16], ...;
// `bytes` holds each window's 32 bytes.
void countTails(ByteView piece, std::size_t windows, std::vector<std::uint64_t>& marks, PieceHits& out) {
  marks.assign((windows + 63) / 64, 0);
  const std::uint8_t* const data = piece.data();
  const std::size_t size = piece.size();
  const auto mark = [&](std::size_t at) {
    for (const std::size_t typeAt : {std::size_t{4}, std::size_t{16}, std::size_t{24}}) {
      if (at < typeAt || (at - typeAt) % 16 != 0) continue;
      const std::size_t w = (at - typeAt) / 16;
      if (w < windows) marks[w / 64] |= std::uint64_t{1} << (w % 64);
    }
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  // A pair can only count where it starts 0, 4 or 8 bytes into a window: even
  // positions, which 16-bit lanes compare at once, 64 bytes at a time.
  const __m128i pair = _mm_set1_epi16(static_cast<short>(0x8181));
  const auto pairsIn = [&](std::size_t from) {
    return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from)), pair);
  };
  constexpr int kStarts = 0x0111;  // movemask bits of the lanes at 0, 4 and 8
  for (; at + 64 <= size; at += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(pairsIn(at), pairsIn(at + 16)), _mm_or_si128(pairsIn(at + 32), pairsIn(at + 48)));
    if ((_mm_movemask_epi8(any) & kStarts) == 0) continue;
    for (std::size_t chunk = at; chunk < at + 64; chunk += 16) {
      const int found = _mm_movemask_epi8(pairsIn(chunk)) & kStarts;
      for (unsigned r = 0; r < 16; r += 4)
        if (found & (1 << r)) mark(chunk + r);
    }
  }
#endif
  for (const std::uint8_t* const end = data + size - 1; data + at < end;) {
    const auto* p =
        static_cast<const std::uint8_t*>(std::memchr(data + at, 0x81, static_cast<std::size_t>(end - (data + at))));
    if (!p) break;
    at = static_cast<std::size_t>(p - data);
    if (p[1] == 0x81) mark(at);
    ++at;
  }
  for (std::size_t word = 0; word < marks.size() && out.count < kProbeHits; ++word) {
    for (std::uint64_t bits = marks[word]; bits != 0 && out.count < kProbeHits; bits &= bits - 1) {
      const std::size_t w = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      const std::uint8_t* b = data + w * 16;
      if (unicodeTail(b))
        out.hits[out.count++] = Hit::Unicode;
      else if (ansiTail(b))
        out.hits[out.count++] = Hit::Ansi;
      else if (fourKTail(b))
        out.hits[out.count++] = Hit::FourK;
    }
  }
}

void scanPiece(const StoreFile& file, std::uint64_t from, std::uint64_t to, PieceBuffer& buffer,
               std::vector<std::uint64_t>& marks, PieceHits& out) {
  const std::span<std::uint8_t> piece = buffer.take(static_cast<std::size_t>(to - from) + kWindow);
  file.readAt(from, piece);  // zeros past the end, as a short window reads
  const std::size_t windows = static_cast<std::size_t>((to - from + 15) / 16);
  countTails(piece, windows, marks, out);
}

// Pieces scanned by several threads, their hits counted in file order: the
// count stops at the kProbeHits-th hit of the file, as one thread reading
// from the start would.
class ParallelProbe {
 public:
  ParallelProbe(const StoreFile& file, const std::atomic<bool>* stop, ScanSink* onHit)
      : m_file(file), m_size(file.size()), m_external(stop), m_onHit(onHit) {
    if (m_size >= kSweepStart)
      m_pieces.resize(static_cast<std::size_t>((m_size + 1 - kSweepStart + kPiece - 1) / kPiece));
    m_finished.resize(m_pieces.size(), false);
  }

  PageHits run(unsigned threads) {
    // The hits of most stores lie in their first pages: the first piece is
    // read alone, and only a search that goes on gets helpers.
    step(true, m_callerBuffer, m_callerMarks);
    std::vector<std::thread> helpers;
    if (!stopped() && m_pieces.size() > 2) {
      const std::size_t extra = std::min<std::size_t>(threads > 0 ? threads - 1 : 0, m_pieces.size() - 2);
      for (std::size_t i = 0; i < extra; ++i) {
        try {
          helpers.emplace_back([this] {
            PieceBuffer own;  // each helper reads into buffers of its own
            std::vector<std::uint64_t> marks;
            while (step(false, own, marks)) {
            }
          });
        } catch (const std::system_error&) {
          break;  // no more threads to be had: fewer do the work
        }
      }
    }
    while (step(true, m_callerBuffer, m_callerMarks)) {
    }
    for (auto& t : helpers) t.join();
    report();
    return m_counted;
  }

 private:
  bool stopped() const {
    return m_done.load(std::memory_order_relaxed) || (m_external && m_external->load(std::memory_order_relaxed));
  }

  // Scans the next piece nobody took yet; false when none is left or the
  // search is over.
  bool step(bool caller, PieceBuffer& buffer, std::vector<std::uint64_t>& marks) {
    if (stopped()) return false;
    const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
    if (i >= m_pieces.size()) return false;
    const std::uint64_t from = kSweepStart + i * kPiece;
    const std::uint64_t to = std::min<std::uint64_t>(from + kPiece, m_size + 1);
    PieceHits found;
    scanPiece(m_file, from, to, buffer, marks, found);
    {
      const std::lock_guard lock(m_mutex);
      m_pieces[i] = found;
      m_finished[i] = true;
      // Count the pieces that are done from the start of the file on.
      while (m_prefix < m_pieces.size() && m_finished[m_prefix] && m_hits.size() < kProbeHits) {
        const PieceHits& p = m_pieces[m_prefix++];
        for (int h = 0; h < p.count && m_hits.size() < kProbeHits; ++h) m_hits.push_back(p.hits[h]);
      }
      if (m_hits.size() >= kProbeHits) m_done.store(true, std::memory_order_relaxed);
    }
    if (caller) report();
    return true;
  }

  // Tells the sink about the hits counted since the last report (calling
  // thread only).
  void report() {
    std::vector<Hit> fresh;
    {
      const std::lock_guard lock(m_mutex);
      fresh.assign(m_hits.begin() + static_cast<std::ptrdiff_t>(m_reported), m_hits.end());
      m_reported = m_hits.size();
    }
    for (const Hit h : fresh) {
      switch (h) {
        case Hit::Ansi:
          ++m_counted.ansi;
          break;
        case Hit::Unicode:
          ++m_counted.unicode;
          break;
        case Hit::FourK:
          ++m_counted.fourK;
          break;
      }
      if (m_onHit) m_onHit->phaseProgress(m_counted.total() * 100 / kProbeHits);
    }
  }

  const StoreFile& m_file;
  const std::uint64_t m_size;
  const std::atomic<bool>* m_external;
  ScanSink* m_onHit;
  std::vector<PieceHits> m_pieces;           // guarded by m_mutex
  std::vector<bool> m_finished;              // guarded by m_mutex
  std::size_t m_prefix = 0;                  // guarded by m_mutex
  std::vector<Hit> m_hits;                   // guarded by m_mutex: the file's first hits in order
  std::size_t m_reported = 0;                // guarded by m_mutex
  PageHits m_counted;                        // calling thread only
  PieceBuffer m_callerBuffer;                // calling thread only
  std::vector<std::uint64_t> m_callerMarks;  // calling thread only
  std::mutex m_mutex;
  std::atomic<std::size_t> m_next{0};
  std::atomic<bool> m_done{false};
};

}  // namespace

PageTailTally::PageTailTally(std::size_t pieces) : m_pieces(pieces), m_finished(pieces, false) {
  if (pieces == 0) m_settled.store(true, std::memory_order_release);
}

void PageTailTally::addPiece(std::size_t index, ByteView bytes, std::size_t windows) {
  if (settled() || index >= m_pieces.size()) return;
  PieceHits found;
  thread_local std::vector<std::uint64_t> marks;  // kept from piece to piece: no fresh pages each time
  countTails(bytes, windows, marks, found);
  const std::lock_guard lock(m_mutex);
  auto& slot = m_pieces[index];
  slot[0] = static_cast<std::uint8_t>(found.count);
  for (int h = 0; h < found.count; ++h)
    slot[static_cast<std::size_t>(h) + 1] = static_cast<std::uint8_t>(found.hits[static_cast<std::size_t>(h)]);
  m_finished[index] = true;
  // Count the pieces that are in from the start of the file on.
  while (m_prefix < m_pieces.size() && m_finished[m_prefix] && m_hits.size() < kProbeHits) {
    const auto& p = m_pieces[m_prefix++];
    for (int h = 0; h < p[0] && m_hits.size() < kProbeHits; ++h) {
      switch (static_cast<Hit>(p[static_cast<std::size_t>(h) + 1])) {
        case Hit::Ansi:
          m_hits.push_back(LayoutKind::Ansi);
          break;
        case Hit::Unicode:
          m_hits.push_back(LayoutKind::Unicode);
          break;
        case Hit::FourK:
          m_hits.push_back(LayoutKind::Unicode4k);
          break;
      }
    }
  }
  if (m_hits.size() >= kProbeHits || m_prefix == m_pieces.size()) m_settled.store(true, std::memory_order_release);
}

PageHits PageTailTally::report(ScanSink* onHit) {
  std::vector<LayoutKind> fresh;
  {
    const std::lock_guard lock(m_mutex);
    fresh.assign(m_hits.begin() + static_cast<std::ptrdiff_t>(m_reported), m_hits.end());
    m_reported = m_hits.size();
  }
  for (const LayoutKind k : fresh) {
    switch (k) {
      case LayoutKind::Ansi:
        ++m_counted.ansi;
        break;
      case LayoutKind::Unicode:
        ++m_counted.unicode;
        break;
      case LayoutKind::Unicode4k:
        ++m_counted.fourK;
        break;
    }
    if (onHit) onHit->phaseProgress(m_counted.total() * 100 / kProbeHits);
  }
  return m_counted;
}

PageHits countPageSignatures(const StoreFile& file, const std::atomic<bool>* stop, ScanSink* onHit, unsigned threads) {
  return ParallelProbe(file, stop, onHit).run(threads ? threads : sweepThreadCount());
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
  // A store cut before its first index page shows no page the probe knows,
  // yet its header stands: the scan that follows reports what was lost and
  // recovers what remains, as opening the store does.
  if (file.size() < kSweepStart) return truncatedStoreLayout(file);
  const PageHits hits = countPageSignatures(file, stop, sink);
  if (stop && stop->load(std::memory_order_relaxed)) {
    if (sink) sink->status(kStatusIdle);
    return std::nullopt;
  }
  const auto kind = decideLayout(hits, readHeaderHint(file).layout);
  return kind ? kind : truncatedStoreLayout(file);
}

std::optional<LayoutKind> probeLayout(const StoreFile& file, const std::atomic<bool>* stop) {
  return probeLayout(file, stop, nullptr);
}

}  // namespace qm::store
