// The name-to-id map over arbitrary streams: the input is cut into the GUID,
// entry and string streams by its first two bytes, and every entry read is
// looked up both ways.
#include <cstddef>
#include <cstdint>

#include "store/ltp/named_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm;
  using namespace qm::store;
  if (size < 2) return 0;
  const ByteView all(data + 2, size - 2);
  const std::size_t guidEnd = std::min<std::size_t>(all.size(), data[0] * 16u);
  const std::size_t entryEnd = std::min<std::size_t>(all.size(), guidEnd + data[1] * 8u);
  const auto map = NamedPropertyMap::fromStreams(all.subspan(0, guidEnd), all.subspan(guidEnd, entryEnd - guidEnd),
                                                 all.subspan(entryEnd));
  for (const auto& e : map.entries()) {
    if (map.find(e.id) != &e.property) __builtin_trap();
    const auto back = map.idOf(e.property);
    if (!back || map.find(*back) == nullptr || !(*map.find(*back) == e.property)) __builtin_trap();
  }
  return 0;
}
