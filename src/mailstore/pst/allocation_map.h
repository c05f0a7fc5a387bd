// The allocation bits of a store file ([MS-PST] 2.2.2.7.2 `AMAPPAGE`): one bit
// per slot (64 bytes; 512 in the 4 KB layout) from the first AMap on, kept in
// memory while the file is written and turned into AMap, PMap, FMap, FPMap and
// DList pages (`PMAPPAGE`, `FMAPPAGE`, `FPMAPPAGE`, `DLISTPAGE`) when it closes.
#pragma once

#include <cstdint>
#include <vector>

#include "mailstore/pst/store_geometry.h"
#include "store/bytes.h"

namespace qm::mailstore::pst {

class AllocationMap {
 public:
  explicit AllocationMap(const StoreGeometry& geometry) : m_geometry(geometry) {}

  // Marks or frees [offset, offset + size); both lie at or after the first AMap.
  void mark(std::uint64_t offset, std::uint64_t size);
  void release(std::uint64_t offset, std::uint64_t size);
  bool isMarked(std::uint64_t offset) const;

  // Statistics of AMap page `index` (slots past the marked range count as free).
  std::uint64_t freeSlots(std::uint64_t index) const;
  std::uint64_t longestFreeRun(std::uint64_t index) const;

  // The data area of the AMap page `index` (mapDataBytes bytes).
  Bytes amapBits(std::uint64_t index) const;

 private:
  bool slotMarked(std::uint64_t slot) const {
    const auto byte = slot >> 3;
    return byte < m_bits.size() && (m_bits[byte] & (0x80u >> (slot & 7))) != 0;
  }
  void setSlots(std::uint64_t offset, std::uint64_t size, bool value);

  StoreGeometry m_geometry;
  std::vector<std::uint8_t> m_bits;  // slot 0 = the first byte of the first AMap page
};

// Page bodies (page data without trailer, pageSize - trailer bytes) of the maps.
Bytes amapPageData(const AllocationMap& map, std::uint64_t index, const StoreGeometry& geometry);
// PMaps are deprecated; every bit is written as 1 ("no page known to be free").
Bytes pmapPageData(const StoreGeometry& geometry);
// FMap page at `boundary`: one byte per AMap, the longest run of free slots (at most 255).
Bytes fmapPageData(const AllocationMap& map, std::uint64_t boundary, std::uint64_t amapCount,
                   const StoreGeometry& geometry);
// FPMap page: one bit per PMap, 1 = no free pages (always, as the PMaps say).
Bytes fpmapPageData(const StoreGeometry& geometry);
// DList page data: the AMaps ordered by free space, most free first.
Bytes densityListPageData(const AllocationMap& map, std::uint64_t amapCount, const StoreGeometry& geometry);

// `DLISTPAGE` entries: dwPageNum (20 bits) and dwFreeSlots (12 bits).
inline constexpr std::uint8_t kDListBackfillComplete = 0x01;
std::uint64_t densityListCapacity(const StoreGeometry& geometry);

}  // namespace qm::mailstore::pst
