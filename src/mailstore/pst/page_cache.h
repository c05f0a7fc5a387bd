// Fixed-size pages of a scratch file with a few of them held in memory: the
// most recently used stay, changed pages reach the file when they make room
// for others.  The memory is the page size times the number of cached pages,
// whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "mailstore/pst/scratch_file.h"

namespace qm::mailstore::pst {

class PageCache {
 public:
  // Nothing goes to disk until more than `cachedPages` pages are in use.
  PageCache(std::filesystem::path dir, std::string label, std::size_t pageBytes, std::size_t cachedPages);

  std::size_t pageBytes() const { return m_pageBytes; }

  // The bytes of a page, cached.  A page never stored reads as zeros.  The
  // pointer stays valid until the next call that takes a page.
  const std::uint8_t* read(std::uint64_t page);
  // The same for changing the page.
  std::uint8_t* update(std::uint64_t page);
  // Copies a page out without making room for it (for long sequential
  // reads, which would push out every page the next reads need).
  void copyOut(std::uint64_t page, std::uint8_t* out);
  // Replaces a page's whole contents; also without making room for it.
  void store(std::uint64_t page, const std::uint8_t* bytes);

 private:
  struct Slot {
    std::uint64_t page = 0;
    std::uint64_t lastUse = 0;
    bool dirty = false;
    Bytes bytes;
  };
  Slot& slotFor(std::uint64_t page);
  void load(std::uint64_t page, std::uint8_t* out);

  ScratchFile m_file;
  std::size_t m_pageBytes;
  std::size_t m_maxSlots;
  std::vector<Slot> m_slots;
  std::unordered_map<std::uint64_t, std::size_t> m_slotOf;
  std::uint64_t m_clock = 0;
  std::uint64_t m_fileEnd = 0;  // bytes the file holds
  std::size_t m_recent = 0;     // slot used last, checked first
};

}  // namespace qm::mailstore::pst
