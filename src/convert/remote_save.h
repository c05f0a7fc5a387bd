// Texts of saves into a mailbox (Office 365, Exchange) or an existing store:
// the sign-in failures and the result notice.
#pragma once

#include <cstdint>
#include <string>

#include "convert/run_options.h"

namespace qm::convert {

// The message of a failed sign-in or store opening: 148 Office 365, 279
// Exchange, 270 existing profile (0 for other types).
int signInFailureId(SaveType type);
std::string signInFailureText(SaveType type);

struct SaveCounts {
  std::uint64_t written = 0, failed = 0, leftOut = 0;
  bool stopped = false;
};

// The notice at the end of a mailbox save (types 16 and 17): "Data
// successfully exported to …" only when every item went and none was left
// out or stopped; else what was written, failed and left out.
std::string remoteResultNotice(SaveType type, const SaveCounts& counts);

}  // namespace qm::convert
