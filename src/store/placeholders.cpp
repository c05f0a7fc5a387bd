// Temporary definitions so that every branch links while the index builders,
// the probe and the node reader are written in parallel.  Each is removed when
// its real implementation lands.
#include "store/btree_index.h"
#include "store/node_reader.h"

namespace qm::store {

#ifndef QM_HAVE_BTREE_INDEX
std::unique_ptr<StoreIndex> loadBTreeIndex(const StoreFile&, const Layout&, ScanSink*) { return nullptr; }
NodeData NodeReader::readData(const BlockRef&) const { return {{}, false}; }
NodeData NodeReader::readNodeData(const NodeRecord&) const { return {{}, false}; }
std::vector<SubnodeEntry> NodeReader::readSubnodes(const BlockRef&) const { return {}; }
std::vector<SubnodeEntry> NodeReader::readSubnodes(const NodeRecord&) const { return {}; }
std::optional<SubnodeEntry> NodeReader::findSubnode(const BlockRef&, std::uint32_t) const { return std::nullopt; }
NodeData NodeReader::readSubnodeData(const SubnodeEntry&, std::uint32_t) const { return {{}, false}; }
#endif

}  // namespace qm::store
