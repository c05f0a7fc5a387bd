// A mailbox on an IMAP server as a save target (Office 365, Exchange or any
// other server): the engine's folders become mailbox folders under the top
// of the mailbox, mails are appended as MIME messages.  Items of other
// classes have no place in an IMAP mailbox: the engine leaves them out.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/target.h"
#include "mailstore/remote/imap_mailbox.h"

namespace qm::convert {

class ImapTarget final : public TargetStore, public MailboxAppender {
 public:
  // Connects and signs in; the secret stays with the target (for one
  // reconnect) until it closes.  Throws mailstore::remote::RemoteError.
  ImapTarget(mailstore::remote::MailboxAccount account, mailstore::remote::Secret secret);
  ~ImapTarget() override;

  std::filesystem::path path() const override;
  TargetFolderId ipmRoot() const override { return 0; }
  TargetFolderId deletedItems() const override { return m_deletedItems; }
  // Top-level folders named like the mailbox's special folders ("Inbox",
  // "Sent Items", "Drafts", "Deleted Items", "Junk E-mail") map onto them;
  // every other name is found under its parent or created there.
  TargetFolderId createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) override;
  std::vector<TargetFolderId> subfolders(TargetFolderId folder) const override;
  std::string folderName(TargetFolderId folder) const override;
  std::size_t itemCount(TargetFolderId folder) const override;
  std::uint64_t committedSize() const override { return m_bytesAppended; }
  void close() override;
  MailboxAppender* mailbox() override { return this; }

  // Where items stored at the top of the source's folders go.
  static constexpr const char* kTopFolderName = "Top of Personal Folders";

  // Appends one message to a folder.  A dropped connection is reconnected
  // once and the message sent again, except one sent whole whose answer
  // never came: that one is first looked for on the server by its
  // Message-ID, and sent again only when not found (what was done is noted;
  // without a Message-ID it fails rather than risk being stored twice).  A
  // refusal by the server throws TargetError with the server's text.
  void append(TargetFolderId folder, std::string_view message, const mailstore::remote::AppendFlags& flags,
              std::time_t internalDate) override;
  void append(TargetFolderId folder, std::uint64_t size, const std::function<void(const MailboxSink&)>& produce,
              const mailstore::remote::AppendFlags& flags, std::time_t internalDate) override;

  // With a server that takes literals without its "+" (RFC 7888), messages
  // up to its limit go out ahead of the answers to the ones before them,
  // kWindow at most awaiting their answers; the answers are matched to the
  // messages by tag.  A refusal settles that message with the server's
  // text.  When the connection drops, it is reconnected once and each
  // message without its answer is looked for and sent again as append()
  // does, in the order handed over.  Any other call first waits for every
  // answer outstanding.
  static constexpr std::size_t kWindow = 8;
  bool takesAhead(std::uint64_t size) const override;
  void appendAhead(TargetFolderId folder, std::string message, const mailstore::remote::AppendFlags& flags,
                   std::time_t internalDate) override;
  std::vector<Settled> takeSettled(bool all) override;

  // The mailbox path of a folder (for logs and tests).
  const std::vector<std::string>& folderPath(TargetFolderId folder) const;

  // Log rows about the connection noted since the last call (a mail looked
  // for after a reconnect, and what became of it).
  std::vector<std::string> takeNotes() override { return std::exchange(m_notes, {}); }
  // The bytes and socket writes of the APPENDs so far (for measurements).
  mailstore::remote::ImapMailbox::WireCounts wireCounts() const { return m_mailbox.appendWireCounts(); }

 private:
  struct Entry {
    std::vector<std::string> path;
    TargetFolderId parent = 0;
    std::vector<TargetFolderId> children;
    bool exists = false;  // on the server
    std::size_t items = 0;
  };
  TargetFolderId addEntry(TargetFolderId parent, std::vector<std::string> path, bool exists);
  void ensureExists(TargetFolderId folder);
  void reconnect();
  // Sends one message with `send` to the folder's mailbox path, once more
  // after a reconnect when the connection dropped.
  // `idOf` gives the message's Message-ID (empty when it has none).
  void appendWith(TargetFolderId folder, std::uint64_t size, const std::function<std::string()>& idOf,
                  const std::function<void(const std::vector<std::string>& path)>& send);
  // After the connection dropped (`err`) under the APPEND of a message:
  // reconnects unless connected again already, looks for the message when
  // it went whole (`unanswered`) and sends it again when not found.  Notes
  // what it did in `notes`; throws TargetError when the message is not
  // stored.
  void recover(TargetFolderId folder, std::uint64_t size, bool unanswered, const mailstore::remote::RemoteError& err,
               const std::function<std::string()>& idOf,
               const std::function<void(const std::vector<std::string>& path)>& send, std::vector<std::string>& notes);
  // Messages handed over ahead, oldest first.
  struct Ahead {
    TargetFolderId folder = 0;
    std::string message;
    mailstore::remote::AppendFlags flags;
    std::time_t internalDate = 0;
    std::string tag;  // empty: not sent (whole)
    bool settled = false;
    Settled result;
  };
  // Reads the answers come (with `wait`, at least one), or all of them
  // with `all`; a dropped connection settles every message without its
  // answer.
  void collect(bool wait, bool all);
  // Settles the messages without an answer after `err` dropped the
  // connection.
  void recoverAhead(const mailstore::remote::RemoteError& err);
  void settle(Ahead& a, std::string error);
  // Every answer outstanding in, before any other use of the connection.
  void quiet() { collect(false, true); }

  mailstore::remote::ImapMailbox m_mailbox;
  mailstore::remote::Secret m_secret;
  std::vector<Entry> m_entries;
  std::vector<mailstore::remote::RemoteFolder> m_serverFolders;
  TargetFolderId m_deletedItems = 0;
  std::uint64_t m_bytesAppended = 0;
  bool m_lost = false;  // a reconnect failed: no more tries
  std::string m_lostWhy;
  std::vector<std::string> m_notes;
  std::deque<Ahead> m_ahead;
};

// Makes the one target of a mailbox save.  The secret moves into the target
// made; a second create() has none and fails.
class ImapTargetFactory final : public TargetFactory {
 public:
  ImapTargetFactory(mailstore::remote::MailboxAccount account, mailstore::remote::Secret secret)
      : m_account(std::move(account)), m_secret(std::move(secret)) {}
  // `path` is not used.  Throws TargetError when the sign-in fails.
  std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const SaveRequest& options) override;

 private:
  mailstore::remote::MailboxAccount m_account;
  mailstore::remote::Secret m_secret;
};

// Writes mails (and reports, posts) into an ImapTarget as MIME messages from
// the EML writer, embedded messages inside them as message/rfc822 parts.
// Flags: \Seen from the read flag, \Flagged from the follow-up flag, \Draft
// for unsent mails, \Answered for mails whose icon says "replied"; internal
// date: delivery time, else submit time, else creation time, else now.
class ImapMailWriter final : public ItemWriter {
 public:
  WriteResult write(const WriteContext& context, const store::ItemRecord& record) override;
};

mailstore::remote::AppendFlags appendFlagsOf(const store::ItemRecord& record);
// The Message-ID header's value of a message (RFC 5322 bytes), angle
// brackets included; empty when there is none in the header.
std::string messageIdOf(std::string_view message);
std::time_t internalDateOf(const store::ItemRecord& record);

// The writers of a mailbox save: mails only; the engine leaves out the
// other classes with `kImapLeftOutReason`.
ItemWriters imapItemWriters(ImapMailWriter& writer);
inline constexpr const char* kImapLeftOutReason = "an IMAP mailbox holds mail only";

}  // namespace qm::convert
