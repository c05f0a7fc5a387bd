#include "store/store_index.h"

namespace qm::store {

void NodeTree::finish() {
  byNid_.clear();
  byNid_.reserve(nodes.size());
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    auto& v = byNid_[nodes[i].nid];
    if (nodes[i].firstVersion)
      v.insert(v.begin(), i);
    else
      v.push_back(i);
  }
}

const NodeRecord* NodeTree::find(std::uint64_t nid) const {
  auto it = byNid_.find(nid);
  if (it == byNid_.end() || it->second.empty()) return nullptr;
  return &nodes[it->second.front()];
}

std::span<const std::uint32_t> NodeTree::versions(std::uint64_t nid) const {
  auto it = byNid_.find(nid);
  if (it == byNid_.end()) return {};
  return it->second;
}

std::vector<BlockRef> StoreIndex::blockCopies(std::uint64_t bid) const {
  if (auto b = findBlock(bid)) return {*b};
  return {};
}

}  // namespace qm::store
