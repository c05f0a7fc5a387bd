// What a save writes into: a target store (its folders and size), the item
// writers per class, and the interfaces of the outputs that are not built
// yet.  The engine owns the folder mapping; writers only write one item into
// one target folder.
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
#include <utility>
#include <vector>

#include "base/error.h"
#include "convert/prepared_item.h"
#include "convert/save_request.h"
#include "outputs/output_file.h"
#include "store/messaging/item_record.h"

namespace qm::mailstore::pst {
class PstStore;
}
namespace qm::mailstore::remote {
struct AppendFlags;
}

namespace qm::convert {

// A target could not be set up (file not creatable, store refused), or
// refused one step (a folder, a message).
class TargetError : public qm::Error {
 public:
  explicit TargetError(const std::string& what, FailureScope scope = FailureScope::Step) : qm::Error(what, scope) {}
  // `fileState`: what became of the target's file ("nothing was added: X is
  // as it was"); the text then ends "; " and it.
  TargetError(const std::string& why, std::string fileState)
      : qm::Error(why + "; " + fileState), m_fileState(std::move(fileState)) {}
  // Empty when the text says nothing of the file.
  const std::string& fileState() const { return m_fileState; }

 private:
  std::string m_fileState;
};

// An existing target that cannot take the save as it is (in use by another
// program, the very store being saved, not a store): the text says what
// happened, and it is no failure to sign in.
class TargetRefused : public TargetError {
 public:
  explicit TargetRefused(const std::string& what) : TargetError(what, FailureScope::Target) {}
};

using TargetFolderId = std::uint32_t;

// Where a message's bytes go piece by piece.
using MailboxSink = std::function<void(std::string_view piece)>;

// A mailbox that takes items as MIME messages.
class MailboxAppender {
 public:
  virtual ~MailboxAppender() = default;
  // Appends one message to a folder; throws TargetError when refused.
  virtual void append(TargetFolderId folder, std::string_view message, const mailstore::remote::AppendFlags& flags,
                      std::time_t internalDate) = 0;
  // The same with a message of `size` bytes that `produce` hands to its sink
  // piece by piece as they are sent (it may be asked again after a
  // reconnect).  When `produce` throws, the server keeps nothing of the
  // message and the exception is thrown again.
  virtual void append(TargetFolderId folder, std::uint64_t size, const std::function<void(const MailboxSink&)>& produce,
                      const mailstore::remote::AppendFlags& flags, std::time_t internalDate) = 0;

  // Messages handed over ahead of the answers to the ones before them.
  // Whether a message of `size` bytes can go so.
  virtual bool takesAhead(std::uint64_t /*size*/) const { return false; }
  // Hands over a whole message; what became of it comes from takeSettled().
  // Throws TargetError only when the message was not taken at all.
  virtual void appendAhead(TargetFolderId folder, std::string message, const mailstore::remote::AppendFlags& flags,
                           std::time_t internalDate) = 0;
  // What became of a message handed over ahead.
  struct Settled {
    std::string error;               // empty: stored
    std::vector<std::string> notes;  // log rows about it
  };
  // The messages handed over ahead that are settled, in the order they
  // were handed over; with `all`, every one (waiting for the answers).
  virtual std::vector<Settled> takeSettled(bool all) = 0;
};

class TargetStore {
 public:
  virtual ~TargetStore() = default;
  virtual std::filesystem::path path() const = 0;
  // The folder the source's top-level user folders go into.
  virtual TargetFolderId ipmRoot() const = 0;
  virtual TargetFolderId deletedItems() const = 0;
  // Log lines about the item just written (what a mailbox did after a lost
  // connection ...), taken once.
  virtual std::vector<std::string> takeNotes() { return {}; }
  // A new folder; throws TargetError when the store refuses it.
  virtual TargetFolderId createFolder(TargetFolderId parent, std::string_view name,
                                      std::string_view containerClass) = 0;
  // The folder's description as the source has it; targets without folder
  // properties keep none.
  virtual void setFolderComment(TargetFolderId /*folder*/, std::string_view /*comment*/) {}
  virtual std::vector<TargetFolderId> subfolders(TargetFolderId folder) const = 0;
  virtual std::string folderName(TargetFolderId folder) const = 0;
  virtual std::size_t itemCount(TargetFolderId folder) const = 0;
  // Removes a folder made with createFolder (with its subfolders and items);
  // throws TargetError when the store refuses (its fixed folders, or a target
  // that cannot remove folders).
  virtual void deleteFolder(TargetFolderId folder);
  // The size of the file once closed, as far as written now.
  virtual std::uint64_t committedSize() const = 0;
  // The same with an item of about `bytes` more.  Stores whose files grow in
  // steps say so here; the size split asks this before every item.
  virtual std::uint64_t committedSizeWith(std::uint64_t bytes) const { return committedSize() + bytes; }
  // Characters written as '?' so far because an ANSI target's code page
  // lacks them.
  virtual std::uint64_t charactersReplaced() const { return 0; }
  virtual void close() = 0;
  // Ends a run that stopped or failed part way; `why` says what ended it.  A
  // target that takes a run whole or not at all (an existing store) gives
  // back all it took and throws TargetError saying so; the others keep what
  // they took, as close() does (the default).
  virtual void abandon(const std::string& why) {
    (void)why;
    close();
  }
  // After a close or abandon that threw: whether the file is as it was
  // before the run (an existing store that took none of it).
  virtual bool leftAsItWas() const { return false; }

  // What items go into, for the item writers: the PST writer of a PST file,
  // or a mailbox that takes MIME messages.  Null where the target is not one.
  virtual mailstore::pst::PstStore* pstStore() { return nullptr; }
  virtual MailboxAppender* mailbox() { return nullptr; }
};

// Makes the target store of one save (or of one part of a split save).
class TargetFactory {
 public:
  virtual ~TargetFactory() = default;
  // Creates a new store at `path`, which must not exist: nullptr when it
  // does (the caller tries the next name); throws TargetError otherwise.
  virtual std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const SaveRequest& options) = 0;
};

// Pending: handed to a mailbox that settles it later (takeSettled()).
enum class WriteOutcome { Written, Skipped, Failed, Pending };

// What became of one item, and why when it was not written.
struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Failed;
  std::string reason;  // Skipped or Failed: why, in the writer's words
  WriteResult(WriteOutcome o, std::string why = {}) : outcome(o), reason(std::move(why)) {}  // NOLINT: implicit
};

struct WriteContext {
  TargetStore& target;
  TargetFolderId folder;
  const SaveRequest& options;
  outputs::OutputDir attachmentFolder;     // extracted attachments (compaction 1073/1074), else not open
  const PreparedItem* prepared = nullptr;  // what the writer's prepare() made of this record, if anything
};

// Writes items of one class into a target folder.  A writer catches its own
// errors per step; its result says whether the item reached the store, and
// why not when it did not.
// Writers of PST saves reach the store writer through TargetStore::pstStore().
class ItemWriter {
 public:
  virtual ~ItemWriter() = default;
  virtual WriteResult write(const WriteContext& context, const store::ItemRecord& record) = 0;
  // What the writer can make of the record before write(), needing neither
  // the target nor the items written before: run on the threads that read
  // items ahead of the save, several at once, so it changes nothing of the
  // writer's.  The record stays where it is until write() gets the result
  // in its context.  Null: nothing (the default).
  virtual std::unique_ptr<PreparedItem> prepare(const store::ItemRecord& record, const SaveRequest& options) const;
  // What the item will add to the target's size, at least (the size split
  // starts a new part before an item that would not fit).
  virtual std::uint64_t sizeEstimate(const store::ItemRecord& record) const;
};

// A generous estimate of an item's size in a store: texts, bodies,
// attachments and a fixed allowance for its nodes and table rows.
// Without `storedData`, attachment data left in the source store is not
// counted (what the record holds in memory).
std::uint64_t estimatedItemSize(const store::ItemRecord& record, bool storedData = true);

// The writer of each class; a class without a writer is skipped (and counted).
struct ItemWriters {
  ItemWriter* mail = nullptr;
  ItemWriter* appointment = nullptr;
  ItemWriter* contact = nullptr;
  ItemWriter* journal = nullptr;
  ItemWriter* stickyNote = nullptr;
  ItemWriter* task = nullptr;
  ItemWriter* distList = nullptr;
  // Set by targets that cannot hold some classes at all (an IMAP mailbox
  // holds mail only): items without a writer are then left out, counted
  // apart from skipped ones and logged once per folder with this reason.
  const char* leftOutReason = nullptr;

  ItemWriter* forClass(store::ItemClassCode code) const {
    using C = store::ItemClassCode;
    switch (code) {
      case C::Mail:
      case C::Other:
        return mail;  // reports, posts: written as mails
      case C::Appointment:
        return appointment;
      case C::Contact:
        return contact;
      case C::Journal:
        return journal;
      case C::StickyNote:
        return stickyNote;
      case C::Task:
        return task;
      case C::DistList:
        return distList;
      default:
        return nullptr;
    }
  }
};

// One source folder as a file output sees it: the names and source ids of
// its user-folder path, top-most first, and its own class.  Outputs tell
// folders apart by id, so two sibling folders of the same name stay two.
struct OutputFolder {
  std::vector<std::string> names;
  std::vector<std::uint64_t> ids;
  store::ItemClassCode folderClass = store::ItemClassCode::None;
};

// What a file output does with an item: write it, skip it (an item of the
// store that this format cannot hold: counted as left out, with the reason
// leftOutReason() gives, in the save's counts and log), or leave it out
// silently (outside what the save asked for, e.g. mails in a contacts export).
enum class ItemScope { Write, Skip, LeaveOut };

// File outputs (the file targets): one folder per source folder under
// the dated output root, one file or row per item.  Every method throws
// (outputs::OutputFileError, mailstore::MailStoreError ...) when an output
// cannot be created or written; the engine counts and reports it.
class FileOutput {
 public:
  virtual ~FileOutput() = default;
  // Once, before the walk: the run's output root, held open, new and empty.
  virtual void start(const outputs::OutputDir& root) = 0;
  virtual ItemScope scope(const store::ItemRecord& record) const = 0;
  // Why items of scope Skip are left out ("EML files hold mail only").
  virtual std::string leftOutReason() const { return "this format holds mail only"; }
  // Makes `folder` current, creating its output (directory, file, store
  // folder) and its ancestors' when they are new.
  virtual void openFolder(const OutputFolder& folder) = 0;
  // Writes one item of scope Write into the current folder.
  virtual WriteOutcome write(const store::ItemRecord& record) = 0;
  // Completes and closes every output (also after Stop).
  virtual void finish() = 0;

  // Steps of written items that were left out or failed (an attachment that
  // could not be built ...), as the item writers count them.
  struct StepCounts {
    std::uint64_t skipped = 0, failed = 0;
  };
  virtual StepCounts steps() const { return {}; }
  // Log lines about the item just written (a PDF with characters no font
  // could draw), taken once.
  virtual std::vector<std::string> takeNotes() { return {}; }
};

// The file output of a file target; nullptr for other targets.
std::unique_ptr<FileOutput> makeFileOutput(const SaveRequest& options);

// The container class a target folder gets for a folder of this class.
std::string_view containerClassFor(store::ItemClassCode code);

}  // namespace qm::convert
