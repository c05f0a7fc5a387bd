// The front door for reading a store: open it once, then list its folders,
// read display rows of a folder, read one item whole, or run the scan that
// lists everything the way a save walks it.
//
//   qm::jobs::CancelToken cancel;
//   auto opened = qm::jobs::StoreSession::open(path, {}, progress, cancel);
//   if (opened.status != qm::jobs::OpenStatus::Opened) { ... opened.reason ... }
//   const qm::jobs::StoreSession& session = *opened.session;
//   for (const auto& folder : session.folders())
//     for (const auto& row : session.rows(folder.nodeId)) ...
//
// Threads: a StoreSession is a small handle to an opened store that is never
// changed after open() (the file is read with positioned reads, the index is
// immutable, every reader keeps its state on the caller's stack).  Copies of
// a session share the store, and any number of threads may call folders(),
// rows(), item(), scan() and run SaveJobs on the same session at once.  The
// store stays open while any copy (or a job holding one) lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/job_sink.h"
#include "convert/save_summary.h"
#include "jobs/cancel_token.h"
#include "jobs/progress.h"
#include "preview/item_fields.h"
#include "preview/records.h"
#include "store/messaging/item_record.h"
#include "store/ndb/layout.h"

namespace qm::store {
struct OpenedStore;
class StoreIndex;
}  // namespace qm::store

namespace qm::jobs {

enum class IndexKind {
  Sweep,  // the whole-file sweep: trusts nothing in the header (the default scan)
  BTree,  // the walk of the header's B-trees ("Advance Scan")
};

struct OpenOptions {
  IndexKind indexKind = IndexKind::Sweep;
  // The code page of the 8-bit texts of 32-bit stores that name none; 0 for
  // the reader's default.
  std::uint32_t legacyCodePage = 0;
};

enum class OpenStatus {
  Opened,     // `session` is set
  NotAStore,  // no store layout recognised in the file
  Damaged,    // a layout was recognised but no index could be built; `reason` says why
  Cancelled,  // the token was set during the probe or the index build
  IoError,    // the file cannot be read; `error` and `path` say why
};

std::string_view openStatusName(OpenStatus status);  // "opened", "not a store", ...

struct OpenResult;

// The layout probe on its own (what `open` does first).
struct ProbeResult {
  OpenStatus status = OpenStatus::IoError;  // Opened when a layout was recognised
  store::LayoutKind layout{};
  int error = 0;       // IoError: the errno value
  std::string reason;  // IoError: in words
};

// A folder of the store as listed: every node of the folder type, its first
// version that reads (an unreadable one keeps its node's parent link).
struct FolderRow {
  std::uint64_t nodeId = 0;
  std::uint64_t parentId = 0;  // as stored; the folder itself or an unlisted id at the top
  std::string name;            // PidTagDisplayName, UTF-8 ("" when unreadable)
  std::string containerClass;  // PidTagContainerClass ("" when none)
  store::ItemClassCode classCode = store::ItemClassCode::None;
  bool readable = false;
  friend bool operator==(const FolderRow&, const FolderRow&) = default;
};

// What a scan lists and a save writes, and the sink they report to: the
// engine's own.
using ScanFolder = convert::ScanFolder;
using ItemRow = convert::ItemRow;
using convert::itemRowOf;
using SavedItem = convert::SavedItem;
using JobSink = convert::JobSink;

// What a scan found: the engine's own summary.
using ScanOutcome = convert::ScanOutcome;
using ScanSummary = convert::ScanSummary;

class StoreSession {
 public:
  // Opens the file: probes its layout, builds the index of `options`, and
  // reads the name-to-id map.  Both the probe and the index build report to
  // `progress` (phases Probe and Index) and stop soon after `cancel` is set,
  // with status Cancelled (never Damaged or NotAStore).
  static OpenResult open(const std::filesystem::path& path, const OpenOptions& options, Progress& progress,
                         CancelToken& cancel);
  // Only the layout probe, with the same progress and cancel.
  static ProbeResult probe(const std::filesystem::path& path, Progress& progress, CancelToken& cancel);

  const std::filesystem::path& path() const;
  store::LayoutKind layout() const;
  const OpenOptions& options() const;

  // Every folder node of the store, in node id order.
  const std::vector<FolderRow>& folders() const;
  // The items whose parent (of their first version that reads) is that
  // folder, in node id order; unreadable items included with readable false.
  std::vector<ItemRow> rows(std::uint64_t folderId) const;
  // Items the sweep found outside a readable node B-tree of the store
  // (deleted or orphaned): not in any folder's rows; a scan recovers them
  // into Lost&Found.  Only the message nodes a scan takes as items count:
  // a node whose record does not read, or holds no item a scan lists, does
  // not.  Read on the first call.
  std::size_t recoveredItemCount() const;
  // Message nodes the sweep found outside the node B-tree, items or not.
  std::size_t unlistedMessageCount() const;
  // Message nodes of the index (each node id once): the total of a scan.
  std::size_t messageCount() const;

  // The full record of one node (folder or item), attachments and embedded
  // messages included; nullopt when no version of the node reads.  `parentId`
  // (when given) receives the parent link of the version read.
  std::optional<store::ItemRecord> item(std::uint64_t nodeId, std::uint64_t* parentId = nullptr) const;
  bool hasNode(std::uint64_t nodeId) const;
  // One node whole, field by field (preview::writeItemFields): what qmtool
  // shows of an item.  nullopt when no version of the node reads.
  struct ItemFields {
    std::uint64_t parentId = 0;  // the parent link of the version read
    preview::RecordedFields fields;
  };
  std::optional<ItemFields> itemFields(std::uint64_t nodeId) const;

  // Lists the store the way a save walks it: the folder tree with Lost&Found
  // for items whose folder is missing, rows in batches, log rows.  Progress
  // in phase Scan out of messageCount().
  ScanSummary scan(JobSink& sink, Progress& progress, CancelToken& cancel) const;

  // One item as the reading pane and the popups show it: read whole and
  // built on the caller's thread, so a window gets plain values only.
  // nullopt when no version of the node reads.
  struct PreviewedItem {
    std::optional<preview::ItemPreview> preview;  // nullopt: an item of no class the views show
    std::string summary;                          // " Label : value\r\n" lines of its fields
  };
  std::optional<PreviewedItem> previewItem(std::uint64_t nodeId) const;

  struct State;  // what open() built; shared by every copy
  explicit StoreSession(std::shared_ptr<const State> state);

 private:
  friend struct SessionAccess;  // jobs/session_access.h
  std::shared_ptr<const State> m_state;
};

struct OpenResult {
  OpenStatus status = OpenStatus::IoError;
  std::optional<StoreSession> session;  // set for Opened only
  std::string reason;                   // Damaged and IoError: what is wrong, in words
  int error = 0;                        // IoError: the errno value
  std::filesystem::path path;           // the file asked for
  explicit operator bool() const { return status == OpenStatus::Opened; }
};

}  // namespace qm::jobs
