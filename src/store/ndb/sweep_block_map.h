// The blocks a sweep found, by id.  The same id can be met several times (a
// block rewritten elsewhere, an old copy left behind): the first one met in
// file order is the block, the later ones are its copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "store/ndb/store_index.h"

namespace qm::store {

// The copies of one block id: a view into the map, read as BlockRef values.
class BlockCopies {
 public:
  BlockCopies() = default;
  explicit BlockCopies(std::span<const PackedBlockRef> blocks) : m_blocks(blocks) {}

  std::size_t size() const { return m_blocks.size(); }
  bool empty() const { return m_blocks.empty(); }
  BlockRef operator[](std::size_t i) const { return m_blocks[i].unpack(); }
  std::vector<BlockRef> toVector() const;

 private:
  std::span<const PackedBlockRef> m_blocks;
};

class SweepBlockMap {
 public:
  SweepBlockMap() = default;
  // `found`: blocks in file order, or already sorted by id with the blocks of
  // one id in file order; ids as stored.  Bit 0 of an id is reserved
  // ([MS-PST] 2.2.2.2) and cleared here; a block met again at the same offset
  // with the same size is kept once.
  explicit SweepBlockMap(std::vector<BlockRef> found);
  explicit SweepBlockMap(std::vector<PackedBlockRef> found);

  // The first block met with that id (bit 0 ignored); nullopt for 0 or unknown.
  std::optional<BlockRef> find(BlockId bid) const;
  // Every block with that id: the first one met, then the later copies newest
  // first.  Empty for 0 or unknown.
  BlockCopies copies(BlockId bid) const;

  std::size_t idCount() const { return m_idCount; }
  std::size_t blockCount() const { return m_blocks.size(); }

 private:
  std::span<const PackedBlockRef> group(BlockId bid) const;

  void buildBuckets();

  std::vector<PackedBlockRef> m_blocks;  // grouped by id, ascending; each group in the order of copies()
  std::size_t m_idCount = 0;
  // Where the ids with each value of (id >> m_shift) start in m_blocks, and
  // the end last: a lookup searches one bucket of a few blocks, not the whole
  // table.  Empty for an empty map.
  std::vector<std::uint32_t> m_bucketStart;
  unsigned m_shift = 0;
};

}  // namespace qm::store
