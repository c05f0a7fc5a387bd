/*
 * Turns stored times into locale texts for the lists and popups. Every text goes through
 * viewLocalTime, which converts the stored time to local fields and gives nullopt for an absent or
 * impossible time, so each text is empty in that case. List texts use the locale's short date with
 * a four-digit year, long texts the locale's long date, and both add the short time without
 * seconds.
 */
#include "ui/views/view_dates.h"

#include <QLocale>
#include <QRegularExpression>

#include "preview/local_time.h"

namespace qm::ui {

namespace {

// The locale's short time without its seconds ("HH:mm:ss" → "HH:mm").
QString timeFormat() {
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // Removes the seconds with a leading ':' or '.', so "h:mm:ss AP" becomes "h:mm AP"; trimmed()
  // then drops any space left at the ends.
  static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
  format.remove(seconds);
  return format.trimmed();
}

}  // namespace

std::optional<QDateTime> viewLocalTime(const std::optional<FileTime>& t) {
  if (!t) return std::nullopt;
  const auto fields = preview::localDateTime(*t);
  if (!fields) return std::nullopt;
  const QDate date(fields->year, fields->month, fields->day);
  const QTime time(fields->hour, fields->minute, fields->second);
  // Impossible fields such as month 13 make QDate or QTime invalid, and such a time is treated as
  // absent rather than shown.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time);
}

QString listDateTimeText(const QDateTime& local) {
  const QLocale locale;
  return locale.toString(local.date(), shortDateFormat()) + QLatin1Char(' ') +
         locale.toString(local.time(), timeFormat());
}

QString listDateTimeText(const std::optional<FileTime>& t) {
  const auto local = viewLocalTime(t);
  return local ? listDateTimeText(*local) : QString();
}

QString listDateText(const std::optional<FileTime>& t) {
  const auto local = viewLocalTime(t);
  return local ? QLocale().toString(local->date(), shortDateFormat()) : QString();
}

// The locale's short date with the whole year ("M/d/yy" → "M/d/yyyy"):
// a list of mails spans decades.
QString shortDateFormat() {
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  // Only a lone "yy" matches: the lookarounds leave "yyyy" untouched, so a format that already has
  // the whole year stays as it is.
  static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
  format.replace(twoDigitYear, QStringLiteral("yyyy"));
  return format;
}

QString shortDateText(QDate date) { return QLocale().toString(date, shortDateFormat()); }

QString longDateTimeText(const std::optional<FileTime>& t) {
  const auto local = viewLocalTime(t);
  if (!local) return {};
  const QLocale locale;
  return locale.toString(local->date(), QLocale::LongFormat) + QLatin1Char(' ') +
         locale.toString(local->time(), timeFormat());
}

QString longDateText(const std::optional<FileTime>& t) {
  const auto local = viewLocalTime(t);
  return local ? QLocale().toString(local->date(), QLocale::LongFormat) : QString();
}

}  // namespace qm::ui
