// The node-database writer, checked structurally and read back, in every
// layout and encoding, with the faults its damage hooks inject.
#include "mailstore/pst/ndb_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "mailstore/pst/pst_checker.h"
#include "mailstore/pst/store_geometry.h"
#include "mailstore/pst/store_header.h"
#include "mailstore/pst/trailers.h"
#include "support/fixtures.h"

namespace qm::mailstore::pst {
namespace {

using test::checkPst;
using test::PstView;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qm-ndb-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Deterministic contents: half text (compresses), half noise (does not).
Bytes makeData(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  const bool text = seed % 2 == 0;
  for (std::size_t i = 0; i < size; ++i)
    out[i] = text ? static_cast<std::uint8_t>("lorem ipsum dolor sit amet "[(i + seed) % 27]) : static_cast<std::uint8_t>(rng());
  return out;
}

struct Params {
  store::LayoutKind layout;
  store::Encoding encoding;
  bool ost;
};
std::string paramName(const testing::TestParamInfo<Params>& info) {
  std::string s = std::string(store::layoutName(info.param.layout)) + "_" + std::string(store::encodingName(info.param.encoding)) +
                  (info.param.ost ? "_ost" : "");
  for (auto& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

class NdbWriterTest : public testing::TestWithParam<Params> {
 protected:
  NdbOptions options() const {
    NdbOptions o;
    o.layout = GetParam().layout;
    o.encoding = GetParam().encoding;
    o.ost = GetParam().ost;
    o.unique = 0x1234567;
    return o;
  }
  TempDir m_dir;
};

TEST_P(NdbWriterTest, WritesACheckableStoreThatReadsBack) {
  const auto path = m_dir / "store.pst";
  auto w = NdbWriter::create(path, options());
  const auto& geometry = StoreGeometry::of(w->layout());

  // Many small nodes: the node tree needs several levels.
  std::map<std::uint32_t, Bytes> expected;
  for (std::uint32_t i = 0; i < 2500; ++i) {
    const auto nid = static_cast<std::uint32_t>(w->allocateNid(i % 3 == 0 ? 0x04 : 0x02));
    Bytes data = makeData(16 + (i * 37) % 3000, i);
    w->putNode(nid, w->writeData(data), 0, 0x122);
    expected[nid] = std::move(data);
  }
  // A value just past one block (XBLOCK) and one past a whole XBLOCK (XXBLOCK).
  const std::uint64_t oneBlock = w->maxBlockData();
  for (std::uint64_t size : {oneBlock, oneBlock + 1, oneBlock * geometry.xblockEntries + 5}) {
    const auto nid = static_cast<std::uint32_t>(w->allocateNid(0x04));
    Bytes data = makeData(size, static_cast<std::uint32_t>(size));
    w->putNode(nid, w->writeData(data), 0, 0x122);
    expected[nid] = std::move(data);
  }
  // Subnode trees: a wide one (SIBLOCK) whose entries have subnode trees of their own.
  std::vector<SubnodeRef> inner{{0x1F, w->writeData(makeData(100, 7)), 0}};
  const std::uint64_t innerTree = w->writeSubnodes(inner);
  std::vector<SubnodeRef> wide;
  for (std::uint32_t i = 0; i < geometry.slEntries + 20; ++i)
    wide.push_back({(0x10000u + i) << 5 | 0x05, w->writeData(makeData(50 + i, i)), i % 10 == 0 ? innerTree : 0});
  const std::uint64_t wideTree = w->writeSubnodes(wide);
  const auto holder = static_cast<std::uint32_t>(w->allocateNid(0x04));
  w->putNode(holder, w->writeData(makeData(300, 3)), wideTree, 0x122);
  // One block shared by two nodes, a replaced node and a removed one.
  const std::uint64_t shared = w->writeData(makeData(500, 11));
  const auto a = static_cast<std::uint32_t>(w->allocateNid(0x02)), b = static_cast<std::uint32_t>(w->allocateNid(0x02));
  w->putNode(a, shared, 0, 0);
  w->putNode(b, shared, 0, a);
  expected[a] = expected[b] = makeData(500, 11);
  const std::uint64_t oldData = w->writeData(makeData(900, 12));
  const auto replaced = static_cast<std::uint32_t>(w->allocateNid(0x04));
  w->putNode(replaced, oldData, 0, a);
  w->putNode(replaced, w->writeData(makeData(700, 13)), 0, a);
  w->releaseBlock(oldData);
  expected[replaced] = makeData(700, 13);
  const auto gone = static_cast<std::uint32_t>(w->allocateNid(0x04));
  w->putNode(gone, w->writeData(makeData(64, 14)), 0, a);
  w->removeNode(gone);
  w->writeData(makeData(20000, 15));  // never referenced: dropped on close

  // The file grows while it is written; committedSize is exact without orphans.
  EXPECT_GT(std::filesystem::file_size(path), 5'000'000u);
  w->close();
  const Bytes file = test::readWholeFile(path);
  EXPECT_EQ(file.size() % geometry.bytesPerAMap, geometry.amapBase % geometry.bytesPerAMap);

  const auto report = checkPst(file);
  ASSERT_TRUE(report.ok()) << report.text();
  EXPECT_GE(report.nodeTreeDepth, w->layout().fourK() ? 2u : 3u);  // 126 entries a leaf in 4 KB pages
  EXPECT_GE(report.blockTreeDepth, 2u);
  EXPECT_GE(report.xxblocks, 1u);
  EXPECT_GE(report.siblocks, 1u);
  EXPECT_TRUE(report.densityList || w->layout().fourK());
  if (w->layout().fourK()) EXPECT_GT(report.compressedBlocks, 100u);

  auto view = PstView::open(file);
  ASSERT_TRUE(view);
  const auto& h = view->header();
  EXPECT_EQ(h.wMagicClient, GetParam().ost ? kClientOst : kClientPst);
  EXPECT_EQ(h.bCryptMethod, static_cast<std::uint8_t>(GetParam().encoding));
  EXPECT_EQ(h.root.fAMapValid, kAMapValid2);
  EXPECT_EQ(h.dwUnique, 0x1234567u);
  EXPECT_EQ(view->nodes().size(), expected.size() + 1);
  EXPECT_FALSE(view->nodes().count(gone));
  EXPECT_EQ(view->blocks().at(shared).cRef, 3u);
  for (const auto& [nid, data] : expected) {
    ASSERT_TRUE(view->nodes().count(nid)) << nid;
    const auto got = view->readData(view->nodes().at(nid).bidData);
    ASSERT_TRUE(got) << nid;
    EXPECT_TRUE(*got == data) << "node " << nid << " size " << data.size();
  }
  const auto subnodes = view->readSubnodes(view->nodes().at(holder).bidSub);
  ASSERT_TRUE(subnodes);
  ASSERT_EQ(subnodes->size(), wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    EXPECT_EQ((*subnodes)[i].nid, wide[i].nid);
    EXPECT_EQ(view->readData((*subnodes)[i].bidData), makeData(50 + i, static_cast<std::uint32_t>(i)));
  }
  const auto nested = view->readSubnodes((*subnodes)[0].bidSub);
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->size(), 1u);
  EXPECT_EQ(view->readData(nested->front().bidData), makeData(100, 7));
}

TEST_P(NdbWriterTest, CommittedSizeIsTheClosedSize) {
  const auto path = m_dir / "sized.pst";
  auto w = NdbWriter::create(path, options());
  std::uint64_t before = w->committedSize();
  for (std::uint32_t i = 0; i < 300; ++i) {
    w->putNode(w->allocateNid(0x04), w->writeData(makeData(2000 + i, i)), 0, 0);
    const std::uint64_t now = w->committedSize();
    EXPECT_GE(now, before);
    before = now;
  }
  w->close();
  EXPECT_EQ(std::filesystem::file_size(path), before);
  EXPECT_TRUE(checkPst(path).ok());
}

TEST_P(NdbWriterTest, UnclosedStoreSaysSo) {
  const auto path = m_dir / "unclosed.pst";
  {
    auto w = NdbWriter::create(path, options());
    w->putNode(w->allocateNid(0x02), w->writeData(makeData(100, 1)), 0, 0);
  }
  const Bytes file = test::readWholeFile(path);
  const auto& layout = store::Layout::of(GetParam().layout);
  const auto header = decodeStoreHeader(file, layout);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->root.fAMapValid, kAMapInvalid);
  EXPECT_EQ(header->root.nodeBTree, BlockRef{});
  EXPECT_FALSE(checkPst(file).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NdbWriterTest,
    testing::Values(Params{store::LayoutKind::Ansi, store::Encoding::Permute, false},
                    Params{store::LayoutKind::Ansi, store::Encoding::None, false},
                    Params{store::LayoutKind::Unicode, store::Encoding::Permute, false},
                    Params{store::LayoutKind::Unicode, store::Encoding::Cyclic, false},
                    Params{store::LayoutKind::Unicode, store::Encoding::None, true},
                    Params{store::LayoutKind::Unicode4k, store::Encoding::None, true},
                    Params{store::LayoutKind::Unicode4k, store::Encoding::Permute, true}),
    paramName);

}  // namespace
}  // namespace qm::mailstore::pst
