#include "outputs/dbx_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "base/file_io.h"
#include "outputs/output_file.h"
#include "outputs/output_naming.h"

namespace qm::outputs {

namespace {

// File header: 0x24BC bytes of 32-bit little-endian fields after the
// signature; the fields below are the ones a reader needs.
constexpr std::uint32_t kHeaderSize = 0x24BC;
constexpr std::size_t kFileInfoLengthOffset = 0x1C;
constexpr std::size_t kFirstSegmentOffset = 0x24;  // end of the file-info area
constexpr std::size_t kLastTreeNodeOffset = 0x30;
constexpr std::size_t kFileSizeOffset = 0x7C;
constexpr std::size_t kFirstSegmentCopyOffset = 0x88;
constexpr std::size_t kItemCountOffset = 0xC4;
constexpr std::size_t kIndexRootOffset = 0xE4;

constexpr std::array<std::uint8_t, 4> kSignature = {0xCF, 0xAD, 0x12, 0xFE};
// Class ids that tell a message file from the folder-tree file.
constexpr std::array<std::uint8_t, 16> kMessageFileClass = {0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11,
                                                            0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
constexpr std::array<std::uint8_t, 16> kFolderFileClass = {0xC6, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11,
                                                           0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};

// Folder files carry the store and folder name after the header, as Outlook
// Express 6 writes them: version 1, then "LocalStore" and the folder name in
// fields of 256 bytes.
constexpr std::uint32_t kMessageFileInfoLength = 0x618;
constexpr std::uint32_t kFolderFileInfoLength = 0x108;

// Index tree node: marker, reserved, first child, parent, a byte of flags,
// the entry count, two reserved bytes, the value count under the first child,
// then up to 51 entries of (value, child, value count under that child).
constexpr std::uint32_t kNodeSize = 0x27C;
constexpr std::size_t kNodeEntries = 51;

// Message text lives in blocks of a 16-byte header (marker, body size, bytes
// used, next block) and 512 bytes of text.
constexpr std::uint32_t kBlockBody = 0x200;
constexpr std::uint32_t kBlockHeader = 0x10;

// Message-info field indexes.
enum : std::uint8_t {
  kInfoIndex = 0x00,
  kInfoFlags = 0x01,
  kInfoSentTime = 0x02,
  kInfoBodyOffset = 0x04,
  kInfoOriginalSubject = 0x05,
  kInfoSavedTime = 0x06,
  kInfoMessageId = 0x07,
  kInfoSubject = 0x08,
  kInfoSenderName = 0x0D,
  kInfoSenderAddress = 0x0E,
  kInfoPriority = 0x10,
  kInfoTextLength = 0x11,
  kInfoReceivedTime = 0x12,
  kInfoReceiverName = 0x13,
  kInfoReceiverAddress = 0x14,
};
// Folder-info field indexes.
enum : std::uint8_t {
  kFolderId = 0x00,
  kFolderParent = 0x01,
  kFolderName = 0x02,
  kFolderFileName = 0x03,
  kFolderState = 0x06,
  kFolderKind = 0x0A,
};
constexpr std::uint32_t kNormalPriority = 3;
constexpr std::uint32_t kLocalFolderKind = 3;
constexpr std::uint32_t kStoreRootKind = 4;

// "Local Folders" is folder 1; folders made by the user start above the
// special folders.
constexpr std::uint32_t kLocalFoldersId = 1;
constexpr std::uint32_t kFirstFolderId = 0x64;

std::error_code lastError() { return {errno, std::generic_category()}; }

// One info record: entries of (index, value).  A value of up to 24 bits is
// kept in the entry itself; anything else goes to the data area after the
// entries, which the entry then points into.
class InfoRecord {
 public:
  void direct(std::uint8_t index, std::uint32_t value) {
    if (value <= 0xFFFFFF) {
      m_entries.push_back({static_cast<std::uint8_t>(index | 0x80), value});
    } else {
      Bytes data;
      appendLe32(data, value);
      bytes(index, data);
    }
  }
  void bytes(std::uint8_t index, const Bytes& value) {
    m_entries.push_back({index, static_cast<std::uint32_t>(m_data.size())});
    m_data.insert(m_data.end(), value.begin(), value.end());
  }
  void text(std::uint8_t index, const std::string& value) {
    Bytes data(value.begin(), value.end());
    // An embedded NUL would end the text early for every reader.
    data.erase(std::find(data.begin(), data.end(), 0), data.end());
    data.push_back(0);
    bytes(index, data);
  }
  void time(std::uint8_t index, std::uint64_t filetime) {
    Bytes data;
    appendLe64(data, filetime);
    bytes(index, data);
  }

  // The record as stored at file offset `at`.
  Bytes encode(std::uint32_t at) const {
    const auto length = static_cast<std::uint32_t>(m_entries.size() * 4 + m_data.size());
    Bytes out;
    out.reserve(12 + length);
    appendLe32(out, at);
    appendLe32(out, length);
    appendLe16(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(length + 12, 0xFFFF)));
    out.push_back(static_cast<std::uint8_t>(m_entries.size()));
    out.push_back(1);  // change counter
    for (const auto& [index, value] : m_entries) {
      out.push_back(index);
      out.push_back(static_cast<std::uint8_t>(value));
      out.push_back(static_cast<std::uint8_t>(value >> 8));
      out.push_back(static_cast<std::uint8_t>(value >> 16));
    }
    out.insert(out.end(), m_data.begin(), m_data.end());
    return out;
  }
  std::size_t size() const { return 12 + m_entries.size() * 4 + m_data.size(); }

 private:
  std::vector<std::pair<std::uint8_t, std::uint32_t>> m_entries;
  Bytes m_data;
};

// An index tree over `values` (file offsets of info records, in order), laid
// out from file offset `base`: the bytes of every node, root first.
struct TreeNode {
  std::vector<std::uint32_t> values;
  std::vector<int> children;  // values.size() + 1 slots; -1 for none
  std::vector<std::uint32_t> childCounts;
  int parent = -1;
  std::uint32_t offset = 0;
};

// Values a tree of `height` levels holds at most.
std::uint64_t treeCapacity(int height) {
  std::uint64_t capacity = kNodeEntries;
  for (int h = 1; h < height; ++h) capacity = kNodeEntries + (kNodeEntries + 1) * capacity;
  return capacity;
}

int buildTree(std::vector<TreeNode>& nodes, const std::uint32_t* values, std::size_t n, int parent) {
  const int self = static_cast<int>(nodes.size());
  nodes.emplace_back();
  nodes[self].parent = parent;
  int height = 1;
  while (treeCapacity(height) < n) ++height;
  if (height == 1) {
    nodes[self].values.assign(values, values + n);
    nodes[self].children.assign(n + 1, -1);
    nodes[self].childCounts.assign(n + 1, 0);
    return self;
  }
  // c children of the next height down and c - 1 values between them.
  const std::uint64_t below = treeCapacity(height - 1);
  const std::size_t c = static_cast<std::size_t>((n + 1 + below) / (below + 1));
  const std::size_t inChildren = n - (c - 1);
  std::size_t pos = 0;
  for (std::size_t k = 0; k < c; ++k) {
    const std::size_t share = inChildren / c + (k < inChildren % c ? 1 : 0);
    const int child = share ? buildTree(nodes, values + pos, share, self) : -1;
    nodes[self].children.push_back(child);
    nodes[self].childCounts.push_back(static_cast<std::uint32_t>(share));
    pos += share;
    if (k + 1 < c) nodes[self].values.push_back(values[pos++]);
  }
  return self;
}

std::vector<TreeNode> layoutTree(const std::vector<std::uint32_t>& values, std::uint32_t base) {
  std::vector<TreeNode> nodes;
  buildTree(nodes, values.data(), values.size(), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].offset = base + static_cast<std::uint32_t>(i) * kNodeSize;
  return nodes;
}

// Each node is written separately, so even 2 GiB of mail never needs the
// whole tree in one buffer.
Bytes encodeNode(const std::vector<TreeNode>& nodes, const TreeNode& node) {
  Bytes out(kNodeSize, 0);
  auto offsetOf = [&](int index) { return index < 0 ? 0u : nodes[static_cast<std::size_t>(index)].offset; };
  storeLe32(&out[0x00], node.offset);
  storeLe32(&out[0x08], offsetOf(node.children[0]));
  storeLe32(&out[0x0C], offsetOf(node.parent));
  out[0x11] = static_cast<std::uint8_t>(node.values.size());
  storeLe32(&out[0x14], node.childCounts[0]);
  for (std::size_t k = 0; k < node.values.size(); ++k) {
    std::uint8_t* entry = &out[0x18 + 12 * k];
    storeLe32(entry, node.values[k]);
    storeLe32(entry + 4, offsetOf(node.children[k + 1]));
    storeLe32(entry + 8, node.childCounts[k + 1]);
  }
  return out;
}

std::uint64_t treeBytes(std::size_t values) {
  std::vector<std::uint32_t> dummy(values, 0);
  return static_cast<std::uint64_t>(layoutTree(dummy, 0).size()) * kNodeSize;
}

Bytes makeHeader(const std::array<std::uint8_t, 16>& fileClass, std::uint32_t infoLength, std::uint32_t fileSize,
                 std::uint32_t count, std::uint32_t root) {
  Bytes header(kHeaderSize, 0);
  std::copy(kSignature.begin(), kSignature.end(), header.begin());
  std::copy(fileClass.begin(), fileClass.end(), header.begin() + 4);
  storeLe32(&header[0x14], 5);
  storeLe32(&header[0x18], 5);
  storeLe32(&header[kFileInfoLengthOffset], infoLength);
  storeLe32(&header[kFirstSegmentOffset], kHeaderSize + infoLength);
  storeLe32(&header[kFirstSegmentCopyOffset], kHeaderSize + infoLength);
  storeLe32(&header[kLastTreeNodeOffset], root);
  storeLe32(&header[kFileSizeOffset], fileSize);
  storeLe32(&header[kItemCountOffset], count);
  storeLe32(&header[kIndexRootOffset], root);
  return header;
}

// A file this store created and reopens while it writes it.
class StoreFile {
 public:
  StoreFile() = default;
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;
  ~StoreFile() { close(); }

  // A file made earlier in `dir`, reopened through the folder's descriptor.
  void open(const OutputDir& dir, const std::string& name) {
    close();
    m_fd = dir.openFile(name, O_RDWR);
    m_path = dir.path() / name;
  }
  void writeAt(std::uint64_t offset, ByteView data) {
    if (const std::error_code error = writeAllAt(m_fd.get(), data, offset))
      throw OutputFileError("cannot write", m_path, error);
  }
  void truncate(std::uint64_t size) {
    if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0)
      throw OutputFileError("cannot truncate", m_path, lastError());
  }
  void close() {
    if (!m_fd) return;
    if (const int error = m_fd.close())
      throw OutputFileError("cannot complete", m_path, {error, std::generic_category()});
  }
  bool isOpen() const { return m_fd.isOpen(); }

 private:
  UniqueFd m_fd;
  std::filesystem::path m_path;
};

Bytes messageFileInfo(const std::string& folderName) {
  Bytes info(kMessageFileInfoLength, 0);
  storeLe32(&info[0], 1);
  info[4] = 3;
  const std::string store = "LocalStore";
  std::copy(store.begin(), store.end(), info.begin() + 5);
  const std::string_view name = utf8Prefix(folderName, 255);
  std::copy(name.begin(), name.end(), info.begin() + 5 + 256);
  return info;
}

}  // namespace

struct DbxStore::Folder {
  std::uint32_t id = 0;
  std::uint32_t parentId = 0;
  std::string name;
  std::string fileName;  // in the store's folder
  std::vector<std::uint32_t> infoOffsets;
  std::uint64_t size = 0;  // end of what is written
  StoreFile handle;
};

DbxStore::DbxStore(OutputDir dir) : m_dir(std::move(dir)) {
  // Folders.dbx is claimed first, so no folder file can take its name and an
  // existing store in `dir` is never written to.
  std::error_code error;
  auto file = OutputFile::createExclusive(m_dir, "Folders.dbx", error);
  if (!file) throw OutputFileError("cannot create", m_dir.path() / "Folders.dbx", error);
  file->commit();
}

DbxStore::~DbxStore() {
  // A store left unfinished (an error ended the run) is still completed, so
  // the messages written so far stay readable.
  try {
    finish();
  } catch (...) {
    try {
      closeCurrent();
    } catch (...) {
    }
  }
}

std::uint32_t DbxStore::openFolder(const std::vector<std::string>& folderPath) {
  return openFolder(folderPath, folderPath);
}

std::uint32_t DbxStore::openFolder(const std::vector<std::string>& folderPath, const std::vector<std::string>& keys) {
  if (folderPath.empty() || keys.size() != folderPath.size())
    throw OutputFileError("no folder to open", m_dir.path(), std::make_error_code(std::errc::invalid_argument));
  std::vector<std::string> key;
  std::uint32_t parent = kLocalFoldersId;
  for (std::size_t level = 0; level < folderPath.size(); ++level) {
    const std::string& name = folderPath[level];
    key.push_back(keys[level]);
    if (auto it = m_byPath.find(key); it != m_byPath.end()) {
      parent = it->second;
      continue;
    }
    // "Inbox.dbx", then "Inbox1.dbx", "Inbox2.dbx" ... as Outlook Express
    // numbers the files of folders whose names are taken.
    std::string base = sanitizeFileName(name);
    const auto candidates = [&base](std::uint32_t attempt) {
      return counterAfterName(base, (attempt == 0 ? std::string() : std::to_string(attempt)) + ".dbx")(0);
    };
    std::string file;
    try {
      file = reserveUniqueFile(m_dir, candidates);
    } catch (const OutputFileError& error) {
      // A name the file system refuses as too long gets a short one.
      if (error.code() != std::errc::filename_too_long) throw;
      base = "Unknown";
      file = reserveUniqueFile(m_dir, candidates);
    }
    auto folder = std::make_unique<Folder>();
    folder->id = kFirstFolderId + static_cast<std::uint32_t>(m_folders.size());
    folder->parentId = parent;
    folder->name = name;
    folder->fileName = std::move(file);
    parent = folder->id;
    m_byPath.emplace(key, folder->id);
    m_folders.push_back(std::move(folder));
  }
  return parent;
}

std::filesystem::path DbxStore::folderFile(std::uint32_t folderId) const {
  if (folderId < kFirstFolderId || folderId - kFirstFolderId >= m_folders.size()) return {};
  return m_dir.path() / m_folders[folderId - kFirstFolderId]->fileName;
}

void DbxStore::closeCurrent() {
  if (!m_current) return;
  Folder* folder = std::exchange(m_current, nullptr);
  folder->handle.close();
}

DbxStore::Folder& DbxStore::open(std::uint32_t folderId) {
  if (m_finished || folderId < kFirstFolderId || folderId - kFirstFolderId >= m_folders.size())
    throw OutputFileError("no such folder", m_dir.path(), std::make_error_code(std::errc::invalid_argument));
  Folder& folder = *m_folders[folderId - kFirstFolderId];
  if (m_current == &folder) return folder;
  // One folder file is open at a time: a store may have thousands.
  closeCurrent();
  folder.handle.open(m_dir, folder.fileName);
  m_current = &folder;
  if (folder.size == 0) {
    folder.handle.writeAt(0, Bytes(kHeaderSize, 0));
    folder.handle.writeAt(kHeaderSize, messageFileInfo(folder.name));
    folder.size = kHeaderSize + kMessageFileInfoLength;
  }
  return folder;
}

void DbxStore::addMessage(std::uint32_t folderId, const DbxMessage& message) {
  Folder& folder = open(folderId);
  try {
    // The text goes into a chain of blocks as it comes, written in batches
    // so that a large message is never held whole.  A block is finished
    // (its next pointer set) only once the text goes on past it.
    constexpr std::uint64_t kBatch = 256;
    constexpr std::uint64_t kBlock = kBlockHeader + kBlockBody;
    Bytes batch;
    batch.reserve(kBatch * kBlock);
    std::uint64_t at = folder.size;  // where the batch goes
    std::uint64_t blocks = 0;        // finished blocks, in the file or the batch
    Bytes current(kBlock, 0);        // the block being filled
    std::uint32_t used = 0;
    std::uint64_t textLength = 0;
    auto blockAt = [&](std::uint64_t index) { return static_cast<std::uint32_t>(folder.size + index * kBlock); };
    auto finishBlock = [&](bool last) {
      const std::uint32_t self = blockAt(blocks);
      storeLe32(current.data(), self);
      storeLe32(current.data() + 4, kBlockBody);
      storeLe32(current.data() + 8, used);
      storeLe32(current.data() + 12, last ? 0 : self + static_cast<std::uint32_t>(kBlock));
      batch.insert(batch.end(), current.begin(), current.end());
      std::fill(current.begin(), current.end(), 0);
      used = 0;
      ++blocks;
      if (last || batch.size() >= kBatch * kBlock) {
        folder.handle.writeAt(at, batch);
        at += batch.size();
        batch.clear();
      }
    };
    auto take = [&](ByteView text) {
      textLength += text.size();
      for (std::size_t from = 0; from < text.size();) {
        if (used == kBlockBody) finishBlock(false);
        const std::size_t n = std::min<std::size_t>(kBlockBody - used, text.size() - from);
        std::copy_n(text.data() + from, n, current.data() + kBlockHeader + used);
        used += static_cast<std::uint32_t>(n);
        from += n;
      }
    };
    if (message.write)
      message.write(take);
    else
      take(message.rfc822);
    finishBlock(true);

    InfoRecord info;
    info.direct(kInfoIndex, static_cast<std::uint32_t>(folder.infoOffsets.size() + 1));
    {
      Bytes flags;
      appendLe32(flags, message.flags);
      info.bytes(kInfoFlags, flags);
    }
    if (message.sentTime) info.time(kInfoSentTime, *message.sentTime);
    const std::uint32_t bodyOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(folder.size, 0xFFFFFFFF));
    info.direct(kInfoBodyOffset, bodyOffset);
    if (!message.subject.empty()) info.text(kInfoOriginalSubject, message.subject);
    if (message.receivedTime || message.sentTime)
      info.time(kInfoSavedTime, message.receivedTime ? *message.receivedTime : *message.sentTime);
    if (!message.messageId.empty()) info.text(kInfoMessageId, message.messageId);
    info.text(kInfoSubject, message.subject);
    if (!message.senderName.empty()) info.text(kInfoSenderName, message.senderName);
    if (!message.senderAddress.empty()) info.text(kInfoSenderAddress, message.senderAddress);
    info.direct(kInfoPriority, kNormalPriority);
    info.direct(kInfoTextLength, static_cast<std::uint32_t>(std::min<std::uint64_t>(textLength, 0xFFFFFFFF)));
    if (message.receivedTime) info.time(kInfoReceivedTime, *message.receivedTime);
    if (!message.receiverName.empty()) info.text(kInfoReceiverName, message.receiverName);
    if (!message.receiverAddress.empty()) info.text(kInfoReceiverAddress, message.receiverAddress);

    // Room for the blocks, the record and the index tree that finish() adds.
    const std::uint64_t end = at + info.size();
    // A tree has fewer nodes than values; the exact count is needed only near
    // the limit.
    const std::size_t values = folder.infoOffsets.size() + 1;
    if (end + values * std::uint64_t{kNodeSize} > m_maxFileSize && end + treeBytes(values) > m_maxFileSize)
      // A limit of the format, not of the disk: the save goes on with the next
      // message.
      throw OutputFileError("the folder file would exceed its largest size", m_dir.path() / folder.fileName,
                            std::make_error_code(std::errc::value_too_large));

    const auto infoAt = static_cast<std::uint32_t>(at);
    folder.handle.writeAt(infoAt, info.encode(infoAt));
    folder.size = end;
    folder.infoOffsets.push_back(infoAt);
  } catch (...) {
    // The partial message is cut off; the folder goes on without it.
    try {
      folder.handle.truncate(folder.size);
    } catch (...) {
    }
    throw;
  }
}

std::filesystem::path DbxStore::finish() {
  if (m_finished) return m_dir.path() / "Folders.dbx";
  for (auto& owned : m_folders) {
    Folder& folder = open(owned->id);
    std::uint32_t root = 0;
    std::uint64_t size = folder.size;
    if (!folder.infoOffsets.empty()) {
      const auto nodes = layoutTree(folder.infoOffsets, static_cast<std::uint32_t>(folder.size));
      for (const auto& node : nodes) folder.handle.writeAt(node.offset, encodeNode(nodes, node));
      root = nodes.front().offset;
      size += nodes.size() * kNodeSize;
    }
    folder.handle.writeAt(0, makeHeader(kMessageFileClass, kMessageFileInfoLength, static_cast<std::uint32_t>(size),
                                        static_cast<std::uint32_t>(folder.infoOffsets.size()), root));
    folder.size = size;
    closeCurrent();
  }

  // Folders.dbx: the root, "Local Folders" and every folder under it, by id.
  StoreFile file;
  file.open(m_dir, "Folders.dbx");
  std::uint64_t at = kHeaderSize;
  Bytes fileInfo(kFolderFileInfoLength, 0);
  file.writeAt(at, fileInfo);
  at += fileInfo.size();
  std::vector<std::uint32_t> records;
  auto writeRecord = [&](const InfoRecord& record) {
    records.push_back(static_cast<std::uint32_t>(at));
    const Bytes bytes = record.encode(static_cast<std::uint32_t>(at));
    file.writeAt(at, bytes);
    at += bytes.size();
  };
  {
    // The store's root (id 0, no parent) above "Local Folders".
    InfoRecord root;
    root.direct(kFolderParent, 0xFFFFFFFF);
    root.text(kFolderName, "Outlook Express");
    root.direct(kFolderKind, kStoreRootKind);
    writeRecord(root);
  }
  {
    InfoRecord local;
    local.direct(kFolderId, kLocalFoldersId);
    local.text(kFolderName, "Local Folders");
    local.direct(kFolderKind, kLocalFolderKind);
    writeRecord(local);
  }
  for (const auto& folder : m_folders) {
    InfoRecord record;
    record.direct(kFolderId, folder->id);
    record.direct(kFolderParent, folder->parentId);
    record.text(kFolderName, folder->name);
    record.text(kFolderFileName, folder->fileName);
    record.direct(kFolderState, 1);
    record.direct(kFolderKind, kLocalFolderKind);
    writeRecord(record);
  }
  const auto nodes = layoutTree(records, static_cast<std::uint32_t>(at));
  for (const auto& node : nodes) file.writeAt(node.offset, encodeNode(nodes, node));
  at += nodes.size() * kNodeSize;
  file.writeAt(0, makeHeader(kFolderFileClass, kFolderFileInfoLength, static_cast<std::uint32_t>(at),
                             static_cast<std::uint32_t>(records.size()), nodes.front().offset));
  file.close();
  m_finished = true;
  return m_dir.path() / "Folders.dbx";
}

}  // namespace qm::outputs
