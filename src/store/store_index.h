// The index of a store: where each block lies and how the nodes hang together.
// Two builders produce it: the whole-file sweep (default scan, trusts nothing
// in the header) and the B-tree walk ("Advance Scan").  Everything above reads
// a store only through this interface.  An index is immutable once built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "store/codec.h"
#include "store/layout.h"

namespace qm::store {

// One block: its id (bit 0 clear), file offset and stored data size.
struct BlockRef {
  std::uint64_t id = 0;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  friend bool operator==(const BlockRef&, const BlockRef&) = default;
};

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// One node of the store's node tree.
struct NodeRecord {
  std::uint64_t nid = 0;
  std::uint32_t parentNid = 0;       // as stored (32 bits in every layout)
  std::uint64_t dataBid = 0;
  std::uint64_t subnodeBid = 0;
  std::optional<BlockRef> data;      // resolved through the block index; empty when missing
  std::optional<BlockRef> subnodes;  // likewise
  bool firstVersion = true;          // false for a further surviving version of the same node
  std::uint32_t parent = kNoNode;    // index in NodeTree::nodes, or kNoNode at top level
  std::vector<std::uint32_t> children;  // indexes in NodeTree::nodes, in attachment order
};

// The node tree; node records are addressed by their position in `nodes`.
class NodeTree {
 public:
  std::vector<NodeRecord> nodes;
  std::vector<std::uint32_t> topLevel;

  // Call once all nodes and links are in place: builds the lookup by node id.
  void finish();

  // The first surviving version of a node, or nullptr.
  const NodeRecord* find(std::uint64_t nid) const;
  // Every version of a node (positions in `nodes`), first version first.
  std::span<const std::uint32_t> versions(std::uint64_t nid) const;

 private:
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byNid_;
};

class StoreIndex {
 public:
  virtual ~StoreIndex() = default;

  virtual const Layout& layout() const = 0;
  virtual Encoding encoding() const = 0;
  // The block of that id (bit 0 of the id is ignored); nullopt for 0 or unknown ids.
  virtual std::optional<BlockRef> findBlock(std::uint64_t bid) const = 0;
  // Every copy of a block the builder kept (the sweep may find several); the
  // first one is what findBlock returns.
  virtual std::vector<BlockRef> blockCopies(std::uint64_t bid) const;
  virtual std::size_t blockCount() const = 0;
  virtual const NodeTree& nodeTree() const = 0;
};

}  // namespace qm::store
