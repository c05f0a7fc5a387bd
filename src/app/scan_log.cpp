/*
 * Turns a scan's report batches into run-log rows and adds its closing rows once the outcome is
 * known.
 */
#include "app/scan_log.h"

#include "app/services.h"
#include "app/store_jobs.h"

namespace qm::app {

std::size_t logScanEvents(RunLog& log, const ReportBatch& batch) {
  std::size_t added = 0;
  // Only folder, item and engine-log events add and count a row; other events are skipped.
  for (const ReportEvent& e : batch) {
    if (const auto* f = std::get_if<event::FolderFound>(&e)) {
      log.addFolderRow(f->folder.name);
      ++added;
    } else if (const auto* i = std::get_if<event::ItemListed>(&e)) {
      log.addItemRow(QString::fromStdString(i->row.subject), static_cast<int>(i->row.attachments), i->row.classCode);
      ++added;
    } else if (const auto* l = std::get_if<event::LogRow>(&e)) {
      log.addEngineRow(l->text);
      ++added;
    }
  }
  return added;
}

void logScanEnd(RunLog& log, JobOutcome outcome, std::time_t now) {
  // Failed, like Completed, gets the end rows.
  if (outcome == JobOutcome::Stopped)
    log.addAbortRow(currentTimeText(now));
  else
    log.addEndRows(scanTimeText(now));
}

}  // namespace qm::app
