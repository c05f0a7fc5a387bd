/*
 * Keeps named profiles in an INI file, one section per profile, with each store's fields as keys
 * "storeN.field" numbered from 1. Reads load the file without locking and rely on saveAtomically's
 * rename to see a whole file. Every change takes an exclusive flock on a sibling ".lock" file,
 * then loads, edits and saves the whole file while holding it, so concurrent writers cannot lose
 * each other's changes. Profile names match ignoring ASCII case, while IniFile itself compares
 * exactly.
 */
#include "mailstore/profile/profile_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/crc.h"
#include "base/unique_fd.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/profile/ini_file.h"

namespace qm::mailstore {

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded for ASCII only: "Work" and "WORK" match, but non-ASCII bytes must be identical.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string storeKey(std::size_t index, const char* field) { return "store" + std::to_string(index) + "." + field; }

std::optional<PstProvider> providerOf(std::string_view text) {
  if (text == "Unicode") return PstProvider::Unicode;
  if (text == "ANSI") return PstProvider::Ansi;
  return std::nullopt;
}

Profile profileOf(const IniFile::Section& section) {
  Profile p{section.name, {}};
  // Stores are read in order until the first missing storeN.path, so a gap ends the list; with
  // store1 and store3 present, only store1 is returned.
  for (std::size_t i = 1;; ++i) {
    const std::string* path = section.find(storeKey(i, "path"));
    if (!path) break;
    ProfileStore s;
    s.path = *path;
    if (const auto* provider = section.find(storeKey(i, "provider")))
      s.provider = providerOf(*provider).value_or(PstProvider::Unicode);
    if (const auto* name = section.find(storeKey(i, "displayName"))) s.displayName = *name;
    if (const auto* cp = section.find(storeKey(i, "codePage")))
      s.codePage = static_cast<std::uint32_t>(std::strtoul(cp->c_str(), nullptr, 10));
    if (const auto* crc = section.find(storeKey(i, "passwordCrc")); crc && !crc->empty()) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(crc->c_str(), &end, 16);
      // The CRC is kept only when the whole text is hex; "1A2B3C4D" gives 0x1A2B3C4D, while
      // "1A2Bz" leaves it unset.
      if (end && *end == '\0') s.passwordCrc = static_cast<std::uint32_t>(v);
    }
    p.stores.push_back(std::move(s));
  }
  return p;
}

const IniFile::Section* findProfile(const IniFile& ini, std::string_view name) {
  for (const auto& s : ini.sections())
    if (sameName(s.name, name)) return &s;
  return nullptr;
}

void addProfile(IniFile& ini, std::string_view name, const ProfileStore& pst) {
  if (pst.path.empty()) throw StoreError(StoreErrorCode::InvalidArgument, "a PST service needs a file path");
  // Uniqueness is checked ignoring case, which ini.section would not do because it matches
  // exactly.
  if (findProfile(ini, name))
    throw StoreError(StoreErrorCode::InvalidArgument, "a profile named \"" + std::string(name) + "\" exists");
  IniFile::Section& s = ini.section(name);
  // set throws on a key or value it cannot write, such as a display name with a line break; the
  // half-built section is then removed and the exception passes on, so nothing is saved.
  try {
    s.set(storeKey(1, "path"), pst.path.string());
    s.set(storeKey(1, "provider"), pst.provider == PstProvider::Unicode ? "Unicode" : "ANSI");
    s.set(storeKey(1, "service"), serviceNameOf(pst.provider));
    s.set(storeKey(1, "displayName"), pst.displayName);
    if (pst.codePage != 0) s.set(storeKey(1, "codePage"), std::to_string(pst.codePage));
    if (pst.passwordCrc) {
      char hex[9];
      // Eight uppercase hex digits plus the terminator fill the nine-byte buffer, and profileOf
      // reads them back in base 16.
      std::snprintf(hex, sizeof hex, "%08X", *pst.passwordCrc);
      s.set(storeKey(1, "passwordCrc"), hex);
    }
  } catch (...) {
    ini.remove(name);
    throw;
  }
}

// An exclusive lock on the registry for one read-modify-write.
class RegistryLock {
 public:
  // The lock lives in its own file because saveAtomically replaces the registry by rename; a lock
  // on the registry itself would stay on the replaced file.
  explicit RegistryLock(const fs::path& file) {
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    const fs::path lock = file.string() + ".lock";
    m_fd.reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_fd) throw StoreError(StoreErrorCode::Io, "cannot lock " + file.string() + ": " + std::strerror(errno));
    // flock blocks until other holders release it, and an interrupted wait is retried. The lock
    // lasts until m_fd is closed when the object is destroyed.
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw StoreError(StoreErrorCode::Io, "cannot lock " + file.string() + ": " + std::strerror(err));
    }
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  UniqueFd m_fd;
};

}  // namespace

std::string_view serviceNameOf(PstProvider provider) {
  return provider == PstProvider::Unicode ? "MSUPST MS" : "MSPST MS";
}

std::uint32_t passwordCrcOf(std::string_view password) {
  return computeCrc(ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

ProfileRegistry::ProfileRegistry() : m_file(defaultFile()) {}
ProfileRegistry::ProfileRegistry(fs::path file) : m_file(std::move(file)) {}

fs::path ProfileRegistry::defaultFile() {
  fs::path base;
  // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME/.config is used, and
  // the temporary directory when HOME is unset or empty.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    base = fs::temp_directory_path();
  }
  return base / "quillmark" / "profiles.ini";
}

std::vector<Profile> ProfileRegistry::profiles() const {
  std::vector<Profile> out;
  const IniFile ini = IniFile::load(m_file);
  for (const auto& s : ini.sections()) out.push_back(profileOf(s));
  return out;
}

std::optional<Profile> ProfileRegistry::find(std::string_view name) const {
  const IniFile ini = IniFile::load(m_file);
  if (const auto* s = findProfile(ini, name)) return profileOf(*s);
  return std::nullopt;
}

void ProfileRegistry::createProfile(std::string_view name, const ProfileStore& pst) {
  RegistryLock lock(m_file);
  IniFile ini = IniFile::load(m_file);
  addProfile(ini, name, pst);
  ini.saveAtomically(m_file);
}

std::string ProfileRegistry::createProfileWithFreeName(std::string_view base, const ProfileStore& pst) {
  RegistryLock lock(m_file);
  IniFile ini = IniFile::load(m_file);
  std::vector<std::string> names;
  for (const auto& s : ini.sections()) names.push_back(s.name);
  // The name is picked while the lock is held, so a concurrent caller cannot choose the same one.
  std::string name = freeName(base, names);
  addProfile(ini, name, pst);
  ini.saveAtomically(m_file);
  return name;
}

bool ProfileRegistry::removeProfile(std::string_view name) {
  RegistryLock lock(m_file);
  IniFile ini = IniFile::load(m_file);
  const auto* s = findProfile(ini, name);
  if (!s) return false;
  // The section is removed by its stored spelling because IniFile::remove compares exactly, and
  // through a copy because s points into the vector being erased.
  ini.remove(std::string(s->name));
  ini.saveAtomically(m_file);
  return true;
}

// Tries "base 0", "base 1" and so on, and returns the first candidate that matches no name
// ignoring case; base "Mail" with names {"mail 0"} gives "Mail 1".
std::string ProfileRegistry::freeName(std::string_view base, const std::vector<std::string>& names) {
  // At most names.size() candidates are taken, so the loop ends.
  for (std::size_t n = 0;; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    bool taken = false;
    for (const auto& name : names) taken = taken || sameName(name, candidate);
    if (!taken) return candidate;
  }
}

}  // namespace qm::mailstore
