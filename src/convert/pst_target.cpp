#include "convert/pst_target.h"

#include <sys/stat.h>

#include <new>
#include <stdexcept>
#include <system_error>

#include "base/crc.h"
#include "base/error.h"
#include "base/text.h"
#include "mailstore/mail_store_error.h"

namespace qm::convert {

namespace fs = std::filesystem;
using mailstore::StoreError;
using mailstore::StoreErrorCode;

namespace {

FailureScope scopeOf(const std::exception& e) { return targetUnusable(e) ? FailureScope::Target : FailureScope::Step; }

// The failure being handled as a StoreError: its code says what kind of
// failure it is (a full store, a file that is no store, a disk that refused),
// its text leads with that kind, and its scope is the one of the failure (a
// full disk leaves the store unusable, a value it cannot hold fails one
// step).  Allocation failures pass through.
[[noreturn]] void rethrowAsStoreError() {
  try {
    throw;
  } catch (const StoreError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const mailstore::pst::StoreFullError& e) {
    throw StoreError(StoreErrorCode::StoreFull, e.what(), e.scope());
  } catch (const mailstore::pst::StoreFormatError& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what(), e.scope());
  } catch (const mailstore::pst::PstError& e) {
    throw StoreError(StoreErrorCode::Io, e.what(), e.scope());
  } catch (const mailstore::PropertyError& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what(), e.scope());
  } catch (const mailstore::UsageError& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what(), e.scope());
  } catch (const std::filesystem::filesystem_error& e) {
    throw StoreError(StoreErrorCode::Io, e.what(), scopeOf(e));
  } catch (const std::system_error& e) {
    throw StoreError(StoreErrorCode::Io, e.what(), scopeOf(e));
  } catch (const std::invalid_argument& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what());
  } catch (const std::out_of_range& e) {
    throw StoreError(StoreErrorCode::NotFound, e.what());
  } catch (const std::exception& e) {
    throw StoreError(StoreErrorCode::Io, e.what(), scopeOf(e));
  } catch (...) {
    throw StoreError(StoreErrorCode::Io, "unknown failure");
  }
}

// Runs `f`; any failure but an allocation failure is a TargetError with the
// StoreError text and the scope of the failure it stands for.
template <typename F>
decltype(auto) asTargetError(F&& f) {
  try {
    try {
      return f();
    } catch (...) {
      rethrowAsStoreError();
    }
  } catch (const StoreError& e) {
    throw TargetError(e.what(), e.scope());
  }
}

// What became of an existing store that took nothing of the run.
std::string unchangedState(const fs::path& file) { return "nothing was added: " + file.string() + " is as it was"; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Whether two paths name one file (the same device and inode).
bool sameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// PidTagPstPassword holds the [MS-PST] CRC-32 of the password's bytes; a
// store without one takes any password.
bool passwordMatches(const mailstore::pst::PstStore& store, std::string_view password) {
  const auto crc = store.passwordCrc();
  return !crc || *crc == computeCrc(ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

}  // namespace

mailstore::pst::FolderId pstFolderOf(TargetFolderId folder) {
  return mailstore::pst::FolderId{mailstore::pst::NodeId{folder}};
}

TargetFolderId targetFolderOf(mailstore::pst::FolderId folder) {
  return static_cast<TargetFolderId>(folder.nid.value());
}

PstTarget::PstTarget(std::unique_ptr<mailstore::pst::PstStore> store) : m_store(std::move(store)) {}

PstTarget::~PstTarget() {
  // An existing store is put back by its writer.
  if (m_closing || m_reuseFolders) return;
  try {
    m_store->close();
  } catch (...) {
    // A new store that could not be completed stays marked as not closed;
    // an existing one stays as it was.
  }
}

mailstore::pst::PstStore& PstTarget::writer() {
  if (m_closing || m_store->closed())
    throw TargetError(
        StoreError(StoreErrorCode::InvalidArgument, "the store " + m_store->path().string() + " is closed").what());
  return *m_store;
}

void PstTarget::checkFolder(TargetFolderId folder) const {
  try {
    m_store->folderName(pstFolderOf(folder));
  } catch (const mailstore::UsageError&) {
    throw TargetError(
        StoreError(StoreErrorCode::NotFound, "no folder " + std::to_string(folder) + " in " + m_store->path().string())
            .what());
  }
}

TargetFolderId PstTarget::createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) {
  checkFolder(parent);
  return asTargetError([&] {
    const mailstore::pst::FolderId at = pstFolderOf(parent);
    if (m_reuseFolders)
      for (const auto child : m_store->subfolders(at))
        if (sameName(m_store->folderName(child), name)) return targetFolderOf(child);
    if (name.empty()) throw StoreError(StoreErrorCode::InvalidArgument, "a folder needs a name");
    return targetFolderOf(writer().createFolder(at, name, containerClass));
  });
}

void PstTarget::setFolderComment(TargetFolderId folder, std::string_view comment) {
  asTargetError([&] { writer().setFolderComment(pstFolderOf(folder), comment); });
}

void PstTarget::deleteFolder(TargetFolderId folder) {
  checkFolder(folder);
  asTargetError([&] { writer().deleteFolder(pstFolderOf(folder)); });
}

std::vector<TargetFolderId> PstTarget::subfolders(TargetFolderId folder) const {
  checkFolder(folder);
  std::vector<TargetFolderId> out;
  for (const auto child : m_store->subfolders(pstFolderOf(folder))) out.push_back(targetFolderOf(child));
  return out;
}

std::string PstTarget::folderName(TargetFolderId folder) const {
  checkFolder(folder);
  return m_store->folderName(pstFolderOf(folder));
}

std::size_t PstTarget::itemCount(TargetFolderId folder) const {
  checkFolder(folder);
  return m_store->messageCount(pstFolderOf(folder));
}

void PstTarget::close() {
  if (m_closing) return;
  m_closing = true;
  const fs::path file = path();
  std::string why;
  try {
    try {
      m_store->close();
      return;
    } catch (...) {
      rethrowAsStoreError();
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  // The user's store is never removed: a completion that failed before the
  // file took the new items put it back as it was.
  if (m_reuseFolders) {
    if (m_store->addedToFile())
      throw TargetError(why, "the items were added to " + file.string() +
                                 ", whose allocation maps are rebuilt when it is next opened");
    throw TargetError(why, unchangedState(file));
  }
  // A store whose completion failed (a full disk) has no valid header or
  // maps and cannot be opened: the file this target created goes.
  std::error_code ec;
  const bool removed = fs::remove(file, ec);
  throw TargetError(why + (removed ? "; the unfinished file " + file.string() + " was removed" : std::string()));
}

void PstTarget::abandon(const std::string& why) {
  if (!m_reuseFolders) return close();
  if (m_closing) return;
  m_closing = true;
  m_store->abandon();
  throw TargetError(why, unchangedState(path()));
}

std::unique_ptr<TargetStore> PstTargetFactory::create(const fs::path& path, const SaveRequest& options) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return nullptr;
  return asTargetError([&] {
    if (path.has_parent_path() && !fs::is_directory(path.parent_path(), ec))
      throw StoreError(StoreErrorCode::NotFound, "no folder " + path.parent_path().string());
    mailstore::pst::PstStoreOptions store;
    store.ndb.layout = options.layout;
    store.ndb.encoding = store::Encoding::Permute;
    store.displayName = "Quillmark";
    if (options.layout == store::LayoutKind::Ansi)
      store.codePage = options.ansiCodePage != 0 ? options.ansiCodePage : kDefaultLegacyCodePage;
    return std::make_unique<PstTarget>(mailstore::pst::PstStore::create(path, store));
  });
}

std::unique_ptr<TargetStore> PstAppendTargetFactory::create(const fs::path& path, const SaveRequest& options) {
  m_wrongPassword = false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    m_password.wipe();
    throw TargetError("No store file " + path.string());
  }
  if (sameFile(path, options.source.path)) {
    m_password.wipe();
    throw TargetRefused(path.string() + " is the store being saved (" + options.source.path.string() +
                        "): a store cannot be added to itself");
  }
  try {
    try {
      // A store dropped unclosed (a wrong password) stays as it was.
      auto store = mailstore::pst::PstStore::open(path);
      const bool matches = passwordMatches(*store, m_password.view());
      m_password.wipe();
      if (!matches)
        throw StoreError(StoreErrorCode::WrongPassword, "the password of " + path.string() + " does not match");
      auto target = std::make_unique<PstTarget>(std::move(store));
      target->reuseExistingFolders();
      return target;
    } catch (...) {
      m_password.wipe();
      rethrowAsStoreError();
    }
  } catch (const StoreError& e) {
    m_wrongPassword = e.code() == StoreErrorCode::WrongPassword;
    if (m_wrongPassword) throw TargetError(e.what());
    throw TargetRefused(e.what());
  }
}

}  // namespace qm::convert
