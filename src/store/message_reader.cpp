/*
 * Reads a message item from a node. Its property context gives the item's own properties, and the
 * recipient and attachment table subnodes then add one recipient or attachment per table row. Each
 * attachment's row id names a further subnode whose context adds to that row's properties. An
 * object value found there leads either to OLE storage bytes, kept as the attachment's data, or to
 * an embedded message read again through readItem with a deeper depth. Options decide how much is
 * read, and any unreadable table, subnode or context is skipped rather than failing the item.
 */
#include "store/message_reader.h"

#include <memory>

#include "store/property_tags.h"

namespace qm::store {

namespace {
constexpr std::int32_t kAttachOle = 6;  // PidTagAttachMethod ATTACH_OLE
}  // namespace

std::optional<ItemRecord> MessageReader::read(const NodeRecord& node) const { return readItem(node, 0); }

std::optional<ItemRecord> MessageReader::read(const NodeTree& tree, std::uint64_t nid, const NodeRecord** version) const {
  // Tries the stored versions of nid in the order versions gives, skipping positions outside
  // nodes. It returns the first that reads, and sets *version only on that success.
  for (const std::uint32_t position : tree.versions(nid)) {
    if (position >= tree.nodes.size()) continue;
    if (auto record = readItem(tree.nodes[position], 0)) {
      if (version) *version = &tree.nodes[position];
      return record;
    }
  }
  return std::nullopt;
}

template <class Owner>
std::optional<ItemRecord> MessageReader::readItem(const Owner& owner, int depth) const {
  const auto context = m_heaps.readPropertyContext(owner);
  if (!context) return std::nullopt;
  ItemRecord record;
  parseItemProperties(*context, record, m_options.text);
  // Recipients and attachments are read after the item's properties and are given
  // record.textCodePage from that record.
  readRecipients(owner, record);
  readAttachments(owner, record, depth);
  return record;
}

template <class Owner>
void MessageReader::readRecipients(const Owner& owner, ItemRecord& record) const {
  const auto sub = m_heaps.subnode(owner, kRecipientTableNid);
  if (!sub) return;
  const auto table = m_heaps.readTable(*sub);
  if (!table) return;
  record.recipients.reserve(table->rows.size());
  for (const PropertyRow& row : table->rows) record.recipients.push_back(parseRecipientRow(row, record.textCodePage));
}

template <class Owner>
void MessageReader::readAttachments(const Owner& owner, ItemRecord& record, int depth) const {
  const auto sub = m_heaps.subnode(owner, kAttachmentTableNid);
  if (!sub) return;
  const auto table = m_heaps.readTable(*sub);
  if (!table) return;
  record.attachments.reserve(table->rows.size());
  for (std::size_t i = 0; i < table->rows.size(); ++i) {
    AttachmentEntry& attachment = record.attachments.emplace_back();
    parseAttachmentProperties(table->rows[i], attachment, record.textCodePage);
    // When the row carries no row id property, the table's parallel rowIds entry is used. Without
    // either, the attachment keeps only its table-row properties.
    if (!attachment.rowId && i < table->rowIds.size()) attachment.rowId = table->rowIds[i];
    if (!attachment.rowId) continue;

    // The attachment's own context, found among the message's subnodes.
    const auto own = m_heaps.subnode(owner, *attachment.rowId);
    if (!own) continue;
    const auto context = m_options.attachmentData ? m_heaps.readPropertyContext(*own)
                                                  : m_heaps.readPropertyContextInline(*own);
    if (!context) continue;
    // The attachment's own context is parsed into the same entry after the table row's values.
    parseAttachmentProperties(*context, attachment, record.textCodePage);

    // An embedded message: PidTagAttachDataObject names a subnode of the
    // attachment, never a block.
    const PropertyValue* object = context->findTag((std::uint32_t{PidTagAttachDataBinary} << 16) | pt::Object);
    if (!object) continue;
    // An OLE object (ATTACH_OLE, [MS-OXCMSG] 2.2.2.9): the subnode holds its
    // storage as a compound file; those bytes are the attachment's data.
    if (attachment.method == kAttachOle && !attachment.data) {
      if (!m_options.attachmentData) continue;
      if (const auto storage = m_heaps.objectSubnode(*own, *object)) {
        auto bytes = m_heaps.nodes().readData(storage->data);
        if (bytes.complete) attachment.data = std::move(bytes.bytes);
      }
      continue;
    }
    // With maxEmbeddingDepth 2, the top message (depth 0) reads an embedded one at depth 1, which
    // reads one at depth 2. The attachments of that depth-2 message then stop here.
    if (depth >= m_options.maxEmbeddingDepth) continue;
    const auto message = m_heaps.objectSubnode(*own, *object);
    if (!message) continue;
    // Without attachmentData, an embedded message gets only its own properties; its recipients and
    // attachments are not read.
    if (!m_options.attachmentData) {
      if (const auto properties = m_heaps.readPropertyContextInline(*message)) {
        auto embedded = std::make_unique<ItemRecord>();
        parseItemProperties(*properties, *embedded, m_options.text);
        attachment.embedded = std::move(embedded);
      }
      continue;
    }
    if (auto embedded = readItem(*message, depth + 1))
      attachment.embedded = std::make_unique<ItemRecord>(std::move(*embedded));
  }
}

}  // namespace qm::store
