#include "store/lazy_bytes.h"

#include "store/node_reader.h"

namespace qm::store {

LazyBytes::LazyBytes(const NodeReader& nodes, const BlockRef& data) : nodes_(&nodes), data_(data) {
  declaredSize_ = nodes.declaredDataSize(data, exact_);
}

std::optional<Bytes> LazyBytes::read() const {
  if (!inStore()) return held_;
  NodeData data = nodes_->readData(data_);
  if (!data.complete) return std::nullopt;
  return std::move(data.bytes);
}

bool LazyBytes::readChunks(const std::function<bool(ByteView)>& chunk) const {
  if (!inStore()) return chunk(held_);
  return nodes_->visitDataBlocks(data_, [&](NodeData& leaf) {
    return (leaf.bytes.empty() || chunk(leaf.bytes)) && leaf.complete;
  });
}

bool LazyBytes::readStoredBlocks(const std::function<bool(ByteView stored, std::uint32_t crc)>& block) const {
  return inStore() && nodes_->visitStoredBlocks(data_, block);
}

std::optional<std::pair<LayoutKind, Encoding>> LazyBytes::storedForm() const {
  if (!inStore()) return std::nullopt;
  return std::pair{nodes_->index().layout().kind, nodes_->index().encoding()};
}

}  // namespace qm::store
