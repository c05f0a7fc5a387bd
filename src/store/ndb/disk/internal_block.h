// The blocks the node database itself reads ([MS-PST] 2.2.2.8.3): `XBLOCK` and
// `XXBLOCK` (data trees) and `SLBLOCK` / `SIBLOCK` (subnode trees).  They are
// never encoded and their block ids carry the internal bit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::store::disk {

inline constexpr std::uint8_t kBlockTypeData = 0x01;     // btype of XBLOCK / XXBLOCK
inline constexpr std::uint8_t kBlockTypeSubnode = 0x02;  // btype of SLBLOCK / SIBLOCK

struct DataTreeBlock {  // XBLOCK (cLevel 1) or XXBLOCK (cLevel 2)
  std::uint8_t cLevel = 1;
  std::uint32_t lcbTotal = 0;
  std::vector<BlockId> rgbid;
  bool operator==(const DataTreeBlock&) const = default;
};

struct SubnodeLeafEntry {  // SLENTRY
  NodeId nid;              // 32 bits, even where the field is 8 bytes wide
  BlockId bidData;
  BlockId bidSub;
  bool operator==(const SubnodeLeafEntry&) const = default;
};
struct SubnodeBranchEntry {  // SIENTRY
  NodeId nid;
  BlockId bid;
  bool operator==(const SubnodeBranchEntry&) const = default;
};
struct SubnodeBlock {  // SLBLOCK (cLevel 0) or SIBLOCK (cLevel 1)
  std::uint8_t cLevel = 0;
  std::vector<SubnodeLeafEntry> leaves;
  std::vector<SubnodeBranchEntry> branches;
  bool operator==(const SubnodeBlock&) const = default;
};

Bytes encodeDataTreeBlock(const DataTreeBlock& block, const Layout& layout);
Bytes encodeSubnodeBlock(const SubnodeBlock& block, const Layout& layout);

// Decoders for block contents as stored; empty when the bytes are not a block
// of that kind or are shorter than their entry count says.
std::optional<DataTreeBlock> decodeDataTreeBlock(ByteView data, const Layout& layout);
std::optional<SubnodeBlock> decodeSubnodeBlock(ByteView data, const Layout& layout);

// The same for readers of damaged stores: the entries the bytes hold, also
// when the block announces more (`announced` gets the count it states), and
// subnode blocks of any level (above 0 they hold SIENTRYs).  Empty only when
// the bytes are not a block of that kind at all.
std::optional<DataTreeBlock> salvageDataTreeBlock(ByteView data, const Layout& layout, std::size_t& announced);
std::optional<SubnodeBlock> salvageSubnodeBlock(ByteView data, const Layout& layout, std::size_t& announced);

// The block ids an internal block references (its children), whatever its kind.
std::vector<BlockId> internalBlockChildren(ByteView data, const Layout& layout);

}  // namespace qm::store::disk
