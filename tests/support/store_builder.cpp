/*
 * Builds a store file in memory: each added block is appended to one growing byte buffer at once,
 * with its trailer, while nodes are only recorded until build(). build() then sorts the listed
 * blocks and the nodes by id, turns each into a leaf entry, writes the two B-trees bottom-up as
 * pages after the blocks, and fills in the header with both roots and its CRC. Blocks and nodes
 * must be added before build(), and a data tree's children before dataTree(), because dataTree()
 * totals what addStoredBlock() recorded in m_logical. The page helpers let tests find and edit
 * fields in the built bytes.
 */
#include "support/store_builder.h"

#include <algorithm>

#include "base/crc.h"
#include "store/ndb/inflate.h"

namespace qm::test {

using store::BlockRef;
using store::Layout;

namespace {

// Blocks start after the header and the first maps, as in a real store.
constexpr std::uint64_t kFirstBlock = 0x4400;

// Writes the low `width` bytes of `v`, least significant first; the buffer must already reach `at
// + width`.
void putLe(Bytes& b, std::size_t at, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Ids take 8 bytes in the wide layouts and 4 otherwise, the upper half dropped.
void appendId(Bytes& b, std::uint64_t v, const Layout& layout) {
  if (layout.wide())
    appendLe64(b, v);
  else
    appendLe32(b, static_cast<std::uint32_t>(v));
}

}  // namespace

// The file starts as kFirstBlock zero bytes, so the header fields written by build() already have
// room and blocks begin no earlier than 0x4400.
StoreBuilder::StoreBuilder(const Layout& layout, store::Encoding encoding)
    : m_layout(layout), m_encoding(encoding), m_file(kFirstBlock, 0) {}

// Rounds the end up to `align` and pads with zeros, e.g. size 0x4410 with align 64 gives offset
// 0x4440; returns that offset.
std::uint64_t StoreBuilder::appendAligned(ByteView bytes, unsigned align) {
  const std::uint64_t at = (m_file.size() + align - 1) / align * align;
  m_file.resize(at);
  m_file.insert(m_file.end(), bytes.begin(), bytes.end());
  return at;
}

BlockRef StoreBuilder::addStoredBlock(std::uint64_t bid, ByteView stored, bool listed) {
  const std::uint64_t span = m_layout.blockSpan(stored.size());
  Bytes block(span, 0);
  std::copy(stored.begin(), stored.end(), block.begin());
  // Computed with the same rounding as appendAligned() below, so the signature and the BlockRef
  // carry the offset the block really lands at.
  const std::uint64_t at = (m_file.size() + m_layout.blockAlign - 1) / m_layout.blockAlign * m_layout.blockAlign;
  // Block trailer ([MS-PST] 2.2.2.8.1): cb, wSig, then dwCRC and bid (their order
  // differs in the ANSI layout); the 4 KB layout adds the inflated size.
  const std::size_t t = span - m_layout.blockTrailer;
  putLe(block, t, stored.size(), 2);
  // The signature mixes offset and id, so the same bytes placed elsewhere carry a different
  // signature.
  putLe(block, t + 2, qm::computeSig(at, bid), 2);
  const std::uint32_t crc = qm::computeCrc(stored);
  if (m_layout.wide()) {
    putLe(block, t + 4, crc, 4);
    putLe(block, t + 8, bid, 8);
  } else {
    putLe(block, t + 4, bid, 4);
    putLe(block, t + 8, crc, 4);
  }
  // What the block holds: a stream's inflated size, a data tree's total.
  std::uint64_t logical = stored.size();
  // A compressed data block in the 4 KB layout declares its inflated size (inflation capped at 64
  // MiB); if inflating fails, the stored size stays.
  if (m_layout.fourK() && (bid & 2) == 0 && store::looksCompressed(stored))
    if (const auto inflated = store::inflateBlock(stored, 64u << 20)) logical = inflated->size();
  // An internal block laid out as dataTree() writes it (first byte 0x01) declares its lcbTotal,
  // read from offset 4.
  if ((bid & 2) != 0 && stored.size() >= 8 && stored[0] == 0x01) logical = loadLe32(stored.data() + 4);
  // Only the 4 KB trailer has a field for this size.
  if (m_layout.fourK()) putLe(block, t + 18, logical, 4);
  // Keyed with bit 0 cleared, so dataTree() finds the block whichever way its child id sets that
  // bit.
  m_logical[bid & ~std::uint64_t{1}] = logical;
  appendAligned(block, m_layout.blockAlign);
  const BlockRef ref{store::BlockId{bid}, store::ByteIndex{at}, static_cast<std::uint32_t>(stored.size())};
  // An unlisted block is in the file but absent from the block B-tree; its ref is still returned.
  if (listed) m_blocks.push_back(ref);
  return ref;
}

BlockRef StoreBuilder::addBlock(std::uint64_t bid, ByteView data, bool listed) {
  Bytes stored(data.begin(), data.end());
  // Only data blocks (bit 1 clear) are encoded, with the block id passed to the encoder.
  if ((bid & 2) == 0) store::encodeBlock(stored, m_encoding, bid);
  return addStoredBlock(bid, stored, listed);
}

void StoreBuilder::addNode(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid,
                           std::uint32_t parentNid) {
  m_nodes.push_back({nid, dataBid, subnodeBid, parentNid});
}

// Branch entries are used at every level above 0; leaf entries differ in size between the two
// trees. makePage() asks for index 1 to get one entry's size.
std::size_t StoreBuilder::entryOffset(unsigned level, bool nodeTree, unsigned index) const {
  const unsigned size = level > 0 ? m_layout.branchEntry : nodeTree ? m_layout.nodeLeafEntry : m_layout.blockLeafEntry;
  return std::size_t{index} * size;
}

// The count field is 2 bytes in the 4 KB layout and 1 byte otherwise; the page CRC is left as it
// was.
void StoreBuilder::setPageCount(Bytes& file, std::uint64_t pageOffset, unsigned count) const {
  const std::size_t at = pageOffset + m_layout.entryArea;
  if (m_layout.fourK())
    putLe(file, at, count, 2);
  else
    file[at] = static_cast<std::uint8_t>(count);
}

void StoreBuilder::setPageLevel(Bytes& file, std::uint64_t pageOffset, unsigned level) const {
  // The level byte follows the count fields: 5 bytes in in the 4 KB layout, 3 otherwise.
  file[pageOffset + m_layout.entryArea + (m_layout.fourK() ? 5 : 3)] = static_cast<std::uint8_t>(level);
}

void StoreBuilder::putId(Bytes& file, std::uint64_t at, std::uint64_t value) const {
  putLe(file, at, value, m_layout.idSize);
}

std::uint64_t StoreBuilder::getId(const Bytes& file, std::uint64_t at) const {
  return m_layout.wide() ? loadLe64(file.data() + at) : loadLe32(file.data() + at);
}

// `BTPAGE` ([MS-PST] 2.2.2.7.7): entries, the counts, the page trailer.
Bytes StoreBuilder::makePage(const std::vector<Entry>& entries, bool nodeTree, unsigned level,
                             std::uint64_t offset) const {
  // Entries go back to back from offset 0; writeTree() never passes more than a page's capacity.
  Bytes page(m_layout.pageSize, 0);
  std::size_t at = 0;
  for (const auto& e : entries) {
    std::copy(e.bytes.begin(), e.bytes.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
    at += e.bytes.size();
  }
  const unsigned entrySize = static_cast<unsigned>(entryOffset(level, nodeTree, 1));
  const unsigned capacity = level == 0 && nodeTree ? m_layout.maxNodeLeaf : m_layout.maxBranch;
  const std::size_t c = m_layout.entryArea;
  if (m_layout.fourK()) {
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
  const std::size_t t = m_layout.pageSize - m_layout.pageTrailer;
  // The page type and its repeat: 0x81 for the node tree, 0x80 for the block tree.
  page[t] = page[t + 1] = nodeTree ? 0x81 : 0x80;
  // The CRC covers everything before the trailer, so it is taken before the trailer fields are
  // written.
  const std::uint32_t crc = qm::computeCrc(ByteView(page.data(), t));
  if (m_layout.wide()) {
    putLe(page, t + 4, crc, 4);
    putLe(page, t + 8, offset, 8);
  } else {
    putLe(page, t + 4, offset, 4);
    putLe(page, t + 8, crc, 4);
  }
  // The page's own offset stands both as its id and as both signature inputs.
  putLe(page, t + 2, qm::computeSig(offset, offset), 2);
  return page;
}

// Each pass cuts the current level into pages of perPage entries and makes one branch entry per
// page (its first key, a fresh page id, its offset); the passes stop when one page remains, the
// root. With 10 leaf entries and fanout 3: pages of 3, 3, 3 and 1, then 2 branch pages, then a
// root at level 2, 7 pages in all.
std::uint64_t StoreBuilder::writeTree(std::vector<Entry> level0, bool nodeTree, unsigned fanout,
                                      std::vector<BuiltPage>& pages) {
  std::vector<BuiltPage> written;
  std::vector<Entry> current = std::move(level0);
  unsigned level = 0;
  while (true) {
    const unsigned capacity = level == 0 && nodeTree ? m_layout.maxNodeLeaf : m_layout.maxBranch;
    // Clamping to at least 2 makes each level shrink; 0 means a full page.
    const unsigned perPage = fanout ? std::clamp(fanout, 2u, capacity) : capacity;
    std::vector<Entry> parents;
    std::size_t i = 0;
    // A do-while so that an empty tree still gets one empty page, with key 0, as its root.
    do {
      const std::size_t n = std::min<std::size_t>(perPage, current.size() - i);
      std::vector<Entry> slice(current.begin() + static_cast<std::ptrdiff_t>(i),
                               current.begin() + static_cast<std::ptrdiff_t>(i + n));
      // Rounded as appendAligned() will round, so the offset inside the page trailer matches where
      // the page lands.
      const std::uint64_t at = (m_file.size() + m_layout.pageSize - 1) / m_layout.pageSize * m_layout.pageSize;
      appendAligned(makePage(slice, nodeTree, level, at), m_layout.pageSize);
      written.push_back({at, level});
      Entry branch;
      branch.key = slice.empty() ? 0 : slice.front().key;
      appendId(branch.bytes, branch.key, m_layout);
      appendId(branch.bytes, m_nextPageId++, m_layout);
      appendId(branch.bytes, at, m_layout);
      parents.push_back(std::move(branch));
      i += n;
    } while (i < current.size());
    if (parents.size() == 1) break;
    current = std::move(parents);
    ++level;
  }
  // Stable, so pages come root first and keep their written, key-ascending order within a level.
  std::stable_sort(written.begin(), written.end(),
                   [](const BuiltPage& a, const BuiltPage& b) { return a.level > b.level; });
  pages = written;
  return written.front().offset;
}

Bytes StoreBuilder::build(unsigned fanout) {
  std::vector<Entry> blockEntries;
  auto blocks = m_blocks;
  // Sorted by id, so the order of addBlock() calls does not matter; duplicate ids keep the order
  // they were added in.
  std::stable_sort(blocks.begin(), blocks.end(), [](const BlockRef& a, const BlockRef& b) { return a.id < b.id; });
  for (const auto& b : blocks) {
    Entry e{b.id.value(), {}};
    appendId(e.bytes, b.id.value(), m_layout);
    appendId(e.bytes, b.offset.value(), m_layout);
    appendLe16(e.bytes, static_cast<std::uint16_t>(b.size));
    // Wide entries carry 4 more zero bytes after cRef.
    appendLe16(e.bytes, 2);  // cRef
    if (m_layout.wide()) appendLe32(e.bytes, 0);
    blockEntries.push_back(std::move(e));
  }
  std::vector<Entry> nodeEntries;
  auto nodes = m_nodes;
  std::stable_sort(nodes.begin(), nodes.end(), [](const BuiltNode& a, const BuiltNode& b) { return a.nid < b.nid; });
  for (const auto& n : nodes) {
    Entry e{n.nid, {}};
    appendId(e.bytes, n.nid, m_layout);
    appendId(e.bytes, n.dataBid, m_layout);
    appendId(e.bytes, n.subnodeBid, m_layout);
    // The parent id is 4 bytes in every layout.
    appendLe32(e.bytes, n.parentNid);
    if (m_layout.wide()) appendLe32(e.bytes, 0);
    nodeEntries.push_back(std::move(e));
  }
  // The block tree is written first, so its pages lie before the node tree's.
  const std::uint64_t blockRoot = writeTree(std::move(blockEntries), false, fanout, m_blockPages);
  const std::uint64_t nodeRoot = writeTree(std::move(nodeEntries), true, fanout, m_nodePages);

  // Header ([MS-PST] 2.2.2.6): magic, client "SM", version, the two roots, encoding.
  putLe(m_file, 0, 0x4E444221, 4);
  putLe(m_file, 8, 0x4D53, 2);
  putLe(m_file, 10, store::layoutVersion(m_layout.kind), 2);
  if (m_layout.wide()) {
    putLe(m_file, 216, 0x100, 8);
    putLe(m_file, 224, nodeRoot, 8);
    putLe(m_file, 232, 0x102, 8);
    putLe(m_file, 240, blockRoot, 8);
    // The encoding byte lies at a different offset in each header form.
    m_file[513] = static_cast<std::uint8_t>(m_encoding);
  } else {
    putLe(m_file, 184, 0x100, 4);
    putLe(m_file, 188, nodeRoot, 4);
    putLe(m_file, 192, 0x102, 4);
    putLe(m_file, 196, blockRoot, 4);
    m_file[461] = static_cast<std::uint8_t>(m_encoding);
  }
  // dwCRCPartial over the 471 bytes from wMagicClient.
  putLe(m_file, 4, computeCrc(ByteView(m_file).subspan(8, 471)), 4);
  return m_file;
}

Bytes StoreBuilder::dataTree(unsigned level, const std::vector<std::uint64_t>& children,
                             std::optional<std::uint32_t> totalSize) const {
  // Each child adds what it was recorded to hold, or 0xFFFFFFFF if not added yet, and the sum is
  // capped there: children holding 1000 and 500 give 1500, and one unknown child gives 0xFFFFFFFF.
  if (!totalSize) {
    std::uint64_t sum = 0;
    for (auto id : children) {
      const auto it = m_logical.find(id & ~std::uint64_t{1});
      sum += it == m_logical.end() ? 0xFFFFFFFFu : it->second;
    }
    totalSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
  }
  // Type 0x01, the level, a 2-byte count and the 4-byte total, then the child ids;
  // addStoredBlock() reads the total back from offset 4.
  Bytes b{0x01, static_cast<std::uint8_t>(level)};
  appendLe16(b, static_cast<std::uint16_t>(children.size()));
  appendLe32(b, *totalSize);
  for (auto id : children) appendId(b, id, m_layout);
  return b;
}

Bytes StoreBuilder::subnodeLeaf(const std::vector<BuiltNode>& entries) const {
  // Type 0x02 at level 0; wide layouts pad the header with 4 zero bytes. Entries carry no parent
  // id.
  Bytes b{0x02, 0x00};
  appendLe16(b, static_cast<std::uint16_t>(entries.size()));
  if (m_layout.wide()) appendLe32(b, 0);
  for (const auto& e : entries) {
    appendId(b, e.nid, m_layout);
    appendId(b, e.dataBid, m_layout);
    appendId(b, e.subnodeBid, m_layout);
  }
  return b;
}

Bytes StoreBuilder::subnodeIndex(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) const {
  // The same header at level 1, each entry a node id and the id of its subnode leaf block.
  Bytes b{0x02, 0x01};
  appendLe16(b, static_cast<std::uint16_t>(entries.size()));
  if (m_layout.wide()) appendLe32(b, 0);
  for (const auto& [nid, bid] : entries) {
    appendId(b, nid, m_layout);
    appendId(b, bid, m_layout);
  }
  return b;
}

const Layout& layoutFromHeader(ByteView header) {
  // A header too short to hold wVer reads as 0 and so as ANSI; 36 means the 4 KB layout, and 23 or
  // more Unicode.
  const auto version = readLe16(header, 10).value_or(0);
  if (version == 36) return Layout::unicode4k();
  if (version >= 23) return Layout::unicode();
  return Layout::ansi();
}

}  // namespace qm::test
