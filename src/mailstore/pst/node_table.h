// The writer's table of the nodes of the store: for each node id, its data
// block, its subnode block and its parent.  The node B-tree is written from
// it, in ascending node id order, when the store closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace qm::mailstore::pst {

struct NodeEntry {
  std::uint64_t dataBid = 0;
  std::uint64_t subnodeBid = 0;
  std::uint32_t parentNid = 0;
  friend bool operator==(const NodeEntry&, const NodeEntry&) = default;
};

class NodeTable {
 public:
  std::optional<NodeEntry> find(std::uint32_t nid) const;
  // Adds the node or replaces its entry.
  void put(std::uint32_t nid, const NodeEntry& entry) { m_nodes[nid] = entry; }
  // False when there was no such node.
  bool remove(std::uint32_t nid) { return m_nodes.erase(nid) > 0; }
  std::size_t size() const { return m_nodes.size(); }

  // Walks the nodes in ascending id order.  The table must not change while
  // a cursor is in use.
  class Cursor {
   public:
    explicit Cursor(const NodeTable& table) : m_it(table.m_nodes.begin()), m_end(table.m_nodes.end()) {}
    bool next(std::uint32_t& nid, NodeEntry& entry) {
      if (m_it == m_end) return false;
      nid = m_it->first;
      entry = m_it->second;
      ++m_it;
      return true;
    }

   private:
    std::map<std::uint32_t, NodeEntry>::const_iterator m_it, m_end;
  };
  Cursor cursor() const { return Cursor(*this); }

 private:
  std::map<std::uint32_t, NodeEntry> m_nodes;
};

inline std::optional<NodeEntry> NodeTable::find(std::uint32_t nid) const {
  auto it = m_nodes.find(nid);
  if (it == m_nodes.end()) return std::nullopt;
  return it->second;
}

}  // namespace qm::mailstore::pst
