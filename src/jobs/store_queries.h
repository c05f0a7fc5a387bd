// Questions the window and qmtool ask about a store beside a StoreSession:
// the probe's progress range, an existing PST's password, the figures of a
// session's index, the rows of many folders at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/store_session.h"

namespace qm::jobs {

// The steps of the layout probe's progress (phase Probe): a bar's range.
std::uint64_t probeSteps();

// An existing PST as a save target: it opens as it is, or it is protected by
// a password that `password` is not.  Opening reads the store and writes
// nothing.  Throws (std::exception, its text in words) when the file does
// not open as a PST.
enum class PasswordCheck { Opens, NeedsPassword };
PasswordCheck checkPstPassword(const std::filesystem::path& path, std::string_view password);

// The figures of the index a session was opened with.
struct IndexFigures {
  std::size_t blocks = 0;
  std::size_t nodes = 0;
  std::string encoding;  // "none", "permute", "cyclic" ...
  std::size_t topLevelNodes = 0;
};
IndexFigures indexFigures(const StoreSession& session);

// The rows of each folder of `folderIds` (as StoreSession::rows), read on as
// many threads as the sweep uses; result[i] holds the rows of folderIds[i],
// the same whatever the thread count.
std::vector<std::vector<ItemRow>> rowsOfFolders(const StoreSession& session, std::span<const std::uint64_t> folderIds);

}  // namespace qm::jobs
