#include "mailstore/pst/block_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qm::mailstore::pst {

BlockTable::BlockTable(const std::filesystem::path& scratchDir, const BlockTableLimits& limits)
    : m_perPage(std::max<std::size_t>(1, limits.entriesPerPage)),
      m_pages(scratchDir, "temporary block table", m_perPage * sizeof(BlockEntry), limits.cachedPages) {}

void BlockTable::append(const BlockEntry& entry) {
  const std::size_t slot = m_size % m_perPage;
  std::uint8_t* page = m_pages.update(m_size / m_perPage);
  std::memcpy(page + slot * sizeof(BlockEntry), &entry, sizeof entry);
  if (slot == 0) m_firstBids.push_back(entry.bid);
  ++m_size;
}

BlockEntry BlockTable::at(std::size_t index) const {
  BlockEntry entry;
  const std::uint8_t* page = m_pages.read(index / m_perPage);
  std::memcpy(&entry, page + index % m_perPage * sizeof(BlockEntry), sizeof entry);
  return entry;
}

void BlockTable::set(std::size_t index, const BlockEntry& entry) {
  std::uint8_t* page = m_pages.update(index / m_perPage);
  std::memcpy(page + index % m_perPage * sizeof(BlockEntry), &entry, sizeof entry);
  if (index % m_perPage == 0) m_firstBids[index / m_perPage] = entry.bid;
}

std::optional<std::size_t> BlockTable::indexOf(store::disk::BlockId bid) const {
  // The page from the first ids kept in memory, so only that one page is
  // read.  Blocks of a new store are numbered in the order they are written
  // (ids in steps of 4), so the id usually gives the place in the page; the
  // search covers ids with gaps (blocks of an existing store).
  const auto after = std::upper_bound(m_firstBids.begin(), m_firstBids.end(), bid);
  if (after == m_firstBids.begin()) return std::nullopt;
  const std::size_t pageIndex = static_cast<std::size_t>(after - m_firstBids.begin()) - 1;
  const std::size_t first = pageIndex * m_perPage;
  const std::size_t count = std::min(m_perPage, m_size - first);
  const std::uint8_t* page = m_pages.read(pageIndex);
  auto bidAt = [page](std::size_t i) {
    store::disk::BlockId v;
    std::memcpy(&v, page + i * sizeof(BlockEntry) + offsetof(BlockEntry, bid), sizeof v);
    return v;
  };
  if (const std::uint64_t guess = (bid.value() - bidAt(0).value()) / 4; guess < count && bidAt(guess) == bid)
    return first + static_cast<std::size_t>(guess);
  std::size_t lo = 0, hi = count;  // the first entry with an id not below `bid`
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (bidAt(mid) < bid)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == count || bidAt(lo) != bid) return std::nullopt;
  return first + lo;
}

}  // namespace qm::mailstore::pst
