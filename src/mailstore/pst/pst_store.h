// A personal store file (PST, or an OST-layout test store) being written: the
// messaging layer of [MS-PST] 2.4 over the LTP builders and the node database
// writer.  create() makes a new store from scratch; open() adds folders and
// messages to an existing one (ours or the mail client's, ANSI or Unicode).
//
// Messages are written to the file as they are added; the rows of the folder
// contents tables are parked in an unlinked temporary file (see RowSpill), and
// the folder tables and property contexts are written by close(), together
// with the name-to-id map.  A new store that is dropped without close() is
// left with a header that marks it as not closed; an opened store dropped so,
// or whose close fails, stays the store it was.
//
// An opened store's messaging layer is read at open: the message store's
// record key and fixed folders, the name-to-id map (existing named properties
// keep their ids, new ones continue after them), every folder with its
// properties, children and table rows.  close() rewrites only the folders
// that changed (made, given or losing children or messages) and the map only
// when it grew; a rewritten folder's tables keep their old columns, so the
// rows of old messages lose nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mailstore/message_data.h"
#include "mailstore/pst/name_to_id_map.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/property_context_writer.h"
#include "mailstore/pst/row_spill.h"
#include "mailstore/pst/table_context_writer.h"
#include "mailstore/pst/text_encoding.h"

namespace qm::store {
struct OpenedStore;
}

namespace qm::mailstore::pst {

struct PstStoreOptions {
  NdbOptions ndb;                                // layout, encoding, OST client
  std::string displayName = "Personal Folders";  // the store's PidTagDisplayName
  std::uint32_t codePage = 1252;                 // 8-bit text of ANSI stores
  // The store's record key (provider UID of its entry ids); random when empty.
  std::optional<Guid> providerUid;
  // Creation and modification time given to objects that carry none; the
  // current time when empty.
  std::optional<FileTime> now;
};

// How an existing store is opened.
struct PstStoreOpenOptions {
  // 8-bit text of an ANSI store: how old values are read and new ones written.
  std::uint32_t codePage = 1252;
  // Largest size the file may reach; 0 means the layout's own limit.
  std::uint64_t fileSizeLimit = 0;
  std::optional<FileTime> now;  // as PstStoreOptions::now
};

// A file that is not a store, or whose messaging layer cannot be read (no
// message store object, no root folder).
class StoreFormatError : public PstError {
 public:
  explicit StoreFormatError(const std::string& what, PstErrorValues values = {})
      : PstError(what, std::move(values), FailureScope::Target) {}
};

// A folder and a message of the store: the node of its property context.
struct FolderId {
  NodeId nid;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};
struct MessageId {
  NodeId nid;
  friend bool operator==(const MessageId&, const MessageId&) = default;
};

// A message's properties as a Unicode store holds them, converted ahead of
// writing the message, on any thread (they need no store): a writer busy
// with the messages before then spends no time on them.  One entry per
// property bag of the message (its own, each recipient's and attachment's,
// at every level of embedded messages), named by the bag's address in the
// message, which must stay where it is.  Named properties are left for the
// store to number: each keeps its place in `named`.
struct MessageAhead {
  struct Bag {
    const PropertyBag* of = nullptr;  // null once the store took it
    std::vector<StoredProperty> props;
    std::vector<std::pair<std::size_t, const NamedProperty*>> named;  // (index in props, name)
  };
  std::vector<Bag> bags;  // in the order the store asks for them
  std::size_t next = 0;   // the bag the store asks for next, when it keeps to that order
  // Recipient tables built whole but for their row versions, which count
  // the rows of the whole store: the table of each message (at every level)
  // whose recipients have no named property and fit the table's heap.  For
  // a store whose pages hold `pageCapacity` bytes; its recipients' bags
  // are then not in `bags`.
  struct Table {
    const MessageData* of = nullptr;  // null once the store took it
    Bytes data;                       // the node data
    std::optional<RowsInHeap> rows;   // where the rows lie in it (none without rows)
    std::size_t rowCount = 0;
    std::uint64_t valueBytes = 0;  // of the recipients' values, as the message size counts them
  };
  std::vector<Table> recipientTables;
  std::size_t pageCapacity = 0;  // 0: no tables built
};
// With the layout of a Unicode store, the recipient tables are built too.
MessageAhead prepareMessage(const MessageData& message, const store::Layout* layout = nullptr);

class PstStore {
 public:
  // Creates the file (it must not exist) and writes the store's fixed nodes.
  static std::unique_ptr<PstStore> create(const std::filesystem::path& path, const PstStoreOptions& options);
  // The same over a node database writer made by the caller (tests).
  static std::unique_ptr<PstStore> create(std::unique_ptr<NdbWriter> ndb, const PstStoreOptions& options);
  // Opens an existing store file to add to it.  Throws StoreFormatError for a
  // file that is not a store or is damaged, PstError when it cannot be read
  // or written.  The password (PidTagPstPassword) is not checked here: see
  // passwordCrc().
  static std::unique_ptr<PstStore> open(const std::filesystem::path& path, const PstStoreOpenOptions& options = {});
  ~PstStore();
  PstStore(const PstStore&) = delete;
  PstStore& operator=(const PstStore&) = delete;

  const store::Layout& layout() const { return m_ndb->layout(); }
  // The encoding of the attachment data blocks this store copies as their
  // source stores them (see ByteSource::readStoredBlocks and block_copy.h):
  // blocks of a value that goes to a subnode (one over kMaxHeapItem bytes,
  // or an OLE object), from a source of its own layout, or of any layout for
  // a value of one block.  nullopt when it copies none.
  std::optional<store::Encoding> copiedEncoding() const { return m_ndb->copyableEncoding(); }
  // The file written; empty for a store made over a caller's NdbWriter.
  const std::filesystem::path& path() const { return m_path; }
  bool unicode() const { return m_text.unicode(); }
  const Guid& recordKey() const { return m_uid; }
  // True for a store made by open().
  bool opened() const { return m_opened; }
  const std::string& displayName() const { return m_options.displayName; }
  // PidTagPstPassword of an opened store: the CRC-32 ([MS-PST] 5.3) of its
  // password; empty when it has none.
  std::optional<std::uint32_t> passwordCrc() const { return m_passwordCrc; }

  // The fixed folders.
  FolderId rootFolder() const { return {store::disk::kRootFolderNid}; }
  FolderId ipmSubtree() const { return m_ipmSubtree; }  // "Top of Personal Folders"
  FolderId deletedItems() const { return m_deletedItems; }
  FolderId searchRoot() const { return m_searchRoot; }

  // A new folder below `parent` (any folder but the search root and search
  // folders) with the given container class ("IPF.Note", "IPF.Appointment" ...;
  // empty for none).  Names need not be unique: callers decide.
  FolderId createFolder(FolderId parent, std::string_view name, std::string_view containerClass);
  std::optional<FolderId> findFolder(FolderId parent, std::string_view name) const;
  std::vector<FolderId> subfolders(FolderId parent) const;
  std::string folderName(FolderId folder) const;
  std::string folderClass(FolderId folder) const;
  // Characters written as '?' so far because the ANSI store's code page
  // lacks them (always 0 in a Unicode store).
  std::uint64_t charactersReplaced() const { return m_text.replaced(); }
  // The folder's description (PidTagComment); empty removes it.
  void setFolderComment(FolderId folder, std::string_view comment);
  std::optional<std::string> folderComment(FolderId folder) const;
  // The parent folder; the root folder is its own parent.
  FolderId parentFolder(FolderId folder) const;
  // Removes a folder (made with createFolder, or of an opened store), its
  // subfolders and the messages stored in them.  The fixed folders cannot be
  // removed.
  void deleteFolder(FolderId folder);
  std::size_t messageCount(FolderId folder) const;

  // Writes a message into `folder` at once (associated: into its FAI
  // contents).  Throws PropertyError for values the store cannot hold,
  // StoreFullError past an ANSI store's limit (2 GB, or 65,536 items in one folder), PstError on I/O failure.
  // `ahead`: the properties of `message` converted ahead (prepareMessage),
  // taken instead of converting them again when this is a Unicode store.
  MessageId addMessage(FolderId folder, const MessageData& message, bool associated = false,
                       MessageAhead* ahead = nullptr);

  // The property id of a named property in this store (assigned on first use).
  std::uint16_t namedPropertyId(const NamedProperty& name) { return m_names.idOf(name); }
  // What a property id of 0x8000 or more stands for in this store.
  std::optional<NamedProperty> namedProperty(std::uint16_t id) const { return m_names.nameOf(id); }

  // Entry ids ([MS-PST] 2.4.3.2): flags, the store's record key, the node id.
  Bytes entryId(FolderId folder) const { return makeEntryId(folder.nid); }
  Bytes entryId(MessageId message) const { return makeEntryId(message.nid); }
  std::optional<FolderId> folderFromEntryId(ByteView entryId) const;
  // A message of this store: one added now or one of an opened store's
  // folders (a node whose parent is a folder of the store).
  std::optional<MessageId> messageFromEntryId(ByteView entryId) const;
  // The content of a message of this store, read back from the file as
  // written so far: properties, recipients, attachments and embedded
  // messages.  nullopt when there is no such message or it cannot be read;
  // a store made over a caller's NdbWriter has no file to read.
  std::optional<MessageData> readMessage(MessageId message);

  // The size the file would have if closed now (the node database's figure
  // plus an allowance for the folder tables still to be written).
  std::uint64_t committedSize() const;
  // The same with `bytes` more written now (a message of about that size).
  std::uint64_t committedSizeWith(std::uint64_t bytes) const;
  // Writes the folders, the name-to-id map and the node database's B-trees,
  // maps and header.  Further calls do nothing.
  // An opened store is all or nothing: a close that fails before the file
  // names its new contents leaves the file as it was at open.
  void close();
  // Ends a run without completing it: an opened store's file goes back to
  // what it was at open; a new one keeps the header that marks it as not
  // closed.  Nothing more can be written.
  void abandon();
  bool closed() const { return m_closed; }
  // Whether an opened store's file took what was added (its close got as
  // far as that, even if a later step failed).
  bool addedToFile() const;

 private:
  // A contents table row kept until close: its cells packed into one buffer
  // (column index, length, bytes) so that a row costs about its data.
  using PackedRow = SpilledRow;
  static PackedRow pack(const TableRow& row);
  static TableRow unpack(const PackedRow& row, std::size_t columns);

  struct Folder {
    NodeId nid;
    NodeId parent;
    std::string name;
    std::string containerClass;
    PropertyBag extra;  // further folder properties (comment, flags)
    std::vector<NodeId> children;
    RowChain contents;  // rows in m_rows
    RowChain associated;
    std::uint32_t unread = 0;
    bool searchFolder = false;
    // An opened store's folder: its stored properties, and the columns of
    // its tables (the old ones, then those of ours they lack).
    bool existing = false;
    bool dirty = true;  // to be written at close
    std::vector<StoredProperty> stored;
    std::vector<std::uint32_t> hierarchyColumns, contentsColumns, assocColumns;
  };
  struct Written {
    BlockId dataBid;
    BlockId subnodeBid;
    std::uint64_t size = 0;  // bytes written for the object and its parts
  };

  // Rows are parked in a temporary file in `scratchDir` (the target's
  // directory), or in the system's temporary directory.
  PstStore(std::unique_ptr<NdbWriter> ndb, const PstStoreOptions& options, const std::filesystem::path& scratchDir);
  void writeFixedNodes();
  void load(const store::OpenedStore& old);
  // Marks a folder and its parent (whose hierarchy row shows it) for writing.
  void touch(Folder& f);
  std::size_t dirtyFolders() const;
  void registerStandardNames();
  Folder& folder(FolderId id);
  const Folder& folder(FolderId id) const;
  Bytes makeEntryId(NodeId nid) const;
  // The node an entry id of this store names (its size and record key checked).
  std::optional<NodeId> nodeFromEntryId(ByteView entryId) const;
  // Bytes of one heap page: one data block of the node database.
  std::size_t pageCapacity() const { return static_cast<std::size_t>(m_ndb->maxBlockData()); }

  std::vector<StoredProperty> storedProperties(const PropertyBag& bag);
  StoredProperty storedProperty(const PropKey& key, const PropValue& value);
  std::uint32_t columnTag(PropTag tag) const;
  std::vector<std::uint32_t> columns(std::initializer_list<PropTag> tags) const;
  TableRow rowFor(const std::vector<std::uint32_t>& columns, const std::vector<StoredProperty>& props,
                  std::uint32_t rowId);
  // The same row packed (as pack() packs it) into `row`, its buffer reused.
  void packedRowFor(const std::vector<std::uint32_t>& columns, const std::vector<StoredProperty>& props,
                    std::uint32_t rowId, PackedRow& row);

  // Writes a message's data and subnodes; when `rowColumns` is given, also
  // makes its row of the folder's contents table from what was stored.
  Written writeMessage(const MessageData& message, NodeId nid, const std::vector<std::uint32_t>* rowColumns = nullptr,
                       PackedRow* row = nullptr);
  // Nothing when the attachment's data turned out damaged as it was read:
  // the attachment is then left out, and nothing of it stays in the file.
  std::optional<Written> writeAttachment(const AttachmentData& attachment, std::uint32_t attachNumber,
                                         std::vector<StoredProperty>& rowProps);
  // The recipient table of `message` built ahead, taken; null when there is
  // none this store can use.
  MessageAhead::Table* recipientTableAhead(const MessageData& message);
  void putPropertyNode(NodeId nid, std::vector<StoredProperty> props, NodeId parent);
  void putTableNode(NodeId nid, const std::vector<std::uint32_t>& columns, const std::vector<TableRow>& rows);
  void putFolderTable(NodeId nid, const std::vector<std::uint32_t>& columns, const RowChain& rows);
  Bytes buildTable(const std::vector<std::uint32_t>& columns, const std::vector<TableRow>& rows,
                   SubnodeList& subnodes) const;
  void writeFolder(const Folder& f);
  // Throws StoreFullError when `bytes` more would take the closed file past
  // its limit (the ANSI layout's 2 GB, or the caller's).
  void ensureRoom(std::uint64_t bytes) const;
  // The size the closed file may reach; 0 for none.
  std::uint64_t sizeLimit() const;

  std::unique_ptr<NdbWriter> m_ndb;
  std::filesystem::path m_path;
  TextEncoding m_text;
  PstStoreOptions m_options;
  Guid m_uid;
  FileTime m_now;
  NameToIdMap m_names;
  MessageAhead* m_ahead = nullptr;  // of the message being added
  std::unique_ptr<RowSpill> m_rows;
  // The read view readMessage last took (the whole store's index), kept
  // until a message is added or a folder removed.
  std::unique_ptr<store::StoreIndex> m_readView;
  std::map<NodeId, Folder> m_folders;
  std::size_t m_namesLoaded = 0;  // entries the opened store's map had
  std::optional<std::uint32_t> m_passwordCrc;
  bool m_opened = false;
  FolderId m_ipmSubtree, m_deletedItems, m_searchRoot;
  std::uint32_t m_rowVersion = 1;
  std::uint64_t m_pendingRowBytes = 0;
  PackedRow m_contentsRow;  // the row of the message being added
  bool m_closed = false;
};

}  // namespace qm::mailstore::pst
