// The subnodes one node collects while its heap is built: large property
// values, row matrices, recipient and attachment tables, attachment objects.
// Their data is written to the node database at once; only the references
// are kept until the node itself is stored.
#pragma once

#include <cstdint>
#include <vector>

#include "mailstore/pst/ndb_writer.h"
#include "store/ndb/disk/ids.h"

namespace qm::mailstore::pst {

using store::disk::NidType;

class SubnodeList {
 public:
  explicit SubnodeList(NdbWriter& ndb) : m_ndb(&ndb) {}
  // A list that takes no subnodes, for a heap built away from the node
  // database (on another thread, ahead of writing): making a subnode throws
  // std::logic_error.
  SubnodeList() = default;

  NdbWriter& ndb() const;
  // Writes `data` as a new subnode of the given type; returns its node id.
  NodeId addData(NidType nidType, ByteView data);
  // Adds a subnode written by the caller (with its own subnodes).
  void add(const SubnodeRef& ref) { m_refs.push_back(ref); }
  NodeId newNid(NidType nidType) const;

  bool empty() const { return m_refs.empty(); }
  const std::vector<SubnodeRef>& refs() const { return m_refs; }
  // Writes the subnode tree; no id (0) when there are none.
  BlockId write() const;

 private:
  NdbWriter* m_ndb = nullptr;
  std::vector<SubnodeRef> m_refs;
};

}  // namespace qm::mailstore::pst
