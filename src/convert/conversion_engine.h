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

#include "base/cancel_token.h"
#include "convert/item_source.h"
#include "convert/job_sink.h"
#include "convert/save_request.h"
#include "convert/save_summary.h"
#include "convert/sink_reports.h"
#include "convert/target.h"
#include "store/messaging/folder_list.h"
#include "store/ndb/store_index.h"

namespace qm::convert {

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
  std::optional<std::uint64_t> junk;  // set during the walk
};

class ConversionEngine {
 public:
  // `request.source` names the store `index` and `items` read; a save does
  // what the rest of the request asks (a scan needs nothing else of it).
  ConversionEngine(const store::StoreIndex& index, const ItemSource& items, SaveRequest request,
                   const CancelToken& cancel, JobSink& sink);

  // Lists the store: folder tree, listed items (rows and records) and
  // orphans under Lost&Found, to the sink.  Writes nothing.  Progress in
  // phase Scan, one step per row delivered, out of `total` (the message
  // nodes of the index; raised when the walk lists more).
  ScanSummary scan(Progress& progress = noProgress(), std::uint64_t total = 0);

  // Saves the store: a new PST, a mailbox or an existing PST through
  // `targets`, files through makeFileOutput().  A failed set-up is reported
  // (message + log) and gives outcome Failed.  Progress in phase Save, one
  // step per item handed to a writer, out of `total` (the items of the
  // checked folders), ending at the total when the save completes.
  SaveSummary save(TargetFactory& targets, const ItemWriters& writers, Progress& progress = noProgress(),
                   std::uint64_t total = 0);

  // Saves the checked folders into files through `output` (the file
  // targets; save() does the same with makeFileOutput()).  The outputs go into
  // a new dated folder inside the destination folder; every output that
  // cannot be created or written is counted as failed and logged, and the
  // save completes only when none failed.
  SaveSummary saveFiles(FileOutput& output, Progress& progress = noProgress(), std::uint64_t total = 0);

  // Saves read the source on a thread of their own, at most `bytes` of
  // records ahead of the writer; 0 reads each item when it is written.
  void setReadAhead(std::uint64_t bytes) { m_readAheadBytes = bytes; }

  const SpecialFolders& specialFolders() const { return m_special; }
  const store::FolderList& folders() const { return m_folders; }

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
  // The runs themselves, each in the file of its kind; save() and
  // saveFiles() report their end.
  SaveSummary runPstSave(TargetFactory& targets, const ItemWriters& writers);
  SaveSummary runFileSave(FileOutput& output);

  // The source's record of a node; nullopt also when it does not fit in memory.
  // `damage`, when given, gets what the read met, also when it gave nothing.
  // The log rows a read makes go to `notes` when given (a read on the
  // read-ahead thread), else to the sink.  Safe on any thread: the
  // source is read by one at a time.
  std::optional<store::ItemRecord> readRecord(const store::NodeRecord& node, store::ItemDamage* damage = nullptr,
                                              std::vector<std::string>* notes = nullptr) const;
  std::optional<store::ItemRecord> readNode(const store::NodeRecord& node, store::ItemDamage* damage = nullptr,
                                            std::vector<std::string>* notes = nullptr) const;
  // One log row for an item read with losses; whether it had any.
  bool reportDamage(const store::NodeRecord& node, const store::ItemRecord& record) const;
  void reportDamage(store::NodeId nid, const std::string& subject, const store::ItemDamage& damage) const;
  void reportUnreadable(const store::NodeRecord& node, const store::ItemDamage& damage) const;
  void reportUncounted(const std::string& folderName, std::size_t missing) const;
  // A save's counts and log rows for the two above, when their folder is checked.
  void countUnreadable(const store::NodeRecord& node, const store::ItemDamage& damage, SaveSummary& summary);
  void countUncounted(std::uint64_t folderId, const std::string& folderName, std::size_t missing, SaveSummary& summary);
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

  const store::StoreIndex& m_index;
  const ItemSource& m_items;
  SaveRequest m_request;
  const CancelToken& m_cancel;
  mutable SinkReports m_reports;
  SpecialFolders m_special;
  store::FolderList m_folders;
  std::uint64_t m_readAheadBytes;
  mutable std::mutex m_sourceLock;  // held around every call into m_items unless it reads concurrently
};

// Removes the folders below the target's IPM root that hold no item, in them
// or below them, children before their parents.  Never removes the IPM root
// or Deleted Items, a folder whose count failed, or one whose count a stop
// request cut short (nor any folder above those).  The number removed.
std::size_t removeEmptyFolders(TargetStore& target, const CancelToken& cancel, JobSink& sink);

// Whether the item of node `nid` is worth listing or saving: a mail (or an
// ordinary message of another class) with a subject, conversation topic, body
// or attachment, or an item of a known non-mail class.
bool isListable(const store::ItemRecord& record, store::NodeId nid);

// An ordinary message read with damage that lost its message class property
// (a block whose CRC does not match) is a mail when it still holds what a
// mail is listed by: it is saved and its damage reported, not dropped
// unseen.  Records read whole, and those with a class, are left as they are.
void classAsMailWhenDamaged(store::ItemRecord& record, store::NodeId nid);

}  // namespace qm::convert
