#include "store/ndb/sweep_tree.h"

#include <algorithm>
#include <functional>

#include "store/ndb/sorted_runs.h"

namespace qm::store {

namespace {

// Parent chains that loop (A under B, B under A): the node of the loop made
// first goes to the top level, as it would have when its parent did not exist
// yet.  `parentOf` holds node positions (kNoNode for none).
void breakParentLoops(std::vector<std::uint32_t>& parentOf) {
  const auto count = static_cast<std::uint32_t>(parentOf.size());
  std::vector<std::uint8_t> state(count, 0);  // 0 unseen, 1 on the current chain, 2 settled
  std::vector<std::uint32_t> chain;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (state[i] != 0) continue;
    chain.clear();
    std::uint32_t j = i;
    while (j != kNoNode && state[j] == 0) {
      state[j] = 1;
      chain.push_back(j);
      j = parentOf[j];
    }
    if (j != kNoNode && state[j] == 1) {
      const auto loopStart = std::find(chain.begin(), chain.end(), j);
      parentOf[*std::min_element(loopStart, chain.end())] = kNoNode;
    }
    for (auto x : chain) state[x] = 2;
  }
}

struct Kept {
  LeafEntry entry;
  std::size_t order;  // position in file order
  bool hasParent;     // as found
  bool firstVersion;
  // The parent to hang under: none for none or for itself.
  NodeId linkParent() const { return entry.parentNid == entry.nid ? NodeId{} : entry.parentNid; }
};

// Kept entries with a parent come first, then those without; each part is in
// node-id order, entries of one id in file order.
bool byClassIdOrder(const Kept& a, const Kept& b) {
  if (a.hasParent != b.hasParent) return a.hasParent;
  if (a.entry.nid != b.entry.nid) return a.entry.nid < b.entry.nid;
  return a.order < b.order;
}

// Entries of one id above which duplicates are found by sorting.
constexpr std::size_t kLongRun = 16;
// Runs of ascending ids up to which the entries are merged, not sorted whole.
constexpr std::size_t kLeafPageRuns = 4096;

std::vector<Kept> keptEntries(std::span<const LeafEntry> entries) {
  std::vector<Kept> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LeafEntry& e = entries[i];
    // One value in all four fields is what zero-filled or repeated garbage
    // looks like, never a node.
    const std::uint64_t n = e.nid.value();
    if (n != 0 && n == e.dataBid.value() && n == e.subnodeBid.value() && e.nid == e.parentNid) continue;
    kept.push_back({e, i, static_cast<bool>(e.parentNid), false});
  }

  // The same entry on several pages (an old copy of a page) counts once: its
  // first copy in file order stays.  Copies share a node id, so once sorted
  // they lie in the same run of one id; runs are short (one entry per version).
  // Each leaf page lists its entries in id order: as many runs as pages.
  sortFewRuns(kept.begin(), kept.end(), byClassIdOrder, kLeafPageRuns);
  const auto same = [](const Kept& a, const Kept& b) { return a.hasParent == b.hasParent && a.entry == b.entry; };
  std::size_t out = 0;
  for (std::size_t i = 0; i < kept.size();) {
    std::size_t end = i + 1;
    while (end < kept.size() && kept[end].hasParent == kept[i].hasParent && kept[end].entry.nid == kept[i].entry.nid)
      ++end;
    const std::size_t runStart = out;
    if (end - i > kLongRun) {
      // Many entries of one id (an often rewritten node, or noise): by value,
      // then back to file order, without the quadratic test below.
      std::vector<Kept> run(kept.begin() + static_cast<std::ptrdiff_t>(i),
                            kept.begin() + static_cast<std::ptrdiff_t>(end));
      std::sort(run.begin(), run.end(), [](const Kept& a, const Kept& b) {
        const auto& x = a.entry;
        const auto& y = b.entry;
        if (x.dataBid != y.dataBid) return x.dataBid < y.dataBid;
        if (x.subnodeBid != y.subnodeBid) return x.subnodeBid < y.subnodeBid;
        if (x.parentNid != y.parentNid) return x.parentNid < y.parentNid;
        return a.order < b.order;
      });
      run.erase(std::unique(run.begin(), run.end(), same), run.end());
      std::sort(run.begin(), run.end(), [](const Kept& a, const Kept& b) { return a.order < b.order; });
      for (const Kept& k : run) kept[out++] = k;
    } else {
      for (std::size_t j = i; j < end; ++j) {
        const bool seen = std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(runStart),
                                      kept.begin() + static_cast<std::ptrdiff_t>(out),
                                      [&](const Kept& k) { return same(k, kept[j]); });
        if (!seen) kept[out++] = kept[j];
      }
    }
    i = end;
  }
  kept.resize(out);

  for (std::size_t i = 0; i < kept.size(); ++i) {
    Kept& k = kept[i];
    k.firstVersion = i == 0 || kept[i - 1].hasParent != k.hasParent || kept[i - 1].entry.nid != k.entry.nid;
  }
  return kept;
}

NodeTree treeOf(const std::vector<Kept>& kept, const SweepBlockMap& blocks) {
  const auto childEnd = std::partition_point(kept.begin(), kept.end(), [](const Kept& k) { return k.hasParent; });

  NodeTree tree;
  auto& nodes = tree.nodes;
  // Per node id of the entries with a parent, kept at the position of the id's
  // first entry: the first node made for it, and whether all its versions
  // were made early for a child.
  const auto childEntries = static_cast<std::size_t>(childEnd - kept.begin());
  std::vector<std::uint32_t> firstNode(childEntries, kNoNode);
  enum : std::uint8_t { kNotTried, kMade, kNoData };
  std::vector<std::uint8_t> madeEarly(childEntries, kNotTried);
  auto leaderOf = [&](NodeId nid) -> std::size_t {
    const auto it =
        std::lower_bound(kept.begin(), childEnd, nid, [](const Kept& k, NodeId id) { return k.entry.nid < id; });
    return it != childEnd && it->entry.nid == nid ? static_cast<std::size_t>(it - kept.begin()) : childEntries;
  };
  auto firstNodeOf = [&](NodeId nid) {
    const std::size_t leader = leaderOf(nid);
    return leader < childEntries ? firstNode[leader] : kNoNode;
  };
  // Each kept entry's data block copies, looked up once and in block id
  // order, so that neighbouring lookups share the cache.
  std::vector<BlockCopies> dataOf(kept.size());
  {
    std::vector<std::uint32_t> byBid(kept.size());
    for (std::uint32_t i = 0; i < byBid.size(); ++i) byBid[i] = i;
    sortFewRuns(byBid.begin(), byBid.end(),
                [&](std::uint32_t a, std::uint32_t b) { return kept[a].entry.dataBid < kept[b].entry.dataBid; });
    for (const std::uint32_t i : byBid) dataOf[i] = blocks.copies(kept[i].entry.dataBid);
  }
  // Room for every node at once: one per copy of each kept entry's data block
  // (an upper bound, as entries made early are not made again).
  {
    std::size_t expected = 0;
    for (const BlockCopies& d : dataOf) expected += d.size();
    nodes.reserve(expected);
  }

  // One node per copy of the entry's data block; the copies are later
  // versions of the same node.
  auto makeNodes = [&](const Kept& k, const BlockCopies& data) {
    const auto subnodes = blocks.find(k.entry.subnodeBid);
    const auto first = static_cast<std::uint32_t>(nodes.size());
    if (data.size() >= kNoNode - nodes.size()) return first;  // positions must stay below kNoNode
    for (std::size_t i = 0; i < data.size(); ++i) {
      NodeRecord r;
      r.nid = k.entry.nid;
      r.parentNid = k.entry.parentNid;
      r.dataBid = k.entry.dataBid;
      r.subnodeBid = k.entry.subnodeBid;
      r.data = data[i];
      r.subnodes = subnodes;
      r.firstVersion = i == 0 && k.firstVersion;
      nodes.push_back(r);
    }
    return first;
  };
  auto attach = [&](std::size_t leader, const Kept& k, const BlockCopies& data) {
    const std::uint32_t first = makeNodes(k, data);
    if (first < nodes.size() && firstNode[leader] == kNoNode) firstNode[leader] = first;
  };

  std::size_t leader = 0;
  for (auto it = kept.begin(); it != childEnd; ++it) {
    const Kept& k = *it;
    if (it == kept.begin() || (it - 1)->entry.nid != k.entry.nid) leader = static_cast<std::size_t>(it - kept.begin());
    const BlockCopies& data = dataOf[static_cast<std::size_t>(it - kept.begin())];
    if (data.empty()) continue;                // no data block, no node
    if (madeEarly[leader] == kMade) continue;  // made with all its versions already
    const NodeId parent = k.linkParent();
    const std::size_t parentLeader = parent ? leaderOf(parent) : childEntries;
    if (parentLeader < childEntries && firstNode[parentLeader] == kNoNode && madeEarly[parentLeader] == kNotTried) {
      // The parent comes later in id order: make every version of it now, so
      // that it stands before its children.
      bool any = false;
      for (std::size_t p = parentLeader; p < childEntries && kept[p].entry.nid == parent; ++p) {
        const BlockCopies& parentData = dataOf[p];
        if (parentData.empty()) continue;
        attach(parentLeader, kept[p], parentData);
        any = true;
      }
      madeEarly[parentLeader] = any ? kMade : kNoData;  // either way, once is enough
    }
    attach(leader, k, data);
  }
  const auto childNodes = static_cast<std::uint32_t>(nodes.size());

  // Link each node to its parent now that all are known, so the outcome does
  // not depend on whether a parent's own parent was made before it.
  std::vector<std::uint32_t> parentOf(childNodes, kNoNode);
  for (std::uint32_t i = 0; i < childNodes; ++i) {
    if (!nodes[i].parentNid || nodes[i].parentNid == nodes[i].nid) continue;
    parentOf[i] = firstNodeOf(nodes[i].parentNid);
  }
  breakParentLoops(parentOf);
  for (std::uint32_t i = 0; i < childNodes; ++i) {
    nodes[i].parent = parentOf[i];
    if (parentOf[i] == kNoNode) tree.topLevel.push_back(i);
  }
  parentOf = {};

  // Nodes without a parent id (the store's internal nodes) close the top level.
  for (auto it = childEnd; it != kept.end(); ++it) {
    const BlockCopies& data = dataOf[static_cast<std::size_t>(it - kept.begin())];
    if (data.empty()) continue;
    const std::uint32_t first = makeNodes(*it, data);
    for (auto i = first; i < nodes.size(); ++i) tree.topLevel.push_back(i);
  }

  tree.finish();
  return tree;
}

}  // namespace

NodeTree linkOneVersionEach(std::vector<NodeRecord> nodes) {
  NodeTree out;
  out.nodes = std::move(nodes);
  for (auto& r : out.nodes) {
    r.children.clear();
    r.firstVersion = true;
  }
  // Node ids in ascending order with their positions, to find parents.
  const auto count = static_cast<std::uint32_t>(out.nodes.size());
  std::vector<std::pair<NodeId, std::uint32_t>> byId(count);
  for (std::uint32_t i = 0; i < count; ++i) byId[i] = {out.nodes[i].nid, i};
  sortFewRuns(byId.begin(), byId.end(), std::less<>());
  auto nodeWithId = [&](NodeId nid) {
    const auto it = std::lower_bound(byId.begin(), byId.end(), std::pair<NodeId, std::uint32_t>{nid, 0});
    return it != byId.end() && it->first == nid ? it->second : kNoNode;
  };
  std::vector<std::uint32_t> parentOf(count, kNoNode);
  for (std::uint32_t i = 0; i < count; ++i) {
    const NodeRecord& n = out.nodes[i];
    if (n.parentNid && n.parentNid != n.nid) parentOf[i] = nodeWithId(n.parentNid);
  }
  byId = {};
  breakParentLoops(parentOf);
  for (std::uint32_t i = 0; i < count; ++i) {
    out.nodes[i].parent = parentOf[i];
    if (parentOf[i] == kNoNode) out.topLevel.push_back(i);
  }
  out.finish();
  return out;
}

NodeTree buildSweepNodeTree(std::span<const LeafEntry> entries, const SweepBlockMap& blocks) {
  return treeOf(keptEntries(entries), blocks);
}

NodeTree buildSweepNodeTree(std::vector<LeafEntry>&& entries, const SweepBlockMap& blocks) {
  const std::vector<Kept> kept = keptEntries(entries);
  entries = {};
  return treeOf(kept, blocks);
}

}  // namespace qm::store
