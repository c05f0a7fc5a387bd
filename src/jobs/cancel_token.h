// The front door's cancel request: the one token every layer watches.
#pragma once

#include "base/cancel_token.h"

namespace qm::jobs {

using CancelToken = qm::CancelToken;

}  // namespace qm::jobs
