// Opening a store through the B-tree walk reads the header, the two trees and
// the blocks it is asked for: the header's version names the layout, so the
// page probe, which may read the whole file, runs only when it names none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/messaging/opened_store.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"
#include "store/ndb/sweep_scan.h"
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

// The sweep's open takes the probe's count from the sweep's own pass, in the
// layout the header names: whatever that is, the open ends in the layout the
// probe decides, with the index a sweep in that layout builds.
TEST_P(OpenedStoreLayouts, SweepOpenAgreesWithTheProbeWhateverTheHeaderNames) {
  for (const LayoutKind named : {LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k}) {
    SCOPED_TRACE(layoutName(named));
    Bytes bytes = bigStore();
    storeLe16(bytes.data() + 10, layoutVersion(named));
    const test::TempFile temp(bytes);
    std::error_code ec;
    const auto file = StoreFile::open(temp.path(), ec);
    ASSERT_TRUE(file);
    const auto probed = probeLayout(*file);
    ASSERT_TRUE(probed);
    const auto alone = buildSweepIndex(*file, Layout::of(*probed));
    ASSERT_TRUE(alone);
    StoreOpenError error{};
    const auto opened = openStore(temp.path(), StoreOpenOptions{}, error);
    ASSERT_TRUE(opened) << static_cast<int>(error);
    EXPECT_EQ(opened->layout, *probed);
    EXPECT_EQ(opened->index->nodeTree().nodes.size(), alone->nodeTree().nodes.size());
    EXPECT_EQ(opened->index->blockCount(), alone->blockCount());
  }
}

// Where the header names the layout the pages show, the probe costs no read
// of its own: the open reads about what the sweep alone reads, not that plus
// the probe's pass over the whole file.
TEST_P(OpenedStoreLayouts, SweepOpenReadsTheFileForTheProbeAndTheSweepAtOnce) {
  const Bytes bytes = bigStore();
  const test::TempFile temp(bytes);
  std::error_code ec;
  const auto file = StoreFile::open(temp.path(), ec);
  ASSERT_TRUE(file);
  ASSERT_TRUE(buildSweepIndex(*file, layout()));
  const std::uint64_t sweepAlone = file->bytesRead();
  StoreOpenError error{};
  const auto opened = openStore(temp.path(), StoreOpenOptions{}, error);
  ASSERT_TRUE(opened);
  EXPECT_LT(opened->file->bytesRead(), sweepAlone + (bytes.size() - kSweepStart) / 2);
}

// A listener hears of every probe hit before the index's first progress, as
// when the probe ran alone; a stop during the probe cancels the open with the
// idle status and no index progress.
TEST(OpenedStore, SweepOpenTellsOfTheProbeFirst) {
  test::StoreBuilder b(Layout::unicode());
  for (std::uint64_t i = 1; i <= 300; ++i) b.addBlock(4 * i, Bytes(7000, static_cast<std::uint8_t>(i)));
  for (std::uint64_t i = 0; i < 40; ++i) b.addNode(0x21 + 0x20 * i, 4 * (i + 1), 0, 0);
  const test::TempFile temp(b.build());
  struct Log : ScanSink {
    Log(std::vector<std::string>& events, std::string name, std::atomic<bool>* stopAfter = nullptr)
        : events(events), name(std::move(name)), stopAfter(stopAfter) {}
    void status(std::string_view text) override { events.push_back(name + " status " + std::string(text)); }
    void mainProgress(int) override { events.push_back(name); }
    void phaseProgress(int) override {
      events.push_back(name);
      if (stopAfter) stopAfter->store(true);
    }
    std::vector<std::string>& events;
    std::string name;
    std::atomic<bool>* stopAfter;
  };
  for (const bool stopInProbe : {false, true}) {
    SCOPED_TRACE(stopInProbe);
    std::vector<std::string> events;
    std::atomic<bool> stop{false};
    Log probe(events, "probe", stopInProbe ? &stop : nullptr);
    Log index(events, "index");
    StoreOpenOptions options;
    options.sink = &index;
    options.probeSink = &probe;
    options.stop = &stop;
    StoreOpenError error{};
    const auto opened = openStore(temp.path(), options, error);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "probe");
    const auto firstIndex =
        std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("index"); });
    EXPECT_EQ(std::find(firstIndex, events.end(), "probe"), events.end());
    if (stopInProbe) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(error, StoreOpenError::Cancelled);
      EXPECT_EQ(firstIndex, events.end());
      EXPECT_EQ(events.back(), "probe status " + std::string(kStatusIdle));
    } else {
      ASSERT_TRUE(opened) << static_cast<int>(error);
      EXPECT_NE(firstIndex, events.end());
    }
  }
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
