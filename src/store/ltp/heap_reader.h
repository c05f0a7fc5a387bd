// Property and table contexts of store nodes and subnodes, read through the
// node reader: a node's heap pages are its data block, or the leaf blocks of
// its data tree; the HNIDs of its heap that name subnodes resolve among the
// node's own subnodes.  One reader for every layout and both index builders.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/ltp/heap_on_node.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_context.h"
#include "store/ltp/property_row.h"
#include "store/ltp/table_context.h"
#include "store/ndb/node_reader.h"

namespace qm::store {

// The heap pages of a data block: the block itself, or one page per leaf block
// of its data tree (XBLOCK / XXBLOCK), in order.  A leaf that is missing or
// cannot be read whole leaves an empty page, so that later pages keep their
// numbers; so does one larger than a heap page can be (maxHeapPage), which
// is not inflated past that.  A damaged XBLOCK ends the list there.
std::vector<Bytes> readHeapPages(const NodeReader& nodes, const BlockRef& data);

// Subnode data for a heap, looked up among the direct subnodes of one subnode
// block (read once, when first asked for).  Values whose data comes back
// incomplete are refused; row matrices (unitSize > 0) keep the whole rows that
// could be read.
class NodeSubnodeSource final : public SubnodeSource {
 public:
  NodeSubnodeSource(const NodeReader& nodes, std::optional<BlockRef> subnodeBlock)
      : m_nodes(nodes), m_block(subnodeBlock) {}
  std::optional<Bytes> subnodeData(NodeId id, std::uint32_t unitSize) const override;
  std::optional<SubnodeEntry> find(NodeId id) const;
  // Every direct subnode (none without a subnode block).
  const std::vector<SubnodeEntry>& entries() const;

 private:
  const NodeReader& m_nodes;
  std::optional<BlockRef> m_block;
  mutable std::optional<std::vector<SubnodeEntry>> m_entries;
};

class HeapReader {
 public:
  // `names` resolves property ids of 0x8000 and above; without it those values
  // are dropped.  Both must outlive the reader.
  explicit HeapReader(const NodeReader& nodes, const NamedPropertyMap* names = nullptr)
      : m_nodes(nodes), m_names(names) {}

  const NodeReader& nodes() const { return m_nodes; }
  const NamedPropertyMap* names() const { return m_names; }

  // The property context of a node (message store, folder, message) or of a
  // subnode (attachment, embedded message).  nullopt when the node has no
  // readable heap or it is not a property context.
  std::optional<PropertyRow> readPropertyContext(const NodeRecord& node) const;
  std::optional<PropertyRow> readPropertyContext(const SubnodeEntry& subnode) const;
  // The same, with values kept in subnodes found through `subnodes`, the
  // node's own, which the caller goes on to use for other lookups.
  std::optional<PropertyRow> readPropertyContext(const NodeRecord& node, const NodeSubnodeSource& subnodes) const;
  std::optional<PropertyRow> readPropertyContext(const SubnodeEntry& subnode, const NodeSubnodeSource& subnodes) const;
  // The same without the values kept in the subnode's own subnodes (large
  // binaries and texts are left out; nothing past the heap is read).
  std::optional<PropertyRow> readPropertyContextInline(const SubnodeEntry& subnode) const;
  // The whole context, except the value of the tag `leaveTag` when it is
  // kept in one of the subnode's subnodes: that value is not read, its
  // subnode id goes to `leftIn`.
  std::optional<PropertyRow> readPropertyContextLeaving(const SubnodeEntry& subnode, std::uint32_t leaveTag,
                                                        std::optional<NodeId>& leftIn) const;

  // The table context of a node (hierarchy, contents tables) or of a subnode
  // (recipient and attachment tables), with its row matrix from the heap or a
  // subnode.  nullopt when there is no readable table.
  std::optional<Table> readTable(const NodeRecord& node) const;
  std::optional<Table> readTable(const SubnodeEntry& subnode) const;

  // The opened heap of a block, for callers that parse it themselves.
  std::optional<HeapOnNode> openHeap(const BlockRef& data) const;

  // A direct subnode of a node or subnode by id: the recipient table (0x692)
  // and attachment table (0x671) of a message, an attachment (the row id of
  // an attachment table row).
  std::optional<SubnodeEntry> subnode(const NodeRecord& owner, NodeId id) const;
  std::optional<SubnodeEntry> subnode(const SubnodeEntry& owner, NodeId id) const;

  // The subnode an Object value (an attachment's PidTagAttachDataObject) refers
  // to, looked up only among the attachment's own subnodes; an embedded
  // message is read from it with readPropertyContext / readTable / subnode.
  std::optional<SubnodeEntry> objectSubnode(const SubnodeEntry& attachment, const PropertyValue& object) const;

 private:
  std::optional<PropertyRow> readPropertyContext(const BlockRef& data, const SubnodeSource& subnodes) const;
  std::optional<Table> readTable(const BlockRef& data, std::optional<BlockRef> subnodes) const;
  std::optional<SubnodeEntry> subnode(std::optional<BlockRef> block, NodeId id) const;

  const NodeReader& m_nodes;
  const NamedPropertyMap* m_names;
};

// The store's name-to-id map from node 0x61.  Every version of the node that
// the index kept is read; of those holding a property context with an entry
// stream, the one naming the most ids gives the map (the first of equals).
// Entry and string streams larger than the heap are read whole from their
// subnodes.  An empty map when there is none.
NamedPropertyMap readNamedPropertyMap(const NodeReader& nodes);

}  // namespace qm::store
