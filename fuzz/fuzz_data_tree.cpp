// Data trees (XBLOCK/XXBLOCK), compressed and encoded data blocks from
// arbitrary bytes: every block is read whole, leaf by leaf, and as rows.
#include "block_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto store = qm::fuzz::blocksFromInput(data, size);
  if (!store.file) return 0;
  const qm::store::NodeReader reader(*store.file, *store.index);
  for (const auto& block : store.blocks) {
    const auto whole = reader.readData(block);
    const auto leaves = reader.readDataBlocks(block);
    const auto rows = reader.readSubnodeData({qm::store::NodeId{0x8001}, block, std::nullopt}, 7);
    if (whole.complete && leaves.empty()) __builtin_trap();
    if (rows.bytes.size() > whole.bytes.size() && whole.complete) __builtin_trap();
  }
  return 0;
}
