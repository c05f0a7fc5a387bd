// One item of a scanned store opened on its own: a mail found by "Find
// Message" or picked in a list is saved as a file into the run's dated output
// folder, or handed to the preview; an appointment, task or journal entry is
// handed to its preview.  Each call reads the node afresh from the index,
// which is only read.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "convert/item_source.h"
#include "convert/job_sink.h"
#include "convert/mail_file.h"
#include "store/ndb/store_index.h"

namespace qm::convert {

struct SingleItemRequest {
  // What the mail is saved as (a mail file target); none: it is previewed.
  std::optional<SaveTarget> saveAs;
  // The folder the user chose; the file goes into its dated output folder
  // "converted {d_m_y_h_m_s}", made when missing (two saves within the same
  // second share it).  The folder itself must exist.
  std::filesystem::path destinationFolder;
  std::time_t now = 0;   // the time that names the output folder; 0 takes the clock
  MailFileOptions file;  // naming convention, MSG layout, data folder (the type comes from `saveAs`)
};

enum class SingleItemStatus {
  Saved,         // the mail was written to `path`
  Previewed,     // the item went to the preview sink
  NoSuchNode,    // the index has no node of that id
  Unreadable,    // the node gave no item
  NotHandled,    // an item of a class this entry neither saves nor previews
  BadSelection,  // a save target that is no mail file, or a preview without a sink
  OutputFailed,  // the output folder or the file could not be made (see `error`)
};

struct SingleItemResult {
  SingleItemStatus status = SingleItemStatus::Unreadable;
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::filesystem::path outputFolder;  // the dated folder (saves)
  std::filesystem::path path;          // the file written (Saved)
  writers::WriteSummary summary;       // of the written mail
  std::string error;                   // why not, in words

  bool ok() const { return status == SingleItemStatus::Saved || status == SingleItemStatus::Previewed; }
};

std::string_view singleItemStatusName(SingleItemStatus status);  // "saved", "previewed", "no such node" ...

// A mail: saved (`saveAs` set) or previewed (handed to `sink`, which may be
// null only for saves).  Items of other classes are neither saved nor previewed.
SingleItemResult openSearchedItem(const store::StoreIndex& index, const ItemSource& items, store::NodeId nodeId,
                                  const SingleItemRequest& request, JobSink* sink);

// An appointment, task or journal entry handed to `sink` (recordListed) for
// its preview; other classes are not shown.
SingleItemResult previewTaskJournalItem(const store::StoreIndex& index, const ItemSource& items, store::NodeId nodeId,
                                        JobSink& sink);

}  // namespace qm::convert
