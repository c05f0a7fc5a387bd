#include "store/ndb/sweep_block_map.h"

#include <algorithm>

namespace qm::store {

std::vector<BlockRef> BlockCopies::toVector() const {
  std::vector<BlockRef> out;
  out.reserve(m_blocks.size());
  for (const auto& b : m_blocks) out.push_back(b.unpack());
  return out;
}

SweepBlockMap::SweepBlockMap(std::vector<BlockRef> found)
    : SweepBlockMap(std::vector<PackedBlockRef>(found.begin(), found.end())) {}

// Sorted in place: a sweep of a large file finds millions of blocks, and the
// map should not need several times their size while it is built.
SweepBlockMap::SweepBlockMap(std::vector<PackedBlockRef> found) : m_blocks(std::move(found)) {
  for (auto& b : m_blocks) b.clearIdBit0();
  std::erase_if(m_blocks, [](const PackedBlockRef& b) { return !b.id(); });
  // By id; blocks of one id stay in file order.  A sweep that sorted its
  // pieces as it went hands them over in that order already.
  const auto byId = [](const PackedBlockRef& a, const PackedBlockRef& b) { return a.id() < b.id(); };
  if (!std::is_sorted(m_blocks.begin(), m_blocks.end(), byId)) std::stable_sort(m_blocks.begin(), m_blocks.end(), byId);

  // Per id: drop a block met again at the same place, then keep the first met
  // and put the later copies newest first.
  struct Met {
    PackedBlockRef block;
    std::size_t order;
  };
  std::size_t out = 0;
  std::vector<Met> met;
  for (std::size_t i = 0; i < m_blocks.size();) {
    std::size_t j = i + 1;
    while (j < m_blocks.size() && m_blocks[j].id() == m_blocks[i].id()) ++j;
    if (j == i + 1) {
      m_blocks[out++] = m_blocks[i];
    } else {
      met.clear();
      for (std::size_t k = i; k < j; ++k) met.push_back({m_blocks[k], k});
      std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
        if (a.block.offset() != b.block.offset()) return a.block.offset() < b.block.offset();
        if (a.block.size() != b.block.size()) return a.block.size() < b.block.size();
        return a.order < b.order;
      });
      met.erase(
          std::unique(met.begin(), met.end(), [](const Met& a, const Met& b) { return a.block.samePlace(b.block); }),
          met.end());
      std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) { return a.order < b.order; });
      m_blocks[out++] = met.front().block;
      for (std::size_t k = met.size(); k-- > 1;) m_blocks[out++] = met[k].block;
    }
    ++m_idCount;
    i = j;
  }
  m_blocks.resize(out);
  if (m_blocks.capacity() - m_blocks.size() > m_blocks.size() / 8) m_blocks.shrink_to_fit();
}

std::span<const PackedBlockRef> SweepBlockMap::group(BlockId bid) const {
  bid = disk::searchKey(bid);
  if (!bid) return {};
  const auto lower = std::lower_bound(m_blocks.begin(), m_blocks.end(), bid,
                                      [](const PackedBlockRef& b, BlockId id) { return b.id() < id; });
  const auto upper =
      std::upper_bound(lower, m_blocks.end(), bid, [](BlockId id, const PackedBlockRef& b) { return id < b.id(); });
  return {lower, upper};
}

BlockCopies SweepBlockMap::copies(BlockId bid) const { return BlockCopies(group(bid)); }

std::optional<BlockRef> SweepBlockMap::find(BlockId bid) const {
  const auto g = group(bid);
  if (g.empty()) return std::nullopt;
  return g.front().unpack();
}

}  // namespace qm::store
