#include "base/file_time.h"

#include <cstdio>
#include <limits>

namespace qm {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-calendar algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t y;
  unsigned m, d;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {y, m, d};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::optional<FileTime> readFileTime(ByteView value) {
  if (value.size() != 8) return std::nullopt;
  return FileTime{loadLe64(value.data())};
}

std::int64_t fileTimeToUnixSeconds(FileTime t) {
  // Split at the epoch so that no step overflows for any 64-bit tick count.
  if (t.ticks >= kUnixEpochTicks) return static_cast<std::int64_t>((t.ticks - kUnixEpochTicks) / kTicksPerSecond);
  const std::uint64_t before = kUnixEpochTicks - t.ticks;
  return -static_cast<std::int64_t>((before + kTicksPerSecond - 1) / kTicksPerSecond);
}

std::optional<std::int64_t> usableUnixSeconds(FileTime t) {
  if (!isUsableFileTime(t)) return std::nullopt;
  return fileTimeToUnixSeconds(t);
}

std::optional<FileTime> unixSecondsToFileTime(std::int64_t seconds) {
  constexpr auto kMinSeconds = -static_cast<std::int64_t>(kUnixEpochTicks / kTicksPerSecond);
  constexpr auto kMaxSeconds =
      static_cast<std::int64_t>((std::numeric_limits<std::uint64_t>::max() - kUnixEpochTicks) / kTicksPerSecond);
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return std::nullopt;
  return FileTime{static_cast<std::uint64_t>(seconds - kMinSeconds) * kTicksPerSecond};
}

std::string formatIso8601Utc(FileTime t) {
  const std::int64_t s = fileTimeToUnixSeconds(t);
  const std::int64_t days = floorDiv(s, kSecondsPerDay);
  const std::int64_t rest = s - days * kSecondsPerDay;
  const Civil c = civilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(c.y), c.m, c.d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

std::optional<FileTime> parseIso8601Utc(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<unsigned> {
    if (at + n > text.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return v;
  };
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
  const auto h = digits(11, 2), mi = digits(14, 2), s = digits(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *h > 23 || *mi > 59 || *s > 60)
    return std::nullopt;
  static constexpr unsigned kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
  if (*d > kDaysIn[*mo - 1] || (*mo == 2 && *d == 29 && !leap)) return std::nullopt;
  std::size_t i = 19;
  std::uint64_t fractionTicks = 0;
  if (i < text.size() && text[i] == '.') {
    std::uint64_t scale = kTicksPerSecond / 10;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
      fractionTicks += static_cast<std::uint64_t>(text[i] - '0') * scale;
  }
  if (i < text.size() && text[i] == 'Z') ++i;
  if (i != text.size()) return std::nullopt;
  const std::int64_t seconds = daysFromCivil(*y, *mo, *d) * kSecondsPerDay + *h * 3600 + *mi * 60 + *s;
  auto t = unixSecondsToFileTime(seconds);
  if (!t) return std::nullopt;
  t->ticks += fractionTicks;
  return t;
}

}  // namespace qm
