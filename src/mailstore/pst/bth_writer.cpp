// `BTHHEADER` and the leaf and intermediate records of a BTH.
#include "mailstore/pst/bth_writer.h"

#include <algorithm>
#include <stdexcept>

namespace qm::mailstore::pst {

namespace {

bool keyLess(ByteView a, ByteView b) {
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

HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt, const std::vector<BthRecord>& records) {
  return writeBTree(heap, cbKey, cbEnt, records.size(), [&](std::size_t i, Bytes& out) {
    if (records[i].key.size() != cbKey || records[i].data.size() != cbEnt)
      throw std::invalid_argument("BTH record of the wrong size");
    out.insert(out.end(), records[i].key.begin(), records[i].key.end());
    out.insert(out.end(), records[i].data.begin(), records[i].data.end());
  });
}

HeapId writeBTree(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt, std::size_t count,
                  const std::function<void(std::size_t, Bytes&)>& append) {
  BthBuilder tree(heap, cbKey, cbEnt);
  Bytes record;
  for (std::size_t i = 0; i < count; ++i) {
    record.clear();
    append(i, record);
    tree.add(record);
  }
  return tree.finish();
}

BthBuilder::BthBuilder(HeapWriter& heap, std::uint8_t cbKey, std::uint8_t cbEnt)
    : m_heap(heap), m_cbKey(cbKey), m_cbEnt(cbEnt), m_levels(1) {}

void BthBuilder::add(ByteView record) {
  if (record.size() != std::size_t{m_cbKey} + m_cbEnt) throw std::invalid_argument("BTH record of the wrong size");
  const ByteView key = record.first(m_cbKey);
  if (!m_lastKey.empty() && keyLess(key, m_lastKey)) throw std::invalid_argument("BTH records out of key order");
  m_lastKey.assign(key.begin(), key.end());
  put(0, record);
}

void BthBuilder::put(std::size_t level, ByteView entry) {
  // Leaves hold whole records, index nodes (key, HID) pairs; each node is one
  // heap item.
  const std::size_t width = level ? m_cbKey + 4u : std::size_t{m_cbKey} + m_cbEnt;
  const std::size_t most = kMaxHeapItem / width * width;
  if (m_levels[level].node.size() + width > most) writeNode(level);  // may add a level
  Bytes& node = m_levels[level].node;
  if (node.empty()) node.reserve(most);  // filled to that, or to the end of the records
  node.insert(node.end(), entry.begin(), entry.end());
}

void BthBuilder::writeNode(std::size_t level) {
  Bytes node = std::move(m_levels[level].node);
  m_levels[level].node.clear();
  m_levels[level].written = true;
  Bytes entry(node.begin(), node.begin() + m_cbKey);
  appendLe32(entry, m_heap.allocate(node).value);
  if (level + 1 == m_levels.size()) m_levels.emplace_back();
  put(level + 1, entry);
}

HeapId BthBuilder::finish() {
  HeapId root;
  std::uint8_t levels = 0;
  if (!m_levels[0].node.empty()) {
    // Close the open nodes from the leaves up; the first level that never
    // wrote a node and has no level above holds the root.
    for (std::size_t level = 0;; ++level) {
      if (level + 1 == m_levels.size() && !m_levels[level].written) {
        root = m_heap.allocate(m_levels[level].node);
        levels = static_cast<std::uint8_t>(level);
        break;
      }
      if (!m_levels[level].node.empty()) writeNode(level);
    }
  }
  const Bytes header = store::encodeBthHeader({store::kBthType, m_cbKey, m_cbEnt, levels, store::Hnid{root.value}});
  m_levels.assign(1, Level{});
  m_lastKey.clear();
  return m_heap.allocate(header);
}

}  // namespace qm::mailstore::pst
