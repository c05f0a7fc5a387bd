#include "mailstore/pst/block_table.h"

#include <algorithm>

namespace qm::mailstore::pst {

std::optional<std::size_t> BlockTable::indexOf(std::uint64_t bid) const {
  // Blocks of a new store are numbered in the order they are written (ids in
  // steps of 4 from 4), so the id gives the place; the search backs that up.
  if (const std::uint64_t guess = (bid >> 2) - 1; bid >= 4 && guess < m_entries.size() && m_entries[guess].bid == bid)
    return static_cast<std::size_t>(guess);
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), bid,
                             [](const BlockEntry& b, std::uint64_t v) { return b.bid < v; });
  if (it == m_entries.end() || it->bid != bid) return std::nullopt;
  return static_cast<std::size_t>(it - m_entries.begin());
}

}  // namespace qm::mailstore::pst
