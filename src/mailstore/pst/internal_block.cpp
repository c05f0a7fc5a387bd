/*
 * Encodes and decodes the internal blocks of data trees and subnode trees, with block ids 8 bytes
 * wide in the wide layouts and 4 bytes otherwise. Each block starts with its type byte, its level
 * and a 16-bit entry count, followed by a 32-bit total size for a data tree or four padding bytes
 * for a wide subnode block. The entries come after that header. The decoders check the type, the
 * level and that the counted entries fit the bytes, and return nullopt otherwise.
 * internalBlockChildren uses both decoders to list the block ids any internal block refers to.
 */
#include "mailstore/pst/internal_block.h"

namespace qm::mailstore::pst {

namespace {

void appendId(Bytes& out, std::uint64_t v, bool wide) {
  if (wide) appendLe64(out, v);
  else appendLe32(out, static_cast<std::uint32_t>(v));
}
std::uint64_t getId(const std::uint8_t* p, bool wide) { return wide ? loadLe64(p) : loadLe32(p); }

}  // namespace

Bytes encodeDataTreeBlock(const DataTreeBlock& b, const store::Layout& layout) {
  Bytes out;
  // The 8 header bytes plus one id per child, so the vector grows only once.
  out.reserve(8 + b.rgbid.size() * layout.idSize);
  out.push_back(kBlockTypeData);
  out.push_back(b.cLevel);
  appendLe16(out, static_cast<std::uint16_t>(b.rgbid.size()));
  appendLe32(out, b.lcbTotal);
  for (auto bid : b.rgbid) appendId(out, bid, layout.wide());
  return out;
}

Bytes encodeSubnodeBlock(const SubnodeBlock& b, const store::Layout& layout) {
  const bool wide = layout.wide();
  Bytes out;
  out.push_back(kBlockTypeSubnode);
  out.push_back(b.cLevel);
  // Level 0 counts leaf entries and any other level counts branch entries.
  appendLe16(out, static_cast<std::uint16_t>(b.cLevel == 0 ? b.leaves.size() : b.branches.size()));
  if (wide) appendLe32(out, 0);  // dwPadding
  for (const auto& e : b.leaves) {
    appendId(out, e.nid, wide);
    appendId(out, e.bidData, wide);
    appendId(out, e.bidSub, wide);
  }
  for (const auto& e : b.branches) {
    appendId(out, e.nid, wide);
    appendId(out, e.bid, wide);
  }
  return out;
}

std::optional<DataTreeBlock> decodeDataTreeBlock(ByteView data, const store::Layout& layout) {
  // A data tree block has level 1 or 2, so any other level is refused even when the type byte
  // matches.
  if (data.size() < 8 || data[0] != kBlockTypeData || data[1] < 1 || data[1] > 2) return std::nullopt;
  DataTreeBlock b;
  b.cLevel = data[1];
  const std::size_t count = loadLe16(data.data() + 2);
  b.lcbTotal = loadLe32(data.data() + 4);
  if (!fits(data, 8, count * layout.idSize)) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) b.rgbid.push_back(getId(data.data() + 8 + i * layout.idSize, layout.wide()));
  return b;
}

std::optional<SubnodeBlock> decodeSubnodeBlock(ByteView data, const store::Layout& layout) {
  const bool wide = layout.wide();
  const std::size_t header = wide ? 8 : 4;
  // Subnode blocks have level 0 or 1, and their header is 4 bytes long, or 8 bytes with the wide
  // layout's padding.
  if (data.size() < header || data[0] != kBlockTypeSubnode || data[1] > 1) return std::nullopt;
  SubnodeBlock b;
  b.cLevel = data[1];
  const std::size_t count = loadLe16(data.data() + 2);
  const std::size_t w = layout.idSize;
  // A leaf entry holds three ids and a branch entry holds two. For a wide leaf with 3 entries, the
  // data needs 8 + 3 × 24 = 80 bytes.
  const std::size_t entry = b.cLevel == 0 ? 3 * w : 2 * w;
  if (!fits(data, header, count * entry)) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data.data() + header + i * entry;
    // The nid is 32 bits even where the field is 8 bytes wide.
    const std::uint64_t nid = loadLe32(e);
    if (b.cLevel == 0) b.leaves.push_back({nid, getId(e + w, wide), getId(e + 2 * w, wide)});
    else b.branches.push_back({nid, getId(e + w, wide)});
  }
  return b;
}

std::vector<std::uint64_t> internalBlockChildren(ByteView data, const store::Layout& layout) {
  std::vector<std::uint64_t> out;
  // The two kinds differ in their type byte, so at most one decoder succeeds. Bytes of neither
  // kind give an empty list.
  if (auto x = decodeDataTreeBlock(data, layout)) return x->rgbid;
  if (auto s = decodeSubnodeBlock(data, layout)) {
    for (const auto& e : s->leaves) {
      // A zero id in a leaf means no block, so it is not a child. Branch ids are listed as they
      // stand.
      if (e.bidData) out.push_back(e.bidData);
      if (e.bidSub) out.push_back(e.bidSub);
    }
    for (const auto& e : s->branches) out.push_back(e.bid);
  }
  return out;
}

}  // namespace qm::mailstore::pst
