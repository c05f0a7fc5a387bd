// `BTHHEADER` and the leaf and intermediate records of a BTH.
#include "mailstore/pst/bth_writer.h"

#include <algorithm>
#include <stdexcept>

namespace qm::mailstore::pst {

namespace {

bool keyLess(const Bytes& a, const Bytes& b) {
  // Keys are little-endian numbers of equal width: compare from the top byte.
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

}  // namespace

void sortBthRecords(std::vector<BthRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const BthRecord& a, const BthRecord& b) { return keyLess(a.key, b.key); });
}

HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt,
                  const std::vector<BthRecord>& records) {
  return writeBTree(heap, cbKey, cbEnt, records.size(), [&](std::size_t i, Bytes& out) {
    if (records[i].key.size() != cbKey || records[i].data.size() != cbEnt)
      throw std::invalid_argument("BTH record of the wrong size");
    out.insert(out.end(), records[i].key.begin(), records[i].key.end());
    out.insert(out.end(), records[i].data.begin(), records[i].data.end());
  });
}

HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt, std::size_t count,
                  const std::function<void(std::size_t, Bytes&)>& append) {
  std::uint8_t levels = 0;
  HeapId root;
  if (count > 0) {
    // One level of nodes: (first key, heap id) of each item written.
    std::vector<std::pair<Bytes, HeapId>> level;
    const std::size_t record = static_cast<std::size_t>(cbKey) + cbEnt;
    const std::size_t perLeaf = kMaxHeapItem / record;
    Bytes item;
    for (std::size_t i = 0; i < count; i += perLeaf) {
      item.clear();
      for (std::size_t j = i; j < std::min(count, i + perLeaf); ++j) {
        append(j, item);
        if (item.size() != (j - i + 1) * record) throw std::invalid_argument("BTH record of the wrong size");
      }
      level.emplace_back(Bytes(item.begin(), item.begin() + cbKey), heap.allocate(item));
    }
    const std::size_t perIndex = kMaxHeapItem / (cbKey + 4u);
    while (level.size() > 1) {
      std::vector<std::pair<Bytes, HeapId>> up;
      for (std::size_t i = 0; i < level.size(); i += perIndex) {
        Bytes node;
        for (std::size_t j = i; j < std::min(level.size(), i + perIndex); ++j) {
          node.insert(node.end(), level[j].first.begin(), level[j].first.end());
          appendLe32(node, level[j].second.value);
        }
        up.emplace_back(level[i].first, heap.allocate(node));
      }
      level = std::move(up);
      ++levels;
    }
    root = level.front().second;
  }
  Bytes header{kClientSigTree, cbKey, cbEnt, levels};
  appendLe32(header, root.value);
  return heap.allocate(header);
}

}  // namespace qm::mailstore::pst
