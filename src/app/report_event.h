// What a job reports, as values: one event per call the front door makes
// (one per listed item), in the order it made them.  Events travel to the UI
// thread in batches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jobs/progress.h"
#include "jobs/store_session.h"
#include "preview/records.h"

namespace qm::app::event {

struct TreeRoot {
  std::string sourcePath;
  std::optional<std::uint64_t> ipmSubtree;  // the top of the user's folders
};
struct FolderFound {
  jobs::ScanFolder folder;
};
struct ConvertingFolder {
  std::optional<std::string> name;  // nullopt: Lost&Found
};
struct SelectFolder {
  std::uint64_t folderId = 0;
};
struct ClearScanList {};
// One listed item: its list row, and what the folder views and the search
// keep of it (built on the job's thread from the same record).
struct ItemListed {
  jobs::ItemRow row;
  preview::ListedRecord record;
};
struct LogRow {
  std::string text;
};
// What the engine would have shown in a message box; the job went on.
struct Notice {
  std::string text;
};
struct PartFinished {
  std::string path;
  std::uint64_t size = 0;
};
// The latest item a save wrote (the reporter keeps one per batch).
struct ItemSaved {
  jobs::SavedItem item;
};
struct ProgressStep {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  jobs::Phase phase = jobs::Phase::Probe;
};

}  // namespace qm::app::event

namespace qm::app {

using ReportEvent = std::variant<event::TreeRoot, event::FolderFound, event::ConvertingFolder, event::SelectFolder,
                                 event::ClearScanList, event::ItemListed, event::LogRow, event::Notice,
                                 event::PartFinished, event::ItemSaved, event::ProgressStep>;
using ReportBatch = std::vector<ReportEvent>;

}  // namespace qm::app
