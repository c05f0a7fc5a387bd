/*
 * Builds the plain ItemRow a mail list shows from a listed item and its record. Location fields
 * come from the listed item, and subject, sender, To line, date, importance and read state come
 * from the envelope when one is present.
 */
#include "preview/item_row.h"

namespace qm::preview {

namespace {
constexpr std::int32_t kMessageFlagRead = 0x1;  // MSGFLAG_READ
}

ItemRow RowBuilder::build(const convert::ListedItem& item, const store::ItemRecord& record) const {
  ItemRow row;
  row.nodeId = item.nodeId;
  row.folderId = item.folderId;
  row.inLostFound = item.inLostFound;
  row.classCode = record.classCode;
  row.messageClass = record.messageClass.value_or("");
  row.attachmentCount = static_cast<std::uint32_t>(record.attachments.size());
  if (const auto& e = record.envelope) {
    row.subject = e->subject ? e->subject->text : "";
    // Sender is the sender name, else the sent-representing name, else empty.
    row.sender = e->senderName.value_or(e->sentRepresentingName.value_or(""));
    row.to = e->displayTo.value_or("");
    row.date = e->messageDeliveryTime ? e->messageDeliveryTime : e->clientSubmitTime;
    // An importance outside 0..2 keeps the default 1.
    if (e->importance && *e->importance >= 0 && *e->importance <= 2) row.importance = *e->importance;
    if (e->messageFlags) row.read = (*e->messageFlags & kMessageFlagRead) != 0;
  }
  return row;
}

}  // namespace qm::preview
