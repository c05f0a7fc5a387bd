// `NAMEID` records, the GUID/entry/string streams and the hash buckets.
#include "mailstore/pst/name_to_id_map.h"

#include "base/crc.h"
#include "base/text.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/property.h"
#include "mailstore/pst/text_encoding.h"

#include <algorithm>

namespace qm::mailstore::pst {

// The two well-known sets get their fixed indexes. Any other GUID gets kNameIdFirstStreamGuid plus
// its place in the stream, and is appended on first sight. The first new GUID takes that first
// index and the next one takes that index plus one. The search is linear over the stream.
std::uint16_t NameToIdMap::guidIndex(const store::Guid& guid) {
  // PS_MAPI and PS_PUBLIC_STRINGS have their own indexes, without a stream entry.
  if (guid == psets::mapi()) return store::kNameIdGuidMapi;
  if (guid == psets::publicStrings()) return store::kNameIdGuidPublicStrings;
  for (std::size_t i = 0; i < m_guids.size(); ++i)
    if (m_guids[i] == guid) return static_cast<std::uint16_t>(store::kNameIdFirstStreamGuid + i);
  m_guids.push_back(guid);
  return static_cast<std::uint16_t>(store::kNameIdFirstStreamGuid + m_guids.size() - 1);
}

// Numeric names are looked up by set and LID, and string names by set and name. A hit returns the
// id given before, so a name keeps one id.
std::uint16_t NameToIdMap::idOf(const store::NamedProperty& name) {
  if (name.lid) {
    if (auto it = m_byLid.find({name.set, *name.lid}); it != m_byLid.end()) return it->second;
  } else if (auto it = m_byName.find({name.set, name.name}); it != m_byName.end()) {
    return it->second;
  }
  // Ids are 0x8000 plus the entry's place, so refusing a 0x7FFF-th entry keeps every id at or
  // below 0xFFFE.
  if (m_entries.size() >= 0x7FFF) throw PropertyError(0x80000000, "named property ids used up");
  const auto index = static_cast<std::uint16_t>(m_entries.size());
  const auto g = guidIndex(name.set);
  Entry e{};
  if (name.lid) {
    // A numeric record stores the LID both as its property id field and as its hash. A string
    // record stores the string stream offset from appendNameIdString, and its hash is the CRC of
    // the UTF-16LE name. An entry at place 3 gets id 0x8003.
    e = Entry{{*name.lid, g, false, index}, *name.lid};
    m_byLid[{name.set, *name.lid}] = static_cast<std::uint16_t>(0x8000 + index);
  } else {
    const Bytes utf16 = utf8ToUtf16le(name.name);
    e = Entry{{store::appendNameIdString(utf16, m_strings), g, true, index}, computeCrc(utf16)};
    m_byName[{name.set, name.name}] = static_cast<std::uint16_t>(0x8000 + index);
  }
  m_entries.push_back(e);
  return static_cast<std::uint16_t>(0x8000 + index);
}

NameToIdMap NameToIdMap::fromStreams(ByteView guids, ByteView entries, ByteView strings) {
  NameToIdMap map;
  map.m_guids = store::decodeGuidStream(guids);
  map.m_strings.assign(strings.begin(), strings.end());
  for (const store::NameIdRecord& rec : store::decodeNameIds(entries)) {
    const std::uint16_t index = rec.propIndex;
    // A record whose index is 0x7FFF or above would give an id past 0xFFFE, so it is dropped.
    if (index >= 0x7FFF) continue;
    // Indexes the records skip stay as all-zero records in their places.
    while (map.m_entries.size() <= index)
      map.m_entries.push_back(Entry{{0, 0, false, static_cast<std::uint16_t>(map.m_entries.size())}, 0});
    Entry& e = map.m_entries[index];
    // Gap fillers are all-zero records, so a second record for an index already filled is ignored.
    if (e.record.guidField() != 0 || e.record.propertyId != 0) continue;  // the first record of an index wins
    e = Entry{rec, rec.propertyId};
    const std::uint16_t g = rec.guidIndex;
    store::Guid set;
    if (g == store::kNameIdGuidMapi)
      set = psets::mapi();
    else if (g == store::kNameIdGuidPublicStrings)
      set = psets::publicStrings();
    else if (g >= store::kNameIdFirstStreamGuid &&
             static_cast<std::size_t>(g - store::kNameIdFirstStreamGuid) < map.m_guids.size())
      set = map.m_guids[static_cast<std::size_t>(g - store::kNameIdFirstStreamGuid)];
    else
      continue;
    const auto id = static_cast<std::uint16_t>(0x8000 + index);
    if (!rec.isString) {
      // try_emplace keeps the first id when two records name the same property.
      map.m_byLid.try_emplace({set, rec.propertyId}, id);
      continue;
    }
    const auto utf16 = store::decodeNameIdString(strings, rec.propertyId);
    // A name that cannot be read from the string stream keeps the offset as its hash and gets no
    // lookup entry.
    if (!utf16) continue;
    e.hashValue = computeCrc(*utf16);
    map.m_byName.try_emplace({set, utf16leToUtf8(*utf16)}, id);
  }
  return map;
}

// Both maps are scanned linearly, so the cost grows with the number of names.
std::optional<store::NamedProperty> NameToIdMap::nameOf(std::uint16_t id) const {
  for (const auto& [key, value] : m_byLid)
    if (value == id) return store::NamedProperty{key.first, key.second, {}};
  for (const auto& [key, value] : m_byName)
    if (value == id) return store::NamedProperty{key.first, std::nullopt, key.second};
  return std::nullopt;
}

Bytes NameToIdMap::guidStream() const {
  Bytes guids;
  for (const auto& g : m_guids) store::appendGuid(g, guids);
  return guids;
}

Bytes NameToIdMap::entryStream() const {
  Bytes entries;
  for (const Entry& e : m_entries) store::appendNameId(e.record, entries);
  return entries;
}

// Gives the bucket count, the GUID, entry and string streams, and one binary property for each
// non-empty bucket.
std::vector<StoredProperty> NameToIdMap::properties() const {
  std::vector<StoredProperty> props;
  Bytes count;
  appendLe32(count, kBucketCount);
  props.push_back(storedValue(tags::PidTagNameidBucketCount, count));
  props.push_back(storedValue(tags::PidTagNameidStreamGuid, guidStream()));
  std::vector<Bytes> buckets(kBucketCount);
  for (const Entry& e : m_entries) {
    const std::uint16_t guidField = e.record.guidField();
    // An all-zero gap record still goes to the entry stream, which keeps later records at their
    // indexes, but it goes to no bucket.
    if (guidField == 0 && e.record.propertyId == 0) continue;  // a gap left by a damaged map
    store::NameIdRecord hashed = e.record;
    hashed.propertyId = e.hashValue;
    // The bucket copy of a record carries its hash in place of the property id field. A hash of
    // 0x100 with a guid field of 6 gives 262 % 251 = 11, which is stored under
    // PidTagNameidBucketBase.id + 11.
    store::appendNameId(hashed, buckets[(e.hashValue ^ guidField) % kBucketCount]);
  }
  props.push_back(storedValue(tags::PidTagNameidStreamEntry, entryStream()));
  props.push_back(storedValue(tags::PidTagNameidStreamString, m_strings));
  for (std::uint32_t i = 0; i < kBucketCount; ++i)
    if (!buckets[i].empty())
      props.push_back(storedValue(
          PropTag{static_cast<std::uint16_t>(tags::PidTagNameidBucketBase.id + i), PropType::Binary}, buckets[i]));
  return props;
}

}  // namespace qm::mailstore::pst
