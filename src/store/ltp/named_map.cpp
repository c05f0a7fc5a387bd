// Name-to-id map streams ([MS-PST] 2.4.7): `NAMEID` records, GUID stream,
// string stream.
#include "store/ltp/named_map.h"

#include <algorithm>

#include "base/text.h"
#include "store/ltp/property_tags.h"

namespace qm::store {

namespace {

// The name at `offset` of the string stream.  A length that runs past the
// stream, an empty or odd length is damage.
std::optional<std::string> readName(ByteView strings, std::uint32_t offset) {
  // decodeNameIdString returns the bytes after the 4-byte length. UTF-16LE needs whole 2-byte
  // units, so a length of 5, for example, is refused, as is 0.
  const auto name = decodeNameIdString(strings, offset);
  if (!name || name->empty() || name->size() % 2 != 0) return std::nullopt;
  return utf16leToUtf8(*name);
}

}  // namespace

std::vector<NameIdRecord> decodeNameIds(ByteView stream) {
  std::vector<NameIdRecord> records;
  // Only whole records are read. A trailing piece shorter than kNameIdSize is ignored.
  records.reserve(stream.size() / kNameIdSize);
  for (std::size_t at = 0; at + kNameIdSize <= stream.size(); at += kNameIdSize) {
    const std::uint8_t* rec = stream.data() + at;
    // The low bit of the GUID field is the string flag and the upper 15 bits are the GUID index.
    // For example, 0x0007 gives index 3 with a string name.
    const std::uint16_t guidField = loadLe16(rec + 4);
    records.push_back(
        {loadLe32(rec), static_cast<std::uint16_t>(guidField >> 1), (guidField & 1) != 0, loadLe16(rec + 6)});
  }
  return records;
}

void appendNameId(const NameIdRecord& record, Bytes& out) {
  appendLe32(out, record.propertyId);
  appendLe16(out, record.guidField());
  appendLe16(out, record.propIndex);
}

std::vector<Guid> decodeGuidStream(ByteView stream) {
  // Only whole 16-byte GUIDs are taken, so a 40-byte stream yields 2.
  std::vector<Guid> guids(stream.size() / 16);
  for (std::size_t i = 0; i < guids.size(); ++i) std::copy_n(stream.data() + 16 * i, 16, guids[i].bytes.begin());
  return guids;
}

void appendGuid(const Guid& guid, Bytes& out) { out.insert(out.end(), guid.bytes.begin(), guid.bytes.end()); }

std::optional<ByteView> decodeNameIdString(ByteView stream, std::uint32_t offset) {
  const auto length = readLe32(stream, offset);
  // The offset plus 4 is computed in size_t, so an offset near 0xFFFFFFFF cannot wrap. A missing
  // length field or a length running past the stream gives nullopt.
  if (!length || !fits(stream, std::size_t{offset} + 4, *length)) return std::nullopt;
  return stream.subspan(std::size_t{offset} + 4, *length);
}

std::uint32_t appendNameIdString(ByteView utf16, Bytes& stream) {
  // The returned offset is where the length prefix starts, which is what decodeNameIdString
  // expects.
  const auto offset = static_cast<std::uint32_t>(stream.size());
  appendLe32(stream, static_cast<std::uint32_t>(utf16.size()));
  stream.insert(stream.end(), utf16.begin(), utf16.end());
  while (stream.size() % 4) stream.push_back(0);
  return offset;
}

NamedPropertyMap::Key NamedPropertyMap::keyOf(const NamedProperty& p) {
  // A numeric name keys on its LID with an empty string, and a string name on its text with LID 0.
  // The flag keeps LID 0 apart from the empty name.
  return {p.set, !p.lid.has_value(), p.lid.value_or(0), p.lid ? std::string() : p.name};
}

NamedPropertyMap NamedPropertyMap::fromStreams(ByteView guids, ByteView entries, ByteView strings) {
  NamedPropertyMap map;
  const std::vector<Guid> streamGuids = decodeGuidStream(guids);
  const std::vector<NameIdRecord> records = decodeNameIds(entries);
  map.m_entries.reserve(records.size());
  for (const NameIdRecord& rec : records) {
    // propIndex is 16 bits wide, so the id can reach 0x17FFF. Any id past 0xFFFF is dropped, so
    // propIndex 0x8000 (id 0x10000) is skipped below.
    const std::uint32_t id = 0x8000u + rec.propIndex;
    // An all-zero record names nothing (a numeric LID 0 in no property set):
    // it is padding, not an entry.
    if (rec.guidField() == 0 && rec.propertyId == 0) continue;
    if (id > 0xFFFF) continue;

    Entry e;
    e.id = static_cast<std::uint16_t>(id);
    switch (rec.guidIndex) {
      case kNameIdGuidNone:
        break;  // no property set: the null GUID
      case kNameIdGuidMapi:
        e.property.set = psets::Mapi;
        break;
      case kNameIdGuidPublicStrings:
        e.property.set = psets::PublicStrings;
        break;
      default: {
        const std::size_t place = std::size_t{rec.guidIndex} - kNameIdFirstStreamGuid;
        // A GUID index past the end of the GUID stream drops only this record.
        if (place >= streamGuids.size()) continue;
        e.property.set = streamGuids[place];
      }
    }
    if (rec.isString) {
      auto name = readName(strings, rec.propertyId);
      // An unreadable name drops only this record, not the map.
      if (!name) continue;
      e.property.name = std::move(*name);
    } else {
      e.property.lid = rec.propertyId;
    }
    map.m_entries.push_back(std::move(e));
  }

  // Sorted by id; of entries with the same id the first one read stays.
  std::stable_sort(map.m_entries.begin(), map.m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });
  // stable_sort keeps stream order among equal ids, and unique then leaves only the first of each
  // run, so the first record read for an id wins. find depends on this sorted order.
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
  // A missing GUID or string stream is passed as empty, so only the records that need it are
  // dropped.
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
  // A numeric lookup carries an empty name, matching keyOf for numeric entries.
  return idOf(NamedProperty{set, lid, {}});
}

std::optional<std::uint16_t> NamedPropertyMap::idOf(const Guid& set, std::string_view name) const {
  return idOf(NamedProperty{set, std::nullopt, std::string(name)});
}

}  // namespace qm::store
