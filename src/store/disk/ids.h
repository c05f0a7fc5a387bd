// Ids and positions of the node database ([MS-PST] 2.2.2.1 NID, 2.2.2.2 BID,
// 2.2.2.3 IB) as their own types, and the one reference to a block or page.
// An id is made from a number only on purpose (the constructor is explicit),
// so a node id cannot be passed where a block id or file offset is asked for;
// reading it as a number is free.
#pragma once

#include <compare>
#include <cstdint>

namespace qm::store::disk {

template <class Tag>
class StrongId {
 public:
  constexpr StrongId() = default;
  constexpr explicit StrongId(std::uint64_t value) : value_(value) {}
  constexpr std::uint64_t value() const { return value_; }
  constexpr operator std::uint64_t() const { return value_; }  // NOLINT(google-explicit-constructor)
  friend constexpr bool operator==(StrongId, StrongId) = default;
  friend constexpr auto operator<=>(StrongId, StrongId) = default;

 private:
  std::uint64_t value_ = 0;
};

struct BlockIdTag;
struct NodeIdTag;
struct ByteIndexTag;
using BlockId = StrongId<BlockIdTag>;      // a block or page id (BID)
using NodeId = StrongId<NodeIdTag>;        // a node id (NID); 32 bits on disk in every layout
using ByteIndex = StrongId<ByteIndexTag>;  // a file offset (IB)

// Bit 1 of a block id: the block belongs to the node database itself (a data
// or subnode tree), never encoded.  Bit 0 is reserved; lookups ignore it.
inline constexpr std::uint64_t kInternalBid = 0x2;
constexpr bool isInternal(BlockId bid) { return (bid.value() & kInternalBid) != 0; }
constexpr BlockId searchKey(BlockId bid) { return BlockId{bid.value() & ~std::uint64_t{1}}; }

// A block or page: its id, file offset and (for a block) stored data size;
// [MS-PST] BREF is the id and offset alone (size 0).
struct BlockRef {
  BlockId id;
  ByteIndex offset;
  std::uint32_t size = 0;
  friend bool operator==(const BlockRef&, const BlockRef&) = default;
};

// Page types of the page trailer (`ptype`).
enum class PageType : std::uint8_t {
  BlockBTree = 0x80,     // ptypeBBT
  NodeBTree = 0x81,      // ptypeNBT
  FreeMap = 0x82,        // ptypeFMap
  PageMap = 0x83,        // ptypePMap
  AllocationMap = 0x84,  // ptypeAMap
  FreePageMap = 0x85,    // ptypeFPMap
  DensityList = 0x86,    // ptypeDL
};

// Node id types ([MS-PST] 2.2.2.1): the low five bits of a node id.
namespace nid_type {
inline constexpr std::uint8_t Internal = 0x01;
inline constexpr std::uint8_t NormalFolder = 0x02;
inline constexpr std::uint8_t SearchFolder = 0x03;
inline constexpr std::uint8_t NormalMessage = 0x04;
inline constexpr std::uint8_t Attachment = 0x05;
inline constexpr std::uint8_t SearchUpdateQueue = 0x06;
inline constexpr std::uint8_t SearchCriteriaObject = 0x07;
inline constexpr std::uint8_t AssocMessage = 0x08;
inline constexpr std::uint8_t HierarchyTable = 0x0D;
inline constexpr std::uint8_t ContentsTable = 0x0E;
inline constexpr std::uint8_t AssocContentsTable = 0x0F;
inline constexpr std::uint8_t SearchContentsTable = 0x10;
inline constexpr std::uint8_t AttachmentTable = 0x11;
inline constexpr std::uint8_t RecipientTable = 0x12;
inline constexpr std::uint8_t Ltp = 0x1F;
}  // namespace nid_type

}  // namespace qm::store::disk
