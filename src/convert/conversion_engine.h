// The engine of every scan and save: one walk over a store index (whole-file
// sweep or B-tree walk alike) that lists folders and items, places items whose
// folder is missing under "Lost&Found", and for a save rebuilds the folder
// tree in a new PST and hands each item to the writer of its class.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert/item_source.h"
#include "convert/reporter.h"
#include "convert/run_options.h"
#include "convert/run_state.h"
#include "convert/target.h"
#include "store/folder_list.h"
#include "store/store_index.h"

namespace qm::convert {

struct ScanSummary {
  std::size_t folders = 0;        // folders listed (orphan folders included)
  std::size_t items = 0;          // items handed to the preview sink
  std::size_t lostFound = 0;      // of those, items placed under Lost&Found
  std::size_t unreadable = 0;     // nodes that gave no record (tables, maps and damaged nodes)
  std::size_t recoveredInPart = 0;  // listed items of which something could not be read
  std::size_t failedItems = 0;    // items the index lists that could not be read at all
  std::size_t damagedFolders = 0;   // folders whose record is damaged (each named in the log)
  std::size_t storeLosses = 0;      // losses of the store as a whole (each one log row)
  bool stopped = false;
};

// Why one item was not written, or (node id 0) why a part of the output
// could not be made.
struct ItemFailure {
  std::uint64_t nodeId = 0;
  std::string kind;    // "failed", "skipped", "left out", "unreadable", "missing"
  std::string reason;  // the writer's or the system's words; "unknown error" when it gave none
  friend bool operator==(const ItemFailure&, const ItemFailure&) = default;
};

struct SaveSummary {
  bool succeeded = false;
  bool stopped = false;
  std::filesystem::path outputRoot;  // file saves: the dated folder holding the outputs
  std::string error;              // why a set-up failed
  std::vector<std::filesystem::path> parts;  // every PST written
  std::filesystem::path attachmentFolder;    // compaction 1073/1074
  std::uint64_t written = 0, skipped = 0, failed = 0, filtered = 0, folders = 0;
  std::uint64_t foldersRemoved = 0;          // left empty by a filtered or split save
  std::uint64_t recoveredInPart = 0;         // items saved with something of them lost
  std::uint64_t unreadable = 0;              // of `failed`, items the source lists but could not be read

  std::uint64_t damagedFolders = 0;          // folders of the save whose record is damaged (named in the log)
  std::vector<std::string> storeLosses;      // what of the store as a whole was lost (one log row each)

  // Items, folders or the store were lost in part or whole: the result is
  // "saved with losses".
  bool withLosses() const {
    return failed > 0 || recoveredInPart > 0 || damagedFolders > 0 || !storeLosses.empty();
  }
  std::uint64_t leftOut = 0;                 // items of classes the target cannot hold
  std::vector<ItemFailure> failures;         // in the order they happened
};

// Where a listed item belongs.
struct Placement {
  std::uint64_t folderId = 0;  // listed folder, or an orphan folder id
  bool inLostFound = false;
};

// Special folders of the source, found from the message store's entry ids
// (fixed ids only when the store lacks them).
struct SpecialFolders {
  std::optional<std::uint64_t> ipmSubtree;
  std::optional<std::uint64_t> deletedItems;
  std::optional<std::uint64_t> finder;
  std::optional<std::uint64_t> junk;   // set during the walk
};

class ConversionEngine {
 public:
  ConversionEngine(const store::StoreIndex& index, const ItemSource& items, RunOptions options, RunState& state,
                   Reporter& reporter);

  // Lists the store: folder tree, items to `sink` (may be null), orphans
  // under Lost&Found.  Writes nothing.
  ScanSummary scan(PreviewSink* sink);

  // Saves the store.  PST saves (6, 14, 15) need `targets`; file and remote
  // saves throw UnsupportedSave until their outputs exist.  A failed set-up
  // is reported (message box + log) and leaves saveSucceeded false.
  SaveSummary save(TargetFactory& targets, const ItemWriters& writers);

  // Saves the checked folders into files through `output` (save types 7-13
  // and 19; save() does the same with makeFileOutput()).  The outputs go into
  // a new dated folder inside the destination folder; every output that
  // cannot be created or written is counted as failed and logged, and the
  // save counts as succeeded only when none failed.
  SaveSummary saveFiles(FileOutput& output);

  // Saves read the source on a thread of their own, at most `bytes` of
  // records ahead of the writer; 0 reads each item when it is written.
  void setReadAhead(std::uint64_t bytes) { readAheadBytes_ = bytes; }

  const SpecialFolders& specialFolders() const { return special_; }
  const store::FolderList& folders() const { return folders_; }

  // "<folder>/converted {d_m_y_h_m_s}" (day, month, year, hour, minute,
  // second of `when`, local time).
  static std::filesystem::path datedOutputRoot(const std::filesystem::path& folder, std::time_t when);
  // "<base><n>.pst" for n >= 1; the path itself for n = 0.
  static std::filesystem::path numberedPstPath(const std::filesystem::path& path, unsigned n);

 private:
  class Walk;
  friend class Walk;
  // One save, from its set-up to its close; the PST and the file save.
  class SaveRun;
  class PstSaveRun;
  class FileSaveRun;

  // The source's record of a node; nullopt also when it does not fit in memory.
  // `damage`, when given, gets what the read met, also when it gave nothing.
  // The log rows a read makes go to `notes` when given (a read on the
  // read-ahead thread), else to the reporter.  Safe on any thread: the
  // source is read by one at a time.
  std::optional<store::ItemRecord> readRecord(const store::NodeRecord& node, store::ItemDamage* damage = nullptr,
                                              std::vector<std::string>* notes = nullptr) const;
  std::optional<store::ItemRecord> readNode(const store::NodeRecord& node, store::ItemDamage* damage = nullptr,
                                            std::vector<std::string>* notes = nullptr) const;
  // One log row for an item read with losses; whether it had any.
  bool reportDamage(const store::NodeRecord& node, const store::ItemRecord& record) const;
  void reportDamage(std::uint64_t nid, const std::string& subject, const store::ItemDamage& damage) const;
  void reportUnreadable(const store::NodeRecord& node, const store::ItemDamage& damage) const;
  void reportUncounted(const std::string& folderName, std::size_t missing) const;
  // A save's counts and log rows for the two above, when their folder is checked.
  void countUnreadable(const store::NodeRecord& node, const store::ItemDamage& damage);
  void countUncounted(std::uint64_t folderId, const std::string& folderName, std::size_t missing);
  // The 8-bit code page of the source: the one the message store declares,
  // else the one most of its first items declare (PidTagMessageCodepage, else
  // PidTagInternetCodepage, each as the Windows code page of its family),
  // else the one the reader decoded the store's own properties with, else
  // 1252.
  std::uint32_t sourceCodePage() const;
  void findSpecialFolders();
  bool underFolder(std::uint32_t nodeIndex, std::uint64_t folderId) const;
  bool emptiedFolder(std::uint32_t nodeIndex) const;
  bool folderItemsLeftOut(std::uint32_t nodeIndex) const;
  bool folderChecked(std::uint64_t folderId) const;
  // The user-folder path of a listed folder (the levels above the IPM
  // subtree left out); nullopt for the store's internal folders.  The top of
  // the user folders has no path of its own; `forItems` gives it one of its
  // name, for the rare items stored there.
  std::optional<OutputFolder> outputFolderOf(std::uint64_t folderId, bool forItems) const;

  const store::StoreIndex& index_;
  const ItemSource& items_;
  RunOptions options_;
  RunState& state_;
  Reporter& reporter_;
  SpecialFolders special_;
  store::FolderList folders_;
  std::uint64_t readAheadBytes_;
  mutable std::mutex sourceLock_;  // held around every call into items_ unless it reads concurrently
};

// Removes the folders below the target's IPM root that hold no item, in them
// or below them, children before their parents.  Never removes the IPM root
// or Deleted Items, a folder whose count failed, or one whose count a stop
// request cut short (nor any folder above those).  The number removed.
std::size_t removeEmptyFolders(TargetStore& target, const RunState& state, Reporter& reporter);

// Whether the item of node `nid` is worth listing or saving: a mail (or an
// ordinary message of another class) with a subject, conversation topic, body
// or attachment, or an item of a known non-mail class.
bool isListable(const store::ItemRecord& record, std::uint64_t nid);
// The node id an entry id names ([MS-PST] 2.4.3.2: the last four bytes).
std::optional<std::uint32_t> nidFromEntryId(const std::optional<Bytes>& entryId);

}  // namespace qm::convert
