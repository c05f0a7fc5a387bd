#include "store/sweep_index.h"

#include <algorithm>
#include <array>

#include "store/header_hint.h"
#include "store/inflate.h"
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
  out.phaseProgress(phasePercent(5));
  return std::make_unique<SweepIndex>(layout, std::move(blocks), std::move(tree), encoding);
}

}  // namespace qm::store
