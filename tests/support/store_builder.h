// Small stores built in memory for reader tests: a header, data and internal
// blocks with trailers, and the two B-trees over them, in any layout.  Tests
// damage what it builds by editing the bytes it reports (page offsets, block
// offsets) before reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/codec.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_index.h"

namespace qm::test {

struct BuiltNode {
  std::uint64_t nid = 0;
  std::uint64_t dataBid = 0;
  std::uint64_t subnodeBid = 0;
  std::uint32_t parentNid = 0;
};

// One B-tree page as built: where it lies and its level (0 = leaf).
struct BuiltPage {
  std::uint64_t offset = 0;
  unsigned level = 0;
};

class StoreBuilder {
 public:
  explicit StoreBuilder(const store::Layout& layout, store::Encoding encoding = store::Encoding::None);

  const store::Layout& layout() const { return m_layout; }

  // Appends a block holding `data` (a data block is encoded with the store's
  // encoding; one with bit 1 of its id set is stored as given) and lists it
  // in the block B-tree unless `listed` is false.
  store::BlockRef addBlock(std::uint64_t bid, ByteView data, bool listed = true);
  // Appends a block exactly as given (no encoding), e.g. a compressed 4 KB
  // block, whose trailer then declares the size it inflates to.
  store::BlockRef addStoredBlock(std::uint64_t bid, ByteView stored, bool listed = true);
  // Lists a block at any offset and size without writing it (damage).
  void listBlock(const store::BlockRef& block) { m_blocks.push_back(block); }
  void addNode(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid, std::uint32_t parentNid);

  // The file as written so far and the blocks listed, for tests that read
  // blocks through an index of their own without B-trees.
  const Bytes& bytes() const { return m_file; }
  const std::vector<store::BlockRef>& blocks() const { return m_blocks; }
  store::Encoding encoding() const { return m_encoding; }

  // Writes both B-trees (at most `fanout` entries a page, so small trees get
  // several levels) and the header; returns the whole file.
  Bytes build(unsigned fanout = 0);

  // After build(): the pages of each tree, root first, then level by level.
  const std::vector<BuiltPage>& blockPages() const { return m_blockPages; }
  const std::vector<BuiltPage>& nodePages() const { return m_nodePages; }

  // `XBLOCK`/`XXBLOCK`, `SLBLOCK` and `SIBLOCK` contents in this layout.  A
  // data tree's total (lcbTotal) is, unless given, what its children added
  // so far hold (their data, or their own totals), as a writer declares it;
  // 0xFFFFFFFF, a total that bounds nothing, when one is not added yet.
  Bytes dataTree(unsigned level, const std::vector<std::uint64_t>& children,
                 std::optional<std::uint32_t> totalSize = std::nullopt) const;
  Bytes subnodeLeaf(const std::vector<BuiltNode>& entries) const;                                 // nid, data, subnodes
  Bytes subnodeIndex(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) const;  // nid, SLBLOCK

  // Offsets inside a B-tree page of this layout.
  std::size_t entryOffset(unsigned level, bool nodeTree, unsigned index) const;
  void setPageCount(Bytes& file, std::uint64_t pageOffset, unsigned count) const;
  void setPageLevel(Bytes& file, std::uint64_t pageOffset, unsigned level) const;
  void putId(Bytes& file, std::uint64_t at, std::uint64_t value) const;
  std::uint64_t getId(const Bytes& file, std::uint64_t at) const;

 private:
  struct Entry {
    std::uint64_t key;
    Bytes bytes;
  };
  std::uint64_t appendAligned(ByteView bytes, unsigned align);
  std::uint64_t writeTree(std::vector<Entry> leafEntries, bool nodeTree, unsigned fanout,
                          std::vector<BuiltPage>& pages);
  Bytes makePage(const std::vector<Entry>& entries, bool nodeTree, unsigned level, std::uint64_t offset) const;

  const store::Layout& m_layout;
  store::Encoding m_encoding;
  Bytes m_file;
  std::vector<store::BlockRef> m_blocks;
  std::unordered_map<std::uint64_t, std::uint64_t> m_logical;  // block id (bit 0 clear) -> what it holds
  std::vector<BuiltNode> m_nodes;
  std::vector<BuiltPage> m_blockPages;
  std::vector<BuiltPage> m_nodePages;
  std::uint64_t m_nextPageId = 0x100001;
};

// "Ansi", "Unicode", "Unicode4k": names of layout-parameterised tests.
inline std::string layoutTestName(const ::testing::TestParamInfo<store::LayoutKind>& info) {
  switch (info.param) {
    case store::LayoutKind::Ansi:
      return "Ansi";
    case store::LayoutKind::Unicode:
      return "Unicode";
    case store::LayoutKind::Unicode4k:
      return "Unicode4k";
  }
  return "Unknown";
}

// The layout a real store's header declares (wVer), for tests that read the
// fixtures without the probe.
const store::Layout& layoutFromHeader(ByteView header);

}  // namespace qm::test
