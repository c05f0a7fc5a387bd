// The mail search of Find Message: criteria split into values, the match of
// one mail list row, and the job that runs the match over a fixed copy of the
// rows and hands the hits to the UI thread in batches.
//
// The search covers every row the mail list shows: mails, and the reports,
// meeting items and other items a mail folder lists beside them.  A row is a
// hit when From, To and Subject each pass (no value passes; else any value is
// contained in the field, compared with Unicode case folding; From reads the
// sender's name and addresses, To the names and addresses of the To and Cc
// recipients) and, with a day chosen, the row's local calendar day is that
// day (a row without a date then never is).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/job.h"
#include "app/ui_channel.h"
#include "jobs/store_session.h"

namespace qm::app {

// What the search reads of a row of the mail list.
struct MailSearchRow {
  std::uint64_t nodeId = 0;
  // A mail (which a single-item save can write), not another listed item.
  bool isMail = false;
  QString from;
  QString to;
  QString subject;
  QString folderName;
  // Read by the search besides `from` and `to`: the sender's addresses, and
  // the To and Cc recipients' names and addresses.
  QStringList senderTexts;
  QStringList recipientTexts;
  std::optional<std::uint64_t> date;  // FILETIME (UTC): delivery, else submit time
  std::size_t attachments = 0;
};

// The row the search reads for a listed item of a folder.  The one place
// that knows the list's row type.
MailSearchRow mailSearchRow(const jobs::ItemRow& row, const QString& folderName);

// The rows searched (every row of the mail list), taken when the search
// starts and never changed after.
using MailSnapshot = std::shared_ptr<const std::vector<MailSearchRow>>;

// The values of one criterion: the text cut at every ',' and ';', each
// value trimmed, empty values dropped ("a;;b,c" gives a, b, c).
QStringList splitSearchWords(const QString& text);

struct MailCriteria {
  QStringList from;
  QStringList to;
  QStringList subject;
  std::optional<QDate> day;  // local calendar day
  bool empty() const { return from.isEmpty() && to.isEmpty() && subject.isEmpty() && !day; }
};

// The local calendar day of a FILETIME; empty for no usable time.
std::optional<QDate> localDayOf(std::uint64_t fileTime);
// The date cell of a mail list row: the local time in the locale's short
// date and time form; empty without a usable time.
QString mailDateText(const std::optional<std::uint64_t>& fileTime);

bool matchesMail(const MailSearchRow& row, const MailCriteria& criteria);

// Runs the match over the snapshot, polling its stop flag per row.  Hits go
// to `hits` on the UI thread in batches (as long as the receiver there is
// alive); the number found is in hitCount() after run().
class MailSearchJob final : public Job {
 public:
  static constexpr std::size_t kBatch = 128;
  using Source = std::function<MailSnapshot(const jobs::CancelToken&)>;

  MailSearchJob(Source source, MailCriteria criteria, UiChannel<std::vector<MailSearchRow>> hits)
      : m_source(std::move(source)), m_criteria(std::move(criteria)), m_hits(std::move(hits)) {}

  void run() override;
  std::size_t hitCount() const { return m_count; }

 private:
  Source m_source;
  MailCriteria m_criteria;
  UiChannel<std::vector<MailSearchRow>> m_hits;
  std::size_t m_count = 0;
};

}  // namespace qm::app
