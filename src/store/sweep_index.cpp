#include "store/sweep_index.h"

#include <algorithm>
#include <array>

#include "store/btree_index.h"
#include "store/header_hint.h"
#include "store/inflate.h"
#include "store/node_reader.h"
#include "store/sweep_block_map.h"
#include "store/sweep_scan.h"
#include "store/sweep_tree.h"

namespace qm::store {

namespace {

class SweepIndex final : public StoreIndex {
 public:
  SweepIndex(const Layout& layout, SweepBlockMap blocks, NodeTree tree, Encoding encoding)
      : layout_(layout), blocks_(std::move(blocks)), tree_(std::move(tree)), encoding_(encoding) {}

  const Layout& layout() const override { return layout_; }
  Encoding encoding() const override { return encoding_; }
  std::optional<BlockRef> findBlock(std::uint64_t bid) const override { return blocks_.find(bid); }
  std::vector<BlockRef> blockCopies(std::uint64_t bid) const override { return blocks_.copies(bid).toVector(); }
  // Distinct block ids; copies of a block are not counted again.
  std::size_t blockCount() const override { return blocks_.idCount(); }
  const NodeTree& nodeTree() const override { return tree_; }
  void replaceTree(NodeTree tree) { tree_ = std::move(tree); }

 private:
  Layout layout_;
  SweepBlockMap blocks_;
  NodeTree tree_;
  Encoding encoding_;
};

// The file is read in large pieces; each piece also carries the bytes a
// window at its start looks back on.
constexpr std::uint64_t kChunk = 8u << 20;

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
  Bytes bytes = file.read(block.offset, block.size);
  if (bytes.size() != block.size) return std::nullopt;
  if (layout.fourK() && looksCompressed(bytes)) {
    auto inflated = inflateBlock(bytes);
    if (!inflated) return std::nullopt;
    bytes = std::move(*inflated);
  }
  if (looksLike(bytes, kPlain)) return Encoding::None;
  if (looksLike(bytes, kPermuted)) return Encoding::Permute;
  if (bytes.size() > 4) {
    cyclicCode(bytes, block.id);
    if (looksLike(bytes, kPlain)) return Encoding::Cyclic;
  }
  return std::nullopt;
}

std::uint64_t blockKey(std::uint64_t bid) { return bid & ~std::uint64_t{1}; }

// One version per node id.  When the header's node B-tree reads, the version
// it references wins if its data reads (of several copies of that data
// block, the one where the block B-tree puts it first); otherwise the newest
// version whose data reads (block ids only grow), else the newest.  The
// B-tree's parent and subnode block are the node's.  When the node B-tree
// read whole, the nodes it does not list are marked unlisted.
NodeTree settleVersions(const StoreFile& file, const Layout& layout, const SweepIndex& index) {
  const NodeTree& tree = index.nodeTree();
  const std::optional<StoreBTrees> btrees = readStoreBTrees(file, layout);
  // The B-tree's entry per node id (of repeated ids the last met, as the
  // B-tree walk keeps it), sorted by id.
  std::vector<NodeTreeEntry> listed;
  if (btrees) {
    listed = btrees->nodes;
    std::stable_sort(listed.begin(), listed.end(), [](const NodeTreeEntry& a, const NodeTreeEntry& b) { return a.nid < b.nid; });
    std::vector<NodeTreeEntry> last;
    last.reserve(listed.size());
    for (const auto& e : listed) {
      if (!last.empty() && last.back().nid == e.nid) last.back() = e;
      else last.push_back(e);
    }
    listed = std::move(last);
  }
  const auto listedEntry = [&](std::uint64_t nid) -> const NodeTreeEntry* {
    const auto it = std::lower_bound(listed.begin(), listed.end(), nid,
                                     [](const NodeTreeEntry& e, std::uint64_t id) { return e.nid < id; });
    return it != listed.end() && it->nid == nid ? &*it : nullptr;
  };
  const bool markUnlisted = btrees && btrees->nodesComplete;

  const NodeReader reader(file, index);
  const auto reads = [&](const NodeRecord& n) {
    if (!n.data) return false;
    const NodeData data = reader.readNodeData(n);
    return data.complete && !data.bytes.empty();
  };

  std::vector<std::uint32_t> keep;
  keep.reserve(tree.nodes.size());
  std::vector<bool> done(tree.nodes.size(), false);
  std::vector<std::uint32_t> candidates;
  std::vector<std::pair<std::uint32_t, const NodeTreeEntry*>> patches;  // kept position, the B-tree's entry
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    if (done[i]) continue;
    const std::uint64_t nid = tree.nodes[i].nid;
    const auto versions = tree.versions(nid);
    for (const auto v : versions) done[v] = true;
    const NodeTreeEntry* ref = listedEntry(nid);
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
          if (blockKey(tree.nodes[v].dataBid) == blockKey(ref->dataBid)) candidates.push_back(v);
        const auto rank = [&](std::uint32_t v) {
          const NodeRecord& n = tree.nodes[v];
          const bool placed = where && n.data && n.data->offset == where->offset;
          const bool same = n.parentNid == ref->parentNid && blockKey(n.subnodeBid) == blockKey(ref->subnodeBid);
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
          return blockKey(tree.nodes[a].dataBid) > blockKey(tree.nodes[b].dataBid);
        });
        for (const auto v : candidates)
          if (reads(tree.nodes[v])) {
            chosen = v;
            break;
          }
        if (chosen == kNoNode) chosen = candidates.front();
      }
    }
    if (ref && blockKey(tree.nodes[chosen].dataBid) == blockKey(ref->dataBid)) patches.emplace_back(chosen, ref);
    keep.push_back(chosen);
  }
  done = {};
  std::sort(keep.begin(), keep.end());
  std::sort(patches.begin(), patches.end());

  std::vector<NodeRecord> kept;
  kept.reserve(keep.size());
  auto patch = patches.begin();
  for (const auto at : keep) {
    NodeRecord& n = kept.emplace_back(tree.nodes[at]);
    if (patch != patches.end() && patch->first == at) {
      const NodeTreeEntry& ref = *(patch++)->second;
      n.parentNid = ref.parentNid;
      if (blockKey(n.subnodeBid) != blockKey(ref.subnodeBid)) {
        n.subnodeBid = ref.subnodeBid;
        n.subnodes = index.findBlock(ref.subnodeBid);
      }
    }
    n.unlisted = markUnlisted && !listedEntry(n.nid);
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

std::unique_ptr<StoreIndex> buildSweepIndex(const StoreFile& file, const Layout& layout, ScanSink* sink) {
  ScanSink quiet;
  ScanSink& out = sink ? *sink : quiet;
  const std::uint64_t fileSize = file.size();

  out.mainProgress(0);
  out.phaseProgress(0);
  out.status(kStatusScanning);
  out.phaseProgress(phasePercent(1));

  SweepFindings findings;
  {
    SweepScanner scanner(layout, fileSize, findings);
    // One buffer for every piece, never larger than the file needs.
    const std::uint64_t largest = std::min<std::uint64_t>(
        fileSize + 1 + SweepScanner::kLookAhead, kChunk + SweepScanner::kLookBehind + SweepScanner::kLookAhead);
    Bytes buffer(fileSize >= kSweepStart ? static_cast<std::size_t>(largest) : 0);
    int shown = -1;
    // Windows run from kSweepStart while the offset does not pass the end.
    for (std::uint64_t from = kSweepStart; from <= fileSize; from += kChunk) {
      if (out.cancelled()) return nullptr;
      const std::uint64_t to = std::min(from + kChunk, fileSize + 1);
      const std::uint64_t base = from > SweepScanner::kLookBehind ? from - SweepScanner::kLookBehind : 0;
      const auto length = static_cast<std::size_t>(to + SweepScanner::kLookAhead - base);
      const std::span<std::uint8_t> piece(buffer.data(), std::min(length, buffer.size()));
      file.readAt(base, piece);  // zeros past the end of the file
      scanner.scan(piece, base, from, to);
      const int percent = static_cast<int>(90.0 * static_cast<double>(to - kSweepStart) /
                                           static_cast<double>(fileSize - kSweepStart + 1));
      if (percent != shown) out.mainProgress(shown = percent);
    }
  }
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
  index->replaceTree(settleVersions(file, layout, *index));
  if (out.cancelled()) return nullptr;
  out.phaseProgress(phasePercent(5));
  return index;
}

}  // namespace qm::store
