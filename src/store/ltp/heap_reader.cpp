// Heaps of store nodes read through the node reader.
#include "store/ltp/heap_reader.h"

#include <new>

#include "store/ndb/read_damage.h"

namespace qm::store {

namespace {
// A heap id names its page in 16 bits (hidBlockIndex): pages past that many
// cannot be referred to, and are not read.
constexpr std::size_t kMaxHeapPages = std::size_t{1} << 16;

// What `read` gives; nullopt, noted as data past what can be held, when
// there is no memory for it: a heap or a value too large for this machine
// is its item's loss, never the end of the run.
template <class Read>
auto unlessOutOfMemory(const Read& read) -> decltype(read()) {
  // Only std::bad_alloc is caught, so any other exception from `read` still propagates. The note
  // goes to whatever DamageScope is current. Returning std::nullopt compiles only because every
  // caller's lambda returns a std::optional, which decltype(read()) then names.
  try {
    return read();
  } catch (const std::bad_alloc&) {
    DamageScope::note(DamageKind::DataOverLimit);
    return std::nullopt;
  }
}
}  // namespace

std::vector<Bytes> readHeapPages(const NodeReader& nodes, const BlockRef& data) {
  std::vector<Bytes> pages;
  // The bound caps each leaf block at the layout's largest heap page, so an oversized leaf is not
  // inflated past that size.
  DataBound bound;
  bound.block = maxHeapPage(nodes.index().layout());
  nodes.visitDataBlocks(
      data,
      [&](NodeData& block) {
        // A leaf that came back incomplete still takes a slot as an empty page, so every later
        // page keeps the index its heap ids name. `block` is a non-const reference, which lets its
        // bytes be moved out rather than copied.
        pages.push_back(block.complete ? std::move(block.bytes) : Bytes());
        // Returning false ends the visit. Once 65536 pages are held (indexes 0 to 65535, all a
        // 16-bit hidBlockIndex can reach), no further leaf is read.
        return pages.size() < kMaxHeapPages;
      },
      bound);
  return pages;
}

const std::vector<SubnodeEntry>& NodeSubnodeSource::entries() const {
  // The subnode block is read on the first call only and kept in the mutable cache. Without a
  // subnode block, an empty list is cached, so later calls read nothing.
  if (!m_entries) m_entries = m_block ? m_nodes.readSubnodes(*m_block) : std::vector<SubnodeEntry>{};
  return *m_entries;
}

std::optional<SubnodeEntry> NodeSubnodeSource::find(NodeId id) const {
  if (!m_block) return std::nullopt;
  // A linear scan in which the first entry with a matching id wins.
  for (const auto& e : entries())
    if (e.id == id) return e;
  return std::nullopt;
}

std::optional<Bytes> NodeSubnodeSource::subnodeData(NodeId id, std::uint32_t unitSize) const {
  const auto entry = find(id);
  if (!entry) return std::nullopt;
  NodeData data = m_nodes.readSubnodeData(*entry, unitSize);
  // A plain value (unitSize 0) that came back incomplete is refused. A row matrix keeps whatever
  // whole rows were read, even when incomplete.
  if (!data.complete && unitSize == 0) return std::nullopt;
  return std::move(data.bytes);
}

std::optional<HeapOnNode> HeapReader::openHeap(const BlockRef& data) const {
  return HeapOnNode::open(readHeapPages(m_nodes, data));
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const BlockRef& data, const SubnodeSource& subnodes) const {
  // Opening the pages and parsing both run inside the guard, so running out of memory in either
  // one gives nullopt with a DataOverLimit note.
  return unlessOutOfMemory([&]() -> std::optional<PropertyRow> {
    const auto heap = openHeap(data);
    if (!heap) return std::nullopt;
    return parsePropertyContext(*heap, &subnodes, m_names);
  });
}

std::optional<Table> HeapReader::readTable(const BlockRef& data, std::optional<BlockRef> subnodes) const {
  return unlessOutOfMemory([&]() -> std::optional<Table> {
    const auto heap = openHeap(data);
    if (!heap) return std::nullopt;
    const NodeSubnodeSource source(m_nodes, subnodes);
    return parseTableContext(*heap, &source, m_names);
  });
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const NodeRecord& node) const {
  // The temporary source lives until the call returns, which covers the whole parse.
  return readPropertyContext(node, NodeSubnodeSource(m_nodes, node.subnodes));
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const SubnodeEntry& subnode) const {
  return readPropertyContext(subnode, NodeSubnodeSource(m_nodes, subnode.subnodes));
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const NodeRecord& node,
                                                           const NodeSubnodeSource& subnodes) const {
  if (!node.data) {
    // Damage is noted only when the node names a data block that could not be loaded. A node with
    // no data block id simply has no context.
    if (node.dataBid) DamageScope::note(DamageKind::BlockMissing);
    return std::nullopt;
  }
  // The cast selects the private overload that takes a block and any SubnodeSource.
  return readPropertyContext(*node.data, static_cast<const SubnodeSource&>(subnodes));
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const SubnodeEntry& subnode,
                                                           const NodeSubnodeSource& subnodes) const {
  return readPropertyContext(subnode.data, static_cast<const SubnodeSource&>(subnodes));
}

std::optional<PropertyRow> HeapReader::readPropertyContextInline(const SubnodeEntry& subnode) const {
  // With no subnode block, every subnode HNID resolves to nothing, so values kept in subnodes are
  // dropped and no subnode block is read.
  return readPropertyContext(subnode.data, NodeSubnodeSource(m_nodes, std::nullopt));
}

std::optional<PropertyRow> HeapReader::readPropertyContextLeaving(const SubnodeEntry& subnode, std::uint32_t leaveTag,
                                                                  std::optional<NodeId>& leftIn) const {
  return unlessOutOfMemory([&]() -> std::optional<PropertyRow> {
    const auto heap = openHeap(subnode.data);
    if (!heap) return std::nullopt;
    const NodeSubnodeSource source(m_nodes, subnode.subnodes);
    return parsePropertyContext(*heap, &source, m_names, leaveTag, &leftIn);
  });
}

std::optional<Table> HeapReader::readTable(const NodeRecord& node) const {
  // Unlike readPropertyContext, a node without loaded data notes no damage here.
  if (!node.data) return std::nullopt;
  return readTable(*node.data, node.subnodes);
}

std::optional<Table> HeapReader::readTable(const SubnodeEntry& subnode) const {
  return readTable(subnode.data, subnode.subnodes);
}

std::optional<SubnodeEntry> HeapReader::subnode(std::optional<BlockRef> block, NodeId id) const {
  // A fresh source is built on each call, so the owner's subnode block is read again every time.
  return NodeSubnodeSource(m_nodes, block).find(id);
}

std::optional<SubnodeEntry> HeapReader::subnode(const NodeRecord& owner, NodeId id) const {
  return subnode(owner.subnodes, id);
}

std::optional<SubnodeEntry> HeapReader::subnode(const SubnodeEntry& owner, NodeId id) const {
  return subnode(owner.subnodes, id);
}

std::optional<SubnodeEntry> HeapReader::objectSubnode(const SubnodeEntry& attachment,
                                                      const PropertyValue& object) const {
  const auto nid = object.objectNid();
  if (!nid) return std::nullopt;
  return subnode(attachment, *nid);
}

NamedPropertyMap readNamedPropertyMap(const NodeReader& nodes) {
  const NodeTree& tree = nodes.index().nodeTree();
  const HeapReader reader(nodes);
  std::optional<NamedPropertyMap> best;
  // A store only ever adds to its map, so of several surviving versions (the
  // sweep keeps older copies of a node) the one naming the most ids is the
  // newest.
  for (std::uint32_t position : tree.versions(kNameToIdMapNid)) {
    // A position outside the node list is skipped rather than indexed.
    if (position >= tree.nodes.size()) continue;
    const auto row = reader.readPropertyContext(tree.nodes[position]);
    if (!row) continue;
    auto map = NamedPropertyMap::fromPropertyContext(*row);
    // The comparison is strictly greater, so the first of equal sizes stays. For example, versions
    // naming 5, 7 and 7 ids keep the second.
    if (map && (!best || map->size() > best->size())) best = std::move(map);
  }
  return best ? std::move(*best) : NamedPropertyMap();
}

}  // namespace qm::store
