// The property-context parser: the values of an item's or folder's property
// context, of an attachment's and of a recipient row, into `ItemRecord`
// fields.  One table of properties for every store layout.
//
// Texts are decoded by their property type: PtypString (0x001F) as UTF-16LE;
// PtypString8 (0x001E) with the message's code page (codePageOf), else the
// store's, else the "Legacy code page" setting.  Nothing is guessed from the
// bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "store/ltp/property_row.h"
#include "store/messaging/item_record.h"

namespace qm::store {

struct TextPolicy {
  std::uint32_t legacyCodePage = kDefaultLegacyCodePage;  // the "Legacy code page" setting
  std::optional<std::uint32_t> storeCodePage;             // the store's, when it declares one
};

// The code page for the 8-bit texts of one property context: the message's
// own (PidTagMessageCodepage, else PidTagInternetCodepage, each taken as the
// Windows code page of its family, see ansiCodePageFor) when it names one,
// else the store's, else the setting.
std::uint32_t codePageOf(const PropertyRow& row, const TextPolicy& policy);
// The code page a property context names itself (the first step above), or nullopt.
std::optional<std::uint32_t> declaredCodePage(const PropertyRow& row);

// Fills `record` from the item's (or folder's, or embedded message's) own
// property context.  Sets textCodePage.  Values whose property the table does
// not know are left alone; a value of the wrong type or size fills nothing.
void parseItemProperties(const PropertyRow& row, ItemRecord& record, const TextPolicy& policy);

// Fills one attachment from its attachment-table row or its own property
// context; 8-bit texts with the containing item's code page.  Touches only
// the attachment.
void parseAttachmentProperties(const PropertyRow& row, AttachmentEntry& attachment, std::uint32_t codePage);

// One row of a recipient table.
RecipientEntry parseRecipientRow(const PropertyRow& row, std::uint32_t codePage);

// The item class of a message class (PidTagMessageClass) and of a folder's
// container class (PidTagContainerClass).
ItemClassCode classOfMessageClass(std::string_view messageClass);
ItemClassCode classOfContainerClass(std::string_view containerClass);

// The members of PidLidDistributionListOneOffMembers: a multi-valued binary
// value whose entries are one-off entry ids ([MS-OXCDATA] 2.2.5.1).  Entries
// of other providers, and entries cut short, are skipped.
std::vector<DistListMember> parseOneOffMembers(ByteView value, std::uint32_t codePage);

// Encodes one one-off entry id (writers, tests).
Bytes encodeOneOffEntryId(const DistListMember& member, bool unicode, std::uint32_t codePage);
Bytes encodeOneOffEntryId(std::string_view displayName, std::string_view addressType, std::string_view emailAddress,
                          bool unicode, std::uint32_t codePage);

}  // namespace qm::store
