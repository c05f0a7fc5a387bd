/*
 * Turns stored FILETIMEs into local calendar fields and the display strings built on them; each
 * formatter goes through localDateTime, so a placeholder gives an empty string. mailDate chooses
 * the time a mail is listed under and falls back to the time read from a conversation index
 * header.
 */
#include "preview/local_time.h"

#include <cstdio>
#include <ctime>

namespace qm::preview {

namespace {

// Indexed by LocalDateTime::weekday as tm_wday gives it (0 is Sunday); the month tables are
// indexed by month - 1.
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::optional<FileTime> shownTime(const std::optional<FileTime>& time) {
  if (!time || time->ticks >= kYear4500Ticks) return std::nullopt;
  return time;
}

std::optional<LocalDateTime> localDateTime(FileTime time) {
  if (!shownTime(time)) return std::nullopt;
  const std::time_t seconds = static_cast<std::time_t>(fileTimeToUnixSeconds(time));
  std::tm fields{};
  // localtime_r applies the zone's rule for that instant, so a summer date
  // read in winter keeps its summer offset.
  if (!localtime_r(&seconds, &fields)) return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so both are shifted to give, say, 2023 and
  // 3 for March.
  return LocalDateTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                       fields.tm_min,         fields.tm_sec,     fields.tm_wday};
}

std::string formatListDate(FileTime time) {
  const auto t = localDateTime(time);
  if (!t) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kShortDays[t->weekday], kShortMonths[t->month - 1],
                t->day, t->hour, t->minute, t->second, t->year);
  return text;
}

std::string formatLongDate(FileTime time) {
  const auto t = localDateTime(time);
  if (!t) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%s, %s %d, %d %02d:%02d:%02d", kLongDays[t->weekday], kLongMonths[t->month - 1],
                t->day, t->year, t->hour, t->minute, t->second);
  return text;
}

std::string localDayKey(FileTime time) {
  const auto t = localDateTime(time);
  if (!t) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t->year, t->month, t->day);
  return text;
}

std::optional<FileTime> conversationIndexTime(const Bytes& conversationIndex) {
  constexpr std::size_t kHeaderBlock = 22;
  if (conversationIndex.size() < kHeaderBlock) return std::nullopt;
  std::uint64_t high = 0;
  // Folds the first six bytes big-endian into a 48-bit value; shifting it left 16 makes it the
  // high bits of the tick count, so bytes 00 00 00 00 00 01 give 65536 ticks.
  for (std::size_t i = 0; i < 6; ++i) high = (high << 8) | conversationIndex[i];
  return FileTime{high << 16};
}

std::optional<FileTime> mailDate(const store::MessageEnvelope& envelope) {
  if (auto t = shownTime(envelope.clientSubmitTime)) return t;
  if (auto t = shownTime(envelope.messageDeliveryTime)) return t;
  // The decoded index time is filtered for placeholders like the other two, and is read only when
  // neither stored time is usable.
  if (envelope.conversationIndex) return shownTime(conversationIndexTime(*envelope.conversationIndex));
  return std::nullopt;
}

}  // namespace qm::preview
