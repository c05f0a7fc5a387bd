// Where the fixed pages of a store file lie ([MS-PST] 1.3.2, 2.2.2.7): the
// header, the density list, and the AMap, PMap, FMap and FPMap pages that
// repeat at fixed intervals, plus the size limits of blocks in each layout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::mailstore::pst {

using store::disk::PageType;

// One map page that sits at an AMap boundary.
struct MapPage {
  std::uint64_t offset = 0;
  PageType type = PageType::AllocationMap;
};

struct StoreGeometry {
  const store::Layout* layout = nullptr;
  std::uint64_t pageSize = 0;
  std::uint64_t slotSize = 0;                      // bytes per AMap bit: 64, or 512 in the 4 KB layout
  std::uint64_t mapDataOffset = 0;                 // where the bits start in a map page (4 in ANSI: dwPadding)
  std::uint64_t mapDataBytes = 0;                  // bytes of bits in a map page: 496 or 4072
  std::uint64_t amapBase = 0;                      // first AMap page: 0x4400, 0x22000 in the 4 KB layout
  std::uint64_t bytesPerAMap = 0;                  // file bytes one AMap page covers
  std::uint64_t bytesPerPMap = 0;                  // 8 AMaps
  std::uint64_t fmapBase = 0;                      // first FMap: after the 128 AMaps the header's rgbFM covers
  std::uint64_t bytesPerFMap = 0;                  // one FMap byte per AMap
  std::uint64_t fpmapBase = 0;                     // first FPMap: after the 1024 PMaps the header's rgbFP covers
  std::uint64_t bytesPerFPMap = 0;                 // one FPMap bit per PMap
  bool hasPageMaps = false;                        // PMap pages (not seen in the 4 KB layout)
  bool hasFreeMaps = false;                        // FMap pages
  bool hasFreePageMaps = false;                    // FPMap pages (Unicode only)
  std::optional<std::uint64_t> densityListOffset;  // 0x4200; none in the 4 KB layout
  std::uint64_t headerSize = 0;                    // bytes of the header structure (512 or 564)
  std::uint64_t maxBlockSize = 0;                  // largest block on disk, trailer included
  std::uint64_t maxBlockData = 0;                  // logical bytes per data block: 8180, 8176, 8168
  std::uint64_t xblockEntries = 0;                 // block ids per XBLOCK / XXBLOCK
  std::uint64_t slEntries = 0;                     // SLENTRYs per SLBLOCK
  std::uint64_t siEntries = 0;                     // SIENTRYs per SIBLOCK

  static StoreGeometry of(const store::Layout& layout);

  // The AMap boundary at or below `offset` (offset >= amapBase).
  std::uint64_t amapBoundaryAtOrBelow(std::uint64_t offset) const;
  // The map pages stored at one AMap boundary, in file order (AMap first).
  std::vector<MapPage> mapPagesAt(std::uint64_t boundary) const;
  // Bytes the map pages at a boundary take.
  std::uint64_t mapPagesSpan(std::uint64_t boundary) const;
  // Index of the AMap page that covers `offset`.
  std::uint64_t amapIndex(std::uint64_t offset) const { return (offset - amapBase) / bytesPerAMap; }
};

}  // namespace qm::mailstore::pst
