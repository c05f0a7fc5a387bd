// A folder whose contents table is far larger than a heap page: its row
// matrix spans many blocks and its heap passes the first fill-level bitmap
// page.  Read back by our own reader, and by pffexport and readpst when
// installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "pst_checker.h"
#include "store/messaging/opened_store.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::mailstore::pst {
namespace {

namespace fs = std::filesystem;
using ::qm::test::quoted;
using ::qm::test::run;

constexpr std::size_t kMails = 3000;

struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-large") {}
};

std::string subjectOf(std::size_t i) { return "Mail number " + std::to_string(i) + " of the large folder"; }

// Writes the store; returns the node id of the large folder.
store::NodeId writeLargeFolder(const fs::path& path, store::LayoutKind kind) {
  PstStoreOptions options;
  options.ndb.layout = kind;
  auto store = PstStore::create(path, options);
  const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
  for (std::size_t i = 0; i < kMails; ++i) {
    MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, subjectOf(i));
    m.properties.setString(tags::PidTagSenderName, "Sender " + std::to_string(i % 50));
    m.properties.setString(tags::PidTagDisplayTo, "Receiver " + std::to_string(i % 7));
    m.properties.setInt32(tags::PidTagMessageFlags, 1);
    m.properties.setString(tags::PidTagBody, "short");
    store->addMessage(inbox, m);
  }
  store->close();
  return inbox.nid;
}

std::string text(const store::PropertyValue* v) {
  if (!v) return "<missing>";
  std::string s;
  const bool wide = v->type == store::PropType::String;
  for (std::size_t i = 0; i < v->data.size(); i += wide ? 2 : 1) s.push_back(static_cast<char>(v->data[i]));
  return s;
}

class LargeFolder : public ::testing::TestWithParam<store::LayoutKind> {};

TEST_P(LargeFolder, EveryRowReadsBackInOrder) {
  TempDir dir;
  const auto file = dir.path / "large.pst";
  const store::NodeId folder = writeLargeFolder(file, GetParam());
  const auto report = test::checkPst(file);
  EXPECT_TRUE(report.ok()) << report.text();
  {
    // The table is as large as this test means it to be: its heap has a
    // bitmap page (page 8 on) and its row matrix many blocks.
    const auto view = test::PstView::open(test::readWholeFile(file));
    ASSERT_TRUE(view);
    const auto& entry = view->nodes().at(folder.withType(store::disk::NidType::ContentsTable));
    const std::uint64_t block = 8192 - view->layout().blockTrailer;
    EXPECT_GT(view->logicalSize(entry.bidData).value_or(0), 9 * block);
    const auto subnodes = view->readSubnodes(entry.bidSub);
    ASSERT_TRUE(subnodes);
    std::uint64_t largest = 0;
    for (const auto& s : *subnodes) largest = std::max(largest, view->logicalSize(s.bidData).value_or(0));
    EXPECT_GT(largest, 20 * block);
  }

  for (const auto builder : {store::IndexBuilder::Sweep, store::IndexBuilder::BTree}) {
    store::StoreOpenOptions options;
    options.builder = builder;
    store::StoreOpenError error{};
    const auto opened = store::openStore(file, options, error);
    ASSERT_TRUE(opened);
    const auto* node = opened->index->nodeTree().find(folder.withType(store::disk::NidType::ContentsTable));
    ASSERT_TRUE(node);
    const auto table = opened->heaps->readTable(*node);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), kMails);
    std::set<std::uint32_t> ids;
    for (std::size_t r = 0; r < kMails; ++r) {
      // Rows keep the order the mails were added in, each naming its message.
      ASSERT_EQ(text(table->rows[r].find(tags::PidTagSubject.id)), subjectOf(r)) << "row " << r;
      const auto* message = opened->index->nodeTree().find(store::NodeId{table->rowIds[r]});
      ASSERT_TRUE(message) << "row " << r;
      EXPECT_EQ(message->parentNid, folder);
      ids.insert(table->rowIds[r]);
    }
    EXPECT_EQ(ids.size(), kMails);
  }
}

TEST_P(LargeFolder, IndependentReadersListEveryMail) {
  TempDir dir;
  const auto file = dir.path / "large.pst";
  writeLargeFolder(file, GetParam());
  // The installed pffexport reads no table of a 4 KB-page store, however
  // small; readpst does.
  if (test::haveTool("pffexport") && GetParam() != store::LayoutKind::Unicode4k) {
    ASSERT_EQ(run("cd " + quoted(dir.path) + " && pffexport -m items -t out large.pst"), 0);
    std::size_t items = 0;
    for (const auto& e : fs::directory_iterator(dir.path / "out.export" / "Top of Personal Folders" / "Inbox"))
      if (e.is_directory() && std::isdigit(static_cast<unsigned char>(e.path().filename().string().back()))) ++items;
    EXPECT_EQ(items, kMails) << "pffexport";
  }
  if (test::haveTool("readpst")) {
    fs::create_directory(dir.path / "rp");
    ASSERT_EQ(run("readpst -j 0 -D -S -o " + quoted(dir.path / "rp") + " " + quoted(file)), 0);
    std::size_t items = 0;
    for (const auto& e : fs::directory_iterator(dir.path / "rp" / "Personal Folders" / "Inbox")) {
      const auto n = e.path().filename().string();
      if (e.is_regular_file() && n.find_first_not_of("0123456789") == std::string::npos) ++items;
    }
    EXPECT_EQ(items, kMails) << "readpst";
  }
}

// An ANSI table numbers its rows in 16 bits: a folder takes 65,536 mails, and
// the next one is refused as "store full" instead of corrupting the row index
// (our reader then lost every row past 65,536).
TEST(LargeFolderAnsi, FolderStopsAtTheRowIndexLimit) {
  TempDir dir;
  const auto file = dir.path / "full.pst";
  constexpr std::size_t kLimit = 0x10000;
  store::NodeId folderNid;
  {
    PstStoreOptions options;
    options.ndb.layout = store::LayoutKind::Ansi;
    auto store = PstStore::create(file, options);
    const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
    folderNid = inbox.nid;
    MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, "s");
    for (std::size_t i = 0; i < kLimit; ++i) store->addMessage(inbox, m);
    EXPECT_THROW(store->addMessage(inbox, m), StoreFullError);
    // Other folders still take mails.
    const auto other = store->createFolder(store->ipmSubtree(), "Other", "IPF.Note");
    EXPECT_NO_THROW(store->addMessage(other, m));
    store->close();
  }
  store::StoreOpenOptions options;
  options.builder = store::IndexBuilder::BTree;
  store::StoreOpenError error{};
  const auto opened = store::openStore(file, options, error);
  ASSERT_TRUE(opened);
  const auto* node = opened->index->nodeTree().find(folderNid.withType(store::disk::NidType::ContentsTable));
  ASSERT_TRUE(node);
  const auto table = opened->heaps->readTable(*node);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows.size(), kLimit);
  EXPECT_EQ(std::set<std::uint32_t>(table->rowIds.begin(), table->rowIds.end()).size(), kLimit);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LargeFolder,
                         ::testing::Values(store::LayoutKind::Unicode, store::LayoutKind::Ansi,
                                           store::LayoutKind::Unicode4k),
                         [](const auto& info) {
                           std::string n(store::layoutName(info.param));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
}  // namespace qm::mailstore::pst
