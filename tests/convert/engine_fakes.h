// Hand-built node trees, records and targets for engine tests.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/conversion_engine.h"
#include "store/ndb/layout.h"

namespace qm::test {

// A node tree put together by hand; block copies listed per block id.
class FakeIndex final : public store::StoreIndex {
 public:
  FakeIndex() = default;
  // Adds a node (data block `bid` at offset `bid * 16`); links it under the
  // first node with id `parentNid` already added, else at the top.
  std::uint32_t add(std::uint64_t nid, std::uint32_t parentNid, std::uint64_t bid, bool firstVersion = true) {
    store::NodeRecord n;
    n.nid = store::NodeId{nid};
    n.parentNid = store::NodeId{parentNid};
    n.dataBid = store::BlockId{bid};
    if (bid) n.data = store::BlockRef{store::BlockId{bid}, store::ByteIndex{bid * 16}, 64};
    n.firstVersion = firstVersion;
    const auto at = static_cast<std::uint32_t>(m_tree.nodes.size());
    for (std::uint32_t i = 0; i < m_tree.nodes.size(); ++i)
      if (m_tree.nodes[i].nid == store::NodeId{parentNid} && parentNid != nid) {
        n.parent = i;
        break;
      }
    m_tree.nodes.push_back(n);
    if (n.parent == store::kNoNode) m_tree.topLevel.push_back(at);
    m_tree.finish();
    return at;
  }
  void addCopy(std::uint64_t bid, std::uint64_t offset) {
    m_copies[bid].push_back({store::BlockId{bid}, store::ByteIndex{offset}, 64});
  }
  store::NodeTree& tree() { return m_tree; }

  const store::Layout& layout() const override { return store::Layout::of(store::LayoutKind::Unicode); }
  store::Encoding encoding() const override { return store::Encoding::None; }
  std::optional<store::BlockRef> findBlock(store::BlockId bid) const override {
    for (const auto& n : m_tree.nodes)
      if (n.data && n.data->id == bid) return n.data;
    return std::nullopt;
  }
  std::vector<store::BlockRef> blockCopies(store::BlockId bid) const override {
    std::vector<store::BlockRef> out;
    if (auto b = findBlock(bid)) out.push_back(*b);
    if (auto it = m_copies.find(bid.value()); it != m_copies.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
  }
  std::size_t blockCount() const override { return m_tree.nodes.size(); }
  const store::NodeTree& nodeTree() const override { return m_tree; }

 private:
  store::NodeTree m_tree;
  std::map<std::uint64_t, std::vector<store::BlockRef>> m_copies;
};

// Records by the block offset they are read from.
class FakeItems final : public convert::ItemSource {
 public:
  std::optional<store::ItemRecord> read(const store::NodeRecord& node) const override {
    ++reads;
    if (!node.data) return std::nullopt;
    auto it = records.find(node.data->offset.value());
    if (it == records.end()) return std::nullopt;
    store::ItemRecord copy;
    copy.envelope = it->second.envelope;
    copy.folderInfo = it->second.folderInfo;
    copy.classCode = it->second.classCode;
    copy.displayName = it->second.displayName;
    copy.creationTime = it->second.creationTime;
    copy.recipients = it->second.recipients;
    copy.appointment = it->second.appointment;
    return copy;
  }
  void folder(std::uint64_t bid, std::string name, store::ItemClassCode cls = store::ItemClassCode::Mail) {
    store::ItemRecord r;
    r.folderInfo.emplace();
    r.displayName = std::move(name);
    r.classCode = cls;
    records[bid * 16] = std::move(r);
  }
  void mail(std::uint64_t bid, std::string subject, std::uint64_t offset = 0) {
    store::ItemRecord r;
    r.classCode = store::ItemClassCode::Mail;
    r.envelope.emplace();
    r.envelope->subject = store::SubjectInfo{false, 0, std::move(subject)};
    records[offset ? offset : bid * 16] = std::move(r);
  }
  store::ItemRecord& at(std::uint64_t bid) { return records[bid * 16]; }
  // The message store node: entry ids of the IPM subtree and Deleted Items.
  void messageStore(std::uint64_t bid, std::uint32_t ipm, std::optional<std::uint32_t> wastebasket) {
    store::ItemRecord r;
    r.folderInfo.emplace();
    r.folderInfo->ipmSubtreeEntryId = entryId(ipm);
    if (wastebasket) r.folderInfo->ipmWastebasketEntryId = entryId(*wastebasket);
    records[bid * 16] = std::move(r);
  }
  static Bytes entryId(std::uint32_t nid) {
    Bytes b(24, 0);
    b[20] = nid & 0xFF;
    b[21] = (nid >> 8) & 0xFF;
    b[22] = (nid >> 16) & 0xFF;
    b[23] = nid >> 24;
    return b;
  }
  std::map<std::uint64_t, store::ItemRecord> records;
  mutable std::atomic<int> reads{0};
};

// What every fake store starts with: the message store (node 0x21, naming
// the top of the user's folders and Deleted Items), the root folder
// (0x122), the top of the user's folders (0x8022) and Deleted Items
// (0x8042) below it, read from blocks 1 to 4.
inline void addStoreTop(FakeIndex& index, FakeItems& items) {
  items.messageStore(1, 0x8022, 0x8042);
  index.add(0x21, 0, 1);
  items.folder(2, "Root");
  index.add(0x122, 0x122, 2);
  items.folder(3, "Top of Personal Folders");
  index.add(0x8022, 0x122, 3);
  items.folder(4, "Deleted Items");
  index.add(0x8042, 0x8022, 4);
}

struct ListedRecord {
  convert::ListedItem item;
  std::string subject;
};

// What the engine reported, in the order it came; also the progress steps
// when it is passed as the progress of a scan or a save.
struct RecordingReporter final : convert::JobSink, convert::Progress {
  std::vector<convert::ScanFolder> folders;
  std::vector<std::string> events;  // compact trace
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::vector<convert::SavedItem> saved;  // the items written
  std::vector<std::pair<std::string, std::uint64_t>> parts;
  std::vector<ListedRecord> items;                             // listed items, with their subjects
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;  // done, total
  std::size_t rowsDelivered = 0;
  void treeRoot(std::optional<std::uint64_t>) override { events.push_back("root"); }
  void folderFound(const convert::ScanFolder& f) override {
    folders.push_back(f);
    events.push_back("folder " + f.name);
  }
  void convertingFolder(const std::optional<std::string>& n) override {
    events.push_back("converting " + (n ? *n : std::string("<Lost&Found>")));
  }
  void clearScanList() override { events.push_back("clear"); }
  void itemSaved(const convert::SavedItem& r) override { saved.push_back(r); }
  void logRow(const std::string& t) override { log.push_back(t); }
  void partFinished(const std::filesystem::path& p, std::uint64_t s) override { parts.emplace_back(p.string(), s); }
  void message(const std::string& text) override { messages.push_back(text); }
  void recordListed(const convert::ItemRow& row, const store::ItemRecord& r) override {
    items.push_back({row.listed(), r.envelope && r.envelope->subject ? r.envelope->subject->text : std::string()});
  }
  void itemsListed(std::span<const convert::ItemRow> rows) override { rowsDelivered += rows.size(); }
  void progress(std::uint64_t done, std::uint64_t total, convert::Phase) override { steps.emplace_back(done, total); }
  const convert::ScanFolder* folder(const std::string& name) const {
    for (const auto& f : folders)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// A target store in memory: folders, items per folder, a size that grows by
// what the writer says each item takes.  The state outlives the store object
// the engine drops after closing it.
struct TargetState {
  struct Folder {
    convert::TargetFolderId parent;
    std::string name;
    std::string cls;
    std::vector<std::string> items;
  };
  std::filesystem::path path;
  std::map<convert::TargetFolderId, Folder> folders;
  convert::TargetFolderId nextId = 4;
  std::uint64_t size = 10000;
  std::uint64_t step = 0;
  std::uint64_t stepped(std::uint64_t n) const { return step ? (n + step - 1) / step * step : n; }
  bool closed = false;
  std::vector<std::string> removed;                      // paths, in the order removed
  std::set<convert::TargetFolderId> countFails;          // itemCount throws for these
  std::function<void(convert::TargetFolderId)> onCount;  // called before each count
  std::string closeError;                                // close() throws this when set

  std::vector<convert::TargetFolderId> subfolders(convert::TargetFolderId f) const {
    std::vector<convert::TargetFolderId> out;
    for (const auto& [id, folder] : folders)
      if (folder.parent == f && id != f) out.push_back(id);
    return out;
  }
  // "Inbox/sub" below the IPM root; Deleted Items and the root by name.
  std::string pathOf(convert::TargetFolderId f) const {
    std::string out = folders.at(f).name;
    for (auto p = folders.at(f).parent; p && p != 2 && p != 1; p = folders.at(p).parent)
      out = folders.at(p).name + "/" + out;
    return out;
  }
  // Every folder below the IPM root, by path, with its items.
  std::multimap<std::string, std::vector<std::string>> tree() const {
    std::multimap<std::string, std::vector<std::string>> out;
    for (const auto& [id, folder] : folders)
      if (id > 2) out.emplace(pathOf(id), folder.items);
    return out;
  }
  std::size_t itemTotal() const {
    std::size_t n = 0;
    for (const auto& [id, folder] : folders) n += folder.items.size();
    return n;
  }
};

class FakeTarget final : public convert::TargetStore {
 public:
  explicit FakeTarget(std::shared_ptr<TargetState> s) : s_(std::move(s)) {
    s_->folders[1] = {0, "root", "", {}};
    s_->folders[2] = {1, "Top of Personal Folders", "", {}};
    s_->folders[3] = {2, "Deleted Items", "IPF.Note", {}};
  }
  std::filesystem::path path() const override { return s_->path; }
  convert::TargetFolderId ipmRoot() const override { return 2; }
  convert::TargetFolderId deletedItems() const override { return 3; }
  convert::TargetFolderId createFolder(convert::TargetFolderId parent, std::string_view name,
                                       std::string_view cls) override {
    const auto id = s_->nextId++;
    s_->folders[id] = {parent, std::string(name), std::string(cls), {}};
    s_->size += 1000;
    return id;
  }
  std::vector<convert::TargetFolderId> subfolders(convert::TargetFolderId f) const override {
    return s_->subfolders(f);
  }
  std::string folderName(convert::TargetFolderId f) const override { return s_->folders.at(f).name; }
  std::size_t itemCount(convert::TargetFolderId f) const override {
    if (s_->onCount) s_->onCount(f);
    if (s_->countFails.count(f)) throw convert::TargetError("count failed");
    return s_->folders.at(f).items.size();
  }
  // Only an empty folder without subfolders: the engine removes children first.
  void deleteFolder(convert::TargetFolderId f) override {
    if (f <= 3) throw convert::TargetError("a fixed folder");
    if (!s_->folders.at(f).items.empty() || !s_->subfolders(f).empty()) throw convert::TargetError("not empty");
    s_->removed.push_back(s_->pathOf(f));
    s_->folders.erase(f);
  }
  // A file that grows in steps of `step` bytes (when set), as PST files do.
  std::uint64_t committedSize() const override { return s_->stepped(s_->size); }
  std::uint64_t committedSizeWith(std::uint64_t bytes) const override { return s_->stepped(s_->size + bytes); }
  void close() override {
    if (!s_->closeError.empty()) throw convert::TargetError(s_->closeError);
    s_->closed = true;
  }
  TargetState& state() { return *s_; }

 private:
  std::shared_ptr<TargetState> s_;
};

class FakeTargets final : public convert::TargetFactory {
 public:
  std::set<std::filesystem::path> existing;
  std::vector<std::shared_ptr<TargetState>> made;
  std::uint64_t step = 0;                 // of the stores made
  std::optional<std::size_t> refuseFrom;  // creating this store and later ones throws (a full disk)
  std::function<void(TargetState&)> onMade;
  std::unique_ptr<convert::TargetStore> create(const std::filesystem::path& path,
                                               const convert::SaveRequest&) override {
    if (refuseFrom && made.size() >= *refuseFrom) throw convert::TargetError("cannot create: No space left on device");
    if (!existing.insert(path).second) return nullptr;
    auto s = std::make_shared<TargetState>();
    s->path = path;
    s->step = step;
    made.push_back(s);
    if (onMade) onMade(*s);
    return std::make_unique<FakeTarget>(s);
  }
};

// Writes the subject into the fake target's folder; each item takes `size`
// bytes, or the size given for its subject.
struct RecordingWriter final : convert::ItemWriter {
  std::map<std::string, std::uint64_t> sizes;
  std::uint64_t size = 5000;
  convert::WriteOutcome outcome = convert::WriteOutcome::Written;
  std::string reason;             // given with an outcome other than Written
  std::function<void()> instead;  // when set, called in place of writing (to throw)
  std::vector<std::filesystem::path> attachmentFolders;
  // With `prepares`, each item is prepared ahead as its subject and the
  // address of the record it was made of; write() counts the prepared items
  // it got, and those not made of the record it writes.
  struct Made final : convert::PreparedItem {
    const store::ItemRecord* record = nullptr;
    std::string subject;
  };
  bool prepares = false;
  std::size_t preparedWritten = 0, preparedAmiss = 0;
  static std::string subjectOf(const store::ItemRecord& r) {
    return r.envelope && r.envelope->subject ? r.envelope->subject->text : std::string();
  }
  std::uint64_t sizeOf(const store::ItemRecord& r) const {
    auto it = sizes.find(subjectOf(r));
    return it != sizes.end() ? it->second : size;
  }
  std::unique_ptr<convert::PreparedItem> prepare(const store::ItemRecord& r,
                                                 const convert::SaveRequest&) const override {
    if (!prepares) return nullptr;
    auto made = std::make_unique<Made>();
    made->record = &r;
    made->subject = subjectOf(r);
    return made;
  }
  convert::WriteResult write(const convert::WriteContext& c, const store::ItemRecord& r) override {
    if (c.prepared) {
      const auto* made = dynamic_cast<const Made*>(c.prepared);
      ++preparedWritten;
      if (!made || made->record != &r || made->subject != subjectOf(r)) ++preparedAmiss;
    }
    if (instead) instead();
    if (outcome != convert::WriteOutcome::Written) return {outcome, reason};
    auto& target = dynamic_cast<FakeTarget&>(c.target).state();
    target.folders.at(c.folder).items.push_back(subjectOf(r));
    target.size += sizeOf(r);
    attachmentFolders.push_back(c.attachmentFolder.path());
    return convert::WriteOutcome::Written;
  }
  std::uint64_t sizeEstimate(const store::ItemRecord& r) const override { return sizeOf(r); }
};

}  // namespace qm::test
