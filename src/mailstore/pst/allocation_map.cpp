/*
 * Keeps one bit per slot in a PageCache of 64 KiB pages, so most of the bits can sit in a scratch
 * file. mark and release write runs of bits through setSlots, and the reads go through copyBits,
 * which yields zeros past the bytes in use. When the store closes, the page builders turn these
 * bits into AMap, FMap and DList bodies; the PMap and FPMap bodies are all ones and do not read
 * the map. Only marking grows m_size.
 */
#include "mailstore/pst/allocation_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace qm::mailstore::pst {

namespace {
// 64 KiB of bits map 32 MiB of the file (256 MiB in the 4 KB layout); sixteen
// of them stay in memory.
constexpr std::size_t kBitsPage = 64 * 1024;
constexpr std::size_t kCachedPages = 16;
}  // namespace

AllocationMap::AllocationMap(const StoreGeometry& geometry, std::filesystem::path scratchDir)
    : m_geometry(geometry),
      m_bits(std::make_unique<PageCache>(std::move(scratchDir), "temporary allocation map", kBitsPage, kCachedPages)) {}

void AllocationMap::setSlots(std::uint64_t offset, std::uint64_t size, bool value) {
  // Offsets before the first AMap have no slot and are ignored, as is an empty range.
  if (size == 0 || offset < m_geometry.amapBase) return;
  // With slotSize 64, a run at amapBase + 128 of 200 bytes covers slots 2 to 5: first is 128 / 64
  // = 2 and last is 327 / 64 = 5.
  const std::uint64_t first = (offset - m_geometry.amapBase) / m_geometry.slotSize;
  const std::uint64_t last = (offset - m_geometry.amapBase + size - 1) / m_geometry.slotSize;
  // Releasing never grows the map, so freeing beyond m_size stops at the loop's bound and changes
  // nothing.
  if (value) m_size = std::max(m_size, (last >> 3) + 1);
  for (std::uint64_t s = first; s <= last && (s >> 3) < m_size;) {
    const std::uint64_t byte = s >> 3;
    std::uint8_t* page = m_bits->update(byte / kBitsPage);
    // Whole bytes at a time where the run covers them.
    for (std::uint64_t b = byte; b < (byte / kBitsPage + 1) * kBitsPage && s <= last && b < m_size; ++b) {
      std::uint8_t& bits = page[b % kBitsPage];
      // This fast path needs s on a byte boundary and all eight slots of the byte inside the run.
      if ((s & 7) == 0 && s + 7 <= last) {
        bits = value ? 0xFF : 0x00;
        s += 8;
        continue;
      }
      for (; s <= last && (s >> 3) == b; ++s) {
        // Slot 0 of each byte is its highest bit, the same order longestFreeRun scans in.
        const auto mask = static_cast<std::uint8_t>(0x80u >> (s & 7));
        if (value)
          bits |= mask;
        else
          bits &= static_cast<std::uint8_t>(~mask);
      }
    }
  }
}

void AllocationMap::copyBits(std::uint64_t start, std::uint8_t* out, std::size_t size) const {
  // Filling with zeros first makes every byte at or past m_size read as free slots.
  std::fill_n(out, size, 0);
  for (std::size_t done = 0; done < size && start + done < m_size;) {
    const std::uint64_t at = start + done;
    const std::uint64_t page = at / kBitsPage, within = at % kBitsPage;
    // Each chunk stops at the end of a cache page, or of the bytes in use, so it needs one read
    // call.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>({size - done, kBitsPage - within, m_size - at}));
    const std::uint8_t* bits = m_bits->read(page);
    std::copy_n(bits + within, take, out + done);
    done += take;
  }
}

void AllocationMap::mark(std::uint64_t offset, std::uint64_t size) { setSlots(offset, size, true); }
void AllocationMap::release(std::uint64_t offset, std::uint64_t size) { setSlots(offset, size, false); }

bool AllocationMap::isMarked(std::uint64_t offset) const {
  if (offset < m_geometry.amapBase) return false;
  const std::uint64_t slot = (offset - m_geometry.amapBase) / m_geometry.slotSize;
  std::uint8_t byte = 0;
  copyBits(slot >> 3, &byte, 1);
  return (byte & (0x80u >> (slot & 7))) != 0;
}

std::uint64_t AllocationMap::freeSlots(std::uint64_t index) const {
  const Bytes bits = amapBits(index);
  std::uint64_t used = 0;
  std::size_t at = 0;
  for (; at + 8 <= bits.size(); at += 8) {
    std::uint64_t eight;
    // memcpy loads eight bytes at any alignment, and byte order does not change a popcount.
    std::memcpy(&eight, bits.data() + at, 8);
    used += static_cast<std::uint64_t>(std::popcount(eight));
  }
  for (; at < bits.size(); ++at) used += static_cast<std::uint64_t>(std::popcount(bits[at]));
  // Free is every bit of the page minus the marked ones; unmarked bytes past m_size count as free.
  return bits.size() * 8 - used;
}

std::uint64_t AllocationMap::longestFreeRun(std::uint64_t index) const {
  const Bytes bits = amapBits(index);
  std::uint64_t best = 0, run = 0;
  for (auto b : bits) {
    // Runs carry across bytes. Bytes 0xF0 then 0x00 give 4 free low bits and then 8 more, a run of
    // 12.
    if (b == 0) {  // eight free slots
      run += 8;
      best = std::max(best, run);
      continue;
    }
    if (b == 0xFF) {
      run = 0;
      continue;
    }
    for (int i = 7; i >= 0; --i) {
      run = (b >> i) & 1 ? 0 : run + 1;
      best = std::max(best, run);
    }
  }
  return best;
}

Bytes AllocationMap::amapBits(std::uint64_t index) const {
  Bytes out(m_geometry.mapDataBytes, 0);
  // AMap page `index` owns mapDataBytes bytes of bits, starting at byte index * mapDataBytes.
  copyBits(index * m_geometry.mapDataBytes, out.data(), out.size());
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
  // Each byte describes one AMap, starting at the AMap that covers `boundary`. Bytes for AMaps at
  // or past amapCount stay zero.
  const std::uint64_t firstAmap = g.amapIndex(boundary);
  for (std::uint64_t i = 0; i < g.mapDataBytes && firstAmap + i < amapCount; ++i)
    page[g.mapDataOffset + i] =
        static_cast<std::uint8_t>(std::min<std::uint64_t>(255, map.longestFreeRun(firstAmap + i)));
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
  // The sort is stable, so pages with equal free space keep ascending page order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::uint64_t count = std::min<std::uint64_t>(entries.size(), densityListCapacity(g));
  page[0] = kDListBackfillComplete;
  page[1] = static_cast<std::uint8_t>(count);
  // ulCurrentPage names the page with the most free slots, or 0 when there are no AMaps.
  storeLe32(page.data() + 4, count ? static_cast<std::uint32_t>(entries[0].second) : 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto freeSlots = std::min<std::uint64_t>(entries[i].first, 0xFFF);
    // The free count is capped at 12 bits and the page number masked to 20. Page 3 with 100 free
    // slots packs as 3 | 100 << 20 = 0x06400003.
    storeLe32(page.data() + 8 + 4 * i, static_cast<std::uint32_t>((entries[i].second & 0xFFFFF) | (freeSlots << 20)));
  }
  return page;
}

}  // namespace qm::mailstore::pst
