// Entry ids of the folders and messages of a personal store ([MS-PST]
// 2.4.3.2 EntryID): four flag bytes, the store's record key (the provider
// UID of its entry ids) and the node id of the object.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/bytes.h"
#include "store/ltp/property_row.h"
#include "store/ndb/disk/ids.h"

namespace qm::store {

inline constexpr std::size_t kEntryIdSize = 24;

struct EntryId {
  Guid recordKey;
  disk::NodeId nid;
};

// The record key and node of an entry id; nullopt when it is shorter than
// an entry id or names no node.  Bytes past the node id are not read.
inline std::optional<EntryId> decodeEntryId(ByteView bytes) {
  if (bytes.size() < kEntryIdSize) return std::nullopt;
  EntryId id;
  std::copy(bytes.begin() + 4, bytes.begin() + 20, id.recordKey.bytes.begin());
  id.nid = disk::NodeId{loadLe32(bytes.data() + 20)};
  if (!id.nid) return std::nullopt;
  return id;
}

// No flags; a node id takes 32 bits in every layout.
inline Bytes encodeEntryId(const Guid& recordKey, disk::NodeId nid) {
  Bytes out(kEntryIdSize, 0);
  std::copy(recordKey.bytes.begin(), recordKey.bytes.end(), out.begin() + 4);
  storeLe32(out.data() + 20, static_cast<std::uint32_t>(nid.value()));
  return out;
}

}  // namespace qm::store
