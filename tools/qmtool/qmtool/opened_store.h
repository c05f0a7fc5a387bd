// A store opened for reading by a qmtool command: file, layout, index (sweep
// or B-tree), node and heap readers, the name-to-id map and the message reader.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/message_reader.h"
#include "store/opened_store.h"

namespace qmtool {

struct StoreOptions {
  bool btree = false;                   // --btree: walk the header's B-trees instead of sweeping
  qm::store::TextPolicy text;           // --codepage N: the "Legacy code page" setting
};

// The store and its readers (file, layout, index, node reader, name map,
// heap reader, message reader).
using OpenedStore = qm::store::OpenedStore;

// nullptr, after printing what is wrong as `qmtool index` does, when the file
// cannot be read as a store.
std::unique_ptr<OpenedStore> openStoreForReading(const std::string& path, const StoreOptions& options);

// Reads --btree, --json and --codepage N out of `args`; the rest stays in
// order in `positional`.  False (with a message) on an unknown option.
bool parseStoreArgs(const std::vector<std::string>& args, StoreOptions& options, bool& json,
                    std::vector<std::string>& positional);

// Node id types of [MS-PST] 2.2.2.1.
inline constexpr std::uint64_t kNidTypeMask = 0x1F;
inline constexpr std::uint64_t kNidTypeNormalFolder = 0x02;
inline constexpr std::uint64_t kNidTypeNormalMessage = 0x04;

}  // namespace qmtool
