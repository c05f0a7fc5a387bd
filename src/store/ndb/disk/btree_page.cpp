/*
 * Converts B-tree pages of the node and block trees between bytes and BTreePage. Entries sit back
 * to back from the page's first byte at cbEnt strides, the counts right after the entry area, and
 * the type bytes in the trailer. Layout sets the widths: idSize for every id field, and fourK()
 * for 16-bit counts and the extra cbInflated field. Decoding reads counts and trailer first,
 * because cLevel and ptype choose which entry kind each slot holds.
 */
#include "store/ndb/disk/btree_page.h"

#include <algorithm>

#include "store/ndb/disk/width.h"

namespace qm::store::disk {

namespace {

// Where cEnt, cEntMax, cbEnt and cLevel lie: right after the entry area, the
// counts one byte each, or two in the 4 KB layout.
struct CountsAt {
  // Offsets from the page start. With entryArea E, the 4 KB layout puts cEnt, cEntMax, cbEnt and
  // cLevel at E, E+2, E+4 and E+5; other layouts put them at E, E+1, E+2 and E+3.
  std::size_t cEnt, cEntMax, cbEnt, cLevel;
  bool wideCounts;
};
CountsAt countsOf(const Layout& layout) {
  const std::size_t base = layout.entryArea;
  if (layout.fourK()) return {base, base + 2, base + 4, base + 5, true};
  return {base, base + 1, base + 2, base + 3, false};
}

}  // namespace

// Only a leaf of the node tree uses maxNodeLeaf; branches of either tree and leaves of the block
// tree all get maxBranch.
std::uint16_t btreeMaxEntries(const Layout& layout, PageType type, std::uint8_t level) {
  if (level == 0 && type == PageType::NodeBTree) return static_cast<std::uint16_t>(layout.maxNodeLeaf);
  return static_cast<std::uint16_t>(layout.maxBranch);
}

std::uint8_t btreeEntrySize(const Layout& layout, PageType type, std::uint8_t level) {
  if (level > 0) return static_cast<std::uint8_t>(layout.branchEntry);
  return static_cast<std::uint8_t>(type == PageType::NodeBTree ? layout.nodeLeafEntry : layout.blockLeafEntry);
}

std::optional<PageTail> decodePageTail(ByteView page, const Layout& layout) {
  if (page.size() < layout.pageSize) return std::nullopt;
  const auto at = countsOf(layout);
  const std::uint8_t* p = page.data();
  PageTail tail;
  tail.cEnt = at.wideCounts ? loadLe16(p + at.cEnt) : p[at.cEnt];
  tail.cEntMax = at.wideCounts ? loadLe16(p + at.cEntMax) : p[at.cEntMax];
  tail.cbEnt = p[at.cbEnt];
  tail.cLevel = p[at.cLevel];
  const std::uint8_t* trailer = p + layout.pageSize - layout.pageTrailer;
  tail.ptype = trailer[0];
  tail.ptypeRepeat = trailer[1];
  return tail;
}

BranchEntry decodeBranchEntry(const std::uint8_t* p, const Layout& layout) {
  const unsigned w = layout.idSize;
  return {loadId(p, layout), BlockId{loadId(p + w, layout)}, ByteIndex{loadId(p + 2 * w, layout)}};
}

BlockLeafEntry decodeBlockLeafEntry(const std::uint8_t* p, const Layout& layout) {
  const unsigned w = layout.idSize;
  // Fields follow at id-width steps: bid at 0, ib at w, cb at 2w. In the 4 KB layout cbInflated
  // takes 2w+2 and cRef moves to 2w+4; elsewhere cRef sits at 2w+2 and cbInflated stays 0.
  BlockLeafEntry e{BlockId{loadId(p, layout)}, ByteIndex{loadId(p + w, layout)}, loadLe16(p + 2 * w), 0, 0};
  if (layout.fourK()) {
    e.cbInflated = loadLe16(p + 2 * w + 2);
    e.cRef = loadLe16(p + 2 * w + 4);
  } else {
    e.cRef = loadLe16(p + 2 * w + 2);
  }
  return e;
}

NodeLeafEntry decodeNodeLeafEntry(const std::uint8_t* p, const Layout& layout) {
  const unsigned w = layout.idSize;
  // The parent id is always read as 32 bits at 3w, so a node entry needs 3w+4 bytes, the size
  // decodeBTreePage checks for.
  return {NodeId{loadId(p, layout)}, BlockId{loadId(p + w, layout)}, BlockId{loadId(p + 2 * w, layout)},
          NodeId{loadLe32(p + 3 * w)}};
}

void encodeBranchEntry(const BranchEntry& e, std::uint8_t* p, const Layout& layout) {
  const unsigned w = layout.idSize;
  storeId(p, e.btkey, layout);
  storeId(p + w, e.bid, layout);
  storeId(p + 2 * w, e.ib, layout);
}

void encodeBlockLeafEntry(const BlockLeafEntry& e, std::uint8_t* p, const Layout& layout) {
  const unsigned w = layout.idSize;
  storeId(p, e.bid, layout);
  storeId(p + w, e.ib, layout);
  storeLe16(p + 2 * w, e.cb);
  if (layout.fourK()) {
    storeLe16(p + 2 * w + 2, e.cbInflated);
    storeLe16(p + 2 * w + 4, e.cRef);
  } else {
    storeLe16(p + 2 * w + 2, e.cRef);
  }
}

void encodeNodeLeafEntry(const NodeLeafEntry& e, std::uint8_t* p, const Layout& layout) {
  const unsigned w = layout.idSize;
  storeId(p, e.nid, layout);
  storeId(p + w, e.bidData, layout);
  storeId(p + 2 * w, e.bidSub, layout);
  storeLe32(p + 3 * w, static_cast<std::uint32_t>(e.nidParent.value()));
}

Bytes encodeBTreePage(const BTreePage& page, PageType type, BlockId bid, ByteIndex ib, const Layout& layout) {
  Bytes out(layout.pageSize, 0);
  std::uint8_t* p = out.data();
  const std::size_t cbEnt = page.cbEnt;
  // One running index packs branches, then block leaves, then node leaves, so a page is expected
  // to fill only one list. cEnt and cEntMax are written as given, not counted from the lists.
  std::size_t i = 0;
  for (const auto& e : page.branches) encodeBranchEntry(e, p + cbEnt * i++, layout);
  for (const auto& e : page.blocks) encodeBlockLeafEntry(e, p + cbEnt * i++, layout);
  for (const auto& e : page.nodes) encodeNodeLeafEntry(e, p + cbEnt * i++, layout);
  const auto at = countsOf(layout);
  if (at.wideCounts) {
    storeLe16(p + at.cEnt, page.cEnt);
    storeLe16(p + at.cEntMax, page.cEntMax);
  } else {
    p[at.cEnt] = static_cast<std::uint8_t>(page.cEnt);
    p[at.cEntMax] = static_cast<std::uint8_t>(page.cEntMax);
  }
  p[at.cbEnt] = page.cbEnt;
  p[at.cLevel] = page.cLevel;
  // The data area handed to makePageTrailer spans the entries and counts, so both are written
  // before it.
  const ByteView data(p, layout.pageSize - layout.pageTrailer);
  encodePageTrailer(makePageTrailer(type, bid, ib, data), layout, out);
  return out;
}

std::optional<BTreePage> decodeBTreePage(ByteView bytes, const Layout& layout) {
  const auto tail = decodePageTail(bytes, layout);
  if (!tail) return std::nullopt;
  const unsigned w = layout.idSize;
  BTreePage page;
  page.cEnt = static_cast<std::uint16_t>(tail->cEnt);
  page.cEntMax = static_cast<std::uint16_t>(tail->cEntMax);
  page.cbEnt = static_cast<std::uint8_t>(tail->cbEnt);
  page.cLevel = static_cast<std::uint8_t>(tail->cLevel);
  page.trailer = *decodePageTrailer(bytes, layout);
  const auto type = static_cast<PageType>(page.trailer.ptype);
  // Bytes one entry needs at this level and tree: with an id width of 8, a branch needs 24, a node
  // leaf 28 and a block leaf 20.
  const std::size_t need = page.cLevel > 0 ? 3 * w : (type == PageType::NodeBTree ? 3 * w + 4 : 2 * w + 4);
  if (page.cbEnt < need) return page;  // entries cannot be read; the caller sees cbEnt
  // Since cbEnt is at least need, the division never sees 0 for a nonzero id width. Entries past
  // the area are never read: if the area fits 20 entries of this size and cEnt says 30, only 20
  // are decoded.
  const std::size_t fit = layout.entryArea / page.cbEnt;
  const std::size_t count = std::min<std::size_t>(page.cEnt, fit);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + i * page.cbEnt;
    if (page.cLevel > 0)
      page.branches.push_back(decodeBranchEntry(e, layout));
    else if (type == PageType::NodeBTree)
      page.nodes.push_back(decodeNodeLeafEntry(e, layout));
    else
      page.blocks.push_back(decodeBlockLeafEntry(e, layout));
  }
  return page;
}

}  // namespace qm::store::disk
