// The engine's item source over a real store: the message node reader.
#pragma once

#include "convert/item_source.h"
#include "store/messaging/message_reader.h"

namespace qm::convert {

class StoreItemSource final : public ItemSource {
 public:
  explicit StoreItemSource(const store::MessageReader& reader) : m_reader(reader) {}
  std::optional<store::ItemRecord> read(const store::NodeRecord& node) const override { return m_reader.read(node); }
  FolderContents folderContents(store::NodeId folderNid) const override {
    const store::FolderContentsTable table = m_reader.folderContentsTable(folderNid);
    FolderContents out;
    out.ids.reserve(table.ids.size());
    for (const std::uint32_t id : table.ids) out.ids.push_back(store::NodeId{id});
    if (table.state == store::FolderContentsTable::State::Missing) out.lost = "is missing";
    if (table.state == store::FolderContentsTable::State::Unreadable) out.lost = "does not read";
    return out;
  }
  // A message reader keeps its state on the caller's stack.
  bool concurrentReads() const override { return true; }

 private:
  const store::MessageReader& m_reader;
};

}  // namespace qm::convert
