#include "store/ndb/sweep_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/threads.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/header_hint.h"
#include "store/ndb/inflate.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/probe.h"
#include "store/ndb/read_buffer.h"
#include "store/ndb/sorted_runs.h"
#include "store/ndb/sweep_block_map.h"
#include "store/ndb/sweep_scan.h"
#include "store/ndb/sweep_tree.h"

namespace qm::store {

namespace {

class SweepIndex final : public StoreIndex {
 public:
  SweepIndex(const Layout& layout, SweepBlockMap blocks, NodeTree tree, Encoding encoding)
      : m_layout(layout), m_blocks(std::move(blocks)), m_tree(std::move(tree)), m_encoding(encoding) {}

  const Layout& layout() const override { return m_layout; }
  Encoding encoding() const override { return m_encoding; }
  std::optional<BlockRef> findBlock(BlockId bid) const override { return m_blocks.find(bid); }
  std::vector<BlockRef> blockCopies(BlockId bid) const override { return m_blocks.copies(bid).toVector(); }
  // Distinct block ids; copies of a block are not counted again.
  std::size_t blockCount() const override { return m_blocks.idCount(); }
  const NodeTree& nodeTree() const override { return m_tree; }
  void replaceTree(NodeTree tree) { m_tree = std::move(tree); }
  // The tree's records, moved out; replaceTree() must follow.
  std::vector<NodeRecord> takeNodes() { return std::move(m_tree.nodes); }

 private:
  Layout m_layout;
  SweepBlockMap m_blocks;
  NodeTree m_tree;
  Encoding m_encoding;
};

// The file is read in large pieces; each piece also carries the bytes a
// window at its start looks back on.  Several threads each take pieces of
// about a quarter of their share, so a slow piece does not leave the others
// idle; no piece is smaller than kMinChunk (the look-behind would dominate).
// A piece with its look-behind and look-ahead fits one huge page of its
// ReadBuffer: every thread's room is memory the system must clear first.
constexpr std::uint64_t kChunk = (2u << 20) - (72u << 10);
constexpr std::uint64_t kMinChunk = 64u << 10;

std::uint64_t chunkSize(std::uint64_t span, unsigned threads) {
  if (threads <= 1) return kChunk;
  std::uint64_t size = span / (std::uint64_t{threads} * 4);
  size = std::clamp(size, kMinChunk, kChunk);
  return size - size % 16;
}

// Progress held back until open() and then passed on in order; cancelled()
// always passes.  Calling thread only.
class HeldSink final : public ScanSink {
 public:
  explicit HeldSink(ScanSink& out) : m_out(out) {}
  void status(std::string_view text) override {
    pass([this, t = std::string(text)] { m_out.status(t); });
  }
  void note(std::string_view text) override {
    pass([this, t = std::string(text)] { m_out.note(t); });
  }
  void mainProgress(int percent) override {
    pass([this, percent] { m_out.mainProgress(percent); });
  }
  void phaseProgress(int percent) override {
    pass([this, percent] { m_out.phaseProgress(percent); });
  }
  void message(std::string_view text, MessageKind kind) override {
    pass([this, t = std::string(text), kind] { m_out.message(t, kind); });
  }
  bool cancelled() const override { return m_out.cancelled(); }

  void open() {
    if (m_open) return;
    m_open = true;
    for (const auto& f : m_held) f();
    m_held.clear();
  }

 private:
  void pass(std::function<void()> f) {
    if (m_open)
      f();
    else
      m_held.push_back(std::move(f));
  }
  ScanSink& m_out;
  std::vector<std::function<void()>> m_held;
  bool m_open = false;
};

// The probe's count taken from the sweep's pieces.  Its hits go to `onHit` as
// they are counted; the index's own progress is held until the count is
// final, so that a listener hears of the probe first, as when it ran alone.
struct SweepProbe {
  SweepProbe(std::size_t pieces, ScanSink* hitSink, HeldSink& heldIndex)
      : tally(pieces), onHit(hitSink), index(heldIndex) {}
  PageTailTally tally;
  ScanSink* onHit;
  HeldSink& index;
  PageHits hits;
  bool done = false;  // the count is final and the probe was not stopped
  // Calling thread only.  A stop heard while the hits are told stops the
  // probe, as it does when the probe runs alone.
  void report() {
    if (done) return;
    const bool settled = tally.settled();  // before the hits: all of them are in once it is set
    hits = tally.report(onHit);
    if (settled && !index.cancelled()) {
      done = true;
      index.open();
    }
  }
};

// What the sweep finds in each piece, kept apart until every piece is done and
// then joined in file order.  What a window yields depends only on the bytes
// around it, never on where a piece starts, so the result is the same for
// every piece size and thread count.
class ParallelSweep {
 public:
  ParallelSweep(const StoreFile& file, const Layout& layout, std::uint64_t chunk, SweepProbe* probe = nullptr)
      : m_file(file), m_layout(layout), m_fileSize(file.size()), m_chunk(chunk), m_probe(probe) {
    // Windows run from kSweepStart while the offset does not pass the end.
    const std::uint64_t span = m_fileSize >= kSweepStart ? m_fileSize + 1 - kSweepStart : 0;
    m_parts.resize(static_cast<std::size_t>((span + m_chunk - 1) / m_chunk));
  }

  std::size_t pieces() const { return m_parts.size(); }

  // Scans with `threads` threads, the calling one among them; only the calling
  // thread talks to `out`.  False when cancelled through it.
  bool run(unsigned threads, ScanSink& out) {
    std::vector<std::thread> helpers;
    const std::size_t extra =
        std::min<std::size_t>(threads > 0 ? threads - 1 : 0, m_parts.size() > 0 ? m_parts.size() - 1 : 0);
    for (std::size_t i = 0; i < extra; ++i) {
      try {
        helpers.emplace_back([this] { work(nullptr); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer do the work
      }
    }
    work(&out);
    for (auto& t : helpers) t.join();
    return !m_stop.load(std::memory_order_relaxed);
  }

  // The findings of every piece: leaf entries in file order, blocks sorted by
  // id (bit 0 cleared, id 0 dropped) with the copies of one id in file order,
  // as SweepBlockMap takes them.  The pieces are emptied.
  struct Joined {
    std::vector<PackedBlockRef> blocks;
    std::vector<LeafEntry> entries;
  };
  Joined join(unsigned threads) {
    Joined all;
    std::size_t entries = 0;
    for (const auto& p : m_parts) entries += p.found.entries.size();
    all.entries.reserve(entries);
    for (auto& p : m_parts) {
      all.entries.insert(all.entries.end(), p.found.entries.begin(), p.found.entries.end());
      p.found = SweepFindings{};
    }
    all.blocks = mergeRuns(threads);
    return all;
  }

 private:
  // Takes pieces until none is left.  The thread given `out` polls it for a
  // cancel before each piece and reports the bytes done so far.
  void work(ScanSink* out) {
    // Room for the largest piece with its look-behind and look-ahead, taken
    // once and left uninitialised: readAt() writes every byte of what it is
    // given (zeros past the end of the file), so nothing is zeroed twice.
    // A small file needs no more room than itself.
    const std::size_t room = static_cast<std::size_t>(std::min(
        m_chunk + SweepScanner::kLookBehind + SweepScanner::kLookAhead, m_fileSize + 1 + SweepScanner::kLookAhead));
    ReadBuffer buffer;
    int shown = -1;
    for (;;) {
      if (out && out->cancelled()) m_stop.store(true, std::memory_order_relaxed);
      if (out && m_probe) m_probe->report();
      if (m_stop.load(std::memory_order_relaxed)) return;
      const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
      if (i >= m_parts.size()) return;
      const std::uint64_t from = kSweepStart + i * m_chunk;
      const std::uint64_t to = std::min(from + m_chunk, m_fileSize + 1);
      const std::uint64_t base = from > SweepScanner::kLookBehind ? from - SweepScanner::kLookBehind : 0;
      const std::span<std::uint8_t> bytes =
          buffer.take(room).first(static_cast<std::size_t>(to + SweepScanner::kLookAhead - base));
      m_file.readAt(base, bytes);  // zeros past the end of the file
      if (m_probe) {
        // The probe's windows of this piece, with the 32 bytes each reads.
        m_probe->tally.addPiece(i, ByteView(bytes).subspan(static_cast<std::size_t>(from - base)),
                                static_cast<std::size_t>((to - from + 15) / 16));
      }
      Piece& piece = m_parts[i];
      SweepScanner scanner(m_layout, m_fileSize, piece.found);
      scanner.scan(bytes, base, from, to);
      sortBlocks(piece);
      const std::uint64_t done = m_done.fetch_add(to - from, std::memory_order_relaxed) + (to - from);
      if (out) {
        const int percent =
            static_cast<int>(90.0 * static_cast<double>(done) / static_cast<double>(m_fileSize - kSweepStart + 1));
        if (percent != shown) out->mainProgress(shown = percent);
      }
    }
  }

  // One piece's findings; its blocks, once scanned, as a sorted run.
  struct Piece {
    SweepFindings found;
    std::vector<PackedBlockRef> blocks;
  };

  // Sorts a piece's blocks by id on the thread that scanned it, so that the
  // join only merges runs.  Sorting is stable: copies stay in file order.
  static void sortBlocks(Piece& piece) {
    piece.blocks.reserve(piece.found.blocks.size());
    for (const BlockRef& b : piece.found.blocks) {
      PackedBlockRef packed(b);
      packed.clearIdBit0();
      if (packed.id()) piece.blocks.push_back(packed);
    }
    piece.found.blocks = {};
    std::stable_sort(piece.blocks.begin(), piece.blocks.end(), byId);
  }

  static bool byId(const PackedBlockRef& a, const PackedBlockRef& b) { return a.id() < b.id(); }

  // Merges the pieces' runs into one vector; of equal ids the earlier
  // piece's blocks come first, so copies stay in file order.  Runs that
  // follow one another in id order (ids mostly grow through a file) are only
  // appended.
  std::vector<PackedBlockRef> mergeRuns(unsigned threads) {
    std::vector<std::vector<PackedBlockRef>> runs;
    runs.reserve(m_parts.size());
    std::size_t total = 0;
    bool ordered = true;
    for (auto& p : m_parts) {
      if (p.blocks.empty()) continue;
      if (!runs.empty() && byId(p.blocks.front(), runs.back().back())) ordered = false;
      total += p.blocks.size();
      runs.push_back(std::move(p.blocks));
    }
    m_parts.clear();
    if (ordered) {
      std::vector<PackedBlockRef> out;
      out.reserve(total);
      for (auto& r : runs) {
        out.insert(out.end(), r.begin(), r.end());
        r = {};
      }
      return out;
    }
    // The ids are cut into about as many ranges as there are threads, at
    // ids sampled from the runs, and each range is merged on a thread of its
    // own in one round: its share of every run is gathered in piece order
    // and sorted stably, so that of equal ids the earlier piece's blocks come
    // first and copies stay in file order.
    std::vector<std::uint64_t> samples;
    for (const auto& r : runs)
      for (std::size_t i = 0; i < r.size(); i += std::max<std::size_t>(r.size() / 16, 1))
        samples.push_back(r[i].id().value());
    std::sort(samples.begin(), samples.end());
    const std::size_t parts = std::clamp<std::size_t>(threads, 1, samples.size());
    std::vector<std::uint64_t> cuts;  // range k holds ids in [cuts[k - 1], cuts[k])
    for (std::size_t k = 1; k < parts; ++k) {
      const std::uint64_t cut = samples[k * samples.size() / parts];
      if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
    }
    const auto firstAtOrAbove = [](const std::vector<PackedBlockRef>& run, std::uint64_t id) {
      return static_cast<std::size_t>(
          std::lower_bound(run.begin(), run.end(), id,
                           [](const PackedBlockRef& b, std::uint64_t v) { return b.id().value() < v; }) -
          run.begin());
    };
    // Where each range starts in every run and in the result.
    const std::size_t ranges = cuts.size() + 1;
    std::vector<std::vector<std::size_t>> bounds(runs.size(), std::vector<std::size_t>(ranges + 1));
    std::vector<std::size_t> starts(ranges + 1, 0);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      bounds[r][0] = 0;
      for (std::size_t k = 0; k < cuts.size(); ++k) bounds[r][k + 1] = firstAtOrAbove(runs[r], cuts[k]);
      bounds[r][ranges] = runs[r].size();
      for (std::size_t k = 0; k < ranges; ++k) starts[k + 1] += bounds[r][k + 1] - bounds[r][k];
    }
    for (std::size_t k = 0; k < ranges; ++k) starts[k + 1] += starts[k];
    std::vector<PackedBlockRef> out(total);
    eachOnThreads(ranges, threads, [&](std::size_t k) {
      auto at = out.begin() + static_cast<std::ptrdiff_t>(starts[k]);
      const auto from = at;
      for (std::size_t r = 0; r < runs.size(); ++r)
        at = std::copy(runs[r].begin() + static_cast<std::ptrdiff_t>(bounds[r][k]),
                       runs[r].begin() + static_cast<std::ptrdiff_t>(bounds[r][k + 1]), at);
      std::stable_sort(from, at, byId);
    });
    return out;
  }

  const StoreFile& m_file;
  const Layout& m_layout;
  std::uint64_t m_fileSize;
  std::uint64_t m_chunk;
  SweepProbe* m_probe;
  std::vector<Piece> m_parts;  // each written by the one thread that took it
  std::atomic<std::size_t> m_next{0};
  std::atomic<std::uint64_t> m_done{0};
  std::atomic<bool> m_stop{false};
};

// A task run on a thread of its own while the caller goes on; get() waits
// for its result.  Without a thread to be had, or when not `beside` (a small
// file, where starting one costs more than it saves), get() runs it.  Going
// out of scope waits for the thread, so the task never outlives what it reads.
template <typename T>
class BesideSweep {
 public:
  BesideSweep(std::function<T()> task, bool beside) : m_task(std::move(task)) {
    if (!beside) return;
    try {
      m_thread = std::thread([this] { m_result = m_task(); });
    } catch (const std::system_error&) {
    }
  }
  ~BesideSweep() {
    if (m_thread.joinable()) m_thread.join();
  }
  BesideSweep(const BesideSweep&) = delete;
  BesideSweep& operator=(const BesideSweep&) = delete;

  const T& get() {
    if (m_thread.joinable())
      m_thread.join();
    else if (!m_result)
      m_result = m_task();
    return *m_result;
  }

 private:
  std::function<T()> m_task;
  std::optional<T> m_result;
  std::thread m_thread;
};

// Phases of the build on the phase bar (twelve steps, as the dialog shows them).
int phasePercent(int step) { return step * 100 / 12; }

// Heap-on-node header bytes of a property context and of a table context
// ([MS-PST] 2.3.1.2 HNHDR: bSig 0xEC, bClientSig 0xBC / 0x7C; the user root
// and the first BTH header follow): the u16 at 2, at 4 and at 12.
struct HeapLook {
  std::uint16_t sig, root, first;
};
constexpr std::array<HeapLook, 2> kPlain{{{0xBCEC, 0x0020, 0x02B5}, {0x7CEC, 0x0040, 0x04B5}}};
constexpr std::array<HeapLook, 2> kPermuted{{{0x93FF, 0x414C, 0x13A6}, {0x1CFF, 0x41AA, 0xA8A6}}};

bool looksLike(ByteView b, const std::array<HeapLook, 2>& rows) {
  if (b.size() < 14) return false;
  const HeapLook seen{loadLe16(b.data() + 2), loadLe16(b.data() + 4), loadLe16(b.data() + 12)};
  return std::any_of(rows.begin(), rows.end(), [&](const HeapLook& r) {
    return r.sig == seen.sig && r.root == seen.root && r.first == seen.first;
  });
}

// How one block's bytes read: nullopt when they look like no heap at all.
std::optional<Encoding> sampleBlock(const StoreFile& file, const Layout& layout, const BlockRef& block) {
  Bytes bytes = file.read(block.offset.value(), block.size);
  if (bytes.size() != block.size) return std::nullopt;
  if (layout.fourK() && looksCompressed(bytes)) {
    auto inflated = inflateBlock(bytes);
    if (!inflated) return std::nullopt;
    bytes = std::move(*inflated);
  }
  if (looksLike(bytes, kPlain)) return Encoding::None;
  if (looksLike(bytes, kPermuted)) return Encoding::Permute;
  if (bytes.size() > 4) {
    cyclicCode(bytes, block.id.value());
    if (looksLike(bytes, kPlain)) return Encoding::Cyclic;
  }
  return std::nullopt;
}

// One version per node id.  When the header's node B-tree reads, the version
// it references wins if its data reads (of several copies of that data
// block, the one where the block B-tree puts it first); otherwise the newest
// version whose data reads (block ids only grow), else the newest.  The
// B-tree's parent and subnode block are the node's.  When the node B-tree
// read whole, the nodes it does not list are marked unlisted.
NodeTree settleVersions(const StoreFile& file, const std::optional<StoreBTrees>& btrees, SweepIndex& index) {
  const NodeTree& tree = index.nodeTree();
  // The B-tree's entry per node id (of repeated ids the last met, as the
  // B-tree walk keeps it), sorted by id.
  std::vector<NodeTreeEntry> listed;
  if (btrees) {
    listed = btrees->nodes;
    const auto byNid = [](const NodeTreeEntry& a, const NodeTreeEntry& b) { return a.nid < b.nid; };
    if (!std::is_sorted(listed.begin(), listed.end(), byNid))  // the walk gives them in key order
      std::stable_sort(listed.begin(), listed.end(), byNid);
    std::size_t out = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (out > 0 && listed[out - 1].nid == listed[i].nid)
        listed[out - 1] = listed[i];
      else
        listed[out++] = listed[i];
    }
    listed.resize(out);
  }
  const bool markUnlisted = btrees && btrees->nodesComplete;

  const NodeReader reader(file, index);
  const auto reads = [&](const NodeRecord& n) {
    if (!n.data) return false;
    const NodeData data = reader.readNodeData(n);
    return data.complete && !data.bytes.empty();
  };

  std::vector<std::uint32_t> keep;
  keep.reserve(tree.nodes.size());
  std::vector<bool> listedAt(tree.nodes.size(), false);  // kept, and its id is in the node B-tree
  std::vector<std::uint32_t> candidates;
  std::vector<std::pair<std::uint32_t, const NodeTreeEntry*>> patches;  // kept position, the B-tree's entry
  // Ids ascending, beside the B-tree's entries (ascending too).
  auto next = listed.cbegin();
  tree.forEachId([&](NodeId nid, std::span<const std::uint32_t> versions) {
    while (next != listed.cend() && next->nid < nid) ++next;
    const NodeTreeEntry* ref = next != listed.cend() && next->nid == nid ? &*next : nullptr;
    std::uint32_t chosen = kNoNode;
    if (versions.size() == 1) {
      chosen = versions.front();
    } else {
      if (ref) {
        // The B-tree's version: same data block, the copy where the block
        // B-tree puts it first, then the entry that matches in full.
        const std::optional<BlockRef> where = btrees->findBlock(ref->dataBid);
        candidates.clear();
        for (const auto v : versions)
          if (disk::searchKey(tree.nodes[v].dataBid) == disk::searchKey(ref->dataBid)) candidates.push_back(v);
        const auto rank = [&](std::uint32_t v) {
          const NodeRecord& n = tree.nodes[v];
          const bool placed = where && n.data && n.data->offset == where->offset;
          const bool same =
              n.parentNid == ref->parentNid && disk::searchKey(n.subnodeBid) == disk::searchKey(ref->subnodeBid);
          return (placed ? 0 : 2) + (same ? 0 : 1);
        };
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
        for (const auto v : candidates)
          if (reads(tree.nodes[v])) {
            chosen = v;
            break;
          }
      }
      if (chosen == kNoNode) {
        candidates.assign(versions.begin(), versions.end());
        std::sort(candidates.begin(), candidates.end());  // position order among equal block ids
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
          return disk::searchKey(tree.nodes[a].dataBid) > disk::searchKey(tree.nodes[b].dataBid);
        });
        for (const auto v : candidates)
          if (reads(tree.nodes[v])) {
            chosen = v;
            break;
          }
        if (chosen == kNoNode) chosen = candidates.front();
      }
    }
    if (ref && disk::searchKey(tree.nodes[chosen].dataBid) == disk::searchKey(ref->dataBid))
      patches.emplace_back(chosen, ref);
    if (ref) listedAt[chosen] = true;
    keep.push_back(chosen);
  });
  // Both are in id order: a few runs of positions.
  sortFewRuns(keep.begin(), keep.end(), std::less<>());
  sortFewRuns(patches.begin(), patches.end(), std::less<>());

  // When every node is its id's only version, all are kept in place: the
  // records are taken over rather than copied.
  std::vector<NodeRecord> kept;
  if (keep.size() == tree.nodes.size()) {
    kept = index.takeNodes();
  } else {
    kept.reserve(keep.size());
    for (const auto at : keep) kept.push_back(tree.nodes[at]);
  }
  auto patch = patches.begin();
  for (std::size_t i = 0; i < keep.size(); ++i) {
    const auto at = keep[i];
    NodeRecord& n = kept[i];
    if (patch != patches.end() && patch->first == at) {
      const NodeTreeEntry& ref = *(patch++)->second;
      n.parentNid = ref.parentNid;
      if (disk::searchKey(n.subnodeBid) != disk::searchKey(ref.subnodeBid)) {
        n.subnodeBid = ref.subnodeBid;
        n.subnodes = index.findBlock(ref.subnodeBid);
      }
    }
    n.unlisted = markUnlisted && !listedAt[at];
  }
  return linkOneVersionEach(std::move(kept));
}

}  // namespace

Encoding detectEncoding(const StoreFile& file, const Layout& layout, const NodeTree& tree) {
  constexpr int kSamples = 5;
  std::array<int, 3> votes{};
  int samples = 0;
  // Pre-order from the top level; a node with a data block is sampled and its
  // children are not visited, a node without one is looked through.
  std::vector<std::uint32_t> stack(tree.topLevel.rbegin(), tree.topLevel.rend());
  std::size_t visits = 0;
  while (!stack.empty() && samples < kSamples && visits++ < tree.nodes.size()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    if (i >= tree.nodes.size()) continue;
    const NodeRecord& node = tree.nodes[i];
    if (node.data) {
      if (const auto e = sampleBlock(file, layout, *node.data)) {
        ++votes[static_cast<std::size_t>(*e)];
        ++samples;
      }
      continue;
    }
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }

  for (std::size_t e = 0; e < votes.size(); ++e) {
    bool strict = true;
    for (std::size_t other = 0; other < votes.size(); ++other)
      if (other != e && votes[other] >= votes[e]) strict = false;
    if (strict) return static_cast<Encoding>(e);
  }
  return readHeaderHint(file, layout.kind).encoding.value_or(Encoding::None);
}

namespace {

// QM_THREADS when it holds a positive number.
std::optional<unsigned> threadsAsked() {
  if (const char* env = std::getenv("QM_THREADS"); env && *env) {
    const std::string_view text(env);
    unsigned n = 0;
    bool digits = text.size() <= 4;
    for (const char c : text) {
      if (c < '0' || c > '9')
        digits = false;
      else
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits && n > 0) return n;
  }
  return std::nullopt;
}

// Bytes of the file worth a sweep thread of their own.
constexpr std::uint64_t kBytesPerThread = 4u << 20;

}  // namespace

unsigned sweepThreadCount() { return threadsAsked().value_or(usableCores()); }

unsigned sweepThreadsFor(std::uint64_t work, std::uint64_t perThread) {
  if (const auto asked = threadsAsked()) return *asked;
  const std::uint64_t worth = perThread > 0 ? work / perThread + 1 : work;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(worth, 1, usableCores()));
}

namespace {

std::uint64_t sweepSpan(std::uint64_t fileSize) { return fileSize >= kSweepStart ? fileSize + 1 - kSweepStart : 0; }

// The sweep; with `probe`, the probe's count is taken on the way and `out`
// is the probe's HeldSink.
std::unique_ptr<StoreIndex> sweepIndex(const StoreFile& file, const Layout& layout, ScanSink& out, unsigned threads,
                                       std::uint64_t chunk, SweepProbe* probe) {
  out.mainProgress(0);
  out.phaseProgress(0);
  out.status(kStatusScanning);
  out.phaseProgress(phasePercent(1));

  // The header's B-trees settle which version of a node counts.  Walking them
  // is a chain of small dependent reads; it runs beside the sweep.
  BesideSweep<std::optional<StoreBTrees>> btrees([&file, &layout] { return readStoreBTrees(file, layout); },
                                                 threads > 1);
  ParallelSweep sweep(file, layout, chunk, probe);
  const bool ran = sweep.run(threads, out);
  if (probe) probe->report();  // the last pieces came in on other threads
  if (!ran) return nullptr;
  ParallelSweep::Joined findings = sweep.join(threads);
  if (out.cancelled()) return nullptr;
  out.phaseProgress(phasePercent(3));
  out.status(kStatusCollecting);

  SweepBlockMap blocks(std::move(findings.blocks));
  NodeTree tree = buildSweepNodeTree(std::move(findings.entries), blocks);
  out.phaseProgress(phasePercent(4));
  if (out.cancelled()) return nullptr;

  const Encoding encoding = detectEncoding(file, layout, tree);
  out.mainProgress(100);
  if (out.cancelled()) return nullptr;
  auto index = std::make_unique<SweepIndex>(layout, std::move(blocks), std::move(tree), encoding);
  index->replaceTree(settleVersions(file, btrees.get(), *index));
  if (out.cancelled()) return nullptr;
  out.phaseProgress(phasePercent(5));
  return index;
}

}  // namespace

std::unique_ptr<StoreIndex> buildSweepIndex(const StoreFile& file, const Layout& layout, ScanSink* sink,
                                            unsigned threads) {
  ScanSink quiet;
  if (threads == 0) threads = sweepThreadsFor(sweepSpan(file.size()), kBytesPerThread);
  return sweepIndex(file, layout, sink ? *sink : quiet, threads, chunkSize(sweepSpan(file.size()), threads), nullptr);
}

ProbedSweep buildSweepIndexProbed(const StoreFile& file, const Layout& layout, ScanSink* sink, ScanSink* probeSink,
                                  const std::atomic<bool>* stop, unsigned threads) {
  ScanSink quiet;
  ScanSink& indexSink = sink ? *sink : quiet;
  // The probe stops through `stop`, the index through its sink: either stops
  // the pass.
  class Stops final : public ScanSink {
   public:
    Stops(ScanSink& out, const std::atomic<bool>* stop) : m_out(out), m_stop(stop) {}
    void status(std::string_view text) override { m_out.status(text); }
    void note(std::string_view text) override { m_out.note(text); }
    void mainProgress(int percent) override { m_out.mainProgress(percent); }
    void phaseProgress(int percent) override { m_out.phaseProgress(percent); }
    void message(std::string_view text, MessageKind kind) override { m_out.message(text, kind); }
    bool cancelled() const override { return m_out.cancelled() || (m_stop && m_stop->load(std::memory_order_relaxed)); }

   private:
    ScanSink& m_out;
    const std::atomic<bool>* m_stop;
  } stops(indexSink, stop);
  HeldSink held(stops);
  if (threads == 0) threads = sweepThreadsFor(sweepSpan(file.size()), kBytesPerThread);
  const std::uint64_t chunk = chunkSize(sweepSpan(file.size()), threads);
  SweepProbe probe(static_cast<std::size_t>((sweepSpan(file.size()) + chunk - 1) / chunk), probeSink, held);
  ProbedSweep out;
  out.index = sweepIndex(file, layout, held, threads, chunk, &probe);
  probe.report();
  out.hits = probe.hits;
  out.probeStopped = !probe.done;
  if (out.probeStopped) out.index.reset();
  return out;
}

}  // namespace qm::store
