// Heaps of store nodes read through the node reader.
#include "store/heap_reader.h"

#include "store/inflate.h"

namespace qm::store {

namespace {

// `XBLOCK` / `XXBLOCK` ([MS-PST] 2.2.2.8.3.2): btype 0x01, cLevel, cEnt (2),
// lcbTotal (4), then cEnt block ids of the layout's width.
constexpr std::uint8_t kDataTreeType = 0x01;
constexpr std::size_t kDataTreeHeader = 8;

bool isInternalBlock(std::uint64_t bid) { return bid & 0x2; }

// A data-tree block as stored: internal blocks are never encoded, but a 4 KB
// layout store may keep any block compressed.
std::optional<Bytes> readTreeBlock(const NodeReader& nodes, const BlockRef& block) {
  // A short read means the block lies past the file's end, and it is treated as unreadable.
  Bytes raw = nodes.file().read(block.offset, block.size);
  if (raw.size() != block.size) return std::nullopt;
  if (looksCompressed(raw)) return inflateBlock(raw);
  return raw;
}

// Appends the leaf pages under one data-tree block of `level`; false when the
// walk must stop (a missing or unreadable tree block, a wrong level).  Levels
// only go down, so the walk ends.
bool collectPages(const NodeReader& nodes, ByteView tree, std::uint8_t level, std::vector<Bytes>& pages) {
  // The level in the block must match the level expected. Only levels 1 and 2 are accepted, so a
  // tree block that claims level 2 under a level-2 parent fails instead of recursing.
  if (tree.size() < kDataTreeHeader || tree[0] != kDataTreeType || tree[1] != level || level == 0 || level > 2)
    return false;
  const std::size_t idSize = nodes.index().layout().idSize;
  const std::size_t count = loadLe16(tree.data() + 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDataTreeHeader + i * idSize;
    if (!fits(tree, at, idSize)) return false;
    // Child ids are 8 or 4 bytes wide depending on the layout, so with 8-byte ids a count of 3
    // needs 8 + 24 bytes.
    const std::uint64_t bid = idSize == 8 ? loadLe64(tree.data() + at) : loadLe32(tree.data() + at);
    const auto child = nodes.index().findBlock(bid);
    // A level-2 entry points to a level-1 block whose leaves are appended in turn. Any failure
    // below ends the whole walk.
    if (level == 2) {
      const auto childTree = child ? readTreeBlock(nodes, *child) : std::nullopt;
      if (!childTree || !collectPages(nodes, *childTree, 1, pages)) return false;
      continue;
    }
    if (!child) {
      // A missing or incomplete leaf still takes a slot as an empty page, so the later pages keep
      // the positions that heap ids index by page.
      pages.emplace_back();
      continue;
    }
    NodeData data = nodes.readData(*child);
    pages.push_back(data.complete ? std::move(data.bytes) : Bytes());
  }
  return true;
}

}  // namespace

std::vector<Bytes> readHeapPages(const NodeReader& nodes, const BlockRef& data) {
  std::vector<Bytes> pages;
  // A block without the internal bit holds the data itself and forms the only page. An empty or
  // incomplete read gives no pages, and HeapOnNode::open then fails.
  if (!isInternalBlock(data.id)) {
    NodeData d = nodes.readData(data);
    if (d.complete && !d.bytes.empty()) pages.push_back(std::move(d.bytes));
    return pages;
  }
  const auto tree = readTreeBlock(nodes, data);
  // The tree's own level byte chooses where the walk starts. On failure, the pages collected so
  // far are still returned.
  if (tree && tree->size() >= 2) collectPages(nodes, *tree, (*tree)[1], pages);
  return pages;
}

std::optional<SubnodeEntry> NodeSubnodeSource::find(std::uint32_t id) const {
  if (!block_) return std::nullopt;
  // The subnode entries are read once, on the first lookup, and reused by later finds on the same
  // source.
  if (!entries_) entries_ = nodes_.readSubnodes(*block_);
  for (const auto& e : *entries_)
    if (e.id == id) return e;
  return std::nullopt;
}

std::optional<Bytes> NodeSubnodeSource::subnodeData(std::uint32_t id, std::uint32_t unitSize) const {
  const auto entry = find(id);
  if (!entry) return std::nullopt;
  NodeData data = nodes_.readSubnodeData(*entry, unitSize);
  // When unitSize is nonzero, an incomplete read still returns the bytes that were obtained.
  if (!data.complete && unitSize == 0) return std::nullopt;
  return std::move(data.bytes);
}

std::optional<HeapOnNode> HeapReader::openHeap(const BlockRef& data) const {
  return HeapOnNode::open(readHeapPages(nodes_, data));
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const BlockRef& data,
                                                           std::optional<BlockRef> subnodes) const {
  const auto heap = openHeap(data);
  if (!heap) return std::nullopt;
  // The source lives only for this parse; the subnode block is read lazily if the heap refers to a
  // subnode.
  const NodeSubnodeSource source(nodes_, subnodes);
  return parsePropertyContext(*heap, &source, names_);
}

std::optional<Table> HeapReader::readTable(const BlockRef& data, std::optional<BlockRef> subnodes) const {
  const auto heap = openHeap(data);
  if (!heap) return std::nullopt;
  const NodeSubnodeSource source(nodes_, subnodes);
  return parseTableContext(*heap, &source, names_);
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const NodeRecord& node) const {
  if (!node.data) return std::nullopt;
  return readPropertyContext(*node.data, node.subnodes);
}

std::optional<PropertyRow> HeapReader::readPropertyContext(const SubnodeEntry& subnode) const {
  return readPropertyContext(subnode.data, subnode.subnodes);
}

std::optional<Table> HeapReader::readTable(const NodeRecord& node) const {
  if (!node.data) return std::nullopt;
  return readTable(*node.data, node.subnodes);
}

std::optional<Table> HeapReader::readTable(const SubnodeEntry& subnode) const {
  return readTable(subnode.data, subnode.subnodes);
}

std::optional<SubnodeEntry> HeapReader::subnode(std::optional<BlockRef> block, std::uint32_t id) const {
  return NodeSubnodeSource(nodes_, block).find(id);
}

std::optional<SubnodeEntry> HeapReader::subnode(const NodeRecord& owner, std::uint32_t id) const {
  return subnode(owner.subnodes, id);
}

std::optional<SubnodeEntry> HeapReader::subnode(const SubnodeEntry& owner, std::uint32_t id) const {
  return subnode(owner.subnodes, id);
}

std::optional<SubnodeEntry> HeapReader::objectSubnode(const SubnodeEntry& attachment,
                                                      const PropertyValue& object) const {
  // An object value that carries no node id gives no subnode.
  const auto nid = object.objectNid();
  if (!nid) return std::nullopt;
  return subnode(attachment, *nid);
}

NamedPropertyMap readNamedPropertyMap(const NodeReader& nodes) {
  const NodeTree& tree = nodes.index().nodeTree();
  const HeapReader reader(nodes);
  // Each stored version of the name-to-id node is tried in turn, and the first one that parses
  // wins. Positions outside the node list are skipped, and if none parses the map is empty.
  for (std::uint32_t position : tree.versions(kNameToIdMapNid)) {
    if (position >= tree.nodes.size()) continue;
    const auto row = reader.readPropertyContext(tree.nodes[position]);
    if (!row) continue;
    if (auto map = NamedPropertyMap::fromPropertyContext(*row)) return std::move(*map);
  }
  return {};
}

}  // namespace qm::store
