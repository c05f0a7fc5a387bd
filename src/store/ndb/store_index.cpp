#include "store/ndb/store_index.h"

#include <algorithm>

#include "store/ndb/sorted_runs.h"

namespace qm::store {

NodeTree::NodeTree(const NodeTree& other)
    : nodes(other.nodes),
      topLevel(other.topLevel),
      m_children(other.m_children),
      m_lookupNids(other.m_lookupNids),
      m_lookupPositions(other.m_lookupPositions) {
  rebaseChildren(other);
}

NodeTree& NodeTree::operator=(const NodeTree& other) {
  if (this != &other) {
    NodeTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Child lists of copied records still point into `from`'s array: point them
// at the same place in ours.
void NodeTree::rebaseChildren(const NodeTree& from) {
  const std::uint32_t* base = from.m_children.data();
  const std::uint32_t* limit = base + from.m_children.size();
  for (auto& n : nodes) {
    const std::uint32_t* run = n.children.m_run;
    if (run && run >= base && run < limit)
      n.children.m_run = m_children.data() + (run - base);
    else
      n.children.clear();
  }
}

void NodeTree::finish() {
  const auto count = static_cast<std::uint32_t>(nodes.size());

  // Children: counted per parent, then placed in position order, each
  // parent's run after its count.
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> start(count, 0);  // first the counts, then where each run starts
  for (const auto& n : nodes)
    if (n.parent < count) ++start[n.parent];
  std::size_t slots = 0;
  for (auto& at : start) {
    const std::size_t children = at;
    at = children ? slots : kNone;
    if (children) slots += 1 + children;
  }
  m_children.assign(slots, 0);
  m_children.shrink_to_fit();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t p = nodes[i].parent;
    if (p >= count) continue;
    std::uint32_t* run = m_children.data() + start[p];
    run[1 + run[0]++] = i;
  }
  for (std::uint32_t i = 0; i < count; ++i)
    nodes[i].children = start[i] == kNone ? ChildList() : ChildList(m_children.data() + start[i]);
  start = {};

  // Lookup by node id.  Per id: the first versions, the last one placed
  // first, then the further versions in position order.
  struct Entry {
    NodeId nid;
    std::uint64_t key;  // 0:(count - 1 - position) for a first version, 1:position for another
  };
  std::vector<Entry> entries(count);
  for (std::uint32_t i = 0; i < count; ++i)
    entries[i] = {nodes[i].nid, nodes[i].firstVersion ? count - 1 - i : std::uint64_t{1} << 32 | i};
  // Builders place nodes in a few runs of ascending ids.
  sortFewRuns(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.nid != b.nid ? a.nid < b.nid : a.key < b.key; });
  m_lookupNids.resize(count);
  m_lookupPositions.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t key = entries[i].key;
    m_lookupNids[i] = entries[i].nid;
    m_lookupPositions[i] = key >> 32 ? static_cast<std::uint32_t>(key) : count - 1 - static_cast<std::uint32_t>(key);
  }
}

std::span<const std::uint32_t> NodeTree::versions(NodeId nid) const {
  const auto [lower, upper] = std::equal_range(m_lookupNids.begin(), m_lookupNids.end(), nid);
  return std::span<const std::uint32_t>(m_lookupPositions)
      .subspan(static_cast<std::size_t>(lower - m_lookupNids.begin()), static_cast<std::size_t>(upper - lower));
}

const NodeRecord* NodeTree::find(NodeId nid) const {
  const auto v = versions(nid);
  if (v.empty()) return nullptr;
  return &nodes[v.front()];
}

std::vector<BlockRef> StoreIndex::blockCopies(BlockId bid) const {
  if (auto b = findBlock(bid)) return {*b};
  return {};
}

}  // namespace qm::store
