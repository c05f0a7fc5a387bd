#include "mailstore/pst/allocation_map.h"

#include <algorithm>
#include <numeric>

namespace qm::mailstore::pst {

void AllocationMap::setSlots(std::uint64_t offset, std::uint64_t size, bool value) {
  if (size == 0 || offset < m_geometry.amapBase) return;
  const std::uint64_t first = (offset - m_geometry.amapBase) / m_geometry.slotSize;
  const std::uint64_t last = (offset - m_geometry.amapBase + size - 1) / m_geometry.slotSize;
  if (value && (last >> 3) >= m_bits.size()) m_bits.resize((last >> 3) + 1, 0);
  for (std::uint64_t s = first; s <= last && (s >> 3) < m_bits.size(); ++s) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (s & 7));
    if (value) m_bits[s >> 3] |= mask;
    else m_bits[s >> 3] &= static_cast<std::uint8_t>(~mask);
  }
}

void AllocationMap::mark(std::uint64_t offset, std::uint64_t size) { setSlots(offset, size, true); }
void AllocationMap::release(std::uint64_t offset, std::uint64_t size) { setSlots(offset, size, false); }

bool AllocationMap::isMarked(std::uint64_t offset) const {
  if (offset < m_geometry.amapBase) return false;
  return slotMarked((offset - m_geometry.amapBase) / m_geometry.slotSize);
}

std::uint64_t AllocationMap::freeSlots(std::uint64_t index) const {
  const std::uint64_t perMap = m_geometry.mapDataBytes * 8;
  std::uint64_t used = 0;
  for (std::uint64_t s = index * perMap; s < (index + 1) * perMap; ++s) used += slotMarked(s) ? 1 : 0;
  return perMap - used;
}

std::uint64_t AllocationMap::longestFreeRun(std::uint64_t index) const {
  const std::uint64_t perMap = m_geometry.mapDataBytes * 8;
  std::uint64_t best = 0, run = 0;
  for (std::uint64_t s = index * perMap; s < (index + 1) * perMap; ++s) {
    run = slotMarked(s) ? 0 : run + 1;
    best = std::max(best, run);
  }
  return best;
}

Bytes AllocationMap::amapBits(std::uint64_t index) const {
  Bytes out(m_geometry.mapDataBytes, 0);
  const std::uint64_t start = index * m_geometry.mapDataBytes;
  for (std::uint64_t i = 0; i < out.size() && start + i < m_bits.size(); ++i) out[i] = m_bits[start + i];
  return out;
}

namespace {
Bytes emptyPageData(const StoreGeometry& g) { return Bytes(g.pageSize - g.layout->pageTrailer, 0); }
}  // namespace

Bytes amapPageData(const AllocationMap& map, std::uint64_t index, const StoreGeometry& g) {
  Bytes page = emptyPageData(g);
  const Bytes bits = map.amapBits(index);
  std::copy(bits.begin(), bits.end(), page.begin() + static_cast<std::ptrdiff_t>(g.mapDataOffset));
  return page;
}

Bytes pmapPageData(const StoreGeometry& g) {
  Bytes page = emptyPageData(g);
  std::fill_n(page.begin() + static_cast<std::ptrdiff_t>(g.mapDataOffset), g.mapDataBytes, 0xFF);
  return page;
}

Bytes fmapPageData(const AllocationMap& map, std::uint64_t boundary, std::uint64_t amapCount, const StoreGeometry& g) {
  Bytes page = emptyPageData(g);
  const std::uint64_t firstAmap = g.amapIndex(boundary);
  for (std::uint64_t i = 0; i < g.mapDataBytes && firstAmap + i < amapCount; ++i)
    page[g.mapDataOffset + i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, map.longestFreeRun(firstAmap + i)));
  return page;
}

Bytes fpmapPageData(const StoreGeometry& g) { return pmapPageData(g); }

std::uint64_t densityListCapacity(const StoreGeometry& g) {
  // bFlags, cEntDList, wPadding, ulCurrentPage, entries, then 12 bytes of rgPadding.
  return (g.pageSize - g.layout->pageTrailer - 8 - 12) / 4;
}

Bytes densityListPageData(const AllocationMap& map, std::uint64_t amapCount, const StoreGeometry& g) {
  Bytes page = emptyPageData(g);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;  // {free slots, page number}
  entries.reserve(amapCount);
  for (std::uint64_t i = 0; i < amapCount; ++i) entries.emplace_back(map.freeSlots(i), i);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::uint64_t count = std::min<std::uint64_t>(entries.size(), densityListCapacity(g));
  page[0] = kDListBackfillComplete;
  page[1] = static_cast<std::uint8_t>(count);
  storeLe32(page.data() + 4, count ? static_cast<std::uint32_t>(entries[0].second) : 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto freeSlots = std::min<std::uint64_t>(entries[i].first, 0xFFF);
    storeLe32(page.data() + 8 + 4 * i,
              static_cast<std::uint32_t>((entries[i].second & 0xFFFFF) | (freeSlots << 20)));
  }
  return page;
}

}  // namespace qm::mailstore::pst
