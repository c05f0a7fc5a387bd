// New PST files as save targets.  A target is made the way a mail client
// makes a new personal store: a temporary profile with one PST service
// (Unicode or ANSI), a session logged on to it, its default store, the top
// of the user's folders and "Deleted Items".  The profile is removed again
// when the target closes, and also when the set-up fails or the target is
// dropped after a failed run.
#pragma once

#include <memory>
#include <optional>

#include "convert/target.h"
#include "mailstore/profile/profile_registry.h"
#include "mailstore/remote/secret.h"
#include "mailstore/session/session.h"

namespace qm::convert {

class PstTarget final : public TargetStore {
 public:
  PstTarget(mailstore::TemporaryProfile profile, mailstore::Session session, mailstore::Store store,
            mailstore::Folder root, mailstore::Folder deletedItems);
  ~PstTarget() override;

  mailstore::Store& sessionStore() { return store_; }
  const std::string& profileName() const { return profile_.name(); }

  std::filesystem::path path() const override { return store_.filePath(); }
  TargetFolderId ipmRoot() const override { return root_.nodeId(); }
  TargetFolderId deletedItems() const override { return deletedItems_.nodeId(); }
  TargetFolderId createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) override;
  void setFolderComment(TargetFolderId folder, std::string_view comment) override;
  std::vector<TargetFolderId> subfolders(TargetFolderId folder) const override;
  std::string folderName(TargetFolderId folder) const override;
  std::size_t itemCount(TargetFolderId folder) const override;
  void deleteFolder(TargetFolderId folder) override;
  std::uint64_t committedSize() const override { return store_.committedSize(); }
  std::uint64_t committedSizeWith(std::uint64_t bytes) const override { return store_.writer().committedSizeWith(bytes); }
  std::uint64_t charactersReplaced() const override { return store_.writer().charactersReplaced(); }
  // Logs the session off (which completes the file) and removes the
  // temporary profile; the profile goes even when the log-off fails.  A new
  // file that could not be completed is removed, and TargetError says so;
  // an existing store is never removed: one whose completion failed is as
  // it was before the run (TargetError says which it is).
  void close() override;
  mailstore::pst::PstStore* pstStore() override { return &store_.writer(); }

  // A target adding to an existing store: createFolder() takes a subfolder
  // of the same name that is already there instead of making a second one,
  // and the file is the user's (close() never removes it).
  void reuseExistingFolders() { reuseFolders_ = true; }

 private:
  mailstore::TemporaryProfile profile_;
  mailstore::Session session_;
  mailstore::Store store_;
  mailstore::Folder root_;
  mailstore::Folder deletedItems_;
  bool reuseFolders_ = false;
};

// Creates PST files: Unicode or ANSI as the run options say; a path that
// exists is refused (nullptr), the file is created exclusively.  Set-up
// failures throw TargetError after the temporary profile is removed.
class PstTargetFactory final : public TargetFactory {
 public:
  // Temporary profiles in the user's profile registry.
  PstTargetFactory() = default;
  explicit PstTargetFactory(mailstore::ProfileRegistry registry) : registry_(std::move(registry)) {}

  std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const RunOptions& options) override;
  const mailstore::ProfileRegistry& registry() const { return registry_; }

 private:
  mailstore::ProfileRegistry registry_;
};

// Adds to an existing PST (save type 18): the store at `path` is opened for
// adding through a temporary profile, its password checked against the
// store's own (PidTagPstPassword), and the source's folders are found by
// their name path below the top of the user's folders or created there.
// The source store itself (the same file under any name: a symbolic or hard
// link) is refused before anything is opened.  A wrong password throws
// TargetError; a store the writer refuses (not a store, damaged, in use by
// another program) throws TargetRefused.  Either leaves the file as it was.
// The password is held until the target is made, then wiped.
class PstAppendTargetFactory final : public TargetFactory {
 public:
  explicit PstAppendTargetFactory(mailstore::remote::Secret password = {},
                                  mailstore::ProfileRegistry registry = mailstore::ProfileRegistry())
      : password_(std::move(password)), registry_(std::move(registry)) {}

  std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const RunOptions& options) override;
  // Whether the last failure was a wrong password.
  bool wrongPassword() const { return wrongPassword_; }

 private:
  mailstore::remote::Secret password_;
  mailstore::ProfileRegistry registry_;
  bool wrongPassword_ = false;
};

}  // namespace qm::convert
