// The lines qmtool prints when a store cannot be opened.
#pragma once

namespace qmtool {

inline constexpr const char* kCannotOpen = "Error in opening file.";
inline constexpr const char* kNotAStore = "Not a valid OST file.";
inline constexpr const char* kCorrupt = "File is corrupt.";
inline constexpr const char* kCancelled = "Cancelled.";

}  // namespace qmtool
