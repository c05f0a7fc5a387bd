/*
 * Keeps the stores of one logged-on profile, plus any store files opened by path, as shared
 * StoreState objects. Store, Folder and Message handles share these objects. Logon checks every
 * password from the registry before it touches any file, then opens or creates each store, and
 * removes the new files again if any step fails. Lookups by entry id search the stores in the
 * order they were added. logoff closes every open store, and the destructor and move assignment
 * call it while swallowing its errors.
 */
#include "mailstore/session/session.h"

#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/session_state.h"

namespace qm::mailstore {

using session_detail::guarded;
using session_detail::StoreState;
namespace fs = std::filesystem;

namespace {

// When either path cannot be made canonical, both are compared lexically, so a broken path still
// matches a textually equal one.
bool samePath(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const fs::path ca = fs::weakly_canonical(a, ec1);
  const fs::path cb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a.lexically_normal() == b.lexically_normal();
  return ca == cb;
}

void checkPassword(const std::optional<std::uint32_t>& crc, std::string_view password, const fs::path& path) {
  // With no CRC stored, any password passes, including an empty one.
  if (crc && *crc != passwordCrcOf(password))
    throw StoreError(StoreErrorCode::WrongPassword, "the password of " + path.string() + " does not match");
}

// An existing store file opened for adding to it, its own password checked.
std::shared_ptr<StoreState> openExisting(const fs::path& path, std::uint32_t codePage, std::string_view password) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw StoreError(StoreErrorCode::InvalidArgument, path.string() + " is not a store file");
  pst::PstStoreOpenOptions options;
  if (codePage != 0) options.codePage = codePage;
  auto state = std::make_shared<StoreState>();
  state->pst = pst::PstStore::open(path, options);
  // A store dropped unclosed, or whose close fails, goes back to what it was.
  checkPassword(state->pst->passwordCrc(), password, path);
  state->path = path;
  state->names = std::make_shared<session_detail::NameTable>(state->pst.get());
  state->passwordCrc = state->pst->passwordCrc();
  state->created = false;
  return state;
}

}  // namespace

Session::Session(ProfileRegistry registry) : m_registry(std::move(registry)) {}

Session::~Session() {
  // Destructors must not throw, so a close failure is swallowed here.
  try {
    logoff();
  } catch (...) {
    // A store that could not be completed stays marked as not closed.
  }
}

Session::Session(Session&& other) noexcept
    : m_registry(std::move(other.m_registry)),
      m_profile(std::move(other.m_profile)),
      m_loggedOn(other.m_loggedOn),
      m_stores(std::move(other.m_stores)) {
  // The moved-from session is emptied so that its destructor does not close stores it no longer
  // owns.
  other.m_loggedOn = false;
  other.m_stores.clear();
}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    try {
      // This session's own stores are closed before they are replaced. A close error is dropped
      // because the operator is noexcept.
      logoff();
    } catch (...) {
    }
    m_registry = std::move(other.m_registry);
    m_profile = std::move(other.m_profile);
    m_loggedOn = other.m_loggedOn;
    m_stores = std::move(other.m_stores);
    other.m_loggedOn = false;
    other.m_stores.clear();
  }
  return *this;
}


std::shared_ptr<StoreState> Session::openStoreState(const ProfileStore& service, std::string_view password) {
  std::error_code ec;
  // A path that exists in any form, including a dangling symlink, is opened as existing.
  // openExisting then rejects anything that is not a regular file.
  if (fs::symlink_status(service.path, ec).type() != fs::file_type::not_found) {
    auto state = openExisting(service.path, service.codePage, password);
    // A password the registry keeps for the service replaces the file's own for later openStore
    // checks.
    if (service.passwordCrc) state->passwordCrc = service.passwordCrc;
    return state;
  }
  if (service.path.has_parent_path() && !fs::is_directory(service.path.parent_path(), ec))
    throw StoreError(StoreErrorCode::NotFound, "no folder " + service.path.parent_path().string());
  pst::PstStoreOptions options;
  options.ndb.layout = service.provider == PstProvider::Unicode ? store::LayoutKind::Unicode : store::LayoutKind::Ansi;
  options.ndb.encoding = store::Encoding::Permute;
  options.displayName = service.displayName;
  if (service.codePage != 0) options.codePage = service.codePage;
  auto state = std::make_shared<StoreState>();
  state->pst = pst::PstStore::create(service.path, options);
  state->path = service.path;
  state->names = std::make_shared<session_detail::NameTable>(state->pst.get());
  // created keeps its default of true, so a failed logon removes this new file.
  state->passwordCrc = service.passwordCrc;
  return state;
}

void Session::logon(std::string_view profileName, std::string_view password) {
  guarded([&] {
    if (m_loggedOn) throw StoreError(StoreErrorCode::InvalidArgument, "the session is already logged on");
    const auto profile = m_registry.find(profileName);
    if (!profile) throw StoreError(StoreErrorCode::NotFound, "no profile \"" + std::string(profileName) + "\"");
    // Every registry password is checked first, so a wrong password creates or opens no file. The
    // same password is used for every service.
    for (const auto& service : profile->stores) checkPassword(service.passwordCrc, password, service.path);
    std::vector<std::shared_ptr<StoreState>> opened;
    try {
      for (const auto& service : profile->stores) opened.push_back(openStoreState(service, password));
    } catch (...) {
      // Stores made by this failed logon are not left behind half made;
      // stores that existed are left as they were.
      for (auto& s : opened) {
        s->open = false;
        s->pst.reset();
        std::error_code ec;
        // Only files this logon created are deleted. Existing stores are dropped without close, so
        // they are not written.
        if (s->created) fs::remove(s->path, ec);
      }
      throw;
    }
    m_stores = std::move(opened);
    m_profile = profile->name;
    m_loggedOn = true;
  });
}

bool Session::loggedOn() const { return m_loggedOn; }

Store Session::openStore(const fs::path& path, std::string_view password) {
  return guarded([&] {
    // A store already in the session is reused, but its password is still checked.
    for (const auto& s : m_stores)
      if (samePath(s->path, path)) {
        checkPassword(s->passwordCrc, password, path);
        return Store(s);
      }
    for (const auto& profile : m_registry.profiles())
      for (const auto& service : profile.stores)
        if (samePath(service.path, path)) checkPassword(service.passwordCrc, password, path);
    std::error_code ec;
    if (!fs::exists(path, ec)) throw StoreError(StoreErrorCode::NotFound, "no store " + path.string());
    // A code page of 0 leaves the file's own code page in use.
    auto state = openExisting(path, 0, password);
    // The store joins the session, so logoff closes it. When it is the first store, defaultStore
    // returns it.
    m_stores.push_back(state);
    return Store(state);
  });
}

Store Session::defaultStore() const {
  if (m_stores.empty()) throw StoreError(StoreErrorCode::NotFound, "the session has no store");
  return Store(m_stores.front());
}

std::vector<Store> Session::stores() const {
  std::vector<Store> out;
  for (const auto& s : m_stores) out.emplace_back(s);
  return out;
}

Folder Session::folderFromEntryId(ByteView entryId) const {
  for (const auto& s : m_stores)
    if (auto id = s->reader().folderFromEntryId(entryId)) return Folder(s, *id);
  throw StoreError(StoreErrorCode::NotFound, "no folder with that entry id");
}

Message Session::messageFromEntryId(ByteView entryId) const {
  for (const auto& s : m_stores)
    if (auto id = s->reader().messageFromEntryId(entryId)) {
      // Reading goes through writer(), so this throws once the store is closed.
      auto content = guarded([&] { return s->writer().readMessage(*id); });
      if (!content) throw StoreError(StoreErrorCode::Io, "the message cannot be read back from " + s->path.string());
      auto state = std::make_shared<session_detail::MessageState>();
      state->store = s;
      state->names = s->names;
      state->saved = *id;
      // Marked reopened so that editable() refuses any change, which makes the message read-only.
      state->reopened = true;
      state->own = std::move(*content);
      state->data = &state->own;
      return Message(state);
    }
  throw StoreError(StoreErrorCode::NotFound, "no message with that entry id");
}

Message Session::newFileMessage(std::string_view messageClass) const {
  auto state = std::make_shared<session_detail::MessageState>();
  // A name table with no store numbers named properties from 0x8000 for this message alone.
  state->names = std::make_shared<session_detail::NameTable>();
  state->own.properties.setString(tags::PidTagMessageClass,
                                  messageClass.empty() ? std::string("IPM.Note") : std::string(messageClass));
  return Message(state);
}

void Session::logoff() {
  std::exception_ptr first;
  for (auto& s : m_stores) {
    if (!s->open) continue;
    // The store is marked closed before close(), so a failed close is not tried again and the
    // other stores are still closed.
    s->open = false;
    try {
      s->pst->close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // The session state is cleared even when a close failed, before the first error is rethrown.
  m_stores.clear();
  m_loggedOn = false;
  m_profile.clear();
  if (first) {
    try {
      std::rethrow_exception(first);
    } catch (...) {
      session_detail::rethrowAsStoreError();
    }
  }
}

}  // namespace qm::mailstore
