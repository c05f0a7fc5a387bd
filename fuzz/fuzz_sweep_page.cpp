// libFuzzer target: the sweep's recognition of node-tree leaf pages and block
// trailers over arbitrary bytes, in each layout, and the node tree built from
// whatever it finds.  No crash, no read outside the input, no hang.
#include <cstddef>
#include <cstdint>

#include "store/ndb/disk/btree_page.h"
#include "store/ndb/layout.h"
#include "store/ndb/sweep_block_map.h"
#include "store/ndb/sweep_scan.h"
#include "store/ndb/sweep_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::store;
  const qm::ByteView bytes(data, size);
  for (const Layout* layout : {&Layout::ansi(), &Layout::unicode(), &Layout::unicode4k()}) {
    (void)disk::decodePageTail(bytes, *layout);
    (void)readLeafPage(bytes, *layout);
    SweepFindings found = sweepBytes(bytes, *layout, 0);
    const SweepBlockMap blocks(std::move(found.blocks));
    const NodeTree tree = buildSweepNodeTree(found.entries, blocks);
    (void)tree;
  }
  return 0;
}
