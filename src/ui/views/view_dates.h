// Dates and times as every view shows them: one form, from the user's
// locale, in local time by the zone rule of the date itself.  Lists show
// the short date and the time without seconds; popups and the reading pane
// the long date and the same time.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "base/file_time.h"

namespace qm::ui {

// A stored time in local time; empty for a placeholder (year 4500 or
// later) or a time no date can show.
std::optional<QDateTime> viewLocalTime(const std::optional<FileTime>& t);

// "14/03/2023 09:05" (the locale's short date and time).
QString listDateTimeText(const QDateTime& local);
QString listDateTimeText(const std::optional<FileTime>& t);
// "14/03/2023" (a list's date alone: due dates).
QString listDateText(const std::optional<FileTime>& t);
// "14/03/2023" for a day.
QString shortDateText(QDate date);
// The format of that short date ("dd/MM/yyyy"), for the date fields the
// user types into.
QString shortDateFormat();
// "Tuesday, 14 March 2023 09:05" (the locale's long date and its time).
QString longDateTimeText(const std::optional<FileTime>& t);
// "Tuesday, 14 March 2023".
QString longDateText(const std::optional<FileTime>& t);

}  // namespace qm::ui
