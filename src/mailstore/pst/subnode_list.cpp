// Subnodes of one node, written as they are made.
#include "mailstore/pst/subnode_list.h"

#include <algorithm>
#include <stdexcept>

namespace qm::mailstore::pst {

// A default-constructed list has no node database and throws here, so any call that writes or
// allocates fails on such a list.
NdbWriter& SubnodeList::ndb() const {
  if (!m_ndb) throw std::logic_error("this heap takes no subnodes");
  return *m_ndb;
}

NodeId SubnodeList::newNid(NidType nidType) const { return ndb().allocateNid(nidType); }

// The data is written at once and only the reference is kept, with no subnodes of its own.
NodeId SubnodeList::addData(NidType nidType, ByteView data) {
  const auto nid = newNid(nidType);
  m_refs.push_back(SubnodeRef{nid, ndb().writeData(data), {}});
  return nid;
}

// Sorts a copy by node id, so refs() keeps insertion order. An empty list returns 0 without
// touching the node database.
BlockId SubnodeList::write() const {
  if (m_refs.empty()) return {};
  auto sorted = m_refs;
  std::sort(sorted.begin(), sorted.end(), [](const SubnodeRef& a, const SubnodeRef& b) { return a.nid < b.nid; });
  return ndb().writeSubnodes(sorted);
}

}  // namespace qm::mailstore::pst
