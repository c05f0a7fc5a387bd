// Mail profiles: named lists of PST stores (the user's existing stores a
// save can add to), kept in one INI file in the user's configuration folder
// ($XDG_CONFIG_HOME/quillmark/profiles.ini, else ~/.config/quillmark/...).
//
// Every change is a read-modify-write of the whole file under an exclusive
// lock (a lock file beside it), and the file is replaced atomically, so two
// programs that add profiles at the same time never lose one or take the
// same name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::mailstore {

enum class PstProvider { Unicode, Ansi };

// "MSUPST MS" for Unicode stores, "MSPST MS" for ANSI ones.
std::string_view serviceNameOf(PstProvider provider);

// One personal-store service of a profile.
struct ProfileStore {
  std::filesystem::path path;  // the PST file to create or open
  PstProvider provider = PstProvider::Unicode;
  std::string displayName = "Quillmark";  // the store's display name
  // Set for a store protected by a password: the [MS-PST] CRC-32 of the
  // password's bytes, as PidTagPstPassword holds it.  The password itself is
  // never kept.
  std::optional<std::uint32_t> passwordCrc;
  // The code page of an ANSI store's 8-bit texts; 0 for the default (1252).
  std::uint32_t codePage = 0;
  friend bool operator==(const ProfileStore&, const ProfileStore&) = default;
};

struct Profile {
  std::string name;
  std::vector<ProfileStore> stores;
};

// The CRC a store marked with `password` holds.
std::uint32_t passwordCrcOf(std::string_view password);

class ProfileRegistry {
 public:
  // The registry of the user's configuration folder.
  ProfileRegistry();
  // A registry kept in `file` (tests, other configurations).
  explicit ProfileRegistry(std::filesystem::path file);

  static std::filesystem::path defaultFile();
  const std::filesystem::path& file() const { return m_file; }

  // All profiles, in file order.  Throws StoreError (Io).
  std::vector<Profile> profiles() const;
  // Profile names match without regard to the case of ASCII letters.
  std::optional<Profile> find(std::string_view name) const;

  // Adds a profile with one PST service.  Throws StoreError: InvalidArgument
  // when a profile of that name exists or the name or path cannot be kept,
  // Io when the file cannot be written.
  void createProfile(std::string_view name, const ProfileStore& pst);
  // Adds a profile named "<base> <n>" for the first n = 0, 1, 2 ... that no
  // profile has (case aside), decided and written under one lock; returns
  // the name.
  std::string createProfileWithFreeName(std::string_view base, const ProfileStore& pst);
  // Removes the profile; false when there is none of that name.
  bool removeProfile(std::string_view name);

  // The first free "<base> <n>" among `names` (case of ASCII letters aside).
  static std::string freeName(std::string_view base, const std::vector<std::string>& names);

 private:
  std::filesystem::path m_file;
};

}  // namespace qm::mailstore
