// `HN` (heap-on-node) builder ([MS-PST] 2.3.1): allocations packed into pages,
// one page per data block of the node, each page closed by its `HNPAGEMAP`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/bytes.h"
#include "store/layout.h"

namespace qm::mailstore::pst {

// An `HID`: block index (bits 16..31), 1-based allocation index (bits 5..15),
// type 0 (bits 0..4).  Zero means "no item".
struct HeapId {
  std::uint32_t value = 0;
  friend bool operator==(const HeapId&, const HeapId&) = default;
};

// The largest heap allocation; bigger values go to subnodes ([MS-PST] 2.3.3.2:
// an HN page of 8 KB leaves room for about 3.5 KB in a single allocation).
inline constexpr std::size_t kMaxHeapItem = 3580;

// Bytes of node data in one data block.  HN pages and row-matrix blocks are cut
// at this size so that every page is exactly one block of the node's data tree.
std::size_t blockCapacity(const store::Layout& layout);

// `bClientSig` values of the heaps we write.
inline constexpr std::uint8_t kClientSigTable = 0x7C;
inline constexpr std::uint8_t kClientSigProperties = 0xBC;
inline constexpr std::uint8_t kClientSigTree = 0xB5;

class HeapWriter {
 public:
  HeapWriter(std::uint8_t clientSig, std::size_t pageCapacity);

  // Stores `data` (at most kMaxHeapItem bytes) and returns its id.
  HeapId allocate(ByteView data);
  // Rewrites an item in place; the size must stay the same.
  void overwrite(HeapId id, ByteView data);
  void setUserRoot(HeapId id) { m_userRoot = id; }

  // The node's data: every page but the last filled to the page capacity.
  // The pages are given up as they are copied out, so a large heap is not
  // held twice; the builder is empty afterwards.
  Bytes finish();

 private:
  // A page's items back to back, with where each ends: two bytes of
  // bookkeeping per item, however many a large table puts into its heap.
  struct Page {
    Bytes data;
    std::vector<std::uint16_t> ends;
    std::size_t count() const { return ends.size(); }
  };
  std::size_t headerSize(std::size_t pageIndex) const;
  std::size_t pageBytes(const Page& page, std::size_t pageIndex) const;
  std::size_t pageBytes(std::size_t items, std::size_t itemBytes, std::size_t pageIndex) const;

  std::uint8_t m_clientSig;
  std::size_t m_capacity;
  HeapId m_userRoot;
  std::vector<Page> m_pages;
};

}  // namespace qm::mailstore::pst
