// Helpers the parts of the conversion engine share (the walk, the scan and
// the saves); internal to src/convert.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/storage_fault.h"
#include "convert/conversion_engine.h"
#include "mailstore/pst/pst_error.h"
#include "outputs/output_file.h"
#include "store/messaging/item_record.h"
#include "store/ndb/disk/ids.h"

namespace qm::convert::engine_detail {

using store::ItemRecord;

using store::disk::kMessageStoreNid;
using store::disk::kRootFolderNid;

inline bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

inline std::string lostFoundSubName(std::uint32_t missingParent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Lost&Found_%x", missingParent);
  return buf;
}

inline std::string hexId(std::uint64_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
  return buf;
}

using store::disk::BlockId;
using store::disk::NidType;
using store::disk::NodeId;

inline std::string hexId(NodeId id) { return hexId(id.value()); }

// A node's id as the folder list, the selection and the reports hold it: a
// plain number, since they also hold the made-up ids of Lost&Found's folders.
constexpr std::uint64_t listedId(NodeId nid) { return nid.value(); }

// The node type of a listed folder id (Lost&Found's made-up ids included).
inline NidType nidTypeOf(std::uint64_t id) { return NodeId{id}.type(); }

// A folder's own item (NID_TYPE_NORMAL_MESSAGE), what the store lists in a
// contents table: not an associated message, not an attachment.
inline bool isListedItemNode(NodeId nid) { return nid.type() == NidType::NormalMessage; }

inline std::string subjectOf(const ItemRecord& r) {
  if (r.envelope && r.envelope->subject) return r.envelope->subject->text;
  if (r.displayName) return *r.displayName;
  return {};
}

// Key of one version of a node: its id and the data block it was read from.
struct VersionKey {
  NodeId nid;
  BlockId dataBid;
  bool operator==(const VersionKey&) const = default;
};
struct VersionKeyHash {
  std::size_t operator()(const VersionKey& k) const {
    return std::hash<std::uint64_t>{}(k.nid.value() * 0x9E3779B97F4A7C15ull ^ k.dataBid.value());
  }
};

// Whether a failure leaves the destination unusable (the storage itself
// refused a write: full disk, file size limit, I/O error): every later write
// would fail as well, so the save ends there.
inline bool isStorageFailure(const std::exception& ex) { return qm::targetUnusable(ex); }

inline constexpr const char* kUnknownError = "unknown error";

}  // namespace qm::convert::engine_detail
