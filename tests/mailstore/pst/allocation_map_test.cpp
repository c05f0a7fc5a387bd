// The allocation bits against a plain model, over a file large enough that
// most of the bits live in the scratch file rather than in memory.
#include "mailstore/pst/allocation_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace qm::mailstore::pst {
namespace {

TEST(AllocationMap, MatchesAModelWhenTheBitsOutgrowTheirCache) {
  const auto g = StoreGeometry::of(store::Layout::unicode());
  AllocationMap map(g, ::testing::TempDir());
  std::map<std::uint64_t, bool> model;  // slot -> marked; absent means free
  std::mt19937_64 rng(7);
  // Offsets over 40 GB: far more bit pages than the cache keeps.
  const std::uint64_t span = 40ull << 30;
  std::vector<std::uint64_t> touched;
  for (int i = 0; i < 6000; ++i) {
    const std::uint64_t offset = g.amapBase + rng() % span;
    const std::uint64_t size = 1 + rng() % 2000;  // up to ~32 slots, across bit bytes
    const bool mark = rng() % 3 != 0;
    if (mark)
      map.mark(offset, size);
    else
      map.release(offset, size);
    const std::uint64_t first = (offset - g.amapBase) / g.slotSize,
                        last = (offset - g.amapBase + size - 1) / g.slotSize;
    for (std::uint64_t s = first; s <= last; ++s) model[s] = mark;
    touched.push_back(first);
  }
  for (const auto& [slot, marked] : model)
    ASSERT_EQ(map.isMarked(g.amapBase + slot * g.slotSize), marked) << "slot " << slot;
  // Per-AMap figures agree with the model for every AMap that was touched.
  const std::uint64_t perMap = g.mapDataBytes * 8;
  std::map<std::uint64_t, std::uint64_t> usedPerMap;
  for (const auto& [slot, marked] : model)
    if (marked) ++usedPerMap[slot / perMap];
  for (auto slot : touched) {
    const std::uint64_t index = slot / perMap;
    EXPECT_EQ(map.freeSlots(index), perMap - usedPerMap[index]) << "AMap " << index;
    const Bytes bits = map.amapBits(index);
    for (std::uint64_t s = index * perMap; s < (index + 1) * perMap; s += 97) {
      const auto it = model.find(s);
      const bool marked = it != model.end() && it->second;
      ASSERT_EQ(((bits[(s - index * perMap) >> 3] >> (7 - (s & 7))) & 1) != 0, marked) << "slot " << s;
    }
  }
}

TEST(AllocationMap, LongestFreeRunCountsAcrossBitBytes) {
  const auto g = StoreGeometry::of(store::Layout::unicode());
  AllocationMap map(g);
  const std::uint64_t perMap = g.mapDataBytes * 8;
  // Everything marked but slots 5..27 and the last 3 of the AMap.
  map.mark(g.amapBase, perMap * g.slotSize);
  map.release(g.amapBase + 5 * g.slotSize, 23 * g.slotSize);
  map.release(g.amapBase + (perMap - 3) * g.slotSize, 3 * g.slotSize);
  EXPECT_EQ(map.longestFreeRun(0), 23u);
  EXPECT_EQ(map.freeSlots(0), 26u);
  EXPECT_EQ(map.freeSlots(1), perMap);  // never touched: all free
}

}  // namespace
}  // namespace qm::mailstore::pst
