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

std::uint16_t NameToIdMap::guidIndex(const store::Guid& guid) {
  // 1 and 2 stand for PS_MAPI and PS_PUBLIC_STRINGS without a stream entry.
  if (guid == psets::mapi()) return 1;
  if (guid == psets::publicStrings()) return 2;
  for (std::size_t i = 0; i < m_guids.size(); ++i)
    if (m_guids[i] == guid) return static_cast<std::uint16_t>(3 + i);
  m_guids.push_back(guid);
  return static_cast<std::uint16_t>(3 + m_guids.size() - 1);
}

std::uint16_t NameToIdMap::idOf(const store::NamedProperty& name) {
  if (name.lid) {
    if (auto it = m_byLid.find({name.set, *name.lid}); it != m_byLid.end()) return it->second;
  } else if (auto it = m_byName.find({name.set, name.name}); it != m_byName.end()) {
    return it->second;
  }
  if (m_entries.size() >= 0x7FFF) throw PropertyError(0x80000000, "named property ids used up");
  const auto index = static_cast<std::uint16_t>(m_entries.size());
  const auto g = guidIndex(name.set);
  Entry e{};
  if (name.lid) {
    e = Entry{*name.lid, static_cast<std::uint16_t>(g << 1), *name.lid};
    m_byLid[{name.set, *name.lid}] = static_cast<std::uint16_t>(0x8000 + index);
  } else {
    const Bytes utf16 = utf8ToUtf16le(name.name);
    e = Entry{static_cast<std::uint32_t>(m_strings.size()), static_cast<std::uint16_t>(g << 1 | 1), computeCrc(utf16)};
    appendLe32(m_strings, static_cast<std::uint32_t>(utf16.size()));
    m_strings.insert(m_strings.end(), utf16.begin(), utf16.end());
    while (m_strings.size() % 4) m_strings.push_back(0);
    m_byName[{name.set, name.name}] = static_cast<std::uint16_t>(0x8000 + index);
  }
  m_entries.push_back(e);
  return static_cast<std::uint16_t>(0x8000 + index);
}

NameToIdMap NameToIdMap::fromStreams(ByteView guids, ByteView entries, ByteView strings) {
  NameToIdMap map;
  for (std::size_t at = 0; at + 16 <= guids.size(); at += 16) {
    store::Guid g;
    std::copy_n(guids.begin() + static_cast<std::ptrdiff_t>(at), 16, g.bytes.begin());
    map.m_guids.push_back(g);
  }
  map.m_strings.assign(strings.begin(), strings.end());
  for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
    const std::uint32_t propertyId = loadLe32(entries.data() + at);
    const std::uint16_t guidField = loadLe16(entries.data() + at + 4);
    const std::uint16_t index = loadLe16(entries.data() + at + 6);
    if (index >= 0x7FFF) continue;
    if (index >= map.m_entries.size()) map.m_entries.resize(index + 1u, Entry{0, 0, 0});
    Entry& e = map.m_entries[index];
    if (e.guidField != 0 || e.propertyId != 0) continue;  // the first record of an index wins
    e = Entry{propertyId, guidField, propertyId};
    const std::uint16_t g = guidField >> 1;
    store::Guid set;
    if (g == 1)
      set = psets::mapi();
    else if (g == 2)
      set = psets::publicStrings();
    else if (g >= 3 && g - 3u < map.m_guids.size())
      set = map.m_guids[g - 3u];
    else
      continue;
    const auto id = static_cast<std::uint16_t>(0x8000 + index);
    if (!(guidField & 1)) {
      map.m_byLid.try_emplace({set, propertyId}, id);
      continue;
    }
    if (propertyId > strings.size() || strings.size() - propertyId < 4) continue;
    const std::uint32_t length = loadLe32(strings.data() + propertyId);
    if (length > strings.size() - propertyId - 4) continue;
    const ByteView utf16 = strings.subspan(propertyId + 4, length);
    e.hashValue = computeCrc(utf16);
    map.m_byName.try_emplace({set, utf16leToUtf8(utf16)}, id);
  }
  return map;
}

std::optional<store::NamedProperty> NameToIdMap::nameOf(std::uint16_t id) const {
  for (const auto& [key, value] : m_byLid)
    if (value == id) return store::NamedProperty{key.first, key.second, {}};
  for (const auto& [key, value] : m_byName)
    if (value == id) return store::NamedProperty{key.first, std::nullopt, key.second};
  return std::nullopt;
}

Bytes NameToIdMap::guidStream() const {
  Bytes guids;
  for (const auto& g : m_guids) guids.insert(guids.end(), g.bytes.begin(), g.bytes.end());
  return guids;
}

Bytes NameToIdMap::entryStream() const {
  Bytes entries;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    appendLe32(entries, m_entries[i].propertyId);
    appendLe16(entries, m_entries[i].guidField);
    appendLe16(entries, static_cast<std::uint16_t>(i));
  }
  return entries;
}

std::vector<StoredProperty> NameToIdMap::properties() const {
  std::vector<StoredProperty> props;
  Bytes count;
  appendLe32(count, kBucketCount);
  props.push_back(storedValue(tags::PidTagNameidBucketCount, count));
  props.push_back(storedValue(tags::PidTagNameidStreamGuid, guidStream()));
  Bytes entries;
  std::vector<Bytes> buckets(kBucketCount);
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const auto& e = m_entries[i];
    appendLe32(entries, e.propertyId);
    appendLe16(entries, e.guidField);
    appendLe16(entries, static_cast<std::uint16_t>(i));
    if (e.guidField == 0 && e.propertyId == 0) continue;  // a gap left by a damaged map
    auto& b = buckets[(e.hashValue ^ e.guidField) % kBucketCount];
    appendLe32(b, e.hashValue);
    appendLe16(b, e.guidField);
    appendLe16(b, static_cast<std::uint16_t>(i));
  }
  props.push_back(storedValue(tags::PidTagNameidStreamEntry, entries));
  props.push_back(storedValue(tags::PidTagNameidStreamString, m_strings));
  for (std::uint32_t i = 0; i < kBucketCount; ++i)
    if (!buckets[i].empty())
      props.push_back(storedValue(
          PropTag{static_cast<std::uint16_t>(tags::PidTagNameidBucketBase.id + i), PropType::Binary}, buckets[i]));
  return props;
}

}  // namespace qm::mailstore::pst
