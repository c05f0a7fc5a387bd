/*
 * Checks that an in-memory mail store image is internally consistent, and gives tests a lenient
 * reader for its blocks and nodes. PstView::open picks a layout from the header version, decodes
 * the header and walks both B-trees without reporting anything, so tests can then read data
 * blocks, data trees and subnode lists by id. checkPst runs a Checker that parses the same header
 * and trees strictly and adds one message per problem to a PstCheckReport. It then checks blocks,
 * references and cRef counts, and id counters, and last compares the allocation, page, free and
 * density maps with the ranges it found reachable. spoilMaps clears the valid flag and the AMap
 * bits and overwrites pages the maps called free, so the file's maps can no longer be relied on.
 */
#include "mailstore/pst/pst_checker.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <sstream>

#include "base/crc.h"
#include "mailstore/pst/allocation_map.h"
#include "store/ndb/codec.h"
#include "store/ndb/disk/trailers.h"
#include "store/ndb/inflate.h"
#include "support/fixtures.h"

namespace qm::test {

using namespace qm::mailstore::pst;
using namespace qm::store::disk;

// Maps the version read by callers from byte offset 10 to a layout: 14 or 15 give Ansi, 21 or 23
// give Unicode, 36 gives Unicode4k. Any other value yields nullopt, which both open and the
// checker treat as an unreadable file.
std::optional<store::LayoutKind> layoutOfVersion(std::uint16_t wVer) {
  if (wVer == 14 || wVer == 15) return store::LayoutKind::Ansi;
  if (wVer == 21 || wVer == 23) return store::LayoutKind::Unicode;
  if (wVer == 36) return store::LayoutKind::Unicode4k;
  return std::nullopt;
}

namespace {

// Formats a value as lowercase hex with a 0x prefix for problem messages, e.g. 255 becomes 0xff.
std::string hex(std::uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

ByteView slice(const Bytes& f, std::uint64_t offset, std::uint64_t size) {
  // The test is written as size > f.size() - offset so that offset + size cannot overflow. An
  // out-of-range request returns an empty view, which callers take to mean outside the file.
  if (offset > f.size() || size > f.size() - offset) return {};
  return ByteView(f.data() + offset, size);
}

// Largest span a stored block plus its trailer may take: 65536 on the 4k layout and 8192
// otherwise. checkBlocks reports any block larger than this.
std::uint64_t blockSpanMax(const store::Layout& layout) { return layout.fourK() ? 65536 : 8192; }

}  // namespace

// ---------------------------------------------------------------------------
// PstView

struct PstCheckerAccess {
  // Walks one B-tree leniently, collecting leaf entries.
  static void collect(PstView& v, PageType type, std::uint64_t ib, unsigned depth, std::set<std::uint64_t>& seen) {
    const auto& L = *v.m_layout;
    // Depth is capped at 8 and each page offset is visited only once, so a cycle or a runaway
    // chain ends quietly. In open, the same seen set is shared by both trees.
    if (depth > 8 || !seen.insert(ib).second) return;
    const auto bytes = slice(v.m_file, ib, L.pageSize);
    if (bytes.empty()) return;
    const auto page = decodeBTreePage(bytes, L);
    // A page that fails to decode or carries the wrong ptype is skipped, and its whole subtree is
    // dropped without a report.
    if (!page || page->trailer.ptype != static_cast<std::uint8_t>(type)) return;
    for (const auto& b : page->branches) collect(v, type, b.ib.value(), depth + 1, seen);
    // Blocks are keyed by searchKey of their id, which is the key storedBlock looks up. On a
    // duplicate, emplace keeps the first entry.
    for (const auto& e : page->blocks) v.m_blocks.emplace(searchKey(e.bid), PstView::Block{e.ib.value(), e.cb, e.cRef});
    for (const auto& e : page->nodes) v.m_nodes.emplace(e.nid, e);
  }
};

// Returns nullopt for a file under 512 bytes, an unknown version or an undecodable header. Damage
// found after that only leaves entries missing from m_blocks and m_nodes.
std::optional<PstView> PstView::open(Bytes file) {
  if (file.size() < 512) return std::nullopt;
  const auto kind = layoutOfVersion(loadLe16(file.data() + 10));
  if (!kind) return std::nullopt;
  PstView v;
  v.m_layout = &store::Layout::of(*kind);
  // The file is moved in before the header is decoded, so every later slice reads m_file.
  v.m_file = std::move(file);
  auto header = decodeStoreHeader(v.m_file, *v.m_layout);
  if (!header) return std::nullopt;
  v.m_header = *header;
  std::set<std::uint64_t> seen;
  PstCheckerAccess::collect(v, PageType::BlockBTree, v.m_header.root.blockBTree.offset.value(), 0, seen);
  PstCheckerAccess::collect(v, PageType::NodeBTree, v.m_header.root.nodeBTree.offset.value(), 0, seen);
  return v;
}

// Returns the cb stored bytes of a block, still encoded or compressed. It first checks that
// blockSpan(cb) fits in the file and that the trailer in its last blockTrailer bytes repeats both
// cb and the block's search key.
std::optional<Bytes> PstView::storedBlock(BlockId bid) const {
  auto it = m_blocks.find(searchKey(bid));
  if (it == m_blocks.end()) return std::nullopt;
  const auto span = m_layout->blockSpan(it->second.cb);
  const auto raw = slice(m_file, it->second.ib, span);
  if (raw.empty()) return std::nullopt;
  const auto t = decodeBlockTrailer(raw.last(m_layout->blockTrailer), *m_layout);
  if (!t || t->cb != it->second.cb || searchKey(t->bid) != searchKey(bid)) return std::nullopt;
  return Bytes(raw.begin(), raw.begin() + it->second.cb);
}

// The logical size is lcbTotal for a data tree, the trailer's cbInflated for an external block on
// the 4k layout, and otherwise the stored length.
std::optional<std::uint64_t> PstView::logicalSize(BlockId bid) const {
  auto stored = storedBlock(bid);
  if (!stored) return std::nullopt;
  if (isInternal(bid)) {
    auto x = decodeDataTreeBlock(*stored, *m_layout);
    if (!x) return std::nullopt;
    return x->lcbTotal;
  }
  // The trailer was already checked by storedBlock; here it is decoded again only to read
  // cbInflated.
  if (m_layout->fourK()) {
    const auto& b = m_blocks.at(searchKey(bid));
    const auto raw = slice(m_file, b.ib, m_layout->blockSpan(b.cb));
    return decodeBlockTrailer(raw.last(m_layout->blockTrailer), *m_layout)->cbInflated;
  }
  return stored->size();
}

std::optional<Bytes> PstView::readData(BlockId bid) const {
  auto stored = storedBlock(bid);
  if (!stored) return std::nullopt;
  if (!isInternal(bid)) {
    // On the 4k layout, a block that looks compressed is inflated instead of decrypted. Other
    // blocks are decoded in place with the header's bCryptMethod, keyed by the block id, and an
    // unknown method yields nullopt.
    if (m_layout->fourK() && store::looksCompressed(*stored)) return store::inflateBlock(*stored);
    auto encoding = store::encodingFromByte(m_header.bCryptMethod);
    if (!encoding) return std::nullopt;
    store::decodeBlock(*stored, *encoding, bid.value());
    return stored;
  }
  auto x = decodeDataTreeBlock(*stored, *m_layout);
  if (!x) return std::nullopt;
  Bytes out;
  for (auto child : x->rgbid) {
    // A level-2 tree must point at internal blocks and a level-1 tree at external ones. A child of
    // the wrong kind fails the whole read.
    if (x->cLevel == 2 && !isInternal(child)) return std::nullopt;
    if (x->cLevel == 1 && isInternal(child)) return std::nullopt;
    auto part = readData(child);
    if (!part) return std::nullopt;
    out.insert(out.end(), part->begin(), part->end());
  }
  // The joined leaves must match lcbTotal exactly, e.g. leaves of 8176 and 100 bytes need an
  // lcbTotal of 8276.
  if (out.size() != x->lcbTotal) return std::nullopt;
  return out;
}

// Flattens a subnode tree into its leaf entries, and bid must be internal. A level-0 block returns
// its leaves directly. A higher level follows each branch to a block that must itself be level 0,
// so at most two levels are read.
std::optional<std::vector<SubnodeLeafEntry>> PstView::readSubnodes(BlockId bid) const {
  auto stored = storedBlock(bid);
  if (!stored || !isInternal(bid)) return std::nullopt;
  auto s = decodeSubnodeBlock(*stored, *m_layout);
  if (!s) return std::nullopt;
  if (s->cLevel == 0) return s->leaves;
  std::vector<SubnodeLeafEntry> out;
  for (const auto& e : s->branches) {
    auto leaf = storedBlock(e.bid);
    if (!leaf) return std::nullopt;
    auto l = decodeSubnodeBlock(*leaf, *m_layout);
    if (!l || l->cLevel != 0) return std::nullopt;
    out.insert(out.end(), l->leaves.begin(), l->leaves.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// The checker

std::string PstCheckReport::text() const {
  std::string out;
  // At most 40 problems are printed, followed by a count of the rest, e.g. 45 problems give 40
  // lines and then "... 5 more".
  for (std::size_t i = 0; i < problems.size() && i < 40; ++i) out += problems[i] + "\n";
  if (problems.size() > 40) out += "... " + std::to_string(problems.size() - 40) + " more\n";
  return out;
}

namespace {

// A byte span claimed by a reachable page or block, with a label used in overlap messages.
struct Range {
  std::uint64_t start, size;
  std::string what;
};

// Checks a file image strictly and records each problem instead of stopping. It holds references
// to the file and the report, so both must outlive run().
class Checker {
 public:
  // With MapCheck::Exact, the checker also reports stray AMap bits, rgbFM mismatches, a missing or
  // stale DList, and a cEntDList that is not exactly the expected count.
  Checker(const Bytes& file, PstCheckReport& report, MapCheck maps)
      : m_file(file), m_r(report), m_exact(maps == MapCheck::Exact) {}

  // The order matters. The tree walks fill m_blocks, m_nodes and m_ranges, and checkBlocks and
  // checkReferences read those. checkMaps runs last because it compares every range gathered so
  // far with the maps. Only a short file, an unknown version or a bad header ends the run early.
  void run() {
    if (m_file.size() < 512) return fail("file shorter than a header");
    const auto kind = layoutOfVersion(loadLe16(m_file.data() + 10));
    if (!kind) return fail("unknown wVer " + std::to_string(loadLe16(m_file.data() + 10)));
    L = &store::Layout::of(*kind);
    G = StoreGeometry::of(*L);
    auto h = decodeStoreHeader(m_file, *L);
    if (!h) return fail("no !BDN magic or short header");
    H = *h;
    m_r.amapValid = H.root.fAMapValid;
    checkHeader();
    // The root has no expected level (-1) and the full key range [0, 2^64-1). The root's cLevel
    // sets the reported tree depth.
    walkTree(PageType::BlockBTree, H.root.blockBTree, -1, 0, 0, ~std::uint64_t{0}, m_r.blockTreeDepth);
    walkTree(PageType::NodeBTree, H.root.nodeBTree, -1, 0, 0, ~std::uint64_t{0}, m_r.nodeTreeDepth);
    m_r.blockCount = m_blocks.size();
    m_r.nodeCount = m_nodes.size();
    checkBlocks();
    checkReferences();
    checkIdCounters();
    checkMaps();
  }

 private:
  // fail never stops the run. Writing return fail(...) only ends the current step.
  void fail(std::string s) { m_r.problems.push_back(std::move(s)); }

  // Compares the header's stored CRCs with ones computed over the file, checking dwCRCFull only on
  // wide layouts. It also checks a few single-byte fields and that ibFileEof equals the actual
  // file length.
  void checkHeader() {
    const auto [partial, full] = storeHeaderCrcs(m_file, *L);
    if (partial != H.dwCRCPartial) fail("header dwCRCPartial " + hex(H.dwCRCPartial) + " != " + hex(partial));
    if (L->wide() && full != H.dwCRCFull) fail("header dwCRCFull " + hex(H.dwCRCFull) + " != " + hex(full));
    if (H.bSentinel != 0x80) fail("header bSentinel " + hex(H.bSentinel));
    if (H.bCryptMethod > 2) fail("header bCryptMethod " + hex(H.bCryptMethod));
    if (H.wMagicClient != kClientPst && H.wMagicClient != kClientOst && H.wMagicClient != 0x4241)
      fail("header wMagicClient " + hex(H.wMagicClient));
    if (H.root.fAMapValid > 2) fail("ROOT fAMapValid " + hex(H.root.fAMapValid));
    if (H.root.ibFileEof.value() != m_file.size())
      fail("ROOT ibFileEof " + hex(H.root.ibFileEof.value()) + " != file size " + hex(m_file.size()));
  }

  void addRange(std::uint64_t start, std::uint64_t size, std::string what) {
    m_ranges.push_back({start, size, std::move(what)});
  }

  // Recursively validates a B-tree page and its children. lo and hi bound the keys this page may
  // hold and come from the parent's branch keys. Each page that lies in the file is recorded as a
  // range and as a page for the PMap check, and it raises m_maxPageBid. Leaf entries go into
  // m_blocks or m_nodes.
  void walkTree(PageType type, BlockRef ref, int expectLevel, unsigned depth, std::uint64_t lo, std::uint64_t hi,
                unsigned& treeDepth) {
    const std::string name =
        std::string(type == PageType::NodeBTree ? "NBT" : "BBT") + " page " + hex(ref.offset.value());
    if (depth > 8) return fail(name + ": deeper than 8 levels");
    // Reaching an offset a second time means a cycle or a shared child. The walk stops there so it
    // cannot recurse forever.
    if (!m_pagesSeen.insert(ref.offset.value()).second) return fail(name + ": reached twice");
    if (ref.offset.value() % G.pageSize != 0) fail(name + ": not page-aligned");
    const auto bytes = slice(m_file, ref.offset.value(), G.pageSize);
    if (bytes.empty()) return fail(name + ": outside the file");
    addRange(ref.offset.value(), G.pageSize, name);
    ++m_r.btreePages;
    const auto page = decodeBTreePage(bytes, *L);
    const auto& t = page->trailer;
    // A wrong ptype ends the check of this page before any of its entries are read.
    if (t.ptype != static_cast<std::uint8_t>(type) || t.ptypeRepeat != t.ptype)
      return fail(name + ": ptype " + hex(t.ptype) + "/" + hex(t.ptypeRepeat));
    if (t.bid.value() != ref.id.value())
      fail(name + ": trailer bid " + hex(t.bid.value()) + " != " + hex(ref.id.value()));
    // wSig is derived from the page's offset and its id, and dwCRC covers the page minus its
    // trailer.
    if (t.wSig != qm::computeSig(ref.offset.value(), ref.id.value())) fail(name + ": wSig " + hex(t.wSig));
    if (t.dwCRC != qm::computeCrc(bytes.first(G.pageSize - L->pageTrailer))) fail(name + ": dwCRC mismatch");
    m_maxPageBid = std::max(m_maxPageBid, ref.id.value());
    m_pmapPages.push_back(ref.offset.value());
    if (expectLevel >= 0 && page->cLevel != expectLevel)
      fail(name + ": cLevel " + std::to_string(page->cLevel) + ", expected " + std::to_string(expectLevel));
    // Only the root sets treeDepth, as cLevel + 1, e.g. a root at cLevel 2 gives a depth of 3.
    if (depth == 0) treeDepth = page->cLevel + 1u;
    const auto max = btreeMaxEntries(*L, type, page->cLevel);
    if (page->cEntMax != max) fail(name + ": cEntMax " + std::to_string(page->cEntMax));
    if (page->cbEnt != btreeEntrySize(*L, type, page->cLevel)) fail(name + ": cbEnt " + std::to_string(page->cbEnt));
    // A cEnt above cEntMax stops the check here, so the entries are neither key-checked nor
    // walked.
    if (page->cEnt > max) return fail(name + ": cEnt " + std::to_string(page->cEnt) + " > cEntMax");
    if (page->cEnt == 0 && depth > 0) fail(name + ": empty page below the root");
    // Whatever entries the page holds are checked together for strictly ascending keys that lie
    // within [lo, hi).
    std::vector<std::uint64_t> keys;
    for (const auto& e : page->branches) keys.push_back(e.btkey);
    for (const auto& e : page->blocks) keys.push_back(e.bid.value());
    for (const auto& e : page->nodes) keys.push_back(e.nid.value());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0 && keys[i] <= keys[i - 1]) fail(name + ": keys not ascending at " + std::to_string(i));
      if (keys[i] < lo || keys[i] >= hi) fail(name + ": key " + hex(keys[i]) + " outside its parent's range");
    }
    for (std::size_t i = 0; i < page->branches.size(); ++i) {
      const auto& e = page->branches[i];
      // Each child's upper bound is the next sibling's key, or the parent's own hi for the last
      // child. E.g. branch keys 0x10 and 0x40 under hi 0x100 give the children [0x10,0x40) and
      // [0x40,0x100).
      const std::uint64_t childHi = i + 1 < page->branches.size() ? page->branches[i + 1].btkey : hi;
      walkTree(type, {e.bid, e.ib}, page->cLevel - 1, depth + 1, e.btkey, childHi, treeDepth);
    }
    // A block id that appears in more than one leaf is reported, and the first entry is kept.
    for (const auto& e : page->blocks)
      if (!m_blocks.emplace(e.bid.value(), e).second) fail("BBT: block " + hex(e.bid.value()) + " listed twice");
    for (const auto& e : page->nodes) {
      // Node ids must be nonzero and fit in 32 bits, because m_nodes is keyed by uint32_t.
      if (e.nid.value() == 0 || e.nid.value() > 0xFFFFFFFFull) fail("NBT: node id " + hex(e.nid.value()));
      if (!m_nodes.emplace(static_cast<std::uint32_t>(e.nid.value()), e).second)
        fail("NBT: node " + hex(e.nid.value()) + " listed twice");
    }
  }

  // Checks each BBT entry's block on disk: alignment, total span, trailer fields and CRC. On the
  // 4k layout it also checks cbInflated and whether compressed external blocks inflate correctly.
  // Finally it checks that bidNextB and bidNextP lie above every block id and page id seen.
  void checkBlocks() {
    for (const auto& [bid, e] : m_blocks) {
      const std::string name = "block " + hex(bid) + " at " + hex(e.ib.value());
      m_maxBlockBid = std::max(m_maxBlockBid, bid);
      if (e.ib.value() % L->blockAlign != 0) fail(name + ": not aligned");
      const auto span = L->blockSpan(e.cb);
      if (span > blockSpanMax(*L)) fail(name + ": " + std::to_string(span) + " bytes");
      const auto raw = slice(m_file, e.ib.value(), span);
      if (raw.empty()) {
        fail(name + ": outside the file");
        continue;
      }
      addRange(e.ib.value(), span, name);
      const auto t = *decodeBlockTrailer(raw.last(L->blockTrailer), *L);
      if (t.cb != e.cb) fail(name + ": trailer cb " + std::to_string(t.cb) + " != " + std::to_string(e.cb));
      // The low bit is masked on both sides, so the trailer id and the BBT id may differ only in
      // that bit.
      if ((t.bid.value() & ~std::uint64_t{1}) != (bid & ~std::uint64_t{1}))
        fail(name + ": trailer bid " + hex(t.bid.value()));
      // Unlike the page check, the block signature is computed from the trailer's own id.
      if (t.wSig != qm::computeSig(e.ib.value(), t.bid.value())) fail(name + ": wSig " + hex(t.wSig));
      if (t.dwCRC != qm::computeCrc(raw.first(e.cb))) fail(name + ": dwCRC mismatch");
      if (L->fourK() && e.cbInflated != t.cbInflated)
        fail(name + ": BBT cbInflated " + std::to_string(e.cbInflated) + " != trailer " + std::to_string(t.cbInflated));
      // Only external blocks are tested for compression. Each one that looks compressed is counted
      // in the report.
      if (L->fourK() && !(bid & kInternalBid) && store::looksCompressed(raw.first(e.cb))) {
        ++m_r.compressedBlocks;
        auto inflated = store::inflateBlock(raw.first(e.cb));
        if (!inflated || inflated->size() != t.cbInflated) fail(name + ": does not inflate to cbInflated");
      }
    }
    // An empty BBT skips the bidNextB check, because m_maxBlockBid would then still be 0.
    if (!m_blocks.empty() && m_maxBlockBid >= H.bidNextB.value())
      fail("header bidNextB " + hex(H.bidNextB.value()) + " not above block " + hex(m_maxBlockBid));
    if (m_maxPageBid >= H.bidNextP.value())
      fail("header bidNextP " + hex(H.bidNextP.value()) + " not above page " + hex(m_maxPageBid));
  }

  // Looks up the id with its low bit cleared, so an id that has that bit set finds the same entry.
  std::optional<PstView::Block> blockOf(std::uint64_t bid) const {
    auto it = m_blocks.find(bid & ~std::uint64_t{1});
    if (it == m_blocks.end()) return std::nullopt;
    return PstView::Block{it->second.ib.value(), it->second.cb, it->second.cRef};
  }
  // Returns the stored bytes of a block, or an empty view when the block is unknown or outside the
  // file. Decoders then get empty input.
  ByteView storedOf(std::uint64_t bid) const {
    auto b = blockOf(bid);
    return b ? slice(m_file, b->ib, b->cb) : ByteView{};
  }

  // Counts one reference to a block. Id 0 means no block and is ignored. Ids missing from the BBT
  // are reported but not counted.
  void reference(std::uint64_t bid, const std::string& from) {
    if (bid == 0) return;
    if (!blockOf(bid)) {
      fail(from + ": block " + hex(bid) + " is not in the BBT");
      return;
    }
    ++m_refs[bid & ~std::uint64_t{1}];
  }

  // The logical size of a data block or data tree, checking the tree's shape.
  std::optional<std::uint64_t> dataSize(std::uint64_t bid) {
    auto b = blockOf(bid);
    if (!b) return std::nullopt;
    // For an external block this is its stored cb, or the trailer's cbInflated on the 4k layout.
    // For an internal block it is the tree's stated lcbTotal, not a recomputed sum.
    if (!(bid & kInternalBid)) {
      if (!L->fourK()) return b->cb;
      const auto raw = slice(m_file, b->ib, L->blockSpan(b->cb));
      return decodeBlockTrailer(raw.last(L->blockTrailer), *L)->cbInflated;
    }
    auto x = decodeDataTreeBlock(storedOf(bid), *L);
    if (!x) return std::nullopt;
    return x->lcbTotal;
  }

  // Follows every node's data and subnode ids, then every internal block, counting references and
  // checking tree shapes. It ends by comparing each block's cRef with 1 plus the references found.
  void checkReferences() {
    for (const auto& [nid, n] : m_nodes) {
      reference(n.bidData.value(), "node " + hex(nid) + " data");
      reference(n.bidSub.value(), "node " + hex(nid) + " subnodes");
      if (n.bidSub.value() && !(n.bidSub.value() & kInternalBid))
        fail("node " + hex(nid) + ": bidSub " + hex(n.bidSub.value()) + " is external");
      if (n.bidData.value() & kInternalBid) {
        auto x = decodeDataTreeBlock(storedOf(n.bidData.value()), *L);
        if (!x) fail("node " + hex(nid) + ": internal bidData " + hex(n.bidData.value()) + " is no XBLOCK");
      }
    }
    for (const auto& [bid, e] : m_blocks) {
      if (!(bid & kInternalBid)) continue;
      const auto stored = storedOf(bid);
      const std::string name = "internal block " + hex(bid);
      // An internal block is tried first as a data tree and only then as a subnode block.
      if (auto x = decodeDataTreeBlock(stored, *L)) {
        ++m_r.dataTreeBlocks;
        if (x->cLevel == 2) ++m_r.xxblocks;
        std::uint64_t sum = 0;
        bool known = true;
        for (auto child : x->rgbid) {
          reference(child.value(), name);
          // At cLevel 1 an internal child is reported. At any other level an external child is
          // reported.
          if ((x->cLevel == 1) == bool(child.value() & kInternalBid))
            fail(name + ": child " + hex(child.value()) + " of the wrong kind");
          auto size = dataSize(child.value());
          if (size)
            sum += *size;
          else
            known = false;
        }
        // The sum is compared only if every child's size was found, e.g. children of 4000 and 3000
        // bytes need an lcbTotal of 7000.
        if (known && sum != x->lcbTotal)
          fail(name + ": lcbTotal " + std::to_string(x->lcbTotal) + " != " + std::to_string(sum));
      } else if (auto s = decodeSubnodeBlock(stored, *L)) {
        ++m_r.subnodeBlocks;
        if (s->cLevel == 1) ++m_r.siblocks;
        // prev starts at 0, so a leaf id of 0 fails the ascending test. Leaves and branches share
        // the same prev.
        std::uint64_t prev = 0;
        for (const auto& l : s->leaves) {
          if (l.nid.value() <= prev) fail(name + ": subnode ids not ascending");
          prev = l.nid.value();
          m_subnodeNids.push_back(l.nid.value());
          reference(l.bidData.value(), name);
          reference(l.bidSub.value(), name);
          if (l.bidSub.value() && !(l.bidSub.value() & kInternalBid))
            fail(name + ": bidSub " + hex(l.bidSub.value()) + " is external");
        }
        for (const auto& b : s->branches) {
          // The first branch is exempt while prev is still 0.
          if (b.nid.value() <= prev && prev) fail(name + ": SIENTRY ids not ascending");
          prev = b.nid.value();
          reference(b.bid.value(), name);
          // Each SIENTRY key must equal the first nid of the level-0 block it points to.
          auto child = decodeSubnodeBlock(storedOf(b.bid.value()), *L);
          if (!child || child->cLevel != 0)
            fail(name + ": SIENTRY " + hex(b.bid.value()) + " is no SLBLOCK");
          else if (child->leaves.empty() || child->leaves.front().nid != b.nid)
            fail(name + ": SIENTRY key " + hex(b.nid.value()) + " is not its SLBLOCK's first id");
        }
      } else {
        fail(name + ": neither a data tree nor a subnode block");
      }
    }
    std::uint64_t wrong = 0;
    for (const auto& [bid, e] : m_blocks) {
      // The expected cRef is 1 plus the counted references, e.g. a block named by two nodes needs
      // a cRef of 3.
      const std::uint64_t want = 1 + (m_refs.count(bid) ? m_refs[bid] : 0);
      if (e.cRef != want) {
        // Only the first 10 mismatches are listed one by one, and a total follows when there are
        // more.
        if (++wrong <= 10)
          fail("block " + hex(bid) + ": cRef " + std::to_string(e.cRef) + ", references " + std::to_string(want - 1));
      }
    }
    if (wrong > 10) fail(std::to_string(wrong) + " blocks with wrong cRef in all");
  }

  // Checks node and subnode ids against the header's counters. The low 5 bits pick the rgnid slot
  // and the rest is the index, which may not exceed it. E.g. nid 0x122 has type 2 and index 9, so
  // rgnid[2] must be at least 9.
  void checkIdCounters() {
    auto check = [&](std::uint64_t nid, const char* where) {
      const auto type = nid & 0x1F, index = nid >> 5;
      if (index > H.rgnid[type])
        fail(std::string(where) + " id " + hex(nid) + " above rgnid[" + std::to_string(type) + "] " +
             hex(H.rgnid[type]));
    };
    for (const auto& [nid, n] : m_nodes) check(nid, "node");
    for (auto nid : m_subnodeNids) check(nid, "subnode");
  }

  // Builds the expected AMap from the reachable ranges and compares it with the stored maps. It
  // then checks ibAMapLast, cbAMapFree, PMaps, rgbFM, FMaps and the DList.
  void checkMaps() {
    const std::uint64_t eof = m_file.size();
    if (eof <= G.amapBase) return fail("file ends before the first AMap");
    // amapCount covers up to the AMap holding the file's last byte, e.g. if amapIndex(eof-1) is 2,
    // three AMaps are scanned.
    const std::uint64_t amapCount = G.amapIndex(eof - 1) + 1;
    AllocationMap expected(G);
    std::uint64_t lastAmap = 0;
    std::vector<std::pair<std::uint64_t, const Bytes*>> pmaps;
    std::vector<Bytes> stored(amapCount);
    std::vector<Bytes> pmapBits;
    for (std::uint64_t i = 0; i < amapCount; ++i) {
      const std::uint64_t boundary = G.amapBase + i * G.bytesPerAMap;
      // The map pages at each boundary are added as ranges and as PMap-checked pages before their
      // ptype is verified.
      for (const auto& p : G.mapPagesAt(boundary)) {
        const std::string name = "map page " + hex(static_cast<unsigned>(p.type)) + " at " + hex(p.offset);
        const auto bytes = slice(m_file, p.offset, G.pageSize);
        if (bytes.empty()) {
          fail(name + ": outside the file");
          continue;
        }
        addRange(p.offset, G.pageSize, name);
        m_pmapPages.push_back(p.offset);
        const auto t = *decodePageTrailer(bytes, *L);
        if (t.ptype != static_cast<std::uint8_t>(p.type) || t.ptypeRepeat != t.ptype) {
          fail(name + ": ptype " + hex(t.ptype));
          continue;
        }
        // A map page carries its own offset as its bid and a zero wSig.
        if (t.bid.value() != p.offset) fail(name + ": bid " + hex(t.bid.value()));
        if (t.wSig != 0) fail(name + ": wSig " + hex(t.wSig));
        if (t.dwCRC != qm::computeCrc(bytes.first(G.pageSize - L->pageTrailer))) fail(name + ": dwCRC mismatch");
        const auto bits = bytes.subspan(G.mapDataOffset, G.mapDataBytes);
        switch (p.type) {
          case PageType::AllocationMap:
            ++m_r.amapPages;
            lastAmap = p.offset;
            // stored[i] stays empty if this interval's AMap page could not be read, and such
            // intervals are skipped below.
            stored[i].assign(bits.begin(), bits.end());
            break;
          case PageType::PageMap:
            ++m_r.pmapPages;
            pmapBits.emplace_back(bits.begin(), bits.end());
            break;
          case PageType::FreeMap:
            ++m_r.fmapPages;
            m_fmaps.push_back({p.offset, Bytes(bits.begin(), bits.end())});
            break;
          case PageType::FreePageMap:
            ++m_r.fpmapPages;
            break;
          default:
            break;
        }
      }
    }
    // lastAmap is the offset of the last AMap read, or 0 if none was read.
    if (H.root.ibAMapLast.value() != lastAmap)
      fail("ROOT ibAMapLast " + hex(H.root.ibAMapLast.value()) + " != " + hex(lastAmap));

    // Nothing reachable may overlap anything else.
    std::sort(m_ranges.begin(), m_ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    // Once the ranges are sorted by start, comparing each range with its neighbour finds overlaps.
    // Only adjacent pairs are reported.
    for (std::size_t i = 1; i < m_ranges.size(); ++i)
      if (m_ranges[i - 1].start + m_ranges[i - 1].size > m_ranges[i].start)
        fail(m_ranges[i - 1].what + " overlaps " + m_ranges[i].what);
    // Every reachable range, map pages included, sets bits in the expected AMap.
    for (const auto& r : m_ranges) expected.mark(r.start, r.size);

    if (H.root.fAMapValid == kAMapInvalid) return;  // the maps are not to be trusted: nothing more to compare
    std::uint64_t unmarked = 0, stray = 0, freeSlots = 0;
    std::string firstUnmarked, firstStray;
    for (std::uint64_t i = 0; i < amapCount; ++i) {
      if (stored[i].empty()) continue;
      const Bytes want = expected.amapBits(i);
      for (std::uint64_t byte = 0; byte < G.mapDataBytes; ++byte) {
        const std::uint8_t have = stored[i][byte], need = want[byte];
        for (int bit = 0; bit < 8; ++bit) {
          const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> bit);
          // Each bit stands for one slot, starting from the high bit of each byte. E.g. byte 1,
          // bit 2 is slot 10, at amapBase + i*bytesPerAMap + 10*slotSize.
          const std::uint64_t offset = G.amapBase + i * G.bytesPerAMap + (byte * 8 + bit) * G.slotSize;
          if (!(have & mask)) ++freeSlots;
          // Only the first offset of each kind is kept: the post-increment reads 0 only the first
          // time.
          if ((need & mask) && !(have & mask) && !unmarked++) firstUnmarked = hex(offset);
          // Stray bits past the end of the file are ignored.
          if (!(need & mask) && (have & mask) && offset < eof && !stray++) firstStray = hex(offset);
        }
      }
    }
    if (unmarked) fail(std::to_string(unmarked) + " used slots not marked in the AMap, first at " + firstUnmarked);
    if (stray && m_exact)
      fail(std::to_string(stray) + " AMap slots marked but used by nothing reachable, first at " + firstStray);
    // cbAMapFree must equal the free slots counted over all AMaps read, times slotSize. Slots past
    // the end of the file are included in that count.
    if (H.root.cbAMapFree != freeSlots * G.slotSize)
      fail("ROOT cbAMapFree " + hex(H.root.cbAMapFree) + " != " + hex(freeSlots * G.slotSize));

    // Pages in use as pages must not be called free by their PMap.
    for (auto ib : m_pmapPages) {
      // Layouts without PMaps skip this check entirely.
      if (!G.hasPageMaps) break;
      // Finds the page's bit, e.g. ib = amapBase + bytesPerPMap + 3*pageSize gives PMap 1, page 3,
      // which is bit 0x10 of byte 0.
      const std::uint64_t pmapIndex = (ib - G.amapBase) / G.bytesPerPMap;
      const std::uint64_t page = (ib - G.amapBase) % G.bytesPerPMap / G.pageSize;
      if (pmapIndex < pmapBits.size() && !(pmapBits[pmapIndex][page / 8] & (0x80 >> (page % 8))))
        fail("page at " + hex(ib) + " is free in its PMap");
    }
    // FMaps and the header's rgbFM: the longest free run of each AMap (at most 255).
    AllocationMap storedMap(G);
    // storedMap is built from the AMap bits on disk, not from reachability, so the free runs and
    // counts below reflect what the file claims.
    for (std::uint64_t i = 0; i < amapCount; ++i)
      for (std::uint64_t s = 0; s < G.mapDataBytes * 8; ++s)
        if (!stored[i].empty() && (stored[i][s / 8] & (0x80 >> (s % 8))))
          storedMap.mark(G.amapBase + i * G.bytesPerAMap + s * G.slotSize, G.slotSize);
    // The longest free run is clamped to 255 so it fits in a byte.
    auto longest = [&](std::uint64_t i) { return std::min<std::uint64_t>(255, storedMap.longestFreeRun(i)); };
    // rgbFM is compared only when fAMapValid is kAMapValid2 and exact checking is on, and only for
    // the first 128 AMaps at most.
    if (H.root.fAMapValid == kAMapValid2 && m_exact)
      for (std::uint64_t i = 0; i < 128 && i < amapCount; ++i)
        if (H.rgbFM[i] != longest(i))
          fail("header rgbFM[" + std::to_string(i) + "] " + std::to_string(H.rgbFM[i]) +
               " != " + std::to_string(longest(i)));
    for (const auto& [offset, bytes] : m_fmaps) {
      // Byte k of an FMap describes AMap first + k, where first is the AMap interval that holds
      // the FMap itself.
      const std::uint64_t first = G.amapIndex(offset);
      for (std::uint64_t k = 0; k < G.mapDataBytes && first + k < amapCount; ++k)
        if (bytes[k] != longest(first + k))
          fail("FMap at " + hex(offset) + " byte " + std::to_string(k) + " " + std::to_string(bytes[k]) +
               " != " + std::to_string(longest(first + k)));
    }
    checkDensityList(storedMap, amapCount);
  }

  // Checks the density list page when the geometry has one. Each entry packs an AMap index in its
  // low 20 bits and that AMap's free slot count, clamped to 0xFFF, in its high 12 bits. Entries
  // must not repeat and must be in non-increasing order of free space.
  void checkDensityList(const AllocationMap& storedMap, std::uint64_t amapCount) {
    if (!G.densityListOffset) return;
    const auto bytes = slice(m_file, *G.densityListOffset, G.pageSize);
    const auto t = decodePageTrailer(bytes, *L);
    const std::string name = "DList";
    if (!t || t->ptype != static_cast<std::uint8_t>(PageType::DensityList)) {
      if (m_exact) fail(name + ": missing");
      return;
    }
    const bool crcOk = t->dwCRC == qm::computeCrc(bytes.first(G.pageSize - L->pageTrailer));
    // Without exact checking, a bad CRC means the list is ignored and not counted in the report.
    if (!crcOk && !m_exact) return;  // a stale DList is not used
    m_r.densityList = true;
    if (t->ptypeRepeat != t->ptype) fail(name + ": ptypeRepeat");
    if (t->wSig != qm::computeSig(*G.densityListOffset, t->bid.value())) fail(name + ": wSig");
    if (!crcOk) return fail(name + ": dwCRC mismatch");
    // The entry count is byte 1 of the page, and the entries start at byte 8, four bytes each.
    const std::uint64_t count = bytes[1];
    const std::uint64_t all = std::min<std::uint64_t>(amapCount, densityListCapacity(G));
    if (m_exact ? count != all : count > all)
      fail(name + ": cEntDList " + std::to_string(count) + " for " + std::to_string(amapCount) + " AMaps");
    std::set<std::uint64_t> seen;
    std::uint64_t prevFree = ~std::uint64_t{0};
    for (std::uint64_t i = 0; i < count && i < densityListCapacity(G); ++i) {
      const std::uint32_t v = loadLe32(bytes.data() + 8 + 4 * i);
      // E.g. 0x00300005 is AMap 5 with 3 free slots.
      const std::uint64_t page = v & 0xFFFFF, free = v >> 20;
      if (page >= amapCount || !seen.insert(page).second)
        fail(name + ": entry " + std::to_string(i) + " page " + std::to_string(page));
      else if (free != std::min<std::uint64_t>(0xFFF, storedMap.freeSlots(page)))
        fail(name + ": AMap " + std::to_string(page) + " free " + std::to_string(free) +
             " != " + std::to_string(storedMap.freeSlots(page)));
      // prevFree starts at the maximum value, so the first entry always passes.
      if (free > prevFree) fail(name + ": not ordered by free space");
      prevFree = free;
    }
  }

  const Bytes& m_file;
  PstCheckReport& m_r;
  bool m_exact;
  const store::Layout* L = nullptr;
  StoreGeometry G;
  StoreHeader H;
  std::set<std::uint64_t> m_pagesSeen;
  // Keyed by the id exactly as the leaf gives it, while lookups clear the low bit.
  std::map<std::uint64_t, BlockLeafEntry> m_blocks;
  std::map<std::uint32_t, NodeLeafEntry> m_nodes;
  // References found per block, keyed by the id with its low bit cleared.
  std::map<std::uint64_t, std::uint64_t> m_refs;
  // Every subnode id seen, kept for the rgnid check.
  std::vector<std::uint64_t> m_subnodeNids;
  // Every reachable page and block span, used for the overlap check and for the expected AMap.
  std::vector<Range> m_ranges;
  // Offsets of B-tree and map pages whose PMap bit must be set.
  std::vector<std::uint64_t> m_pmapPages;
  // Each FMap's offset and its data bytes, compared once the stored AMaps are known.
  std::vector<std::pair<std::uint64_t, Bytes>> m_fmaps;
  std::uint64_t m_maxBlockBid = 0, m_maxPageBid = 0;
};

}  // namespace

// Checks an in-memory image. An empty problems list means nothing was found.
PstCheckReport checkPst(const Bytes& file, MapCheck maps) {
  PstCheckReport report;
  Checker(file, report, maps).run();
  return report;
}

// Reads the whole file, then checks it as above.
PstCheckReport checkPst(const std::filesystem::path& path, MapCheck maps) {
  return checkPst(readWholeFile(path), maps);
}

// Sets fAMapValid to kAMapInvalid and rewrites the header. For each AMap interval, it fills
// page-sized runs that the AMap marks wholly free with 0xA5, up to pages of them in total, then
// zeroes that AMap's bits. Returns how many pages were filled.
std::size_t spoilMaps(Bytes& file, std::size_t pages) {
  if (file.size() < 12) return 0;
  const auto kind = layoutOfVersion(loadLe16(file.data() + 10));
  if (!kind) return 0;
  const auto& layout = store::Layout::of(*kind);
  auto header = store::disk::decodeStoreHeader(file, layout);
  if (!header) return 0;
  header->root.fAMapValid = store::disk::kAMapInvalid;
  const Bytes encoded = store::disk::encodeStoreHeader(*header, layout);
  // The re-encoded header overwrites the start of the file.
  std::copy(encoded.begin(), encoded.end(), file.begin());
  const auto g = mailstore::pst::StoreGeometry::of(layout);
  // Pages are only considered up to the smaller of ibFileEof and the real file length.
  const std::uint64_t eof = std::min<std::uint64_t>(header->root.ibFileEof.value(), file.size());
  const std::uint64_t slotsPerPage = g.pageSize / g.slotSize;
  std::size_t dirtied = 0;
  for (std::uint64_t b = g.amapBase; b + g.pageSize <= eof; b += g.bytesPerAMap) {
    std::uint8_t* bits = file.data() + b + g.mapDataOffset;
    // Candidates step by a whole page of slots. One is used only if it ends before eof and every
    // one of its slots is free.
    for (std::uint64_t slot = 0; slot + slotsPerPage <= g.mapDataBytes * 8 && dirtied < pages; slot += slotsPerPage) {
      bool free = b + (slot + slotsPerPage) * g.slotSize <= eof;
      for (std::uint64_t s = slot; free && s < slot + slotsPerPage; ++s) free = !(bits[s / 8] & (0x80u >> (s % 8)));
      if (!free) continue;
      std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(b + slot * g.slotSize), g.pageSize, 0xA5);
      ++dirtied;
    }
    // The bits are cleared after the scan, so the choice of pages reads the original map. This
    // clearing still happens after the page budget is used up.
    std::fill_n(bits, g.mapDataBytes, 0);
  }
  return dirtied;
}

}  // namespace qm::test
