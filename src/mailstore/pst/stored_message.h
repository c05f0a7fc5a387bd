// Messages read back from a store into the property model: the raw rows the
// store reader gives (a property context, recipient rows, attachment
// contexts) become a MessageData with every property kept, named properties
// under their names, text as UTF-8 and embedded messages inside their
// attachments.  Used for messages found again by entry id.
#pragma once

#include <cstdint>
#include <optional>

#include "mailstore/message_data.h"
#include "store/ltp/heap_reader.h"
#include "store/ltp/property_row.h"
#include "store/messaging/pc_parser.h"

namespace qm::mailstore::pst {

// One stored value in the model; nullopt for types the model does not hold
// (objects, multi-valued floats and currencies) and for values whose bytes do
// not fit their type.  8-bit text is decoded with `codePage`.
std::optional<PropValue> propValueOf(const store::PropertyValue& value, std::uint32_t codePage);

// Every value of a row that the model holds, named values under their names.
PropertyBag propertyBagOf(const store::PropertyRow& row, std::uint32_t codePage);

// A message node (or an embedded message's subnode): its properties, its
// recipient rows and its attachments with their bytes and embedded messages
// (to `maxDepth` levels).  nullopt when it has no readable property context;
// a damaged table or attachment leaves just that part out.
std::optional<MessageData> readStoredMessage(const store::HeapReader& heaps, const store::NodeRecord& node,
                                             const store::TextPolicy& text, int maxDepth = 16);

}  // namespace qm::mailstore::pst
