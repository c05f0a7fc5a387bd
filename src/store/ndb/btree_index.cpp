// Walking the header's `BBT` and `NBT` ([MS-PST] 2.2.2.7) into a store index.
#include "store/ndb/btree_index.h"

#include <algorithm>
#include <unordered_set>

#include "base/crc.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/header.h"
#include "store/ndb/disk/width.h"

namespace qm::store {

namespace {

constexpr auto kBlockTreePage = static_cast<std::uint8_t>(disk::PageType::BlockBTree);
constexpr auto kNodeTreePage = static_cast<std::uint8_t>(disk::PageType::NodeBTree);

// B-trees of real stores are two to four levels deep; a level byte above this
// is damage, and it bounds the recursion of the walk.
constexpr unsigned kMaxTreeLevel = 16;

constexpr std::string_view kNotAStore = "Not a valid OST file.";
constexpr std::string_view kCorrupt = "File is corrupt.";
constexpr std::string_view kCannotOpen = "Error in opening file.";
constexpr std::string_view kScanning = "Scanning File (It may take some time to scan a file)";

// Header fields of [MS-PST] 2.2.2.6 that the walk needs.
struct HeaderRoots {
  disk::ByteIndex nodeRoot;      // `ROOT.BREFNBT.ib`
  disk::ByteIndex blockRoot;     // `ROOT.BREFBBT.ib`
  std::uint8_t cryptMethod = 0;  // `bCryptMethod`
};

// The header as far as the walk trusts it.  The header CRC is not checked: a
// store whose header CRC is wrong often still has intact roots, and the walk
// checks every page it reaches anyway.
std::optional<HeaderRoots> checkHeader(const StoreFile& file, const Layout& layout, ScanSink& sink) {
  Bytes header = file.read(0, disk::storeHeaderSize(layout));
  if (header.size() < 4 || loadLe32(header.data()) != disk::kHeaderMagic) {
    sink.message(kNotAStore, MessageKind::Warning);
    return std::nullopt;
  }
  // A header cut short after the roots and the encoding byte still counts.
  HeaderRoots roots;
  if (fits(header, disk::headerOffsets(layout).bCryptMethod, 1)) {
    header.resize(disk::storeHeaderSize(layout), 0);
    const auto decoded = disk::decodeStoreHeader(header, layout);
    roots.nodeRoot = decoded->root.nodeBTree.offset;
    roots.blockRoot = decoded->root.blockBTree.offset;
    roots.cryptMethod = decoded->bCryptMethod;
  }
  if (!roots.nodeRoot || !roots.blockRoot) {
    sink.message(kCorrupt, MessageKind::Error);
    return std::nullopt;
  }
  return roots;
}

// Sorts blocks by id (bit 0 ignored) and keeps the first of equal ids.
void sortBlocks(std::vector<PackedBlockRef>& blocks) {
  const auto less = [](const PackedBlockRef& a, const PackedBlockRef& b) {
    return disk::searchKey(a.id()) < disk::searchKey(b.id());
  };
  const auto same = [](const PackedBlockRef& a, const PackedBlockRef& b) {
    return disk::searchKey(a.id()) == disk::searchKey(b.id());
  };
  if (!std::is_sorted(blocks.begin(), blocks.end(), less)) std::stable_sort(blocks.begin(), blocks.end(), less);
  blocks.erase(std::unique(blocks.begin(), blocks.end(), same), blocks.end());
  if (blocks.capacity() - blocks.size() > blocks.size() / 8) blocks.shrink_to_fit();
}

std::optional<BlockRef> findSorted(const std::vector<PackedBlockRef>& blocks, BlockId bid) {
  bid = disk::searchKey(bid);
  if (!bid) return std::nullopt;
  auto it = std::lower_bound(blocks.begin(), blocks.end(), bid,
                             [](const PackedBlockRef& b, BlockId id) { return disk::searchKey(b.id()) < id; });
  if (it == blocks.end() || disk::searchKey(it->id()) != bid) return std::nullopt;
  return it->unpack();
}

// One walk of one B-tree.  Every page is read whole (a short read rejects it),
// must carry the tree's page type and the level its parent implies, and is
// visited at most once.  Within a page the entry count is honoured up to the
// page's capacity; keys must stay inside the range the parent entry promised
// ([first key of the entry, next entry's key - 1]) and ascend, and the first
// key out of range, zero or out of order ends the page.  A child page that
// fails these tests is skipped; its siblings are still walked.
class TreeWalker {
 public:
  TreeWalker(const StoreFile& file, const Layout& layout, ScanSink& sink, std::uint8_t pageType)
      : m_file(file), m_layout(layout), m_sink(sink), m_pageType(pageType) {}

  // False when the root page itself is unusable or the walk was cancelled.
  bool walkFromRoot(disk::ByteIndex root) { return walkPage(root.value(), std::nullopt, 1, m_layout.maxId); }

  bool cancelled() const { return m_cancelled; }
  std::size_t skippedPages() const { return m_skipped; }

  std::vector<PackedBlockRef> blocks;
  std::vector<NodeTreeEntry> nodes;

 private:
  bool walkPage(std::uint64_t offset, std::optional<unsigned> expectedLevel, std::uint64_t low, std::uint64_t high) {
    if (m_sink.cancelled()) m_cancelled = true;
    if (m_cancelled) return false;
    if (offset == 0 || offset > m_file.size() || m_file.size() - offset < m_layout.pageSize) return false;
    if (!m_visited.insert(offset).second) return false;
    const Bytes page = m_file.read(offset, m_layout.pageSize);
    if (page.size() != m_layout.pageSize) return false;

    const disk::PageTail tail = *disk::decodePageTail(page, m_layout);
    if (tail.ptype != m_pageType || tail.ptypeRepeat != m_pageType) return false;
    if (expectedLevel ? tail.cLevel != *expectedLevel : tail.cLevel > kMaxTreeLevel) return false;

    const bool leaf = tail.cLevel == 0;
    const bool nodeTree = m_pageType == kNodeTreePage;
    const unsigned entrySize = !leaf      ? m_layout.branchEntry
                               : nodeTree ? m_layout.nodeLeafEntry
                                          : m_layout.blockLeafEntry;
    const unsigned capacity = leaf && nodeTree ? m_layout.maxNodeLeaf : m_layout.maxBranch;
    const unsigned count = std::min(tail.cEnt, capacity);
    const auto keyAt = [&](unsigned i) { return disk::loadId(page.data() + std::size_t{i} * entrySize, m_layout); };

    if (count > 0) {
      const std::uint64_t first = keyAt(0);
      if (first < low || first > high) return false;
    }
    if (leaf) {
      ++m_leafPages;
      m_sink.mainProgress(static_cast<int>(std::min<std::size_t>(99, m_leafPages / 5)));
    }

    std::uint64_t previous = 0;
    for (unsigned i = 0; i < count; ++i) {
      const std::uint64_t key = keyAt(i);
      // Block ids may repeat (the first is kept); node ids must strictly ascend.
      if (key == 0 || key > high || key < previous || (nodeTree && key == previous)) break;
      previous = key;
      const std::uint8_t* e = page.data() + std::size_t{i} * entrySize;
      if (!leaf) {
        std::uint64_t childHigh = high;
        if (i + 1 < count) {
          const std::uint64_t next = keyAt(i + 1);
          if (next > key && next <= high) childHigh = next - 1;
        }
        const std::uint64_t childOffset = disk::decodeBranchEntry(e, m_layout).ib.value();
        if (!walkPage(childOffset, tail.cLevel - 1, key, childHigh)) {
          if (m_cancelled) return false;
          ++m_skipped;
        }
      } else if (nodeTree) {
        const auto entry = disk::decodeNodeLeafEntry(e, m_layout);
        nodes.push_back({NodeId{key}, entry.bidData, entry.bidSub, entry.nidParent});
      } else {
        const auto entry = disk::decodeBlockLeafEntry(e, m_layout);
        blocks.push_back(BlockRef{entry.bid, entry.ib, entry.cb});
      }
    }
    return true;
  }

  const StoreFile& m_file;
  const Layout& m_layout;
  ScanSink& m_sink;
  std::uint8_t m_pageType;
  std::unordered_set<std::uint64_t> m_visited;
  std::size_t m_leafPages = 0;
  std::size_t m_skipped = 0;
  bool m_cancelled = false;
};

}  // namespace

NodeTree linkNodeTree(const std::vector<NodeTreeEntry>& entries, const std::vector<PackedBlockRef>& blocks) {
  NodeTree tree;
  // Entries by node id, each id's entries in walk order: the first one met
  // places the node, the last one met gives its fields.
  struct Key {
    NodeId nid;
    std::uint32_t at;  // an entry, later the node of that id
  };
  std::vector<Key> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys[i] = {entries[i].nid, static_cast<std::uint32_t>(i)};
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.nid < b.nid; });
  std::vector<std::uint32_t> lastOf(entries.size(), kNoNode);  // for the first entry of an id: its last entry
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].nid == keys[i].nid) ++j;
    lastOf[keys[i].at] = keys[j - 1].at;
    i = j;
  }
  std::vector<std::uint32_t> nodeOf(entries.size(), kNoNode);  // for the first entry of an id: its node
  tree.nodes.reserve(static_cast<std::size_t>(
      std::count_if(lastOf.begin(), lastOf.end(), [](std::uint32_t l) { return l != kNoNode; })));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (lastOf[i] == kNoNode) continue;
    nodeOf[i] = static_cast<std::uint32_t>(tree.nodes.size());
    const NodeTreeEntry& e = entries[lastOf[i]];
    NodeRecord& n = tree.nodes.emplace_back();
    n.nid = e.nid;
    n.parentNid = e.parentNid;
    n.dataBid = e.dataBid;
    n.subnodeBid = e.subnodeBid;
    n.data = findSorted(blocks, e.dataBid);
    n.subnodes = findSorted(blocks, e.subnodeBid);
  }
  lastOf = {};
  // One key per node id, holding its node.
  keys.erase(std::unique(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.nid == b.nid; }),
             keys.end());
  for (auto& k : keys) k.at = nodeOf[k.at];
  nodeOf = {};
  const auto nodeWithId = [&](NodeId nid) {
    const auto it = std::lower_bound(keys.begin(), keys.end(), nid, [](const Key& k, NodeId id) { return k.nid < id; });
    return it != keys.end() && it->nid == nid ? it->at : kNoNode;
  };

  const std::size_t count = tree.nodes.size();
  std::vector<std::uint32_t> parent(count, kNoNode);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& n = tree.nodes[i];
    if (!n.parentNid || n.parentNid == n.nid) continue;
    parent[i] = nodeWithId(n.parentNid);
  }
  keys = {};

  enum : std::uint8_t { Unseen, OnPath, Done };
  std::vector<std::uint8_t> state(count, Unseen);
  std::vector<std::uint32_t> path;
  for (std::uint32_t i = 0; i < count; ++i) {
    path.clear();
    std::uint32_t j = i;
    while (j != kNoNode && state[j] == Unseen) {
      state[j] = OnPath;
      path.push_back(j);
      j = parent[j];
    }
    if (j != kNoNode && state[j] == OnPath) parent[path.back()] = kNoNode;
    for (auto p : path) state[p] = Done;
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    tree.nodes[i].parent = parent[i];
    if (parent[i] == kNoNode) tree.topLevel.push_back(i);
  }
  tree.finish();
  return tree;
}

BTreeIndex::BTreeIndex(const Layout& layout, Encoding encoding, std::vector<BlockRef> blocks, NodeTree nodes)
    : BTreeIndex(layout, encoding, std::vector<PackedBlockRef>(blocks.begin(), blocks.end()), std::move(nodes)) {}

BTreeIndex::BTreeIndex(const Layout& layout, Encoding encoding, std::vector<PackedBlockRef> blocks, NodeTree nodes)
    : m_layout(layout), m_encoding(encoding), m_blocks(std::move(blocks)), m_nodes(std::move(nodes)) {
  sortBlocks(m_blocks);
}

std::optional<BlockRef> BTreeIndex::findBlock(BlockId bid) const { return findSorted(m_blocks, bid); }

std::unique_ptr<StoreIndex> loadBTreeIndex(const StoreFile& file, const Layout& layout, ScanSink* sinkIn) {
  ScanSink quiet;
  ScanSink& sink = sinkIn ? *sinkIn : quiet;
  sink.mainProgress(0);
  sink.phaseProgress(0);

  const auto roots = checkHeader(file, layout, sink);
  if (!roots) return nullptr;
  const Encoding encoding = encodingFromByte(roots->cryptMethod).value_or(Encoding::None);
  sink.phaseProgress(33);
  sink.status(kScanning);

  TreeWalker blockWalk(file, layout, sink, kBlockTreePage);
  const bool blocksOk = blockWalk.walkFromRoot(roots->blockRoot);
  if (blockWalk.cancelled()) return nullptr;
  if (!blocksOk || blockWalk.blocks.empty()) {
    sink.message(kCorrupt, MessageKind::Error);
    return nullptr;
  }
  std::vector<PackedBlockRef> blocks = std::move(blockWalk.blocks);
  sortBlocks(blocks);
  sink.phaseProgress(66);

  TreeWalker nodeWalk(file, layout, sink, kNodeTreePage);
  const bool nodesOk = nodeWalk.walkFromRoot(roots->nodeRoot);
  if (nodeWalk.cancelled()) return nullptr;
  if (!nodesOk || nodeWalk.nodes.empty()) {
    sink.message(kCorrupt, MessageKind::Error);
    return nullptr;
  }
  NodeTree tree = linkNodeTree(nodeWalk.nodes, blocks);
  sink.mainProgress(100);
  sink.phaseProgress(100);
  return std::make_unique<BTreeIndex>(layout, encoding, std::move(blocks), std::move(tree));
}

std::optional<BlockRef> StoreBTrees::findBlock(BlockId bid) const { return findSorted(blocks, bid); }

std::optional<StoreBTrees> readStoreBTrees(const StoreFile& file, const Layout& layout) {
  // Here the header must prove itself: one whose CRC fails may name an old
  // node B-tree, and what that lacks is not deleted.  dwCRCPartial covers the
  // 471 bytes from wMagicClient ([MS-PST] 2.2.2.6).
  constexpr std::size_t kCrcStart = 8, kCrcLength = 471;
  const Bytes header = file.read(0, kCrcStart + kCrcLength);
  if (header.size() != kCrcStart + kCrcLength ||
      computeCrc(ByteView(header).subspan(kCrcStart, kCrcLength)) != loadLe32(header.data() + 4))
    return std::nullopt;
  ScanSink quiet;
  const auto roots = checkHeader(file, layout, quiet);
  if (!roots) return std::nullopt;
  StoreBTrees out;
  TreeWalker nodeWalk(file, layout, quiet, kNodeTreePage);
  if (!nodeWalk.walkFromRoot(roots->nodeRoot) || nodeWalk.nodes.empty()) return std::nullopt;
  out.nodes = std::move(nodeWalk.nodes);
  out.nodesComplete = nodeWalk.skippedPages() == 0;
  TreeWalker blockWalk(file, layout, quiet, kBlockTreePage);
  // Room for about one block per 2 KiB of file up front: grown by doubling,
  // the list would fault in its pages two and three times over.
  blockWalk.blocks.reserve(static_cast<std::size_t>(file.size() / 2048));
  if (blockWalk.walkFromRoot(roots->blockRoot)) {
    out.blocks = std::move(blockWalk.blocks);
    sortBlocks(out.blocks);
  }
  return out;
}

LoadedStore loadBTreeIndex(const std::filesystem::path& path, const Layout& layout, ScanSink* sink) {
  LoadedStore out;
  std::error_code error;
  out.file = StoreFile::open(path, error);
  if (!out.file) {
    if (sink) sink->message(kCannotOpen, MessageKind::Information);
    return out;
  }
  out.index = loadBTreeIndex(*out.file, layout, sink);
  return out;
}

}  // namespace qm::store
