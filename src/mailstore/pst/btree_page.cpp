/*
 * Converts B-tree pages of the node and block trees between their on-disk bytes and BTreePage, and
 * gives writers the entry size and entry limit for each page kind and level. Entries are packed
 * from the start of the page at a stride of cbEnt, with ids 8 or 4 bytes wide as the layout says.
 * The four counts sit at the end of the entry area, or at fixed offsets with 16-bit cEnt and
 * cEntMax in the 4 KB layout. The encoder finishes with a page trailer computed over every byte
 * before it.
 */
#include "mailstore/pst/btree_page.h"

#include <algorithm>

namespace qm::mailstore::pst {

namespace {

// Narrow layouts keep only the low 32 bits of the id.
void putId(std::uint8_t* p, std::uint64_t v, bool wide) {
  if (wide) storeLe64(p, v);
  else storeLe32(p, static_cast<std::uint32_t>(v));
}
std::uint64_t getId(const std::uint8_t* p, bool wide) { return wide ? loadLe64(p) : loadLe32(p); }

// Where cEnt, cEntMax, cbEnt and cLevel lie.
struct CountsAt {
  std::size_t cEnt, cEntMax, cbEnt, cLevel;
  bool wideCounts;
};
CountsAt countsOf(const store::Layout& layout) {
  // The 4 KB offsets are fixed numbers, not taken from the layout; cbEnt and cLevel stay one byte
  // each.
  if (layout.fourK()) return {4056, 4058, 4060, 4061, true};
  const std::size_t base = layout.entryArea;
  return {base, base + 1, base + 2, base + 3, false};
}

}  // namespace

std::uint16_t btreeMaxEntries(const store::Layout& layout, PageType type, std::uint8_t level) {
  // Only a node-tree leaf has its own limit; a block-tree leaf and every branch level use
  // maxBranch.
  if (level == 0 && type == PageType::NodeBTree) return static_cast<std::uint16_t>(layout.maxNodeLeaf);
  return static_cast<std::uint16_t>(layout.maxBranch);
}

std::uint8_t btreeEntrySize(const store::Layout& layout, PageType type, std::uint8_t level) {
  if (level > 0) return static_cast<std::uint8_t>(layout.branchEntry);
  return static_cast<std::uint8_t>(type == PageType::NodeBTree ? layout.nodeLeafEntry : layout.blockLeafEntry);
}

Bytes encodeBTreePage(const BTreePage& page, PageType type, std::uint64_t bid, std::uint64_t ib,
                      const store::Layout& layout) {
  const bool wide = layout.wide();
  const unsigned w = layout.idSize;
  Bytes out(layout.pageSize, 0);
  std::uint8_t* p = out.data();
  const std::size_t cbEnt = page.cbEnt;
  std::size_t i = 0;
  auto slot = [&](std::size_t k) { return p + k * cbEnt; };
  // The three lists are written one after another into consecutive slots, so a page carrying more
  // than one kind mixes them in slot order.
  for (const auto& e : page.branches) {
    putId(slot(i), e.btkey, wide);
    putId(slot(i) + w, e.bid, wide);
    putId(slot(i) + 2 * w, e.ib, wide);
    ++i;
  }
  for (const auto& e : page.blocks) {
    putId(slot(i), e.bid, wide);
    putId(slot(i) + w, e.ib, wide);
    storeLe16(slot(i) + 2 * w, e.cb);
    // In the 4 KB layout cbInflated comes before cRef, so cRef moves from 2w+2 to 2w+4.
    if (layout.fourK()) {
      storeLe16(slot(i) + 2 * w + 2, e.cbInflated);
      storeLe16(slot(i) + 2 * w + 4, e.cRef);
    } else {
      storeLe16(slot(i) + 2 * w + 2, e.cRef);
    }
    ++i;
  }
  for (const auto& e : page.nodes) {
    putId(slot(i), e.nid, wide);
    putId(slot(i) + w, e.bidData, wide);
    putId(slot(i) + 2 * w, e.bidSub, wide);
    storeLe32(slot(i) + 3 * w, e.nidParent);
    ++i;
  }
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
  // The trailer's checksum covers the entries, the counts and the zero padding, so it must be made
  // after all of them are written.
  const ByteView data(p, layout.pageSize - layout.pageTrailer);
  encodePageTrailer(makePageTrailer(type, bid, ib, data), layout, out);
  return out;
}

std::optional<BTreePage> decodeBTreePage(ByteView bytes, const store::Layout& layout) {
  if (bytes.size() < layout.pageSize) return std::nullopt;
  const bool wide = layout.wide();
  const unsigned w = layout.idSize;
  const std::uint8_t* p = bytes.data();
  const auto at = countsOf(layout);
  BTreePage page;
  page.cEnt = at.wideCounts ? loadLe16(p + at.cEnt) : p[at.cEnt];
  page.cEntMax = at.wideCounts ? loadLe16(p + at.cEntMax) : p[at.cEntMax];
  page.cbEnt = p[at.cbEnt];
  page.cLevel = p[at.cLevel];
  page.trailer = *decodePageTrailer(bytes, layout);
  const auto type = static_cast<PageType>(page.trailer.ptype);
  // The smallest cbEnt an entry can be read from: with 8-byte ids that is 24 for a branch, 28 for
  // a node leaf and 20 for a block leaf.
  const std::size_t need = page.cLevel > 0 ? 3 * w : (type == PageType::NodeBTree ? 3 * w + 4 : 2 * w + 4);
  if (page.cbEnt < need) return page;  // entries cannot be read; the caller sees cbEnt
  const std::size_t fit = layout.entryArea / page.cbEnt;
  // Caps reading at the entry area: with cbEnt 24 and an entryArea of 488, at most 20 entries are
  // read, however large cEnt is.
  const std::size_t count = std::min<std::size_t>(page.cEnt, fit);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = p + i * page.cbEnt;
    if (page.cLevel > 0) page.branches.push_back({getId(e, wide), getId(e + w, wide), getId(e + 2 * w, wide)});
    else if (type == PageType::NodeBTree)
      page.nodes.push_back({getId(e, wide), getId(e + w, wide), getId(e + 2 * w, wide), loadLe32(e + 3 * w)});
    else if (layout.fourK())
      page.blocks.push_back({getId(e, wide), getId(e + w, wide), loadLe16(e + 2 * w), loadLe16(e + 2 * w + 4),
                             loadLe16(e + 2 * w + 2)});
    else page.blocks.push_back({getId(e, wide), getId(e + w, wide), loadLe16(e + 2 * w), loadLe16(e + 2 * w + 2), 0});
  }
  // The returned cEnt keeps the stored value even when fewer entries were read.
  return page;
}

}  // namespace qm::mailstore::pst
