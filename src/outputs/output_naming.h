// File and folder names built from store data: one sanitiser, paths kept under
// their output root, and unique names reserved by exclusive creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/output_file.h"

namespace qm::outputs {

// Longest file-name component on Linux file systems (NAME_MAX), in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The characters that Windows refuses in names; store data is full of them
// ("Re: q?", "Sent: 2023/01").  Folder names and mail subjects use this set.
inline constexpr std::string_view kWindowsNameChars = "\\,/:?*\"<>|";
// The set cleaned out of attachment names: the path separators are dealt with
// before (only the part after the last separator is the name), and a comma is
// a valid character of a Windows file name.
inline constexpr std::string_view kAttachmentNameChars = "\\/:*?\"<>|";

struct NameRules {
  enum class Treatment { Replace, Remove };
  // What happens to a character of `forbidden`, a control character or a byte
  // that is not UTF-8: replaced by "_" or left out.  "/", "\" and NUL are
  // always treated so, whatever `forbidden` holds.
  Treatment treatment = Treatment::Replace;
  std::string_view forbidden = kWindowsNameChars;
  // White space at both ends is removed.
  bool trimSpace = true;
  // Longest result in bytes; a longer name is cut without splitting a UTF-8
  // character, keeping a short extension.
  std::size_t maxBytes = kMaxNameBytes;
  // The name used when nothing is left.
  std::string_view fallback = "_";
};

// Turns a name from the store (UTF-8) into one safe file-name component: never
// empty, never "." or "..", no path separator, no control character, valid
// UTF-8, no Windows device name (CON, NUL, COM1 ... get a leading "_"), at most
// rules.maxBytes bytes.
std::string sanitizeFileName(std::string_view name, const NameRules& rules = {});

// The last component of a stored attachment name: the part after the last "/"
// or "\" ("x:\tmp\x/y.doc" gives "y.doc").
std::string_view baseNameOf(std::string_view storedName);

// True when `text` is well-formed UTF-8 (shortest forms, no surrogates).
bool isValidUtf8(std::string_view text);

// Longest prefix of `text` with at most `maxBytes` bytes that does not end in
// the middle of a UTF-8 character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// `root` / `name` when `name` is one plain component (not empty, no separator,
// not "." or ".."); throws std::invalid_argument otherwise, so that no name from
// store data can point outside its root.
std::filesystem::path childPath(const std::filesystem::path& root, std::string_view name);

// Makes the directory chain root/names[0]/names[1]/... (each name sanitised
// with the folder rules) and returns it open.  Existing directories are used;
// a level that exists as anything but a directory (a file, a symbolic link)
// throws OutputFileError.  The path form opens `root` for the call and gives
// the chain's path.
OutputDir createOutputDirectories(const OutputDir& root, const std::vector<std::string>& folderNames);
std::filesystem::path createOutputDirectories(const std::filesystem::path& root,
                                              const std::vector<std::string>& folderNames);

// Makes a new directory in `dir`: `name` (one sanitised component), else
// "name0", "name1" ... while taken; an existing directory is never reused.  A
// name the file system refuses as too long becomes "Unknown".  Throws
// OutputFileError on any other failure.
OutputDir createUniqueDirectory(const OutputDir& dir, const std::string& name);
std::filesystem::path createUniqueDirectory(const std::filesystem::path& dir, const std::string& name);

// The candidates of one unique-name search: attempt 0 is the wanted name,
// attempts 1, 2, ... its numbered variants.  Each candidate is a single file
// name component.
using NameCandidates = std::function<std::string(std::uint32_t attempt)>;

// Per-mail files: "Report.eml", then the name less its last four characters,
// a counter from 0 and `extension`: "Report0.eml", "Report1.eml"; for
// "Report.html" with ".html": "Report.0.html".
NameCandidates counterBeforeExtension(std::string fileName, std::string extension);
// Archives beside an attachment: "name.zip", then "name0.zip", "name1.zip" ...
NameCandidates counterAfterName(std::string name, std::string suffix);
// Extracted attachment files: "0name", "1name", "2name" ...
NameCandidates counterBeforeName(std::string name);

// Largest number of candidates tried before a search gives up.
inline constexpr std::uint32_t kMaxUniqueAttempts = 100000;

// Creates the first candidate in `dir` that does not exist yet, exclusively,
// and returns it open.  A taken name (EEXIST) moves on to the next candidate;
// any other failure, or kMaxUniqueAttempts taken names, throws OutputFileError.
OutputFile createUniqueFile(const OutputDir& dir, const NameCandidates& candidates, mode_t mode = 0666);
OutputFile createUniqueFile(const std::filesystem::path& dir, const NameCandidates& candidates, mode_t mode = 0666);

// Reserves a name for a writer that opens the file itself (through
// OutputDir::openFile): the file is created empty, closed and kept, and its
// name in `dir` returned; the path form returns its path.
std::string reserveUniqueFile(const OutputDir& dir, const NameCandidates& candidates);
std::filesystem::path reserveUniqueFile(const std::filesystem::path& dir, const NameCandidates& candidates);

}  // namespace qm::outputs
