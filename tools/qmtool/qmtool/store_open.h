// Opening a store file the way every qmtool command does.
#pragma once

#include <memory>
#include <string>

#include "store/store_file.h"

namespace qmtool {

inline constexpr const char* kCannotOpen = "Error in opening file.";
inline constexpr const char* kNotAStore = "Not a valid OST file.";
inline constexpr const char* kCorrupt = "File is corrupt.";

// The open file, or nullptr after printing "Error in opening file.".
std::unique_ptr<qm::store::StoreFile> openStore(const std::string& path);

}  // namespace qmtool
