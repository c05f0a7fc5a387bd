// A mail session: logs on to a profile of the registry (which creates the
// profile's PST stores, or opens them for adding when they exist), reaches
// stores, folders and messages, and makes file-backed messages for save-as
// files.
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

  // Logs on to a profile: each of its PST services gets its store.  A
  // missing file is created new with the service's provider (Unicode or
  // ANSI) and display name; an existing one is opened to add to it (its
  // layout is its own).  `password` is used only during the call and never
  // kept or logged.  Throws StoreError: NotFound (no such profile),
  // WrongPassword (a protected store, by the registry or by the file's own
  // PidTagPstPassword, and a password that does not match), InvalidArgument
  // (already logged on; an existing file that is not a store or is
  // damaged), Io.
  void logon(std::string_view profileName, std::string_view password = {});
  bool loggedOn() const;
  const std::string& profileName() const { return m_profile; }

  // A store by its file path: one of this session, or an existing store file
  // opened to add to it and kept among the session's stores (closed at
  // log-off).  The password is checked against the one the registry keeps
  // for the path and the file's own PidTagPstPassword: a store without a
  // password takes any.  Throws StoreError: WrongPassword, NotFound (no such
  // file), InvalidArgument (a file that is not a store, or is damaged), Io.
  Store openStore(const std::filesystem::path& path, std::string_view password = {});
  // The first store of the profile.  NotFound when there is none.
  Store defaultStore() const;
  std::vector<Store> stores() const;

  // A folder or a message again, by its entry id: one saved in this session
  // or one that an opened store held.  A message found so carries its
  // content as the file holds it (properties, recipients, attachments,
  // embedded messages) for the getters and saveAs; it is read-only.
  // NotFound when no store of the session has it.
  Folder folderFromEntryId(ByteView entryId) const;
  Message messageFromEntryId(ByteView entryId) const;

  // A message on its own, to be filled and written by Message::saveAs.  No
  // logon is needed.
  Message newFileMessage(std::string_view messageClass = "IPM.Note") const;

  // Closes every store and forgets the profile.  Throws StoreError when a
  // store cannot be completed (the other stores are still closed).
  void logoff();

 private:
  std::shared_ptr<session_detail::StoreState> openStoreState(const ProfileStore& service, std::string_view password);

  ProfileRegistry m_registry;
  std::string m_profile;
  bool m_loggedOn = false;
  std::vector<std::shared_ptr<session_detail::StoreState>> m_stores;
};

}  // namespace qm::mailstore
