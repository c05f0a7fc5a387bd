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

// The first tick of the year 10000.  Values at or above it are no time a mail
// could carry: FILETIME values at or above 0x8000000000000000 are invalid
// ([MS-DTYP] 2.3.3), and four-digit years end here (RFC 5322 dates, ISO 8601,
// GLib's GDateTime).  Outputs treat such values as absent.
inline constexpr std::uint64_t kFileTimeYear10000 = 3067671ull * 86400ull * kTicksPerSecond;

// Whole seconds since 1970-01-01 UTC, rounded towards minus infinity; total
// over every tick count.
std::int64_t fileTimeToUnixSeconds(FileTime t);
// The same for a time from 1601 up to the end of 9999; empty for any value
// above, so that callers keep nothing they cannot show as a date.
std::optional<std::int64_t> usableUnixSeconds(FileTime t);
inline bool isUsableFileTime(FileTime t) { return t.ticks < kFileTimeYear10000; }
// Empty for seconds before 1601 or beyond the FILETIME range.
std::optional<FileTime> unixSecondsToFileTime(std::int64_t seconds);

// "YYYY-MM-DDThh:mm:ssZ" (UTC, whole seconds).
std::string formatIso8601Utc(FileTime t);
// Reads "YYYY-MM-DDThh:mm:ss[.fraction]Z" (also with a space for T, or without
// Z); empty for anything else.
std::optional<FileTime> parseIso8601Utc(std::string_view text);

}  // namespace qm
