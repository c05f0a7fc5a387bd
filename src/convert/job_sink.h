// How a job talks to whoever watches it: the one sink a scan or a save
// reports to (folders, listed items, log rows, written items, parts), and the
// progress counts of each phase.  Each call carries values (copy what you
// keep); the window queues them, qmtool prints them, tests record them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/messaging/item_record.h"

namespace qm::convert {

// --- Progress -------------------------------------------------------------

// How far a job has come: one call per step with a count done out of a
// total, and the phase it belongs to.  Totals are known at the start of each
// phase: the probe counts page signatures out of the hits it needs, the index
// builders count in per cent, a scan counts message nodes of the index, a save
// counts the items of the checked folders (known once the index is built).
// `done` may reach `total` but never passes it.
//
// Calls come from the thread that runs the job; an implementation that feeds
// a window queues them.
enum class Phase { Probe, Index, Scan, Save };

// "probe", "index", "scan", "save".
std::string_view phaseName(Phase phase);

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void progress(std::uint64_t done, std::uint64_t total, Phase phase) {
    (void)done;
    (void)total;
    (void)phase;
  }
};

// A Progress that reports nothing, for callers that do not watch.
inline Progress& noProgress() {
  static Progress none;
  return none;
}

// --- What a scan and a save report ----------------------------------------

// Folder ids a scan makes up for the orphan folders, outside the range of
// store node ids (which have 32 bits), so that they never collide with a
// folder the store lists later.
inline constexpr std::uint64_t kLostFoundId = 0x100000005ull;
inline constexpr std::uint64_t kLostFoundSubBase = 0x200000000ull;
constexpr std::uint64_t lostFoundSubId(std::uint32_t missingParent) { return kLostFoundSubBase | missingParent; }
constexpr bool isLostFoundId(std::uint64_t id) { return id >= kLostFoundId; }

// A folder the scan added to its tree (a source folder or Lost&Found).
struct ScanFolder {
  std::uint64_t id = 0;        // node id, or one of the orphan folder ids above
  std::uint64_t parentId = 0;  // the listed parent, 0 at the top
  std::string name;            // UTF-8
  store::ItemClassCode classCode = store::ItemClassCode::None;
  bool lostFound = false;  // "Lost&Found" or one of its subfolders
  friend bool operator==(const ScanFolder&, const ScanFolder&) = default;
};

// Where a listed item was placed.
struct ListedItem {
  std::uint64_t nodeId = 0;
  std::uint64_t folderId = 0;  // the listed folder or orphan folder holding it
  bool inLostFound = false;
};

// What a list of items shows of one item, read without its attachments'
// data (the attachment table and each attachment's own properties are read,
// no attachment bytes and no embedded message beyond its property context).
struct ItemRow {
  std::uint64_t nodeId = 0;
  std::uint64_t folderId = 0;  // the parent folder as stored (scan rows: the listed folder or Lost&Found)
  bool readable = false;       // false: the node gave no record; the fields below are empty
  bool inLostFound = false;    // scan rows only
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::string messageClass;  // PidTagMessageClass
  std::string subject;
  std::string from;  // sender name, else sent-representing name
  std::string to;    // PidTagDisplayTo
  // What a search by sender or recipient reads besides `from` and `to`: the
  // sender's and sent-representing addresses, and the To and Cc recipients'
  // names and addresses (PidTagDisplayCc included).  Never shown.
  std::vector<std::string> senderTexts;
  std::vector<std::string> recipientTexts;
  std::optional<std::uint64_t> received;   // PidTagMessageDeliveryTime (FILETIME)
  std::optional<std::uint64_t> sent;       // PidTagClientSubmitTime (FILETIME)
  std::optional<std::int64_t> size;        // PidTagMessageSize
  std::optional<std::int32_t> flags;       // PidTagMessageFlags
  std::optional<std::int32_t> importance;  // PidTagImportance
  std::size_t attachments = 0;             // rows of the attachment table
  std::size_t embedded = 0;                // of those, attachments holding a message
  friend bool operator==(const ItemRow&, const ItemRow&) = default;

  ListedItem listed() const { return {nodeId, folderId, inLostFound}; }
};

// The row of a record (nodeId, folderId and inLostFound left for the caller).
ItemRow itemRowOf(const store::ItemRecord& record);

// An item a save has written: what a progress window names while it saves.
struct SavedItem {
  std::uint64_t nodeId = 0;
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::string subject;  // the subject, else the display name; empty when it has neither
};

// Where a scan (and a save, for log rows and parts) delivers what it finds.
// Calls come from the job's thread, in walk order; a folder is reported
// before any row listed in it.  Rows come in batches (up to kRowBatch at a
// time, and whatever is pending when a folder is reported or the scan ends),
// valid during the call: copy what you keep.
class JobSink {
 public:
  static constexpr std::size_t kRowBatch = 256;
  virtual ~JobSink() = default;
  virtual void folderFound(const ScanFolder& folder) { (void)folder; }
  virtual void itemsListed(std::span<const ItemRow> rows) { (void)rows; }
  // Each listed item as it is listed, with the record its row was read
  // from, for sinks that keep more of an item than its row; the record is
  // valid during the call only.  The row still comes in its batch.
  virtual void recordListed(const ItemRow& row, const store::ItemRecord& record) {
    (void)row;
    (void)record;
  }
  // One row of the run log.
  virtual void logRow(const std::string& text) { (void)text; }
  // What the engine would show the user in a message box (a save that could
  // not be set up); the job goes on (or ends) by itself.
  virtual void message(const std::string& text) { (void)text; }
  // The walk's order, for windows that follow it as it goes: the tree's root
  // (with the top of the user's folders when the store names it), the folder
  // whose items follow (nullopt: Lost&Found; a repeat of the same folder is
  // not reported again), a folder to expand and select, and the live list
  // starting over when the walk leaves a subtree.  Rows pending are
  // delivered before each of these.
  virtual void treeRoot(std::optional<std::uint64_t> ipmSubtree) { (void)ipmSubtree; }
  virtual void convertingFolder(const std::optional<std::string>& name) { (void)name; }
  virtual void selectFolder(std::uint64_t folderId) { (void)folderId; }
  virtual void clearScanList() {}
  // A save closed one output part (a PST, or a split part), with its size in bytes.
  virtual void partFinished(const std::filesystem::path& path, std::uint64_t size) {
    (void)path;
    (void)size;
  }
  // A save wrote one item (items it skipped or failed are in the log); one
  // call per item, before its progress step.  A window that names the item
  // in hand shows the latest and drops the rest (the window's sink keeps one
  // per batch).
  virtual void itemSaved(const SavedItem& item) { (void)item; }
};

// A JobSink that keeps nothing, for callers that do not watch.
inline JobSink& noJobSink() {
  static JobSink none;
  return none;
}

}  // namespace qm::convert
