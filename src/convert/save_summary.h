// What a scan and a save leave behind: their counts, the parts a save
// closed, and why each item that was not written was not.  The front door
// hands these out as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm::convert {

enum class ScanOutcome { Completed, Cancelled };

struct ScanSummary {
  ScanOutcome outcome = ScanOutcome::Completed;
  std::size_t folders = 0;          // folders listed (orphan folders and Lost&Found included)
  std::size_t items = 0;            // items listed
  std::size_t lostFound = 0;        // of those, items placed under Lost&Found
  std::size_t unreadable = 0;       // nodes that gave no record (tables, maps and damaged nodes)
  std::size_t recoveredInPart = 0;  // listed items of which something could not be read
  std::size_t failedItems = 0;      // items the index lists that could not be read at all
  std::size_t damagedFolders = 0;   // folders whose record is damaged (each named in the log)
  std::size_t storeLosses = 0;      // losses of the store as a whole (each one log row)
};

enum class SaveOutcome {
  Saved,            // every item the save covers was written (or left out by a rule, or
                    // by a mailbox that cannot hold its class: see leftOut)
  SavedWithLosses,  // the save completed, but items failed or were recovered only in part
  Failed,           // the save could not be set up or completed; `error` says why
  Cancelled,        // the token ended the save; what is on disk is incomplete
};

std::string_view saveOutcomeName(SaveOutcome outcome);  // "saved", "saved with losses", "failed", "cancelled"

// One output file the save closed: a PST or a split part, a single item's file.
struct SavedPart {
  std::filesystem::path path;
  std::uint64_t size = 0;
  friend bool operator==(const SavedPart&, const SavedPart&) = default;
};

// Why one item was not written, or (node id 0) why a part of the output, or
// the save as a whole, could not be made.
struct ItemFailure {
  std::uint64_t nodeId = 0;
  std::string kind;    // single items: "no such node", "unreadable", ...; else "failed", "skipped",
                       // "left out", "unreadable" or "missing" (items the folder counts but the store lost)
  std::string reason;  // the writer's or the system's words; "unknown error" when it gave none
  friend bool operator==(const ItemFailure&, const ItemFailure&) = default;
};

struct SaveSummary {
  SaveOutcome outcome = SaveOutcome::Failed;
  std::uint64_t written = 0;
  std::uint64_t skipped = 0;             // not written: no writer for the class, no target folder
  std::uint64_t failed = 0;              // a writer failed
  std::uint64_t unreadable = 0;          // of `failed`, items the source lists but could not be read
  std::uint64_t filtered = 0;            // left out by the split or compaction rules (not an error)
  std::uint64_t leftOut = 0;             // mailbox saves: items of classes a mailbox cannot hold
  std::uint64_t recoveredInPart = 0;     // written, but with parts of the item lost to damage
  std::uint64_t damagedFolders = 0;      // folders whose record is damaged (named in the log)
  std::vector<std::string> storeLosses;  // what of the store as a whole was lost (one log row each)
  std::uint64_t foldersCreated = 0;
  std::uint64_t foldersRemoved = 0;        // left empty by a filtered or split save
  std::uint64_t stepsSkipped = 0;          // parts of items (bodies, attachments ...) a writer left out
  std::uint64_t stepsFailed = 0;           // parts of items a writer could not write
  std::vector<SavedPart> parts;            // in the order they were closed
  std::filesystem::path outputRoot;        // file saves: the dated folder holding the files
  std::filesystem::path attachmentFolder;  // PST compaction that extracts attachments
  std::vector<ItemFailure> failures;       // in the order they happened
  std::vector<std::string> notes;          // single items: what the writer noted
  std::string error;                       // Failed: why, in words
  // An existing store the run added to took none of it (a stopped run, a
  // failed one): the file is byte for byte as it was.
  bool targetUnchanged = false;

  bool completed() const { return outcome == SaveOutcome::Saved || outcome == SaveOutcome::SavedWithLosses; }
  // Items, folders or the store were lost in part or whole: a completed save
  // is "saved with losses".
  bool withLosses() const { return failed > 0 || recoveredInPart > 0 || damagedFolders > 0 || !storeLosses.empty(); }
};

}  // namespace qm::convert
