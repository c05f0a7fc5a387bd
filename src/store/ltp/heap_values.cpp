// Values of property and table contexts ([MS-PST] 2.3.3.3, 2.3.4.4.2).
#include "store/ltp/heap_values.h"

namespace qm::store {

namespace {

// Values may copy the heap's and the subnodes' bytes twice over, plus a fixed
// margin; a well-formed heap refers to each allocation once.
constexpr std::size_t kBudgetMargin = 1u << 20;

}  // namespace

HeapValueReader::HeapValueReader(const HeapOnNode& heap, const SubnodeSource* subnodes, const NamedPropertyMap* names)
    : m_heap(heap), m_subnodes(subnodes), m_names(names), m_budget(2 * heap.byteCount() + kBudgetMargin) {}

bool HeapValueReader::take(std::size_t bytes) {
  if (bytes > m_budget) return false;
  m_budget -= bytes;
  return true;
}

std::optional<PropertyValue> HeapValueReader::start(std::uint16_t id, PropType type) const {
  PropertyValue v;
  v.id = id;
  v.type = type;
  if (id >= 0x8000) {
    // A named id the map does not resolve is dropped: it must never be taken
    // for the fixed property that happens to share its number.
    const NamedProperty* named = m_names ? m_names->find(id) : nullptr;
    if (!named) return std::nullopt;
    v.named = *named;
  }
  return v;
}

std::optional<PropertyValue> HeapValueReader::inlineValue(std::uint16_t id, PropType type, ByteView bytes) {
  const std::size_t width = fixedValueSize(type);
  if (width == 0 || isVariableType(type) || bytes.size() < width) return std::nullopt;
  auto v = start(id, type);
  if (!v) return std::nullopt;
  v->data.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(width));
  return v;
}

std::optional<ByteView> HeapValueReader::subnode(disk::NodeId nid) {
  auto it = m_subnodeCache.find(nid);
  if (it == m_subnodeCache.end()) {
    std::optional<Bytes> data = m_subnodes ? m_subnodes->subnodeData(nid, 0) : std::nullopt;
    if (data) m_budget += 2 * data->size();
    it = m_subnodeCache.emplace(nid, std::move(data)).first;
  }
  if (!it->second) return std::nullopt;
  return ByteView(*it->second);
}

std::optional<PropertyValue> HeapValueReader::referencedValue(std::uint16_t id, PropType type, Hnid hnid) {
  if (!isKnownType(type)) return std::nullopt;
  auto v = start(id, type);
  if (!v) return std::nullopt;
  if (hnid.value == 0) return v;  // no allocation: an empty value

  std::optional<ByteView> bytes;
  if (hnid.isHeapId()) {
    bytes = m_heap.allocation(hnid);
  } else if (type == PropType::Object) {
    // The object is the subnode itself; its data is the attachment's to read.
    v->data.resize(8);
    storeLe32(v->data.data(), hnid.value);
    return v;
  } else if (m_leftIn && v->tag() == m_leaveTag && !v->named) {
    *m_leftIn = hnid.subnodeId();
    return std::nullopt;
  } else {
    bytes = subnode(hnid.subnodeId());
  }
  if (!bytes) return std::nullopt;

  // Fixed-size values kept by reference (8-byte values of a property context,
  // GUIDs) and object references have exactly their width.
  const std::size_t width = type == PropType::Object                         ? 8
                            : isVariableType(type) && type != PropType::Guid ? 0
                                                                             : fixedValueSize(type);
  if (width != 0 && bytes->size() != width) return std::nullopt;
  if (!take(bytes->size())) return std::nullopt;
  v->data.assign(bytes->begin(), bytes->end());
  return v;
}

}  // namespace qm::store
