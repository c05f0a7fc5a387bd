// qmtool probe FILE: the layout of a store, as the select-mailbox dialog's
// probe decides it.
#include <cstdio>

#include "jobs/store_session.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace qmtool {

int runProbe(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: qmtool probe FILE\n", stderr);
    return 2;
  }
  const auto probed = qm::jobs::StoreSession::probe(args[0], commandProgress(), commandCancel());
  if (probed.status != qm::jobs::OpenStatus::Opened) {
    printOpenFailure(probed.status);
    return 1;
  }
  std::printf("layout: %s\n", std::string(qm::store::layoutName(probed.layout)).c_str());
  return 0;
}

}  // namespace qmtool
