/*
 * Clears the window's run state while keeping the running-job flags, the exit request and the
 * Advance Scan choice, and derives the command enables from that state.
 */
#include "app/frame_state.h"

namespace qm::app {

void FrameState::reset() {
  // Copied out first because the assignment below wipes them.
  const bool scan = scanRunning, save = saveRunning, item = itemJobRunning, exit = exitRequested;
  const bool advance = source.advanceScan;
  *this = FrameState{};
  source.advanceScan = advance;  // the Advance Scan choice outlives a reset
  scanRunning = scan;
  saveRunning = save;
  itemJobRunning = item;
  exitRequested = exit;
}

CommandEnables enablesFor(const FrameState& s) {
  if (s.scanRunning || s.saveRunning || s.itemJobRunning) return {};
  CommandEnables e;
  e.selectMailbox = true;
  if (!s.scanDone) return e;
  e.save = e.logReport = e.find = e.readingPaneToggle = true;
  e.advanceScan = !s.source.advanceScan;
  return e;
}

}  // namespace qm::app
