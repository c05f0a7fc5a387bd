// Fuzz input as a store of blocks held in memory, read through a B-tree index
// built from the block list.  Input: one byte choosing the layout and the
// encoding, then blocks, each a u16 length (top bit: internal block) and that
// many bytes.  Block i gets id 4 * (i + 1), plus 2 when internal, so inputs
// can name each other by small ids.  A length past the end of the input keeps
// its size: that block reads short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../tests/support/memory_file.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/node_reader.h"

namespace qm::fuzz {

struct BlockStore {
  std::unique_ptr<store::StoreFile> file;
  std::unique_ptr<store::BTreeIndex> index;
  std::vector<store::BlockRef> blocks;
};

inline BlockStore blocksFromInput(const std::uint8_t* data, std::size_t size) {
  BlockStore out;
  if (size < 1) return out;
  const auto& layout = store::Layout::of(static_cast<store::LayoutKind>(data[0] % 3));
  const auto encoding = static_cast<store::Encoding>((data[0] / 3) % 3);
  ByteView rest(data + 1, size - 1);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < 64 && at + 2 <= rest.size(); ++i) {
    const std::uint16_t head = loadLe16(rest.data() + at);
    at += 2;
    const std::uint32_t length = head & 0x7FFF;
    const std::uint64_t id = 4 * (i + 1) + ((head & 0x8000) ? 2 : 0);
    out.blocks.push_back({store::BlockId{id}, store::ByteIndex{1 + at}, length});
    at += length;
  }
  out.file = test::memoryFile(ByteView(data, size));
  out.index = std::make_unique<store::BTreeIndex>(layout, encoding, out.blocks, store::NodeTree{});
  return out;
}

}  // namespace qm::fuzz
