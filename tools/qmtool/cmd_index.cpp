// qmtool index FILE [--btree]: builds the store index (the whole-file sweep,
// or the B-tree walk with --btree) and prints its figures.
#include <cstdio>

#include "jobs/store_queries.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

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
  const qm::jobs::IndexFigures figures = qm::jobs::indexFigures(*session);
  std::printf("blocks: %zu\n", figures.blocks);
  std::printf("nodes: %zu\n", figures.nodes);
  std::printf("encoding: %s\n", figures.encoding.c_str());
  std::printf("top-level nodes: %zu\n", figures.topLevelNodes);
  return 0;
}

}  // namespace qmtool
