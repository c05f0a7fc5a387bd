// `HN` (heap-on-node) builder ([MS-PST] 2.3.1): allocations packed into pages,
// one page per data block of the node, each page closed by its `HNPAGEMAP`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/bytes.h"
#include "store/ltp/heap_on_node.h"
#include "store/ndb/layout.h"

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

class HeapWriter {
 public:
  // Receives a finished page: its index in the heap and its bytes (the page
  // capacity, but for the heap's last page).
  using PageSink = std::function<void(std::size_t index, ByteView page)>;

  // A heap held in memory until finish().
  HeapWriter(std::uint8_t clientSig, std::size_t pageCapacity);
  // A heap whose pages go to `sink` as soon as nothing more can change in
  // them, so that a large heap is never held whole: only the first page
  // (its header names the user root and the fill levels of pages 0-7), the
  // latest fill-level bitmap page (it maps the 128 pages from itself on) and
  // the page being filled stay.  Pages may leave out of order.
  HeapWriter(std::uint8_t clientSig, std::size_t pageCapacity, PageSink sink);

  // Stores `data` (at most kMaxHeapItem bytes) and returns its id.
  HeapId allocate(ByteView data);
  // Rewrites an item in place; the size must stay the same, and the item's
  // page must still be held (always so without a sink).
  void overwrite(HeapId id, ByteView data);
  void setUserRoot(HeapId id) { m_userRoot = id; }
  // Where an item starts in the bytes finish() gives.  Only without a sink.
  std::size_t offsetOf(HeapId id) const;

  // The node's data: every page but the last filled to the page capacity.
  // The pages are given up as they are copied out, so a large heap is not
  // held twice; the builder is empty afterwards.  Only without a sink.
  Bytes finish();
  // With a sink: hands it the pages still held; returns the heap's page
  // count.  The builder is empty afterwards.
  std::size_t finishPages();

 private:
  // A page's items back to back, with where each ends: two bytes of
  // bookkeeping per item, however many a large table puts into its heap.
  struct Page {
    Bytes data;
    std::vector<std::uint16_t> ends;
    std::size_t count() const { return ends.size(); }
  };
  std::size_t pageBytes(const Page& page, std::size_t pageIndex) const;
  std::size_t pageBytes(std::size_t items, std::size_t itemBytes, std::size_t pageIndex) const;
  Page& openPage(std::size_t index);
  // Fixes the fill level of a page that takes no more items and lets go of
  // the pages the sink may have now.
  void closePage(std::size_t index);
  void emit(std::size_t index, const PageSink& sink);
  void finishInto(const PageSink& sink);

  std::uint8_t m_clientSig;
  std::size_t m_capacity;
  PageSink m_sink;
  HeapId m_userRoot;
  std::map<std::size_t, Page> m_held;  // pages not yet handed out, by index
  std::vector<std::uint8_t> m_levels;  // fill level of every closed page
  std::size_t m_pageCount = 1;
};

}  // namespace qm::mailstore::pst
