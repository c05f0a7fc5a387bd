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
  if (!inStore()) return false;
  if (!kept_) return nodes_->visitStoredBlocks(data_, block);
  std::size_t at = 0;
  for (const auto& [size, crc] : kept_->blocks) {
    if (!block(ByteView(kept_->bytes).subspan(at, size), crc)) return false;
    at += size;
  }
  return true;
}

bool LazyBytes::keepStoredBlocks(std::uint64_t limit) {
  if (!inStore() || kept_ || declaredSize_ > limit) return false;
  auto kept = std::make_shared<StoredBlocks>();
  kept->bytes.reserve(declaredSize_);
  const bool clean = nodes_->visitStoredBlocks(data_, [&](ByteView stored, std::uint32_t crc) {
    if (kept->bytes.size() + stored.size() > limit) return false;
    kept->bytes.insert(kept->bytes.end(), stored.begin(), stored.end());
    kept->blocks.emplace_back(static_cast<std::uint32_t>(stored.size()), crc);
    return true;
  });
  if (!clean) return false;
  kept_ = std::move(kept);
  return true;
}

std::optional<std::pair<LayoutKind, Encoding>> LazyBytes::storedForm() const {
  if (!inStore()) return std::nullopt;
  return std::pair{nodes_->index().layout().kind, nodes_->index().encoding()};
}

}  // namespace qm::store
