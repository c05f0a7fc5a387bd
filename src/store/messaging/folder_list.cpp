/*
 * Keeps folders in a vector in the order they are appended, plus a hash map from each id to the
 * index of its latest entry. find reads through that map, and namePath climbs parent ids through
 * find, so both see only the newest entry for a repeated id.
 */
#include "store/messaging/folder_list.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"

namespace qm::store {

void FolderList::append(std::uint64_t id, std::uint64_t parentId, std::string_view name, ItemClassCode classCode,
                        std::string_view containerClass, std::string_view comment) {
  // Set before push_back, so the index equals the new entry's position; a repeated id now points
  // at the newer entry while the older one stays in m_entries.
  m_byId[id] = m_entries.size();
  m_entries.push_back({id, parentId, std::string(truncateUtf8(name, kMaxNameBytes)), classCode,
                       std::string(containerClass), std::string(comment)});
}

const FolderListEntry* FolderList::find(std::uint64_t id) const {
  const auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : &m_entries[it->second];
}

std::vector<std::string> FolderList::namePath(std::uint64_t id) const {
  std::vector<std::string> path;
  std::unordered_set<std::uint64_t> seen;
  // The walk stops at a parentId of 0, at a parent that is not listed, or at an id already seen,
  // so a looping chain yields each folder once.
  for (const FolderListEntry* e = find(id); e && seen.insert(e->id).second;
       e = e->parentId ? find(e->parentId) : nullptr)
    path.push_back(e->name);
  std::reverse(path.begin(), path.end());
  return path;
}

void FolderList::clear() {
  m_entries.clear();
  m_byId.clear();
}

}  // namespace qm::store
