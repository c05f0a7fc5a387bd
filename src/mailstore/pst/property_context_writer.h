// `PC` (property context) builder ([MS-PST] 2.3.3): a BTH of (wPropId ->
// wPropType, dwValueHnid) on a heap with bClientSig 0xBC.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "mailstore/property.h"
#include "mailstore/pst/heap_writer.h"
#include "mailstore/pst/subnode_list.h"
#include "store/ltp/property_row.h"

namespace qm::mailstore::pst {

// A property as it is stored: its id (named ids already mapped), its stored
// type and its value bytes (fixed-size values little-endian, text already in
// the store's encoding, multi-valued values in their [MS-PST] 2.3.3.4 form,
// a PtypObject as its subnode id and size).
struct StoredProperty {
  std::uint16_t id = 0;
  PropType type{};
  Bytes data;
  // Set when the value was already written as a subnode of the node: the
  // subnode's id, and `data` stays empty.
  NodeId subnode{};
};

// A value of a typed tag, stored with the tag's type.
inline StoredProperty storedValue(PropTag tag, Bytes data) { return {tag.id, tag.type, std::move(data)}; }
// A value of a typed tag already written as the subnode `nid` of the node.
inline StoredProperty storedSubnode(PropTag tag, NodeId nid) { return {tag.id, tag.type, {}, nid}; }

// Builds the node data of a PC.  Values over kMaxHeapItem bytes become
// subnodes of `subnodes`.  Properties are sorted by id; duplicates keep the
// last.
Bytes buildPropertyContext(std::vector<StoredProperty> props, SubnodeList& subnodes, std::size_t pageCapacity);

// Stores one variable-size value: 0 when empty, a heap id when small, else a
// subnode id.
std::uint32_t storeHeapValue(HeapWriter& heap, SubnodeList& subnodes, ByteView value);

}  // namespace qm::mailstore::pst
