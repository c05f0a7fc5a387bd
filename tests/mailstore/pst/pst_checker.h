// A structural checker for store files, for tests: walks the header, both
// B-trees, every block they reach, the data and subnode trees, and the maps,
// and lists every way the file departs from what [MS-PST] requires.  It also
// gives a small read-only view of a store (nodes, blocks, expanded data) so
// that tests can read back what a writer produced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "mailstore/pst/store_geometry.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/header.h"
#include "store/ndb/disk/internal_block.h"
#include "store/ndb/layout.h"

namespace qm::test {

// The layout a header's wVer names; empty for anything else.
std::optional<store::LayoutKind> layoutOfVersion(std::uint16_t wVer);

// Read-only view of a whole store file held in memory.
class PstView {
 public:
  struct Block {
    std::uint64_t ib = 0;
    std::uint16_t cb = 0;
    std::uint16_t cRef = 0;
  };

  // Empty when the file has no readable header.  The B-trees are walked
  // leniently (damaged pages are skipped); use checkPst for the details.
  static std::optional<PstView> open(Bytes file);

  const store::Layout& layout() const { return *m_layout; }
  const store::disk::StoreHeader& header() const { return m_header; }
  const Bytes& file() const { return m_file; }
  // Blocks by id, bit 0 (reserved) cleared.
  const std::map<store::disk::BlockId, Block>& blocks() const { return m_blocks; }
  const std::map<store::disk::NodeId, store::disk::NodeLeafEntry>& nodes() const { return m_nodes; }

  // The stored bytes of a block (trailer checked: size, id); empty when missing.
  std::optional<Bytes> storedBlock(store::disk::BlockId bid) const;
  // The logical contents of a data block or data tree: decoded, inflated and
  // joined.  Empty when any part is missing or damaged.
  std::optional<Bytes> readData(store::disk::BlockId bid) const;
  // The entries of a subnode tree, SIBLOCKs expanded.
  std::optional<std::vector<store::disk::SubnodeLeafEntry>> readSubnodes(store::disk::BlockId bid) const;
  // The logical size of a block or data tree, from trailers and lcbTotal.
  std::optional<std::uint64_t> logicalSize(store::disk::BlockId bid) const;

 private:
  friend struct PstCheckerAccess;
  Bytes m_file;
  const store::Layout* m_layout = nullptr;
  store::disk::StoreHeader m_header;
  std::map<store::disk::BlockId, Block> m_blocks;
  std::map<store::disk::NodeId, store::disk::NodeLeafEntry> m_nodes;
};

struct PstCheckReport {
  std::vector<std::string> problems;
  std::uint64_t blockCount = 0;
  std::uint64_t nodeCount = 0;
  std::uint64_t btreePages = 0;
  unsigned nodeTreeDepth = 0;  // levels of the NBT (1 = a single leaf)
  unsigned blockTreeDepth = 0;
  std::uint64_t dataTreeBlocks = 0;  // XBLOCKs and XXBLOCKs
  std::uint64_t xxblocks = 0;
  std::uint64_t subnodeBlocks = 0;  // SLBLOCKs and SIBLOCKs
  std::uint64_t siblocks = 0;
  std::uint64_t compressedBlocks = 0;
  std::uint64_t amapPages = 0;
  std::uint64_t pmapPages = 0;
  std::uint64_t fmapPages = 0;
  std::uint64_t fpmapPages = 0;
  bool densityList = false;
  std::uint8_t amapValid = 0;

  bool ok() const { return problems.empty(); }
  std::string text() const;  // the problems, one a line (at most 40)
};

// How strict the map checks are.  Exact (for stores we write): the AMaps mark
// exactly what is reachable, the DList is present and lists every AMap, and
// the header's rgbFM is current.  Lenient (for real stores): Outlook frees
// pages lazily, so space may be marked that nothing reaches, rgbFM and the
// DList may lag behind, and a DList with a bad CRC is ignored as [MS-PST]
// 2.2.2.7.4 allows.  Everything else is checked the same way in both.
enum class MapCheck { Exact, Lenient };

PstCheckReport checkPst(const Bytes& file, MapCheck maps = MapCheck::Exact);
PstCheckReport checkPst(const std::filesystem::path& path, MapCheck maps = MapCheck::Exact);

// What a writer cut off can leave of a store of ours (whose maps are exact):
// the header marks the maps as not valid (CRCs kept right), up to `pages`
// whole pages of free space hold stray bytes, and every AMap says all is
// free.  Returns the pages dirtied; 0 when the file has no readable header.
std::size_t spoilMaps(Bytes& file, std::size_t pages);

}  // namespace qm::test
