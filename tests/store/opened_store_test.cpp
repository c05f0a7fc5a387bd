// Opening a store through the B-tree walk reads the header, the two trees and
// the blocks it is asked for: the header's version names the layout, so the
// page probe, which may read the whole file, runs only when it names none.
#include <gtest/gtest.h>

#include "store/opened_store.h"
#include "store/probe.h"
#include "store/store_image.h"
#include "support/store_builder.h"

namespace qm::store {
namespace {

class OpenedStoreLayouts : public ::testing::TestWithParam<LayoutKind> {
 protected:
  const Layout& layout() const { return Layout::of(GetParam()); }

  // About 2 MB of data blocks ahead of the B-trees, and so few nodes that one
  // node-tree leaf page holds them: the probe, looking for more page tails
  // than the file has, reads it to its end.
  Bytes bigStore() const {
    test::StoreBuilder b(layout());
    const Bytes filler(7000, 0x5A);
    for (std::uint64_t i = 1; i <= 300; ++i) b.addBlock(4 * i, filler);
    b.addNode(0x21, 4, 0, 0);
    b.addNode(0x42, 8, 0, 0x21);
    b.addNode(0x64, 12, 0, 0x21);
    return b.build();
  }
};

INSTANTIATE_TEST_SUITE_P(All, OpenedStoreLayouts,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         test::layoutTestName);

TEST_P(OpenedStoreLayouts, BTreeOpenReadsOnlyWhatTheWalkNeeds) {
  const Bytes bytes = bigStore();
  const test::TempFile temp(bytes);
  {
    // The fixture shows the cost being avoided: the probe reads it all from
    // where pages can start.
    std::error_code ec;
    const auto file = StoreFile::open(temp.path(), ec);
    ASSERT_TRUE(file);
    EXPECT_EQ(probeLayout(*file), GetParam());
    EXPECT_GE(file->bytesRead(), bytes.size() - kSweepStart);
  }
  StoreOpenOptions options;
  options.builder = IndexBuilder::BTree;
  StoreOpenError error{};
  const auto opened = openStore(temp.path(), options, error);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->layout, GetParam());
  EXPECT_EQ(opened->index->nodeTree().nodes.size(), 3u);
  EXPECT_EQ(opened->index->blockCount(), 300u);
  EXPECT_LT(opened->file->bytesRead(), bytes.size() / 10);
}

// A header whose version names no layout: the probe decides, and the walk
// still reads the trees the header's roots point to.
TEST_P(OpenedStoreLayouts, UnknownHeaderVersionFallsBackToTheProbe) {
  Bytes bytes = bigStore();
  storeLe16(bytes.data() + 10, 99);
  const test::TempFile temp(bytes);
  StoreOpenOptions options;
  options.builder = IndexBuilder::BTree;
  StoreOpenError error{};
  const auto opened = openStore(temp.path(), options, error);
  ASSERT_TRUE(opened) << static_cast<int>(error);
  EXPECT_EQ(opened->layout, GetParam());
  EXPECT_EQ(opened->index->nodeTree().nodes.size(), 3u);
  EXPECT_GE(opened->file->bytesRead(), bytes.size() - kSweepStart);
}

TEST(OpenedStore, StopSetBeforeTheBTreeOpenCancelsIt) {
  test::StoreBuilder b(Layout::unicode());
  b.addBlock(4, Bytes(64, 1));
  b.addNode(0x21, 4, 0, 0);
  const test::TempFile temp(b.build());
  const std::atomic<bool> stop{true};
  StoreOpenOptions options;
  options.builder = IndexBuilder::BTree;
  options.stop = &stop;
  StoreOpenError error{};
  EXPECT_FALSE(openStore(temp.path(), options, error));
  EXPECT_EQ(error, StoreOpenError::Cancelled);
}

}  // namespace
}  // namespace qm::store
