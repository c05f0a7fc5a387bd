/*
 * Saves mail into an IMAP mailbox by mirroring source folders as server folders and appending each
 * message as RFC 822 text. ImapTarget keeps a tree of entries whose index is the TargetFolderId,
 * with entry 0 as the mailbox top; top-level folders named like Inbox or Sent map onto the
 * server's special-use folders. Folders are created on the server only when first written to.
 * Small messages go out ahead without waiting, queued in m_ahead until their tagged answers arrive
 * or a drop forces recovery. After a dropped connection, recovery reconnects once, looks for the
 * Message-ID of a message the server may already have stored, and sends it again only if it is not
 * found.
 */
#include "convert/imap_target.h"

#include <algorithm>
#include <cctype>

#include "base/file_time.h"
#include "mailstore/eml/eml_writer.h"
#include "rtf/lzfu.h"
#include "writers/item_writers.h"

namespace qm::convert {

namespace {

namespace remote = mailstore::remote;

// Lowercases byte by byte in the C locale's sense, enough for comparing ASCII folder names and
// header field names.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The special folder a top-level source folder of this name stands for.
remote::SpecialUse specialUseOfName(std::string_view name) {
  // Matching ignores case, so "SENT ITEMS" and "Sent" both give Sent.
  const std::string n = lower(name);
  if (n == "inbox") return remote::SpecialUse::Inbox;
  if (n == "sent items" || n == "sent") return remote::SpecialUse::Sent;
  if (n == "drafts") return remote::SpecialUse::Drafts;
  if (n == "deleted items" || n == "trash") return remote::SpecialUse::Trash;
  if (n == "junk e-mail" || n == "junk email" || n == "junk") return remote::SpecialUse::Junk;
  return remote::SpecialUse::None;
}

// Returns nullopt when decompression fails, as the RTF decompressor hook expects.
std::optional<std::string> expandRtf(ByteView stored) {
  auto expanded = rtf::decompressRtf(stored);
  if (!expanded) return std::nullopt;
  return std::move(expanded->text);
}

}  // namespace

ImapTarget::ImapTarget(remote::MailboxAccount account, remote::Secret secret)
    : m_mailbox(std::move(account)), m_secret(std::move(secret)) {
  // Connects and lists the server's folders up front; a connection failure here escapes as a
  // RemoteError, which ImapTargetFactory::create turns into a TargetError.
  m_mailbox.connect(m_secret);
  m_serverFolders = m_mailbox.folders();
  m_entries.push_back({});  // the top of the mailbox
  m_entries[0].exists = true;
  // Deleted Items: the server's trash, else a folder of that name (made
  // when first used).
  std::vector<std::string> trash{"Deleted Items"};
  // The server's special-use Trash folder is taken first; otherwise a top-level "Deleted Items" is
  // used and marked as existing only if the server already lists it.
  bool exists = false;
  for (const auto& f : m_serverFolders)
    if (f.use == remote::SpecialUse::Trash) {
      trash = f.path;
      exists = true;
      break;
    }
  if (!exists)
    for (const auto& f : m_serverFolders)
      if (f.path.size() == 1 && f.path[0] == "Deleted Items") exists = true;
  // The entry is registered under the top but not created on the server; ensureExists makes it on
  // the first append.
  m_deletedItems = addEntry(0, trash, exists);
}

ImapTarget::~ImapTarget() {
  m_mailbox.disconnect();
  m_secret.wipe();
}

std::filesystem::path ImapTarget::path() const {
  const auto& a = m_mailbox.account();
  return "imap://" + (a.actAs.empty() ? a.user : a.actAs) + "@" + a.host + ":" + std::to_string(a.port);
}

TargetFolderId ImapTarget::addEntry(TargetFolderId parent, std::vector<std::string> path, bool exists) {
  // Ids are indexes into m_entries and are never reused, so an id stays valid for the target's
  // whole life.
  const auto id = static_cast<TargetFolderId>(m_entries.size());
  Entry e;
  e.path = std::move(path);
  e.parent = parent;
  e.exists = exists;
  m_entries.push_back(std::move(e));
  m_entries[parent].children.push_back(id);
  return id;
}

TargetFolderId ImapTarget::createFolder(TargetFolderId parent, std::string_view name, std::string_view) {
  if (parent >= m_entries.size()) throw TargetError("no such target folder");
  std::vector<std::string> path;
  // At the top, a special-use name takes the server folder of that use, and any trash name
  // resolves to the shared Deleted Items entry.
  if (parent == 0) {
    const remote::SpecialUse use = specialUseOfName(name);
    if (use == remote::SpecialUse::Trash) return m_deletedItems;
    if (use != remote::SpecialUse::None)
      for (const auto& f : m_serverFolders)
        if (f.use == use) path = f.path;
  }
  if (path.empty()) {
    path = m_entries[parent].path;
    path.push_back(remote::sanitizeFolderName(name, m_mailbox.delimiter()));
  }
  // Asking twice for the same child path returns the existing entry instead of adding a duplicate.
  for (const TargetFolderId child : m_entries[parent].children)
    if (m_entries[child].path == path) return child;
  bool exists = false;
  for (const auto& f : m_serverFolders)
    if (f.path == path) exists = true;
  const TargetFolderId id = addEntry(parent, std::move(path), exists);
  // A new folder is made on the server right away, so a folder left empty still appears in the
  // mailbox.
  ensureExists(id);
  return id;
}

void ImapTarget::ensureExists(TargetFolderId folder) {
  Entry& e = m_entries[folder];
  if (e.exists) return;
  // Parents are created first, because the server may refuse a folder whose parent does not exist;
  // the top (entry 0) is always marked as existing, which ends the recursion.
  if (e.parent != folder) ensureExists(e.parent);
  quiet();
  try {
    try {
      m_mailbox.createFolder(m_entries[folder].path);
    } catch (const remote::RemoteError& err) {
      // A dropped connection gets one reconnect and one retry; any other server error, or a second
      // failure, becomes a TargetError.
      if (err.kind() != remote::RemoteError::Kind::Dropped) throw;
      reconnect();
      m_mailbox.createFolder(m_entries[folder].path);
    }
  } catch (const remote::RemoteError& err) {
    throw TargetError(err.what());
  }
  m_entries[folder].exists = true;
  // Recorded as a server folder so that later createFolder calls see it as already existing.
  m_serverFolders.push_back({m_entries[folder].path, remote::SpecialUse::None});
}

std::vector<TargetFolderId> ImapTarget::subfolders(TargetFolderId folder) const {
  return m_entries.at(folder).children;
}

std::string ImapTarget::folderName(TargetFolderId folder) const {
  const auto& p = m_entries.at(folder).path;
  return p.empty() ? std::string() : p.back();
}

std::size_t ImapTarget::itemCount(TargetFolderId folder) const { return m_entries.at(folder).items; }

const std::vector<std::string>& ImapTarget::folderPath(TargetFolderId folder) const {
  return m_entries.at(folder).path;
}

void ImapTarget::close() {
  quiet();
  m_mailbox.disconnect();
  m_secret.wipe();
}

void ImapTarget::reconnect() {
  // Once a reconnect has failed, every later attempt fails at once with the same reason and no new
  // connection is tried.
  if (m_lost) throw remote::RemoteError(remote::RemoteError::Kind::Dropped, m_lostWhy);
  try {
    m_mailbox.connect(m_secret);
  } catch (const remote::RemoteError& err) {
    m_lost = true;
    m_lostWhy = std::string("The connection to the server is lost: ") + err.what();
    throw;
  }
}

void ImapTarget::appendWith(TargetFolderId folder, std::uint64_t size, const std::function<std::string()>& idOf,
                            const std::function<void(const std::vector<std::string>& path)>& send) {
  quiet();
  if (folder >= m_entries.size()) throw TargetError("no such target folder");
  if (m_lost) throw TargetError(m_lostWhy);
  // The top of a mailbox holds no messages: items stored at the top of the
  // source's folders go into a folder of their own.
  if (folder == 0) folder = createFolder(0, kTopFolderName, "IPF.Note");
  ensureExists(folder);
  try {
    send(m_entries[folder].path);
  } catch (const remote::RemoteError& err) {
    if (err.kind() != remote::RemoteError::Kind::Dropped) throw TargetError(err.what());
    // lastAppendUnanswered tells recover whether the message may have been stored although no
    // answer came back.
    recover(folder, size, m_mailbox.lastAppendUnanswered(), err, idOf, send, m_notes);
    return;
  }
  // The item and byte counts grow only after the server accepts the message, or inside recover
  // when it is found or sent again.
  ++m_entries[folder].items;
  m_bytesAppended += size;
}

void ImapTarget::recover(TargetFolderId folder, std::uint64_t size, bool unanswered, const remote::RemoteError& err,
                         const std::function<std::string()>& idOf,
                         const std::function<void(const std::vector<std::string>& path)>& send,
                         std::vector<std::string>& notes) {
  const std::vector<std::string>& path = m_entries[folder].path;
  std::string where;
  // Joins the path with '/' for the notes, e.g. {"Inbox","Work"} gives "Inbox/Work".
  for (const auto& p : path) where += (where.empty() ? "" : "/") + p;
  try {
    if (!m_mailbox.connected()) {
      try {
        reconnect();
      } catch (const remote::RemoteError& again) {
        throw TargetError(std::string(err.what()) + "; reconnecting failed: " + again.what());
      }
    }
    if (unanswered) {
      // The server had the whole message when the connection went: it
      // may have stored it.
      const std::string messageId = idOf();
      // Without a Message-ID there is no way to tell whether the server stored the message, so it
      // is not sent again and the item fails, which avoids a possible duplicate.
      if (messageId.empty())
        throw TargetError(std::string(err.what()) +
                          "; the server had the whole message but did not answer, and without a Message-ID it "
                          "cannot be looked for: not sent again");
      if (m_mailbox.holdsMessage(path, messageId)) {
        notes.push_back("The server did not answer the APPEND of " + messageId + " to " + where +
                        " before the connection dropped; found on the server after reconnecting, not sent again");
        ++m_entries[folder].items;
        m_bytesAppended += size;
        return;
      }
      notes.push_back("The server did not answer the APPEND of " + messageId + " to " + where +
                      " before the connection dropped; not on the server after reconnecting, sent again");
    }
    // Reached when the message never went out whole, or was not found on the server.
    send(path);
  } catch (const remote::RemoteError& e) {
    throw TargetError(e.what());
  }
  ++m_entries[folder].items;
  m_bytesAppended += size;
}

// False after a failed reconnect, so callers send synchronously and get the stored error from
// appendWith.
bool ImapTarget::takesAhead(std::uint64_t size) const { return !m_lost && m_mailbox.takesAhead(size); }

void ImapTarget::appendAhead(TargetFolderId folder, std::string message, const remote::AppendFlags& flags,
                             std::time_t internalDate) {
  if (folder >= m_entries.size()) throw TargetError("no such target folder");
  if (folder == 0) folder = createFolder(0, kTopFolderName, "IPF.Note");
  ensureExists(folder);
  // The record is queued before sending so that results come out of takeSettled in call order even
  // when this append fails at once.
  Ahead& a = m_ahead.emplace_back();
  a.folder = folder;
  a.message = std::move(message);
  a.flags = flags;
  a.internalDate = internalDate;
  if (m_lost) return settle(a, m_lostWhy);
  try {
    a.tag = m_mailbox.appendAhead(m_entries[folder].path, a.message, flags, internalDate);
  } catch (const remote::RemoteError& err) {
    if (err.kind() != remote::RemoteError::Kind::Dropped) return settle(a, err.what());
    return recoverAhead(err);
  }
  while (m_mailbox.aheadOutstanding() >= kWindow) collect(true, false);
}

void ImapTarget::settle(Ahead& a, std::string error) {
  a.settled = true;
  a.result.error = std::move(error);
  // The message text is released once settled; only the result is still needed.
  a.message = std::string();
}

void ImapTarget::collect(bool wait, bool all) {
  try {
    do {
      // Blocks for answers only when asked to wait or to drain; each answer settles the queued
      // append with the same tag, and the item is counted only when the server stored it.
      m_mailbox.aheadAnswers(wait || all, [&](const remote::ImapMailbox::Answer& answer) {
        for (Ahead& a : m_ahead) {
          if (a.settled || a.tag != answer.tag) continue;
          if (answer.stored) {
            ++m_entries[a.folder].items;
            m_bytesAppended += a.message.size();
          }
          settle(a, answer.text);
          break;
        }
      });
    } while (all && m_mailbox.aheadOutstanding() > 0);
  } catch (const remote::RemoteError& err) {
    recoverAhead(err);
  }
}

void ImapTarget::recoverAhead(const remote::RemoteError& err) {
  // Every message not settled went out before the drop, whole when it has
  // a tag, or is the one that was going out.
  for (Ahead& a : m_ahead) {
    // An entry with a tag went out whole and may be stored, so recover is told it was unanswered
    // and looks for its Message-ID; an entry without one was being sent when the link dropped.
    if (a.settled) continue;
    try {
      recover(
          a.folder, a.message.size(), !a.tag.empty(), err, [&] { return messageIdOf(a.message); },
          [&](const std::vector<std::string>& path) { m_mailbox.append(path, a.message, a.flags, a.internalDate); },
          a.result.notes);
      settle(a, {});
    } catch (const TargetError& e) {
      // A failed recovery settles only this message with an error; the others are still tried.
      settle(a, e.what());
    }
  }
}

std::vector<MailboxAppender::Settled> ImapTarget::takeSettled(bool all) {
  collect(false, all);
  std::vector<Settled> out;
  // Only the settled prefix of the queue is handed over, so a settled message waits behind an
  // earlier one still unanswered and results keep their order.
  while (!m_ahead.empty() && m_ahead.front().settled) {
    out.push_back(std::move(m_ahead.front().result));
    m_ahead.pop_front();
  }
  return out;
}

void ImapTarget::append(TargetFolderId folder, std::string_view message, const remote::AppendFlags& flags,
                        std::time_t internalDate) {
  appendWith(
      folder, message.size(), [&] { return messageIdOf(message); },
      [&](const std::vector<std::string>& path) { m_mailbox.append(path, message, flags, internalDate); });
}

// The message is produced while it is sent and never held whole.
void ImapTarget::append(TargetFolderId folder, std::uint64_t size,
                        const std::function<void(const MailboxSink&)>& produce, const remote::AppendFlags& flags,
                        std::time_t internalDate) {
  // The header as it goes by, for the Message-ID should the answer not come.
  static constexpr std::size_t kHeaderKept = 64 * 1024;
  std::string header;
  bool headerEnded = false;
  const auto keepingHeader = [&](const MailboxSink& sink) {
    produce([&](std::string_view piece) {
      if (!headerEnded) {
        // Keeps at most 64 KiB of the start of the message: with 60 KiB kept, a 10 KiB piece adds
        // only 4 KiB. Copying stops at the blank line that ends the header, or at the cap.
        header.append(piece.substr(0, std::min(piece.size(), kHeaderKept - header.size())));
        headerEnded = header.find("\r\n\r\n") != std::string::npos || header.size() >= kHeaderKept;
      }
      sink(piece);
    });
  };
  // A message that could not be made leaves the mailbox disconnected (the
  // connection is cut in the middle of it); the next message reconnects.
  appendWith(
      folder, size, [&] { return messageIdOf(header); },
      [&](const std::vector<std::string>& path) {
        // Cleared for each send so that a resend after a reconnect gathers the header afresh
        // instead of appending to the first attempt's copy.
        header.clear();
        headerEnded = false;
        m_mailbox.append(path, size, keepingHeader, flags, internalDate);
      });
}

std::unique_ptr<TargetStore> ImapTargetFactory::create(const std::filesystem::path&, const SaveRequest&) {
  // Kerberos sign-in needs no secret; every other method needs a password or token.
  if (m_secret.empty() && m_account.method != remote::SignInMethod::Kerberos)
    throw TargetError("No password or access token given");
  try {
    return std::make_unique<ImapTarget>(m_account, std::move(m_secret));
  } catch (const remote::RemoteError& e) {
    throw TargetError(e.what());
  }
}

std::string messageIdOf(std::string_view message) {
  // Only the header is searched: the text up to and including the CRLF of its last line, or the
  // whole message when there is no blank line.
  const auto end = message.find("\r\n\r\n");
  const std::string_view header = message.substr(0, end == std::string_view::npos ? message.size() : end + 2);
  for (std::size_t at = 0; at < header.size();) {
    std::size_t eol = header.find("\r\n", at);
    if (eol == std::string_view::npos) eol = header.size();
    const std::string_view line = header.substr(at, eol - at);
    at = eol + 2;
    // The field name is matched without regard to case, over its 11 characters including the
    // colon.
    if (line.size() < 11 || lower(line.substr(0, 11)) != "message-id:") continue;
    // The value with its folded lines, white space dropped.
    std::string value(line.substr(11));
    // Continuation lines start with a space or tab; their text is joined to the value, and all
    // spaces and tabs are then removed, so "Message-ID:\r\n <a@b>" gives "<a@b>".
    while (at < header.size() && (header[at] == ' ' || header[at] == '\t')) {
      eol = header.find("\r\n", at);
      if (eol == std::string_view::npos) eol = header.size();
      value += header.substr(at, eol - at);
      at = eol + 2;
    }
    std::erase_if(value, [](char c) { return c == ' ' || c == '\t'; });
    return value;
  }
  // An empty result means no Message-ID, which recover treats as not searchable.
  return {};
}

remote::AppendFlags appendFlagsOf(const store::ItemRecord& record) {
  remote::AppendFlags f;
  // Without an envelope, the message gets the default AppendFlags.
  if (!record.envelope) return f;
  const auto& e = *record.envelope;
  constexpr std::int64_t kRead = 0x1, kUnsent = 0x8;
  if (e.messageFlags) {
    f.seen = (*e.messageFlags & kRead) != 0;
    f.draft = (*e.messageFlags & kUnsent) != 0;
  }
  constexpr std::int64_t kFollowUpFlagged = 2;
  // Flagged only when the follow-up status equals kFollowUpFlagged; any other or missing status
  // leaves it unflagged.
  f.flagged = e.flagStatus && *e.flagStatus == kFollowUpFlagged;
  // PidTagIconIndex 0x105: the mail was replied to.
  f.answered = e.iconIndex && *e.iconIndex == 0x105;
  return f;
}

std::time_t internalDateOf(const store::ItemRecord& record) {
  std::optional<FileTime> t;
  if (record.envelope)
    t = record.envelope->messageDeliveryTime ? record.envelope->messageDeliveryTime : record.envelope->clientSubmitTime;
  if (!t) t = record.creationTime;
  if (!t) return std::time(nullptr);
  return static_cast<std::time_t>(fileTimeToUnixSeconds(*t));
}

WriteResult ImapMailWriter::write(const WriteContext& context, const store::ItemRecord& record) {
  MailboxAppender* target = context.target.mailbox();
  if (!target) throw TargetError("not a mailbox target");
  // Attachment data stays in the source store: the message's length, which
  // the APPEND announces first, is worked out from the attachments' sizes,
  // and each is read a block at a time while the message goes out.
  writers::WriteSummary summary;
  writers::WriterContext writerContext;
  writerContext.attachmentSources = true;
  const mailstore::MessageData message = writers::writeMail(record, writerContext, summary);
  mailstore::EmlOptions options;
  options.rtfDecompressor = expandRtf;
  const mailstore::EmlStream eml(message, options);
  // The EML stream's size is computed before any byte is written, because APPEND announces the
  // length first; takesAhead decides from that size whether the message is built whole and sent
  // without waiting.
  if (target->takesAhead(eml.size())) {
    // Small enough to go without waiting for the server: made whole here,
    // kept until its answer comes (to be sent again after a reconnect).
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(eml.size()));
    eml.write([&](ByteView piece) { bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size()); });
    // Checked here because the server would take an announced length that differs from the bytes
    // sent as a broken message.
    if (bytes.size() != eml.size())
      throw TargetError(bytes.size() > eml.size() ? "APPEND: the message is longer than the size announced"
                                                  : "APPEND: the message is shorter than the size announced");
    target->appendAhead(context.folder, std::move(bytes), appendFlagsOf(record), internalDateOf(record));
    // Pending: the outcome is known only once the server answers, through takeSettled.
    return WriteOutcome::Pending;
  }
  target->append(
      context.folder, eml.size(),
      [&](const MailboxSink& sink) {
        eml.write(
            [&](ByteView piece) { sink(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size())); });
      },
      appendFlagsOf(record), internalDateOf(record));
  return WriteOutcome::Written;
}

ItemWriters imapItemWriters(ImapMailWriter& writer) {
  ItemWriters w;
  // Only the mail writer is set, so other kinds of item are left out with kImapLeftOutReason.
  w.mail = &writer;
  w.leftOutReason = kImapLeftOutReason;
  return w;
}

}  // namespace qm::convert
