// qmtool probe FILE: the layout of a store, as the select-mailbox dialog's
// probe decides it.
#include <cstdio>

#include "qmtool/commands.h"
#include "qmtool/store_open.h"
#include "store/layout.h"
#include "store/probe.h"

namespace qmtool {

int runProbe(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: qmtool probe FILE\n", stderr);
    return 2;
  }
  const auto file = openStore(args[0]);
  if (!file) return 1;
  const auto layout = qm::store::probeLayout(*file);
  if (!layout) {
    std::puts(kNotAStore);
    return 1;
  }
  std::printf("layout: %s\n", std::string(qm::store::layoutName(*layout)).c_str());
  return 0;
}

}  // namespace qmtool
