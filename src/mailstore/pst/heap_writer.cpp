// `HN` builder: `HNHDR`, `HNPAGEHDR`, `HNBITMAPHDR` and `HNPAGEMAP`.
#include "mailstore/pst/heap_writer.h"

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
  return pageBytes(page.items.size(), page.used, pageIndex);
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
  if (page->items.size() >= kMaxItemsPerPage ||
      pageBytes(page->items.size() + 1, page->used + data.size(), index) > m_capacity) {
    m_pages.emplace_back();
    page = &m_pages.back();
    ++index;
  }
  page->items.emplace_back(data.begin(), data.end());
  page->used += data.size();
  return HeapId{static_cast<std::uint32_t>(index << 16 | page->items.size() << 5)};
}

void HeapWriter::overwrite(HeapId id, ByteView data) {
  auto& item = m_pages.at(id.value >> 16).items.at(((id.value >> 5) & 0x7FF) - 1);
  if (item.size() != data.size()) throw std::length_error("heap item size changed");
  item.assign(data.begin(), data.end());
}

Bytes HeapWriter::finish() const {
  Bytes out;
  std::vector<std::uint8_t> levels;
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    const auto size = pageBytes(m_pages[i], i);
    levels.push_back(fillLevel(m_capacity - size));
  }
  auto levelByte = [&](std::size_t page) -> std::uint8_t {
    auto at = [&](std::size_t p) -> std::uint8_t { return p < levels.size() ? levels[p] : 0; };
    return static_cast<std::uint8_t>(at(page) | at(page + 1) << 4);
  };

  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    const Page& page = m_pages[i];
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
    std::vector<std::uint16_t> offsets;
    for (const auto& item : page.items) {
      offsets.push_back(static_cast<std::uint16_t>(out.size() - pageStart));
      out.insert(out.end(), item.begin(), item.end());
    }
    offsets.push_back(static_cast<std::uint16_t>(out.size() - pageStart));
    if ((out.size() - pageStart) % 2) out.push_back(0);
    // Every page but the last fills its block, so that the data tree cuts the
    // node's data exactly at page boundaries; the page map goes at the end.
    if (!last) out.resize(pageStart + m_capacity - mapSize(page.items.size()), 0);
    const auto ibHnpm = static_cast<std::uint16_t>(out.size() - pageStart);
    storeLe16(out.data() + pageStart, ibHnpm);
    appendLe16(out, static_cast<std::uint16_t>(page.items.size()));
    appendLe16(out, 0);  // cFree
    for (auto o : offsets) appendLe16(out, o);
  }
  return out;
}

}  // namespace qm::mailstore::pst
