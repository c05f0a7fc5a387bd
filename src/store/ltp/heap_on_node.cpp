// Heap-on-node pages, allocations and the BTree-on-heap ([MS-PST] 2.3.1, 2.3.2).
#include "store/ltp/heap_on_node.h"

#include <algorithm>
#include <unordered_set>

namespace qm::store {

namespace {

// `HNHDR`: ibHnpm (2), bSig (1), bClientSig (1), hidUserRoot (4), rgbFillLevel (4).
// A reader uses the first eight bytes.
constexpr std::size_t kHeapHeaderUsed = 8;

// Index levels deeper than this do not occur: a level holds hundreds of
// records, so three levels already cover more than any heap can store.
constexpr std::uint8_t kMaxBthLevels = 8;

}  // namespace

// unitSize is ignored. The stored bytes of the entry are returned whole.
std::optional<Bytes> SubnodeMap::subnodeData(disk::NodeId id, std::uint32_t) const {
  auto it = entries.find(id);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

HeapOnNode::HeapOnNode(std::vector<Bytes> pages) : m_pages(std::move(pages)) {
  for (const auto& p : m_pages) m_byteCount += p.size();
}

std::optional<HeapHeader> decodeHeapHeader(ByteView page) {
  if (page.size() < kHeapHeaderUsed) return std::nullopt;
  HeapHeader h;
  h.ibHnpm = loadLe16(page.data());
  h.bSig = page[2];
  h.bClientSig = page[3];
  h.hidUserRoot = Hnid{loadLe32(page.data() + 4)};
  // rgbFillLevel is filled only when the page holds the whole header; otherwise it keeps its
  // default.
  if (page.size() >= kHeapHeaderSize) std::copy_n(page.data() + kHeapHeaderUsed, 4, h.rgbFillLevel.begin());
  return h;
}

void encodeHeapHeader(const HeapHeader& header, std::span<std::uint8_t, kHeapHeaderSize> page) {
  storeLe16(page.data(), header.ibHnpm);
  page[2] = header.bSig;
  page[3] = header.bClientSig;
  storeLe32(page.data() + 4, header.hidUserRoot.value);
  std::copy(header.rgbFillLevel.begin(), header.rgbFillLevel.end(), page.begin() + kHeapHeaderUsed);
}

std::optional<HeapBitmapHeader> decodeHeapBitmapHeader(ByteView page) {
  if (page.size() < kHeapBitmapHeaderSize) return std::nullopt;
  HeapBitmapHeader h;
  h.ibHnpm = loadLe16(page.data());
  std::copy_n(page.data() + 2, h.rgbFillLevel.size(), h.rgbFillLevel.begin());
  return h;
}

void encodeHeapBitmapHeader(const HeapBitmapHeader& header, std::span<std::uint8_t, kHeapBitmapHeaderSize> page) {
  storeLe16(page.data(), header.ibHnpm);
  std::copy(header.rgbFillLevel.begin(), header.rgbFillLevel.end(), page.begin() + 2);
}

// Allocation indices start at 1. Allocation i spans offsets i-1 to i, so with offsets [12, 20, 36]
// allocation 2 spans bytes 20 to 36.
std::optional<std::pair<std::uint16_t, std::uint16_t>> HeapPageMap::bounds(std::size_t index) const {
  if (index == 0 || index > cAlloc) return std::nullopt;
  const auto start = readLe16(offsets, 2 * (index - 1));
  const auto end = readLe16(offsets, 2 * index);
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

std::optional<HeapPageMap> decodeHeapPageMap(ByteView page) {
  const auto ibHnpm = readLe16(page, 0);
  if (!ibHnpm || !fits(page, *ibHnpm, kHeapPageMapHeaderSize)) return std::nullopt;
  HeapPageMap map;
  map.cAlloc = loadLe16(page.data() + *ibHnpm);
  map.cFree = loadLe16(page.data() + *ibHnpm + 2);
  const std::size_t first = std::size_t{*ibHnpm} + kHeapPageMapHeaderSize;
  // The offsets are cut to what the page holds. An index whose offsets fall past that cut fails in
  // bounds.
  map.offsets = page.subspan(first, std::min(page.size() - first, 2 * (std::size_t{map.cAlloc} + 1)));
  return map;
}

void appendHeapPageMap(std::uint16_t cFree, std::span<const std::uint16_t> offsets, Bytes& out) {
  // offsets holds one more entry than there are allocations, its last entry being the end of the
  // last allocation. The count written is therefore size - 1.
  appendLe16(out, static_cast<std::uint16_t>(offsets.size() - 1));
  appendLe16(out, cFree);
  for (const std::uint16_t offset : offsets) appendLe16(out, offset);
}

std::optional<HeapOnNode> HeapOnNode::open(std::vector<Bytes> pages) {
  if (pages.empty()) return std::nullopt;
  const auto header = decodeHeapHeader(pages[0]);
  // Only the first page carries the full header, and the signature check rejects data that is not
  // a heap.
  if (!header || header->bSig != kHeapSignature) return std::nullopt;
  HeapOnNode heap(std::move(pages));
  heap.m_clientSignature = header->bClientSig;
  heap.m_userRoot = header->hidUserRoot;
  return heap;
}

std::optional<ByteView> HeapOnNode::allocation(Hnid hid) const {
  // Allocation index 0 is never valid. The page index must name a page that was read, including
  // empty placeholder pages, which then fail to decode.
  if (!hid.isHeapId() || hid.allocIndex() == 0 || hid.pageIndex() >= m_pages.size()) return std::nullopt;
  const ByteView page(m_pages[hid.pageIndex()]);
  const auto map = decodeHeapPageMap(page);
  if (!map) return std::nullopt;
  const auto bounds = map->bounds(hid.allocIndex());
  // Allocations lie between the page header and the page map.
  if (!bounds || bounds->first > bounds->second || bounds->second > loadLe16(page.data())) return std::nullopt;
  return page.subspan(bounds->first, bounds->second - bounds->first);
}

std::optional<HnidBytes> resolveHnid(const HeapOnNode& heap, Hnid hnid, const SubnodeSource* subnodes,
                                     std::uint32_t unitSize) {
  if (hnid.isHeapId()) {
    if (auto alloc = heap.allocation(hnid)) return HnidBytes(*alloc);
    return std::nullopt;
  }
  if (!subnodes) return std::nullopt;
  // A non-heap id names a subnode, which is read from the subnode source. Without a source it
  // cannot be resolved.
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

Bytes encodeBthHeader(const BthHeader& header) {
  Bytes out{header.bType, header.cbKey, header.cbEnt, header.bIdxLevels};
  appendLe32(out, header.hidRoot.value);
  return out;
}

std::optional<BthRecords> readBthRecords(const HeapOnNode& heap, Hnid header) {
  const auto headerBytes = heap.allocation(header);
  if (!headerBytes) return std::nullopt;
  const auto h = decodeBthHeader(*headerBytes);
  // A zero key or entry size would make records zero bytes wide, so such headers are refused along
  // with a foreign type and too many levels.
  if (!h || h->bType != kBthType || h->cbKey == 0 || h->cbEnt == 0 || h->bIdxLevels > kMaxBthLevels)
    return std::nullopt;

  BthRecords out{*h, {}};
  // A zero root means an empty tree, which is valid.
  if (h->hidRoot.value == 0) return out;
  const std::size_t leafWidth = std::size_t{h->cbKey} + h->cbEnt;
  // Records are taken whole. A trailing piece shorter than cbKey + cbEnt is ignored, so with
  // 4-byte keys and 6-byte entries a 25-byte leaf gives two records.
  auto takeLeaf = [&](ByteView leaf) {
    for (std::size_t off = 0; off + leafWidth <= leaf.size(); off += leafWidth)
      out.records.push_back(leaf.subspan(off, leafWidth));
  };
  if (h->bIdxLevels == 0) {  // the root is the one leaf
    const auto leaf = heap.allocation(h->hidRoot);
    if (!leaf) return std::nullopt;
    out.records.reserve(leaf->size() / leafWidth);
    takeLeaf(*leaf);
    return out;
  }

  // Depth-first over the index levels; an intermediate record is a key and the
  // HID of the next level's allocation.
  struct Pending {
    Hnid hid;
    std::uint8_t level;
  };
  std::vector<Pending> stack{{h->hidRoot, h->bIdxLevels}};
  // An allocation reached twice means a cycle or a shared subtree, and the whole read fails
  // instead of looping or repeating records.
  std::unordered_set<std::uint32_t> visited;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (!visited.insert(at.hid.value).second) return std::nullopt;
    const auto bytes = heap.allocation(at.hid);
    if (!bytes) return std::nullopt;
    if (at.level == 0) {
      takeLeaf(*bytes);
      continue;
    }
    // An index record is the key followed by a 4-byte id, so 4-byte keys give 8-byte records. The
    // level drops by one for each child until leaves at level 0.
    const std::size_t width = std::size_t{h->cbKey} + 4;
    std::vector<Pending> children;
    for (std::size_t off = 0; off + width <= bytes->size(); off += width)
      children.push_back({Hnid{loadLe32(bytes->data() + off + h->cbKey)}, static_cast<std::uint8_t>(at.level - 1)});
    // Pushed in reverse so that the leaves come out in key order.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  // The records are views into the heap's pages, so they are valid only while the heap lives.
  return out;
}

}  // namespace qm::store
