#include "support/store_builder.h"

#include <algorithm>

#include "base/crc.h"
#include "store/inflate.h"

namespace qm::test {

using store::BlockRef;
using store::Layout;

namespace {

// Blocks start after the header and the first maps, as in a real store.
constexpr std::uint64_t kFirstBlock = 0x4400;

void putLe(Bytes& b, std::size_t at, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void appendId(Bytes& b, std::uint64_t v, const Layout& layout) {
  if (layout.wide())
    appendLe64(b, v);
  else
    appendLe32(b, static_cast<std::uint32_t>(v));
}

}  // namespace

StoreBuilder::StoreBuilder(const Layout& layout, store::Encoding encoding)
    : layout_(layout), encoding_(encoding), file_(kFirstBlock, 0) {}

std::uint64_t StoreBuilder::appendAligned(ByteView bytes, unsigned align) {
  const std::uint64_t at = (file_.size() + align - 1) / align * align;
  file_.resize(at);
  file_.insert(file_.end(), bytes.begin(), bytes.end());
  return at;
}

BlockRef StoreBuilder::addStoredBlock(std::uint64_t bid, ByteView stored, bool listed) {
  const std::uint64_t span = layout_.blockSpan(stored.size());
  Bytes block(span, 0);
  std::copy(stored.begin(), stored.end(), block.begin());
  const std::uint64_t at = (file_.size() + layout_.blockAlign - 1) / layout_.blockAlign * layout_.blockAlign;
  // Block trailer ([MS-PST] 2.2.2.8.1): cb, wSig, then dwCRC and bid (their order
  // differs in the ANSI layout); the 4 KB layout adds the inflated size.
  const std::size_t t = span - layout_.blockTrailer;
  putLe(block, t, stored.size(), 2);
  putLe(block, t + 2, qm::computeSig(at, bid), 2);
  const std::uint32_t crc = qm::computeCrc(stored);
  if (layout_.wide()) {
    putLe(block, t + 4, crc, 4);
    putLe(block, t + 8, bid, 8);
  } else {
    putLe(block, t + 4, bid, 4);
    putLe(block, t + 8, crc, 4);
  }
  // What the block holds: a stream's inflated size, a data tree's total.
  std::uint64_t logical = stored.size();
  if (layout_.fourK() && (bid & 2) == 0 && store::looksCompressed(stored))
    if (const auto inflated = store::inflateBlock(stored, 64u << 20)) logical = inflated->size();
  if ((bid & 2) != 0 && stored.size() >= 8 && stored[0] == 0x01) logical = loadLe32(stored.data() + 4);
  if (layout_.fourK()) putLe(block, t + 18, logical, 4);
  logical_[bid & ~std::uint64_t{1}] = logical;
  appendAligned(block, layout_.blockAlign);
  const BlockRef ref{store::BlockId{bid}, store::ByteIndex{at}, static_cast<std::uint32_t>(stored.size())};
  if (listed) blocks_.push_back(ref);
  return ref;
}

BlockRef StoreBuilder::addBlock(std::uint64_t bid, ByteView data, bool listed) {
  Bytes stored(data.begin(), data.end());
  if ((bid & 2) == 0) store::encodeBlock(stored, encoding_, bid);
  return addStoredBlock(bid, stored, listed);
}

void StoreBuilder::addNode(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid, std::uint32_t parentNid) {
  nodes_.push_back({nid, dataBid, subnodeBid, parentNid});
}

std::size_t StoreBuilder::entryOffset(unsigned level, bool nodeTree, unsigned index) const {
  const unsigned size = level > 0 ? layout_.branchEntry : nodeTree ? layout_.nodeLeafEntry : layout_.blockLeafEntry;
  return std::size_t{index} * size;
}

void StoreBuilder::setPageCount(Bytes& file, std::uint64_t pageOffset, unsigned count) const {
  const std::size_t at = pageOffset + layout_.entryArea;
  if (layout_.fourK())
    putLe(file, at, count, 2);
  else
    file[at] = static_cast<std::uint8_t>(count);
}

void StoreBuilder::setPageLevel(Bytes& file, std::uint64_t pageOffset, unsigned level) const {
  file[pageOffset + layout_.entryArea + (layout_.fourK() ? 5 : 3)] = static_cast<std::uint8_t>(level);
}

void StoreBuilder::putId(Bytes& file, std::uint64_t at, std::uint64_t value) const {
  putLe(file, at, value, layout_.idSize);
}

std::uint64_t StoreBuilder::getId(const Bytes& file, std::uint64_t at) const {
  return layout_.wide() ? loadLe64(file.data() + at) : loadLe32(file.data() + at);
}

// `BTPAGE` ([MS-PST] 2.2.2.7.7): entries, the counts, the page trailer.
Bytes StoreBuilder::makePage(const std::vector<Entry>& entries, bool nodeTree, unsigned level, std::uint64_t offset) const {
  Bytes page(layout_.pageSize, 0);
  std::size_t at = 0;
  for (const auto& e : entries) {
    std::copy(e.bytes.begin(), e.bytes.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
    at += e.bytes.size();
  }
  const unsigned entrySize = static_cast<unsigned>(entryOffset(level, nodeTree, 1));
  const unsigned capacity = level == 0 && nodeTree ? layout_.maxNodeLeaf : layout_.maxBranch;
  const std::size_t c = layout_.entryArea;
  if (layout_.fourK()) {
    putLe(page, c, entries.size(), 2);
    putLe(page, c + 2, capacity, 2);
    page[c + 4] = static_cast<std::uint8_t>(entrySize);
    page[c + 5] = static_cast<std::uint8_t>(level);
  } else {
    page[c] = static_cast<std::uint8_t>(entries.size());
    page[c + 1] = static_cast<std::uint8_t>(capacity);
    page[c + 2] = static_cast<std::uint8_t>(entrySize);
    page[c + 3] = static_cast<std::uint8_t>(level);
  }
  const std::size_t t = layout_.pageSize - layout_.pageTrailer;
  page[t] = page[t + 1] = nodeTree ? 0x81 : 0x80;
  const std::uint32_t crc = qm::computeCrc(ByteView(page.data(), t));
  if (layout_.wide()) {
    putLe(page, t + 4, crc, 4);
    putLe(page, t + 8, offset, 8);
  } else {
    putLe(page, t + 4, offset, 4);
    putLe(page, t + 8, crc, 4);
  }
  putLe(page, t + 2, qm::computeSig(offset, offset), 2);
  return page;
}

std::uint64_t StoreBuilder::writeTree(std::vector<Entry> level0, bool nodeTree, unsigned fanout,
                                      std::vector<BuiltPage>& pages) {
  std::vector<BuiltPage> written;
  std::vector<Entry> current = std::move(level0);
  unsigned level = 0;
  while (true) {
    const unsigned capacity = level == 0 && nodeTree ? layout_.maxNodeLeaf : layout_.maxBranch;
    const unsigned perPage = fanout ? std::clamp(fanout, 2u, capacity) : capacity;
    std::vector<Entry> parents;
    std::size_t i = 0;
    do {
      const std::size_t n = std::min<std::size_t>(perPage, current.size() - i);
      std::vector<Entry> slice(current.begin() + static_cast<std::ptrdiff_t>(i),
                               current.begin() + static_cast<std::ptrdiff_t>(i + n));
      const std::uint64_t at = (file_.size() + layout_.pageSize - 1) / layout_.pageSize * layout_.pageSize;
      appendAligned(makePage(slice, nodeTree, level, at), layout_.pageSize);
      written.push_back({at, level});
      Entry branch;
      branch.key = slice.empty() ? 0 : slice.front().key;
      appendId(branch.bytes, branch.key, layout_);
      appendId(branch.bytes, nextPageId_++, layout_);
      appendId(branch.bytes, at, layout_);
      parents.push_back(std::move(branch));
      i += n;
    } while (i < current.size());
    if (parents.size() == 1) break;
    current = std::move(parents);
    ++level;
  }
  std::stable_sort(written.begin(), written.end(), [](const BuiltPage& a, const BuiltPage& b) { return a.level > b.level; });
  pages = written;
  return written.front().offset;
}

Bytes StoreBuilder::build(unsigned fanout) {
  std::vector<Entry> blockEntries;
  auto blocks = blocks_;
  std::stable_sort(blocks.begin(), blocks.end(), [](const BlockRef& a, const BlockRef& b) { return a.id < b.id; });
  for (const auto& b : blocks) {
    Entry e{b.id, {}};
    appendId(e.bytes, b.id, layout_);
    appendId(e.bytes, b.offset, layout_);
    appendLe16(e.bytes, static_cast<std::uint16_t>(b.size));
    appendLe16(e.bytes, 2);  // cRef
    if (layout_.wide()) appendLe32(e.bytes, 0);
    blockEntries.push_back(std::move(e));
  }
  std::vector<Entry> nodeEntries;
  auto nodes = nodes_;
  std::stable_sort(nodes.begin(), nodes.end(), [](const BuiltNode& a, const BuiltNode& b) { return a.nid < b.nid; });
  for (const auto& n : nodes) {
    Entry e{n.nid, {}};
    appendId(e.bytes, n.nid, layout_);
    appendId(e.bytes, n.dataBid, layout_);
    appendId(e.bytes, n.subnodeBid, layout_);
    appendLe32(e.bytes, n.parentNid);
    if (layout_.wide()) appendLe32(e.bytes, 0);
    nodeEntries.push_back(std::move(e));
  }
  const std::uint64_t blockRoot = writeTree(std::move(blockEntries), false, fanout, blockPages_);
  const std::uint64_t nodeRoot = writeTree(std::move(nodeEntries), true, fanout, nodePages_);

  // Header ([MS-PST] 2.2.2.6): magic, client "SM", version, the two roots, encoding.
  putLe(file_, 0, 0x4E444221, 4);
  putLe(file_, 8, 0x4D53, 2);
  putLe(file_, 10, store::layoutVersion(layout_.kind), 2);
  if (layout_.wide()) {
    putLe(file_, 216, 0x100, 8);
    putLe(file_, 224, nodeRoot, 8);
    putLe(file_, 232, 0x102, 8);
    putLe(file_, 240, blockRoot, 8);
    file_[513] = static_cast<std::uint8_t>(encoding_);
  } else {
    putLe(file_, 184, 0x100, 4);
    putLe(file_, 188, nodeRoot, 4);
    putLe(file_, 192, 0x102, 4);
    putLe(file_, 196, blockRoot, 4);
    file_[461] = static_cast<std::uint8_t>(encoding_);
  }
  // dwCRCPartial over the 471 bytes from wMagicClient.
  putLe(file_, 4, computeCrc(ByteView(file_).subspan(8, 471)), 4);
  return file_;
}

Bytes StoreBuilder::dataTree(unsigned level, const std::vector<std::uint64_t>& children,
                             std::optional<std::uint32_t> totalSize) const {
  if (!totalSize) {
    std::uint64_t sum = 0;
    for (auto id : children) {
      const auto it = logical_.find(id & ~std::uint64_t{1});
      sum += it == logical_.end() ? 0xFFFFFFFFu : it->second;
    }
    totalSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
  }
  Bytes b{0x01, static_cast<std::uint8_t>(level)};
  appendLe16(b, static_cast<std::uint16_t>(children.size()));
  appendLe32(b, *totalSize);
  for (auto id : children) appendId(b, id, layout_);
  return b;
}

Bytes StoreBuilder::subnodeLeaf(const std::vector<BuiltNode>& entries) const {
  Bytes b{0x02, 0x00};
  appendLe16(b, static_cast<std::uint16_t>(entries.size()));
  if (layout_.wide()) appendLe32(b, 0);
  for (const auto& e : entries) {
    appendId(b, e.nid, layout_);
    appendId(b, e.dataBid, layout_);
    appendId(b, e.subnodeBid, layout_);
  }
  return b;
}

Bytes StoreBuilder::subnodeIndex(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) const {
  Bytes b{0x02, 0x01};
  appendLe16(b, static_cast<std::uint16_t>(entries.size()));
  if (layout_.wide()) appendLe32(b, 0);
  for (const auto& [nid, bid] : entries) {
    appendId(b, nid, layout_);
    appendId(b, bid, layout_);
  }
  return b;
}

const Layout& layoutFromHeader(ByteView header) {
  const auto version = readLe16(header, 10).value_or(0);
  if (version == 36) return Layout::unicode4k();
  if (version >= 23) return Layout::unicode();
  return Layout::ansi();
}

}  // namespace qm::test
