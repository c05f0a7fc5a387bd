// The engine's item source over a real store: the message node reader.
#pragma once

#include "convert/item_source.h"
#include "store/message_reader.h"

namespace qm::convert {

class StoreItemSource final : public ItemSource {
 public:
  explicit StoreItemSource(const store::MessageReader& reader) : reader_(reader) {}
  std::optional<store::ItemRecord> read(const store::NodeRecord& node) const override { return reader_.read(node); }
  std::vector<std::uint64_t> folderContents(std::uint64_t folderNid) const override {
    const auto ids = reader_.folderContents(folderNid);
    return ids ? std::vector<std::uint64_t>(ids->begin(), ids->end()) : std::vector<std::uint64_t>{};
  }
  // A message reader keeps its state on the caller's stack.
  bool concurrentReads() const override { return true; }

 private:
  const store::MessageReader& reader_;
};

}  // namespace qm::convert
