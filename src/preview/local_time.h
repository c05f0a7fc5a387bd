// Times of items as the views show them: local wall-clock time with the
// daylight-saving rule of the date itself (not the offset of the moment the
// list is drawn), and the date a mail is listed under.
#pragma once

#include <optional>
#include <string>

#include "base/file_time.h"
#include "store/messaging/item_record.h"

namespace qm::preview {

// The first tick of the year 4500: later stored times are placeholders
// ("never", 0x0CB34557...) rather than dates, and are treated as absent.
inline constexpr std::uint64_t kYear4500Ticks = 1058838ull * 86400ull * kTicksPerSecond;

// The time unless it is a placeholder (year 4500 or later).  Times before
// 1970 are real dates and are kept.
std::optional<FileTime> shownTime(const std::optional<FileTime>& time);

struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 Sunday
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The local calendar fields of a time (the TZ rules in force for that date);
// empty for a placeholder.
std::optional<LocalDateTime> localDateTime(FileTime time);

// "Www Mmm dd hh:mm:ss yyyy" in local time ("Tue Mar 14 09:05:00 2023"); ""
// for a placeholder.
std::string formatListDate(FileTime time);
// The long form of the summaries: "Tuesday, March 14, 2023 09:05:00"; "" for
// a placeholder.
std::string formatLongDate(FileTime time);
// The local day a time falls on, "yyyy-mm-dd" (the groups of a mail list).
std::string localDayKey(FileTime time);

// The date of the FILETIME in the header block of a PidTagConversationIndex
// value ([MS-OXOMSG] 2.2.1.3): the first six bytes are the high 48 bits of
// the time, big-endian.  Empty unless the value holds the whole 22-byte
// header block.
std::optional<FileTime> conversationIndexTime(const Bytes& conversationIndex);

// The date a mail is listed under: its submit time, else its delivery time,
// else the time of its conversation index; placeholders count as absent.
std::optional<FileTime> mailDate(const store::MessageEnvelope& envelope);

}  // namespace qm::preview
