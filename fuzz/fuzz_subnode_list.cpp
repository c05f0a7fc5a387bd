// Subnode trees (SLBLOCK/SIBLOCK) from arbitrary bytes: listed, flattened,
// searched, and their subnodes' data read.
#include "block_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto store = qm::fuzz::blocksFromInput(data, size);
  if (!store.file) return 0;
  const qm::store::NodeReader reader(*store.file, *store.index);
  // The id searched for comes from the last four bytes when there are at least five; otherwise a
  // fixed id.
  const qm::store::NodeId wanted{size >= 5 ? qm::loadLe32(data + size - 4) : 0x8025u};
  for (const auto& block : store.blocks) {
    const auto direct = reader.readSubnodes(block);
    const auto all = reader.readSubnodeTree(block);
    // Flattening the tree must give at least as many entries as its first level lists.
    if (all.size() < direct.size()) __builtin_trap();
    if (auto found = reader.findSubnode(block, wanted)) {
      if (found->id != wanted) __builtin_trap();
      (void)reader.readSubnodeData(*found);
    }
    // Only the first eight direct subnodes are read, with unit size 13, to bound the work per
    // block.
    for (std::size_t i = 0; i < direct.size() && i < 8; ++i) (void)reader.readSubnodeData(direct[i], 13);
  }
  return 0;
}
