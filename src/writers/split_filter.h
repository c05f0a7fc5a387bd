// The rule of a split save, from the split dialog to the writers: when a new
// PST part begins (by size), and which items the save keeps (dated within a
// range of calendar days, mails from or to chosen addresses).  One rule for
// every class: an item's date counts by its local calendar day, both ends of
// the range included.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_time.h"
#include "store/messaging/item_record.h"

namespace qm::writers {

struct CalendarDay {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// The calendar day of an instant in the local time zone.
CalendarDay localDay(FileTime t);

struct SplitRule {
  std::optional<std::uint64_t> maxPartBytes;  // a new part before one would pass this size
  std::optional<CalendarDay> from;            // open when empty
  std::optional<CalendarDay> to;
  std::vector<std::string> addresses;  // items from or to one of these, compared without case

  bool bySize() const { return maxPartBytes.has_value(); }
  bool byDate() const { return from.has_value() || to.has_value(); }
  bool byAddress() const { return !addresses.empty(); }
  // Whether the rule leaves items out (by date or address).
  bool filters() const { return byDate() || byAddress(); }
  bool empty() const { return !bySize() && !filters(); }
};

// The dates of an item that the date range tests: the class date
// (appointment start, journal start, note modification, task start) and the
// envelope's submit and delivery times.  Mails without a class date.
std::vector<FileTime> datesOf(const store::ItemRecord& record);

// Whether the item belongs to the selection.  Contacts and distribution lists
// carry no date and no correspondent: they always pass.  An appointment,
// journal entry, note or task without its class data is not filtered.  A mail
// passes the date range when one of its dates lies in it (a mail without any
// date does not), and the address choice when one of its sender, recipient
// or display texts holds a chosen address.  Other classes are not compared
// with addresses.
bool passesSplitFilter(const store::ItemRecord& record, const SplitRule& rule);

}  // namespace qm::writers
