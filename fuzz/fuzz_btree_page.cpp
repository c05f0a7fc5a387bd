// B-tree pages from arbitrary bytes: the input follows a header whose block
// tree root is the input's first page and node tree root its second, and the
// index is built in each layout; the nodes it finds are read.
#include <cstring>

#include "../tests/support/memory_file.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/node_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::store;
  constexpr std::size_t kHeader = 1024;
  for (const Layout* layout : {&Layout::ansi(), &Layout::unicode(), &Layout::unicode4k()}) {
    qm::Bytes file(kHeader, 0);
    file.insert(file.end(), data, data + size);
    qm::storeLe32(file.data(), 0x4E444221);
    const std::uint64_t blockRoot = kHeader;
    const std::uint64_t nodeRoot = size >= 2 * layout->pageSize ? kHeader + layout->pageSize : kHeader;
    if (layout->wide()) {
      qm::storeLe64(file.data() + 224, nodeRoot);
      qm::storeLe64(file.data() + 240, blockRoot);
      file[513] = 1;
    } else {
      qm::storeLe32(file.data() + 188, static_cast<std::uint32_t>(nodeRoot));
      qm::storeLe32(file.data() + 196, static_cast<std::uint32_t>(blockRoot));
      file[461] = 1;
    }
    auto store = qm::test::memoryFile(file);
    if (!store) return 0;
    auto index = loadBTreeIndex(*store, *layout);
    if (!index) continue;
    const auto& tree = index->nodeTree();
    if (tree.nodes.empty()) __builtin_trap();
    const NodeReader reader(*store, *index);
    for (std::size_t i = 0; i < tree.nodes.size() && i < 16; ++i) {
      const auto& node = tree.nodes[i];
      if (tree.find(node.nid) != &node) __builtin_trap();
      (void)reader.readNodeData(node);
      (void)reader.readSubnodes(node);
    }
  }
  return 0;
}
