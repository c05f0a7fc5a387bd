// What a job reports, as values: one event per call the engine or the index
// builder makes, in the order it made them.  Events travel to the UI thread
// in batches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "convert/reporter.h"
#include "preview/item_row.h"

namespace qm::app::event {

struct TreeRoot {
  std::string sourcePath;
  std::optional<std::uint64_t> ipmSubtree;  // the top of the user's folders
};
struct FolderFound {
  convert::FolderReport folder;
};
struct ConvertingFolder {
  std::optional<std::string> name;  // nullopt: Lost&Found
};
struct SelectFolder {
  std::uint64_t folderId = 0;
};
struct ClearScanList {};
struct ScanFinished {};
struct ItemListed {
  preview::ItemRow row;
};
struct ItemSaved {
  convert::ItemSavedReport item;
};
struct StatusText {
  std::string text;
};
struct LogRow {
  std::string text;
};
struct PartFinished {
  std::string path;
  std::uint64_t size = 0;
};
struct SaveFinished {};
// Progress of an index build (the select dialog's two bars and labels).
struct BuildProgress {
  int main = -1;   // percent, -1 unchanged
  int phase = -1;
  std::optional<std::string> status;
  std::optional<std::string> note;
};
struct BuildMessage {
  std::string text;
  int kind = 1;
};

}  // namespace qm::app::event

namespace qm::app {

using ReportEvent =
    std::variant<event::TreeRoot, event::FolderFound, event::ConvertingFolder, event::SelectFolder,
                 event::ClearScanList, event::ScanFinished, event::ItemListed, event::ItemSaved, event::StatusText,
                 event::LogRow, event::PartFinished, event::SaveFinished, event::BuildProgress, event::BuildMessage>;
using ReportBatch = std::vector<ReportEvent>;

}  // namespace qm::app
