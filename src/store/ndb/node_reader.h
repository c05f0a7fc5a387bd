// Reading a node's data and subnodes through a store index: data trees
// (XBLOCK/XXBLOCK) joined, 4 KB-layout blocks inflated, data blocks decoded,
// subnode trees (SIBLOCK/SLBLOCK) flattened.  Damaged input gives empty or
// partial results, never a read outside a buffer or an endless walk; what was
// damaged is noted into the thread's DamageScope (store/read_damage.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_file.h"
#include "store/ndb/store_index.h"

namespace qm::store {

// One subnode of a node: its id (the low 32 bits of the subnode's node id),
// its data block, and its own subnode block when it has one.
struct SubnodeEntry {
  NodeId id;
  BlockRef data;
  std::optional<BlockRef> subnodes;
};

// The bytes of a read; `complete` is false when part of the data was missing or
// damaged (short read, missing data-tree child, failed inflate).
struct NodeData {
  Bytes bytes;
  bool complete = true;
};

// How many logical bytes a store holds at most per byte of its file.  A
// block of the 4 KB layout takes at least 512 bytes of the file (its
// alignment) and holds at most kMaxInflatedBlock (64 KiB less one: the
// inflated size in its block B-tree entry has 16 bits), so no data of such a
// store reaches 128 times the file; zlib itself would allow 1032, which only
// a crafted file comes near.  The other layouts store blocks as they read,
// so their data never passes the file's size.
inline std::uint64_t maxExpansion(const Layout& layout) { return layout.fourK() ? 128 : 1; }

// The largest value a node's data serves: a property value's size is counted
// in 32 bits and an attachment's declared size (PidTagAttachSize) in 31.
inline constexpr std::uint64_t kMaxValueBytes = 0x7FFFFFFF;

// What a caller knows of the data it reads beyond what the data declares
// itself: a bound on the whole (an attachment's declared size) and on each
// block (a heap page).
struct DataBound {
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::uint64_t total = kNone;
  std::uint64_t block = kNone;
};

// The largest page of a heap ([MS-PST] 2.3.1): one block, so 8 KB less the
// block trailer in the 512-byte-page layouts; a 4 KB-layout block holds up to
// 64 KiB inflated, and real heap pages there pass 8 KB.
std::uint64_t maxHeapPage(const Layout& layout);

class NodeReader {
 public:
  NodeReader(const StoreFile& file, const StoreIndex& index) : m_file(file), m_index(index) {}

  // The most bytes one read of a node's data may give: the file's size times
  // maxExpansion, and never more than kMaxValueBytes.  A read is further held
  // to what its data declares: a data tree to the total its XBLOCK / XXBLOCK
  // gives (lcbTotal, each XBLOCK under an XXBLOCK to its own too), a
  // compressed block to its trailer's inflated size, and to a caller's
  // DataBound.  Inflation stops at the bound: a read that would pass it ends
  // there, incomplete, with DataOverLimit noted; a block past its own bound
  // (DataBound::block, its inflated size) is given as damaged, and the blocks
  // after it are still read.
  std::uint64_t dataLimit() const;

  const StoreIndex& index() const { return m_index; }
  const StoreFile& file() const { return m_file; }

  // The logical contents of a block: a data tree is expanded, a compressed block
  // (4 KB layout) inflated, a data block decoded with the index's encoding.
  NodeData readData(const BlockRef& block, const DataBound& bound = {}) const;
  // The same for a node's data block; empty when the node has none.
  NodeData readNodeData(const NodeRecord& node) const;

  // The data blocks behind a block one by one, each inflated and decoded: one
  // entry for a plain data block, one per leaf of a data tree in order (a heap
  // keeps one page per leaf).  A leaf that is missing or unreadable keeps its
  // place as an entry with complete = false; a missing or damaged XBLOCK ends
  // the list with such an entry, since how many leaves it held is unknown.
  std::vector<NodeData> readDataBlocks(const BlockRef& block, const DataBound& bound = {}) const;
  // The same entries handed to `visit` one at a time, so that no more than
  // one block is held; stops when `visit` returns false.  False when the
  // walk was stopped or ended at damage (the last entry given is then
  // incomplete).
  bool visitDataBlocks(const BlockRef& block, const std::function<bool(NodeData&)>& visit,
                       const DataBound& bound = {}) const;

  // The data blocks behind a block as the file stores them, for a writer
  // that copies them unchanged: each leaf's stored (encoded) bytes and its
  // trailer's CRC, in order.  Only clean data is offered: false, with no
  // damage noted, when anything on the way is not (a block missing, cut, with
  // a wrong CRC or trailer, a tree of the wrong form, data past the limit or
  // past the total the tree declares), at a 4 KB-page block stored
  // compressed (or that reads like a zlib stream), or when `visit` returned
  // false.  A caller then
  // reads the data decoded, where damage is counted.
  using StoredBlockVisitor = std::function<bool(ByteView stored, std::uint32_t crc)>;
  bool visitStoredBlocks(const BlockRef& block, const StoredBlockVisitor& visit, const DataBound& bound = {}) const;

  // The size a block's data declares without reading its leaves: a data
  // tree's total (from its root), else the block's size.  `exact` is false
  // where that may not be the size read: a 4 KB-page block may be stored
  // compressed, and a tree whose root does not read declares nothing (0).
  std::uint64_t declaredDataSize(const BlockRef& block, bool& exact) const;

  // The subnodes directly under a subnode block (SLBLOCK, or SIBLOCK followed
  // to its SLBLOCKs), in block order.
  std::vector<SubnodeEntry> readSubnodes(const BlockRef& subnodeBlock) const;
  std::vector<SubnodeEntry> readSubnodes(const NodeRecord& node) const;

  // Every subnode below `subnodeBlock`, each followed directly by its own
  // nested subnodes (depth first), in block order.
  std::vector<SubnodeEntry> readSubnodeTree(const BlockRef& subnodeBlock) const;

  // Finds the subnode with `id` below `subnodeBlock`: the direct subnodes
  // first, then the nested subnode trees depth first (so a direct subnode wins
  // over a nested one with the same id).
  std::optional<SubnodeEntry> findSubnode(const BlockRef& subnodeBlock, NodeId id) const;

  // A subnode's data.  With unitSize > 0, each data-tree child contributes only
  // whole units of that size (rows of a table's row matrix), dropping the
  // padding at the end of each block.
  NodeData readSubnodeData(const SubnodeEntry& subnode, std::uint32_t unitSize = 0) const;

 private:
  using SeenBlocks = std::unordered_set<BlockId>;
  struct RawBlock {
    Bytes bytes;
    bool complete = true;
    // The inflated size the trailer of a 4 KB-layout block declares, when
    // the trailer names the block and says it is compressed; else 0.
    std::uint32_t inflated = 0;
  };
  RawBlock readRaw(const BlockRef& block) const;
  std::optional<RawBlock> readVerified(const BlockRef& block, bool& crcMatches,
                                       std::uint32_t* trailerCrc = nullptr) const;
  bool storedLeaves(const BlockRef& block, std::optional<unsigned> expectedLevel, SeenBlocks& seen,
                    std::uint64_t& budget, Bytes& run, const StoredBlockVisitor& visit) const;
  std::uint64_t startBudget(const DataBound& bound) const;
  bool storedLeafRuns(const std::vector<disk::BlockId>& leaves, SeenBlocks& seen, std::uint64_t& budget, Bytes& run,
                      const StoredBlockVisitor& visit) const;
  NodeData readLeaf(const BlockRef& block, std::uint64_t& budget, std::uint64_t blockBound, bool& ended) const;
  using LeafVisitor = std::function<bool(NodeData&)>;
  bool expandTree(const BlockRef& block, std::optional<unsigned> expectedLevel, SeenBlocks& seen, std::uint64_t& budget,
                  std::uint64_t blockBound, const LeafVisitor& out) const;
  void collectSubnodes(const BlockRef& block, std::optional<unsigned> level, SeenBlocks& seen,
                       std::vector<SubnodeEntry>& out) const;
  void collectSubnodeTree(const BlockRef& block, unsigned depth, SeenBlocks& seen,
                          std::vector<SubnodeEntry>& out) const;
  std::optional<SubnodeEntry> searchSubnode(const BlockRef& block, NodeId id, unsigned depth, SeenBlocks& seen) const;

  const StoreFile& m_file;
  const StoreIndex& m_index;
};

}  // namespace qm::store
