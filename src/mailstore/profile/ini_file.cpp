/*
 * Parses, edits and writes INI text kept as an ordered list of sections, each an ordered list of
 * key/value pairs. parse and load build an IniFile from text or a file. section and Section::set
 * add or change entries, and refuse anything that parse would read back differently. text renders
 * the sections, and saveAtomically writes that text to a temporary file that is then renamed over
 * the target. Section and key lookups compare exactly and return the first match.
 */
#include "mailstore/profile/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "mailstore/mail_store_error.h"

namespace qm::mailstore {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines parse like LF lines; "
// a=b\r" becomes "a=b".
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A string with CR or LF would split into extra lines when written, so the setters refuse it.
bool writable(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

[[noreturn]] void ioError(const std::string& what, int err) {
  throw StoreError(StoreErrorCode::Io, what + ": " + std::strerror(err));
}

}  // namespace

const std::string* IniFile::Section::find(std::string_view key) const {
  for (const auto& [k, v] : values)
    if (k == key) return &v;
  return nullptr;
}

void IniFile::Section::set(std::string_view key, std::string_view value) {
  const std::string_view k = trim(key);
  // The key is stored trimmed and must not contain '=' or start with '[', ';' or '#', since parse
  // would split it there or read the line as a header or comment.
  if (k.empty() || !writable(k) || k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';' ||
      k.front() == '#')
    throw StoreError(StoreErrorCode::InvalidArgument, "INI key cannot be written: " + std::string(key));
  // Values are stored as given, so leading or trailing blanks are refused instead of being
  // silently lost when parse trims them on reading.
  if (!writable(value) || trim(value).size() != value.size())
    throw StoreError(StoreErrorCode::InvalidArgument, "INI value cannot be written: " + std::string(value));
  // An existing key keeps its position and only its value changes; a new key goes to the end.
  for (auto& [kk, v] : values)
    if (kk == k) {
      v = value;
      return;
    }
  values.emplace_back(std::string(k), std::string(value));
}

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  Section* current = nullptr;
  std::size_t start = 0;
  // Using <= lets the text after the last newline be read; for "a=b\n" (size 4) the second pass
  // reads an empty line at 4 and ends with start at 5.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.rfind(']');
      if (close == std::string_view::npos || close == 0) {
        current = nullptr;  // a broken header: its lines are dropped
        continue;
      }
      const std::string_view name = trim(line.substr(1, close - 1));
      // A repeated header reopens the earlier section, so its keys merge into it rather than
      // making a second section of the same name.
      current = ini.find(name);
      if (!current) {
        ini.m_sections.push_back(Section{std::string(name), {}});
        current = &ini.m_sections.back();
      }
      continue;
    }
    const auto eq = line.find('=');
    // Lines with no '=' or starting with it are dropped, as is any key line while no valid header
    // is open.
    if (!current || eq == std::string_view::npos || eq == 0) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key.empty()) continue;
    // A repeated key overwrites the earlier value in place, so the last one in the file wins.
    bool replaced = false;
    for (auto& [k, v] : current->values)
      if (k == key) {
        v = value;
        replaced = true;
      }
    if (!replaced) current->values.emplace_back(std::string(key), std::string(value));
  }
  return ini;
}

IniFile IniFile::load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is saved first because filesystem::exists may change it.
    const int err = errno;
    std::error_code ec;
    // Only a path that surely does not exist gives an empty file; if existence cannot be checked,
    // the open failure is reported, with EIO when errno was 0.
    if (!std::filesystem::exists(path, ec) && !ec) return {};
    ioError("cannot read " + path.string(), err ? err : EIO);
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) ioError("cannot read " + path.string(), EIO);
  return parse(buffer.str());
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& s : m_sections) {
    // Sections are separated by one blank line; a section with no values is written as its header
    // alone.
    if (!out.empty()) out += '\n';
    out += '[' + s.name + "]\n";
    for (const auto& [k, v] : s.values) out += k + '=' + v + '\n';
  }
  return out;
}

void IniFile::saveAtomically(const std::filesystem::path& path) const {
  const auto folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) ioError("cannot create " + folder.string(), ec.value());
  }
  // The temporary name sits in the same folder, so the later rename stays within one file system;
  // mkstemp fills in the six X's of temp in place.
  std::string temp = (folder / (path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) ioError("cannot create a file beside " + path.string(), errno);
  const std::string data = text();
  // On any write failure the descriptor is closed before the partial temporary file is removed,
  // and path itself is left untouched.
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    ioError("cannot write " + path.string(), err);
  };
  if (const std::error_code err =
          writeAllAt(fd.get(), ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0))
    fail(err.value());
  if (::fsync(fd.get()) != 0) fail(errno);  // mkstemp made it 0600
  if (const int err = fd.close()) {
    ioError("cannot write " + path.string(), err);
  }
  // rename replaces path in one step; if it fails, the temporary file is removed and the old file
  // stays.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    ioError("cannot replace " + path.string(), err);
  }
}

IniFile::Section* IniFile::find(std::string_view name) {
  for (auto& s : m_sections)
    if (s.name == name) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::find(std::string_view name) const {
  for (const auto& s : m_sections)
    if (s.name == name) return &s;
  return nullptr;
}

IniFile::Section& IniFile::section(std::string_view name) {
  if (auto* s = find(name)) return *s;
  // A name with blanks at either end is refused because parse trims header names and would read it
  // back differently.
  if (name.empty() || !writable(name) || name.find(']') != std::string_view::npos || trim(name).size() != name.size())
    throw StoreError(StoreErrorCode::InvalidArgument, "INI section name cannot be written: " + std::string(name));
  m_sections.push_back(Section{std::string(name), {}});
  return m_sections.back();
}

bool IniFile::remove(std::string_view name) {
  for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
    if (it->name == name) {
      m_sections.erase(it);
      return true;
    }
  return false;
}

}  // namespace qm::mailstore
