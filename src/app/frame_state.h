// What the main window knows about the current run, kept on the UI thread
// only: the opened source, which job runs, the counts the scan reported and
// the page shown.  Jobs never see it; they get copies of what they need.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <optional>

#include "jobs/save_request.h"
#include "jobs/store_session.h"

namespace qm::app {

struct SourceState {
  std::filesystem::path path;
  jobs::StoreKind kind = jobs::StoreKind::None;
  bool advanceScan = false;  // the index came from the B-tree walk
  // The opened store.  Every job that reads it holds a session of its own,
  // so a reset never frees the store under a running job.
  std::optional<jobs::StoreSession> session;
};

struct FrameState {
  SourceState source;

  bool traverseRan = false;  // a traverse ran in the select dialog
  bool scanRunning = false;
  bool scanDone = false;  // a scan ended and its folders are shown
  bool saveRunning = false;
  bool itemJobRunning = false;  // a single-item save or preview
  bool exitRequested = false;

  // Listed items: mails, contacts and lists, appointments, tasks, journal
  // entries, notes.
  std::array<std::uint64_t, 6> itemCounts{};
  std::uint64_t progressCount = 0;
  std::uint64_t logRowCount = 0;
  int page = 0;  // 0 mail .. 6

  // Back to no source: what a new traverse starts from.  The run flags of a
  // job still running stay (it ends on its own); the session is only dropped
  // here, jobs keep their own.
  void reset();
};

// The commands whose availability follows the run.
struct CommandEnables {
  bool selectMailbox = false;  // also "Update Wizard"
  bool save = false;           // "Save Converted File", "Save All Contacts as CSV"
  bool logReport = false;
  bool find = false;
  bool readingPaneToggle = false;
  bool advanceScan = false;
  friend bool operator==(const CommandEnables&, const CommandEnables&) = default;
};

// Before a scan only Select (and Update); nothing while a scan, save or item
// job runs; everything after a scan, Advance Scan only after a scan that was
// not an Advance Scan.
CommandEnables enablesFor(const FrameState& state);

}  // namespace qm::app
