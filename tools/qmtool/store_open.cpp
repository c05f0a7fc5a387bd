/*
 * Opens a store file by path, printing the fixed cannot-open line when it fails.
 */
#include "qmtool/store_open.h"

#include <cstdio>

namespace qmtool {

std::unique_ptr<qm::store::StoreFile> openStore(const std::string& path) {
  std::error_code error;
  auto file = qm::store::StoreFile::open(path, error);
  // Only that line is printed; the reason in `error` is not shown.
  if (!file) std::puts(kCannotOpen);
  return file;
}

}  // namespace qmtool
