/*
 * Turns the node database's internal blocks (data trees and subnode trees) into bytes and back,
 * with ids in the width the layout gives. Encoders write a type byte, a level byte, a 16-bit entry
 * count and the entries. Each salvage reader keeps the entries the bytes really hold and reports
 * the count the block states; its decode reader rejects the block when the two differ.
 * internalBlockChildren tries both decoders to list what a block points to.
 */
#include "store/ndb/disk/internal_block.h"

#include <algorithm>

#include "store/ndb/disk/width.h"

namespace qm::store::disk {

Bytes encodeDataTreeBlock(const DataTreeBlock& b, const Layout& layout) {
  Bytes out;
  // Eight header bytes (type, level, count, lcbTotal) plus one id per entry: 8 + 3 * 8 = 32 bytes
  // for three ids in a wide layout.
  out.reserve(8 + b.rgbid.size() * layout.idSize);
  out.push_back(kBlockTypeData);
  out.push_back(b.cLevel);
  appendLe16(out, static_cast<std::uint16_t>(b.rgbid.size()));
  appendLe32(out, b.lcbTotal);
  for (auto bid : b.rgbid) appendId(out, bid, layout);
  return out;
}

Bytes encodeSubnodeBlock(const SubnodeBlock& b, const Layout& layout) {
  Bytes out;
  out.push_back(kBlockTypeSubnode);
  out.push_back(b.cLevel);
  // The count is that of the list the level selects: leaves at level 0, branches above it.
  appendLe16(out, static_cast<std::uint16_t>(b.cLevel == 0 ? b.leaves.size() : b.branches.size()));
  if (layout.wide()) appendLe32(out, 0);  // dwPadding
  for (const auto& e : b.leaves) {
    appendId(out, e.nid, layout);
    appendId(out, e.bidData, layout);
    appendId(out, e.bidSub, layout);
  }
  for (const auto& e : b.branches) {
    appendId(out, e.nid, layout);
    appendId(out, e.bid, layout);
  }
  return out;
}

std::optional<DataTreeBlock> salvageDataTreeBlock(ByteView data, const Layout& layout, std::size_t& announced) {
  if (data.size() < 8 || data[0] != kBlockTypeData || data[1] < 1 || data[1] > 2) return std::nullopt;
  DataTreeBlock b;
  b.cLevel = data[1];
  announced = loadLe16(data.data() + 2);
  b.lcbTotal = loadLe32(data.data() + 4);
  // Entries are clamped to what fits after the header: an ANSI block of 20 bytes announcing 5
  // gives min(5, 12 / 4) = 3.
  const std::size_t count = std::min(announced, (data.size() - 8) / layout.idSize);
  for (std::size_t i = 0; i < count; ++i) b.rgbid.emplace_back(loadId(data.data() + 8 + i * layout.idSize, layout));
  return b;
}

std::optional<DataTreeBlock> decodeDataTreeBlock(ByteView data, const Layout& layout) {
  std::size_t announced = 0;
  auto b = salvageDataTreeBlock(data, layout, announced);
  if (!b || b->rgbid.size() != announced) return std::nullopt;
  return b;
}

std::optional<SubnodeBlock> salvageSubnodeBlock(ByteView data, const Layout& layout, std::size_t& announced) {
  const std::size_t header = layout.wide() ? 8 : 4;
  if (data.size() < header || data[0] != kBlockTypeSubnode) return std::nullopt;
  SubnodeBlock b;
  b.cLevel = data[1];
  announced = loadLe16(data.data() + 2);
  const std::size_t w = layout.idSize;
  const std::size_t entry = b.cLevel == 0 ? 3 * w : 2 * w;
  // A Unicode leaf block of 100 bytes gives (100 - 8) / 24 = 3 entries, even when it announces 5.
  const std::size_t count = std::min(announced, (data.size() - header) / entry);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data.data() + header + i * entry;
    const NodeId nid{loadLe32(e)};
    if (b.cLevel == 0)
      b.leaves.push_back({nid, BlockId{loadId(e + w, layout)}, BlockId{loadId(e + 2 * w, layout)}});
    else
      b.branches.push_back({nid, BlockId{loadId(e + w, layout)}});
  }
  return b;
}

std::optional<SubnodeBlock> decodeSubnodeBlock(ByteView data, const Layout& layout) {
  std::size_t announced = 0;
  auto b = salvageSubnodeBlock(data, layout, announced);
  // Levels above 1 are left to salvage, and a cut block fails here because fewer entries were read
  // than it announced.
  if (!b || b->cLevel > 1 || b->leaves.size() + b->branches.size() != announced) return std::nullopt;
  return b;
}

std::vector<BlockId> internalBlockChildren(ByteView data, const Layout& layout) {
  std::vector<BlockId> out;
  // A data tree gives its ids as they stand; other bytes are tried as a subnode block, and bytes
  // that are neither give an empty list.
  if (auto x = decodeDataTreeBlock(data, layout)) return x->rgbid;
  if (auto s = decodeSubnodeBlock(data, layout)) {
    for (const auto& e : s->leaves) {
      // Only leaf ids that test true are listed, so an entry without a subnode tree adds just its
      // data id.
      if (e.bidData) out.push_back(e.bidData);
      if (e.bidSub) out.push_back(e.bidSub);
    }
    for (const auto& e : s->branches) out.push_back(e.bid);
  }
  return out;
}

}  // namespace qm::store::disk
