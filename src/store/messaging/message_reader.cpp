#include "store/messaging/message_reader.h"

#include <memory>
#include <type_traits>
#include <unordered_map>

#include "store/ltp/property_tags.h"
#include "store/ndb/disk/ids.h"

namespace qm::store {

namespace {
// PidTagAttachMethod ([MS-OXCMSG] 2.2.2.9)
constexpr std::int32_t kAttachByValue = 1;
constexpr std::int32_t kAttachEmbedded = 5;
constexpr std::int32_t kAttachOle = 6;
constexpr std::uint32_t kDataBinaryTag = (std::uint32_t{PidTagAttachDataBinary} << 16) | code(PropType::Binary);

std::string attachmentName(const AttachmentEntry& a, std::size_t position) {
  for (const auto* name : {&a.longFilename, &a.filename, &a.displayName})
    if (*name && !(*name)->empty()) return **name;
  return "attachment " + std::to_string(position + 1);
}
using disk::kMessageStoreNid;

void noteLostAttachment(const ItemRecord& owner, std::size_t index) {
  owner.damage.add(DamageKind::AttachmentDataMissing);
  owner.damage.lostAttachments.push_back(attachmentName(owner.attachments[index], index));
}
}  // namespace

std::optional<Bytes> readAttachmentData(const ItemRecord& owner, std::size_t index) {
  const AttachmentEntry& attachment = owner.attachments.at(index);
  if (!attachment.data) return std::nullopt;
  if (!attachment.data->inStore()) return attachment.data->read();
  std::optional<Bytes> bytes;
  {
    const DamageScope scope(owner.damage);
    bytes = attachment.data->read();
  }
  if (!bytes) noteLostAttachment(owner, index);
  return bytes;
}

bool readAttachmentChunks(const ItemRecord& owner, std::size_t index, const std::function<bool(ByteView)>& chunk) {
  const AttachmentEntry& attachment = owner.attachments.at(index);
  if (!attachment.data) return false;
  if (!attachment.data->inStore()) return attachment.data->readChunks(chunk);
  bool stopped = false;  // by `chunk`: no damage
  bool whole = false;
  {
    const DamageScope scope(owner.damage);
    whole = attachment.data->readChunks([&](ByteView piece) {
      stopped = !chunk(piece);
      return !stopped;
    });
  }
  const bool damaged = !whole && !stopped;
  if (damaged) noteLostAttachment(owner, index);
  return whole;
}

void readAttachmentsWhole(ItemRecord& record) {
  for (std::size_t i = 0; i < record.attachments.size();) {
    AttachmentEntry& attachment = record.attachments[i];
    if (!attachment.data || !attachment.data->inStore()) {
      ++i;
    } else if (auto bytes = readAttachmentData(record, i)) {
      attachment.data = std::move(*bytes);
      ++i;
    } else {
      record.attachments.erase(record.attachments.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

std::optional<std::uint32_t> storeCodePage(const HeapReader& heaps, const NodeTree& tree, std::size_t sample) {
  if (const NodeRecord* store = tree.find(kMessageStoreNid))
    if (const auto row = heaps.readPropertyContext(*store))
      if (const auto cp = declaredCodePage(*row)) return cp;
  std::unordered_map<std::uint32_t, std::size_t> votes;
  std::uint32_t best = 0;
  std::size_t looked = 0;
  for (const NodeRecord& node : tree.nodes) {
    if (looked == sample) break;
    if (!node.firstVersion || node.unlisted || node.nid.type() != disk::NidType::NormalMessage) continue;
    ++looked;
    const auto row = heaps.readPropertyContext(node);
    if (!row) continue;
    if (const auto cp = declaredCodePage(*row); cp && ++votes[*cp] > (best ? votes[best] : 0)) best = *cp;
  }
  if (best) return best;
  return std::nullopt;
}

std::optional<ItemRecord> MessageReader::read(const NodeRecord& node) const { return readItem(node, 0); }

std::optional<ItemRecord> MessageReader::read(const NodeTree& tree, NodeId nid, const NodeRecord** version) const {
  for (const std::uint32_t position : tree.versions(nid)) {
    if (position >= tree.nodes.size()) continue;
    if (auto record = readItem(tree.nodes[position], 0)) {
      if (version) *version = &tree.nodes[position];
      return record;
    }
  }
  return std::nullopt;
}

FolderContentsTable MessageReader::folderContentsTable(NodeId folderNid) const {
  const NodeTree& tree = m_heaps.nodes().index().nodeTree();
  FolderContentsTable out;
  out.state = FolderContentsTable::State::Missing;
  for (const std::uint32_t position : tree.versions(folderNid.withType(disk::NidType::ContentsTable))) {
    if (position >= tree.nodes.size()) continue;
    const NodeRecord& node = tree.nodes[position];
    if (!node.data) continue;
    out.state = FolderContentsTable::State::Unreadable;
    const auto heap = m_heaps.openHeap(*node.data);
    if (!heap) continue;
    const NodeSubnodeSource source(m_heaps.nodes(), node.subnodes);
    if (auto ids = parseTableRowIds(*heap, &source)) {
      out.state = FolderContentsTable::State::Read;
      out.ids = std::move(*ids);
      return out;
    }
  }
  return out;
}

template <class Owner>
std::optional<ItemRecord> MessageReader::readItem(const Owner& owner, int depth) const {
  ItemRecord record;
  const DamageScope scope(record.damage);
  const NodeSubnodeSource subnodes(m_heaps.nodes(), owner.subnodes);
  const auto context = m_heaps.readPropertyContext(owner, subnodes);
  if (!context) return std::nullopt;
  parseItemProperties(*context, record, m_options.text);
  readRecipients(subnodes, record);
  readAttachments(subnodes, record, depth);
  if constexpr (std::is_same_v<Owner, NodeRecord>) noteMissingSubnodes(owner, subnodes, record);
  return record;
}

// A node that names a subnode tree the index does not hold (its block is
// gone, or lies past the end of the file), or one that reads as nothing.
// Only checked when the item came out without recipient and attachment
// tables, the subnodes nearly every message has.
void MessageReader::noteMissingSubnodes(const NodeRecord& node, const NodeSubnodeSource& subnodes,
                                        ItemRecord& record) const {
  if (!node.subnodeBid || record.damage.has(DamageKind::SubnodesMissing)) return;
  if (!node.subnodes) {
    record.damage.add(DamageKind::SubnodesMissing);
    return;
  }
  if (!record.recipients.empty() || !record.attachments.empty() || record.damage.any()) return;
  if (subnodes.entries().empty()) record.damage.add(DamageKind::SubnodesMissing);
}

void MessageReader::readRecipients(const NodeSubnodeSource& subnodes, ItemRecord& record) const {
  const auto sub = subnodes.find(kRecipientTableNid);
  if (!sub) return;
  const auto table = m_heaps.readTable(*sub);
  if (!table) {
    record.damage.add(DamageKind::TableUnreadable);
    return;
  }
  record.recipients.reserve(table->rows.size());
  for (const PropertyRow& row : table->rows) record.recipients.push_back(parseRecipientRow(row, record.textCodePage));
}

// Attachments whose data cannot be read are left out (an empty part would
// pass for the attachment), named in the record's damage.
void MessageReader::readAttachments(const NodeSubnodeSource& subnodes, ItemRecord& record, int depth) const {
  const auto sub = subnodes.find(kAttachmentTableNid);
  if (!sub) return;
  const auto table = m_heaps.readTable(*sub);
  if (!table) {
    record.damage.add(DamageKind::TableUnreadable);
    return;
  }
  record.attachments.reserve(table->rows.size());
  for (std::size_t i = 0; i < table->rows.size(); ++i) {
    AttachmentEntry& attachment = record.attachments.emplace_back();
    parseAttachmentProperties(table->rows[i], attachment, record.textCodePage);
    if (!attachment.rowId && i < table->rowIds.size()) attachment.rowId = table->rowIds[i];
    if (!readAttachment(subnodes, attachment, record, depth)) {
      record.damage.add(DamageKind::AttachmentDataMissing);
      record.damage.lostAttachments.push_back(attachmentName(attachment, i));
      record.attachments.pop_back();
    }
  }
}

// Fills one attachment from its own context; false when its data is gone
// (no context, or a method that carries data without it).
bool MessageReader::readAttachment(const NodeSubnodeSource& subnodes, AttachmentEntry& attachment, ItemRecord& record,
                                   int depth) const {
  if (!attachment.rowId) return attachment.method != kAttachByValue || attachment.data;

  // The attachment's own context, found among the message's subnodes.
  const auto own = subnodes.find(NodeId{*attachment.rowId});
  if (!own) return false;
  // A listing reads the attachment's own properties but none of the values
  // kept in subnodes (its data, an OLE storage, an embedded message's body).
  // A message read whole leaves the data of its own attachments in the store,
  // for the writer to read; those of embedded messages are read with them.
  const bool leaveData = m_options.attachmentData && depth == 0;
  std::optional<NodeId> dataSubnode;
  const auto context = !m_options.attachmentData ? m_heaps.readPropertyContextInline(*own)
                       : leaveData               ? m_heaps.readPropertyContextLeaving(*own, kDataBinaryTag, dataSubnode)
                                                 : m_heaps.readPropertyContext(*own);
  if (!context) {
    record.damage.add(DamageKind::PropertiesUnreadable);
    return false;
  }
  parseAttachmentProperties(*context, attachment, record.textCodePage);
  // The data left in the store is held to the size the attachment declares
  // (PidTagAttachSize: the attachment's whole size, its data included).
  const std::uint64_t declared =
      attachment.size && *attachment.size > 0 ? static_cast<std::uint64_t>(*attachment.size) : ~std::uint64_t{0};
  if (dataSubnode)
    if (const auto data = m_heaps.subnode(*own, *dataSubnode))
      attachment.data = LazyBytes(m_heaps.nodes(), data->data, declared);

  // An embedded message: PidTagAttachDataObject names a subnode of the
  // attachment, never a block.
  const PropertyValue* object =
      context->findTag((std::uint32_t{PidTagAttachDataBinary} << 16) | code(PropType::Object));
  if (!object)
    return !m_options.attachmentData ||
           !((attachment.method == kAttachByValue || attachment.method == kAttachOle) && !attachment.data);
  // An OLE object (ATTACH_OLE, [MS-OXCMSG] 2.2.2.9): the subnode holds its
  // storage as a compound file; those bytes are the attachment's data.
  if (attachment.method == kAttachOle && !attachment.data) {
    if (!m_options.attachmentData) return true;
    if (const auto storage = m_heaps.objectSubnode(*own, *object)) {
      if (leaveData) {
        attachment.data = LazyBytes(m_heaps.nodes(), storage->data, declared);
      } else if (auto bytes = m_heaps.nodes().readData(storage->data); bytes.complete) {
        attachment.data = std::move(bytes.bytes);
      }
    }
    return attachment.data.has_value();
  }
  if (depth >= m_options.maxEmbeddingDepth) return true;
  if (!m_options.attachmentData) {
    // The embedded message only as far as its own properties.
    if (const auto message = m_heaps.objectSubnode(*own, *object))
      if (const auto properties = m_heaps.readPropertyContextInline(*message)) {
        auto embedded = std::make_unique<ItemRecord>();
        parseItemProperties(*properties, *embedded, m_options.text);
        attachment.embedded = std::move(embedded);
      }
    return true;
  }
  if (const auto message = m_heaps.objectSubnode(*own, *object))
    if (auto embedded = readItem(*message, depth + 1)) {
      record.damage.merge(embedded->damage);
      attachment.embedded = std::make_unique<ItemRecord>(std::move(*embedded));
    }
  return attachment.embedded || attachment.method != kAttachEmbedded;
}

}  // namespace qm::store
