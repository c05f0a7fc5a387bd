// The store's name-to-id map ([MS-PST] 2.4.7): named properties get ids from
// 0x8000 in the order they are first used, and keep them for the life of the
// store.  Written as the PC of NID_NAME_TO_ID_MAP: the GUID, entry and string
// streams and the 251 hash buckets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "mailstore/pst/property_context_writer.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_row.h"

namespace qm::mailstore::pst {

class NameToIdMap {
 public:
  static constexpr std::uint32_t kBucketCount = 251;

  // The property id of a named property, assigned on first use.  Throws
  // PropertyError when the 0x8000..0xFFFE range is used up.
  std::uint16_t idOf(const store::NamedProperty& name);
  std::size_t size() const { return m_entries.size(); }
  // What an id stands for; nullopt when the map did not give it out.
  std::optional<store::NamedProperty> nameOf(std::uint16_t id) const;

  // The map of an existing store, from its GUID, entry and string streams:
  // every entry keeps its id, and names used later continue after them.  An
  // entry that cannot be named (a GUID index past the GUID stream, a name
  // outside the string stream) keeps its place and its id, unused.
  static NameToIdMap fromStreams(ByteView guids, ByteView entries, ByteView strings);
  // The three streams as close() writes them.
  Bytes guidStream() const;
  Bytes entryStream() const;
  const Bytes& stringStream() const { return m_strings; }

  // The properties of the map's PC.
  std::vector<StoredProperty> properties() const;

 private:
  struct Entry {
    store::NameIdRecord record;  // its wPropIdx is its place in m_entries
    std::uint32_t hashValue;     // LID, or CRC of the UTF-16LE name
  };
  std::uint16_t guidIndex(const store::Guid& guid);

  std::vector<store::Guid> m_guids;  // the GUID stream (index 3 onwards)
  std::vector<Entry> m_entries;      // by wPropIdx
  Bytes m_strings;                   // the string stream
  // Property ids by name.
  std::map<std::pair<store::Guid, std::uint32_t>, std::uint16_t> m_byLid;
  std::map<std::pair<store::Guid, std::string>, std::uint16_t> m_byName;
};

}  // namespace qm::mailstore::pst
