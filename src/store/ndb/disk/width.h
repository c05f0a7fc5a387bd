// Fields whose width follows the layout: ids and offsets are 4 bytes in the
// ANSI layout and 8 in the Unicode layouts.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::store::disk {

inline std::uint64_t loadId(const std::uint8_t* p, const Layout& layout) {
  return layout.wide() ? loadLe64(p) : loadLe32(p);
}
inline void storeId(std::uint8_t* p, std::uint64_t v, const Layout& layout) {
  if (layout.wide())
    storeLe64(p, v);
  else
    storeLe32(p, static_cast<std::uint32_t>(v));
}
inline void appendId(Bytes& out, std::uint64_t v, const Layout& layout) {
  if (layout.wide())
    appendLe64(out, v);
  else
    appendLe32(out, static_cast<std::uint32_t>(v));
}
// A typed id or offset in the layout's width.
template <class Tag>
void storeId(std::uint8_t* p, StrongId<Tag> id, const Layout& layout) {
  storeId(p, id.value(), layout);
}
template <class Tag>
void appendId(Bytes& out, StrongId<Tag> id, const Layout& layout) {
  appendId(out, id.value(), layout);
}

}  // namespace qm::store::disk
