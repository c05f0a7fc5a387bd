// Subnodes of one node, written as they are made.
#include "mailstore/pst/subnode_list.h"

#include <algorithm>

namespace qm::mailstore::pst {

std::uint32_t SubnodeList::newNid(NidType nidType) const {
  return static_cast<std::uint32_t>(m_ndb->allocateNid(nidType));
}

std::uint32_t SubnodeList::addData(NidType nidType, ByteView data) {
  const auto nid = newNid(nidType);
  m_refs.push_back(SubnodeRef{nid, m_ndb->writeData(data), 0});
  return nid;
}

std::uint64_t SubnodeList::write() const {
  if (m_refs.empty()) return 0;
  auto sorted = m_refs;
  std::sort(sorted.begin(), sorted.end(), [](const SubnodeRef& a, const SubnodeRef& b) { return a.nid < b.nid; });
  return m_ndb->writeSubnodes(sorted);
}

}  // namespace qm::mailstore::pst
