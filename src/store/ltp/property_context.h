// `PC`: the property context of [MS-PST] 2.3.3, a BTree-on-heap of 8-byte
// records (property id, type, value or HNID) whose values live inline, in the
// heap or in subnodes.
#pragma once

#include <optional>

#include "store/ltp/heap_on_node.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_row.h"

namespace qm::store {

// A PC's BTH record: wPropId (2) key; wPropType (2) and dwValueHnid (4) data.
inline constexpr std::uint8_t kPcKeySize = 2, kPcDataSize = 6;
struct PcRecord {
  std::uint16_t id = 0;
  PropType type{};
  // The value itself for the types pcValueInRecord() names (little-endian,
  // zero-padded), else the HNID of the value.
  std::uint32_t value = 0;
  friend bool operator==(const PcRecord&, const PcRecord&) = default;
};
// `record` holds kPcKeySize + kPcDataSize bytes.
PcRecord decodePcRecord(ByteView record);
void appendPcRecord(const PcRecord& record, Bytes& out);

// Fixed-size values of four bytes or less are held in the record itself; all
// others by HNID.
inline bool pcValueInRecord(PropType type) {
  const std::size_t size = inPlaceValueSize(type);
  return size != 0 && size <= 4;
}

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
