// What the remote targets' dialogs need of the mail side: the user's mail
// profiles (an existing PST as the target), a mailbox account and its server
// address (Office 365, Exchange over IMAP), and the password or token a save
// signs in with, held in a buffer that is wiped when it goes.
#pragma once

#include "mailstore/profile/profile_registry.h"
#include "mailstore/remote/imap_mailbox.h"
#include "mailstore/remote/secret.h"

namespace qm::jobs {

// The profiles file and its entries, one PST service each.
using ProfileRegistry = mailstore::ProfileRegistry;
using Profile = mailstore::Profile;
using ProfileStore = mailstore::ProfileStore;

// A mailbox: its server, how it signs in and the TLS it uses.
using MailboxAccount = mailstore::remote::MailboxAccount;
using SignInMethod = mailstore::remote::SignInMethod;
using TlsMode = mailstore::remote::TlsMode;
using ServerAddress = mailstore::remote::ServerAddress;
// "host", "host:port", "imaps://host[:port]" (TLS from the first byte) or
// "imap://host[:port]" (STARTTLS); nullopt for text that names no server.
using mailstore::remote::parseServerAddress;

// A password or token, wiped when it goes; wipeMemory for the caller's own
// copies.
using Secret = mailstore::remote::Secret;
using mailstore::remote::wipeMemory;

}  // namespace qm::jobs
