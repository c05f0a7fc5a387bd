// Ids and positions of the node database ([MS-PST] 2.2.2.1 NID, 2.2.2.2 BID,
// 2.2.2.3 IB) as their own types, and the one reference to a block or page.
// An id is made from a number only on purpose (the constructor is explicit),
// so a node id cannot be passed where a block id or file offset is asked for;
// it is read as a number only with value().
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <type_traits>

namespace qm::store::disk {

struct BlockIdTag;
struct NodeIdTag;
struct ByteIndexTag;

// Node id types ([MS-PST] 2.2.2.1 NID_TYPE): the low five bits of a node id.
enum class NidType : std::uint8_t {
  Heap = 0x00,                  // NID_TYPE_HID (a heap id, never a node)
  Internal = 0x01,              // NID_TYPE_INTERNAL
  NormalFolder = 0x02,          // NID_TYPE_NORMAL_FOLDER
  SearchFolder = 0x03,          // NID_TYPE_SEARCH_FOLDER
  NormalMessage = 0x04,         // NID_TYPE_NORMAL_MESSAGE
  Attachment = 0x05,            // NID_TYPE_ATTACHMENT
  SearchUpdateQueue = 0x06,     // NID_TYPE_SEARCH_UPDATE_QUEUE
  SearchCriteriaObject = 0x07,  // NID_TYPE_SEARCH_CRITERIA_OBJECT
  AssocMessage = 0x08,          // NID_TYPE_ASSOC_MESSAGE (views, rules, settings of a folder)
  HierarchyTable = 0x0D,        // NID_TYPE_HIERARCHY_TABLE
  ContentsTable = 0x0E,         // NID_TYPE_CONTENTS_TABLE
  AssocContentsTable = 0x0F,    // NID_TYPE_ASSOC_CONTENTS_TABLE
  SearchContentsTable = 0x10,   // NID_TYPE_SEARCH_CONTENTS_TABLE
  AttachmentTable = 0x11,       // NID_TYPE_ATTACHMENT_TABLE
  RecipientTable = 0x12,        // NID_TYPE_RECIPIENT_TABLE
  Ltp = 0x1F,                   // NID_TYPE_LTP
};

inline constexpr std::uint64_t kNidTypeMask = 0x1F;  // the type bits
inline constexpr unsigned kNidIndexShift = 5;        // nidIndex sits above them

// A folder is a folder whether or not it is a search folder; a message is
// a message whether it is a folder's item or one of its associated contents.
constexpr bool isFolder(NidType t) { return t == NidType::NormalFolder || t == NidType::SearchFolder; }
constexpr bool isMessage(NidType t) { return t == NidType::NormalMessage || t == NidType::AssocMessage; }

template <class Tag>
class StrongId {
 public:
  constexpr StrongId() = default;
  constexpr explicit StrongId(std::uint64_t value) : m_value(value) {}
  constexpr std::uint64_t value() const { return m_value; }
  // Id 0 is no id: no node, no block, no offset.
  constexpr explicit operator bool() const { return m_value != 0; }
  friend constexpr bool operator==(StrongId, StrongId) = default;
  friend constexpr auto operator<=>(StrongId, StrongId) = default;

  // A node id of the given type and index.
  static constexpr StrongId of(NidType type, std::uint64_t index) requires std::is_same_v<Tag, NodeIdTag> {
    return StrongId{(index << kNidIndexShift) | static_cast<std::uint8_t>(type)};
  }
  // The type bits of a node id.
  constexpr NidType type() const requires std::is_same_v<Tag, NodeIdTag> {
    return static_cast<NidType>(m_value & kNidTypeMask);
  }
  // The node id's index, the bits above its type.
  constexpr std::uint64_t index() const requires std::is_same_v<Tag, NodeIdTag> { return m_value >> kNidIndexShift; }
  // The same index with another type: a folder's tables share its index.
  constexpr StrongId withType(NidType type) const requires std::is_same_v<Tag, NodeIdTag> {
    return StrongId{(m_value & ~kNidTypeMask) | static_cast<std::uint8_t>(type)};
  }

 private:
  std::uint64_t m_value = 0;
};

// An id prints as its number (diagnostics, test output); the stream is
// complete wherever one is printed.
template <class Tag>
std::ostream& operator<<(std::ostream& out, StrongId<Tag> id) {
  return out << id.value();
}

using BlockId = StrongId<BlockIdTag>;      // a block or page id (BID)
using NodeId = StrongId<NodeIdTag>;        // a node id (NID); 32 bits on disk in every layout
using ByteIndex = StrongId<ByteIndexTag>;  // a file offset (IB)

// Fixed node ids of every store ([MS-PST] 2.4.1 and the sections of each
// structure), named as there.  The recipient and attachment table ids are
// also the subnode ids a message keeps those tables under.
inline constexpr NodeId kMessageStoreNid{0x21};                  // NID_MESSAGE_STORE
inline constexpr NodeId kNameToIdMapNid{0x61};                   // NID_NAME_TO_ID_MAP
inline constexpr NodeId kRootFolderNid{0x122};                   // NID_ROOT_FOLDER
inline constexpr NodeId kSearchManagementQueueNid{0x1E1};        // NID_SEARCH_MANAGEMENT_QUEUE
inline constexpr NodeId kSearchActivityListNid{0x201};           // NID_SEARCH_ACTIVITY_LIST
inline constexpr NodeId kSearchDomainObjectNid{0x261};           // NID_SEARCH_DOMAIN_OBJECT
inline constexpr NodeId kSearchGathererQueueNid{0x281};          // NID_SEARCH_GATHERER_QUEUE
inline constexpr NodeId kSearchGathererDescriptorNid{0x2A1};     // NID_SEARCH_GATHERER_DESCRIPTOR
inline constexpr NodeId kSearchGathererFolderQueueNid{0x321};    // NID_SEARCH_GATHERER_FOLDER_QUEUE
inline constexpr NodeId kHierarchyTableTemplateNid{0x60D};       // NID_HIERARCHY_TABLE_TEMPLATE
inline constexpr NodeId kContentsTableTemplateNid{0x60E};        // NID_CONTENTS_TABLE_TEMPLATE
inline constexpr NodeId kAssocContentsTableTemplateNid{0x60F};   // NID_ASSOC_CONTENTS_TABLE_TEMPLATE
inline constexpr NodeId kSearchContentsTableTemplateNid{0x610};  // NID_SEARCH_CONTENTS_TABLE_TEMPLATE
inline constexpr NodeId kAttachmentTableNid{0x671};              // NID_ATTACHMENT_TABLE
inline constexpr NodeId kRecipientTableNid{0x692};               // NID_RECIPIENT_TABLE

// Further fixed nodes that stores made by the mail client carry, known here
// by their node ids: the outgoing queue, four more table templates and three
// search indexes kept as heaps.
inline constexpr NodeId kOutgoingQueueTableNid{0x62B};
inline constexpr NodeId kTemplate64CNid{0x64C};
inline constexpr NodeId kTemplate6B6Nid{0x6B6};
inline constexpr NodeId kTemplate6D7Nid{0x6D7};
inline constexpr NodeId kTemplate6F8Nid{0x6F8};
inline constexpr NodeId kSearchIndexC01Nid{0xC01};
inline constexpr NodeId kSearchIndexE01Nid{0xE01};
inline constexpr NodeId kSearchIndexE41Nid{0xE41};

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

}  // namespace qm::store::disk

template <class Tag>
struct std::hash<qm::store::disk::StrongId<Tag>> {
  std::size_t operator()(qm::store::disk::StrongId<Tag> id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value());
  }
};
