#include <gtest/gtest.h>

#include "store/probe.h"
#include "store/store_image.h"

namespace qm::store {
namespace {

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
      {{3, 3, 0}, std::nullopt, L::Unicode},  // a tie without a header: Unicode
      {{3, 3, 0}, L::Ansi, L::Ansi},          // the header settles a tie it can back
      {{2, 4, 0}, L::Ansi, L::Unicode},       // but not against the majority
      {{0, 5, 1}, std::nullopt, L::Unicode},  // one 4 KB hit does not outvote five
      {{0, 5, 1}, L::Unicode4k, L::Unicode4k},  // unless the header says 4 KB
      {{0, 0, 1}, L::Unicode, L::Unicode},    // a lone 4 KB hit against a readable header
      {{0, 0, 1}, std::nullopt, L::Unicode4k},
      {{0, 0, 6}, L::Unicode, L::Unicode4k},  // a 4 KB majority stands
      {{0, 1, 5}, std::nullopt, L::Unicode4k},
      {{1, 0, 1}, std::nullopt, L::Ansi},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decideLayout(c.hits, c.header), c.want)
        << c.hits.ansi << "/" << c.hits.unicode << "/" << c.hits.fourK << " header "
        << (c.header ? layoutName(*c.header) : "none");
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
    const std::vector<LeafEntry> entries{{0x8022 + 0x20 * i, 0x100, 0, 0x122}};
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
                         [](const auto& info) { return std::string(info.param == LayoutKind::Ansi      ? "Ansi"
                                                                   : info.param == LayoutKind::Unicode ? "Unicode"
                                                                                                       : "FourK"); });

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
    const std::vector<LeafEntry> entries{{0x8022, 0x100, 0, 0x122}};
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
  const std::vector<LeafEntry> entries{{0x8022, 0x100, 0, 0x122}};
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

}  // namespace
}  // namespace qm::store
