// Property contexts ([MS-PST] 2.3.3).
#include "store/ltp/property_context.h"

#include "store/ltp/heap_values.h"

namespace qm::store {

namespace {
// PC BTH records: wPropId (2) key; wPropType (2) and dwValueHnid (4) data.
constexpr std::uint8_t kPcKeySize = 2, kPcDataSize = 6;
}  // namespace

std::optional<PropertyRow> parsePropertyContext(const HeapOnNode& heap, const SubnodeSource* subnodes,
                                                const NamedPropertyMap* names, std::uint32_t leaveTag,
                                                std::optional<disk::NodeId>* leftIn) {
  if (heap.clientSignature() != kClientPropertyContext) return std::nullopt;
  const auto bth = readBthRecords(heap, heap.userRoot());
  if (!bth || bth->header.cbKey != kPcKeySize || bth->header.cbEnt != kPcDataSize) return std::nullopt;

  HeapValueReader reader(heap, subnodes, names);
  if (leftIn) reader.leaveInSubnode(leaveTag, leftIn);
  PropertyRow row;
  row.values.reserve(bth->records.size());
  for (ByteView rec : bth->records) {
    const std::uint16_t id = loadLe16(rec.data());
    const auto type = static_cast<PropType>(loadLe16(rec.data() + 2));
    const ByteView value = rec.subspan(4, 4);
    // Fixed values of up to four bytes are held in the record itself; all
    // others by HNID.
    const std::size_t inPlace = inPlaceValueSize(type);
    const bool isInline = inPlace != 0 && inPlace <= 4;
    auto v =
        isInline ? reader.inlineValue(id, type, value) : reader.referencedValue(id, type, Hnid{loadLe32(value.data())});
    if (v) row.values.push_back(std::move(*v));
  }
  return row;
}

}  // namespace qm::store
