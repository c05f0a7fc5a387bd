// The index built by walking the header's block and node B-trees ("Advance Scan").
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "store/ndb/scan_sink.h"
#include "store/ndb/store_file.h"
#include "store/ndb/store_index.h"

namespace qm::store {

// Builds the B-tree index of `file` in `layout`.  Returns nullptr when the file
// is not a store, its header is unusable, the walk fails ("File is corrupt."
// through the sink) or the build was cancelled.
std::unique_ptr<StoreIndex> loadBTreeIndex(const StoreFile& file, const Layout& layout, ScanSink* sink = nullptr);

// One entry of a node B-tree leaf.
struct NodeTreeEntry {
  NodeId nid;
  BlockId dataBid;
  BlockId subnodeBid;
  NodeId parentNid;
};

// The header's B-trees as far as they read, without building an index: the
// node B-tree's entries, and the blocks of the block B-tree when that reads.
// nullopt when the header is unusable or fails its CRC, or the node B-tree's
// root page does not read (or holds no entry).
struct StoreBTrees {
  std::vector<NodeTreeEntry> nodes;    // in walk order
  bool nodesComplete = true;           // no page of the node B-tree was skipped
  std::vector<PackedBlockRef> blocks;  // sorted by id; empty when the block B-tree did not read
  // The block of that id in `blocks` (bit 0 ignored).
  std::optional<BlockRef> findBlock(BlockId bid) const;
};
std::optional<StoreBTrees> readStoreBTrees(const StoreFile& file, const Layout& layout);

// Links node entries into a node tree, resolving their blocks in `blocks`
// (sorted by id as BTreeIndex keeps them).  All entries are known before any
// is linked, so a parent that comes after its child is still found.  A node
// whose parent id is 0, its own id or an id no entry has sits at the top
// level; a loop of parent ids is cut.  A repeated node id updates the node.
NodeTree linkNodeTree(const std::vector<NodeTreeEntry>& entries, const std::vector<PackedBlockRef>& blocks);

// A store opened from a path together with its B-tree index.  `file` is empty
// when the path cannot be opened ("Error in opening file." through the sink);
// `index` is empty when the file opened but the build failed.
struct LoadedStore {
  std::unique_ptr<StoreFile> file;
  std::unique_ptr<StoreIndex> index;
};
LoadedStore loadBTreeIndex(const std::filesystem::path& path, const Layout& layout, ScanSink* sink = nullptr);

// The index a B-tree walk produces: blocks in a vector sorted by id, the node
// tree, the header's encoding.  Also usable on its own, for example to read
// blocks kept in memory.
class BTreeIndex final : public StoreIndex {
 public:
  // `blocks` need not be sorted; of equal ids (bit 0 ignored) the first given is kept.
  BTreeIndex(const Layout& layout, Encoding encoding, std::vector<BlockRef> blocks, NodeTree nodes);
  BTreeIndex(const Layout& layout, Encoding encoding, std::vector<PackedBlockRef> blocks, NodeTree nodes);

  const Layout& layout() const override { return m_layout; }
  Encoding encoding() const override { return m_encoding; }
  std::optional<BlockRef> findBlock(BlockId bid) const override;
  std::size_t blockCount() const override { return m_blocks.size(); }
  const NodeTree& nodeTree() const override { return m_nodes; }

 private:
  Layout m_layout;
  Encoding m_encoding;
  std::vector<PackedBlockRef> m_blocks;
  NodeTree m_nodes;
};

}  // namespace qm::store
