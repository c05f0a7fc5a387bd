/*
 * Turns class codes into short lowercase names and answers two questions about an item by scanning
 * its recipient and attachment lists.
 */
#include "store/messaging/item_record.h"

#include <algorithm>

namespace qm::store {

std::string_view itemClassName(ItemClassCode code) {
  switch (code) {
    case ItemClassCode::None:
      return "none";
    case ItemClassCode::Mail:
      return "mail";
    case ItemClassCode::Appointment:
      return "appointment";
    case ItemClassCode::Contact:
      return "contact";
    case ItemClassCode::Journal:
      return "journal";
    case ItemClassCode::StickyNote:
      return "note";
    case ItemClassCode::Task:
      return "task";
    case ItemClassCode::Other:
      return "other";
    case ItemClassCode::DistList:
      return "distlist";
  }
  // An enum class can hold any 32-bit value, so a code outside the listed enumerators falls out of
  // the switch and is named "other".
  return "other";
}

bool ItemRecord::hasCompleteRecipient(RecipientType type) const {
  // A recipient with no recipientType never matches, and one of the right type counts only if it
  // has an address type, a display name and an address.
  return std::any_of(recipients.begin(), recipients.end(),
                     [&](const RecipientEntry& r) { return r.recipientType == type && r.isComplete(); });
}

std::size_t ItemRecord::embeddedCount() const {
  // Counts only attachments that hold an embedded message.
  return static_cast<std::size_t>(std::count_if(attachments.begin(), attachments.end(),
                                                [](const AttachmentEntry& a) { return a.embedded != nullptr; }));
}

}  // namespace qm::store
