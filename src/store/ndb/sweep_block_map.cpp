#include "store/ndb/sweep_block_map.h"

#include <algorithm>
#include <bit>
#include <limits>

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
  buildBuckets();
}

// About four blocks per bucket when ids are spread evenly (they mostly grow
// by a small step through a store); a bucket the ids crowd into is searched
// as the whole table would be.
void SweepBlockMap::buildBuckets() {
  // Positions are kept in 32 bits: a larger table is searched whole.
  if (m_blocks.empty() || m_blocks.size() >= std::numeric_limits<std::uint32_t>::max()) return;
  const std::uint64_t maxId = m_blocks.back().id().value();
  const unsigned idBits = static_cast<unsigned>(std::bit_width(maxId));
  const unsigned bucketBits = static_cast<unsigned>(std::bit_width(m_blocks.size() / 4));
  m_shift = std::min(idBits > bucketBits ? idBits - bucketBits : 0u, 63u);
  const std::size_t buckets = static_cast<std::size_t>(maxId >> m_shift) + 1;
  m_bucketStart.assign(buckets + 1, 0);
  std::size_t at = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    while (at < m_blocks.size() && (m_blocks[at].id().value() >> m_shift) < b) ++at;
    m_bucketStart[b] = static_cast<std::uint32_t>(at);
  }
  m_bucketStart[buckets] = static_cast<std::uint32_t>(m_blocks.size());
}

std::span<const PackedBlockRef> SweepBlockMap::group(BlockId bid) const {
  bid = disk::searchKey(bid);
  if (!bid) return {};
  auto first = m_blocks.begin();
  auto last = m_blocks.end();
  if (!m_bucketStart.empty()) {
    const std::uint64_t bucket = bid.value() >> m_shift;
    if (bucket >= m_bucketStart.size() - 1) return {};  // above every id
    first = m_blocks.begin() + m_bucketStart[static_cast<std::size_t>(bucket)];
    last = m_blocks.begin() + m_bucketStart[static_cast<std::size_t>(bucket) + 1];
  }
  const auto lower =
      std::lower_bound(first, last, bid, [](const PackedBlockRef& b, BlockId id) { return b.id() < id; });
  const auto upper =
      std::upper_bound(lower, last, bid, [](BlockId id, const PackedBlockRef& b) { return id < b.id(); });
  return {lower, upper};
}

BlockCopies SweepBlockMap::copies(BlockId bid) const { return BlockCopies(group(bid)); }

std::optional<BlockRef> SweepBlockMap::find(BlockId bid) const {
  const auto g = group(bid);
  if (g.empty()) return std::nullopt;
  return g.front().unpack();
}

}  // namespace qm::store
