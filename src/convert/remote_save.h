// Texts of saves into a mailbox (Office 365, Exchange) or an existing store:
// the sign-in failures and the result notice.
#pragma once

#include <cstdint>
#include <string>

#include "convert/save_target.h"

namespace qm::convert {

// The message of a failed sign-in or store opening: 148 Office 365, 279
// Exchange, 270 existing PST (0 for other targets).
int signInFailureId(SaveTarget target);
std::string signInFailureText(SaveTarget target);

struct SaveCounts {
  std::uint64_t written = 0, failed = 0, leftOut = 0;
  bool stopped = false;
};

// The notice at the end of a mailbox save (Office 365, Exchange): "Data
// successfully exported to …" only when every item went and none was left
// out or stopped; else what was written, failed and left out.
std::string remoteResultNotice(SaveTarget target, const SaveCounts& counts);

}  // namespace qm::convert
