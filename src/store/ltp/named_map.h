// The store's name-to-id map (node 0x61, [MS-PST] 2.4.7): which named property
// ([MS-OXCDATA] 2.6: property set GUID and LID or name) each property id of
// 0x8000 and above stands for, and back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "store/ltp/property_row.h"
#include "store/ndb/disk/ids.h"

namespace qm::store {

// Property sets of [MS-OXPROPS] 1.3.2 that the readers and writers meet.
namespace psets {
inline constexpr std::array<std::uint8_t, 8> kMapiTail{0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr Guid Mapi = Guid::make(0x00020328, 0, 0, kMapiTail);             // PS_MAPI
inline constexpr Guid PublicStrings = Guid::make(0x00020329, 0, 0, kMapiTail);    // PS_PUBLIC_STRINGS
inline constexpr Guid InternetHeaders = Guid::make(0x00020386, 0, 0, kMapiTail);  // PS_INTERNET_HEADERS
inline constexpr Guid Appointment = Guid::make(0x00062002, 0, 0, kMapiTail);      // PSETID_Appointment
inline constexpr Guid Task = Guid::make(0x00062003, 0, 0, kMapiTail);             // PSETID_Task
inline constexpr Guid Address = Guid::make(0x00062004, 0, 0, kMapiTail);          // PSETID_Address
inline constexpr Guid Common = Guid::make(0x00062008, 0, 0, kMapiTail);           // PSETID_Common
inline constexpr Guid Log = Guid::make(0x0006200A, 0, 0, kMapiTail);              // PSETID_Log
inline constexpr Guid Note = Guid::make(0x0006200E, 0, 0, kMapiTail);             // PSETID_Note
inline constexpr Guid Meeting =
    Guid::make(0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05});  // PSETID_Meeting
}  // namespace psets

// The streams of the map's property context.  An MSG file's
// `__nameid_version1.0` storage holds the same streams ([MS-OXMSG] 2.2.3.1).
//
// `NAMEID` ([MS-PST] 2.4.7.1): dwPropertyID (4), wGuid << 1 | N (2), wPropIdx
// (2).  The entry stream holds one per named property; a hash bucket holds
// the same record with the name's hash in dwPropertyID.
inline constexpr std::size_t kNameIdSize = 8;
// wGuid: no property set, PS_MAPI, PS_PUBLIC_STRINGS, then the GUID stream's
// GUIDs in order.
inline constexpr std::uint16_t kNameIdGuidNone = 0, kNameIdGuidMapi = 1, kNameIdGuidPublicStrings = 2,
                               kNameIdFirstStreamGuid = 3;
struct NameIdRecord {
  std::uint32_t propertyId = 0;  // the LID, the name's offset in the string stream, or a hash
  std::uint16_t guidIndex = 0;   // wGuid: 15 bits
  bool isString = false;         // N
  std::uint16_t propIndex = 0;   // wPropIdx: the property id less 0x8000
  std::uint16_t guidField() const { return static_cast<std::uint16_t>(guidIndex << 1 | (isString ? 1 : 0)); }
  friend bool operator==(const NameIdRecord&, const NameIdRecord&) = default;
};
// Every whole record of `stream`, in order (a partial record at the end is
// left out).
std::vector<NameIdRecord> decodeNameIds(ByteView stream);
void appendNameId(const NameIdRecord& record, Bytes& out);

// The GUID stream: 16 bytes a GUID, the first being wGuid 3.  A partial GUID
// at the end is left out.
std::vector<Guid> decodeGuidStream(ByteView stream);
void appendGuid(const Guid& guid, Bytes& out);

// The string stream: at each name's offset a 4-byte length in bytes, then the
// UTF-16LE name, then zeros to a multiple of four bytes.  The name's bytes;
// nullopt when the length or the name runs past the stream.
std::optional<ByteView> decodeNameIdString(ByteView stream, std::uint32_t offset);
// Appends one name (UTF-16LE) and returns its offset.
std::uint32_t appendNameIdString(ByteView utf16, Bytes& stream);

// The map node; the ids of its property context (PidTagNameid…) are in
// store/property_tags.h.
using disk::kNameToIdMapNid;

class NamedPropertyMap {
 public:
  struct Entry {
    std::uint16_t id = 0;  // 0x8000 + wPropIdx
    NamedProperty property;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  NamedPropertyMap() = default;

  // Builds the map from its three streams.  Entries that cannot be named are
  // left out: a GUID index beyond the GUID stream, a string name whose length
  // or bytes do not fit the string stream, an id above 0xFFFF, an all-zero
  // record.  When two entries claim one id the first one read is kept.
  static NamedPropertyMap fromStreams(ByteView guidStream, ByteView entryStream, ByteView stringStream);
  // From the property context of node 0x61; nullopt without an entry stream.
  static std::optional<NamedPropertyMap> fromPropertyContext(const PropertyRow& row);

  // What a property id stands for; nullptr for ids the map does not hold
  // (every id below 0x8000 among them).
  const NamedProperty* find(std::uint16_t id) const;
  // The id the store gave a named property, for callers that search by set and
  // LID or name.
  std::optional<std::uint16_t> idOf(const Guid& set, std::uint32_t lid) const;
  std::optional<std::uint16_t> idOf(const Guid& set, std::string_view name) const;
  std::optional<std::uint16_t> idOf(const NamedProperty& property) const;

  // Every entry, ascending id.
  const std::vector<Entry>& entries() const { return m_entries; }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }

 private:
  using Key = std::tuple<Guid, bool, std::uint32_t, std::string>;  // set, by name, LID, name
  static Key keyOf(const NamedProperty& property);
  std::vector<Entry> m_entries;
  std::map<Key, std::uint16_t, std::less<>> m_ids;
};

}  // namespace qm::store
