// Turning the records of a property context and the cells of a table context
// into PropertyValues: inline values, values kept by HNID in the heap or in a
// subnode, and the names of named properties.  Shared by the two parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "store/ltp/heap_on_node.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_row.h"

namespace qm::store {

class HeapValueReader {
 public:
  HeapValueReader(const HeapOnNode& heap, const SubnodeSource* subnodes, const NamedPropertyMap* names);

  // A value kept inline: `bytes` are the record's 4-byte value (property
  // context) or the cell (table context); the type's own width is taken from
  // their start.  nullopt when they are too short or the named id is unknown.
  std::optional<PropertyValue> inlineValue(std::uint16_t id, PropType type, ByteView bytes);
  // A value kept by reference.  HNID 0 is an empty value.  nullopt when the
  // reference resolves to nothing, a fixed-size value has the wrong size, the
  // named id is unknown, or the values already read exceed what the heap and
  // its subnodes could hold (a damaged heap that refers to one large value
  // from many places).
  std::optional<PropertyValue> referencedValue(std::uint16_t id, PropType type, Hnid hnid);

  // The value with this tag is not read when it is kept in a subnode: the
  // subnode's id goes to `subnode` instead, and the value is left out.
  void leaveInSubnode(std::uint32_t tag, std::optional<disk::NodeId>* subnode) {
    m_leaveTag = tag;
    m_leftIn = subnode;
  }

 private:
  std::optional<PropertyValue> start(std::uint16_t id, PropType type) const;
  std::optional<ByteView> subnode(disk::NodeId nid);
  bool take(std::size_t bytes);

  const HeapOnNode& m_heap;
  const SubnodeSource* m_subnodes;
  const NamedPropertyMap* m_names;
  std::unordered_map<disk::NodeId, std::optional<Bytes>> m_subnodeCache;
  std::size_t m_budget;
  std::uint32_t m_leaveTag = 0;
  std::optional<disk::NodeId>* m_leftIn = nullptr;
};

}  // namespace qm::store
