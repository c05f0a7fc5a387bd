/*
 * Turns the blocks a sweep found into an id-sorted array of copies. Bit 0 of every id is cleared,
 * id 0 is dropped, and exact repeats collapse to their first sighting. Each id's run starts with
 * the copy that was found first. find() returns that first copy and copies() returns the whole
 * run, both by binary search.
 */
#include "store/sweep_block_map.h"

#include <algorithm>

namespace qm::store {

SweepBlockMap::SweepBlockMap(std::vector<BlockRef> found) {
  struct Met {
    BlockRef block;
    std::size_t order;
  };
  std::vector<Met> met;
  met.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    BlockRef b = found[i];
    b.id &= ~1ull;
    if (b.id != 0) met.push_back({b, i});
  }
  found.clear();
  found.shrink_to_fit();

  // Same id, offset and size twice: keep the first.
  std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
    if (a.block.id != b.block.id) return a.block.id < b.block.id;
    if (a.block.offset != b.block.offset) return a.block.offset < b.block.offset;
    if (a.block.size != b.block.size) return a.block.size < b.block.size;
    // Ordering by find order last makes unique keep the earliest of each exact repeat.
    return a.order < b.order;
  });
  met.erase(std::unique(met.begin(), met.end(),
                        [](const Met& a, const Met& b) {
                          return a.block.id == b.block.id && a.block.offset == b.block.offset &&
                                 a.block.size == b.block.size;
                        }),
            met.end());

  std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
    return a.block.id != b.block.id ? a.block.id < b.block.id : a.order < b.order;
  });
  blocks_.reserve(met.size());
  for (std::size_t i = 0; i < met.size();) {
    std::size_t j = i + 1;
    while (j < met.size() && met[j].block.id == met[i].block.id) ++j;
    blocks_.push_back(met[i].block);
    // The remaining copies follow newest first: copies of id 8 found at offsets 100, 300 and 500
    // are stored as 100, 500, 300.
    for (std::size_t k = j; k-- > i + 1;) blocks_.push_back(met[k].block);
    ++idCount_;
    i = j;
  }
}

std::span<const BlockRef> SweepBlockMap::copies(std::uint64_t bid) const {
  bid &= ~1ull;
  // Id 0 never appears in blocks_, so it returns an empty span without searching.
  if (bid == 0) return {};
  const auto lower = std::lower_bound(blocks_.begin(), blocks_.end(), bid,
                                      [](const BlockRef& b, std::uint64_t id) { return b.id < id; });
  const auto upper = std::upper_bound(lower, blocks_.end(), bid,
                                      [](std::uint64_t id, const BlockRef& b) { return id < b.id; });
  return {lower, upper};
}

std::optional<BlockRef> SweepBlockMap::find(std::uint64_t bid) const {
  bid &= ~1ull;
  if (bid == 0) return std::nullopt;
  const auto it = std::lower_bound(blocks_.begin(), blocks_.end(), bid,
                                   [](const BlockRef& b, std::uint64_t id) { return b.id < id; });
  // The first entry of the run is the copy the sweep met first.
  if (it == blocks_.end() || it->id != bid) return std::nullopt;
  return *it;
}

}  // namespace qm::store
