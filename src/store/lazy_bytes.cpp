/*
 * Stands for a node's data without reading it. It holds either a reference into the store, with a
 * size declared up front, or bytes held in memory. read and readChunks first check the declared
 * size against both the caller's bound and the reader's data limit, and note damage when it
 * exceeds them. readStoredBlocks hands out blocks in their stored form with their CRCs. After a
 * successful keepStoredBlocks, it replays a copy kept in memory instead of reading the file again.
 * storedForm reports the layout and encoding that those stored blocks carry.
 */
#include "store/lazy_bytes.h"

#include <algorithm>

#include "store/node_reader.h"
#include "store/read_damage.h"

namespace qm::store {

LazyBytes::LazyBytes(const NodeReader& nodes, const BlockRef& data, std::uint64_t bound)
    : nodes_(&nodes), data_(data), bound_(bound) {
  // The size comes from the data's block records alone, so the bounds can be checked before any
  // data is read.
  declaredSize_ = nodes.declaredDataSize(data, exact_);
}

bool LazyBytes::withinBounds() const {
  if (declaredSize_ <= std::min(bound_, nodes_->dataLimit())) return true;
  DamageScope::note(DamageKind::DataOverLimit);
  return false;
}

std::optional<Bytes> LazyBytes::read() const {
  // Bytes held in memory are returned as they are, with no bound check.
  if (!inStore()) return held_;
  if (!withinBounds()) return std::nullopt;
  NodeData data = nodes_->readData(data_, DataBound{bound_});
  if (!data.complete) return std::nullopt;
  return std::move(data.bytes);
}

bool LazyBytes::readChunks(const std::function<bool(ByteView)>& chunk) const {
  if (!inStore()) return chunk(held_);
  if (!withinBounds()) return false;
  return nodes_->visitDataBlocks(
      data_, [&](NodeData& leaf) { return (leaf.bytes.empty() || chunk(leaf.bytes)) && leaf.complete; },
      DataBound{bound_});
}

bool LazyBytes::readStoredBlocks(const std::function<bool(ByteView stored, std::uint32_t crc)>& block) const {
  if (!inStore()) return false;
  // One readChunks refuses whole is not offered either (nothing noted here).
  if (declaredSize_ > std::min(bound_, nodes_->dataLimit())) return false;
  if (!kept_) return nodes_->visitStoredBlocks(data_, block, DataBound{bound_});
  std::size_t at = 0;
  for (const auto& [size, crc] : kept_->blocks) {
    if (!block(ByteView(kept_->bytes).subspan(at, size), crc)) return false;
    at += size;
  }
  return true;
}

bool LazyBytes::keepStoredBlocks(std::uint64_t limit) {
  // Only one copy is ever kept, and data declared larger than the limit is never copied.
  if (!inStore() || kept_ || declaredSize_ > limit) return false;
  if (declaredSize_ > std::min(bound_, nodes_->dataLimit())) return false;
  auto kept = std::make_shared<StoredBlocks>();
  kept->bytes.reserve(declaredSize_);
  const bool clean = nodes_->visitStoredBlocks(
      data_,
      [&](ByteView stored, std::uint32_t crc) {
        // The limit is checked against the bytes actually stored, since stored blocks need not
        // match the declared size.
        if (kept->bytes.size() + stored.size() > limit) return false;
        kept->bytes.insert(kept->bytes.end(), stored.begin(), stored.end());
        kept->blocks.emplace_back(static_cast<std::uint32_t>(stored.size()), crc);
        return true;
      },
      DataBound{bound_});
  // A partial copy is dropped, so kept_ is either complete or unset.
  if (!clean) return false;
  kept_ = std::move(kept);
  return true;
}

std::optional<std::pair<LayoutKind, Encoding>> LazyBytes::storedForm() const {
  if (!inStore()) return std::nullopt;
  return std::pair{nodes_->index().layout().kind, nodes_->index().encoding()};
}

}  // namespace qm::store
