// Property contexts ([MS-PST] 2.3.3).
#include "store/ltp/property_context.h"

#include "store/ltp/heap_values.h"

namespace qm::store {

// Key then data: wPropId at offset 0, wPropType at 2 and dwValueHnid at 4, all little-endian;
// `record` must hold all eight bytes.
PcRecord decodePcRecord(ByteView record) {
  return {loadLe16(record.data()), static_cast<PropType>(loadLe16(record.data() + 2)), loadLe32(record.data() + 4)};
}

// Same layout as decodePcRecord reads, so decoding these eight appended bytes gives `record` back.
void appendPcRecord(const PcRecord& record, Bytes& out) {
  appendLe16(out, record.id);
  appendLe16(out, code(record.type));
  appendLe32(out, record.value);
}

std::optional<PropertyRow> parsePropertyContext(const HeapOnNode& heap, const SubnodeSource* subnodes,
                                                const NamedPropertyMap* names, std::uint32_t leaveTag,
                                                std::optional<disk::NodeId>* leftIn) {
  if (heap.clientSignature() != kClientPropertyContext) return std::nullopt;
  const auto bth = readBthRecords(heap, heap.userRoot());
  // Any other key or data size means the records are not PC records, so nothing is read.
  if (!bth || bth->header.cbKey != kPcKeySize || bth->header.cbEnt != kPcDataSize) return std::nullopt;

  HeapValueReader reader(heap, subnodes, names);
  if (leftIn) reader.leaveInSubnode(leaveTag, leftIn);
  PropertyRow row;
  row.values.reserve(bth->records.size());
  for (ByteView rec : bth->records) {
    const PcRecord r = decodePcRecord(rec);
    // Small fixed values (Int16, Int32, Float, Error, Boolean) are read from the record's last
    // four bytes; every other type goes through its HNID.
    auto v = pcValueInRecord(r.type) ? reader.inlineValue(r.id, r.type, rec.subspan(4, 4))
                                     : reader.referencedValue(r.id, r.type, Hnid{r.value});
    if (v) row.values.push_back(std::move(*v));
  }
  return row;
}

}  // namespace qm::store
