// The index of a store: where each block lies and how the nodes hang together.
// Two builders produce it: the whole-file sweep (default scan, trusts nothing
// in the header) and the B-tree walk ("Advance Scan").  Everything above reads
// a store only through this interface.  An index is immutable once built.
//
// A store of tens of gigabytes has millions of nodes and blocks, and the index
// stays in memory while a store is listed and converted: the records below are
// kept compact (block references in 4-byte words, children and the lookup by
// node id in shared sorted arrays rather than per-node containers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "store/ndb/codec.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::store {

// One block: its id (bit 0 clear), file offset and stored data size.
using disk::BlockId;
using disk::BlockRef;
using disk::ByteIndex;
using disk::NodeId;

// A BlockRef stored in five 4-byte words: 20 bytes where BlockRef takes 24,
// for the large block tables of the index builders.  Every value is kept.
class PackedBlockRef {
 public:
  PackedBlockRef() = default;
  PackedBlockRef(const BlockRef& b)  // NOLINT(google-explicit-constructor): a lossless repacking
      : m_idLow(static_cast<std::uint32_t>(b.id.value())),
        m_idHigh(static_cast<std::uint32_t>(b.id.value() >> 32)),
        m_offsetLow(static_cast<std::uint32_t>(b.offset.value())),
        m_offsetHigh(static_cast<std::uint32_t>(b.offset.value() >> 32)),
        m_size(b.size) {}

  BlockId id() const { return BlockId{std::uint64_t{m_idHigh} << 32 | m_idLow}; }
  ByteIndex offset() const { return ByteIndex{std::uint64_t{m_offsetHigh} << 32 | m_offsetLow}; }
  std::uint32_t size() const { return m_size; }
  BlockRef unpack() const { return {id(), offset(), m_size}; }

  // Same offset and size (the id aside).
  bool samePlace(const PackedBlockRef& o) const {
    return m_offsetLow == o.m_offsetLow && m_offsetHigh == o.m_offsetHigh && m_size == o.m_size;
  }
  void clearIdBit0() { m_idLow &= ~1u; }

 private:
  std::uint32_t m_idLow = 0, m_idHigh = 0, m_offsetLow = 0, m_offsetHigh = 0, m_size = 0;
};
static_assert(sizeof(PackedBlockRef) == 20);

// A block reference that may be absent, used like std::optional<BlockRef>
// (test it, dereference it, assign a BlockRef or an optional) in 20 bytes
// instead of 32.  A block id is never 0 ([MS-PST] 2.2.2.2), so id 0 stands for
// "no block": assigning a BlockRef with id 0 leaves it empty.
class OptionalBlockRef {
 public:
  OptionalBlockRef() = default;
  OptionalBlockRef(std::nullopt_t) {}                   // NOLINT(google-explicit-constructor)
  OptionalBlockRef(const BlockRef& b) : m_packed(b) {}  // NOLINT(google-explicit-constructor)
  OptionalBlockRef(const std::optional<BlockRef>& b) {  // NOLINT(google-explicit-constructor)
    if (b) m_packed = *b;
  }

  bool has_value() const { return static_cast<bool>(m_packed.id()); }
  explicit operator bool() const { return has_value(); }
  BlockRef operator*() const { return m_packed.unpack(); }
  BlockRef value_or(const BlockRef& other) const { return has_value() ? m_packed.unpack() : other; }
  void reset() { m_packed = {}; }
  operator std::optional<BlockRef>() const {  // NOLINT(google-explicit-constructor)
    if (!has_value()) return std::nullopt;
    return m_packed.unpack();
  }

  // `ref->offset` reads through a BlockRef made for the expression.
  struct Arrow {
    BlockRef ref;
    const BlockRef* operator->() const { return &ref; }
  };
  Arrow operator->() const { return {m_packed.unpack()}; }

  friend bool operator==(const OptionalBlockRef& a, const OptionalBlockRef& b) {
    return std::optional<BlockRef>(a) == std::optional<BlockRef>(b);
  }

 private:
  PackedBlockRef m_packed;
};
static_assert(sizeof(OptionalBlockRef) == 20);

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

class NodeTree;

// A node's children: positions in NodeTree::nodes, read-only, in a shared
// array of the tree (a count, then the positions).  Valid while the tree
// lives; moving the tree keeps it valid, a copy of the tree gets its own.
class ChildList {
 public:
  using value_type = std::uint32_t;
  using const_iterator = const std::uint32_t*;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ChildList() = default;
  const std::uint32_t* begin() const { return m_run ? m_run + 1 : nullptr; }
  const std::uint32_t* end() const { return m_run ? m_run + 1 + *m_run : nullptr; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  std::size_t size() const { return m_run ? *m_run : 0; }
  bool empty() const { return size() == 0; }
  std::uint32_t operator[](std::size_t i) const { return m_run[1 + i]; }
  std::uint32_t front() const { return m_run[1]; }
  std::uint32_t back() const { return m_run[*m_run]; }
  operator std::span<const std::uint32_t>() const { return {begin(), size()}; }  // NOLINT
  // Forgets the children (of this copy of a record; the tree is untouched).
  void clear() { m_run = nullptr; }

 private:
  friend class NodeTree;
  explicit ChildList(const std::uint32_t* run) : m_run(run) {}
  const std::uint32_t* m_run = nullptr;  // the count, then the positions; nullptr for none
};

// One node of the store's node tree.
struct NodeRecord {
  NodeId nid;
  NodeId parentNid;  // as stored (32 bits in every layout)
  BlockId dataBid;
  BlockId subnodeBid;
  OptionalBlockRef data;           // resolved through the block index; empty when missing
  OptionalBlockRef subnodes;       // likewise
  std::uint32_t parent = kNoNode;  // index in NodeTree::nodes, or kNoNode at top level
  bool firstVersion = true;        // false for a further surviving version of the same node
  // Found by the sweep but absent from the store's node B-tree, which read
  // whole: a deleted or orphaned node.  Never set by the B-tree walk.
  bool unlisted = false;
  ChildList children;  // indexes in NodeTree::nodes, in attachment order (set by finish())
};

// The node tree; node records are addressed by their position in `nodes`.
class NodeTree {
 public:
  NodeTree() = default;
  NodeTree(const NodeTree& other);
  NodeTree& operator=(const NodeTree& other);
  NodeTree(NodeTree&&) noexcept = default;
  NodeTree& operator=(NodeTree&&) noexcept = default;

  std::vector<NodeRecord> nodes;
  std::vector<std::uint32_t> topLevel;

  // Call once all nodes and their `parent` links are in place: lays out each
  // node's children (the nodes whose `parent` is that node, in position order)
  // and builds the lookup by node id.  Call again after changing links.
  void finish();

  // The first surviving version of a node, or nullptr.
  const NodeRecord* find(NodeId nid) const;
  // Every version of a node (positions in `nodes`), first version first.
  std::span<const std::uint32_t> versions(NodeId nid) const;
  // Calls f(nid, versions) for every node id, ascending, with its versions as
  // versions() gives them: one pass, no search.
  template <typename F>
  void forEachId(F&& f) const {
    const std::span<const std::uint32_t> positions(m_lookupPositions);
    for (std::size_t i = 0; i < m_lookupNids.size();) {
      std::size_t end = i + 1;
      while (end < m_lookupNids.size() && m_lookupNids[end] == m_lookupNids[i]) ++end;
      f(m_lookupNids[i], positions.subspan(i, end - i));
      i = end;
    }
  }

 private:
  void rebaseChildren(const NodeTree& from);

  std::vector<std::uint32_t> m_children;         // per node with children: their count, then their positions
  std::vector<NodeId> m_lookupNids;              // node ids, ascending, one entry per node
  std::vector<std::uint32_t> m_lookupPositions;  // the node of each entry; per id, first version first
};

class StoreIndex {
 public:
  virtual ~StoreIndex() = default;

  virtual const Layout& layout() const = 0;
  virtual Encoding encoding() const = 0;
  // The block of that id (bit 0 of the id is ignored); nullopt for 0 or unknown ids.
  virtual std::optional<BlockRef> findBlock(BlockId bid) const = 0;
  // Every copy of a block the builder kept (the sweep may find several); the
  // first one is what findBlock returns.
  virtual std::vector<BlockRef> blockCopies(BlockId bid) const;
  virtual std::size_t blockCount() const = 0;
  virtual const NodeTree& nodeTree() const = 0;

  // What of the store as a whole could not be read, one line each ("File
  // truncated: ...", a lost name-to-id map): losses no item or folder owns,
  // noted while the store is opened, before the index is shared.
  const std::vector<std::string>& storeLosses() const { return m_storeLosses; }
  void addStoreLoss(std::string what) { m_storeLosses.push_back(std::move(what)); }

 private:
  std::vector<std::string> m_storeLosses;
};

}  // namespace qm::store
