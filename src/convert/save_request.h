// What to save and how, for every kind of save: a new PST (plain, compacted,
// split), one file per mail (MSG, EML, RTF, HTML, PDF), an MBOX or DBX store,
// a contacts CSV, single items picked by node id, or into a mailbox (Office
// 365, Exchange) or an existing PST.  One request goes from the save dialog
// (or qmtool) through the front door to the engine; the fields are domain
// values.  A request is taken when the job starts: the checked folders are a
// snapshot, never a question to a widget.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "convert/save_target.h"
#include "mailstore/remote/imap_mailbox.h"
#include "mailstore/remote/secret.h"
#include "store/ndb/layout.h"
#include "writers/split_filter.h"
#include "writers/writer_context.h"

namespace qm::convert {

// The kind of an opened store, as the window shows it.
enum class StoreKind : int { None = 0, Ansi32 = 1, Unicode64 = 2 };

// The parts of a saved mail's file name.
enum class NamingConvention : int {
  None = 0,
  Subject = 1,
  SubjectDateDmy = 2,
  FromSubjectDateYmd = 3,
  DateDmyFromSubject = 4,
  DateYmdFromSubject = 5,
  DateMdySubjectFrom = 6,
  DateYmdSubject = 7,
};

// Check state of a folder in the folder tree: 1 unchecked, 2 checked, 3 partly
// checked (some subfolders); 2 and 3 convert.
enum class CheckState : int { Unchecked = 1, Checked = 2, Partial = 3 };

// Where a mailbox save signs in, and the secret it signs in with.
struct RemoteTarget {
  // Office365 and Exchange: the server, who signs in and for which mailbox.
  mailstore::remote::MailboxAccount account;
  // The password or access token (ExistingPst: the store's password, null
  // when it has none).  Copies of a request share this one buffer, which is
  // wiped when the last copy lets it go; a request kept after its save
  // should drop it (forgetSecret).
  std::shared_ptr<const mailstore::remote::Secret> secret;
};

// The store a request is run against, as its session knows it; the job that
// runs the request fills this in.
struct SaveSource {
  std::filesystem::path path;  // the store file
  bool btreeIndex = false;     // its index came from the walk of the B-trees, not the whole-file sweep
};

struct SaveRequest {
  SaveTarget target = SaveTarget::Pst;
  // Pst: the new file's path (split parts are numbered beside it).  A PST
  // path must name a file inside a folder (never a bare root).  Every other
  // target: an existing folder; the save makes a dated folder in it.
  std::filesystem::path destination;

  // PST saves.
  store::LayoutKind layout = store::LayoutKind::Unicode;  // of a new PST
  writers::Compaction compaction = writers::Compaction::None;
  bool emptyDeletedItems = false;  // leave out what Deleted Items holds
  bool emptyJunkEmail = false;     // leave out what Junk E-mail holds
  writers::SplitRule split;
  // The code page of an ANSI target's 8-bit texts; 0 = the source's (the
  // engine fills it in before the first target is made).
  std::uint32_t ansiCodePage = 0;

  // File saves.
  NamingConvention naming = NamingConvention::None;  // None: each target's own default
  bool unicodeMsg = true;                            // single items: MSG files in the Unicode layout
  std::filesystem::path dataFolder;                  // the program's data folder (PDF logo), may be empty

  // Which folders: node id -> check state, taken when the job started; empty
  // for the whole store.
  std::unordered_map<std::uint64_t, CheckState> checkedFolders;
  // Single items (target Msg to Pdf): save just these nodes, each as a file in
  // the destination's dated folder; the folder selection is not used.
  std::vector<std::uint64_t> items;
  std::time_t now = 0;  // names the dated output folder of single items; 0 takes the clock

  // Office365, Exchange, ExistingPst.
  RemoteTarget remote;

  // The store the request is run against.
  SaveSource source;

  bool partialSelection() const { return !checkedFolders.empty(); }
  // A new PST that is compacted or leaves out what Deleted Items or Junk
  // E-mail hold, and is not split: its attachments are packed, extracted or
  // removed instead of copied block by block.
  bool compacting() const {
    return target == SaveTarget::Pst && split.empty() &&
           (compaction != writers::Compaction::None || emptyDeletedItems || emptyJunkEmail);
  }
};

// Lets go of the request's password or token (the buffer is wiped once no
// other copy holds it).
inline void forgetSecret(SaveRequest& request) { request.remote.secret.reset(); }

}  // namespace qm::convert
