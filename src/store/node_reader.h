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
#include "store/store_file.h"
#include "store/store_index.h"

namespace qm::store {

// One subnode of a node: its id (low 32 bits of the subnode's node id), its
// data block, and its own subnode block when it has one.
struct SubnodeEntry {
  std::uint32_t id = 0;
  BlockRef data;
  std::optional<BlockRef> subnodes;
};

// The bytes of a read; `complete` is false when part of the data was missing or
// damaged (short read, missing data-tree child, failed inflate).
struct NodeData {
  Bytes bytes;
  bool complete = true;
};

// A zlib stream inflates to at most 1032 times its size (RFC 1951: a run of
// 258 bytes costs at least two bits), so no data of a store is larger than
// the file times this.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

class NodeReader {
 public:
  NodeReader(const StoreFile& file, const StoreIndex& index) : file_(file), index_(index) {}

  // The most bytes one read of a node's data may give: the file's size times
  // kMaxInflateRatio, and never more than a value can hold (a property's size
  // is counted in 32 bits, and an attachment's PidTagAttachSize in 31); a
  // data tree is further held to the total its XBLOCK declares.  A read that
  // would pass it ends there, incomplete.
  std::uint64_t dataLimit() const;

  const StoreIndex& index() const { return index_; }
  const StoreFile& file() const { return file_; }

  // The logical contents of a block: a data tree is expanded, a compressed block
  // (4 KB layout) inflated, a data block decoded with the index's encoding.
  NodeData readData(const BlockRef& block) const;
  // The same for a node's data block; empty when the node has none.
  NodeData readNodeData(const NodeRecord& node) const;

  // The data blocks behind a block one by one, each inflated and decoded: one
  // entry for a plain data block, one per leaf of a data tree in order (a heap
  // keeps one page per leaf).  A leaf that is missing or unreadable keeps its
  // place as an entry with complete = false; a missing or damaged XBLOCK ends
  // the list with such an entry, since how many leaves it held is unknown.
  std::vector<NodeData> readDataBlocks(const BlockRef& block) const;
  // The same entries handed to `visit` one at a time, so that no more than
  // one block is held; stops when `visit` returns false.  False when the
  // walk was stopped or ended at damage (the last entry given is then
  // incomplete).
  bool visitDataBlocks(const BlockRef& block, const std::function<bool(NodeData&)>& visit) const;

  // The data blocks behind a block as the file stores them, for a writer
  // that copies them unchanged: each leaf's stored (encoded) bytes and its
  // trailer's CRC, in order.  Only clean data is offered: false, with no
  // damage noted, when anything on the way is not (a block missing, cut, with
  // a wrong CRC or trailer, a tree of the wrong form, data past the limit),
  // when the layout stores blocks compressed (4 KB pages), or when `visit`
  // returned false.  A caller then reads the data decoded, where damage is
  // counted.
  using StoredBlockVisitor = std::function<bool(ByteView stored, std::uint32_t crc)>;
  bool visitStoredBlocks(const BlockRef& block, const StoredBlockVisitor& visit) const;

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
  std::optional<SubnodeEntry> findSubnode(const BlockRef& subnodeBlock, std::uint32_t id) const;

  // A subnode's data.  With unitSize > 0, each data-tree child contributes only
  // whole units of that size (rows of a table's row matrix), dropping the
  // padding at the end of each block.
  NodeData readSubnodeData(const SubnodeEntry& subnode, std::uint32_t unitSize = 0) const;

 private:
  using SeenBlocks = std::unordered_set<std::uint64_t>;
  struct RawBlock {
    Bytes bytes;
    bool complete = true;
  };
  RawBlock readRaw(const BlockRef& block) const;
  std::optional<RawBlock> readVerified(const BlockRef& block, bool& crcMatches, std::uint32_t* trailerCrc = nullptr) const;
  bool storedLeaves(const BlockRef& block, std::optional<unsigned> expectedLevel, SeenBlocks& seen,
                    std::uint64_t& budget, Bytes& run, const StoredBlockVisitor& visit) const;
  bool storedLeafRuns(const std::vector<disk::BlockId>& leaves, SeenBlocks& seen, std::uint64_t& budget, Bytes& run,
                      const StoredBlockVisitor& visit) const;
  NodeData readLeaf(const BlockRef& block, std::uint64_t& budget) const;
  using LeafVisitor = std::function<bool(NodeData&)>;
  bool expandTree(const BlockRef& block, std::optional<unsigned> expectedLevel, SeenBlocks& seen,
                  std::uint64_t& budget, const LeafVisitor& out) const;
  void collectSubnodes(const BlockRef& block, std::optional<unsigned> level, SeenBlocks& seen,
                       std::vector<SubnodeEntry>& out) const;
  void collectSubnodeTree(const BlockRef& block, unsigned depth, SeenBlocks& seen, std::vector<SubnodeEntry>& out) const;
  std::optional<SubnodeEntry> searchSubnode(const BlockRef& block, std::uint32_t id, unsigned depth,
                                            SeenBlocks& seen) const;

  const StoreFile& file_;
  const StoreIndex& index_;
};

}  // namespace qm::store
