// The run log's rows from a scan's events, added on the UI thread: a row per
// folder and listed item, the engine's own lines, and when the job ends the
// end rows (or, after a stop, the abort row).
#pragma once

#include <ctime>

#include "app/report_event.h"
#include "app/run_log.h"

namespace qm::app {

enum class JobOutcome;

// Adds the rows of one batch; the number of rows added.
std::size_t logScanEvents(RunLog& log, const ReportBatch& batch);
// "Scan end time" and "Process Completed" after a completed scan; "Scan
// aborted by user" after a stopped one (never "Process Completed").
void logScanEnd(RunLog& log, JobOutcome outcome, std::time_t now = std::time(nullptr));

}  // namespace qm::app
