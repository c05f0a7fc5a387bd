/*
 * Turns names taken from store data into single file-name components and creates output files and
 * folders without overwriting anything already there. sanitizeFileName cleans a name one character
 * at a time, then deals with empty and dot names, Windows device names and length. childPath
 * rejects any name that is not one plain component. The counter functions return closures that map
 * an attempt number to a candidate name. createUniqueFile and createUniqueDirectory try those
 * candidates in order and move to the next one only when creation reports file_exists.
 */
#include "outputs/output_naming.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "base/text.h"

namespace qm::outputs {

namespace {

// Tab through carriage return (\t \n \v \f \r) and the space character; no other bytes count.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimAsciiSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, also with an
// extension ("nul.txt"); a file of that name cannot be opened there.
bool isWindowsDeviceName(std::string_view name) {
  // Without a dot, find gives npos and the whole name is the stem. Trailing spaces are dropped as
  // well, so "nul .txt" tests as "NUL".
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (auto& c : stem) c = asciiUpper(c);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (stem == device) return true;
  // "com3.log" gives "COM3" and matches; "COM0" and "COM10" do not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Cuts `name` to `maxBytes`, keeping a short extension ("…long name.pdf").
std::string shortenKeepingExtension(std::string_view name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  // An extension counts only when the dot is not the first byte (".bashrc" has none), it is at
  // most 16 bytes with the dot, and it is under half of maxBytes. Example: a 300-byte name ending
  // ".pdf" with maxBytes 255 keeps 251 bytes of stem plus ".pdf".
  std::string_view extension;
  if (const auto dot = name.rfind('.');
      dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16 && name.size() - dot < maxBytes / 2)
    extension = name.substr(dot);
  std::string out(utf8Prefix(name.substr(0, name.size() - extension.size()), maxBytes - extension.size()));
  out += extension;
  return out;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // decodeUtf8At reports length 0 for a malformed sequence. Empty text is valid.
    const std::size_t length = decodeUtf8At(text, i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[cut] exists because text is longer than maxBytes. Example: "aé" (61 C3 A9) with maxBytes
  // 2 lands on A9, steps back to 1 and gives "a".
  std::size_t cut = maxBytes;
  // Step back over continuation bytes to the start of the character that
  // would be split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string_view baseNameOf(std::string_view storedName) {
  // A name that ends in a separator gives an empty view.
  const auto slash = storedName.find_last_of("/\\");
  return slash == std::string_view::npos ? storedName : storedName.substr(slash + 1);
}

std::string sanitizeFileName(std::string_view name, const NameRules& rules) {
  if (rules.trimSpace) name = trimAsciiSpace(name);
  const bool replace = rules.treatment == NameRules::Treatment::Replace;

  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto [cp, length] = decodeUtf8At(name, i);
    // Slash, backslash, C0 and C1 controls, DEL and undecodable bytes are always bad. forbidden is
    // a byte set, so only ASCII code points are looked up in it.
    const bool bad = length == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == '/' || cp == '\\' ||
                     (cp < 0x80 && rules.forbidden.find(static_cast<char>(cp)) != std::string_view::npos);
    if (bad) {
      if (replace) out += '_';
      // An undecodable byte is skipped alone, so decoding restarts on the next byte and each bad
      // byte gets its own "_". With the default rules, "Re: q?" becomes "Re_ q_".
      i += length == 0 ? 1 : length;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }

  std::string_view kept = out;
  // Removing characters can expose new edge spaces: with Remove, "? x" becomes " x" and then "x".
  if (rules.trimSpace) kept = trimAsciiSpace(kept);
  std::string result(kept);
  if (result.empty() || result == "." || result == "..") result = std::string(rules.fallback);
  // The prefix is added before shortening, which cuts from the end, so the prefix survives.
  if (isWindowsDeviceName(result)) result = "_" + result;
  return shortenKeepingExtension(result, rules.maxBytes);
}

std::filesystem::path childPath(const std::filesystem::path& root, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    throw std::invalid_argument("not a plain file name: '" + std::string(name) + "'");
  return root / std::filesystem::path(std::string(name));
}

OutputDir createOutputDirectories(const OutputDir& root, const std::vector<std::string>& folderNames) {
  OutputDir current = root;
  // Each level uses the default rules: Windows characters replaced by "_".
  for (const auto& folderName : folderNames) current = current.subfolder(sanitizeFileName(folderName));
  return current;
}

std::filesystem::path createOutputDirectories(const std::filesystem::path& root,
                                              const std::vector<std::string>& folderNames) {
  return createOutputDirectories(OutputDir::open(root), folderNames).path();
}

OutputDir createUniqueDirectory(const OutputDir& parent, const std::string& name) {
  std::string base = name;
  std::string candidate;
  for (std::uint32_t attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
    // Attempt 0 is the name itself; attempt n appends n-1, giving "name", "name0", "name1", and so
    // on.
    candidate = counterAfterName(base, "")(attempt);
    std::error_code error;
    if (auto made = parent.makeSubfolder(candidate, error)) return std::move(*made);
    if (error == std::errc::filename_too_long && base != "Unknown") {
      base = "Unknown";  // a name the file system refuses as too long gets a short one
      // Setting attempt to UINT32_MAX makes ++attempt wrap to 0, restarting the numbering with
      // "Unknown". The base != "Unknown" test makes this happen at most once; if "Unknown" is also
      // too long, the error is thrown below.
      attempt = static_cast<std::uint32_t>(-1);
      continue;
    }
    if (error != std::errc::file_exists)
      throw OutputFileError("cannot create the folder", childPath(parent.path(), candidate), error);
  }
  throw OutputFileError("no free folder name", childPath(parent.path(), candidate),
                        std::make_error_code(std::errc::file_exists));
}

std::filesystem::path createUniqueDirectory(const std::filesystem::path& parent, const std::string& name) {
  return createUniqueDirectory(OutputDir::open(parent), name).path();
}

NameCandidates counterBeforeExtension(std::string fileName, std::string extension) {
  return [fileName = std::move(fileName), extension = std::move(extension)](std::uint32_t attempt) {
    if (attempt == 0) return fileName;
    // The base drops the last four characters whatever the extension's length,
    // so "Report.html" continues as "Report.0.html".
    std::size_t cut = fileName.size();
    // Each step removes one whole UTF-8 character, skipping its continuation bytes, so
    // "Report.eml" at attempt 1 becomes "Report" + "0" + ".eml".
    for (int k = 0; k < 4 && cut > 0; ++k) {
      --cut;
      while (cut > 0 && (static_cast<unsigned char>(fileName[cut]) & 0xC0) == 0x80) --cut;
    }
    const std::string counter = std::to_string(attempt - 1);
    // The cap keeps the total within kMaxNameBytes. Example: attempt 12 with ".pdf" limits the
    // stem to 255 - 6 = 249 bytes. std::min keeps the subtraction from wrapping.
    std::string out(utf8Prefix(std::string_view(fileName).substr(0, cut),
                               kMaxNameBytes - std::min(kMaxNameBytes, counter.size() + extension.size())));
    return out + counter + extension;
  };
}

NameCandidates counterAfterName(std::string name, std::string suffix) {
  return [name = std::move(name), suffix = std::move(suffix)](std::uint32_t attempt) {
    const std::string counter = attempt == 0 ? std::string() : std::to_string(attempt - 1);
    std::string out(utf8Prefix(name, kMaxNameBytes - std::min(kMaxNameBytes, counter.size() + suffix.size())));
    return out + counter + suffix;
  };
}

NameCandidates counterBeforeName(std::string name) {
  return [name = std::move(name)](std::uint32_t attempt) {
    // Attempt 0 is already numbered, so every candidate has a counter in front: "0name", "1name",
    // and so on.
    const std::string counter = std::to_string(attempt);
    return counter + shortenKeepingExtension(name, kMaxNameBytes - counter.size());
  };
}

OutputFile createUniqueFile(const OutputDir& dir, const NameCandidates& candidates, mode_t mode) {
  std::filesystem::path path;
  for (std::uint32_t attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
    const std::string name = candidates(attempt);
    // childPath checks each candidate before creation; its invalid_argument propagates to the
    // caller. path outlives the loop so the final error can name the last candidate.
    path = childPath(dir.path(), name);
    std::error_code error;
    if (auto file = OutputFile::createExclusive(dir, name, error, mode)) return std::move(*file);
    if (error != std::errc::file_exists) throw OutputFileError("cannot create", path, error);
  }
  throw OutputFileError("no free name after " + std::to_string(kMaxUniqueAttempts) + " tries", path,
                        std::make_error_code(std::errc::file_exists));
}

OutputFile createUniqueFile(const std::filesystem::path& dir, const NameCandidates& candidates, mode_t mode) {
  return createUniqueFile(OutputDir::open(dir), candidates, mode);
}

std::string reserveUniqueFile(const OutputDir& dir, const NameCandidates& candidates) {
  auto file = createUniqueFile(dir, candidates);
  // The empty file is committed so that it stays on disk as the reservation the writer later opens
  // by name.
  file.commit();
  return file.name();
}

std::filesystem::path reserveUniqueFile(const std::filesystem::path& dir, const NameCandidates& candidates) {
  auto file = createUniqueFile(dir, candidates);
  file.commit();
  return file.path();
}

}  // namespace qm::outputs
