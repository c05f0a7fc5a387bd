// The writer's table of the blocks it has written, in ascending id order: one
// small entry per block (where it lies, its sizes, its reference count), kept
// until the store closes and the block B-tree is written from it.
//
// The entries live in a scratch file, a page of them after another; only a
// few pages stay in memory (most work is on the blocks just written), so the
// table's memory stays the same however large the store grows, apart from
// the first id of each page (8 bytes per page of entries).
// Lookups read pages into the cache, so even const calls must not run
// concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <vector>

#include "mailstore/pst/page_cache.h"
#include "store/ndb/disk/ids.h"

namespace qm::mailstore::pst {

// Kept as it is on the table's pages.
struct BlockEntry {
  store::disk::BlockId bid;
  std::uint64_t ib = 0;
  std::uint16_t cb = 0;        // stored bytes
  std::uint16_t cRef = 0;      // 0 once the block is gone
  std::uint16_t inflated = 0;  // logical bytes
};
static_assert(sizeof(BlockEntry) == 24 && std::is_trivially_copyable_v<BlockEntry>);

struct BlockTableLimits {
  std::size_t entriesPerPage = 1024;  // 24 KiB pages
  std::size_t cachedPages = 64;       // 1.5 MiB in memory at most
};

class BlockTable {
 public:
  // The scratch file goes to `scratchDir` (else the system's temporary
  // directory), and only once the entries outgrow the cached pages.  Its
  // failures throw PstError.
  explicit BlockTable(const std::filesystem::path& scratchDir = {}, const BlockTableLimits& limits = {});

  // Adds an entry; its id is above every id added before.
  void append(const BlockEntry& entry);
  std::size_t size() const { return m_size; }
  // Entries by position (ascending ids).
  BlockEntry at(std::size_t index) const;
  void set(std::size_t index, const BlockEntry& entry);
  // The position of the entry with that id, live or gone; nullopt when none.
  std::optional<std::size_t> indexOf(store::disk::BlockId bid) const;

 private:
  std::size_t m_perPage;
  std::size_t m_size = 0;
  std::vector<store::disk::BlockId> m_firstBids;  // of each page
  mutable PageCache m_pages;
};

}  // namespace qm::mailstore::pst
