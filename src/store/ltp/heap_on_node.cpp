// Heap-on-node pages, allocations and the BTree-on-heap ([MS-PST] 2.3.1, 2.3.2).
#include "store/ltp/heap_on_node.h"

#include <unordered_set>

namespace qm::store {

namespace {

// `HNHDR`: ibHnpm (2), bSig (1), bClientSig (1), hidUserRoot (4), rgbFillLevel (4).
// Only the first eight bytes are used.
constexpr std::size_t kHeapHeaderUsed = 8;

// Index levels deeper than this do not occur: a level holds hundreds of
// records, so three levels already cover more than any heap can store.
constexpr std::uint8_t kMaxBthLevels = 8;

}  // namespace

std::optional<Bytes> SubnodeMap::subnodeData(disk::NodeId id, std::uint32_t) const {
  auto it = entries.find(id);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

HeapOnNode::HeapOnNode(std::vector<Bytes> pages) : m_pages(std::move(pages)) {
  for (const auto& p : m_pages) m_byteCount += p.size();
}

std::optional<HeapOnNode> HeapOnNode::open(std::vector<Bytes> pages) {
  if (pages.empty() || pages[0].size() < kHeapHeaderUsed || pages[0][2] != kHeapSignature) return std::nullopt;
  HeapOnNode heap(std::move(pages));
  heap.m_clientSignature = heap.m_pages[0][3];
  heap.m_userRoot = Hnid{loadLe32(heap.m_pages[0].data() + 4)};
  return heap;
}

std::optional<ByteView> HeapOnNode::allocation(Hnid hid) const {
  if (!hid.isHeapId() || hid.allocIndex() == 0 || hid.pageIndex() >= m_pages.size()) return std::nullopt;
  const ByteView page(m_pages[hid.pageIndex()]);
  // `HNPAGEMAP` at ibHnpm: cAlloc (2), cFree (2), rgibAlloc[cAlloc + 1].
  const auto mapOffset = readLe16(page, 0);
  if (!mapOffset) return std::nullopt;
  const auto allocCount = readLe16(page, *mapOffset);
  if (!allocCount || hid.allocIndex() > *allocCount) return std::nullopt;
  const std::size_t entry = std::size_t{*mapOffset} + 4 + 2 * (std::size_t{hid.allocIndex()} - 1);
  const auto start = readLe16(page, entry);
  const auto end = readLe16(page, entry + 2);
  // Allocations lie between the page header and the page map.
  if (!start || !end || *start > *end || *end > *mapOffset) return std::nullopt;
  return page.subspan(*start, *end - *start);
}

std::optional<HnidBytes> resolveHnid(const HeapOnNode& heap, Hnid hnid, const SubnodeSource* subnodes,
                                     std::uint32_t unitSize) {
  if (hnid.isHeapId()) {
    if (auto alloc = heap.allocation(hnid)) return HnidBytes(*alloc);
    return std::nullopt;
  }
  if (!subnodes) return std::nullopt;
  if (auto data = subnodes->subnodeData(hnid.subnodeId(), unitSize)) return HnidBytes(std::move(*data));
  return std::nullopt;
}

std::optional<BthHeader> decodeBthHeader(ByteView bytes) {
  if (bytes.size() < kBthHeaderSize) return std::nullopt;
  BthHeader h;
  h.bType = bytes[0];
  h.cbKey = bytes[1];
  h.cbEnt = bytes[2];
  h.bIdxLevels = bytes[3];
  h.hidRoot = Hnid{loadLe32(bytes.data() + 4)};
  return h;
}

std::optional<BthRecords> readBthRecords(const HeapOnNode& heap, Hnid header) {
  const auto headerBytes = heap.allocation(header);
  if (!headerBytes) return std::nullopt;
  const auto h = decodeBthHeader(*headerBytes);
  if (!h || h->bType != kBthType || h->cbKey == 0 || h->cbEnt == 0 || h->bIdxLevels > kMaxBthLevels)
    return std::nullopt;

  BthRecords out{*h, {}};
  if (h->hidRoot.value == 0) return out;

  // Depth-first over the index levels; an intermediate record is a key and the
  // HID of the next level's allocation.
  struct Pending {
    Hnid hid;
    std::uint8_t level;
  };
  std::vector<Pending> stack{{h->hidRoot, h->bIdxLevels}};
  std::unordered_set<std::uint32_t> visited;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (!visited.insert(at.hid.value).second) return std::nullopt;
    const auto bytes = heap.allocation(at.hid);
    if (!bytes) return std::nullopt;
    if (at.level == 0) {
      const std::size_t width = std::size_t{h->cbKey} + h->cbEnt;
      for (std::size_t off = 0; off + width <= bytes->size(); off += width)
        out.records.push_back(bytes->subspan(off, width));
      continue;
    }
    const std::size_t width = std::size_t{h->cbKey} + 4;
    std::vector<Pending> children;
    for (std::size_t off = 0; off + width <= bytes->size(); off += width)
      children.push_back({Hnid{loadLe32(bytes->data() + off + h->cbKey)}, static_cast<std::uint8_t>(at.level - 1)});
    // Pushed in reverse so that the leaves come out in key order.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

}  // namespace qm::store
