// MBOX output: one mboxrd file per source folder, subfolders in "<file>.sbd"
// directories beside it (the layout Thunderbird and Evolution read).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "outputs/output_file.h"

namespace qm::outputs {

// "From " line of one message: the envelope sender when it is a plain address
// (no white space), else MAILER-DAEMON, and the date as asctime() text in UTC.
// A mail without a date takes `fallbackTime` (seconds since 1970).
std::string mboxFromLine(std::string_view senderAddress, std::optional<std::uint64_t> filetime,
                         std::int64_t fallbackTime);

// The mboxrd record of one RFC 822 message: the "From " line, the text with
// LF line ends, every line matching ">*From " quoted with one more ">", a
// final line end and the blank line that separates records.
std::string mboxRecord(ByteView rfc822, std::string_view senderAddress, std::optional<std::uint64_t> filetime,
                       std::int64_t fallbackTime);

// The mbox files of one run under `root`.  A folder is named by its path of
// names from the store, top-most ancestor first; each level becomes a file
// (possibly empty) and, when it has subfolders, a ".sbd" directory.  Names go
// through the folder sanitiser; a file is created exclusively on first use
// (a taken name gets a counter: "Inbox", "Inbox0" ...), so nothing that
// existed before is written to, and later visits of the same folder append.
class MboxOutput {
 public:
  explicit MboxOutput(OutputDir root);
  explicit MboxOutput(const std::filesystem::path& root) : MboxOutput(OutputDir::open(root)) {}
  MboxOutput(const MboxOutput&) = delete;
  MboxOutput& operator=(const MboxOutput&) = delete;

  // Makes the chain of files and ".sbd" directories for `folderPath` and makes
  // its file the current one; returns the file's path.  Throws
  // OutputFileError when a level cannot be created.
  const std::filesystem::path& openFolder(const std::vector<std::string>& folderPath);
  // The same, with each level known by `keys` (same length) instead of its
  // name: two sibling folders of the same name get files of their own.
  const std::filesystem::path& openFolder(const std::vector<std::string>& folderPath,
                                          const std::vector<std::string>& keys);

  // Appends one message to the current folder's file.  Throws
  // OutputFileError when no folder is open or the write fails.
  void appendMessage(ByteView rfc822, std::string_view senderAddress, std::optional<std::uint64_t> filetime);
  // The same with the message handed over in pieces by `write`, which gets
  // the sink to hand them to; the record is written as the pieces come (its
  // text never held whole), and cut off again when `write` throws.
  using MessageWriter = std::function<void(const std::function<void(ByteView)>& sink)>;
  void appendMessage(const MessageWriter& write, std::string_view senderAddress, std::optional<std::uint64_t> filetime);

  // Closes the current file; reports a failed close.
  void close();

  // Time used in "From " lines of mails without a date (default: now).
  void setFallbackTime(std::int64_t unixSeconds) { m_fallbackTime = unixSeconds; }

 private:
  struct Level {
    OutputDir dir;     // the folder holding the file
    std::string name;  // the file's name in it
    std::filesystem::path file;
    std::optional<OutputDir> subfolders;  // the ".sbd" directory, once made
  };
  OutputDir m_root;
  // Keyed by the path of store names, so two folders whose names clean to the
  // same text get files of their own.
  std::map<std::vector<std::string>, Level> m_levels;
  std::filesystem::path m_currentPath;
  UniqueFd m_fd;
  std::int64_t m_fallbackTime;
};

}  // namespace qm::outputs
