/*
 * Turns mail list rows into search rows, splits criterion text into values and matches rows
 * against the criteria. The search job pulls a snapshot from its source, tests each row with
 * matchesMail() and sends the hits to the UI channel in batches, counting them as it goes. Dates
 * are FILETIME values turned into local time; the day match and the date cell both use this
 * conversion.
 */
#include "app/mail_search.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "base/file_time.h"

namespace qm::app {

namespace {

// An empty value list passes. Otherwise any value found case-insensitively in the field, or in one
// of the extra texts, passes: "ann" passes a From of "Bob" when a sender text reads "Ann Smith".
bool anyContained(const QStringList& values, const QString& field, const QStringList& more = {}) {
  if (values.isEmpty()) return true;
  for (const QString& v : values) {
    if (field.contains(v, Qt::CaseInsensitive)) return true;
    for (const QString& text : more)
      if (text.contains(v, Qt::CaseInsensitive)) return true;
  }
  return false;
}

QStringList textsOf(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& t : texts) out << QString::fromStdString(t);
  return out;
}

std::optional<QDateTime> localTimeOf(std::uint64_t fileTime) {
  const auto seconds = usableUnixSeconds(FileTime{fileTime});
  // A zero FILETIME counts as no time, as does one that usableUnixSeconds() gives nothing for.
  if (!seconds || fileTime == 0) return std::nullopt;
  const QDateTime t = QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc()).toLocalTime();
  if (!t.isValid()) return std::nullopt;
  return t;
}

}  // namespace

MailSearchRow mailSearchRow(const jobs::ItemRow& row, const QString& folderName) {
  MailSearchRow r;
  r.nodeId = row.nodeId;
  r.isMail = row.readable && row.classCode == store::ItemClassCode::Mail;
  r.from = QString::fromStdString(row.from);
  r.to = QString::fromStdString(row.to);
  r.subject = QString::fromStdString(row.subject);
  r.folderName = folderName;
  r.senderTexts = textsOf(row.senderTexts);
  r.recipientTexts = textsOf(row.recipientTexts);
  // The delivery time wins when present; otherwise the submit time is taken as it is.
  r.date = row.received ? row.received : row.sent;
  r.attachments = row.attachments;
  return r;
}

QStringList splitSearchWords(const QString& text) {
  QStringList values;
  for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
    const QString v = part.trimmed();
    if (!v.isEmpty()) values << v;
  }
  return values;
}

std::optional<QDate> localDayOf(std::uint64_t fileTime) {
  const auto t = localTimeOf(fileTime);
  if (!t) return std::nullopt;
  return t->date();
}

QString mailDateText(const std::optional<std::uint64_t>& fileTime) {
  if (!fileTime) return {};
  const auto t = localTimeOf(*fileTime);
  if (!t) return {};
  return QLocale().toString(*t, QLocale::ShortFormat);
}

bool matchesMail(const MailSearchRow& row, const MailCriteria& criteria) {
  if (!anyContained(criteria.from, row.from, row.senderTexts) ||
      !anyContained(criteria.to, row.to, row.recipientTexts) || !anyContained(criteria.subject, row.subject))
    return false;
  if (criteria.day) {
    if (!row.date) return false;
    const auto day = localDayOf(*row.date);
    if (!day || *day != *criteria.day) return false;
  }
  return true;
}

void MailSearchJob::run() {
  // With no source or a null snapshot, nothing is sent and hitCount() stays 0.
  const MailSnapshot rows = m_source ? m_source(cancelToken()) : nullptr;
  if (!rows) return;
  std::vector<MailSearchRow> pending;
  for (const MailSearchRow& row : *rows) {
    if (stopping()) break;
    if (!matchesMail(row, m_criteria)) continue;
    pending.push_back(row);
    ++m_count;
    // With kBatch 128, 300 hits go out as 128 and 128, then the remaining 44 after the loop.
    if (pending.size() >= kBatch) {
      m_hits.send(std::move(pending));
      pending.clear();
    }
  }
  if (!pending.empty()) m_hits.send(std::move(pending));
}

}  // namespace qm::app
