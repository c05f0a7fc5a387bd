// libFuzzer target: compressed RTF decoding of arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "rtf/lzfu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = qm::rtf::decompressRtf(qm::ByteView(data, size));
  if (decoded && decoded->text.size() > 8 * size) __builtin_trap();
  return 0;
}
