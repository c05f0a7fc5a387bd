// PST files as save targets: a new store the target creates, or an existing
// one it adds to.  The target drives the PST writer itself; it writes nothing
// but its file (and the writer's scratch file beside it).
#pragma once

#include <memory>
#include <optional>

#include "convert/target.h"
#include "mailstore/pst/pst_store.h"
#include "mailstore/remote/secret.h"

namespace qm::convert {

// The save knows a PST target's folders by number, as it knows an IMAP
// target's; for a PST the number is the folder's node id (32 bits in every
// layout).  These two are the only places the two forms meet.
mailstore::pst::FolderId pstFolderOf(TargetFolderId folder);
TargetFolderId targetFolderOf(mailstore::pst::FolderId folder);

class PstTarget final : public TargetStore {
 public:
  explicit PstTarget(std::unique_ptr<mailstore::pst::PstStore> store);
  // A new file is completed when close() was not called (a target dropped
  // after a failed run); a failure then is not reported.  An existing store
  // dropped so stays as it was.
  ~PstTarget() override;

  std::filesystem::path path() const override { return m_store->path(); }
  TargetFolderId ipmRoot() const override { return targetFolderOf(m_store->ipmSubtree()); }
  TargetFolderId deletedItems() const override { return targetFolderOf(m_store->deletedItems()); }
  TargetFolderId createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) override;
  void setFolderComment(TargetFolderId folder, std::string_view comment) override;
  std::vector<TargetFolderId> subfolders(TargetFolderId folder) const override;
  std::string folderName(TargetFolderId folder) const override;
  std::size_t itemCount(TargetFolderId folder) const override;
  void deleteFolder(TargetFolderId folder) override;
  std::uint64_t committedSize() const override { return m_store->committedSize(); }
  std::uint64_t committedSizeWith(std::uint64_t bytes) const override { return m_store->committedSizeWith(bytes); }
  std::uint64_t charactersReplaced() const override { return m_store->charactersReplaced(); }
  // Completes the file.  A new file that could not be completed is removed,
  // and TargetError says so; an existing store is never removed: one whose
  // completion failed is as it was before the run (TargetError says which
  // it is).
  void close() override;
  // An existing store goes back to what it was before the run, and
  // TargetError says so; a new file is completed (close()).
  void abandon(const std::string& why) override;
  bool leftAsItWas() const override { return m_reuseFolders && m_closing && !m_store->addedToFile(); }
  mailstore::pst::PstStore* pstStore() override { return m_store.get(); }

  // A target adding to an existing store: createFolder() takes a subfolder
  // of the same name (case of ASCII letters aside) that is already there
  // instead of making a second one, and the file is the user's (close()
  // never removes it).
  void reuseExistingFolders() { m_reuseFolders = true; }

 private:
  // The writer while the store is open; throws TargetError once closed.
  mailstore::pst::PstStore& writer();
  // Throws TargetError when the store has no such folder.
  void checkFolder(TargetFolderId folder) const;

  std::unique_ptr<mailstore::pst::PstStore> m_store;
  bool m_closing = false;  // close() was called: the destructor leaves the file alone
  bool m_reuseFolders = false;
};

// Creates PST files: Unicode or ANSI as the request says; a path that
// exists is refused (nullptr), the file is created exclusively.  Set-up
// failures throw TargetError.
class PstTargetFactory final : public TargetFactory {
 public:
  std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const SaveRequest& options) override;
};

// Adds to an existing PST (ExistingPst): the store at `path` is opened for
// adding, its password checked against the
// store's own (PidTagPstPassword), and the source's folders are found by
// their name path below the top of the user's folders or created there.
// The source store itself (the same file under any name: a symbolic or hard
// link) is refused before anything is opened.  A wrong password throws
// TargetError; a store the writer refuses (not a store, damaged, in use by
// another program) throws TargetRefused.  Either leaves the file as it was.
// The password is held until the target is made, then wiped.
class PstAppendTargetFactory final : public TargetFactory {
 public:
  explicit PstAppendTargetFactory(mailstore::remote::Secret password = {}) : m_password(std::move(password)) {}

  std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const SaveRequest& options) override;
  // Whether the last failure was a wrong password.
  bool wrongPassword() const { return m_wrongPassword; }

 private:
  mailstore::remote::Secret m_password;
  bool m_wrongPassword = false;
};

}  // namespace qm::convert
