// Positioned writes that write all they are given.
#pragma once

#include <cstdint>
#include <system_error>

#include "base/bytes.h"

namespace qm {

// Writes all of `bytes` to `fd` at `offset`, again after an interrupted or
// short write.  The system's error when a write fails; a write that makes no
// progress without one counts as a full disk (ENOSPC).
std::error_code writeAllAt(int fd, ByteView bytes, std::uint64_t offset);

}  // namespace qm
