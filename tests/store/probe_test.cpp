#include <gtest/gtest.h>

#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"
#include "store/store_image.h"

namespace qm::store {
namespace {

using test::leaf;
using test::StoreImage;
using test::TempFile;

TEST(Probe, DecideLayout) {
  using L = LayoutKind;
  struct Case {
    PageHits hits;
    std::optional<L> header;
    std::optional<L> want;
  };
  const Case cases[] = {
      {{0, 0, 0}, L::Unicode, std::nullopt},
      {{0, 6, 0}, std::nullopt, L::Unicode},
      {{6, 0, 0}, std::nullopt, L::Ansi},
      {{3, 3, 0}, std::nullopt, L::Unicode},    // a tie without a header: Unicode
      {{3, 3, 0}, L::Ansi, L::Ansi},            // the header settles a tie it can back
      {{2, 4, 0}, L::Ansi, L::Unicode},         // but not against the majority
      {{0, 5, 1}, std::nullopt, L::Unicode},    // one 4 KB hit does not outvote five
      {{0, 5, 1}, L::Unicode4k, L::Unicode4k},  // unless the header says 4 KB
      {{0, 0, 1}, L::Unicode, L::Unicode},      // a lone 4 KB hit against a readable header
      {{0, 0, 1}, std::nullopt, L::Unicode4k},
      {{0, 0, 6}, L::Unicode, L::Unicode4k},  // a 4 KB majority stands
      {{0, 1, 5}, std::nullopt, L::Unicode4k},
      {{1, 0, 1}, std::nullopt, L::Ansi},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decideLayout(c.hits, c.header), c.want) << c.hits.ansi << "/" << c.hits.unicode << "/" << c.hits.fourK
                                                      << " header " << (c.header ? layoutName(*c.header) : "none");
}

std::unique_ptr<StoreFile> openFile(const std::filesystem::path& path) {
  std::error_code ec;
  return StoreFile::open(path, ec);
}

class ProbeLayouts : public ::testing::TestWithParam<LayoutKind> {};

TEST_P(ProbeLayouts, FindsTheLayoutOfItsLeafPages) {
  const Layout& layout = Layout::of(GetParam());
  StoreImage image(layout);
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::vector<LeafEntry> entries{leaf(0x8022 + 0x20 * i, 0x100, 0, 0x122)};
    image.addLeafPage(entries);
  }
  const TempFile temp(image.bytes());
  auto file = openFile(temp.path());
  ASSERT_TRUE(file);
  EXPECT_EQ(countPageSignatures(*file).total(), kProbeHits);
  EXPECT_EQ(probeLayout(*file), GetParam());
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(probeLayout(*file, &stop));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProbeLayouts,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         [](const auto& info) {
                           return std::string(info.param == LayoutKind::Ansi      ? "Ansi"
                                              : info.param == LayoutKind::Unicode ? "Unicode"
                                                                                  : "FourK");
                         });

// A Unicode store holding, inside a data block, bytes that look like the tail
// of a 4 KB leaf page: the pages and the header outvote it.
TEST(Probe, AttachmentBytesDoNotMakeA4kStore) {
  StoreImage image(Layout::unicode());
  image.putHeader(23, 1);
  Bytes attachment(4096, 0);
  attachment[4056 - 16] = 5;  // the tail as seen from a block starting 16 bytes into the page
  attachment[4058 - 16] = 126;
  attachment[4060 - 16] = 32;
  attachment[4072 - 16] = 0x81;
  attachment[4073 - 16] = 0x81;
  const std::uint64_t at = image.addBlock(0x100, attachment);
  ASSERT_EQ((at + 16) % 16, 0u);
  for (int i = 0; i < 3; ++i) {
    const std::vector<LeafEntry> entries{leaf(0x8022, 0x100, 0, 0x122)};
    image.addLeafPage(entries);
  }
  const TempFile temp(image.bytes());
  auto file = openFile(temp.path());
  const PageHits hits = countPageSignatures(*file);
  EXPECT_EQ(hits, (PageHits{0, 3, 1}));
  EXPECT_EQ(probeLayout(*file), LayoutKind::Unicode);
}

TEST(Probe, StoppedProbeReportsTheIdleStatus) {
  StoreImage image(Layout::unicode());
  const std::vector<LeafEntry> entries{leaf(0x8022, 0x100, 0, 0x122)};
  image.addLeafPage(entries);
  const TempFile temp(image.bytes());
  auto file = openFile(temp.path());
  struct Sink : ScanSink {
    void status(std::string_view text) override { last = text; }
    std::string last;
  } sink;
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(probeLayout(*file, &stop, &sink));
  EXPECT_EQ(sink.last, kStatusIdle);
}

// Page tails of the three layouts spread over several megabytes: four
// Unicode tails past the first megabyte, two 4 KB ones near a piece's end,
// then only ANSI tails, which must not be counted.
Bytes tailsOfThreeLayouts() {
  Bytes bytes(5u << 20, 0);
  const auto unicodeAt = [&](std::size_t w) {
    bytes[w + 8] = 3, bytes[w + 9] = 15, bytes[w + 10] = 32, bytes[w + 16] = 0x81, bytes[w + 17] = 0x81;
  };
  const auto fourKAt = [&](std::size_t w) {
    bytes[w + 8] = 3, bytes[w + 10] = 126, bytes[w + 12] = 32, bytes[w + 24] = 0x81, bytes[w + 25] = 0x81;
  };
  const auto ansiAt = [&](std::size_t w) {
    bytes[w] = 3, bytes[w + 1] = 31, bytes[w + 2] = 16, bytes[w + 4] = 0x81, bytes[w + 5] = 0x81;
  };
  for (std::size_t i = 0; i < 4; ++i) unicodeAt((1u << 20) + 0x10000 + i * 0x40000);
  fourKAt((3u << 20) - 0x100);
  fourKAt((3u << 20) + 0x200);
  for (std::size_t i = 0; i < 20; ++i) ansiAt((3u << 20) + 0x1000 + i * 0x10000);
  return bytes;
}

struct HitSink : ScanSink {
  void phaseProgress(int percent) override { seen.push_back(percent); }
  std::vector<int> seen;
};

// Whatever the thread count, the hits counted are the file's first six, and
// the sink hears of them one by one on the calling thread.
TEST(ParallelProbe, CountsTheFirstHitsInFileOrder) {
  Bytes bytes = tailsOfThreeLayouts();
  const TempFile temp(bytes);
  auto file = openFile(temp.path());
  ASSERT_TRUE(file);
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    HitSink sink;
    EXPECT_EQ(countPageSignatures(*file, nullptr, &sink, threads), (PageHits{0, 4, 2}));
    EXPECT_EQ(sink.seen, (std::vector<int>{16, 33, 50, 66, 83, 100}));
  }
  // Fewer tails than the probe wants: every piece is read, to the end.
  bytes.resize(3u << 20);
  const TempFile shorter(bytes);
  auto cut = openFile(shorter.path());
  for (const unsigned threads : {1u, 8u})
    EXPECT_EQ(countPageSignatures(*cut, nullptr, nullptr, threads), (PageHits{0, 4, 1}));
}

// The sweep counts the probe's hits from its own pieces (of another size than
// the probe's): the same hits, told in the same steps.
TEST(ProbedSweep, CountsWhatTheProbeCounts) {
  Bytes bytes = tailsOfThreeLayouts();
  for (const std::size_t size : {bytes.size(), std::size_t{3u << 20}}) {
    bytes.resize(size);
    const TempFile temp(bytes);
    auto file = openFile(temp.path());
    ASSERT_TRUE(file);
    const PageHits want = countPageSignatures(*file, nullptr, nullptr, 1);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
      HitSink sink;
      const ProbedSweep probed = buildSweepIndexProbed(*file, Layout::unicode(), nullptr, &sink, nullptr, threads);
      EXPECT_EQ(probed.hits, want);
      EXPECT_FALSE(probed.probeStopped);
      EXPECT_TRUE(probed.index);
      std::vector<int> steps;
      for (int h = 1; h <= want.total(); ++h) steps.push_back(h * 100 / kProbeHits);
      EXPECT_EQ(sink.seen, steps);
    }
  }
}

}  // namespace
}  // namespace qm::store
