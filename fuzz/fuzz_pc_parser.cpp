// libFuzzer target: the property-context parser over arbitrary rows.  The
// input is cut into values: id (2), type (2), a named byte, a length (2), data.
#include <cstddef>
#include <cstdint>

#include "store/ltp/property_tags.h"
#include "store/messaging/pc_parser.h"

namespace {

// Each value has a 7-byte head (id, type, named byte, length) and its data. The length is cut to
// the bytes left, so a head saying 100 with 10 left takes 10. At most 256 values are read.
qm::store::PropertyRow rowFrom(qm::ByteView in) {
  using namespace qm::store;
  static constexpr Guid kSets[] = {PSETID_Address, PSETID_Appointment, PSETID_Common,    PSETID_Task,
                                   PSETID_Log,     PSETID_Note,        PS_PUBLIC_STRINGS};
  PropertyRow row;
  std::size_t at = 0;
  while (at + 7 <= in.size() && row.values.size() < 256) {
    PropertyValue v;
    v.id = qm::loadLe16(in.data() + at);
    v.type = static_cast<PropType>(qm::loadLe16(in.data() + at + 2));
    const std::uint8_t namedByte = in[at + 4];
    std::size_t length = qm::loadLe16(in.data() + at + 5);
    at += 7;
    length = std::min(length, in.size() - at);
    v.data.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    // The top bit makes the value named; the low seven bits pick a set, e.g. 0x89 gives 9 % 7 = 2,
    // PSETID_Common. Bit 0x40 names it by string, otherwise by 0x8000 ORed with the id.
    if (namedByte & 0x80) {
      const Guid& set = kSets[(namedByte & 0x7F) % std::size(kSets)];
      if (namedByte & 0x40)
        v.named = NamedProperty{set, std::nullopt, "Keywords"};
      else
        v.named = NamedProperty{set, 0x8000u | v.id, {}};
    }
    row.values.push_back(std::move(v));
  }
  return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::store;
  const PropertyRow row = rowFrom(qm::ByteView(data, size));
  ItemRecord record;
  // The attachment parse takes the code page the item parse set, so this call must come first.
  parseItemProperties(row, record, TextPolicy{});
  AttachmentEntry attachment;
  parseAttachmentProperties(row, attachment, record.textCodePage);
  (void)parseRecipientRow(row, 932);
  (void)parseOneOffMembers(qm::ByteView(data, size), 1252);
  (void)qm::decodeMultiValuedText(qm::ByteView(data, size), true, 0);
  return 0;
}
