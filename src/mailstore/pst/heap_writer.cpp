// `HN` builder: `HNHDR`, `HNPAGEHDR`, `HNBITMAPHDR` and `HNPAGEMAP`.
#include "mailstore/pst/heap_writer.h"

#include <algorithm>
#include <stdexcept>

namespace qm::mailstore::pst {

namespace {

constexpr std::uint8_t kHeapSignature = 0xEC;
constexpr std::size_t kMaxItemsPerPage = 0x7FF;  // 11 bits of hidIndex

bool isBitmapPage(std::size_t index) { return index == 8 || (index > 8 && (index - 8) % 128 == 0); }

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
  m_pages.emplace_back();
}

std::size_t HeapWriter::headerSize(std::size_t pageIndex) const {
  if (pageIndex == 0) return 12;
  return isBitmapPage(pageIndex) ? 66 : 2;
}

std::size_t HeapWriter::pageBytes(const Page& page, std::size_t pageIndex) const {
  return pageBytes(page.count(), page.data.size(), pageIndex);
}

std::size_t HeapWriter::pageBytes(std::size_t items, std::size_t itemBytes, std::size_t pageIndex) const {
  std::size_t used = headerSize(pageIndex) + itemBytes;
  used += used % 2;  // the page map starts on an even offset
  return used + mapSize(items);
}

HeapId HeapWriter::allocate(ByteView data) {
  if (data.size() > kMaxHeapItem) throw std::length_error("heap item too large");
  std::size_t index = m_pages.size() - 1;
  Page* page = &m_pages.back();
  if (page->count() >= kMaxItemsPerPage ||
      pageBytes(page->count() + 1, page->data.size() + data.size(), index) > m_capacity) {
    m_pages.emplace_back();
    page = &m_pages.back();
    ++index;
  }
  page->data.insert(page->data.end(), data.begin(), data.end());
  page->ends.push_back(static_cast<std::uint16_t>(page->data.size()));
  return HeapId{static_cast<std::uint32_t>(index << 16 | page->count() << 5)};
}

void HeapWriter::overwrite(HeapId id, ByteView data) {
  Page& page = m_pages.at(id.value >> 16);
  const std::size_t index = ((id.value >> 5) & 0x7FF) - 1;
  const std::size_t end = page.ends.at(index), begin = index ? page.ends[index - 1] : 0;
  if (end - begin != data.size()) throw std::length_error("heap item size changed");
  std::copy(data.begin(), data.end(), page.data.begin() + static_cast<std::ptrdiff_t>(begin));
}

Bytes HeapWriter::finish() {
  Bytes out;
  std::vector<std::uint8_t> levels;
  std::size_t total = 0;
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    const auto size = pageBytes(m_pages[i], i);
    levels.push_back(fillLevel(m_capacity - size));
    total += i + 1 == m_pages.size() ? size : m_capacity;
  }
  out.reserve(total);
  auto levelByte = [&](std::size_t page) -> std::uint8_t {
    auto at = [&](std::size_t p) -> std::uint8_t { return p < levels.size() ? levels[p] : 0; };
    return static_cast<std::uint8_t>(at(page) | at(page + 1) << 4);
  };

  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    Page& page = m_pages[i];
    const bool last = i + 1 == m_pages.size();
    const std::size_t pageStart = out.size();
    const std::size_t header = headerSize(i);
    out.resize(pageStart + header, 0);
    std::uint8_t* h = out.data() + pageStart;
    if (i == 0) {
      h[2] = kHeapSignature;
      h[3] = m_clientSig;
      storeLe32(h + 4, m_userRoot.value);
      for (std::size_t b = 0; b < 4; ++b) h[8 + b] = levelByte(2 * b);
    } else if (isBitmapPage(i)) {
      for (std::size_t b = 0; b < 64; ++b) h[2 + b] = levelByte(i + 2 * b);
    }
    std::vector<std::uint16_t> offsets{static_cast<std::uint16_t>(header)};
    for (auto end : page.ends) offsets.push_back(static_cast<std::uint16_t>(header + end));
    out.insert(out.end(), page.data.begin(), page.data.end());
    if ((out.size() - pageStart) % 2) out.push_back(0);
    // Every page but the last fills its block, so that the data tree cuts the
    // node's data exactly at page boundaries; the page map goes at the end.
    if (!last) out.resize(pageStart + m_capacity - mapSize(page.count()), 0);
    const auto ibHnpm = static_cast<std::uint16_t>(out.size() - pageStart);
    storeLe16(out.data() + pageStart, ibHnpm);
    appendLe16(out, static_cast<std::uint16_t>(page.count()));
    appendLe16(out, 0);  // cFree
    for (auto o : offsets) appendLe16(out, o);
    m_pages[i] = Page{};
  }
  m_pages.clear();
  m_pages.emplace_back();
  return out;
}

}  // namespace qm::mailstore::pst
