// Opening a closed store to add to it: every layout, stores of ours and real
// ones, what a run that never closes leaves behind, and the files that must
// be refused.  Contents are read back with the store readers (both index
// builders), the structural checker and, when installed, pffinfo.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "base/crc.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "mailstore/pst/store_geometry.h"
#include "ndb_params.h"
#include "pst_checker.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/header.h"
#include "store/ndb/disk/internal_block.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/store_file.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::mailstore::pst {
namespace {

using namespace store::disk;  // NOLINT(google-build-using-namespace)

namespace fs = std::filesystem;
using ::qm::test::run;
using test::checkPst;

struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-ndbopen") {}
};

bool pffinfoReads(const fs::path& file) {
  return !test::haveTool("pffinfo") || run("pffinfo '" + file.string() + "'") == 0;
}

// What pffexport makes of a store: relative path -> contents.  Empty when
// pffexport is not installed, nullopt when it fails on the store (with
// `partial`: when it exports nothing; it reports items of several real
// stores as failed and exports the rest).
using Exported = std::map<std::string, Bytes>;
std::optional<Exported> exported(const fs::path& store, const std::string& name, bool partial = false) {
  Exported out;
  if (!test::haveTool("pffexport")) return out;
  const fs::path dir = store.parent_path();
  const fs::path top = dir / (name + ".export");
  fs::remove_all(top);
  const int status =
      run("cd '" + dir.string() + "' && pffexport -m all -t '" + name + "' '" + store.filename().string() + "'");
  if ((status != 0 && !partial) || !fs::exists(top)) return std::nullopt;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (e.is_regular_file()) out[fs::relative(e.path(), top).string()] = test::readWholeFile(e.path());
  fs::remove_all(top);
  return out;
}

Bytes makeData(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = seed % 2 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>("opened store "[(i + seed) % 13]);
  return out;
}

// What a node holds, as the readers give it back.
struct NodeContent {
  NodeId parent;
  Bytes data;
  bool complete = true;
  std::vector<std::pair<NodeId, Bytes>> subnodes;  // the whole subnode tree, depth first
  friend bool operator==(const NodeContent&, const NodeContent&) = default;
};
using Contents = std::map<NodeId, NodeContent>;

Contents readContents(const store::StoreFile& file, const store::StoreIndex& index) {
  store::NodeReader reader(file, index);
  Contents out;
  for (const auto& n : index.nodeTree().nodes) {
    if (!n.firstVersion) continue;
    NodeContent c;
    c.parent = n.parentNid;
    auto d = reader.readNodeData(n);
    c.data = std::move(d.bytes);
    c.complete = d.complete;
    if (n.subnodes)
      for (const auto& s : reader.readSubnodeTree(*n.subnodes))
        c.subnodes.emplace_back(s.id, reader.readSubnodeData(s).bytes);
    out[n.nid] = std::move(c);
  }
  return out;
}

Contents readContents(const fs::path& path, store::IndexBuilder builder) {
  store::StoreOpenOptions options;
  options.builder = builder;
  store::StoreOpenError error{};
  const auto opened = store::openStore(path, options, error);
  if (!opened) {
    ADD_FAILURE() << path << " does not open: " << static_cast<int>(error);
    return {};
  }
  return readContents(*opened->file, *opened->index);
}

// Every node of `want` is in `have` with the same contents.
void expectContains(const Contents& have, const Contents& want, const char* what) {
  for (const auto& [nid, content] : want) {
    const auto it = have.find(nid);
    ASSERT_NE(it, have.end()) << what << ": node " << nid << " is missing";
    EXPECT_TRUE(it->second == content) << what << ": node " << nid << " differs: " << it->second.data.size()
                                       << " bytes, " << it->second.subnodes.size() << " subnodes, complete "
                                       << it->second.complete << "; want " << content.data.size() << ", "
                                       << content.subnodes.size();
  }
}

MessageData mail(const std::string& subject, std::size_t attachmentSize = 0, std::size_t bodySize = 0) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagBody, "Body of " + subject + std::string(bodySize, 'b'));
  if (attachmentSize) {
    AttachmentData a;
    a.properties.setString(tags::PidTagAttachLongFilename, "a.bin");
    a.data = makeData(attachmentSize, 5);
    m.attachments.push_back(std::move(a));
  }
  return m;
}

class NdbOpenTest : public testing::TestWithParam<NdbParams> {
 protected:
  // A small message store of ours, closed: folders, mails, one attachment
  // large enough for a data tree, one long body.
  fs::path makeStore(const std::string& name, int mails = 30) {
    const auto path = m_dir / name;
    PstStoreOptions o;
    o.ndb.layout = GetParam().layout;
    o.ndb.encoding = GetParam().encoding;
    o.ndb.ost = GetParam().ost;
    auto s = PstStore::create(path, o);
    const auto inbox = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note");
    s->addMessage(inbox, mail("big", 100'000));
    s->addMessage(inbox, mail("long", 0, 30'000));
    for (int i = 0; i < mails; ++i) s->addMessage(inbox, mail("mail " + std::to_string(i)));
    s->close();
    return path;
  }
  TempDir m_dir;
};

TEST_P(NdbOpenTest, AddsToAClosedStore) {
  const auto path = makeStore("store.pst");
  const Contents before = readContents(path, store::IndexBuilder::BTree);
  const Contents sweptBefore = readContents(path, store::IndexBuilder::Sweep);
  const auto exportedBefore = exported(path, "before");
  ASSERT_TRUE(exportedBefore);
  ASSERT_GT(before.size(), 20u);
  const auto headerBefore = decodeStoreHeader(test::readWholeFile(path), store::Layout::of(GetParam().layout));

  auto w = NdbWriter::open(path);
  EXPECT_EQ(w->layout().kind, GetParam().layout);
  // Nodes of every shape: small, one block, a data tree of data trees, with
  // a subnode tree (nested), enough of them for new B-tree levels.
  Contents added;
  for (std::uint32_t i = 0; i < 400; ++i) {
    const auto nid = w->allocateNid(NidType::Internal);
    EXPECT_FALSE(before.count(nid)) << "a node id handed out again";
    Bytes data = makeData(100 + (i * 53) % 5000, i);
    w->putNode(nid, w->writeData(data), {}, kRootFolderNid);
    added[nid] = {kRootFolderNid, std::move(data), true, {}};
  }
  const StoreGeometry& g = StoreGeometry::of(w->layout());
  // (Three blocks past a whole XBLOCK: the sweep does not find blocks of
  // only a few bytes, such as an XBLOCK of one entry in the ANSI layout.)
  const Bytes huge = makeData(w->maxBlockData() * (g.xblockEntries + 2) + 100, 8);
  const Bytes inner = makeData(300, 9), outer = makeData(700, 10);
  const NodeId innerNid{0x3F}, outerNid{0x5F};
  const BlockId nested = w->writeSubnodes({{innerNid, w->writeData(inner), {}}});
  const BlockId tree = w->writeSubnodes({{outerNid, w->writeData(outer), nested}});
  const auto hugeNid = w->allocateNid(NidType::Internal);
  w->putNode(hugeNid, w->writeData(huge), tree, kRootFolderNid);
  added[hugeNid] = {kRootFolderNid, huge, true, {{outerNid, outer}, {innerNid, inner}}};

  // An old node rewritten with the same contents: its old blocks are given
  // up (not reused while the old file still names them) and the store still
  // reads the same.
  const auto biggest = std::max_element(before.begin(), before.end(), [](const auto& a, const auto& b) {
    return a.second.data.size() < b.second.data.size();
  });
  const auto old = w->findNode(biggest->first);
  ASSERT_TRUE(old);
  w->putNode(biggest->first, w->writeData(biggest->second.data), old->subnodeBid, old->parentNid);
  EXPECT_NE(w->findNode(biggest->first)->dataBid, old->dataBid);

  // The view while writing sees old and new alike.
  {
    const auto view = w->snapshot();
    std::error_code ec;
    const auto file = store::StoreFile::open(path, ec);
    ASSERT_TRUE(file);
    const Contents now = readContents(*file, *view);
    expectContains(now, before, "snapshot, old nodes");
    expectContains(now, added, "snapshot, new nodes");
  }
  w->close();

  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
  const Bytes file = test::readWholeFile(path);
  const auto header = decodeStoreHeader(file, w->layout());
  ASSERT_TRUE(header && headerBefore);
  EXPECT_EQ(header->wMagicClient, headerBefore->wMagicClient);
  EXPECT_EQ(header->bCryptMethod, headerBefore->bCryptMethod);
  EXPECT_EQ(header->dwUnique, headerBefore->dwUnique);
  EXPECT_EQ(header->wVerClient, headerBefore->wVerClient);
  EXPECT_GT(header->bidNextB, headerBefore->bidNextB);
  // The sweep leaves out nodes without data and blocks of a few bytes: it
  // must find what it found before.
  expectContains(readContents(path, store::IndexBuilder::BTree), before, "old nodes");
  expectContains(readContents(path, store::IndexBuilder::BTree), added, "new nodes");
  expectContains(readContents(path, store::IndexBuilder::Sweep), sweptBefore, "old nodes, sweep");
  expectContains(readContents(path, store::IndexBuilder::Sweep), added, "new nodes, sweep");
  EXPECT_TRUE(pffinfoReads(path));
  EXPECT_TRUE(exported(path, "after") == exportedBefore) << "pffexport sees other items";
}

TEST_P(NdbOpenTest, UnchangedStoreReadsTheSameAfterManySessions) {
  const auto path = makeStore("same.pst");
  const Contents before = readContents(path, store::IndexBuilder::BTree);
  std::uint64_t size = 0;
  // Each session writes new trees and frees the old ones: enough sessions to
  // fill an AMap range many times over if the freed space were not used again.
  for (int session = 0; session < 40; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    NdbWriter::open(path)->close();
    if (session % 13 == 0) {
      const auto report = checkPst(path);
      EXPECT_TRUE(report.ok()) << report.text();
      EXPECT_EQ(readContents(path, store::IndexBuilder::BTree), before);
    }
    if (session > 0) EXPECT_EQ(fs::file_size(path), size);
    size = fs::file_size(path);
  }
  EXPECT_TRUE(pffinfoReads(path));
}

// A run that never closes leaves the store as it was before it opened it,
// byte for byte and at its old length.
TEST_P(NdbOpenTest, RunWithoutCloseLeavesTheOldStore) {
  const auto path = makeStore("crash.pst");
  const Bytes original = test::readWholeFile(path);
  const Contents before = readContents(path, store::IndexBuilder::BTree);
  {
    auto w = NdbWriter::open(path);
    for (std::uint32_t i = 0; i < 300; ++i)
      w->putNode(w->allocateNid(NidType::Internal), w->writeData(makeData(3000 + i, i)), {}, {});
    // Old nodes replaced and removed, old blocks released.
    auto it = before.begin();
    for (int i = 0; i < 5; ++i, ++it) {
      const auto old = w->findNode(it->first);
      w->putNode(it->first, w->writeData(makeData(100, 77)), {}, {});
      if (old->dataBid) w->releaseBlock(old->dataBid);
    }
    for (int i = 0; i < 5; ++i, ++it) w->removeNode(it->first);
    w->snapshot();  // everything so far reaches the file
    EXPECT_FALSE(test::readWholeFile(path) == original) << "nothing was written";
  }
  EXPECT_TRUE(test::readWholeFile(path) == original) << "the file changed";
  // And it opens again.
  auto w = NdbWriter::open(path);
  w->putNode(w->allocateNid(NidType::Internal), w->writeData(makeData(100, 1)), {}, {});
  w->close();
  EXPECT_TRUE(checkPst(path).ok()) << checkPst(path).text();
  expectContains(readContents(path, store::IndexBuilder::BTree), before, "after the second run");
}

// One run over an opened store: new nodes of many sizes, an old message
// rewritten, one removed.  `faults` are set before anything is written.
struct AppendRun {
  Contents added;
  NodeId replaced, removed;
};
AppendRun appendTo(NdbWriter& w, const Contents& before, const NdbDamage& faults) {
  w.setDamage(faults);
  AppendRun r;
  for (std::uint32_t i = 0; i < 120; ++i) {
    const auto nid = w.allocateNid(NidType::Internal);
    Bytes data = makeData(200 + (i * 997) % 20000, i);
    w.putNode(nid, w.writeData(data), {}, kRootFolderNid);
    r.added[nid] = {kRootFolderNid, std::move(data), true, {}};
  }
  // Two of the old messages: the last one rewritten, the one before it removed.
  std::vector<NodeId> messages;
  for (const auto& [nid, c] : before)
    if (nid.type() == NidType::NormalMessage) messages.push_back(nid);
  r.replaced = messages.at(messages.size() - 1);
  r.removed = messages.at(messages.size() - 2);
  const auto old = w.findNode(r.replaced);
  Bytes data = makeData(5000, 99);
  w.putNode(r.replaced, w.writeData(data), {}, old->parentNid);
  r.added[r.replaced] = {old->parentNid, std::move(data), true, {}};
  w.removeNode(r.removed);
  return r;
}

// The contents `before` with a run's changes made.
Contents afterRun(Contents before, const AppendRun& r) {
  before.erase(r.removed);
  for (const auto& [nid, c] : r.added) before[nid] = c;
  return before;
}

// What a run cut off at any point leaves: the old store, or (cut off after
// the commit) the new one.  Either opens for writing again (maps marked not
// valid are rebuilt) and then checks clean with its contents kept.
enum class Outcome { Old, New };
Outcome expectOldOrNew(const fs::path& path, const Contents& before, const Contents& after) {
  const Contents now = readContents(path, store::IndexBuilder::BTree);
  const Outcome outcome = now == before ? Outcome::Old : Outcome::New;
  if (outcome == Outcome::New) EXPECT_TRUE(now == after) << "neither the old store nor the new one";
  try {
    auto w = NdbWriter::open(path);
    w->close();
  } catch (const PstError& e) {
    ADD_FAILURE() << "does not open again: " << e.what();
  }
  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
  EXPECT_TRUE(readContents(path, store::IndexBuilder::BTree) == now);
  return outcome;
}

// A whole run into a copy of `base` at `path` (removed after): how many
// file operations it takes, and what the store then holds.
struct ReferenceRun {
  std::uint64_t steps = 0;
  Contents after;
};
ReferenceRun referenceRun(const fs::path& base, const fs::path& path, const Contents& before) {
  fs::copy_file(base, path);
  auto w = NdbWriter::open(path);
  const auto r = appendTo(*w, before, {});
  w->close();
  ReferenceRun out{w->fileSteps(), afterRun(before, r)};
  fs::remove(path);
  return out;
}

// A failure at any file operation of a run (a write, a flush, a change of
// size: the disk failing from there on) puts the store back byte for byte
// when it comes before the commit; after it the store holds the new items.
TEST_P(NdbOpenTest, FailureAtEachStepLeavesTheOldStoreOrTheNewOne) {
  const auto base = makeStore("base.pst");
  const Bytes original = test::readWholeFile(base);
  const Contents before = readContents(base, store::IndexBuilder::BTree);
  const auto path = m_dir / "step.pst";
  const auto [steps, after] = referenceRun(base, path, before);
  ASSERT_GT(steps, 5u);
  int old = 0, added = 0;
  for (std::uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("failing step " + std::to_string(step));
    fs::copy_file(base, path);
    NdbDamage faults;
    faults.failAtStep = step;
    bool committed = false;
    try {
      auto w = NdbWriter::open(path);
      try {
        appendTo(*w, before, faults);
        w->close();
        ADD_FAILURE() << "the run went through";
      } catch (const PstError&) {
        committed = w->committed();
      }
    } catch (const PstError& e) {
      ADD_FAILURE() << e.what();
    }
    if (!committed) {
      EXPECT_TRUE(test::readWholeFile(path) == original) << "the old store changed";
      ++old;
    } else {
      EXPECT_EQ(expectOldOrNew(path, before, after), Outcome::New);
      ++added;
    }
    fs::remove(path);
  }
  EXPECT_GT(old, 0);
  EXPECT_GT(added, 0);
}

// A process killed at any file operation of a run leaves a store that
// reads as the old one or the new one, and takes the next run.  (A process
// per step: two layouts, one with a density list and one with header and
// map pages of 4 KB.)
class NdbKillTest : public NdbOpenTest {};
TEST_P(NdbKillTest, KillAtEachStepLeavesTheOldStoreOrTheNewOne) {
  const auto base = makeStore("base.pst");
  const Contents before = readContents(base, store::IndexBuilder::BTree);
  const auto path = m_dir / "kill.pst";
  const auto [steps, after] = referenceRun(base, path, before);
  int old = 0, added = 0;
  for (std::uint64_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    fs::copy_file(base, path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        auto w = NdbWriter::open(path);
        NdbDamage faults;
        faults.killAtStep = step;
        appendTo(*w, before, faults);
        w->close();
      } catch (...) {
      }
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    (expectOldOrNew(path, before, after) == Outcome::Old ? old : added) += 1;
    fs::remove(path);
  }
  EXPECT_GT(old, 0);
  EXPECT_GT(added, 0);
}

// A store whose header marks its maps as not valid (what a writer cut off
// leaves), with its free space holding stray bytes: the maps are rebuilt
// from the B-trees, the store takes new nodes, and closes with valid maps.
TEST_P(NdbOpenTest, MapsMarkedNotValidAreRebuilt) {
  const auto path = makeStore("invalid.pst");
  const Contents before = readContents(path, store::IndexBuilder::BTree);
  const auto& layout = store::Layout::of(GetParam().layout);
  Bytes file = test::readWholeFile(path);
  EXPECT_GT(test::spoilMaps(file, 16), 0u);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(readContents(path, store::IndexBuilder::BTree) == before);

  auto w = NdbWriter::open(path);
  const auto r = appendTo(*w, before, {});
  w->close();
  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
  EXPECT_EQ(decodeStoreHeader(test::readWholeFile(path), layout)->root.fAMapValid, kAMapValid2);
  EXPECT_TRUE(readContents(path, store::IndexBuilder::BTree) == afterRun(before, r));
  EXPECT_TRUE(pffinfoReads(path));
}

INSTANTIATE_TEST_SUITE_P(Layouts, NdbOpenTest,
                         testing::Values(NdbParams{store::LayoutKind::Ansi, store::Encoding::Permute, false},
                                         NdbParams{store::LayoutKind::Unicode, store::Encoding::Cyclic, false},
                                         NdbParams{store::LayoutKind::Unicode, store::Encoding::None, true},
                                         NdbParams{store::LayoutKind::Unicode4k, store::Encoding::None, true},
                                         NdbParams{store::LayoutKind::Unicode4k, store::Encoding::Permute, true}),
                         paramName);

INSTANTIATE_TEST_SUITE_P(Layouts, NdbKillTest,
                         testing::Values(NdbParams{store::LayoutKind::Unicode, store::Encoding::Cyclic, false},
                                         NdbParams{store::LayoutKind::Unicode4k, store::Encoding::Permute, true}),
                         paramName);

// Removing a node the opened file had frees its data tree and subnode tree
// down to the leaves, unless a tree block is damaged: then what lies below it
// is kept rather than trusted.
TEST(NdbOpenFree, RemovedOldNodeGivesBackItsTrees) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged XBLOCK" : "intact");
    TempDir dir;
    const auto path = dir / "s.pst";
    NodeId node;
    BlockId xblock, subtree;
    {
      auto w = NdbWriter::create(path, {});
      xblock = w->writeData(makeData(3 * w->maxBlockData(), 1));
      subtree = w->writeSubnodes({{NodeId{0x3F}, w->writeData(makeData(2 * w->maxBlockData(), 2)), {}}});
      node = w->allocateNid(NidType::NormalMessage);
      w->putNode(node, xblock, subtree, {});
      w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(makeData(500, 3)), {}, {});
      NdbDamage d;
      if (damaged) d.badCrcBlocks = {xblock};
      w->setDamage(d);
      w->close();
    }
    const auto view = test::PstView::open(test::readWholeFile(path));
    ASSERT_TRUE(view);
    const auto x = decodeDataTreeBlock(*view->storedBlock(xblock), view->layout());
    ASSERT_TRUE(x);
    const auto sub = view->readSubnodes(subtree);
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->size(), 1u);
    const auto subData = decodeDataTreeBlock(*view->storedBlock(sub->front().bidData), view->layout());
    ASSERT_TRUE(subData);
    const std::uint64_t freeBefore = view->header().root.cbAMapFree;

    auto w = NdbWriter::open(path);
    w->removeNode(node);
    w->close();
    const auto after = test::PstView::open(test::readWholeFile(path));
    ASSERT_TRUE(after);
    const auto& blocks = after->blocks();
    EXPECT_FALSE(blocks.count(xblock));
    EXPECT_FALSE(blocks.count(subtree));
    EXPECT_FALSE(blocks.count(sub->front().bidData));
    for (auto bid : subData->rgbid) EXPECT_FALSE(blocks.count(bid));
    for (auto bid : x->rgbid) EXPECT_EQ(blocks.count(bid), damaged ? 1u : 0u);
    EXPECT_GT(after->header().root.cbAMapFree, freeBefore);
    if (!damaged) {
      const auto report = checkPst(path);
      EXPECT_TRUE(report.ok()) << report.text();
    }
  }
}

// Writes `bytes` at `offset` of a file.
void patch(const fs::path& path, std::uint64_t offset, const Bytes& bytes) {
  Bytes file = test::readWholeFile(path);
  ASSERT_LE(offset + bytes.size(), file.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Rewrites the header through `edit` with its CRCs made right again.
void editHeader(const fs::path& path, const std::function<void(StoreHeader&)>& edit,
                const store::Layout& layout = store::Layout::unicode()) {
  auto h = decodeStoreHeader(test::readWholeFile(path), layout);
  ASSERT_TRUE(h);
  edit(*h);
  patch(path, 0, encodeStoreHeader(*h, layout));
}

TEST(NdbOpenRefuses, FilesThatAreNoCleanStore) {
  TempDir dir;
  // A closed Unicode store with a node tree of several levels.
  const auto makeGood = [&](const std::string& name, const NdbDamage& damage = {}) {
    const auto path = dir / name;
    NdbOptions o;
    o.unique = 5;
    auto w = NdbWriter::create(path, o);
    for (std::uint32_t i = 0; i < 400; ++i)
      w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(makeData(100, i)), {}, kRootFolderNid);
    w->setDamage(damage);
    w->close();
    return path;
  };
  const auto header = [](const fs::path& p) {
    return *decodeStoreHeader(test::readWholeFile(p), store::Layout::unicode());
  };
  struct Row {
    const char* name;
    std::function<fs::path()> make;
  };
  const std::vector<Row> rows{
      {"missing file", [&] { return dir / "none.pst"; }},
      {"empty file",
       [&] {
         std::ofstream(dir / "empty.pst");
         return dir / "empty.pst";
       }},
      {"text file",
       [&] {
         std::ofstream(dir / "text.pst") << std::string(4096, 'x');
         return dir / "text.pst";
       }},
      {"never closed",
       [&] {
         auto w = NdbWriter::create(dir / "open.pst", {});
         w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(makeData(100, 1)), {}, {});
         return dir / "open.pst";
       }},
      {"header CRC",
       [&] {
         NdbDamage d;
         d.badHeaderCrc = true;
         return makeGood("crc.pst", d);
       }},
      {"truncated",
       [&] {
         NdbDamage d;
         d.truncateTo = 0x4400 + 0x4000;
         return makeGood("cut.pst", d);
       }},
      {"node leaf cEnt",
       [&] {
         NdbDamage d;
         d.brokenNodeLeafPage = true;
         return makeGood("leaf.pst", d);
       }},
      {"block tree root",
       [&] {
         NdbDamage d;
         d.brokenBlockTreeRoot = true;
         return makeGood("root.pst", d);
       }},
      {"root past the end",
       [&] {
         const auto p = makeGood("far.pst");
         editHeader(p, [](StoreHeader& h) { h.root.nodeBTree.offset = h.root.ibFileEof; });
         return p;
       }},
      {"unknown encoding",
       [&] {
         const auto p = makeGood("crypt.pst");
         editHeader(p, [](StoreHeader& h) { h.bCryptMethod = 0x10; });
         return p;
       }},
      {"AMap fields",
       [&] {
         const auto p = makeGood("last.pst");
         editHeader(p, [](StoreHeader& h) { h.root.ibAMapLast = ByteIndex{h.root.ibAMapLast.value() + 64}; });
         return p;
       }},
      {"tree that loops",
       [&] {
         // The root (a branch page) names itself as its first child, with
         // the page id and a valid CRC: only the walk can notice.
         const auto p = makeGood("loop.pst");
         const auto& layout = store::Layout::unicode();
         const auto root = header(p).root.nodeBTree;
         const Bytes file = test::readWholeFile(p);
         auto page = decodeBTreePage(ByteView(file).subspan(root.offset.value(), layout.pageSize), layout);
         EXPECT_GT(page->cLevel, 0);
         page->branches[0].bid = root.id;
         page->branches[0].ib = root.offset;
         patch(p, root.offset.value(), encodeBTreePage(*page, PageType::NodeBTree, root.id, root.offset, layout));
         return p;
       }},
      {"block outside the file",
       [&] {
         const auto p = makeGood("block.pst");
         const auto& layout = store::Layout::unicode();
         const auto root = header(p).root.blockBTree;
         const Bytes file = test::readWholeFile(p);
         auto page = decodeBTreePage(ByteView(file).subspan(root.offset.value(), layout.pageSize), layout);
         EXPECT_EQ(page->cLevel, 1);
         const auto leafAt = page->branches.back();
         auto leaf = decodeBTreePage(ByteView(file).subspan(leafAt.ib.value(), layout.pageSize), layout);
         leaf->blocks.back().ib = ByteIndex{file.size() - 64};
         patch(p, leafAt.ib.value(), encodeBTreePage(*leaf, PageType::BlockBTree, leafAt.bid, leafAt.ib, layout));
         return p;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = row.make();
    const Bytes before = fs::exists(path) ? test::readWholeFile(path) : Bytes{};
    EXPECT_THROW(NdbWriter::open(path), PstError);
    if (fs::exists(path)) EXPECT_EQ(test::readWholeFile(path), before) << "a refused file was changed";
  }
}

TEST(NdbOpenRefuses, ASecondWriterOnTheSameFile) {
  TempDir dir;
  NdbWriter::create(dir / "s.pst", {})->close();
  auto first = NdbWriter::open(dir / "s.pst");
  EXPECT_THROW(NdbWriter::open(dir / "s.pst"), PstInUseError);
  first->close();
  EXPECT_NO_THROW(NdbWriter::open(dir / "s.pst")->close());
}

// Counters near the top of what an ANSI store's 32-bit ids hold: writing
// stops with an error instead of wrapping ids around, and the store closes.
// A refusal says what it concerns: the system error and file, or the page.
TEST(NdbOpenRefuses, FailuresCarryTheirValues) {
  TempDir dir;
  try {
    NdbWriter::open(dir / "none.pst");
    ADD_FAILURE() << "a missing file opened";
  } catch (const MailStoreError& e) {
    const auto* pst = dynamic_cast<const PstError*>(&e);
    ASSERT_TRUE(pst);
    EXPECT_EQ(pst->errorNumber(), ENOENT);
    EXPECT_EQ(pst->path(), dir / "none.pst");
  }

  const auto path = dir / "s.pst";
  NdbWriter::create(path, {})->close();
  const auto root = decodeStoreHeader(test::readWholeFile(path), store::Layout::unicode())->root.nodeBTree;
  Bytes page = test::readWholeFile(path);
  page.assign(page.begin() + static_cast<std::ptrdiff_t>(root.offset.value()),
              page.begin() + static_cast<std::ptrdiff_t>(root.offset.value() + 512));
  page[0] ^= 0xFF;  // the page no longer matches its CRC
  patch(path, root.offset.value(), page);
  try {
    NdbWriter::open(path);
    ADD_FAILURE() << "a page with a wrong CRC was accepted";
  } catch (const PstError& e) {
    EXPECT_EQ(e.values().offset, root.offset);
    EXPECT_EQ(e.values().blockId, root.id);
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(e.errorNumber(), 0);
  }
}

TEST(NdbOpenLimits, BlockIdsOfAnAnsiStoreRunOut) {
  TempDir dir;
  const auto path = dir / "ids.pst";
  NdbOptions o;
  o.layout = store::LayoutKind::Ansi;
  {
    auto w = NdbWriter::create(path, o);
    w->putNode(w->allocateNid(NidType::NormalMessage), w->writeData(makeData(100, 1)), {}, {});
    w->close();
  }
  editHeader(
      path, [](StoreHeader& h) { h.bidNextB = BlockId{0xFFFFFFF0u}; }, store::Layout::ansi());
  auto w = NdbWriter::open(path);
  BlockId last;
  EXPECT_THROW(for (;;) last = w->writeData(makeData(100, 2)), PstError);
  EXPECT_GE(last, BlockId{0xFFFFFFF0u});
  EXPECT_LE(last, BlockId{0xFFFFFFFFu});
  w->putNode(w->allocateNid(NidType::NormalMessage), last, {}, {});
  w->close();
  const auto report = checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();
}

// Real stores, copied to a temporary folder: each opens (those whose maps are
// marked not valid too), takes a new node, closes, and still reads as before.
TEST(NdbOpenReal, RealStoresTakeANewNode) {
  std::vector<fs::path> files;
  for (const char* sub : {"pst-ansi", "pst-unicode", "ost"})
    for (auto& f : test::fixtureFiles(sub)) files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no real stores under " << test::fixturesDir();
  TempDir dir;
  for (const auto& original : files) {
    SCOPED_TRACE(original.filename().string());
    const auto path = dir / original.filename().string();
    fs::copy_file(original, path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const Bytes bytes = test::readWholeFile(path);
    const auto& layout = bytes[10] == 14 || bytes[10] == 15 ? store::Layout::ansi() : store::Layout::unicode();
    const Contents before = readContents(path, store::IndexBuilder::BTree);
    const auto exportedBefore = exported(path, "before", true);
    auto w = NdbWriter::open(path);
    const Bytes data = makeData(20000, 3);
    const auto nid = w->allocateNid(NidType::Internal);
    EXPECT_FALSE(before.count(nid));
    w->putNode(nid, w->writeData(data), {}, {});
    w->close();
    const auto report = checkPst(path);
    EXPECT_TRUE(report.ok()) << report.text();
    const Contents after = readContents(path, store::IndexBuilder::BTree);
    expectContains(after, before, "old nodes");
    ASSERT_TRUE(after.count(nid));
    EXPECT_EQ(after.at(nid).data, data);
    EXPECT_TRUE(pffinfoReads(path));
    if (exportedBefore) {
      EXPECT_FALSE(exportedBefore->empty() && test::haveTool("pffexport"));
      EXPECT_TRUE(exported(path, "after", true) == exportedBefore) << "pffexport sees other items";
    }
  }
}

}  // namespace
}  // namespace qm::mailstore::pst
