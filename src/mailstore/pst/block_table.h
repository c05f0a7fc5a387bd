// The writer's table of the blocks it has written, in ascending id order: one
// small entry per block (where it lies, its sizes, its reference count), kept
// until the store closes and the block B-tree is written from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace qm::mailstore::pst {

struct BlockEntry {
  std::uint64_t bid = 0;
  std::uint64_t ib = 0;
  std::uint16_t cb = 0;        // stored bytes
  std::uint16_t cRef = 0;      // 0 once the block is gone
  std::uint16_t inflated = 0;  // logical bytes
};
static_assert(sizeof(BlockEntry) == 24);

class BlockTable {
 public:
  // Adds an entry; its id is above every id added before.
  void append(const BlockEntry& entry) { m_entries.push_back(entry); }
  std::size_t size() const { return m_entries.size(); }
  // Entries by position (ascending ids).
  BlockEntry at(std::size_t index) const { return m_entries[index]; }
  void set(std::size_t index, const BlockEntry& entry) { m_entries[index] = entry; }
  // The position of the entry with that id, live or gone; nullopt when none.
  std::optional<std::size_t> indexOf(std::uint64_t bid) const;

 private:
  // A deque grows without copying itself, so the peak memory is the
  // entries, not twice them.
  std::deque<BlockEntry> m_entries;
};

}  // namespace qm::mailstore::pst
