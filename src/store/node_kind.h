// What a node is, told by the type bits of its node id ([MS-PST] 2.2.2.1
// NID_TYPE).  A folder is a folder whether or not it carries a content count;
// only messages are ever items.
#pragma once

#include <cstdint>

namespace qm::store {

enum class NodeKind : std::uint8_t {
  Folder,             // NID_TYPE_NORMAL_FOLDER
  SearchFolder,       // NID_TYPE_SEARCH_FOLDER
  Message,            // NID_TYPE_NORMAL_MESSAGE
  AssociatedMessage,  // NID_TYPE_ASSOC_MESSAGE (views, rules, settings of a folder)
  Attachment,         // NID_TYPE_ATTACHMENT
  Other,              // internal nodes, tables, queues ...
};

inline constexpr std::uint64_t kNidTypeMask = 0x1F;

constexpr NodeKind nodeKindOf(std::uint64_t nid) {
  switch (nid & kNidTypeMask) {
    case 0x02: return NodeKind::Folder;
    case 0x03: return NodeKind::SearchFolder;
    case 0x04: return NodeKind::Message;
    case 0x05: return NodeKind::Attachment;
    case 0x08: return NodeKind::AssociatedMessage;
    default: return NodeKind::Other;
  }
}

constexpr bool isFolderNode(std::uint64_t nid) {
  const NodeKind k = nodeKindOf(nid);
  return k == NodeKind::Folder || k == NodeKind::SearchFolder;
}

constexpr bool isMessageNode(std::uint64_t nid) {
  const NodeKind k = nodeKindOf(nid);
  return k == NodeKind::Message || k == NodeKind::AssociatedMessage;
}

}  // namespace qm::store
