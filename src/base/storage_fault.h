// Errors that mean the storage itself refused a write: the disk or the quota
// is full, the file would pass its size limit, the device failed, the file
// system went read-only.  Every later write to the same place would fail as
// well, so a save that meets one ends there.
#pragma once

#include <cerrno>
#include <system_error>

namespace qm {

inline bool isStorageFault(std::error_code code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
  switch (code.value()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
      return true;
    default:
      return false;
  }
}

}  // namespace qm
