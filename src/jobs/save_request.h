// What to save and how (convert/save_request.h), under the front door's
// names, and the numbers qmtool takes for its fields (compaction options
// 1071-1076, naming conventions 1-7), mapped in this one place and nowhere
// else.
#pragma once

#include <optional>
#include <string_view>

#include "convert/save_request.h"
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

// How a folder of the tree is checked: its own items convert when Checked or
// Partial (some subfolders checked).
using CheckState = convert::CheckState;

// The kind of the opened store.
using StoreKind = convert::StoreKind;

// What to save and how, from the window or qmtool to the engine: the
// engine's own request (the job fills in `source` from its session).
using SaveRequest = convert::SaveRequest;
using RemoteTarget = convert::RemoteTarget;
using convert::forgetSecret;

// --- The numbers and names of qmtool, mapped once -------------------------

// Compaction radio buttons 1071, 1073, 1074, 1076; nullopt for other numbers.
std::optional<Compaction> compactionOfCode(int code);
int compactionCode(Compaction compaction);  // -1 for None

// Naming conventions 1-7; nullopt for other numbers.
std::optional<NamingConvention> namingOfCode(int code);

// File type names of qmtool's --to: "msg", "eml", "rtf", "html", "pdf",
// "dbx", "mbox", "csv".
std::optional<SaveTarget> fileTargetOfName(std::string_view name);

}  // namespace qm::jobs
