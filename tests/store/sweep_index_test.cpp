#include <gtest/gtest.h>

#include <zlib.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <sched.h>

#include "base/threads.h"
#include "store/ndb/codec.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"
#include "store/store_image.h"
#include "support/fixtures.h"
#include "support/store_builder.h"

namespace qm::store {
namespace {

using test::leaf;
using test::StoreImage;
using test::TempFile;

std::unique_ptr<StoreFile> openFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto f = StoreFile::open(path, ec);
  EXPECT_TRUE(f) << path << ": " << ec.message();
  return f;
}

// Every node is reached once from the top level, and every node has its data.
void expectWellFormed(const NodeTree& tree) {
  std::vector<int> seen(tree.nodes.size(), 0);
  std::vector<std::uint32_t> stack(tree.topLevel.begin(), tree.topLevel.end());
  while (!stack.empty()) {
    const auto i = stack.back();
    stack.pop_back();
    ASSERT_EQ(seen.at(i)++, 0);
    stack.insert(stack.end(), tree.nodes[i].children.begin(), tree.nodes[i].children.end());
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(tree.nodes.size()));
}

// Every real store: the probe's layout and the sweep's encoding are what the
// header says (fixtures README), and the tree holds the root folder.
TEST(SweepIndex, RealStores) {
  const std::map<std::string, LayoutKind> folders{{"ost", LayoutKind::Unicode},
                                                  {"pst-ansi", LayoutKind::Ansi},
                                                  {"pst-unicode", LayoutKind::Unicode},
                                                  {"damaged", LayoutKind::Unicode}};
  const std::map<std::string, Encoding> notPermuted{
      {"pst2john__2003_no-encryption_quickquick.pst", Encoding::None},
      {"pst2john__2003_high-encryption_quickquick.pst", Encoding::Cyclic}};
  int stores = 0;
  for (const auto& [folder, layout] : folders) {
    for (const auto& path : test::fixtureFiles(folder)) {
      SCOPED_TRACE(path.filename().string());
      ++stores;
      auto file = openFile(path);
      ASSERT_TRUE(file);
      EXPECT_EQ(probeLayout(*file), layout);
      const auto index = buildSweepIndex(*file, Layout::of(layout));
      ASSERT_TRUE(index);
      EXPECT_GT(index->blockCount(), 10u);
      const auto it = notPermuted.find(path.filename().string());
      EXPECT_EQ(index->encoding(), it == notPermuted.end() ? Encoding::Permute : it->second);
      const NodeTree& tree = index->nodeTree();
      EXPECT_GT(tree.nodes.size(), 20u);
      expectWellFormed(tree);
      const NodeRecord* root = tree.find(store::NodeId{0x122});  // NID_ROOT_FOLDER
      ASSERT_TRUE(root);
      EXPECT_EQ(root->parent, kNoNode);
      EXPECT_FALSE(root->children.empty());
    }
  }
  if (stores == 0) GTEST_SKIP() << "no real stores found";
}

// The damaged store's header CRC is wrong and no B-tree reader opens it; the
// sweep never reads the header and finds its nodes.
TEST(SweepIndex, DamagedStoreYieldsNodes) {
  QM_REQUIRE_FIXTURE(path, "damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst");
  auto file = openFile(path);
  ASSERT_TRUE(file);
  const auto index = buildSweepIndex(*file, Layout::unicode());
  ASSERT_TRUE(index);
  EXPECT_GE(index->nodeTree().nodes.size(), 30u);
  EXPECT_TRUE(index->nodeTree().find(store::NodeId{0x21}));  // NID_MESSAGE_STORE
}

class RecordingSink : public ScanSink {
 public:
  void status(std::string_view text) override { statuses.emplace_back(text); }
  void mainProgress(int percent) override { lastMain = percent; }
  bool cancelled() const override { return cancel; }
  std::vector<std::string> statuses;
  int lastMain = -1;
  bool cancel = false;
};

StoreImage smallStore(const Layout& layout) {
  StoreImage image(layout);
  image.addBlock(0x100, 64, 0x11);
  image.addBlock(0x104, 64, 0x22);
  const std::vector<LeafEntry> entries{leaf(0x122, 0x100, 0, 0x122), leaf(0x200024, 0x104, 0, 0x122)};
  image.addLeafPage(entries);
  return image;
}

TEST(SweepIndex, ReportsProgressAndStopsWhenCancelled) {
  const StoreImage image = smallStore(Layout::unicode());
  const TempFile temp(const_cast<StoreImage&>(image).bytes());
  auto file = openFile(temp.path());
  RecordingSink sink;
  const auto index = buildSweepIndex(*file, Layout::unicode(), &sink);
  ASSERT_TRUE(index);
  EXPECT_EQ(sink.statuses, (std::vector<std::string>{std::string(kStatusScanning), std::string(kStatusCollecting)}));
  EXPECT_EQ(sink.lastMain, 100);
  EXPECT_EQ(index->nodeTree().nodes.size(), 2u);

  sink.cancel = true;
  EXPECT_FALSE(buildSweepIndex(*file, Layout::unicode(), &sink));
}

class SweepIndexLayouts : public ::testing::TestWithParam<LayoutKind> {
 protected:
  const Layout& layout() const { return Layout::of(GetParam()); }
};

TEST_P(SweepIndexLayouts, FileShorterThanTheSweepStartGivesAnEmptyIndex) {
  StoreImage image(layout(), kSweepStart - 0x10);
  image.putHeader(layoutVersion(layout().kind), 1);
  const TempFile temp(image.bytes());
  auto file = openFile(temp.path());
  const auto index = buildSweepIndex(*file, layout());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->blockCount(), 0u);
  EXPECT_TRUE(index->nodeTree().nodes.empty());
  EXPECT_FALSE(probeLayout(*file));
}

TEST_P(SweepIndexLayouts, TruncatedFileKeepsWhatLiesBeforeTheCut) {
  StoreImage image = smallStore(layout());
  const std::uint64_t last = image.addBlock(0x108, 3000, 0x33);
  const std::vector<LeafEntry> more{leaf(0x200044, 0x108, 0, 0x122)};
  image.addLeafPage(more);
  Bytes cut(image.bytes().begin(), image.bytes().begin() + static_cast<std::ptrdiff_t>(last + 1000));
  const TempFile temp(cut);
  auto file = openFile(temp.path());
  const auto index = buildSweepIndex(*file, layout());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->nodeTree().nodes.size(), 2u);
  EXPECT_FALSE(index->findBlock(store::BlockId{0x108}));
  EXPECT_EQ(index->findBlock(store::BlockId{0x105}), index->findBlock(store::BlockId{0x104}));  // bit 0 ignored
}

// Copies of one data block: the node keeps one version, on the first copy that
// reads; the others stay reachable as copies of the block.
TEST_P(SweepIndexLayouts, DuplicatedBlockIdsKeepOneVersion) {
  StoreImage image = smallStore(layout());
  const std::uint64_t copy = image.addBlock(0x104, 64, 0x44);
  const TempFile temp(image.bytes());
  auto file = openFile(temp.path());
  const auto index = buildSweepIndex(*file, layout());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->blockCount(), 2u);
  const auto copies = index->blockCopies(store::BlockId{0x104});
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].offset.value(), copy);
  EXPECT_EQ(index->findBlock(store::BlockId{0x104}), copies[0]);
  const NodeRecord* root = index->nodeTree().find(store::NodeId{0x122});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->children.size(), 1u);
  ASSERT_EQ(index->nodeTree().versions(store::NodeId{0x200024}).size(), 1u);
  EXPECT_EQ(*index->nodeTree().find(store::NodeId{0x200024})->data, copies[0]);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SweepIndexLayouts,
                         ::testing::Values(LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k),
                         [](const auto& info) {
                           return std::string(info.param == LayoutKind::Ansi      ? "Ansi"
                                              : info.param == LayoutKind::Unicode ? "Unicode"
                                                                                  : "FourK");
                         });

// A heap-on-node's first bytes: a property context ([MS-PST] HNHDR with
// bClientSig 0xBC, user root 0x20, then the BTH header B5 02 06 00).
Bytes propertyContextHeap() {
  Bytes b(64, 0);
  const std::uint8_t head[] = {0x40, 0x00, 0xEC, 0xBC, 0x20, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0xB5, 0x02, 0x06, 0x00};
  std::copy(std::begin(head), std::end(head), b.begin());
  return b;
}

Bytes deflated(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// A store of top-level nodes whose blocks are heaps in the given encodings.
Encoding detectOn(const Layout& layout, const std::vector<Encoding>& blocks, std::optional<std::uint8_t> headerCrypt,
                  bool compress = false) {
  StoreImage image(layout);
  if (headerCrypt) image.putHeader(layoutVersion(layout.kind), *headerCrypt);
  std::vector<LeafEntry> entries;
  std::uint64_t bid = 0x100;
  for (auto e : blocks) {
    Bytes heap = propertyContextHeap();
    encodeBlock(heap, e, bid);
    image.addBlock(bid, compress ? deflated(heap) : heap);
    entries.push_back(leaf(0x21 + 0x20 * entries.size(), bid, 0, 0));
    bid += 4;
  }
  image.addLeafPage(entries);
  const TempFile temp(image.bytes());
  auto file = openFile(temp.path());
  const auto index = buildSweepIndex(*file, layout);
  EXPECT_TRUE(index);
  return index ? index->encoding() : Encoding::None;
}

TEST(SweepIndex, EncodingBySampledHeaps) {
  using E = Encoding;
  const auto& u = Layout::unicode();
  EXPECT_EQ(detectOn(u, {E::Permute, E::None, E::Permute}, std::nullopt), E::Permute);
  EXPECT_EQ(detectOn(u, {E::Cyclic, E::Cyclic, E::None}, 1), E::Cyclic);
  EXPECT_EQ(detectOn(Layout::ansi(), {E::None, E::None, E::None, E::Permute}, 1), E::None);
  // Five samples at most: the sixth and later do not count.
  EXPECT_EQ(detectOn(u, {E::None, E::None, E::None, E::Permute, E::Permute, E::Permute, E::Permute}, std::nullopt),
            E::None);
  // A tie: the header's bCryptMethod when there is a header, else none.
  EXPECT_EQ(detectOn(u, {E::Permute, E::None}, 2), E::Cyclic);
  EXPECT_EQ(detectOn(u, {E::Permute, E::None}, std::nullopt), E::None);
  EXPECT_EQ(detectOn(u, {}, 1), E::Permute);
}

// Compressed blocks of the 4 KB layout are sampled after inflating; read raw,
// they would match nothing and the header (permute here) would decide.
TEST(SweepIndex, EncodingOfCompressedBlocksIsReadAfterInflating) {
  EXPECT_EQ(detectOn(Layout::unicode4k(), {Encoding::None, Encoding::None}, 1, true), Encoding::None);
}

// Everything an index tells of its nodes and blocks, as text to compare.
std::string describe(const StoreIndex& index, std::uint64_t maxBid) {
  std::ostringstream out;
  out << std::hex << "blocks " << index.blockCount() << " encoding " << static_cast<int>(index.encoding()) << "\n";
  const auto block = [&](const OptionalBlockRef& b) {
    if (b) out << " @" << b->offset.value() << "+" << b->size;
  };
  for (const auto& n : index.nodeTree().nodes) {
    out << n.nid.value() << " parent " << n.parentNid.value() << "/" << n.parent << " data " << n.dataBid.value();
    block(n.data);
    out << " sub " << n.subnodeBid.value();
    block(n.subnodes);
    out << (n.firstVersion ? "" : " later") << (n.unlisted ? " unlisted" : "") << " children " << n.children.size()
        << "\n";
  }
  for (std::uint64_t bid = 4; bid <= maxBid; bid += 4)
    for (const auto& b : index.blockCopies(store::BlockId{bid}))
      out << "block " << bid << " @" << b.offset.value() << "\n";
  return out.str();
}

// A few megabytes of blocks of every size and nodes on many leaf pages,
// damaged where the threads' pieces meet: the index is the same for every
// thread count.
TEST(ParallelSweep, IndexIsTheSameForEveryThreadCount) {
  for (const LayoutKind kind : {LayoutKind::Ansi, LayoutKind::Unicode, LayoutKind::Unicode4k}) {
    SCOPED_TRACE(layoutName(kind));
    const Layout& layout = Layout::of(kind);
    test::StoreBuilder b(layout, Encoding::Permute);
    std::uint32_t seed = 7;
    constexpr std::uint64_t kBlocks = 700;
    for (std::uint64_t i = 1; i <= kBlocks; ++i) {
      seed = seed * 1664525u + 1013904223u;
      Bytes data(100 + (seed >> 8) % 8000);
      for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
      }
      b.addBlock(4 * i, data);
      if (i % 7 == 0) b.addNode(0x20 * i + 4, 4 * i, 0, i == 7 ? 0 : 0x20 * 7 + 4);
    }
    Bytes bytes = b.build(6);
    ASSERT_GT(bytes.size(), 2u << 20);
    // An old copy of a stretch appended, a stretch zeroed, the end cut.
    const std::size_t from = bytes.size() / 3;
    bytes.insert(bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + 300'000));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2),
              bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 70'001), 0);
    bytes.resize(bytes.size() - 3001);
    const TempFile temp(bytes);
    auto file = openFile(temp.path());
    ASSERT_TRUE(file);
    const auto one = buildSweepIndex(*file, layout, nullptr, 1);
    ASSERT_TRUE(one);
    EXPECT_GT(one->nodeTree().nodes.size(), 50u);
    const std::string expected = describe(*one, 4 * kBlocks);
    for (const unsigned threads : {2u, 3u, 8u}) {
      const auto many = buildSweepIndex(*file, layout, nullptr, threads);
      ASSERT_TRUE(many);
      EXPECT_EQ(describe(*many, 4 * kBlocks), expected) << threads << " threads";
    }
  }
}

TEST(ParallelSweep, CancelStopsEveryThread) {
  test::StoreBuilder b(Layout::unicode());
  for (std::uint64_t i = 1; i <= 300; ++i) b.addBlock(4 * i, Bytes(7000, static_cast<std::uint8_t>(i)));
  b.addNode(0x21, 4, 0, 0);
  const TempFile temp(b.build());
  auto file = openFile(temp.path());
  RecordingSink sink;
  sink.cancel = true;
  EXPECT_FALSE(buildSweepIndex(*file, Layout::unicode(), &sink, 8));
}

// Threads for a share of work: a small file or store gets one, a large one
// up to a thread per processor; QM_THREADS, when set, is taken as it stands.
TEST(SweepThreads, FollowTheWorkUnlessAsked) {
  const char* before = std::getenv("QM_THREADS");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::unsetenv("QM_THREADS");
  const unsigned cores = usableCores();
  EXPECT_EQ(sweepThreadsFor(0, 4096), 1u);
  EXPECT_EQ(sweepThreadsFor(4095, 4096), 1u);
  EXPECT_EQ(sweepThreadsFor(4096, 4096), std::min(2u, cores));
  EXPECT_EQ(sweepThreadsFor(std::uint64_t{1} << 40, 4096), cores);
  ::setenv("QM_THREADS", "3", 1);
  EXPECT_EQ(sweepThreadsFor(0, 4096), 3u);
  EXPECT_EQ(sweepThreadCount(), 3u);
  if (saved)
    ::setenv("QM_THREADS", saved->c_str(), 1);
  else
    ::unsetenv("QM_THREADS");
}

// A process held to fewer cores than the machine has (taskset, a container's
// CPU set) starts no more threads than it may run at once.
TEST(SweepThreads, NoMoreThanTheCoresThisProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned cores = usableCores();
  const char* asked = std::getenv("QM_THREADS");
  const unsigned forLargeStore = asked ? 0 : sweepThreadsFor(std::uint64_t{1} << 40, 4096);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cores, 1u);
  if (!asked) EXPECT_EQ(forLargeStore, 1u);
  EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&before)));
}

}  // namespace
}  // namespace qm::store
