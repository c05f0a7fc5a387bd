// The blocks the node database itself reads ([MS-PST] 2.2.2.8.3): `XBLOCK` and
// `XXBLOCK` (data trees) and `SLBLOCK` / `SIBLOCK` (subnode trees).  They are
// never encoded and their block ids carry the internal bit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "store/layout.h"

namespace qm::mailstore::pst {

inline constexpr std::uint8_t kBlockTypeData = 0x01;     // btype of XBLOCK / XXBLOCK
inline constexpr std::uint8_t kBlockTypeSubnode = 0x02;  // btype of SLBLOCK / SIBLOCK
inline constexpr std::uint64_t kInternalBid = 0x2;       // bit 1 of a block id

struct DataTreeBlock {  // XBLOCK (cLevel 1) or XXBLOCK (cLevel 2)
  std::uint8_t cLevel = 1;
  std::uint32_t lcbTotal = 0;
  std::vector<std::uint64_t> rgbid;
  bool operator==(const DataTreeBlock&) const = default;
};

struct SubnodeLeafEntry {  // SLENTRY
  std::uint64_t nid = 0;
  std::uint64_t bidData = 0;
  std::uint64_t bidSub = 0;
  bool operator==(const SubnodeLeafEntry&) const = default;
};
struct SubnodeBranchEntry {  // SIENTRY
  std::uint64_t nid = 0;
  std::uint64_t bid = 0;
  bool operator==(const SubnodeBranchEntry&) const = default;
};
struct SubnodeBlock {  // SLBLOCK (cLevel 0) or SIBLOCK (cLevel 1)
  std::uint8_t cLevel = 0;
  std::vector<SubnodeLeafEntry> leaves;
  std::vector<SubnodeBranchEntry> branches;
  bool operator==(const SubnodeBlock&) const = default;
};

Bytes encodeDataTreeBlock(const DataTreeBlock& block, const store::Layout& layout);
Bytes encodeSubnodeBlock(const SubnodeBlock& block, const store::Layout& layout);

// Decoders for block contents as stored; empty when the bytes are not a block
// of that kind or are shorter than their entry count says.
std::optional<DataTreeBlock> decodeDataTreeBlock(ByteView data, const store::Layout& layout);
std::optional<SubnodeBlock> decodeSubnodeBlock(ByteView data, const store::Layout& layout);

// The block ids an internal block references (its children), whatever its kind.
std::vector<std::uint64_t> internalBlockChildren(ByteView data, const store::Layout& layout);

}  // namespace qm::mailstore::pst
