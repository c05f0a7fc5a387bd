// qmtool index FILE [--btree]: builds the store index (the whole-file sweep,
// or the B-tree walk with --btree) and prints its figures.
#include <cstdio>

#include "qmtool/commands.h"
#include "qmtool/store_open.h"
#include "store/btree_index.h"
#include "store/codec.h"
#include "store/probe.h"
#include "store/sweep_index.h"

namespace qmtool {

int runIndex(const std::vector<std::string>& args) {
  std::string path;
  bool btree = false;
  bool unknown = false;
  for (const auto& a : args) {
    if (a == "--btree")
      btree = true;
    else if (path.empty())
      path = a;
    else
      unknown = true;
  }
  if (path.empty() || unknown) {
    std::fputs("usage: qmtool index FILE [--btree]\n", stderr);
    return 2;
  }
  const auto file = openStore(path);
  if (!file) return 1;
  const auto kind = qm::store::probeLayout(*file);
  if (!kind) {
    std::puts(kNotAStore);
    return 1;
  }
  const auto& layout = qm::store::Layout::of(*kind);
  const auto index = btree ? qm::store::loadBTreeIndex(*file, layout) : qm::store::buildSweepIndex(*file, layout);
  if (!index) {
    std::puts("File is corrupt.");
    return 1;
  }
  const auto& tree = index->nodeTree();
  std::printf("blocks: %zu\n", index->blockCount());
  std::printf("nodes: %zu\n", tree.nodes.size());
  std::printf("encoding: %s\n", std::string(qm::store::encodingName(index->encoding())).c_str());
  std::printf("top-level nodes: %zu\n", tree.topLevel.size());
  return 0;
}

}  // namespace qmtool
