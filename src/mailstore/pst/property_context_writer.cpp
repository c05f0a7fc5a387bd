// `PC` BTH records and their values.
#include "mailstore/pst/property_context_writer.h"

#include <algorithm>
#include <iterator>

#include "mailstore/pst/bth_writer.h"
#include "store/ltp/property_context.h"

namespace qm::mailstore::pst {

std::uint32_t storeHeapValue(HeapWriter& heap, SubnodeList& subnodes, ByteView value) {
  if (value.empty()) return 0;
  if (value.size() <= kMaxHeapItem) return heap.allocate(value).value;
  return static_cast<std::uint32_t>(subnodes.addData(NidType::Ltp, value).value());  // the subnode's id is the HNID
}

Bytes buildPropertyContext(std::vector<StoredProperty> props, SubnodeList& subnodes, std::size_t pageCapacity) {
  // Sorted by id, the last of equal ids kept: keys of id and position are
  // sorted, and the properties stay where they are.
  std::vector<std::uint64_t> order(props.size());
  for (std::size_t i = 0; i < props.size(); ++i) order[i] = std::uint64_t{props[i].id} << 32 | i;
  std::sort(order.begin(), order.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (i + 1 == order.size() || (order[i + 1] >> 32) != (order[i] >> 32)) order[kept++] = order[i];
  order.resize(kept);

  // The values go to the heap first, then the tree's nodes, the records laid
  // out in one buffer.
  constexpr std::size_t kRecord = store::kPcKeySize + store::kPcDataSize;
  HeapWriter heap(store::kClientPropertyContext, pageCapacity);
  Bytes records;
  records.reserve(order.size() * kRecord);
  for (const std::uint64_t key : order) {
    const StoredProperty& p = props[static_cast<std::size_t>(key & 0xFFFFFFFF)];
    std::uint32_t value = 0;
    if (p.subnode) {
      value = static_cast<std::uint32_t>(p.subnode.value());  // the subnode's id is the HNID
    } else if (store::pcValueInRecord(p.type)) {
      for (std::size_t i = 0; i < std::min<std::size_t>(4, p.data.size()); ++i)
        value |= static_cast<std::uint32_t>(p.data[i]) << (8 * i);
    } else {
      value = storeHeapValue(heap, subnodes, p.data);
    }
    store::appendPcRecord({p.id, p.type, value}, records);
  }
  heap.setUserRoot(
      writeBTree(heap, store::kPcKeySize, store::kPcDataSize, order.size(), [&](std::size_t i, Bytes& record) {
        record.insert(record.end(), records.begin() + static_cast<std::ptrdiff_t>(i * kRecord),
                      records.begin() + static_cast<std::ptrdiff_t>((i + 1) * kRecord));
      }));
  return heap.finish();
}

}  // namespace qm::mailstore::pst
