// A mail session: logs on to a profile of the registry (which creates the
// profile's PST stores), reaches stores, folders and messages, and makes
// file-backed messages for save-as files.
//
// Log-off closes every store of the session (writes its folders and B-trees);
// the destructor logs off.  Every failure is a StoreError with a code.  A
// session and its handles belong to one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/mail_store_error.h"
#include "mailstore/profile/profile_registry.h"
#include "mailstore/session/attachments.h"
#include "mailstore/session/folder.h"
#include "mailstore/session/message.h"
#include "mailstore/session/recipients.h"
#include "mailstore/session/store.h"

namespace qm::mailstore {

class Session {
 public:
  explicit Session(ProfileRegistry registry = ProfileRegistry());
  ~Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Logs on to a profile: each of its PST services gets its store, created
  // as a new file of the service's provider (Unicode or ANSI) with the
  // service's display name.  `password` is used only during the call and
  // never kept or logged.  Throws StoreError: NotFound (no such profile),
  // WrongPassword (a protected store, a password that does not match),
  // InvalidArgument (already logged on; a store file that exists already:
  // the writer makes new stores only), Io.
  void logon(std::string_view profileName, std::string_view password = {});
  bool loggedOn() const;
  const std::string& profileName() const { return m_profile; }

  // A store of this session by its file path, checked against the password
  // the registry keeps for it: a store without a password takes any.  Throws
  // StoreError: WrongPassword, NotFound (no such file), InvalidArgument (a
  // file that is not a store of this session: existing stores are not
  // reopened for writing).
  Store openStore(const std::filesystem::path& path, std::string_view password = {});
  // The first store of the profile.  NotFound when there is none.
  Store defaultStore() const;
  std::vector<Store> stores() const;

  // A folder or a saved message again, by the entry id it gave.  A message
  // found so carries its entry id and folder; its content is in the store
  // file only.  NotFound when no store of the session has it.
  Folder folderFromEntryId(ByteView entryId) const;
  Message messageFromEntryId(ByteView entryId) const;

  // A message on its own, to be filled and written by Message::saveAs.  No
  // logon is needed.
  Message newFileMessage(std::string_view messageClass = "IPM.Note") const;

  // Closes every store and forgets the profile.  Throws StoreError when a
  // store cannot be completed (the other stores are still closed).
  void logoff();

 private:
  std::shared_ptr<session_detail::StoreState> openStoreState(const ProfileStore& service);

  ProfileRegistry m_registry;
  std::string m_profile;
  bool m_loggedOn = false;
  std::vector<std::shared_ptr<session_detail::StoreState>> m_stores;
};

}  // namespace qm::mailstore
