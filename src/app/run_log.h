// The run's log: header rows when a traverse starts, one row per folder and
// listed item, the engine's own log lines, and the end rows or the abort row.
// Kept in memory for the "Log Report" dialog, saved only on request.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "store/messaging/item_record.h"

namespace qm::app {

struct LogRow {
  QString itemType;     // "Item Type"
  QString attachments;  // "Attachment(s)"
  QString description;  // "Description"
  QString status;       // "Status"
  friend bool operator==(const LogRow&, const LogRow&) = default;
};

class RunLog {
 public:
  const std::vector<LogRow>& rows() const { return m_rows; }
  bool empty() const { return m_rows.empty(); }
  void clear() { m_rows.clear(); }

  // Title, source location, source size and scan start time.
  void addHeaderRows(const QString& sourcePath, const QString& sizeText, const QString& startTime);
  // "Scan end time" with the time, then "Process Completed".
  void addEndRows(const QString& endTime);
  // "Scan aborted by user" with the time (a stopped traverse or scan).
  void addAbortRow(const QString& time);
  void addFolderRow(const std::string& utf8Name);
  void addItemRow(const QString& text, int attachmentCount, store::ItemClassCode classCode);
  // A line of the engine's own log (a failed item, a set-up error).
  void addEngineRow(const std::string& utf8Text);
  // A row built elsewhere (the select dialog's header and abort rows).
  void addRow(LogRow row) { m_rows.push_back(std::move(row)); }

 private:
  std::vector<LogRow> m_rows;
};

// "Message (Mail item)", "Message (Appointment item)" ... by item class; a
// class without its own text is a mail.
QString itemKindText(store::ItemClassCode classCode);

// The rows a save or export that failed adds: one per item a writer could
// not write and one for a save that failed as a whole (`kind` "Save failed"
// or "Export failed", the reason on one line in the Description, status
// "Failed").
struct SaveFailureRow {
  std::uint64_t nodeId = 0;  // 0: the save as a whole
  std::string reason;
};
void addSaveFailureRows(RunLog& log, const QString& kind, const std::vector<SaveFailureRow>& failures);

// The saved file: the title line, then one numbered record of five lines
// per further row; UTF-8 without a byte-order mark, every line ending in
// CR LF.  The title is the first row's type when that row is the title row
// (it has nothing else); a log that starts with another row is titled
// "Quillmark Log Report." and numbers every row.
QByteArray logFileText(const std::vector<LogRow>& rows);

// The path a Save Log choice is written to: unchanged when it ends in ".txt"
// (any case), else with ".txt" appended.
QString logFilePath(const QString& chosen);

}  // namespace qm::app
