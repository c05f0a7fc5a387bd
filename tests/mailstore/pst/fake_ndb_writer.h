// An in-memory node database for tests of the layers above it: records every
// data stream, subnode list and node, and counts block references.
#pragma once

#include <map>
#include <stdexcept>

#include "mailstore/pst/heap_writer.h"
#include "mailstore/pst/ndb_writer.h"

namespace qm::test {

// Keeps every block in maps keyed by block ids from one counter, with no file behind it; putNode,
// findNode and removeNode work on a node map, and close only stops further putNode calls.
class FakeNdbWriter : public mailstore::pst::NdbWriter {
 public:
  using BlockId = store::disk::BlockId;
  using NodeId = store::disk::NodeId;
  struct Node {
    BlockId dataBid;
    BlockId subnodeBid;
    NodeId parent;
  };

  explicit FakeNdbWriter(store::LayoutKind kind = store::LayoutKind::Unicode) : m_layout(&store::Layout::of(kind)) {}

  const store::Layout& layout() const override { return *m_layout; }
  // Each call stores its own copy under a new id with one reference; m_size counts only bytes
  // given here, so committedSize leaves out trees and subnode lists.
  BlockId writeData(ByteView data) override {
    const auto bid = nextBid();
    m_data[bid] = Bytes(data.begin(), data.end());
    m_refs[bid] = 1;
    m_size += data.size();
    return bid;
  }
  // One block is returned as is; more are joined into one new entry so data(bid) shows the whole
  // stream, e.g. blocks of 3 and 5 bytes with totalSize 9 throw. Unknown ids throw from at().
  BlockId writeDataTree(const std::vector<BlockId>& blocks, std::uint64_t totalSize) override {
    if (blocks.size() == 1) return blocks.front();
    Bytes joined;
    for (auto bid : blocks) joined.insert(joined.end(), m_data.at(bid).begin(), m_data.at(bid).end());
    if (joined.size() != totalSize) throw std::logic_error("data tree size differs from its blocks");
    const auto bid = nextBid();
    m_data[bid] = std::move(joined);
    m_refs[bid] = 1;
    return bid;
  }
  BlockId writeSubnodes(const std::vector<mailstore::pst::SubnodeRef>& subnodes) override {
    // An empty list gives the default id, which subnodes() below reads as no subnodes.
    if (subnodes.empty()) return {};
    const BlockId bid{nextBid().value() | store::disk::kInternalBid};
    m_subnodes[bid] = subnodes;
    m_refs[bid] = 1;
    return bid;
  }
  // Only decrements the count; the block's bytes stay readable.
  void releaseBlock(BlockId bid) override { --m_refs.at(bid); }
  void putNode(NodeId nid, BlockId dataBid, BlockId subnodeBid, NodeId parentNid) override {
    if (m_closed) throw std::logic_error("node after close");
    m_nodes[nid] = Node{dataBid, subnodeBid, parentNid};
  }
  void removeNode(NodeId nid) override { m_nodes.erase(nid); }
  std::optional<mailstore::pst::NodeInfo> findNode(NodeId nid) const override {
    auto it = m_nodes.find(nid);
    if (it == m_nodes.end()) return std::nullopt;
    return mailstore::pst::NodeInfo{it->second.dataBid, it->second.subnodeBid, it->second.parent};
  }
  std::unique_ptr<store::StoreIndex> snapshot() override {
    throw std::logic_error("the fake keeps no file to read back");
  }
  NodeId allocateNid(store::disk::NidType nidType) override {
    auto& counter = m_counters[nidType];
    // A type's counter starts at 0x10000 for message types and 0x400 for others and is raised
    // before use, so the first message id uses 0x10001.
    if (counter == 0) counter = store::disk::isMessage(nidType) ? 0x10000 : 0x400;
    return NodeId::of(nidType, ++counter);
  }
  std::uint64_t maxBlockData() const override { return mailstore::pst::blockCapacity(*m_layout); }
  void setDamage(const mailstore::pst::NdbDamage&) override {}
  std::uint64_t committedSize() const override { return m_size; }
  void close() override { m_closed = true; }

  bool closed() const { return m_closed; }
  const std::map<NodeId, Node>& nodes() const { return m_nodes; }
  const Bytes& data(BlockId bid) const { return m_data.at(bid); }
  const std::vector<mailstore::pst::SubnodeRef>& subnodes(BlockId bid) const {
    static const std::vector<mailstore::pst::SubnodeRef> none;
    return bid ? m_subnodes.at(bid) : none;
  }

 private:
  // Ids advance by 4 from 0: 4, 8, 12; a subnode block also takes one and adds the internal bit.
  BlockId nextBid() { return BlockId{m_bid += 4}; }

  const store::Layout* m_layout;
  std::uint64_t m_bid = 0;
  std::uint64_t m_size = 0;
  bool m_closed = false;
  std::map<BlockId, Bytes> m_data;
  std::map<BlockId, std::vector<mailstore::pst::SubnodeRef>> m_subnodes;
  std::map<BlockId, int> m_refs;
  std::map<NodeId, Node> m_nodes;
  std::map<store::disk::NidType, std::uint32_t> m_counters;
};

}  // namespace qm::test
