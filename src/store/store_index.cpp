/*
 * Builds and queries a node tree whose records are addressed by their position in `nodes`.
 * finish() lays every node's child positions out in one shared array, and each record's child list
 * points into it. It also builds two parallel arrays, sorted by node id, that map ids to
 * positions. Because child lists hold raw pointers into children_, copying a tree rebases them
 * onto the copy's own array. finish() must run after all nodes and parent links are set, and
 * before versions() or find() are called.
 */
#include "store/store_index.h"

#include <algorithm>

namespace qm::store {

NodeTree::NodeTree(const NodeTree& other)
    : nodes(other.nodes),
      topLevel(other.topLevel),
      children_(other.children_),
      lookupNids_(other.lookupNids_),
      lookupPositions_(other.lookupPositions_) {
  // This must come after the member copies, because children_ has to sit at its new address before
  // any list is pointed into it.
  rebaseChildren(other);
}

NodeTree& NodeTree::operator=(const NodeTree& other) {
  if (this != &other) {
    // The tree is copied first and then move-assigned; the moved vector keeps the copy's buffer,
    // so the rebased child lists stay valid here.
    NodeTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Child lists of copied records still point into `from`'s array: point them
// at the same place in ours.
void NodeTree::rebaseChildren(const NodeTree& from) {
  const std::uint32_t* base = from.children_.data();
  const std::uint32_t* limit = base + from.children_.size();
  for (auto& n : nodes) {
    const std::uint32_t* first = n.children.first_;
    // A list that points outside from's array is emptied rather than kept pointing at memory this
    // tree does not own.
    if (first && first >= base && first < limit)
      n.children.first_ = children_.data() + (first - base);
    else
      n.children.clear();
  }
}

void NodeTree::finish() {
  const auto count = static_cast<std::uint32_t>(nodes.size());

  // Children: counted per parent, then placed in position order.
  std::vector<std::uint32_t> start(std::size_t{count} + 1, 0);
  for (const auto& n : nodes)
    if (n.parent < count) ++start[n.parent + 1];
  for (std::uint32_t i = 0; i < count; ++i) start[i + 1] += start[i];
  children_.assign(start[count], 0);
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < count; ++i)
      if (nodes[i].parent < count) children_[next[nodes[i].parent]++] = i;
  }
  // Shrinking may move the buffer, so it must happen before the child lists take pointers into it.
  children_.shrink_to_fit();
  for (std::uint32_t i = 0; i < count; ++i)
    nodes[i].children = ChildList(children_.data() + start[i], start[i + 1] - start[i]);
  start = {};

  // Lookup by node id.  Per id: the first versions, the last one placed
  // first, then the further versions in position order.
  struct Entry {
    std::uint64_t nid;
    std::uint64_t key;  // 0:(count - 1 - position) for a first version, 1:position for another
  };
  std::vector<Entry> entries(count);
  for (std::uint32_t i = 0; i < count; ++i)
    entries[i] = {nodes[i].nid, nodes[i].firstVersion ? count - 1 - i : std::uint64_t{1} << 32 | i};
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.nid != b.nid ? a.nid < b.nid : a.key < b.key; });
  lookupNids_.resize(count);
  lookupPositions_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t key = entries[i].key;
    lookupNids_[i] = entries[i].nid;
    // A zero high word marks a first version, whose position is recovered from its reversed key.
    lookupPositions_[i] = key >> 32 ? static_cast<std::uint32_t>(key) : count - 1 - static_cast<std::uint32_t>(key);
  }
}

std::span<const std::uint32_t> NodeTree::versions(std::uint64_t nid) const {
  // The id's run in lookupNids_ gives the matching slice of positions; an unknown id gives an
  // empty span.
  const auto [lower, upper] = std::equal_range(lookupNids_.begin(), lookupNids_.end(), nid);
  return std::span<const std::uint32_t>(lookupPositions_).subspan(static_cast<std::size_t>(lower - lookupNids_.begin()),
                                                                  static_cast<std::size_t>(upper - lower));
}

const NodeRecord* NodeTree::find(std::uint64_t nid) const {
  const auto v = versions(nid);
  if (v.empty()) return nullptr;
  return &nodes[v.front()];
}

std::vector<BlockRef> StoreIndex::blockCopies(std::uint64_t bid) const {
  if (auto b = findBlock(bid)) return {*b};
  return {};
}

}  // namespace qm::store
