/*
 * A held value answers from its own bytes. A store value first checks its declared size against
 * its bound and the reader's limit, then reads through the node reader as a whole, as pieces, or
 * as raw stored blocks. keepStoredBlocks copies those raw blocks once into a shared read-only
 * buffer, which readStoredBlocks then replays in order.
 */
#include "store/ndb/lazy_bytes.h"

#include <algorithm>

#include "store/ndb/node_reader.h"
#include "store/ndb/read_damage.h"

namespace qm::store {

LazyBytes::LazyBytes(const NodeReader& nodes, const BlockRef& data, std::uint64_t bound)
    : m_nodes(&nodes), m_data(data), m_bound(bound) {
  // Only the tree's root is read; the same call fills m_exact.
  m_declaredSize = nodes.declaredDataSize(data, m_exact);
}

bool LazyBytes::withinBounds() const {
  if (m_declaredSize <= std::min(m_bound, m_nodes->dataLimit())) return true;
  DamageScope::note(DamageKind::DataOverLimit);
  return false;
}

std::optional<Bytes> LazyBytes::read() const {
  if (!inStore()) return m_held;
  if (!withinBounds()) return std::nullopt;
  NodeData data = m_nodes->readData(m_data, DataBound{m_bound});
  if (!data.complete) return std::nullopt;
  return std::move(data.bytes);
}

bool LazyBytes::readChunks(const std::function<bool(ByteView)>& chunk) const {
  if (!inStore()) return chunk(m_held);
  if (!withinBounds()) return false;
  return m_nodes->visitDataBlocks(
      m_data, [&](NodeData& leaf) { return (leaf.bytes.empty() || chunk(leaf.bytes)) && leaf.complete; },
      DataBound{m_bound});
}

bool LazyBytes::readStoredBlocks(const std::function<bool(ByteView stored, std::uint32_t crc)>& block) const {
  if (!inStore()) return false;
  // One readChunks refuses whole is not offered either (nothing noted here).
  if (m_declaredSize > std::min(m_bound, m_nodes->dataLimit())) return false;
  if (!m_kept) return m_nodes->visitStoredBlocks(m_data, block, DataBound{m_bound});
  std::size_t at = 0;
  // Kept blocks are sliced from one buffer in order: sizes 8192 and 300 give slices at 0 and 8192.
  for (const auto& [size, crc] : m_kept->blocks) {
    if (!block(ByteView(m_kept->bytes).subspan(at, size), crc)) return false;
    at += size;
  }
  return true;
}

bool LazyBytes::keepStoredBlocks(std::uint64_t limit) {
  if (!inStore() || m_kept || m_declaredSize > limit) return false;
  if (m_declaredSize > std::min(m_bound, m_nodes->dataLimit())) return false;
  auto kept = std::make_shared<StoredBlocks>();
  kept->bytes.reserve(m_declaredSize);
  const bool clean = m_nodes->visitStoredBlocks(
      m_data,
      [&](ByteView stored, std::uint32_t crc) {
        // The running total is checked per block, since the blocks may hold more than the declared
        // size.
        if (kept->bytes.size() + stored.size() > limit) return false;
        kept->bytes.insert(kept->bytes.end(), stored.begin(), stored.end());
        kept->blocks.emplace_back(static_cast<std::uint32_t>(stored.size()), crc);
        return true;
      },
      DataBound{m_bound});
  if (!clean) return false;
  // The copy is built aside and installed only on success, so a failed keep leaves m_kept
  // untouched.
  m_kept = std::move(kept);
  return true;
}

std::optional<std::pair<LayoutKind, Encoding>> LazyBytes::storedForm() const {
  if (!inStore()) return std::nullopt;
  return std::pair{m_nodes->index().layout().kind, m_nodes->index().encoding()};
}

}  // namespace qm::store
