// The allocation bits of a store file ([MS-PST] 2.2.2.7.2 `AMAPPAGE`): one bit
// per slot (64 bytes; 512 in the 4 KB layout) from the first AMap on, kept
// while the file is written and turned into AMap, PMap, FMap, FPMap and DList
// pages (`PMAPPAGE`, `FMAPPAGE`, `FPMAPPAGE`, `DLISTPAGE`) when it closes.
// The bits are one 512th of the file's size; past a few MB of them they are
// parked in a scratch file, so memory does not grow with the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/bytes.h"
#include "mailstore/pst/page_cache.h"
#include "mailstore/pst/store_geometry.h"

namespace qm::mailstore::pst {

class AllocationMap {
 public:
  // `scratchDir`: where the bits go when they outgrow their cache (the
  // system's temporary directory when empty or not writable).
  explicit AllocationMap(const StoreGeometry& geometry, std::filesystem::path scratchDir = {});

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
  void setSlots(std::uint64_t offset, std::uint64_t size, bool value);
  // Copies `size` bytes of bits from byte `start` on (zeros past the end).
  void copyBits(std::uint64_t start, std::uint8_t* out, std::size_t size) const;

  StoreGeometry m_geometry;
  // Slot 0 is the first byte of the first AMap page.  Reading changes what
  // the cache holds, not the bits.
  std::unique_ptr<PageCache> m_bits;
  std::uint64_t m_size = 0;  // bytes of bits in use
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
