// Opening a store the way every qmtool command does: through a store
// session, printing what is wrong ("Error in opening file.", "Not a valid OST
// file.", "File is corrupt.") when it cannot be opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/cancel_token.h"
#include "jobs/progress.h"
#include "jobs/store_session.h"

namespace qmtool {

struct StoreOptions {
  bool btree = false;          // --btree: walk the header's B-trees instead of sweeping
  std::uint32_t codePage = 0;  // --codepage N: the "Legacy code page" setting (0: the default)
};

// The progress every command reports: "progress: done/total phase" lines on
// stderr after --progress, nothing otherwise.
qm::jobs::Progress& commandProgress();
void printProgress(bool on);
// The cancel token of the command (nothing sets it yet).
qm::jobs::CancelToken& commandCancel();

// The session, or nullopt after printing why the file cannot be read as a
// store; `failure` (when given) then receives that line with the reason the
// open gave, if any ("Error in opening file.: No such file or directory").
std::optional<qm::jobs::StoreSession> openSession(const std::string& path, const StoreOptions& options,
                                                  std::string* failure = nullptr);
// Prints the line of an open that did not succeed.
void printOpenFailure(qm::jobs::OpenStatus status);

// Nullptr when the EML, MSG, PDF and IMAP code can be used, else why not
// (its module cannot be loaded).  Asked before a command that may need it
// starts, so that it is refused whole rather than ended half done.
const char* formatsProblem();

// Reads --btree, --json and --codepage N out of `args`; the rest stays in
// order in `positional`.  False (with a message) on an unknown option.
bool parseStoreArgs(const std::vector<std::string>& args, StoreOptions& options, bool& json,
                    std::vector<std::string>& positional);

}  // namespace qmtool
