// `HN` builder: `HNHDR`, `HNPAGEHDR`, `HNBITMAPHDR` and `HNPAGEMAP`.
#include "mailstore/pst/heap_writer.h"

#include <algorithm>
#include <stdexcept>

namespace qm::mailstore::pst {

namespace {

constexpr std::size_t kMaxItemsPerPage = 0x7FF;  // 11 bits of hidIndex

// The 4-bit fill level of [MS-PST] 2.3.1.2 for a page with `freeBytes` left.
std::uint8_t fillLevel(std::size_t freeBytes) {
  static constexpr std::size_t kLimits[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                            512,  256,  128,  64,   32,   16,   8};
  for (std::uint8_t i = 0; i < 15; ++i)
    if (freeBytes >= kLimits[i]) return i;
  return 15;
}

std::size_t mapSize(std::size_t items) { return 4 + 2 * (items + 1); }

}  // namespace

std::size_t blockCapacity(const store::Layout& layout) {
  // An 8 KB block less its trailer: 8180 bytes (ANSI), 8176 (Unicode), 8168
  // (4 KB pages, 24-byte trailers).  The node database cuts data at the same
  // size (NdbWriter::maxBlockData).
  return 8192 - layout.blockTrailer;
}

HeapWriter::HeapWriter(std::uint8_t clientSig, std::size_t pageCapacity)
    : m_clientSig(clientSig), m_capacity(pageCapacity) {
  openPage(0);
}

HeapWriter::HeapWriter(std::uint8_t clientSig, std::size_t pageCapacity, PageSink sink)
    : HeapWriter(clientSig, pageCapacity) {
  m_sink = std::move(sink);
}

std::size_t HeapWriter::pageBytes(const Page& page, std::size_t pageIndex) const {
  return pageBytes(page.count(), page.data.size(), pageIndex);
}

std::size_t HeapWriter::pageBytes(std::size_t items, std::size_t itemBytes, std::size_t pageIndex) const {
  std::size_t used = store::heapPageHeaderSize(pageIndex) + itemBytes;
  used += used % 2;  // the page map starts on an even offset
  return used + mapSize(items);
}

HeapId HeapWriter::allocate(ByteView data) {
  if (data.size() > kMaxHeapItem) throw std::length_error("heap item too large");
  std::size_t index = m_pageCount - 1;
  Page* page = &m_held.at(index);
  if (page->count() >= kMaxItemsPerPage ||
      pageBytes(page->count() + 1, page->data.size() + data.size(), index) > m_capacity) {
    page = &openPage(++index);
    ++m_pageCount;
    closePage(index - 1);
  }
  page->data.insert(page->data.end(), data.begin(), data.end());
  page->ends.push_back(static_cast<std::uint16_t>(page->data.size()));
  return HeapId{static_cast<std::uint32_t>(index << 16 | page->count() << 5)};
}

void HeapWriter::overwrite(HeapId id, ByteView data) {
  const auto held = m_held.find(id.value >> 16);
  if (held == m_held.end()) throw std::logic_error("heap item on a page already written");
  Page& page = held->second;
  const std::size_t index = ((id.value >> 5) & 0x7FF) - 1;
  const std::size_t end = page.ends.at(index), begin = index ? page.ends[index - 1] : 0;
  if (end - begin != data.size()) throw std::length_error("heap item size changed");
  std::copy(data.begin(), data.end(), page.data.begin() + static_cast<std::ptrdiff_t>(begin));
}

std::size_t HeapWriter::offsetOf(HeapId id) const {
  if (m_sink) throw std::logic_error("the pages of a heap with a page sink leave as they fill");
  const std::size_t pageIndex = id.value >> 16;
  const Page& page = m_held.at(pageIndex);
  const std::size_t index = ((id.value >> 5) & 0x7FF) - 1;
  return pageIndex * m_capacity + store::heapPageHeaderSize(pageIndex) + (index ? page.ends.at(index - 1) : 0);
}

HeapWriter::Page& HeapWriter::openPage(std::size_t index) {
  // A page's items are copied in one after another up to its capacity: the
  // room is taken once.
  Page& page = m_held[index];
  page.data.reserve(m_capacity);
  page.ends.reserve(32);
  return page;
}

void HeapWriter::closePage(std::size_t index) {
  m_levels.push_back(fillLevel(m_capacity - pageBytes(m_held.at(index), index)));
  if (!m_sink) return;
  // Page 0 waits for the user root; a bitmap page waits for the levels of
  // the pages it maps.
  if (index != 0 && !store::heapPageHasBitmap(index)) emit(index, m_sink);
  if (index >= 8 && (index - 8) % 128 == 127) emit(index - 127, m_sink);
}

void HeapWriter::emit(std::size_t index, const PageSink& sink) {
  auto held = m_held.find(index);
  Page& page = held->second;
  const bool last = index + 1 == m_pageCount;
  auto levelByte = [&](std::size_t p) -> std::uint8_t {
    auto at = [&](std::size_t q) -> std::uint8_t { return q < m_levels.size() ? m_levels[q] : 0; };
    return static_cast<std::uint8_t>(at(p) | at(p + 1) << 4);
  };
  const std::size_t header = store::heapPageHeaderSize(index);
  // Every page but the last fills its block, so that the data tree cuts the
  // node's data exactly at page boundaries; the page map goes at the end, on
  // an even offset.
  const std::size_t ibHnpm = last ? pageBytes(page, index) - mapSize(page.count()) : m_capacity - mapSize(page.count());
  Bytes out(header, 0);
  out.reserve(ibHnpm + mapSize(page.count()));
  if (index == 0) {
    store::HeapHeader h;
    h.ibHnpm = static_cast<std::uint16_t>(ibHnpm);
    h.bClientSig = m_clientSig;
    h.hidUserRoot = store::Hnid{m_userRoot.value};
    for (std::size_t b = 0; b < 4; ++b) h.rgbFillLevel[b] = levelByte(2 * b);
    store::encodeHeapHeader(h, std::span<std::uint8_t, store::kHeapHeaderSize>(out.data(), store::kHeapHeaderSize));
  } else if (store::heapPageHasBitmap(index)) {
    store::HeapBitmapHeader h;
    h.ibHnpm = static_cast<std::uint16_t>(ibHnpm);
    for (std::size_t b = 0; b < h.rgbFillLevel.size(); ++b) h.rgbFillLevel[b] = levelByte(index + 2 * b);
    store::encodeHeapBitmapHeader(
        h, std::span<std::uint8_t, store::kHeapBitmapHeaderSize>(out.data(), store::kHeapBitmapHeaderSize));
  } else {
    storeLe16(out.data(), static_cast<std::uint16_t>(ibHnpm));  // HNPAGEHDR
  }
  out.insert(out.end(), page.data.begin(), page.data.end());
  out.resize(ibHnpm, 0);
  std::vector<std::uint16_t> offsets{static_cast<std::uint16_t>(header)};
  offsets.reserve(page.count() + 1);
  for (auto end : page.ends) offsets.push_back(static_cast<std::uint16_t>(header + end));
  store::appendHeapPageMap(0, offsets, out);
  m_held.erase(held);
  sink(index, out);
}

void HeapWriter::finishInto(const PageSink& sink) {
  closePage(m_pageCount - 1);
  while (!m_held.empty()) emit(m_held.begin()->first, sink);
  m_levels.clear();
  m_pageCount = 1;
  m_held[0];
}

Bytes HeapWriter::finish() {
  if (m_sink) throw std::logic_error("a heap with a page sink ends with finishPages()");
  Bytes out;
  out.reserve((m_pageCount - 1) * m_capacity + pageBytes(m_held.at(m_pageCount - 1), m_pageCount - 1));
  finishInto([&](std::size_t, ByteView page) { out.insert(out.end(), page.begin(), page.end()); });
  return out;
}

std::size_t HeapWriter::finishPages() {
  if (!m_sink) throw std::logic_error("a heap without a page sink ends with finish()");
  const std::size_t pages = m_pageCount;
  finishInto(m_sink);
  return pages;
}

}  // namespace qm::mailstore::pst
