/*
 * Keeps fixed-size pages of a scratch file in a bounded set of slots, found through a map from
 * page number to slot index. read and update go through slotFor, which reuses a cached slot or
 * frees the least recently used one, writing it to the file first if it is dirty. copyOut and
 * store bypass slot allocation: they use a cached copy if one exists and otherwise go straight to
 * the file. m_fileEnd tracks how far the file has been written, so pages past it read as zeros
 * without touching the file.
 */
#include "mailstore/pst/page_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qm::mailstore::pst {

namespace {
// A slot holding this page number holds no page.
constexpr std::uint64_t kNoPage = ~std::uint64_t{0};
}  // namespace

PageCache::PageCache(std::filesystem::path dir, std::string label, std::size_t pageBytes, std::size_t cachedPages)
    : m_file(std::move(dir), std::move(label)),
      m_pageBytes(pageBytes),
      m_maxSlots(std::max<std::size_t>(1, cachedPages)) {}

const std::uint8_t* PageCache::read(std::uint64_t page) { return slotFor(page).bytes.data(); }

std::uint8_t* PageCache::update(std::uint64_t page) {
  Slot& slot = slotFor(page);
  slot.dirty = true;
  return slot.bytes.data();
}

// A cached copy may be newer than the file, so it is used when present; otherwise the page is read
// from the file without taking a slot.
void PageCache::copyOut(std::uint64_t page, std::uint8_t* out) {
  if (const auto it = m_slotOf.find(page); it != m_slotOf.end()) {
    std::memcpy(out, m_slots[it->second].bytes.data(), m_pageBytes);
    return;
  }
  load(page, out);
}

// A cached copy is overwritten and marked dirty so that its later eviction cannot put the old
// bytes back.
void PageCache::store(std::uint64_t page, const std::uint8_t* bytes) {
  if (const auto it = m_slotOf.find(page); it != m_slotOf.end()) {
    Slot& slot = m_slots[it->second];
    std::memcpy(slot.bytes.data(), bytes, m_pageBytes);
    slot.dirty = true;
    return;
  }
  const std::uint64_t at = page * m_pageBytes;
  m_file.write(at, bytes, m_pageBytes);
  m_fileEnd = std::max(m_fileEnd, at + m_pageBytes);
}

PageCache::Slot& PageCache::slotFor(std::uint64_t page) {
  // Repeated calls for the same page skip the map lookup.
  if (m_recent < m_slots.size() && m_slots[m_recent].page == page) {
    m_slots[m_recent].lastUse = ++m_clock;
    return m_slots[m_recent];
  }
  std::size_t index;
  if (const auto it = m_slotOf.find(page); it != m_slotOf.end()) {
    index = it->second;
  } else {
    if (m_slots.size() < m_maxSlots) {
      index = m_slots.size();
      m_slots.push_back({kNoPage, 0, false, Bytes(m_pageBytes)});
    } else {
      // The page unused for longest makes room, written out if changed.
      index = 0;
      // The slots are scanned one by one for the smallest last-use tick; with 64 slots that is a
      // scan of at most 64 slots per eviction.
      for (std::size_t i = 1; i < m_slots.size(); ++i)
        if (m_slots[i].lastUse < m_slots[index].lastUse) index = i;
      Slot& victim = m_slots[index];
      if (victim.dirty) {
        const std::uint64_t at = victim.page * m_pageBytes;
        m_file.write(at, victim.bytes.data(), m_pageBytes);
        m_fileEnd = std::max(m_fileEnd, at + m_pageBytes);
        victim.dirty = false;
      }
      m_slotOf.erase(victim.page);
      victim.page = kNoPage;
    }
    load(page, m_slots[index].bytes.data());
    m_slots[index].page = page;
    m_slotOf.emplace(page, index);
  }
  m_recent = index;
  m_slots[index].lastUse = ++m_clock;
  return m_slots[index];
}

void PageCache::load(std::uint64_t page, std::uint8_t* out) {
  const std::uint64_t at = page * m_pageBytes;
  // With 4096-byte pages, page 3 starts at byte 12288; if the file holds less than that, the page
  // was never written and reads as zeros.
  if (at >= m_fileEnd) {
    std::memset(out, 0, m_pageBytes);
    return;
  }
  // Pages are always stored whole, so one below the end is all there.
  m_file.read(at, out, m_pageBytes);
}

}  // namespace qm::mailstore::pst
