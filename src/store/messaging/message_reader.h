// Reading one folder, message or embedded message into an `ItemRecord`: its
// property context, its recipient table, its attachment table with each
// attachment's own context, and the messages embedded in attachments as
// children of their attachment ([MS-PST] 2.4.5, 2.4.6).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/ltp/heap_reader.h"
#include "store/messaging/item_record.h"
#include "store/messaging/pc_parser.h"

namespace qm::store {

// Subnode ids of a message's tables ([MS-PST] 2.4.1: NID_RECIPIENT_TABLE,
// NID_ATTACHMENT_TABLE).
using disk::kAttachmentTableNid;
using disk::kRecipientTableNid;

struct MessageReadOptions {
  TextPolicy text;
  // Embedded messages deeper than this are left out (their attachment stays,
  // without `embedded`), so a damaged store cannot recurse without end.
  int maxEmbeddingDepth = 16;
  // False for listings: each attachment's own properties are read without
  // the values its context keeps in subnodes (the data of any attachment past
  // a few kilobytes, an OLE object's storage), and an embedded message only as
  // far as its own properties (no recipients, no attachments of its own).
  bool attachmentData = true;
};

// A folder's contents table: the node ids its rows list, and whether it was
// there to read.
struct FolderContentsTable {
  enum class State { Read, Missing, Unreadable };
  State state = State::Read;
  std::vector<std::uint32_t> ids;
};

class MessageReader {
 public:
  explicit MessageReader(const HeapReader& heaps, MessageReadOptions options = {})
      : m_heaps(heaps), m_options(options) {}

  // The record of one node of the store (folder or message).  Empty when the
  // node has no readable property context; a damaged recipient or attachment
  // table, or attachment context, leaves just that part out, and the record's
  // `damage` says what was lost.
  std::optional<ItemRecord> read(const NodeRecord& node) const;

  // How it reads: the store's own code page for 8-bit texts is settled here
  // once the store is opened (see storeCodePage), so readers made later for
  // the same store read with these.
  const MessageReadOptions& options() const { return m_options; }

  // The record of a node id: its versions in the index's order (an index may
  // keep several), the first that reads.  `version` tells which was read.
  std::optional<ItemRecord> read(const NodeTree& tree, NodeId nid, const NodeRecord** version = nullptr) const;

  // The node ids a folder's contents table lists (its rows' row ids,
  // [MS-PST] 2.4.4.5), telling a table that is gone (no node, or its data
  // block is not in the index) from one whose blocks do not read as a table.
  // Every version of the table's node the index holds is tried.
  FolderContentsTable folderContentsTable(NodeId folderNid) const;

 private:
  // `subnodes` are the direct subnodes of the item's node: its list is read
  // once for every lookup of one item.
  template <class Owner>
  std::optional<ItemRecord> readItem(const Owner& owner, int depth) const;
  void noteMissingSubnodes(const NodeRecord& node, const NodeSubnodeSource& subnodes, ItemRecord& record) const;
  void readRecipients(const NodeSubnodeSource& subnodes, ItemRecord& record) const;
  void readAttachments(const NodeSubnodeSource& subnodes, ItemRecord& record, int depth) const;
  bool readAttachment(const NodeSubnodeSource& subnodes, AttachmentEntry& attachment, ItemRecord& record,
                      int depth) const;

  const HeapReader& m_heaps;
  MessageReadOptions m_options;
};

// The data of the attachment at `index` of `owner`: held bytes as they are,
// a value left in the store read now.  nullopt when there is none, or when it
// turns out damaged: the attachment is then counted in `owner`'s damage as
// lost ("attachment data missing (name)", with the block damage met), just as
// when the read of the item finds it so.
std::optional<Bytes> readAttachmentData(const ItemRecord& owner, std::size_t index);
// The same handed to `chunk` block by block (see LazyBytes::readChunks), so
// that no more than one block is held.  False when there is no data, it is
// damaged (counted as above) or `chunk` returned false.
bool readAttachmentChunks(const ItemRecord& owner, std::size_t index, const std::function<bool(ByteView)>& chunk);

// Reads the data every attachment of `record` left in the store, so that the
// record holds it: what a read of the item with its data gives, an attachment
// whose data turns out damaged left out and counted (as readAttachmentData).
void readAttachmentsWhole(ItemRecord& record);

// The code page of a store's own 8-bit texts (folder names, the store's
// name ...), which name none themselves: the one the message store node
// declares, else the one most of the store's messages declare (the first
// `sample` normal messages are looked at), else nullopt (the legacy setting
// applies).
std::optional<std::uint32_t> storeCodePage(const HeapReader& heaps, const NodeTree& tree, std::size_t sample = 256);

}  // namespace qm::store
