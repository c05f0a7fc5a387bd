// Node data through data trees (`XBLOCK`, `XXBLOCK`) and subnode trees
// (`SLBLOCK`, `SIBLOCK`), [MS-PST] 2.2.2.8.3.
#include "store/ndb/node_reader.h"

#include <algorithm>
#include <limits>
#include <new>

#include "base/crc.h"
#include "store/ndb/disk/internal_block.h"
#include "store/ndb/inflate.h"
#include "store/ndb/read_damage.h"

namespace qm::store {

namespace {

// SIBLOCKs of real stores have level 1; anything deeper is damage, and the
// bound keeps the walk's recursion short.
constexpr unsigned kMaxSubnodeLevel = 4;
// Nesting of subnode trees (an attachment's message has subnodes of its own,
// whose attachments have theirs...).  Real stores nest a handful of levels.
constexpr unsigned kMaxNesting = 64;

// The most bytes one read of adjacent stored leaves takes (a run of them is
// read at once, not a block at a time).
constexpr std::uint64_t kMaxLeafRun = 1u << 20;

// Whether the trailer of a block whose whole span lies at `spanBytes` names
// this block and holds the CRC of its data ([MS-PST] BLOCKTRAILER).  The
// trailer must name the block (cb and bid): a zeroed run over data and
// trailer would otherwise pass, the CRC of zeros being 0.
bool trailerMatches(const Layout& layout, const BlockRef& block, const std::uint8_t* spanBytes,
                    std::uint32_t* trailerCrc) {
  const std::uint8_t* t = spanBytes + layout.blockSpan(block.size) - layout.blockTrailer;
  const std::uint32_t stored = layout.wide() ? loadLe32(t + 4) : loadLe32(t + 8);
  const std::uint64_t bid = layout.wide() ? loadLe64(t + 8) : loadLe32(t + 4);
  if (trailerCrc) *trailerCrc = stored;
  return loadLe16(t) == block.size && disk::searchKey(BlockId{bid}) == disk::searchKey(block.id) &&
         computeCrc(ByteView(spanBytes, block.size)) == stored;
}

// The inflated size a 4 KB-layout trailer declares (the four bytes at 18,
// the same figure the block's B-tree entry keeps in 16 bits), when the
// trailer names the block and the size says the block is compressed (more
// than it stores, no more than a block can hold); else 0.
std::uint32_t declaredInflated(const Layout& layout, const BlockRef& block, const std::uint8_t* spanBytes) {
  if (!layout.fourK()) return 0;
  const std::uint8_t* t = spanBytes + layout.blockSpan(block.size) - layout.blockTrailer;
  if (loadLe16(t) != block.size || disk::searchKey(BlockId{loadLe64(t + 8)}) != disk::searchKey(block.id)) return 0;
  const std::uint32_t inflated = loadLe32(t + 18);
  return inflated > block.size && inflated <= kMaxInflatedBlock ? inflated : 0;
}

// Whether a clean block's stored bytes are its data as they stand, with no
// inflating: always, except a 4 KB-layout block that is (or reads like) a
// zlib stream, or whose trailer declares it compressed.
bool storedPlain(const Layout& layout, const BlockRef& block, const std::uint8_t* spanBytes) {
  if (!layout.fourK()) return true;
  return declaredInflated(layout, block, spanBytes) == 0 && !looksCompressed(ByteView(spanBytes, block.size));
}

}  // namespace

std::uint64_t maxHeapPage(const Layout& layout) {
  constexpr std::uint64_t kMaxBlockSpan = 8192;  // [MS-PST] 2.2.2.8: a block is at most 8 KB, trailer included
  return layout.fourK() ? kMaxInflatedBlock : kMaxBlockSpan - layout.blockTrailer;
}

std::uint64_t NodeReader::dataLimit() const {
  const std::uint64_t size = m_file.size();
  const std::uint64_t ratio = maxExpansion(m_index.layout());
  if (size > kMaxValueBytes / ratio) return kMaxValueBytes;
  return size * ratio;
}

std::uint64_t NodeReader::startBudget(const DataBound& bound) const { return std::min(dataLimit(), bound.total); }

// A block's bytes with its trailer read too: `crcMatches` tells whether the
// trailer's CRC ([MS-PST] BLOCKTRAILER dwCRC, over the stored bytes) matches.
// nullopt when the file ends inside the block's data.  A block whose trailer
// lies past the end of the file has nothing to check against and passes.
std::optional<NodeReader::RawBlock> NodeReader::readVerified(const BlockRef& block, bool& crcMatches,
                                                             std::uint32_t* trailerCrc) const {
  const Layout& layout = m_index.layout();
  const std::uint64_t span = layout.blockSpan(block.size);
  Bytes bytes = m_file.read(block.offset.value(), static_cast<std::size_t>(span));
  if (bytes.size() < block.size) return std::nullopt;
  crcMatches = true;
  if (trailerCrc) crcMatches = false;  // a block without its trailer vouches for nothing
  std::uint32_t inflated = 0;
  if (bytes.size() == span) {
    crcMatches = trailerMatches(layout, block, bytes.data(), trailerCrc);
    inflated = declaredInflated(layout, block, bytes.data());
  }
  bytes.resize(block.size);
  return RawBlock{std::move(bytes), true, inflated};
}

// A block as stored.  One whose CRC does not match is still used (it may be
// the only copy, and most of its bytes are usually right), and the mismatch
// noted, unless another copy of the same block that the index kept matches.
// A block the file ends inside is returned short and incomplete.
NodeReader::RawBlock NodeReader::readRaw(const BlockRef& block) const {
  bool crcMatches = true;
  auto raw = readVerified(block, crcMatches);
  if (!raw) {
    DamageScope::note(DamageKind::BlockMissing);
    RawBlock cut;
    cut.bytes = m_file.read(block.offset.value(), block.size);
    cut.complete = false;
    return cut;
  }
  if (crcMatches) return std::move(*raw);
  for (const BlockRef& copy : m_index.blockCopies(block.id)) {
    if (copy == block || copy.size != block.size) continue;
    bool copyMatches = false;
    if (auto other = readVerified(copy, copyMatches); other && copyMatches) return std::move(*other);
  }
  DamageScope::note(DamageKind::BlockCrc);
  return std::move(*raw);
}

// One data block: inflated when the 4 KB layout stored it compressed (such a
// block is not encoded), otherwise decoded with the store's encoding.  A block
// that starts like a zlib stream but does not inflate is taken as a plain
// block: its first bytes were data that happened to look like a stream header.
// `budget` is what the node's data may still take: a block that would pass it
// ends the data there (`ended`).  A block past its own bound (`blockBound`,
// or the size its trailer declares, or the largest a block can hold) is
// given as damaged.  A stream is inflated no further than the smaller bound.
NodeData NodeReader::readLeaf(const BlockRef& block, std::uint64_t& budget, std::uint64_t blockBound,
                              bool& ended) const {
  const auto over = [&](bool endsData) {
    DamageScope::note(DamageKind::DataOverLimit);
    ended = endsData;
    return NodeData{{}, false};
  };
  try {
    RawBlock raw = readRaw(block);
    if (m_index.layout().fourK() && raw.complete && looksCompressed(raw.bytes)) {
      const std::uint64_t own = std::min<std::uint64_t>(raw.inflated ? raw.inflated : kMaxInflatedBlock, blockBound);
      const auto limit = static_cast<std::size_t>(std::min(own, budget));
      bool pastLimit = false;
      if (auto inflated = inflateBlock(raw.bytes, limit, &pastLimit)) {
        budget -= inflated->size();
        return {std::move(*inflated), true};
      }
      if (pastLimit) return over(budget < own);  // a stream, but one that inflates past its bound
    }
    if (raw.bytes.size() > blockBound) return over(false);
    if (raw.bytes.size() > budget) return over(true);
    budget -= raw.bytes.size();
    decodeBlock(raw.bytes, m_index.encoding(), block.id.value());
    return {std::move(raw.bytes), raw.complete};
  } catch (const std::bad_alloc&) {
    return over(true);  // no room to hold it: the data ends here
  }
}

// Hands the leaves of a data tree (level 1 `XBLOCK`, level 2 `XXBLOCK`) to
// `out` in order.  Whether a block is a tree is decided by the internal bit of
// its id alone; its level byte must match what the parent expects, so the
// expansion is at most two levels deep, and `seen` refuses a block met twice
// (a listed loop or the same block repeated).  Returns false when the list
// had to end, or `out` asked to stop.
bool NodeReader::expandTree(const BlockRef& block, std::optional<unsigned> expectedLevel, SeenBlocks& seen,
                            std::uint64_t& budget, std::uint64_t blockBound, const LeafVisitor& out) const {
  const RawBlock raw = readRaw(block);
  auto cut = [&] {
    DamageScope::note(DamageKind::DataTreeCut);
    NodeData none{{}, false};
    out(none);
    return false;
  };
  std::size_t announced = 0;
  const auto tree = disk::salvageDataTreeBlock(raw.bytes, m_index.layout(), announced);
  if (!tree || (expectedLevel && tree->cLevel != *expectedLevel)) return cut();
  if (announced == 0) return cut();  // a data tree always lists at least one block
  const unsigned level = tree->cLevel;
  const std::size_t count = tree->rgbid.size();
  // Its leaves give no more than the total the tree declares.  (The budget
  // matters only while the walk goes on: a false return ends it.)
  std::uint64_t left = std::min<std::uint64_t>(budget, tree->lcbTotal);
  const std::uint64_t given = left;
  for (const disk::BlockId childId : tree->rgbid) {
    const auto child = m_index.findBlock(childId);
    if (!child) DamageScope::note(DamageKind::BlockMissing);
    const bool usable = child && isInternal(childId) == (level > 1) && seen.insert(disk::searchKey(childId)).second;
    if (child && !usable) DamageScope::note(DamageKind::DataTreeCut);
    if (level == 1) {
      bool ended = false;
      NodeData leaf = usable ? readLeaf(*child, left, blockBound, ended) : NodeData{{}, false};
      if (!out(leaf) || ended) return false;  // past the limit: nothing more is read
    } else if (!usable) {
      NodeData none{{}, false};
      out(none);
      return false;
    } else if (!expandTree(*child, level - 1, seen, left, blockBound, out)) {
      return false;
    }
  }
  budget -= given - left;
  if (count < announced || !raw.complete) return cut();
  return true;
}

bool NodeReader::visitDataBlocks(const BlockRef& block, const std::function<bool(NodeData&)>& visit,
                                 const DataBound& bound) const {
  std::uint64_t budget = startBudget(bound);
  if (!isInternal(block.id)) {
    bool ended = false;
    NodeData leaf = readLeaf(block, budget, bound.block, ended);
    const bool whole = leaf.complete;
    return visit(leaf) && whole;
  }
  SeenBlocks seen{disk::searchKey(block.id)};
  return expandTree(block, std::nullopt, seen, budget, bound.block, visit);
}

bool NodeReader::visitStoredBlocks(const BlockRef& block, const StoredBlockVisitor& visit,
                                   const DataBound& bound) const {
  std::uint64_t budget = startBudget(bound);
  SeenBlocks seen{disk::searchKey(block.id)};
  // The buffer of leaf runs is the thread's own, kept from value to value:
  // a new one for each would be zeroed and faulted in again every time.
  thread_local Bytes run;
  return storedLeaves(block, std::nullopt, seen, budget, run, visit);
}

// The walk of expandTree, for clean data only: it gives up (false) where the
// other notes damage, and notes nothing.
bool NodeReader::storedLeaves(const BlockRef& block, std::optional<unsigned> expectedLevel, SeenBlocks& seen,
                              std::uint64_t& budget, Bytes& run, const StoredBlockVisitor& visit) const {
  bool crcMatches = false;
  std::uint32_t crc = 0;
  const auto raw = readVerified(block, crcMatches, &crc);
  if (!raw || !crcMatches) return false;
  if (!isInternal(block.id)) {
    if (expectedLevel && *expectedLevel != 0) return false;
    if (raw->inflated != 0 || (m_index.layout().fourK() && looksCompressed(raw->bytes))) return false;
    if (raw->bytes.size() > budget) return false;
    budget -= raw->bytes.size();
    return raw->bytes.empty() || visit(raw->bytes, crc);
  }
  const auto tree = disk::decodeDataTreeBlock(raw->bytes, m_index.layout());
  if (!tree || tree->cLevel < 1 || tree->cLevel > 2 || tree->rgbid.empty()) return false;
  if (expectedLevel && tree->cLevel != *expectedLevel) return false;
  // Data past the total the tree declares is not clean: the leaves are
  // held to it, as in expandTree.
  std::uint64_t left = std::min<std::uint64_t>(budget, tree->lcbTotal);
  const std::uint64_t given = left;
  if (tree->cLevel == 1) {
    if (!storedLeafRuns(tree->rgbid, seen, left, run, visit)) return false;
  } else {
    for (const disk::BlockId childId : tree->rgbid) {
      const auto child = m_index.findBlock(childId);
      if (!child || !isInternal(childId) || !seen.insert(disk::searchKey(childId)).second) return false;
      if (!storedLeaves(*child, 1u, seen, left, run, visit)) return false;
    }
  }
  budget -= given - left;
  return true;
}

// The leaves of one XBLOCK, checked and handed over in order as storedLeaves
// does one by one.  A writer puts a tree's leaves one after another, so each
// run of leaves that lie adjacent in the file is read with one pread into
// `run` (kept across runs) rather than with a read and a buffer per block.
bool NodeReader::storedLeafRuns(const std::vector<disk::BlockId>& leaves, SeenBlocks& seen, std::uint64_t& budget,
                                Bytes& run, const StoredBlockVisitor& visit) const {
  const Layout& layout = m_index.layout();
  std::vector<std::optional<BlockRef>> refs;
  refs.reserve(leaves.size());
  for (const disk::BlockId id : leaves) refs.push_back(m_index.findBlock(id));
  std::uint64_t runStart = 0;
  std::uint64_t runEnd = 0;  // the bytes of [runStart, runEnd) are in `run`
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const auto& child = refs[i];
    if (!child || isInternal(leaves[i]) || !seen.insert(disk::searchKey(leaves[i])).second) return false;
    const std::uint64_t span = layout.blockSpan(child->size);
    const std::uint64_t offset = child->offset.value();
    if (offset < runStart || offset + span > runEnd) {
      std::uint64_t end = offset + span;
      for (std::size_t j = i + 1; j < refs.size() && refs[j] && refs[j]->offset.value() == end; ++j) {
        const std::uint64_t next = end + layout.blockSpan(refs[j]->size);
        if (next - offset > kMaxLeafRun) break;
        end = next;
      }
      const auto length = static_cast<std::size_t>(end - offset);
      if (run.size() < length) run.resize(length);
      runStart = offset;
      runEnd = runStart + m_file.readAt(runStart, std::span<std::uint8_t>(run.data(), length));
      // A block the file ends inside has no trailer to vouch for it.
      if (offset + span > runEnd) return false;
    }
    const std::uint8_t* at = run.data() + (offset - runStart);
    std::uint32_t crc = 0;
    if (!trailerMatches(layout, *child, at, &crc) || !storedPlain(layout, *child, at)) return false;
    if (child->size > budget) return false;
    budget -= child->size;
    if (child->size > 0 && !visit(ByteView(at, child->size), crc)) return false;
  }
  return true;
}

std::vector<NodeData> NodeReader::readDataBlocks(const BlockRef& block, const DataBound& bound) const {
  std::vector<NodeData> out;
  visitDataBlocks(
      block,
      [&](NodeData& leaf) {
        out.push_back(std::move(leaf));
        return true;
      },
      bound);
  return out;
}

std::uint64_t NodeReader::declaredDataSize(const BlockRef& block, bool& exact) const {
  exact = !m_index.layout().fourK();
  if (!isInternal(block.id)) return block.size;
  bool crcMatches = false;
  const auto raw = readVerified(block, crcMatches);
  std::size_t announced = 0;
  const auto tree = raw ? disk::salvageDataTreeBlock(raw->bytes, m_index.layout(), announced) : std::nullopt;
  if (!tree) {
    exact = false;
    return 0;
  }
  return tree->lcbTotal;
}

NodeData NodeReader::readData(const BlockRef& block, const DataBound& bound) const {
  // The bytes are joined as they come, one block held at a time besides
  // them; the stream stops at the first block that is not whole: what
  // follows a gap would sit at the wrong offsets.
  NodeData out;
  bool first = true;
  try {
    visitDataBlocks(
        block,
        [&](NodeData& leaf) {
          if (first) {
            out.bytes = std::move(leaf.bytes);
            first = false;
          } else {
            out.bytes.insert(out.bytes.end(), leaf.bytes.begin(), leaf.bytes.end());
          }
          out.complete = leaf.complete;
          return leaf.complete;
        },
        bound);
  } catch (const std::bad_alloc&) {
    // No room for the whole value: it is lost as data past what can be held.
    DamageScope::note(DamageKind::DataOverLimit);
    return {{}, false};
  }
  return out;
}

NodeData NodeReader::readNodeData(const NodeRecord& node) const {
  if (node.data) return readData(*node.data);
  if (node.dataBid) DamageScope::note(DamageKind::BlockMissing);
  return {{}, !node.dataBid};
}

// Appends the subnodes under one `SLBLOCK` or `SIBLOCK` to `out`.  Only
// internal block ids are read (subnode blocks are never encoded); the entry
// count is bounded by the block's size; an `SIBLOCK`'s children must have its
// level minus one; `seen` refuses a block met twice.
void NodeReader::collectSubnodes(const BlockRef& block, std::optional<unsigned> level, SeenBlocks& seen,
                                 std::vector<SubnodeEntry>& out) const {
  if (!isInternal(block.id) || !seen.insert(disk::searchKey(block.id)).second) return;
  std::size_t announced = 0;
  const auto sub = disk::salvageSubnodeBlock(readRaw(block).bytes, m_index.layout(), announced);
  if (!sub) return;
  const unsigned blockLevel = sub->cLevel;
  if (level ? blockLevel != *level : blockLevel > kMaxSubnodeLevel) return;

  for (const auto& branch : sub->branches) {
    if (auto child = m_index.findBlock(branch.bid))
      collectSubnodes(*child, blockLevel - 1, seen, out);
    else
      DamageScope::note(DamageKind::BlockMissing);
  }
  out.reserve(out.size() + sub->leaves.size());
  for (const auto& leaf : sub->leaves) {
    if (!leaf.bidData) continue;
    auto data = m_index.findBlock(leaf.bidData);
    if (!data) {  // nothing to read for it
      DamageScope::note(DamageKind::BlockMissing);
      continue;
    }
    SubnodeEntry entry;
    entry.id = NodeId{leaf.nid.value() & 0xFFFFFFFFu};
    entry.data = *data;
    if (leaf.bidSub) entry.subnodes = m_index.findBlock(leaf.bidSub);
    out.push_back(entry);
  }
}

std::vector<SubnodeEntry> NodeReader::readSubnodes(const BlockRef& subnodeBlock) const {
  std::vector<SubnodeEntry> out;
  SeenBlocks seen;
  collectSubnodes(subnodeBlock, std::nullopt, seen, out);
  return out;
}

std::vector<SubnodeEntry> NodeReader::readSubnodes(const NodeRecord& node) const {
  if (!node.subnodes) return {};
  return readSubnodes(*node.subnodes);
}

void NodeReader::collectSubnodeTree(const BlockRef& block, unsigned depth, SeenBlocks& seen,
                                    std::vector<SubnodeEntry>& out) const {
  std::vector<SubnodeEntry> direct;
  collectSubnodes(block, std::nullopt, seen, direct);
  for (auto& entry : direct) {
    out.push_back(entry);
    if (entry.subnodes && depth + 1 < kMaxNesting) collectSubnodeTree(*entry.subnodes, depth + 1, seen, out);
  }
}

std::vector<SubnodeEntry> NodeReader::readSubnodeTree(const BlockRef& subnodeBlock) const {
  std::vector<SubnodeEntry> out;
  SeenBlocks seen;
  collectSubnodeTree(subnodeBlock, 0, seen, out);
  return out;
}

std::optional<SubnodeEntry> NodeReader::searchSubnode(const BlockRef& block, NodeId id, unsigned depth,
                                                      SeenBlocks& seen) const {
  std::vector<SubnodeEntry> direct;
  collectSubnodes(block, std::nullopt, seen, direct);
  for (const auto& entry : direct)
    if (entry.id == id) return entry;
  if (depth + 1 >= kMaxNesting) return std::nullopt;
  for (const auto& entry : direct) {
    if (!entry.subnodes) continue;
    if (auto found = searchSubnode(*entry.subnodes, id, depth + 1, seen)) return found;
  }
  return std::nullopt;
}

std::optional<SubnodeEntry> NodeReader::findSubnode(const BlockRef& subnodeBlock, NodeId id) const {
  SeenBlocks seen;
  return searchSubnode(subnodeBlock, id, 0, seen);
}

NodeData NodeReader::readSubnodeData(const SubnodeEntry& subnode, std::uint32_t unitSize) const {
  if (unitSize == 0 || !isInternal(subnode.data.id)) return readData(subnode.data);
  // A row matrix kept in a data tree: each leaf holds whole rows and pads its
  // end, so each contributes only its whole rows.  The rows stop at the first
  // leaf that is not whole, so that no row lands at another row's number.
  NodeData out;
  for (auto& leaf : readDataBlocks(subnode.data)) {
    const std::size_t rows = leaf.bytes.size() / unitSize * unitSize;
    out.bytes.insert(out.bytes.end(), leaf.bytes.begin(), leaf.bytes.begin() + static_cast<std::ptrdiff_t>(rows));
    if (!leaf.complete) {
      out.complete = false;
      break;
    }
  }
  return out;
}

}  // namespace qm::store
