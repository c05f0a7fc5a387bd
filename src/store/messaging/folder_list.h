// The source folders met while walking a store: id, parent, name and class,
// in the order met, with the name path of each folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/messaging/item_record.h"

namespace qm::store {

struct FolderListEntry {
  std::uint64_t id = 0;
  std::uint64_t parentId = 0;  // 0 for a folder at the top
  std::string name;            // UTF-8, at most kMaxNameBytes bytes, never cut inside a character
  ItemClassCode classCode = ItemClassCode::None;
  std::string containerClass;  // PidTagContainerClass as stored; empty when the folder has none
  std::string comment;         // PidTagComment
  friend bool operator==(const FolderListEntry&, const FolderListEntry&) = default;
};

class FolderList {
 public:
  static constexpr std::size_t kMaxNameBytes = 245;

  // Appends a folder; a later entry with the same id replaces what find()
  // returns for that id, the list keeps both in order.
  void append(std::uint64_t id, std::uint64_t parentId, std::string_view name, ItemClassCode classCode,
              std::string_view containerClass = {}, std::string_view comment = {});

  const std::vector<FolderListEntry>& entries() const { return m_entries; }
  const FolderListEntry* find(std::uint64_t id) const;

  // The names from the outermost listed ancestor down to the folder itself;
  // empty when the folder is not listed.  A parent chain that loops ends
  // where it would repeat a folder.
  std::vector<std::string> namePath(std::uint64_t id) const;

  bool empty() const { return m_entries.empty(); }
  void clear();

 private:
  std::vector<FolderListEntry> m_entries;
  std::unordered_map<std::uint64_t, std::size_t> m_byId;
};

}  // namespace qm::store
