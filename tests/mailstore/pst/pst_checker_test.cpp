// The structural checker must accept the real stores Outlook and the PST SDK
// wrote before it can judge ours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "mailstore/pst/pst_checker.h"

#include "mailstore/pst/ndb_writer.h"
#include "store/ndb/disk/trailers.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

using namespace store::disk;  // NOLINT(google-build-using-namespace)

// Gathers every fixture file in the three folders, and skips rather than passes when there are
// none. Map checks are lenient because we did not write these stores. The node and block counts
// above ten show the checker really walked the trees rather than accepting a file it barely read.
TEST(PstChecker, AcceptsRealStores) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"pst-unicode", "pst-ansi", "ost"})
    for (auto& f : fixtureFiles(dir)) files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no real stores found under " << fixturesDir();
  for (const auto& f : files) {
    const auto report = checkPst(f, MapCheck::Lenient);
    EXPECT_TRUE(report.ok()) << f.filename() << "\n" << report.text();
    EXPECT_GT(report.nodeCount, 10u) << f.filename();
    EXPECT_GT(report.blockCount, 10u) << f.filename();
  }
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

using namespace store::disk;  // NOLINT(google-build-using-namespace)

using namespace qm::mailstore::pst;

// The damaged fixture's report must mention dwCRCPartial, though it need not be the only problem
// listed.
TEST(PstChecker, ReportsTheDamagedRealStore) {
  QM_REQUIRE_FIXTURE(path, "damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst");
  const auto report = checkPst(path, MapCheck::Lenient);
  EXPECT_NE(report.text().find("dwCRCPartial"), std::string::npos) << report.text();
}

// A small store of ours, then one field edited with every checksum kept
// right, so that only the checker's deeper rules can notice.
class CheckerEdits : public testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "qm-check-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, and a null result fails
    // SetUp.
    ASSERT_TRUE(::mkdtemp(dir.data()));
    m_dir = dir;
    NdbOptions o;
    o.unique = 7;
    auto w = NdbWriter::create(m_dir / "s.pst", o);
    // 20000 bytes is more than one data block can hold, so this data is kept as m_xblock. The
    // forty small folder nodes after it only add entries to both trees.
    m_xblock = w->writeData(Bytes(20000, 0x33));
    m_node = w->allocateNid(NidType::NormalMessage);
    w->putNode(m_node, m_xblock, {}, {});
    for (int i = 0; i < 40; ++i)
      w->putNode(w->allocateNid(NidType::NormalFolder), w->writeData(Bytes(100, 0x44)), {}, {});
    w->close();
    m_file = readWholeFile(m_dir / "s.pst");
    m_view = PstView::open(m_file);
    ASSERT_TRUE(m_view);
    // The untouched store must pass Exact checks, so any problem reported later comes from the
    // test's own edit. The second checkPst in the message runs only when the assertion fails.
    ASSERT_TRUE(checkPst(m_file).ok()) << checkPst(m_file).text();
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  const store::Layout& layout() const { return store::Layout::unicode(); }
  // Decodes the current header, which is assumed to be readable, lets the caller edit it, and
  // writes the re-encoded header over the start of the file.
  void rewriteHeader(const std::function<void(StoreHeader&)>& edit) {
    auto h = *decodeStoreHeader(m_file, layout());
    edit(h);
    const Bytes bytes = encodeStoreHeader(h, layout());
    std::copy(bytes.begin(), bytes.end(), m_file.begin());
  }
  // The edit changes only the first 496 bytes of the 512-byte page. The trailer is then rebuilt
  // from those bytes, keeping the old type, id and offset, so its checksum matches the edit; the
  // order matters.
  void rewriteMapPage(std::uint64_t ib, const std::function<void(std::uint8_t*)>& edit) {
    edit(m_file.data() + ib);
    const ByteView data(m_file.data() + ib, 496);
    const auto old = *decodePageTrailer(ByteView(m_file).subspan(ib, 512), layout());
    encodePageTrailer(makePageTrailer(static_cast<PageType>(old.ptype), old.bid, ByteIndex{ib}, data), layout(),
                      std::span<std::uint8_t>(m_file.data() + ib, 512));
  }
  // Scans each 512-byte page from 0x4400 and edits the first level-0 page of type 0x80 with an
  // entry for m_xblock, re-encoding the whole leaf in place. FAIL ends only this helper.
  void rewriteBlockLeaf(const std::function<void(BlockLeafEntry&)>& edit) {
    // Find the leaf page that holds the XBLOCK's entry and edit it there.
    for (std::uint64_t ib = 0x4400; ib + 512 <= m_file.size(); ib += 512) {
      auto page = decodeBTreePage(ByteView(m_file).subspan(ib, 512), layout());
      if (!page || page->trailer.ptype != 0x80 || page->cLevel != 0) continue;
      for (auto& e : page->blocks)
        if (e.bid == m_xblock) {
          edit(e);
          const Bytes bytes = encodeBTreePage(*page, PageType::BlockBTree, page->trailer.bid, ByteIndex{ib}, layout());
          std::copy(bytes.begin(), bytes.end(), m_file.begin() + static_cast<std::ptrdiff_t>(ib));
          return;
        }
    }
    FAIL() << "no leaf with the XBLOCK";
  }

  std::filesystem::path m_dir;
  Bytes m_file;
  std::optional<PstView> m_view;
  store::disk::BlockId m_xblock;
  store::disk::NodeId m_node;
};

TEST_F(CheckerEdits, FindsEachBrokenRule) {
  const Bytes original = m_file;
  const std::uint64_t xblockAt = m_view->blocks().at(m_xblock).ib;
  // Slot of 64 bytes counted from 0x4400, high bit first in each byte. For example, a block at
  // 0x4680 is slot 10, which the first row clears as mask 0x20 in byte 1.
  const std::uint64_t firstSlot = (xblockAt - 0x4400) / 64;
  struct Row {
    const char* name;
    std::function<void()> edit;
    const char* problem;
  };
  const std::vector<Row> rows{
      {"used block not in AMap",
       [&] { rewriteMapPage(0x4400, [&](std::uint8_t* p) { p[firstSlot / 8] &= ~(0x80 >> (firstSlot % 8)); }); },
       "not marked in the AMap"},
      {"free slot marked", [&] { rewriteMapPage(0x4400, [](std::uint8_t* p) { p[400] |= 1; }); },
       "marked but used by nothing"},
      {"cRef off by one", [&] { rewriteBlockLeaf([](BlockLeafEntry& e) { ++e.cRef; }); }, "cRef"},
      {"block moved", [&] { rewriteBlockLeaf([](BlockLeafEntry& e) { e.ib = ByteIndex{e.ib.value() + 64}; }); },
       "block"},
      {"counter behind a node id", [&] { rewriteHeader([](StoreHeader& h) { h.rgnid[4] = 0x10000; }); },
       "above rgnid[4]"},
      {"bidNextB behind", [&] { rewriteHeader([](StoreHeader& h) { h.bidNextB = BlockId{8}; }); }, "bidNextB"},
      {"free space miscounted", [&] { rewriteHeader([](StoreHeader& h) { h.root.cbAMapFree += 64; }); }, "cbAMapFree"},
      {"stale rgbFM", [&] { rewriteHeader([](StoreHeader& h) { h.rgbFM[0] = 3; }); }, "rgbFM"},
      {"DList miscounts", [&] { rewriteMapPage(0x4200, [](std::uint8_t* p) { p[10] ^= 0x10; }); }, "DList"},
  };
  // Each row starts from the original bytes, so edits never pile up, and its phrase must appear
  // somewhere in the report.
  for (const auto& row : rows) {
    m_file = original;
    row.edit();
    const auto report = checkPst(m_file);
    EXPECT_NE(report.text().find(row.problem), std::string::npos) << row.name << ":\n" << report.text();
  }
}

}  // namespace
}  // namespace qm::test
