// The engine's item source over a real store: the message node reader.
#pragma once

#include "convert/item_source.h"
#include "store/message_reader.h"

namespace qm::convert {

class StoreItemSource final : public ItemSource {
 public:
  explicit StoreItemSource(const store::MessageReader& reader) : reader_(reader) {}
  std::optional<store::ItemRecord> read(const store::NodeRecord& node) const override { return reader_.read(node); }

 private:
  const store::MessageReader& reader_;
};

}  // namespace qm::convert
