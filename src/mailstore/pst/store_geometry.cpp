#include "mailstore/pst/store_geometry.h"

namespace qm::mailstore::pst {

StoreGeometry StoreGeometry::of(const store::Layout& layout) {
  StoreGeometry g;
  g.layout = &layout;
  g.pageSize = layout.pageSize;
  g.slotSize = layout.blockAlign;
  const std::uint64_t pageData = layout.pageSize - layout.pageTrailer;
  g.mapDataOffset = layout.kind == store::LayoutKind::Ansi ? 4 : 0;
  g.mapDataBytes = pageData & ~std::uint64_t{7};
  // Header page, one reserved page, then two AddRef vectors of 8 KB (64 KB in
  // the 4 KB layout) before the first AMap.
  const std::uint64_t addRefVector = layout.fourK() ? 65536 : 8192;
  g.amapBase = 2 * g.pageSize + 2 * addRefVector;
  g.bytesPerAMap = g.mapDataBytes * 8 * g.slotSize;
  g.bytesPerPMap = g.bytesPerAMap * 8;
  g.fmapBase = g.amapBase + 128 * g.bytesPerAMap;
  g.bytesPerFMap = g.bytesPerAMap * g.mapDataBytes;
  g.fpmapBase = g.amapBase + 128 * 8 * g.bytesPerPMap;
  g.bytesPerFPMap = g.bytesPerPMap * g.mapDataBytes * 8;
  g.hasPageMaps = !layout.fourK();
  g.hasFreeMaps = !layout.fourK();
  g.hasFreePageMaps = layout.kind == store::LayoutKind::Unicode;
  if (!layout.fourK()) g.densityListOffset = 0x4200;
  g.headerSize = layout.wide() ? 564 : 512;
  g.maxBlockSize = 8192;
  g.maxBlockData = g.maxBlockSize - layout.blockTrailer;
  const std::uint64_t xHeader = 8;                      // btype, cLevel, cEnt, lcbTotal
  const std::uint64_t sHeader = layout.wide() ? 8 : 4;  // btype, cLevel, cEnt (+ dwPadding)
  g.xblockEntries = (g.maxBlockData - xHeader) / layout.idSize;
  g.slEntries = (g.maxBlockData - sHeader) / (3 * layout.idSize);
  g.siEntries = (g.maxBlockData - sHeader) / (2 * layout.idSize);
  return g;
}

std::uint64_t StoreGeometry::amapBoundaryAtOrBelow(std::uint64_t offset) const {
  return amapBase + amapIndex(offset) * bytesPerAMap;
}

std::vector<MapPage> StoreGeometry::mapPagesAt(std::uint64_t boundary) const {
  std::vector<MapPage> pages{{boundary, PageType::AllocationMap}};
  std::uint64_t next = boundary + pageSize;
  if (hasPageMaps && (boundary - amapBase) % bytesPerPMap == 0) {
    pages.push_back({next, PageType::PageMap});
    next += pageSize;
  }
  // The FMap and FPMap pages follow the AMap and PMap of their boundary; where
  // no PMap falls on the boundary they still take the third and fourth pages.
  if (hasPageMaps) next = boundary + 2 * pageSize;
  bool fmapHere = false;
  if (hasFreeMaps && boundary >= fmapBase && (boundary - fmapBase) % bytesPerFMap == 0) {
    pages.push_back({next, PageType::FreeMap});
    next += pageSize;
    fmapHere = true;
  }
  if (hasFreePageMaps && boundary >= fpmapBase && (boundary - fpmapBase) % bytesPerFPMap == 0)
    pages.push_back({boundary + (fmapHere ? 3 : 2) * pageSize, PageType::FreePageMap});
  return pages;
}

std::uint64_t StoreGeometry::mapPagesSpan(std::uint64_t boundary) const {
  const auto pages = mapPagesAt(boundary);
  return pages.back().offset + pageSize - boundary;
}

}  // namespace qm::mailstore::pst
