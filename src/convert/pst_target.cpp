#include "convert/pst_target.h"

#include <sys/stat.h>

#include <system_error>

#include "base/text.h"

namespace qm::convert {

PstTarget::PstTarget(mailstore::TemporaryProfile profile, mailstore::Session session, mailstore::Store store,
                     mailstore::Folder root, mailstore::Folder deletedItems)
    : profile_(std::move(profile)),
      session_(std::move(session)),
      store_(std::move(store)),
      root_(std::move(root)),
      deletedItems_(std::move(deletedItems)) {}

// Members go in reverse order: the session logs off (completing the file),
// then the profile is removed.
PstTarget::~PstTarget() = default;

TargetFolderId PstTarget::createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) {
  try {
    if (reuseFolders_)
      if (auto existing = store_.folder(parent).findSubfolder(name)) return existing->nodeId();
    return store_.folder(parent).addSubfolder(name, containerClass).nodeId();
  } catch (const std::exception& e) {
    throw TargetError(e.what());
  }
}

void PstTarget::setFolderComment(TargetFolderId folder, std::string_view comment) {
  try {
    store_.writer().setFolderComment(mailstore::pst::FolderId{folder}, comment);
  } catch (const std::exception& e) {
    throw TargetError(e.what());
  }
}

void PstTarget::deleteFolder(TargetFolderId folder) {
  try {
    store_.folder(folder).remove();
  } catch (const std::exception& e) {
    throw TargetError(e.what());
  }
}

std::vector<TargetFolderId> PstTarget::subfolders(TargetFolderId folder) const {
  std::vector<TargetFolderId> out;
  for (const auto& f : store_.folder(folder).subfolders()) out.push_back(f.nodeId());
  return out;
}

std::string PstTarget::folderName(TargetFolderId folder) const { return store_.folder(folder).name(); }

std::size_t PstTarget::itemCount(TargetFolderId folder) const { return store_.folder(folder).itemCount(); }

void PstTarget::close() {
  const std::filesystem::path file = path();
  // Still there after the log-off (the store handle keeps it), which closes
  // the session's handles to it.
  const mailstore::pst::PstStore* written = store_.open() ? &store_.writer() : nullptr;
  std::exception_ptr failure;
  bool completed = true;
  try {
    session_.logoff();
  } catch (...) {
    failure = std::current_exception();
    completed = false;
  }
  try {
    profile_.remove();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!failure) return;
  if (completed) std::rethrow_exception(failure);
  std::string why = "cannot complete the PST file";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  // The user's store is never removed: a completion that failed before the
  // file took the new items put it back as it was.
  if (reuseFolders_) {
    if (written && written->addedToFile())
      throw TargetError(why, "the items were added to " + file.string() +
                                 ", whose allocation maps are rebuilt when it is next opened");
    throw TargetError(why, "nothing was added: " + file.string() + " is as it was");
  }
  // A store whose completion failed (a full disk) has no valid header or
  // maps and cannot be opened: the file this target created goes.
  std::error_code ec;
  const bool removed = std::filesystem::remove(file, ec);
  throw TargetError(why + (removed ? "; the unfinished file " + file.string() + " was removed" : std::string()));
}

std::unique_ptr<TargetStore> PstTargetFactory::create(const std::filesystem::path& path, const RunOptions& options) {
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) return nullptr;
  try {
    mailstore::ProfileStore service;
    service.path = path;
    service.provider = options.unicodePst ? mailstore::PstProvider::Unicode : mailstore::PstProvider::Ansi;
    service.displayName = "Quillmark";
    if (!options.unicodePst)
      service.codePage = options.ansiCodePage != 0 ? options.ansiCodePage : kDefaultLegacyCodePage;
    // From here on every failure removes the profile: the guard goes with
    // the stack, or with the target when it closes.
    mailstore::TemporaryProfile profile(registry_, service);
    mailstore::Session session(registry_);
    session.logon(profile.name());
    mailstore::Store store = session.defaultStore();
    mailstore::Folder root = store.ipmRoot();
    mailstore::Folder deleted = store.deletedItems();
    return std::make_unique<PstTarget>(std::move(profile), std::move(session), std::move(store), std::move(root),
                                       std::move(deleted));
  } catch (const mailstore::StoreError& e) {
    throw TargetError(e.what());
  }
}

namespace {

// Whether two paths name one file (the same device and inode).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::unique_ptr<TargetStore> PstAppendTargetFactory::create(const std::filesystem::path& path,
                                                            const RunOptions& options) {
  wrongPassword_ = false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    password_.wipe();
    throw TargetError("No store file " + path.string());
  }
  if (sameFile(path, options.sourcePath)) {
    password_.wipe();
    throw TargetRefused(path.string() + " is the store being saved (" + options.sourcePath.string() +
                        "): a store cannot be added to itself");
  }
  try {
    mailstore::ProfileStore service;
    service.path = path;
    service.displayName = path.stem().string();
    mailstore::TemporaryProfile profile(registry_, service);
    mailstore::Session session(registry_);
    session.logon(profile.name(), password_.view());
    password_.wipe();
    mailstore::Store store = session.defaultStore();
    mailstore::Folder root = store.ipmRoot();
    mailstore::Folder deleted = store.deletedItems();
    auto target = std::make_unique<PstTarget>(std::move(profile), std::move(session), std::move(store),
                                              std::move(root), std::move(deleted));
    target->reuseExistingFolders();
    return target;
  } catch (const mailstore::StoreError& e) {
    password_.wipe();
    wrongPassword_ = e.code() == mailstore::StoreErrorCode::WrongPassword;
    if (wrongPassword_) throw TargetError(e.what());
    throw TargetRefused(e.what());
  }
}

}  // namespace qm::convert
