// The node-database writer, checked structurally and read back, in every
// layout and encoding, with the faults its damage hooks inject.
#include "mailstore/pst/ndb_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "base/crc.h"
#include "mailstore/pst/pst_checker.h"
#include "mailstore/pst/store_geometry.h"
#include "ndb_params.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/header.h"
#include "store/ndb/disk/trailers.h"
#include "support/fixtures.h"

namespace qm::mailstore::pst {
namespace {

using namespace store::disk;  // NOLINT(google-build-using-namespace)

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
    out[i] = text ? static_cast<std::uint8_t>("lorem ipsum dolor sit amet "[(i + seed) % 27])
                  : static_cast<std::uint8_t>(rng());
  return out;
}

class NdbWriterTest : public testing::TestWithParam<NdbParams> {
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
  std::map<NodeId, Bytes> expected;
  for (std::uint32_t i = 0; i < 2500; ++i) {
    const NodeId nid = w->allocateNid(i % 3 == 0 ? NidType::NormalMessage : NidType::NormalFolder);
    Bytes data = makeData(16 + (i * 37) % 3000, i);
    w->putNode(nid, w->writeData(data), {}, kRootFolderNid);
    expected[nid] = std::move(data);
  }
  // A value just past one block (XBLOCK) and one past a whole XBLOCK (XXBLOCK).
  const std::uint64_t oneBlock = w->maxBlockData();
  for (std::uint64_t size : {oneBlock, oneBlock + 1, oneBlock * geometry.xblockEntries + 5}) {
    const NodeId nid = w->allocateNid(NidType::NormalMessage);
    Bytes data = makeData(size, static_cast<std::uint32_t>(size));
    w->putNode(nid, w->writeData(data), {}, kRootFolderNid);
    expected[nid] = std::move(data);
  }
  // The same streams written a block at a time and joined: one block, and
  // past a whole XBLOCK (XXBLOCK).
  for (std::uint64_t size : {oneBlock - 3, oneBlock * geometry.xblockEntries + 5}) {
    const NodeId nid = w->allocateNid(NidType::NormalMessage);
    Bytes data = makeData(size, static_cast<std::uint32_t>(size + 1));
    std::vector<BlockId> blocks;
    for (std::uint64_t at = 0; at < size; at += oneBlock)
      blocks.push_back(w->writeDataBlock(ByteView(data).subspan(at, std::min(oneBlock, size - at))));
    w->putNode(nid, w->writeDataTree(blocks, size), {}, kRootFolderNid);
    expected[nid] = std::move(data);
  }
  // Subnode trees: a wide one (SIBLOCK) whose entries have subnode trees of their own.
  std::vector<SubnodeRef> inner{{NodeId{0x1F}, w->writeData(makeData(100, 7)), {}}};
  const BlockId innerTree = w->writeSubnodes(inner);
  std::vector<SubnodeRef> wide;
  for (std::uint32_t i = 0; i < geometry.slEntries + 20; ++i)
    wide.push_back({NodeId::of(NidType::Attachment, 0x10000u + i), w->writeData(makeData(50 + i, i)),
                    i % 10 == 0 ? innerTree : BlockId{}});
  const BlockId wideTree = w->writeSubnodes(wide);
  const NodeId holder = w->allocateNid(NidType::NormalMessage);
  w->putNode(holder, w->writeData(makeData(300, 3)), wideTree, kRootFolderNid);
  // One block shared by two nodes, a replaced node and a removed one.
  const BlockId shared = w->writeData(makeData(500, 11));
  const NodeId a = w->allocateNid(NidType::NormalFolder), b = w->allocateNid(NidType::NormalFolder);
  w->putNode(a, shared, {}, {});
  w->putNode(b, shared, {}, a);
  expected[a] = expected[b] = makeData(500, 11);
  const BlockId oldData = w->writeData(makeData(900, 12));
  const NodeId replaced = w->allocateNid(NidType::NormalMessage);
  w->putNode(replaced, oldData, {}, a);
  w->putNode(replaced, w->writeData(makeData(700, 13)), {}, a);
  w->releaseBlock(oldData);
  expected[replaced] = makeData(700, 13);
  const NodeId gone = w->allocateNid(NidType::NormalMessage);
  w->putNode(gone, w->writeData(makeData(64, 14)), {}, a);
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
  // The 4 KB layout compresses blocks in stores without encoding (as real ones are).
  if (w->layout().fourK() && GetParam().encoding == store::Encoding::None)
    EXPECT_GT(report.compressedBlocks, 100u);
  else
    EXPECT_EQ(report.compressedBlocks, 0u);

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
    // Told beforehand, across the AMap steps (blocks of the 4 KB layout may
    // shrink by compression).
    const std::uint64_t projected = w->committedSizeWith(2000 + i, 1);
    w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(makeData(2000 + i, i)), {}, {});
    const std::uint64_t now = w->committedSize();
    EXPECT_GE(now, before);
    if (GetParam().layout == store::LayoutKind::Unicode4k)
      EXPECT_GE(projected, now);
    else
      EXPECT_EQ(projected, now);
    before = now;
  }
  w->close();
  EXPECT_EQ(std::filesystem::file_size(path), before);
  EXPECT_EQ(w->committedSize(), before);  // closed: the file as it is
  EXPECT_TRUE(checkPst(path).ok());
}

TEST_P(NdbWriterTest, UnclosedStoreSaysSo) {
  const auto path = m_dir / "unclosed.pst";
  {
    auto w = NdbWriter::create(path, options());
    w->putNode(w->allocateNid(NidType::NormalFolder), w->writeData(makeData(100, 1)), {}, {});
  }
  const Bytes file = test::readWholeFile(path);
  const auto& layout = store::Layout::of(GetParam().layout);
  const auto header = decodeStoreHeader(file, layout);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->root.fAMapValid, kAMapInvalid);
  EXPECT_EQ(header->root.nodeBTree, BlockRef{});
  EXPECT_FALSE(checkPst(file).ok());
}

// Offsets of every well-formed block in the file whose trailer names `bid`,
// found by trying each aligned position as the end of a block.
std::vector<std::uint64_t> blocksNamed(const Bytes& file, const store::Layout& layout, BlockId bid) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t end = layout.blockAlign; end <= file.size(); end += layout.blockAlign) {
    const auto t = decodeBlockTrailer(ByteView(file).subspan(end - layout.blockTrailer, layout.blockTrailer), layout);
    if (!t || t->bid != bid || t->cb == 0 || t->cb + layout.blockTrailer > end) continue;
    const std::uint64_t start = layout.alignBlockStart(end - layout.blockTrailer - t->cb);
    if (layout.blockSpan(t->cb) == end - start && t->wSig == qm::computeSig(start, bid.value())) found.push_back(start);
  }
  return found;
}

// Node-tree leaf pages anywhere in the file that hold an entry for `nid`.
std::vector<NodeLeafEntry> nodeCopies(const Bytes& file, const store::Layout& layout, NodeId nid) {
  std::vector<NodeLeafEntry> found;
  for (std::uint64_t at = 0; at + layout.pageSize <= file.size(); at += layout.pageSize) {
    const auto page = decodeBTreePage(ByteView(file).subspan(at, layout.pageSize), layout);
    if (!page || page->trailer.ptype != 0x81 || page->cLevel != 0) continue;
    for (const auto& e : page->nodes)
      if (e.nid == nid) found.push_back(e);
  }
  return found;
}

TEST_P(NdbWriterTest, DamageHooksPutEachFaultIntoTheFile) {
  struct Row {
    const char* name;
    std::function<void(NdbDamage&, BlockId block, NodeId node, BlockId otherBlock)> damage;
    const char* problem;  // what the checker must report ("" = the file still checks clean)
  };
  const std::vector<Row> rows{
      {"bad block CRC", [](NdbDamage& d, auto b, auto, auto) { d.badCrcBlocks = {b}; }, "dwCRC mismatch"},
      {"zero signature", [](NdbDamage& d, auto b, auto, auto) { d.zeroSignatureBlocks = {b}; }, "wSig"},
      {"header CRC", [](NdbDamage& d, auto, auto, auto) { d.badHeaderCrc = true; }, "dwCRCPartial"},
      {"broken node leaf", [](NdbDamage& d, auto, auto, auto) { d.brokenNodeLeafPage = true; }, "cEnt"},
      {"broken block root", [](NdbDamage& d, auto, auto, auto) { d.brokenBlockTreeRoot = true; }, "ptype"},
      {"truncated", [](NdbDamage& d, auto, auto, auto) { d.truncateTo = 0x4400 + 0x2000; }, "ibFileEof"},
      {"duplicate block id",
       [](NdbDamage& d, auto b, auto, auto) {
         d.duplicateBlocks = {{b, Bytes(300, 0x41)}};
       },
       ""},
      {"stale node copy",
       [](NdbDamage& d, auto, auto n, auto other) {
         d.staleNodes = {{n, other, {}, kRootFolderNid}};
       },
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = m_dir / (std::string("damaged-") + std::to_string(&row - rows.data()) + ".pst");
    auto w = NdbWriter::create(path, options());
    const BlockId block = w->writeData(makeData(1000, 1));
    const BlockId other = w->writeData(makeData(1000, 2));
    const NodeId node = w->allocateNid(NidType::NormalMessage);
    w->putNode(node, block, {}, kRootFolderNid);
    w->putNode(w->allocateNid(NidType::NormalMessage), other, {}, kRootFolderNid);
    for (std::uint32_t i = 0; i < 100; ++i)
      w->putNode(w->allocateNid(NidType::NormalFolder), w->writeData(makeData(200, i)), {}, kRootFolderNid);
    NdbDamage damage;
    row.damage(damage, block, node, other);
    w->setDamage(damage);
    w->close();
    const Bytes file = test::readWholeFile(path);
    const auto report = checkPst(file);
    if (*row.problem) {
      EXPECT_NE(report.text().find(row.problem), std::string::npos) << report.text();
    } else {
      EXPECT_TRUE(report.ok()) << report.text();
    }
    const auto& layout = w->layout();
    if (!damage.duplicateBlocks.empty()) EXPECT_EQ(blocksNamed(file, layout, block).size(), 2u);
    if (!damage.staleNodes.empty()) {
      const auto copies = nodeCopies(file, layout, node);
      ASSERT_EQ(copies.size(), 2u);
      EXPECT_NE(copies[0].bidData, copies[1].bidData);
    }
  }
}

// Blocks are encoded and given their CRC as their part of the file is
// written, after the writer has gone on.  Before that they may already be
// read back (a replaced data tree's XBLOCK, to drop its references), written
// over (the freed places reused while still in the write buffer), and read
// by the store's readers: each of these finds them finished, and the closed
// file holds every block whole.
TEST_P(NdbWriterTest, BlocksReadBackOrWrittenOverBeforeTheyAreWrittenComeOutWhole) {
  const auto path = m_dir / "rewritten.pst";
  auto w = NdbWriter::create(path, options());
  const std::uint64_t oneBlock = w->maxBlockData();
  // Each round frees the tree of the one before; the next round takes its places.
  const NodeId rewritten = w->allocateNid(NidType::NormalMessage);
  Bytes last;
  for (std::uint32_t round = 0; round < 4; ++round) {
    last = makeData(oneBlock * 3 + 10 * round, round + 1);
    w->putNode(rewritten, w->writeData(last), {}, kRootFolderNid);
  }
  // What the store's readers see: a new tree's XBLOCK in the file, whole.
  const NodeId seen = w->allocateNid(NidType::NormalMessage);
  const Bytes seenData = makeData(oneBlock * 2 + 5, 9);
  w->putNode(seen, w->writeData(seenData), {}, kRootFolderNid);
  {
    const BlockId tree = w->findNode(seen)->dataBid;
    const auto index = w->snapshot();
    const auto ref = index->findBlock(tree);
    ASSERT_TRUE(ref);
    const Bytes file = test::readWholeFile(path);
    const std::uint64_t span = w->layout().blockSpan(ref->size);
    ASSERT_LE(ref->offset.value() + span, file.size());
    const ByteView block = ByteView(file).subspan(ref->offset.value(), span);
    const auto trailer = decodeBlockTrailer(block.last(w->layout().blockTrailer), w->layout());
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->bid, tree);
    EXPECT_EQ(trailer->dwCRC, computeCrc(block.first(ref->size)));
  }
  w->close();
  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
  auto view = PstView::open(test::readWholeFile(path));
  EXPECT_EQ(view->readData(view->nodes().at(rewritten).bidData), last);
  EXPECT_EQ(view->readData(view->nodes().at(seen).bidData), seenData);
}

TEST(NdbWriterLimit, AnsiStoreStopsBeforeItsLimit) {
  TempDir dir;
  const auto path = dir / "full.pst";
  NdbOptions o;
  o.layout = store::LayoutKind::Ansi;
  o.fileSizeLimit = 700'000;
  auto w = NdbWriter::create(path, o);
  std::uint32_t written = 0;
  EXPECT_THROW(for (;; ++written)
                   w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(makeData(8000, written)), {}, {}),
               StoreFullError);
  EXPECT_GT(written, 40u);
  EXPECT_LE(w->committedSize(), o.fileSizeLimit);
  w->close();
  EXPECT_LE(std::filesystem::file_size(path), o.fileSizeLimit);
  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
  EXPECT_EQ(report.nodeCount, written);
}

// Past 128 AMaps (about 32 MB) the first FMap page appears; its bytes and
// every map around it must still check.
TEST(NdbWriterLarge, FreeMapPageAppearsPast128AMaps) {
  TempDir dir;
  for (auto kind : {store::LayoutKind::Unicode, store::LayoutKind::Ansi}) {
    const auto path = dir / (std::string(store::layoutName(kind)) + ".pst");
    NdbOptions o;
    o.layout = kind;
    auto w = NdbWriter::create(path, o);
    const Bytes big = makeData(1 << 20, 1);
    for (int i = 0; i < 34; ++i) w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(big), {}, {});
    w->close();
    const auto report = checkPst(path);
    EXPECT_TRUE(report.ok()) << report.text();
    EXPECT_EQ(report.fmapPages, 1u);
    EXPECT_EQ(report.pmapPages, (report.amapPages + 7) / 8);  // one PMap per 8 AMaps
    EXPECT_GT(report.amapPages, 128u);
  }
}

TEST(NdbWriterCalls, RejectWhatWouldBreakTheStore) {
  TempDir dir;
  auto w = NdbWriter::create(dir / "calls.pst", {});
  EXPECT_EQ(w->writeData({}), BlockId{});
  EXPECT_EQ(w->writeSubnodes({}), BlockId{});
  const BlockId data = w->writeData(makeData(w->maxBlockData(), 1));
  EXPECT_FALSE(isInternal(data)) << "a full block is still one data block";
  const NodeId subnode{0x3F};
  EXPECT_THROW(w->putNode(kMessageStoreNid, BlockId{data.value() + 4}, {}, {}), PstError);  // no such block
  EXPECT_THROW(w->putNode(kMessageStoreNid, data, data, {}), PstError);  // a data block is no subnode tree
  EXPECT_THROW(w->putNode(NodeId{}, data, {}, {}), PstError);
  EXPECT_THROW(w->putNode(NodeId{0x1'0000'0021}, data, {}, {}), PstError);  // past 32 bits
  EXPECT_THROW(w->putNode(kMessageStoreNid, data, {}, NodeId{0x1'0000'0122}), PstError);
  EXPECT_THROW(w->writeSubnodes({{subnode, data, {}}, {subnode, data, {}}}), PstError);
  EXPECT_THROW(w->writeSubnodes({{subnode, {}, {}}}), PstError);
  EXPECT_THROW(w->allocateNid(static_cast<NidType>(0x20)), PstError);
  // A node id put by hand moves its type's counter past it.
  w->putNode(NodeId::of(NidType::NormalMessage, 0x40000), data, {}, {});
  EXPECT_EQ(w->allocateNid(NidType::NormalMessage), NodeId::of(NidType::NormalMessage, 0x40001));
  w->close();
  w->close();  // harmless
  EXPECT_THROW(w->writeData(makeData(10, 1)), PstError);
}

TEST(NdbWriterCalls, DataTreeRefusesBlocksThatMakeNoStream) {
  TempDir dir;
  auto w = NdbWriter::create(dir / "tree.pst", {});
  const std::uint64_t full = w->maxBlockData();
  const BlockId a = w->writeDataBlock(makeData(full, 1)), b = w->writeDataBlock(makeData(full, 2));
  const BlockId part = w->writeDataBlock(makeData(100, 3));
  const BlockId subnodes = w->writeSubnodes({{NodeId{0x3F}, a, {}}});
  EXPECT_THROW(w->writeDataBlock({}), PstError);
  EXPECT_THROW(w->writeDataBlock(makeData(full + 1, 4)), PstError);
  const struct {
    const char* what;
    std::vector<BlockId> blocks;
    std::uint64_t size;
  } bad[] = {
      {"size past the blocks", {a, b}, 2 * full + 1},
      {"size short of the last block", {a, b}, full},
      {"size that is not the last block's", {a, part}, full + 99},
      {"a short block before the last", {part, a}, full + 100},
      {"no such block", {a, BlockId{b.value() + 400}}, 2 * full},
      {"a subnode tree", {a, subnodes}, full + 100},
      {"bytes without blocks", {}, 10},
  };
  for (const auto& c : bad) EXPECT_THROW(w->writeDataTree(c.blocks, c.size), PstError) << c.what;
  EXPECT_EQ(w->writeDataTree({}, 0), BlockId{});
  EXPECT_EQ(w->writeDataTree({part}, 100), part);
  const BlockId tree = w->writeDataTree({a, b, part}, 2 * full + 100);
  EXPECT_TRUE(isInternal(tree)) << "an XBLOCK";
  w->close();
}

// A node rewritten many times (a folder's contents table after each message)
// reuses the space of its old blocks instead of growing the file.
TEST(NdbWriterCalls, RewrittenNodeReusesFreedSpace) {
  TempDir dir;
  const auto path = dir / "rewritten.pst";
  auto w = NdbWriter::create(path, {});
  const Bytes table = makeData(50'000, 2);
  const NodeId contents{0x60E};
  for (int i = 0; i < 200; ++i) w->putNode(contents, w->writeData(table), {}, {});
  w->close();
  EXPECT_LT(std::filesystem::file_size(path), 1'000'000u);
  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
  auto view = PstView::open(test::readWholeFile(path));
  EXPECT_EQ(view->readData(view->nodes().at(contents).bidData), table);
}

TEST(NdbWriterLimit, StoreThatExistsIsNotOverwritten) {
  TempDir dir;
  const auto path = dir / "taken.pst";
  NdbWriter::create(path, {})->close();
  EXPECT_THROW(NdbWriter::create(path, {}), PstError);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NdbWriterTest,
                         testing::Values(NdbParams{store::LayoutKind::Ansi, store::Encoding::Permute, false},
                                         NdbParams{store::LayoutKind::Ansi, store::Encoding::None, false},
                                         NdbParams{store::LayoutKind::Unicode, store::Encoding::Permute, false},
                                         NdbParams{store::LayoutKind::Unicode, store::Encoding::Cyclic, false},
                                         NdbParams{store::LayoutKind::Unicode, store::Encoding::None, true},
                                         NdbParams{store::LayoutKind::Unicode4k, store::Encoding::None, true},
                                         NdbParams{store::LayoutKind::Unicode4k, store::Encoding::Permute, true}),
                         paramName);

}  // namespace
}  // namespace qm::mailstore::pst
