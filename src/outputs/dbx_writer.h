// Outlook Express 5/6 message stores: `Folders.dbx` with the folder tree and
// one message `.dbx` file per folder (file header, message index tree,
// message-info records, RFC 822 text in chained 512-byte blocks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "outputs/output_file.h"

namespace qm::outputs {

// Message-info flags as Outlook Express keeps them.
inline constexpr std::uint32_t kDbxFlagDownloaded = 0x00000001;
inline constexpr std::uint32_t kDbxFlagRead = 0x00000080;
inline constexpr std::uint32_t kDbxFlagHasAttachment = 0x00004000;

// One mail to store.  Texts are kept as given (UTF-8 from the core).
struct DbxMessage {
  ByteView rfc822;  // the whole message, stored byte for byte
  // When set, the message is handed over by `write` in pieces instead (it
  // calls the sink it gets for each, in order) and goes to disk as it comes;
  // a throw from it leaves the message out, as a failed write does.
  std::function<void(const std::function<void(ByteView)>& sink)> write;
  std::uint32_t flags = kDbxFlagDownloaded | kDbxFlagRead;
  std::optional<std::uint64_t> sentTime;      // FILETIME
  std::optional<std::uint64_t> receivedTime;  // FILETIME
  std::string subject;
  std::string messageId;
  std::string senderName;
  std::string senderAddress;
  std::string receiverName;
  std::string receiverAddress;
};

// The largest store file Outlook Express opens; offsets in the file are
// 32-bit and its own limit is 2 GiB.
inline constexpr std::uint64_t kDbxMaxFileSize = 0x7FFFFFFF;

// A store being written into the directory `dir`.  Each folder's file is
// created exclusively under a unique name ("Inbox.dbx", "Inbox0.dbx" ...);
// message bodies go to disk as they come, so memory holds four bytes per
// message besides the current one.  finish() writes the index trees, the
// headers and Folders.dbx; until then the files are not readable stores.
class DbxStore {
 public:
  explicit DbxStore(OutputDir dir);
  explicit DbxStore(const std::filesystem::path& dir) : DbxStore(OutputDir::open(dir)) {}
  ~DbxStore();
  DbxStore(const DbxStore&) = delete;
  DbxStore& operator=(const DbxStore&) = delete;

  // The folder for a path of names (top-most first); ancestors are created as
  // needed, each with a file of its own.  Returns the folder's id.
  std::uint32_t openFolder(const std::vector<std::string>& folderPath);
  // The same, with each level known by `keys` (same length) instead of its
  // name: two sibling folders of the same name stay two folders.
  std::uint32_t openFolder(const std::vector<std::string>& folderPath, const std::vector<std::string>& keys);
  // The file of a folder returned by openFolder().
  std::filesystem::path folderFile(std::uint32_t folderId) const;

  // Adds a message to a folder.  Throws OutputFileError when it cannot be
  // written, or when the file would pass kDbxMaxFileSize (the message is then
  // not stored and the folder stays usable).
  void addMessage(std::uint32_t folderId, const DbxMessage& message);

  // Completes every folder file and writes Folders.dbx; returns its path.
  // The destructor does it when nobody did.
  std::filesystem::path finish();

  // For tests: the largest file a folder may grow to.
  void setMaxFileSize(std::uint64_t bytes) { m_maxFileSize = bytes; }

 private:
  struct Folder;
  Folder& open(std::uint32_t folderId);
  void closeCurrent();

  OutputDir m_dir;
  std::map<std::vector<std::string>, std::uint32_t> m_byPath;
  std::vector<std::unique_ptr<Folder>> m_folders;  // in id order
  Folder* m_current = nullptr;
  std::uint64_t m_maxFileSize = kDbxMaxFileSize;
  bool m_finished = false;
};

}  // namespace qm::outputs
