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
  std::uint8_t levels = 0;
  HeapId root;
  if (!records.empty()) {
    // One level of nodes: (first key, heap id) of each item written.
    std::vector<std::pair<Bytes, HeapId>> level;
    const std::size_t perLeaf = kMaxHeapItem / (cbKey + cbEnt);
    for (std::size_t i = 0; i < records.size(); i += perLeaf) {
      Bytes item;
      for (std::size_t j = i; j < std::min(records.size(), i + perLeaf); ++j) {
        if (records[j].key.size() != cbKey || records[j].data.size() != cbEnt)
          throw std::invalid_argument("BTH record of the wrong size");
        item.insert(item.end(), records[j].key.begin(), records[j].key.end());
        item.insert(item.end(), records[j].data.begin(), records[j].data.end());
      }
      level.emplace_back(records[i].key, heap.allocate(item));
    }
    const std::size_t perIndex = kMaxHeapItem / (cbKey + 4u);
    while (level.size() > 1) {
      std::vector<std::pair<Bytes, HeapId>> up;
      for (std::size_t i = 0; i < level.size(); i += perIndex) {
        Bytes item;
        for (std::size_t j = i; j < std::min(level.size(), i + perIndex); ++j) {
          item.insert(item.end(), level[j].first.begin(), level[j].first.end());
          appendLe32(item, level[j].second.value);
        }
        up.emplace_back(level[i].first, heap.allocate(item));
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
