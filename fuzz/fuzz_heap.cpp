// Heap-on-node, property context and table context parsing over arbitrary
// bytes.  The input is split at "--PG" markers: every chunk is one heap page,
// and the chunks also answer for subnodes (subnode id picks a chunk), so that
// a real heap block is a seed as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/ltp/heap_on_node.h"
#include "store/ltp/named_map.h"
#include "store/ltp/property_context.h"
#include "store/ltp/table_context.h"

namespace {

using namespace qm;
using namespace qm::store;

std::vector<Bytes> split(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kMarker = "--PG";
  std::vector<Bytes> chunks;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (chunks.size() < 64) {
    const std::size_t at = all.find(kMarker, start);
    const std::size_t end = at == std::string_view::npos ? size : at;
    chunks.emplace_back(data + start, data + end);
    if (at == std::string_view::npos) break;
    start = at + kMarker.size();
  }
  return chunks;
}

class ChunkSource final : public SubnodeSource {
 public:
  explicit ChunkSource(const std::vector<Bytes>& chunks) : m_chunks(chunks) {}
  std::optional<Bytes> subnodeData(qm::store::disk::NodeId nid, std::uint32_t unitSize) const override {
    const std::uint64_t id = nid.value();
    if (m_chunks.empty() || (id & 0x100)) return std::nullopt;  // some ids are missing
    Bytes b = m_chunks[(id >> 5) % m_chunks.size()];
    if (unitSize > 0) b.resize(b.size() / unitSize * unitSize);
    return b;
  }

 private:
  const std::vector<Bytes>& m_chunks;
};

void touch(const PropertyRow& row) {
  volatile std::size_t sink = 0;
  for (const auto& v : row.values) {
    sink = sink + v.data.size();
    if (auto parts = multiValueElements(v))
      for (auto p : *parts) sink = sink + p.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto chunks = split(data, size);
  const ChunkSource subnodes(chunks);
  auto heap = HeapOnNode::open(chunks);
  if (!heap) return 0;
  // A small name map built from the same bytes, so that named ids resolve
  // sometimes; kept small so that the run time goes to the heap.
  const auto head = [](const Bytes& b) { return ByteView(b).first(std::min<std::size_t>(b.size(), 256)); };
  const auto names = NamedPropertyMap::fromStreams(head(chunks.front()), head(chunks.back()), head(chunks.front()));
  if (auto row = parsePropertyContext(*heap, &subnodes, &names)) {
    touch(*row);
    if (auto map = NamedPropertyMap::fromPropertyContext(*row)) (void)map->size();
  }
  if (auto table = parseTableContext(*heap, &subnodes, &names))
    for (const auto& row : table->rows) touch(row);
  return 0;
}
