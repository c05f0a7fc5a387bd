// Name-to-id map streams ([MS-PST] 2.4.7): `NAMEID` records, GUID stream,
// string stream.
#include "store/ltp/named_map.h"

#include <algorithm>

#include "base/text.h"
#include "store/ltp/property_tags.h"

namespace qm::store {

namespace {

constexpr std::size_t kNameIdSize = 8;  // dwPropertyID (4), N + wGuid (2), wPropIdx (2)
constexpr std::uint16_t kGuidNone = 0, kGuidMapi = 1, kGuidPublicStrings = 2, kFirstStreamGuid = 3;

// The name at `offset` of the string stream: a 4-byte length in bytes, then the
// UTF-16LE name.  A length that runs past the stream, an empty or odd length
// is damage.
std::optional<std::string> readName(ByteView strings, std::uint32_t offset) {
  const auto length = readLe32(strings, offset);
  if (!length || *length == 0 || *length % 2 != 0) return std::nullopt;
  if (!fits(strings, std::size_t{offset} + 4, *length)) return std::nullopt;
  return utf16leToUtf8(strings.subspan(std::size_t{offset} + 4, *length));
}

}  // namespace

NamedPropertyMap::Key NamedPropertyMap::keyOf(const NamedProperty& p) {
  return {p.set, !p.lid.has_value(), p.lid.value_or(0), p.lid ? std::string() : p.name};
}

NamedPropertyMap NamedPropertyMap::fromStreams(ByteView guids, ByteView entries, ByteView strings) {
  NamedPropertyMap map;
  map.m_entries.reserve(entries.size() / kNameIdSize);
  for (std::size_t at = 0; at + kNameIdSize <= entries.size(); at += kNameIdSize) {
    const std::uint8_t* rec = entries.data() + at;
    const std::uint32_t propertyId = loadLe32(rec);
    const std::uint16_t guidField = loadLe16(rec + 4);
    const std::uint32_t id = 0x8000u + loadLe16(rec + 6);
    const bool isString = guidField & 1;
    const std::uint16_t guidIndex = guidField >> 1;
    // An all-zero record names nothing (a numeric LID 0 in no property set):
    // it is padding, not an entry.
    if (guidField == 0 && propertyId == 0) continue;
    if (id > 0xFFFF) continue;

    Entry e;
    e.id = static_cast<std::uint16_t>(id);
    switch (guidIndex) {
      case kGuidNone:
        break;  // no property set: the null GUID
      case kGuidMapi:
        e.property.set = psets::Mapi;
        break;
      case kGuidPublicStrings:
        e.property.set = psets::PublicStrings;
        break;
      default: {
        const std::size_t guidAt = (std::size_t{guidIndex} - kFirstStreamGuid) * 16;
        if (!fits(guids, guidAt, 16)) continue;
        std::copy_n(guids.data() + guidAt, 16, e.property.set.bytes.begin());
      }
    }
    if (isString) {
      auto name = readName(strings, propertyId);
      if (!name) continue;
      e.property.name = std::move(*name);
    } else {
      e.property.lid = propertyId;
    }
    map.m_entries.push_back(std::move(e));
  }

  // Sorted by id; of entries with the same id the first one read stays.
  std::stable_sort(map.m_entries.begin(), map.m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });
  map.m_entries.erase(std::unique(map.m_entries.begin(), map.m_entries.end(),
                                  [](const Entry& a, const Entry& b) { return a.id == b.id; }),
                      map.m_entries.end());
  // A name given twice maps back to its lowest id.
  for (const auto& e : map.m_entries) map.m_ids.emplace(keyOf(e.property), e.id);
  return map;
}

std::optional<NamedPropertyMap> NamedPropertyMap::fromPropertyContext(const PropertyRow& row) {
  const PropertyValue* entries = row.find(PidTagNameidStreamEntry);
  if (!entries) return std::nullopt;
  const PropertyValue* guids = row.find(PidTagNameidStreamGuid);
  const PropertyValue* strings = row.find(PidTagNameidStreamString);
  return fromStreams(guids ? ByteView(guids->data) : ByteView(), entries->data,
                     strings ? ByteView(strings->data) : ByteView());
}

const NamedProperty* NamedPropertyMap::find(std::uint16_t id) const {
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                             [](const Entry& e, std::uint16_t want) { return e.id < want; });
  if (it == m_entries.end() || it->id != id) return nullptr;
  return &it->property;
}

std::optional<std::uint16_t> NamedPropertyMap::idOf(const NamedProperty& property) const {
  auto it = m_ids.find(keyOf(property));
  if (it == m_ids.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint16_t> NamedPropertyMap::idOf(const Guid& set, std::uint32_t lid) const {
  return idOf(NamedProperty{set, lid, {}});
}

std::optional<std::uint16_t> NamedPropertyMap::idOf(const Guid& set, std::string_view name) const {
  return idOf(NamedProperty{set, std::nullopt, std::string(name)});
}

}  // namespace qm::store
