// qmtool index FILE [--btree]: builds the store index (the whole-file sweep,
// or the B-tree walk with --btree) and prints its figures.
#include <cstdio>

#include "qmtool/commands.h"
#include "qmtool/opened_store.h"
#include "store/codec.h"
#include "store/store_index.h"

namespace qmtool {

int runIndex(const std::vector<std::string>& args) {
  std::string path;
  StoreOptions options;
  bool unknown = false;
  for (const auto& a : args) {
    if (a == "--btree")
      options.btree = true;
    else if (path.empty())
      path = a;
    else
      unknown = true;
  }
  if (path.empty() || unknown) {
    std::fputs("usage: qmtool index FILE [--btree]\n", stderr);
    return 2;
  }
  const auto session = openSession(path, options);
  if (!session) return 1;
  const qm::store::StoreIndex& index = session->index();
  const auto& tree = index.nodeTree();
  std::printf("blocks: %zu\n", index.blockCount());
  std::printf("nodes: %zu\n", tree.nodes.size());
  std::printf("encoding: %s\n", std::string(qm::store::encodingName(index.encoding())).c_str());
  std::printf("top-level nodes: %zu\n", tree.topLevel.size());
  return 0;
}

}  // namespace qmtool
