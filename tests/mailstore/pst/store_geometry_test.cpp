// Where the map pages of each layout lie, and how the 4 KB layout's pages and
// blocks compare with real ones.
#include "mailstore/pst/store_geometry.h"

#include <gtest/gtest.h>

#include "base/crc.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_checker.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/trailers.h"
#include "store/ndb/inflate.h"
#include "support/fixtures.h"

namespace qm::mailstore::pst {
namespace {

using namespace store::disk;  // NOLINT(google-build-using-namespace)

std::vector<std::pair<std::uint64_t, PageType>> pagesAt(const StoreGeometry& g, std::uint64_t boundary) {
  std::vector<std::pair<std::uint64_t, PageType>> out;
  for (const auto& p : g.mapPagesAt(boundary)) out.emplace_back(p.offset - boundary, p.type);
  return out;
}

TEST(StoreGeometry, MapPagesFollowTheirIntervals) {
  using P = std::vector<std::pair<std::uint64_t, PageType>>;
  const auto u = StoreGeometry::of(store::Layout::unicode());
  EXPECT_EQ(u.amapBase, 0x4400u);
  EXPECT_EQ(u.bytesPerAMap, 253952u);
  EXPECT_EQ(pagesAt(u, 0x4400), (P{{0, PageType::AllocationMap}, {512, PageType::PageMap}}));
  EXPECT_EQ(pagesAt(u, 0x4400 + 253952), (P{{0, PageType::AllocationMap}}));
  EXPECT_EQ(pagesAt(u, 0x4400 + 8 * 253952), (P{{0, PageType::AllocationMap}, {512, PageType::PageMap}}));
  // The first FMap follows the 128 AMaps the header's rgbFM describes, then every 496 AMaps.
  const P withFMap{{0, PageType::AllocationMap}, {512, PageType::PageMap}, {1024, PageType::FreeMap}};
  EXPECT_EQ(pagesAt(u, 0x4400 + 128 * 253952), withFMap);
  EXPECT_EQ(pagesAt(u, 0x4400 + (128 + 496) * 253952), withFMap);
  // The first FPMap follows the 1024 PMaps rgbFP describes (Unicode only).
  const std::uint64_t fpmap = 0x4400 + 1024ull * 8 * 253952;
  EXPECT_EQ(pagesAt(u, fpmap),
            (P{{0, PageType::AllocationMap}, {512, PageType::PageMap}, {1024, PageType::FreePageMap}}));
  EXPECT_EQ(pagesAt(StoreGeometry::of(store::Layout::ansi()), fpmap),
            (P{{0, PageType::AllocationMap}, {512, PageType::PageMap}}));
  const auto k = StoreGeometry::of(store::Layout::unicode4k());
  EXPECT_EQ(k.amapBase, 0x22000u);
  EXPECT_EQ(k.bytesPerAMap, 4072u * 8 * 512);
  EXPECT_EQ(pagesAt(k, 0x22000), (P{{0, PageType::AllocationMap}}));
  EXPECT_EQ(StoreGeometry::of(store::Layout::ansi()).xblockEntries, 2043u);
  EXPECT_EQ(u.xblockEntries, 1021u);
  EXPECT_EQ(u.slEntries, 340u);
  EXPECT_EQ(u.siEntries, 510u);
}

// The real 4 KB pages decode and encode back to the same bytes.
TEST(StoreGeometry, FourKPagesMatchRealOnes) {
  const auto& layout = store::Layout::unicode4k();
  bool any = false;
  for (const char* name :
       {"fragments/artemis-4k/node.raw", "fragments/artemis-4k/btree_leaf_node.raw", "fragments/artemis-4k/block.raw",
        "fragments/artemis-4k/btree_leaf_block.raw", "fragments/libpff/index_node.3"}) {
    const auto path = test::fixture(name);
    if (path.empty()) continue;
    any = true;
    const Bytes real = test::readWholeFile(path);
    const auto page = decodeBTreePage(real, layout);
    ASSERT_TRUE(page) << name;
    const auto type = static_cast<PageType>(page->trailer.ptype);
    EXPECT_EQ(page->cEntMax, btreeMaxEntries(layout, type, page->cLevel)) << name;
    EXPECT_EQ(page->cbEnt, btreeEntrySize(layout, type, page->cLevel)) << name;
    // Block-tree leaves of this layout hold the inflated size beside the stored one.
    for (const auto& e : page->blocks) {
      EXPECT_GE(e.cbInflated, e.cb) << name << " block " << e.bid;
      EXPECT_GE(e.cRef, 1u) << name << " block " << e.bid;
    }
    // Re-encode at an offset that gives the stored signature's ib: only the
    // signature depends on the (unknown) offset, so compare the rest.
    Bytes ours = encodeBTreePage(*page, type, page->trailer.bid, ByteIndex{0}, layout);
    const std::size_t sigAt = layout.pageSize - layout.pageTrailer + 2;
    ours[sigAt] = real[sigAt];
    ours[sigAt + 1] = real[sigAt + 1];
    // Entries past cEnt are left over in real pages, and real node-tree leaf
    // entries carry values in their dwPadding; ours are zero.  Compare the fields.
    const std::size_t fields = page->cbEnt - (page->cLevel == 0 && type == PageType::NodeBTree ? 4u : 0u);
    for (std::size_t i = 0; i < page->cEnt; ++i)
      EXPECT_TRUE(std::equal(ours.begin() + static_cast<std::ptrdiff_t>(i * page->cbEnt),
                             ours.begin() + static_cast<std::ptrdiff_t>(i * page->cbEnt + fields),
                             real.begin() + static_cast<std::ptrdiff_t>(i * page->cbEnt)))
          << name << " entry " << i;
    EXPECT_TRUE(std::equal(ours.begin() + 4056, ours.end() - 24 + 4, real.begin() + 4056)) << name;
    EXPECT_TRUE(std::equal(ours.end() - 16, ours.end(), real.end() - 16)) << name;
  }
  if (!any) GTEST_SKIP() << "no 4 KB fragments";
}

TEST(StoreGeometry, FourKBlockTrailersMatchRealOnes) {
  const auto& layout = store::Layout::unicode4k();
  for (const char* name : {"fragments/libpff/data_block.3", "fragments/artemis-4k/block_raw.raw"}) {
    const auto path = test::fixture(name);
    if (path.empty()) GTEST_SKIP() << "fixture not found: " << name;
    const Bytes real = test::readWholeFile(path);
    const ByteView trailerBytes = ByteView(real).last(layout.blockTrailer);
    const auto t = decodeBlockTrailer(trailerBytes, layout);
    ASSERT_TRUE(t);
    const ByteView stored = ByteView(real).first(t->cb);
    EXPECT_EQ(t->dwCRC, qm::computeCrc(stored)) << name;
    if (store::looksCompressed(stored))
      EXPECT_EQ(store::inflateBlock(stored)->size(), t->cbInflated) << name;
    else
      EXPECT_EQ(t->cbInflated, t->cb) << name;
    Bytes ours(layout.blockTrailer);
    encodeBlockTrailer(*t, layout, ours);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), trailerBytes.begin())) << name;
  }
}

// An empty store is laid out like the near-empty stores the PST SDK made:
// one AMap (and PMap) at 0x4400, the file ending where the first AMap's range ends.
TEST(StoreGeometry, EmptyStoreHasTheRealStoresShape) {
  QM_REQUIRE_FIXTURE(real, "pst-unicode/pstsdk__test_unicode.pst");
  const std::string tmpl = (std::filesystem::temp_directory_path() / "qm-empty-XXXXXX").string();
  std::string dir = tmpl;
  ASSERT_TRUE(::mkdtemp(dir.data()));
  for (auto kind : {store::LayoutKind::Unicode, store::LayoutKind::Ansi}) {
    const auto path = std::filesystem::path(dir) / (std::string(store::layoutName(kind)) + ".pst");
    NdbOptions o;
    o.layout = kind;
    NdbWriter::create(path, o)->close();
    EXPECT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(real));
    const auto report = test::checkPst(path);
    EXPECT_TRUE(report.ok()) << report.text();
    EXPECT_EQ(report.amapPages, 1u);
    EXPECT_EQ(report.pmapPages, 1u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm::mailstore::pst
