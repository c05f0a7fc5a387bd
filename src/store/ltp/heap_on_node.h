// `HNHDR`, `HNPAGEMAP`, `HID`/`HNID` and `BTHHEADER`: the heap-on-node of
// [MS-PST] 2.3.1 and the BTree-on-heap of 2.3.2, parsed from the heap's pages
// as bytes.  A heap held in one block and one spread over the leaf blocks of a
// data tree are the same thing here: a list of pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/disk/ids.h"

namespace qm::store {

// `HNID` ([MS-PST] 2.3.3.2): a heap id (`HID`) when its NID type (low five
// bits) is NID_TYPE_HID (0); otherwise the node id of a subnode of the heap's
// node.
struct Hnid {
  std::uint32_t value = 0;

  bool isHeapId() const { return disk::NodeId{value}.type() == disk::NidType::Heap; }
  bool isSubnode() const { return !isHeapId(); }
  std::uint16_t pageIndex() const { return static_cast<std::uint16_t>(value >> 16); }            // hidBlockIndex
  std::uint16_t allocIndex() const { return static_cast<std::uint16_t>((value >> 5) & 0x7FF); }  // hidIndex, 1-based
  disk::NodeId subnodeId() const { return disk::NodeId{value}; }                                 // when isSubnode()
  friend bool operator==(Hnid, Hnid) = default;
};

inline constexpr std::uint8_t kHeapSignature = 0xEC;          // HNHDR bSig
inline constexpr std::uint8_t kClientPropertyContext = 0xBC;  // bClientSig bTypePC
inline constexpr std::uint8_t kClientTableContext = 0x7C;     // bClientSig bTypeTC
inline constexpr std::uint8_t kBthType = 0xB5;                // BTHHEADER bType

// `HNHDR` ([MS-PST] 2.3.1.2), at the start of a heap's first page.  The pages
// after it start with `HNPAGEHDR` or `HNBITMAPHDR`, whose first field is the
// same ibHnpm.
struct HeapHeader {
  std::uint16_t ibHnpm = 0;  // the page map's offset in the page
  std::uint8_t bSig = kHeapSignature;
  std::uint8_t bClientSig = 0;
  Hnid hidUserRoot;
  std::array<std::uint8_t, 4> rgbFillLevel{};  // two 4-bit levels a byte, page 0 in the low bits
  friend bool operator==(const HeapHeader&, const HeapHeader&) = default;
};
inline constexpr std::size_t kHeapHeaderSize = 12;
// A reader needs the fields up to hidUserRoot: nullopt when `page` is shorter
// than those 8 bytes; the fill levels are read when the page holds them.
std::optional<HeapHeader> decodeHeapHeader(ByteView page);
// Writes the kHeapHeaderSize bytes of the header at the start of `page`.
void encodeHeapHeader(const HeapHeader& header, std::span<std::uint8_t, kHeapHeaderSize> page);

// `HNPAGEMAP` ([MS-PST] 2.3.1.5) at ibHnpm: cAlloc (2), cFree (2),
// rgibAlloc[cAlloc + 1] (2 each), the start of each allocation and then the
// end of the last.
inline constexpr std::size_t kHeapPageMapHeaderSize = 4;
struct HeapPageMap {
  std::uint16_t cAlloc = 0;
  std::uint16_t cFree = 0;
  // rgibAlloc as stored, cut where the page ends (a damaged page may hold
  // fewer than cAlloc + 1 offsets).
  ByteView offsets;

  // Allocation `index` (1-based, as in a HID) as [start, end); nullopt when
  // the index is 0 or beyond cAlloc, or its offsets lie past the page.  The
  // offsets themselves are not checked.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> bounds(std::size_t index) const;
};
// The map of `page`, found through the ibHnpm at its start; nullopt when the
// page is too short for ibHnpm or for the map's cAlloc and cFree.
std::optional<HeapPageMap> decodeHeapPageMap(ByteView page);
// Appends a page map: cAlloc is offsets.size() - 1.
void appendHeapPageMap(std::uint16_t cFree, std::span<const std::uint16_t> offsets, Bytes& out);

// The pages after the first start with `HNPAGEHDR` ([MS-PST] 2.3.1.3), just
// ibHnpm, except page 8 and every 128th page after it, which start with
// `HNBITMAPHDR` ([MS-PST] 2.3.1.4): ibHnpm, then the fill levels of the 128
// pages from that page on.
inline constexpr std::size_t kHeapPageHeaderSize = 2;
inline constexpr std::size_t kHeapBitmapHeaderSize = 66;
constexpr bool heapPageHasBitmap(std::size_t pageIndex) { return pageIndex >= 8 && (pageIndex - 8) % 128 == 0; }
// The size of the header that starts page `pageIndex` of a heap.
constexpr std::size_t heapPageHeaderSize(std::size_t pageIndex) {
  if (pageIndex == 0) return kHeapHeaderSize;
  return heapPageHasBitmap(pageIndex) ? kHeapBitmapHeaderSize : kHeapPageHeaderSize;
}
struct HeapBitmapHeader {
  std::uint16_t ibHnpm = 0;
  std::array<std::uint8_t, 64> rgbFillLevel{};  // as in HNHDR: two levels a byte, the lower page in the low bits
  friend bool operator==(const HeapBitmapHeader&, const HeapBitmapHeader&) = default;
};
// nullopt when `page` is shorter than kHeapBitmapHeaderSize.
std::optional<HeapBitmapHeader> decodeHeapBitmapHeader(ByteView page);
// Writes the kHeapBitmapHeaderSize bytes of the header at the start of `page`.
void encodeHeapBitmapHeader(const HeapBitmapHeader& header, std::span<std::uint8_t, kHeapBitmapHeaderSize> page);

// Where a heap finds the data of its node's subnodes (values and row matrices
// too large for a heap allocation).
class SubnodeSource {
 public:
  virtual ~SubnodeSource() = default;
  // The data of the subnode `id`.  With unitSize > 0 each block of a data tree
  // contributes only whole units of that size (the rows of a row matrix).
  // nullopt when the node has no such subnode or its data cannot be read.
  virtual std::optional<Bytes> subnodeData(disk::NodeId id, std::uint32_t unitSize) const = 0;
};

// Subnode data held in memory: tests, fuzzing, and callers that already have
// the bytes.  unitSize is not applied (each entry is taken as one block).
class SubnodeMap final : public SubnodeSource {
 public:
  std::unordered_map<disk::NodeId, Bytes> entries;
  std::optional<Bytes> subnodeData(disk::NodeId id, std::uint32_t unitSize) const override;
};

class HeapOnNode {
 public:
  // nullopt unless the first page starts with a heap header (`HNHDR` with
  // bSig 0xEC).  Pages that could not be read may be empty; their heap ids
  // resolve to nothing.
  static std::optional<HeapOnNode> open(std::vector<Bytes> pages);

  std::uint8_t clientSignature() const { return m_clientSignature; }
  Hnid userRoot() const { return m_userRoot; }
  std::size_t pageCount() const { return m_pages.size(); }
  // Sum of the pages' sizes: what the heap holds at most.
  std::size_t byteCount() const { return m_byteCount; }

  // The bytes of one allocation.  nullopt when `hid` is not a heap id, names a
  // missing page or an index beyond the page's map, or when the map's offsets
  // are reversed or run into the map itself.  Every offset is unsigned and is
  // checked against the page before it is used.
  std::optional<ByteView> allocation(Hnid hid) const;

 private:
  explicit HeapOnNode(std::vector<Bytes> pages);
  std::vector<Bytes> m_pages;
  std::size_t m_byteCount = 0;
  std::uint8_t m_clientSignature = 0;
  Hnid m_userRoot;
};

// The bytes an HNID names: a heap allocation (borrowed from the heap) or a
// subnode's data (owned).
class HnidBytes {
 public:
  explicit HnidBytes(ByteView borrowed) : m_bytes(borrowed) {}
  explicit HnidBytes(Bytes owned) : m_bytes(std::move(owned)) {}
  ByteView view() const {
    if (const auto* v = std::get_if<ByteView>(&m_bytes)) return *v;
    return std::get<Bytes>(m_bytes);
  }
  bool fromSubnode() const { return std::holds_alternative<Bytes>(m_bytes); }

 private:
  std::variant<ByteView, Bytes> m_bytes;
};

// Resolves an HNID: a heap id to its allocation, a subnode id through
// `subnodes` (nullptr: subnodes resolve to nothing).  unitSize is handed on for
// row matrices.
std::optional<HnidBytes> resolveHnid(const HeapOnNode& heap, Hnid hnid, const SubnodeSource* subnodes,
                                     std::uint32_t unitSize = 0);

// `BTHHEADER` ([MS-PST] 2.3.2.1).
struct BthHeader {
  std::uint8_t bType = 0;
  std::uint8_t cbKey = 0;
  std::uint8_t cbEnt = 0;
  std::uint8_t bIdxLevels = 0;
  Hnid hidRoot;
  friend bool operator==(const BthHeader&, const BthHeader&) = default;
};
inline constexpr std::size_t kBthHeaderSize = 8;
std::optional<BthHeader> decodeBthHeader(ByteView bytes);
Bytes encodeBthHeader(const BthHeader& header);

// The leaf records of a BTree-on-heap, in tree order, each cbKey + cbEnt bytes.
struct BthRecords {
  BthHeader header;
  std::vector<ByteView> records;
};

// Reads the BTH whose header is allocation `header`, following index levels
// down to the leaves.  nullopt when the header is not a BTH, its key or data
// size is 0, or an allocation of the tree is missing; an empty tree (hidRoot 0)
// has no records.  Every allocation is visited at most once, so a damaged tree
// that refers back to itself ends.
std::optional<BthRecords> readBthRecords(const HeapOnNode& heap, Hnid header);

}  // namespace qm::store
