// A node's data written piece by piece: the file comes out as writeData
// writes the same bytes at once, and a stream given up leaves nothing behind.
#include "mailstore/pst/data_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/crc.h"
#include "mailstore/pst/pst_checker.h"
#include "mailstore/pst/store_geometry.h"
#include "store/ndb/codec.h"
#include "support/temp_dir.h"

namespace qm::mailstore::pst {
namespace {

using store::disk::NidType;
using test::TempDir;

Bytes makeData(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

Bytes fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

NdbOptions options(store::LayoutKind layout) {
  NdbOptions o;
  o.layout = layout;
  o.encoding = store::Encoding::Permute;
  o.unique = 0x2468;
  return o;
}

// Sizes around every boundary of the tree: one block, a full XBLOCK, past it
// (an XXBLOCK whose XBLOCKs sit after their blocks), each fed in pieces
// smaller and larger than a block.
TEST(DataStream, WritesTheFileWriteDataWrites) {
  for (auto layout : {store::LayoutKind::Unicode, store::LayoutKind::Ansi}) {
    const auto& geometry = StoreGeometry::of(store::Layout::of(layout));
    const std::uint64_t block = geometry.maxBlockData;
    const std::uint64_t tree = block * geometry.xblockEntries;
    // The trees past one XBLOCK once, in the Unicode layout (ANSI's XBLOCK
    // holds twice as many blocks: the same code, twice the bytes).
    const bool wide = layout == store::LayoutKind::Unicode;
    std::vector<std::uint64_t> sizes{0, 1, 3580, block, block + 1, 3 * block - 7};
    if (wide) sizes.insert(sizes.end(), {tree, tree + 1, tree + block + 9});
    std::vector<std::size_t> pieces{std::size_t(3 * block + 5)};
    if (layout == store::LayoutKind::Unicode) pieces.push_back(1000);
    for (std::size_t piece : pieces) {
      SCOPED_TRACE(std::string(store::layoutName(layout)) + ", pieces of " + std::to_string(piece));
      TempDir dir("qm-stream");
      auto whole = NdbWriter::create(dir.path / "whole.pst", options(layout));
      auto streamed = NdbWriter::create(dir.path / "streamed.pst", options(layout));
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Bytes data = makeData(sizes[i], static_cast<std::uint32_t>(i + 1));
        const auto nid = whole->allocateNid(NidType::NormalMessage);
        whole->putNode(nid, whole->writeData(data), {}, store::disk::kRootFolderNid);

        DataStream stream(*streamed);
        for (std::size_t at = 0; at < data.size(); at += piece)
          stream.append(ByteView(data).subspan(at, std::min(piece, data.size() - at)));
        EXPECT_EQ(stream.size(), data.size());
        ASSERT_EQ(streamed->allocateNid(NidType::NormalMessage), nid);
        streamed->putNode(nid, stream.finish(), {}, store::disk::kRootFolderNid);
      }
      whole->close();
      streamed->close();
      const Bytes expected = fileBytes(dir.path / "whole.pst");
      EXPECT_TRUE(fileBytes(dir.path / "streamed.pst") == expected);
      const auto report = test::checkPst(expected);
      EXPECT_TRUE(report.ok()) << report.text();
      EXPECT_EQ(report.xxblocks, wide ? 2u : 0u);
    }
  }
}

// Blocks handed over as stored are copied where they fall on a block of the
// stream (here every block, of a tree past one XBLOCK), and decoded and
// gathered where they do not; the file is the same either way.
TEST(DataStream, StoredBlocksAreCopiedWhereTheyFallOnBlocks) {
  const auto layout = store::LayoutKind::Unicode;
  const auto& geometry = StoreGeometry::of(store::Layout::of(layout));
  const std::uint64_t block = geometry.maxBlockData;
  const Bytes data = makeData(block * (geometry.xblockEntries + 2) + 100, 9);
  for (std::size_t piece : {std::size_t(block), std::size_t{5000}}) {
    SCOPED_TRACE("stored blocks of " + std::to_string(piece));
    TempDir dir("qm-stream");
    auto whole = NdbWriter::create(dir.path / "whole.pst", options(layout));
    auto copied = NdbWriter::create(dir.path / "copied.pst", options(layout));
    ASSERT_EQ(copied->copyableEncoding(), store::Encoding::Permute);
    whole->putNode(whole->allocateNid(NidType::NormalMessage), whole->writeData(data), {}, store::disk::kRootFolderNid);
    const std::uint64_t before = copiedBlockCount();
    DataStream stream(*copied);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      Bytes stored(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + piece)));
      store::encodeBlock(stored, store::Encoding::Permute, 0);
      stream.appendStored(stored, computeCrc(stored));
    }
    copied->putNode(copied->allocateNid(NidType::NormalMessage), stream.finish(), {}, store::disk::kRootFolderNid);
    if (piece == block) EXPECT_EQ(copiedBlockCount() - before, (data.size() + block - 1) / block);
    whole->close();
    copied->close();
    EXPECT_TRUE(fileBytes(dir.path / "copied.pst") == fileBytes(dir.path / "whole.pst"));
  }
}

// A stream given up (its source turned out damaged) gives its blocks and
// trees back: the closed file holds only what the other node names, and its
// maps mark nothing else.
TEST(DataStream, AbandonedStreamLeavesNoBlocks) {
  TempDir dir("qm-stream");
  const auto layout = store::LayoutKind::Unicode;
  const auto& geometry = StoreGeometry::of(store::Layout::of(layout));
  const Bytes data = makeData(geometry.maxBlockData * (geometry.xblockEntries + 3), 5);
  const Bytes kept = makeData(20000, 6);
  for (bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed unfinished" : "abandoned");
    const auto path = dir.path / (destroyed ? "destroyed.pst" : "abandoned.pst");
    auto w = NdbWriter::create(path, options(layout));
    {
      DataStream stream(*w);
      stream.append(data);
      if (!destroyed) stream.abandon();
    }
    w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(kept), {}, store::disk::kRootFolderNid);
    w->close();
    const auto report = test::checkPst(path);
    EXPECT_TRUE(report.ok()) << report.text();
    EXPECT_EQ(report.blockCount, 4u);  // the kept node's three blocks and its XBLOCK
    EXPECT_EQ(report.dataTreeBlocks, 1u);
  }
}

}  // namespace
}  // namespace qm::mailstore::pst
