// `PC`: the property context of [MS-PST] 2.3.3, a BTree-on-heap of 8-byte
// records (property id, type, value or HNID) whose values live inline, in the
// heap or in subnodes.
#pragma once

#include <optional>

#include "store/ltp/heap_on_node.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_row.h"

namespace qm::store {

// The properties of a heap whose client signature is bTypePC, in record order.
// nullopt when the heap is not a property context or its BTH cannot be read
// (wrong header, key size other than 2, data size other than 6).  A record
// whose value cannot be read, whose type is unknown, or whose named id
// (0x8000 and above) `names` does not resolve is left out; the row has no
// empty slots.  `subnodes` and `names` may be nullptr.
// With `leftIn`, a value of the tag `leaveTag` kept in a subnode is not read:
// its subnode id goes to `leftIn` (see HeapValueReader::leaveInSubnode).
std::optional<PropertyRow> parsePropertyContext(const HeapOnNode& heap, const SubnodeSource* subnodes,
                                                const NamedPropertyMap* names, std::uint32_t leaveTag = 0,
                                                std::optional<disk::NodeId>* leftIn = nullptr);

}  // namespace qm::store
