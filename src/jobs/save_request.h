// What to save and how, for every kind of save: a new PST (plain, compacted,
// split), one file per mail (MSG, EML, RTF, HTML, PDF), an MBOX or DBX store,
// a contacts CSV, single items picked by node id, or into a mailbox (Office
// 365, Exchange) or an existing PST.  The fields are domain values; the
// numbers qmtool takes for them (compaction options 1071-1076, naming
// conventions 1-7) are mapped in this one place and nowhere else.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/run_options.h"
#include "mailstore/remote/imap_mailbox.h"
#include "mailstore/remote/secret.h"
#include "store/ndb/layout.h"
#include "writers/split_filter.h"
#include "writers/writer_context.h"

namespace qm::jobs {

// What the save writes: the engine's own target kinds.
using SaveTarget = convert::SaveTarget;
using convert::isFileTarget;
using convert::isMailFileTarget;
using convert::isRemoteTarget;

// The page layout of a new PST: Unicode or Ansi, the writer's own layout
// kinds, carried unchanged from the dialog to the writer.
using PstLayout = store::LayoutKind;

// What a compacted PST does with attachments: the writers' own choice.
using Compaction = writers::Compaction;

// The parts of a saved mail's file name (the same values the file writers use).
using NamingConvention = convert::NamingConvention;

// Which items a PST save keeps, and when it starts a new part: the writers'
// own rule.
using SplitRule = writers::SplitRule;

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

// How a folder of the tree is checked: its own items convert when Checked or
// Partial (some subfolders checked).
using CheckState = convert::CheckState;

// The save type codes (6-19 below) and the kind of the opened store, as the
// engine names them.
using StoreKind = convert::StoreKind;

struct SaveRequest {
  SaveTarget target = SaveTarget::Pst;
  // Pst: the new file's path (split parts are numbered beside it).  Every
  // other target: an existing folder; the save makes a dated folder in it.
  std::filesystem::path destination;

  // PST saves.
  PstLayout layout = PstLayout::Unicode;
  Compaction compaction = Compaction::None;
  bool emptyDeletedItems = false;  // leave out what Deleted Items holds
  bool emptyJunkEmail = false;     // leave out what Junk E-mail holds
  SplitRule split;

  // File saves.
  NamingConvention naming = NamingConvention::None;  // None: each target's own default
  bool unicodeMsg = true;                            // MSG files in the Unicode layout
  std::filesystem::path dataFolder;                  // the program's data folder (PDF logo), may be empty

  // Which folders: node id -> check state; empty for the whole store.
  std::unordered_map<std::uint64_t, CheckState> checkedFolders;
  // Single items (target Msg to Pdf): save just these nodes, each as a file in
  // the destination's dated folder; the folder selection is not used.
  std::vector<std::uint64_t> items;
  std::time_t now = 0;  // names the dated output folder of single items; 0 takes the clock

  // Office365, Exchange, ExistingPst.
  RemoteTarget remote;
};

// Lets go of the request's password or token (the buffer is wiped once no
// other copy holds it).
inline void forgetSecret(SaveRequest& request) { request.remote.secret.reset(); }

// --- The numbers and names of qmtool, mapped once -------------------------

// Compaction radio buttons 1071, 1073, 1074, 1076; nullopt for other numbers.
std::optional<Compaction> compactionOfCode(int code);
int compactionCode(Compaction compaction);  // -1 for None

// Naming conventions 1-7; nullopt for other numbers.
std::optional<NamingConvention> namingOfCode(int code);

// File type names of qmtool's --to: "msg", "eml", "rtf", "html", "pdf",
// "dbx", "mbox", "csv".
std::optional<SaveTarget> fileTargetOfName(std::string_view name);

// The engine's run options for a request (the source path, store kind and
// index kind come from the session).
convert::RunOptions runOptionsOf(const SaveRequest& request);

}  // namespace qm::jobs
