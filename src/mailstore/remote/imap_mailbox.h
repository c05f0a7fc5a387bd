// A mailbox on an IMAP server (RFC 3501) as a place to add mail to: a
// connection over TLS with the server's certificate checked, a sign-in by
// password or OAuth 2.0 access token, the mailbox's folders with their
// special uses (RFC 6154), new folders, and APPEND of whole messages with
// their flags and internal date.  The protocol is vmime's; this class holds
// the policy (no clear-text connection, no silent trust, no secret kept).
// A Kerberos sign-in (SASL GSSAPI) takes no secret at all: the user's
// ticket does.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mailstore/remote/secret.h"

namespace qm::mailstore::remote {

// A failure to reach or sign in to the server leaves the mailbox unusable;
// a refused command or a lost connection fails one step.
class RemoteError : public qm::Error {
 public:
  enum class Kind {
    Connect,      // host not reached, TLS not offered or failed
    Certificate,  // the server's certificate is not trusted
    SignIn,       // the server refused the credentials, or no usable mechanism
    Rejected,     // the server refused one command (APPEND over quota, CREATE refused ...)
    Dropped,      // the connection was lost during a command
  };
  RemoteError(Kind kind, const std::string& what) : qm::Error(what, scopeOf(kind)), m_kind(kind) {}
  Kind kind() const { return m_kind; }

 private:
  static FailureScope scopeOf(Kind kind) {
    return kind == Kind::Rejected || kind == Kind::Dropped ? FailureScope::Step : FailureScope::Target;
  }
  Kind m_kind;
};

enum class SignInMethod {
  Password,     // SASL PLAIN (or the server's other password mechanisms)
  AccessToken,  // SASL XOAUTH2, else OAUTHBEARER (RFC 7628)
  Kerberos,     // SASL GSSAPI (RFC 4752) with the user's ticket (KRB5CCNAME); no secret
};

// How the connection becomes encrypted.
enum class TlsMode {
  ByPort,    // 993: TLS from the first byte; any other port: STARTTLS, required
  Implicit,  // TLS from the first byte (imaps://)
  StartTls,  // STARTTLS, required (imap://)
};

struct MailboxAccount {
  std::string host;
  std::uint16_t port = 993;
  TlsMode tls = TlsMode::ByPort;
  std::string user;  // who signs in
  // The mailbox to act on when it is not the user's own (an administrator
  // signing in for a user): sent as the SASL PLAIN authorization identity
  // (RFC 4616).  Empty: the user's own mailbox.  A Kerberos sign-in opens
  // the ticket holder's own mailbox only.
  std::string actAs;
  SignInMethod method = SignInMethod::Password;
  // Certificates trusted besides the system's (PEM, one or more).
  std::filesystem::path caFile;
  // Where the system's certificates are read from; empty = the usual
  // Debian bundle.
  std::filesystem::path systemCaBundle;
};

// "host", "host:port" or "[v6 address]:port"; nullopt when the port is not
// a number from 1 to 65535 or the host is empty.
std::optional<std::pair<std::string, std::uint16_t>> parseServer(std::string_view text,
                                                                 std::uint16_t defaultPort = 993);

struct ServerAddress {
  std::string host;
  std::uint16_t port = 993;
  TlsMode tls = TlsMode::ByPort;
};
// What parseServer() takes, or a URL that says how the connection is
// secured: "imaps://HOST[:PORT]" (TLS from the first byte, port 993 when
// none is given) or "imap://HOST[:PORT]" (STARTTLS, port 143).  A trailing
// "/" is allowed; nullopt for any other scheme, a path, or user info.
std::optional<ServerAddress> parseServerAddress(std::string_view text);

enum class SpecialUse { None, Inbox, Sent, Trash, Drafts, Junk };

struct RemoteFolder {
  std::vector<std::string> path;  // UTF-8 names from the top of the mailbox
  SpecialUse use = SpecialUse::None;
};

struct AppendFlags {
  bool seen = false;
  bool flagged = false;
  bool draft = false;
  bool answered = false;
};

// A folder name as the mailbox can hold it: the hierarchy delimiter (which
// would split it into two levels) becomes "_", control characters are
// dropped, and an empty name becomes "Unnamed".
std::string sanitizeFolderName(std::string_view name, char delimiter);

class ImapMailbox {
 public:
  explicit ImapMailbox(MailboxAccount account);
  ~ImapMailbox();
  ImapMailbox(const ImapMailbox&) = delete;
  ImapMailbox& operator=(const ImapMailbox&) = delete;

  const MailboxAccount& account() const;

  // Connects and signs in with `secret`, which must live until disconnect()
  // (vmime signs in once more for each folder it opens); it is read, never
  // copied into the mailbox (a Kerberos sign-in reads none).  Throws
  // RemoteError (Connect, Certificate, SignIn: a Kerberos sign-in says when
  // there is no ticket or it has expired, and when the server does not
  // offer GSSAPI).
  void connect(const Secret& secret);
  // Logs out (a lost connection is simply dropped).  Never throws.
  void disconnect();
  bool connected() const;

  // The server's hierarchy delimiter ('/' when it has none).
  char delimiter() const;
  // Whether the last APPEND was sent whole but its answer never came (the
  // connection dropped in between): the server may hold the message.
  bool lastAppendUnanswered() const;
  // Whether a folder holds a message with this Message-ID (the header's
  // value, angle brackets included).  Throws RemoteError.
  bool holdsMessage(const std::vector<std::string>& folder, std::string_view messageId);
  // Bytes and socket writes of the APPENDs since connect(), the command
  // lines included (for tests and measurements).
  struct WireCounts {
    std::uint64_t bytes = 0, writes = 0;
  };
  WireCounts appendWireCounts() const;

  // Every folder of the mailbox, INBOX first.
  std::vector<RemoteFolder> folders();
  // Creates a folder (its parent exists); names are UTF-8 and go over the
  // wire as modified UTF-7.  Throws RemoteError.
  void createFolder(const std::vector<std::string>& path);
  // Adds one message (RFC 5322 bytes, CRLF line ends) to a folder with its
  // flags and internal date.  Throws RemoteError: Rejected with the
  // server's text, Dropped when the connection went.
  void append(const std::vector<std::string>& folder, std::string_view message, const AppendFlags& flags,
              std::time_t internalDate);
  // The same with a message of `size` bytes that `produce` hands to its sink
  // a piece at a time, on the caller's thread, while the pieces go to the
  // server (the protocol runs on a thread of its own meanwhile, taking a
  // few pieces at most ahead).  When `produce` throws, or hands over more or
  // fewer than `size` bytes, the connection is cut before the message is
  // complete, so that the server keeps nothing of it: `produce`'s exception
  // is thrown again, or RemoteError (Rejected) for a wrong size, and the
  // mailbox is left disconnected.  Other errors as above.
  // APPENDs sent ahead of the answers to the ones before them, for servers
  // that take literals without their "+" (LITERAL+ / LITERAL-, RFC 7888).
  // Whether a message of `size` bytes can go so.
  bool takesAhead(std::uint64_t size) const;
  // Sends the APPEND of a whole message and returns its tag at once; its
  // answer comes from aheadAnswers().  Nothing else may be asked of the
  // mailbox while answers are outstanding.  Throws RemoteError (Dropped)
  // when the connection goes while the message is sent.
  std::string appendAhead(const std::vector<std::string>& folder, std::string_view message, const AppendFlags& flags,
                          std::time_t internalDate);
  struct Answer {
    std::string tag;
    bool stored = false;
    std::string text;  // a refusal: "APPEND: " and the server's words
  };
  // Hands each answer come to APPENDs sent ahead to `take`, matched to them
  // by tag; with `wait`, at least one when any is outstanding.  Throws
  // RemoteError (Dropped) when the connection goes: no outstanding answer
  // comes then.
  void aheadAnswers(bool wait, const std::function<void(const Answer&)>& take);
  std::size_t aheadOutstanding() const;

  using MessageSink = std::function<void(std::string_view piece)>;
  void append(const std::vector<std::string>& folder, std::uint64_t size,
              const std::function<void(const MessageSink&)>& produce, const AppendFlags& flags,
              std::time_t internalDate);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace qm::mailstore::remote
