// FILETIME values ([MS-DTYP] 2.3.3): 100-nanosecond intervals since
// 1601-01-01 00:00 UTC, as stores keep every time.  A missing time is an empty
// std::optional<FileTime>, never 0 or 1970.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qm {

struct FileTime {
  std::uint64_t ticks = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

inline constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 as a FILETIME
inline constexpr std::uint64_t kTicksPerSecond = 10000000ull;

// The 8 little-endian bytes of a PtypTime value; empty unless there are exactly 8.
std::optional<FileTime> readFileTime(ByteView value);

// Whole seconds since 1970-01-01 UTC, rounded towards minus infinity.
std::int64_t fileTimeToUnixSeconds(FileTime t);
// Empty for seconds before 1601 or beyond the FILETIME range.
std::optional<FileTime> unixSecondsToFileTime(std::int64_t seconds);

// "YYYY-MM-DDThh:mm:ssZ" (UTC, whole seconds).
std::string formatIso8601Utc(FileTime t);
// Reads "YYYY-MM-DDThh:mm:ss[.fraction]Z" (also with a space for T, or without
// Z); empty for anything else.
std::optional<FileTime> parseIso8601Utc(std::string_view text);

}  // namespace qm
