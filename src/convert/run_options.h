// What the user chose before a job starts.  A job reads these and nothing
// else of the user interface: the checked folders are a snapshot taken when
// the job is started, never a question to a widget.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/save_target.h"
#include "store/ndb/layout.h"
#include "writers/split_filter.h"
#include "writers/writer_context.h"

namespace qm::convert {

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

struct RunOptions {
  SaveTarget target = SaveTarget::Pst;
  StoreKind storeKind = StoreKind::None;
  bool advanceScan = false;  // the index came from the B-tree walk

  std::filesystem::path sourcePath;
  // The target: a PST file for store saves, a folder for file saves.  A PST
  // path must name a file inside a folder (never a bare root).
  std::filesystem::path destination;
  std::filesystem::path tempFolder;  // private temporary folder of the run
  std::filesystem::path dataFolder;  // the program's data folder ("logo.jpg" of PDF pages), may be empty

  NamingConvention naming = NamingConvention::None;
  writers::Compaction compact = writers::Compaction::None;
  bool emptyDeletedItems = false;
  bool emptyJunkEmail = false;
  writers::SplitRule split;
  store::LayoutKind pstLayout = store::LayoutKind::Unicode;  // of a new PST: Unicode or Ansi
  // The code page of an ANSI target's 8-bit texts; 0 = the source's (the
  // engine fills it in before the first target is made).
  std::uint32_t ansiCodePage = 0;

  // Partial selection: node id -> check state, taken when the job started.
  // Empty map = every folder converts.
  std::unordered_map<std::uint64_t, CheckState> checkedFolders;
  bool partialSelection() const { return !checkedFolders.empty(); }
  // A new PST that is compacted or leaves out what Deleted Items or Junk
  // E-mail hold, and is not split: its attachments are packed, extracted or
  // removed instead of copied block by block.
  bool compacting() const {
    return target == SaveTarget::Pst && split.empty() &&
           (compact != writers::Compaction::None || emptyDeletedItems || emptyJunkEmail);
  }
};

}  // namespace qm::convert
