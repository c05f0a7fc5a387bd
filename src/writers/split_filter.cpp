/*
 * Decides whether a parsed item passes a split rule. The date test turns the item's dates into
 * local calendar days, and the address test looks for chosen texts, ignoring ASCII case, in
 * envelope and recipient fields. isFilteredByDate and isMailLike choose which items each test
 * applies to, and datesOf collects the candidate dates. An item passes only when every test that
 * applies to it succeeds.
 */
#include "writers/split_filter.h"

#include <ctime>

namespace qm::writers {

namespace {

using store::ItemClassCode;

// Only ASCII A-Z are lowered, so letters outside ASCII must match exactly.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Contacts and lists are never date-tested. Class items are tested only when their class data was
// parsed, and every other class always is. A tested item with no usable date fails.
bool isFilteredByDate(const store::ItemRecord& r) {
  switch (r.classCode) {
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      return false;
    case ItemClassCode::Appointment:
      return r.appointment.has_value();
    case ItemClassCode::Journal:
      return r.journal.has_value();
    case ItemClassCode::StickyNote:
      return r.stickyNote.has_value();
    case ItemClassCode::Task:
      return r.task.has_value();
    default:
      return true;
  }
}

// Only items outside the six listed classes face the address test.
bool isMailLike(const store::ItemRecord& r) {
  switch (r.classCode) {
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
    case ItemClassCode::Appointment:
    case ItemClassCode::Journal:
    case ItemClassCode::StickyNote:
    case ItemClassCode::Task:
      return false;
    default:
      return true;
  }
}

bool holdsChosen(const store::OptText& text, const std::vector<std::string>& chosen) {
  if (!text || text->empty()) return false;
  const std::string t = lowered(*text);
  for (const auto& c : chosen)
    if (!c.empty() && t.find(c) != std::string::npos) return true;
  return false;
}

}  // namespace

// Falls back to UTC when local conversion fails. Month and year are shifted to 1-based month and
// full year.
CalendarDay localDay(FileTime t) {
  const std::time_t seconds = static_cast<std::time_t>(fileTimeToUnixSeconds(t));
  std::tm fields{};
  if (!localtime_r(&seconds, &fields)) gmtime_r(&seconds, &fields);
  return CalendarDay{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

// The class's own date comes first, then the submit and delivery times for any class that has an
// envelope. A stored time that is not usable adds nothing.
std::vector<FileTime> datesOf(const store::ItemRecord& r) {
  std::vector<FileTime> dates;
  const auto add = [&](const store::OptTime& t) {
    if (t && isUsableFileTime(*t)) dates.push_back(*t);  // a time past 9999 is no date
  };
  switch (r.classCode) {
    case ItemClassCode::Appointment:
      if (r.appointment) add(r.appointment->startWhole);
      break;
    case ItemClassCode::Journal:
      if (r.journal) add(r.journal->logStart);
      break;
    case ItemClassCode::StickyNote:
      add(r.lastModificationTime);
      break;
    case ItemClassCode::Task:
      if (r.task) add(r.task->taskStartDate);
      break;
    default:
      break;
  }
  if (r.envelope) {
    add(r.envelope->clientSubmitTime);
    add(r.envelope->messageDeliveryTime);
  }
  return dates;
}

// One date inside the range is enough. Both bounds are inclusive, and a missing bound is open, so
// a from day with no to day accepts that day and every later one.
bool passesSplitFilter(const store::ItemRecord& r, const SplitRule& filter) {
  if (filter.byDate() && isFilteredByDate(r)) {
    bool inRange = false;
    for (const auto& t : datesOf(r)) {
      const CalendarDay day = localDay(t);
      if ((!filter.from || day >= *filter.from) && (!filter.to || day <= *filter.to)) {
        inRange = true;
        break;
      }
    }
    if (!inRange) return false;
  }
  // The chosen texts are lowered once here, so that holdsChosen can compare lowered text.
  if (filter.byAddress() && isMailLike(r)) {
    std::vector<std::string> chosen;
    for (const auto& a : filter.addresses) chosen.push_back(lowered(a));
    bool hit = false;
    if (r.envelope) {
      const auto& e = *r.envelope;
      for (const auto* t :
           {&e.displayTo, &e.displayCc, &e.displayBcc, &e.receivedByEmailAddress, &e.receivedRepresentingEmailAddress,
            &e.sentRepresentingName, &e.sentRepresentingEmailAddress, &e.senderName, &e.senderEmailAddress})
        hit = hit || holdsChosen(*t, chosen);
    }
    // Recipients are searched even when there is no envelope. One hit in any field passes the
    // item.
    for (const auto& rec : r.recipients)
      hit = hit || holdsChosen(rec.displayName, chosen) || holdsChosen(rec.emailAddress, chosen) ||
            holdsChosen(rec.smtpAddress, chosen);
    if (!hit) return false;
  }
  // Reached when no applicable test rejected the item, which includes a rule with neither test
  // set.
  return true;
}

}  // namespace qm::writers
