// Lists the node ids of a real store's node B-tree (tests only): enough of the
// header and BTPAGE layouts to compare node sets with stores we write.
#pragma once

#include <set>

#include "base/bytes.h"

namespace qm::test {

inline void walkNodePage(const Bytes& file, std::uint64_t ib, bool wide, int depth, std::set<std::uint32_t>& out) {
  if (depth > 8 || ib + 512 > file.size()) return;
  const std::uint8_t* page = file.data() + ib;
  const std::size_t meta = wide ? 488 : 496;
  const std::uint8_t cEnt = page[meta], cbEnt = page[meta + 2], cLevel = page[meta + 3];
  for (std::size_t i = 0; i < cEnt && (i + 1) * cbEnt <= meta; ++i) {
    const std::uint8_t* e = page + i * cbEnt;
    if (cLevel)
      walkNodePage(file, wide ? loadLe64(e + 16) : loadLe32(e + 8), wide, depth + 1, out);
    else
      out.insert(wide ? static_cast<std::uint32_t>(loadLe64(e)) : loadLe32(e));
  }
}

// Node ids of a whole store file (Unicode or ANSI, 512-byte pages).
inline std::set<std::uint32_t> storeNodeIds(const Bytes& file) {
  std::set<std::uint32_t> out;
  if (file.size() < 512) return out;
  const bool wide = loadLe16(file.data() + 10) >= 23;
  walkNodePage(file, wide ? loadLe64(file.data() + 224) : loadLe32(file.data() + 188), wide, 0, out);
  return out;
}

}  // namespace qm::test
