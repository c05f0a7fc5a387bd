/*
 * Builds the run log's four-column rows (type, attachments, description, status) in call order and
 * renders them as the saved text file. The add methods only append to the in-memory list.
 * logFileText reads that list back and treats a first row holding only a type as the title.
 */
#include "app/run_log.h"

#include <QStringList>

namespace qm::app {

void RunLog::addHeaderRows(const QString& sourcePath, const QString& sizeText, const QString& startTime) {
  m_rows.push_back({QStringLiteral("Quillmark Log Report."), {}, {}, {}});
  m_rows.push_back({QStringLiteral("Source file location"), {}, sourcePath, {}});
  m_rows.push_back({QStringLiteral("Source file size"), {}, sizeText, {}});
  m_rows.push_back({QStringLiteral("Scan start time"), {}, startTime, {}});
}

void RunLog::addEndRows(const QString& endTime) {
  m_rows.push_back({QStringLiteral("Scan end time"), {}, endTime, {}});
  m_rows.push_back({QStringLiteral("Process Completed"), {}, {}, {}});
}

void RunLog::addAbortRow(const QString& time) {
  m_rows.push_back({QStringLiteral("Scan aborted by user"), {}, time, {}});
}

void RunLog::addFolderRow(const std::string& utf8Name) {
  m_rows.push_back({QStringLiteral("Folder"), {}, QString::fromStdString(utf8Name), QStringLiteral("Converted")});
}

// A zero attachment count shows as "--", so an item row never leaves that column blank.
void RunLog::addItemRow(const QString& text, int attachmentCount, preview::ItemClassCode classCode) {
  m_rows.push_back({itemKindText(classCode),
                    attachmentCount != 0 ? QString::number(attachmentCount) : QStringLiteral("--"), text,
                    QStringLiteral("Converted")});
}

void RunLog::addEngineRow(const std::string& utf8Text) {
  m_rows.push_back({{}, {}, QString::fromStdString(utf8Text), {}});
}

// Each failure becomes its own row in the given order; an empty list adds nothing.
void addSaveFailureRows(RunLog& log, const QString& kind, const std::vector<SaveFailureRow>& failures) {
  for (const auto& f : failures) {
    // One line: a reason of several lines ("Can't continue!\n...\n<why>") is
    // joined with blanks.
    QString text = QString::fromStdString(f.reason).split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // A node id of 0 marks the save as a whole and keeps the bare reason; node 42 gives "Item 42:
    // " before the joined reason.
    if (f.nodeId != 0) text = QStringLiteral("Item %1: %2").arg(f.nodeId).arg(text);
    log.addRow({kind, {}, text, QStringLiteral("Failed")});
  }
}

QString itemKindText(preview::ItemClassCode classCode) {
  using C = preview::ItemClassCode;
  switch (classCode) {
    case C::Appointment:
      return QStringLiteral("Message (Appointment item)");
    case C::Contact:
      return QStringLiteral("Message (Contact item)");
    case C::Journal:
      return QStringLiteral("Message (Journal item)");
    case C::StickyNote:
      return QStringLiteral("Message (Notes item)");
    case C::Task:
      return QStringLiteral("Message (Task item)");
    case C::DistList:
      return QStringLiteral("Message (Distlist item)");
    // Mail and every class code not listed above share the mail text.
    default:
      return QStringLiteral("Message (Mail item)");
  }
}

QByteArray logFileText(const std::vector<LogRow>& rows) {
  QByteArray out;
  // An empty log gives an empty file, not even a title line.
  if (rows.empty()) return out;
  const auto line = [&out](const QString& text) {
    out += text.toUtf8();
    out += "\r\n";
  };
  const LogRow& first = rows.front();
  // The header row from addHeaderRows sets only its type, so it qualifies; its text becomes the
  // title and numbering starts at the next row.
  const bool titled =
      !first.itemType.isEmpty() && first.attachments.isEmpty() && first.description.isEmpty() && first.status.isEmpty();
  line(titled ? first.itemType : QStringLiteral("Quillmark Log Report."));
  const std::size_t from = titled ? 1 : 0;
  for (std::size_t n = from; n < rows.size(); ++n) {
    const LogRow& r = rows[n];
    // With a title row, index 1 prints as item 1; without one, index 0 does.
    line(QStringLiteral("Item Number: %1").arg(n + 1 - from));
    line(QStringLiteral("Item Type: ") + r.itemType);
    line(QStringLiteral("Attachment(s): ") + r.attachments);
    line(QStringLiteral("Description: ") + r.description);
    line(QStringLiteral("Status: ") + r.status);
    out += "\r\n";
  }
  return out;
}

QString logFilePath(const QString& chosen) {
  // Only the last four characters are checked: "log.TXT" is kept, "log" becomes "log.txt" and
  // "log.tx" becomes "log.tx.txt".
  if (chosen.size() >= 4 && chosen.right(4).compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0) return chosen;
  return chosen + QStringLiteral(".txt");
}

}  // namespace qm::app
