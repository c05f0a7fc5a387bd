// Whole stores written to disk and read by the independent readers (pff-tools
// and readpst, run as programs when installed), and the node set of a new
// store compared with real new stores.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ltp_test_reader.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "nbt_walk.h"
#include "pst_checker.h"
#include "sample_messages.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/store_file.h"
#include "store/ndb/sweep_index.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::mailstore::pst {
namespace {

namespace fs = std::filesystem;
using ::qm::test::pattern;
using ::qm::test::quoted;
using ::qm::test::run;

// Each test gets a fresh temporary directory with the "qm-pst" prefix.
struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-pst") {}
};

MessageData mail(const std::string& subject) { return sampleMail(subject, "IPM.Note", "Sender"); }
// Every attachment here sets its display name too, since sampleFile is passed true.
AttachmentData fileAttachment(const std::string& name, Bytes data) {
  return sampleFile(name, std::move(data), /*displayName=*/true);
}

// Expected: folder path below the IPM subtree -> item count; attachment
// file name -> bytes.
struct Written {
  std::map<std::string, std::size_t> counts;
  std::map<std::string, Bytes> attachments;
};

// Writes a store that the folder-count and attachment checks below expect. Inbox holds two
// messages and a Sub folder with 150, Calendar holds one appointment, and the three attachment
// payloads sit at depths zero and two. The returned Written lists exactly what was written, so
// callers compare against it instead of repeating the numbers.
Written writeSampleStore(const fs::path& path, store::LayoutKind kind) {
  PstStoreOptions options;
  options.ndb.layout = kind;
  auto store = PstStore::create(path, options);
  Written w;
  const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
  const auto sub = store->createFolder(inbox, "Sub", "IPF.Note");
  const auto calendar = store->createFolder(store->ipmSubtree(), "Calendar", "IPF.Appointment");

  MessageData withFile = mail("with file");
  w.attachments["big.bin"] = pattern(300000, 7);  // a data tree of many blocks
  withFile.attachments.push_back(fileAttachment("big.bin", w.attachments["big.bin"]));
  w.attachments["small.txt"] = Bytes{'s', 'm', 'a', 'l', 'l'};
  withFile.attachments.push_back(fileAttachment("small.txt", w.attachments["small.txt"]));
  store->addMessage(inbox, withFile);

  // Each MessageData is copied into its attachment by make_unique, so inner must be finished
  // before innerAttachment is made, and middle before middleAttachment. Reversing either order
  // would drop the deeper levels.
  MessageData outer = mail("outer");
  MessageData middle = mail("middle");
  MessageData inner = mail("inner");
  w.attachments["deep.dat"] = pattern(5000, 9);
  inner.attachments.push_back(fileAttachment("deep.dat", w.attachments["deep.dat"]));
  AttachmentData innerAttachment;
  innerAttachment.embedded = std::make_unique<MessageData>(inner);
  middle.attachments.push_back(innerAttachment);
  AttachmentData middleAttachment;
  middleAttachment.embedded = std::make_unique<MessageData>(middle);
  outer.attachments.push_back(middleAttachment);
  store->addMessage(inbox, outer);

  // 150 messages make Sub's contents table large enough that its rows span several blocks, which
  // the read-back test relies on.
  for (int i = 0; i < 150; ++i) store->addMessage(sub, mail("bulk " + std::to_string(i)));
  MessageData appointment = mail("meeting");
  appointment.properties.setString(tags::PidTagMessageClass, "IPM.Appointment");
  constexpr std::uint64_t kStart = 132500000000000000ull;
  // The appointment's start and end times are named properties, with the end a fixed amount after
  // the start.
  appointment.properties.set(NamedProperty{psets::appointment(), 0x820D, {}}, PropValue::time({kStart}));
  appointment.properties.set(NamedProperty{psets::appointment(), 0x820E, {}},
                             PropValue::time({kStart + 36000000000ull}));
  appointment.properties.set(NamedProperty{psets::appointment(), 0x8208, {}}, PropValue::string("Room 1"));
  store->addMessage(calendar, appointment);
  store->close();
  // Inbox counts 2 because the embedded middle and inner messages are attachments, not folder
  // items. Deleted Items is created by the store and stays empty.
  w.counts = {{"Inbox", 2}, {"Inbox/Sub", 150}, {"Calendar", 1}, {"Deleted Items", 0}};
  return w;
}

// Finds every file named `name` (or ending in "_name" / "-name") under `root`.
std::vector<fs::path> findFiles(const fs::path& root, const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const auto f = e.path().filename().string();
    // A suffix only matches after "_" or "-", so "1_big.bin" matches while "xbig.bin" does not. An
    // exact name matches too.
    if (f == name || (f.size() > name.size() && f.ends_with(name) &&
                      (f[f.size() - name.size() - 1] == '_' || f[f.size() - name.size() - 1] == '-')))
      out.push_back(e.path());
  }
  return out;
}

class PstStoreReaders : public ::testing::TestWithParam<store::LayoutKind> {};

TEST_P(PstStoreReaders, PffExportReadsEveryFolderItemAndAttachment) {
  // External readers are optional, so a missing tool skips the test instead of failing it.
  if (!qm::test::haveTool("pffexport")) GTEST_SKIP() << "pffexport (pff-tools) not installed";
  TempDir dir;
  const auto file = dir.path / "store.pst";
  const Written w = writeSampleStore(file, GetParam());
  ASSERT_EQ(run("pffinfo " + quoted(file)), 0);
  // Running from the temp directory makes pffexport place its "out.export" tree there.
  ASSERT_EQ(run("cd " + quoted(dir.path) + " && pffexport -m all -t out store.pst"), 0);
  const fs::path top = dir.path / "out.export" / "Top of Personal Folders";
  for (const auto& [folder, count] : w.counts) {
    std::size_t items = 0;
    // Only subdirectories whose name ends in a digit count as items. Subfolders are named after
    // the folder, so "Sub" (ending in 'b') is left out of Inbox's count.
    for (const auto& e : fs::directory_iterator(top / folder))
      if (e.is_directory() && std::isdigit(static_cast<unsigned char>(e.path().filename().string().back()))) ++items;
    EXPECT_EQ(items, count) << folder;
  }
  // Each payload must appear exactly once in the export, including deep.dat inside two levels of
  // embedded messages.
  for (const auto& [name, bytes] : w.attachments) {
    const auto found = findFiles(dir.path / "out.export", name);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(test::readWholeFile(found[0]), bytes) << name;
  }
}

TEST_P(PstStoreReaders, ReadpstReadsEveryFolderItemAndAttachment) {
  if (!qm::test::haveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) not installed";
  TempDir dir;
  const auto file = dir.path / "store.pst";
  const Written w = writeSampleStore(file, GetParam());
  fs::create_directory(dir.path / "out");
  ASSERT_EQ(run("readpst -j 0 -D -S -o " + quoted(dir.path / "out") + " " + quoted(file)), 0);
  const fs::path top = dir.path / "out" / "Personal Folders";
  for (const auto& [folder, count] : w.counts) {
    // An empty folder would make directory_iterator throw, since readpst creates no directory for
    // it.
    if (count == 0) continue;  // readpst makes no folder for an empty one
    std::size_t items = 0;
    for (const auto& e : fs::directory_iterator(top / folder)) {
      const auto n = e.path().filename().string();
      // Files whose names are all digits are counted as exported messages, and other files are
      // ignored.
      if (e.is_regular_file() && n.find_first_not_of("0123456789") == std::string::npos) ++items;
    }
    EXPECT_EQ(items, count) << folder;
  }
  // readpst writes the attachments of top-level messages as files.
  for (const std::string name : {"big.bin", "small.txt"}) {
    const auto found = findFiles(dir.path / "out", name);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(test::readWholeFile(found[0]), w.attachments.at(name)) << name;
  }
}

// Compares the node ids of a freshly created store with a reference file's, after removing what
// the reference's user content adds. It then checks the folder tree pffexport sees, when the tool
// is installed.
TEST_P(PstStoreReaders, NewStoreHasTheNodeSetOfRealNewStores) {
  const auto kind = GetParam();
  QM_REQUIRE_FIXTURE(reference, kind == store::LayoutKind::Ansi ? "pst-ansi/pstsdk__test_ansi.pst"
                                                                : "pst-unicode/pstsdk__test_unicode.pst");
  TempDir dir;
  const auto file = dir.path / "empty.pst";
  PstStoreOptions options;
  options.ndb.layout = kind;
  PstStore::create(file, options)->close();
  // The reference also holds one user folder (0x8082 and its tables) and
  // messages; the rest is what every new store carries.
  std::set<std::uint32_t> theirs;
  for (auto nid : test::storeNodeIds(test::readWholeFile(reference)))
    if ((nid & 0x1F) != 0x04 && (nid & ~0x1Fu) != 0x8080) theirs.insert(nid);
  // The sets must be equal, so an extra node in a new store fails as surely as a missing one.
  EXPECT_EQ(test::storeNodeIds(test::readWholeFile(file)), theirs);
  if (qm::test::haveTool("pffexport")) {
    ASSERT_EQ(run("cd " + quoted(dir.path) + " && pffexport -m all -t out empty.pst"), 0);
    std::set<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(dir.path / "out.export"))
      if (e.is_directory()) folders.insert(fs::relative(e.path(), dir.path / "out.export").string());
    EXPECT_EQ(folders, (std::set<std::string>{"Top of Personal Folders", "Top of Personal Folders/Deleted Items",
                                              "Search Root", "SPAM Search Folder 2"}));
  }
}

// Reads a written file back through one of three node-level readers (the
// structural checker's view, our B-tree index or our sweep index with the
// node reader) and the test LTP reader: folders, tables, messages,
// attachment bytes, embedded messages.
struct NodeRef {
  // bidData is the data block id of the node. bidSub is the subnode block id, where 0 means no
  // subnodes.
  std::uint64_t bidData = 0;
  std::uint64_t bidSub = 0;
  // Only top-level nodes have a parent. Subnode entries leave it at 0.
  std::uint32_t parent = 0;
};

// Gives the read-back test a single interface over three node-level readers, so the same
// assertions run against the checker's view, the B-tree index and the sweep index.
class NodeSource {
 public:
  virtual ~NodeSource() = default;
  virtual std::optional<NodeRef> node(std::uint32_t nid) const = 0;
  virtual std::optional<NodeRef> subnode(std::uint64_t bidSub, std::uint32_t nid) const = 0;
  virtual Bytes data(std::uint64_t bid) const = 0;
};

// Answers node and subnode lookups from test::PstView, the structural checker's own parse of the
// file.
class CheckerSource : public NodeSource {
 public:
  explicit CheckerSource(test::PstView view) : m_view(std::move(view)) {}
  std::optional<NodeRef> node(std::uint32_t nid) const override {
    auto it = m_view.nodes().find(store::disk::NodeId{nid});
    if (it == m_view.nodes().end()) return std::nullopt;
    return NodeRef{it->second.bidData.value(), it->second.bidSub.value(),
                   static_cast<std::uint32_t>(it->second.nidParent.value())};
  }
  std::optional<NodeRef> subnode(std::uint64_t bidSub, std::uint32_t nid) const override {
    // Block id 0 means the node has no subnodes, so there is nothing to read.
    if (!bidSub) return std::nullopt;
    // A subnode block that fails to read counts as empty, so the lookup returns nullopt instead of
    // throwing.
    for (const auto& e :
         m_view.readSubnodes(store::disk::BlockId{bidSub}).value_or(std::vector<store::disk::SubnodeLeafEntry>{}))
      if (static_cast<std::uint32_t>(e.nid.value()) == nid) return NodeRef{e.bidData.value(), e.bidSub.value(), 0};
    return std::nullopt;
  }
  // A missing or unreadable block gives empty bytes, which the LTP reader then rejects.
  Bytes data(std::uint64_t bid) const override { return m_view.readData(store::disk::BlockId{bid}).value_or(Bytes{}); }

 private:
  test::PstView m_view;
};

// Serves lookups through the production StoreFile, StoreIndex and NodeReader. m_reader is built
// from references to the file and index, which is why those members are declared before it: they
// must be initialised first and destroyed last.
class IndexSource : public NodeSource {
 public:
  IndexSource(std::unique_ptr<store::StoreFile> file, std::unique_ptr<store::StoreIndex> index)
      : m_file(std::move(file)), m_index(std::move(index)), m_reader(*m_file, *m_index) {}
  std::optional<NodeRef> node(std::uint32_t nid) const override {
    const auto* n = m_index->nodeTree().find(store::NodeId{nid});
    if (!n) return std::nullopt;
    return NodeRef{n->dataBid.value(), n->subnodeBid.value(), static_cast<std::uint32_t>(n->parentNid.value())};
  }
  std::optional<NodeRef> subnode(std::uint64_t bidSub, std::uint32_t nid) const override {
    // An unknown block id, including 0 for "no subnodes", gives nullopt.
    const auto block = m_index->findBlock(store::BlockId{bidSub});
    if (!block) return std::nullopt;
    for (const auto& e : m_reader.readSubnodes(*block))
      if (e.id.value() == nid) return NodeRef{e.data.id.value(), e.subnodes ? e.subnodes->id.value() : 0, 0};
    return std::nullopt;
  }
  Bytes data(std::uint64_t bid) const override {
    const auto block = m_index->findBlock(store::BlockId{bid});
    if (!block) return {};
    const auto d = m_reader.readData(*block);
    // An incomplete read is recorded as a failure, but the partial bytes are still returned so the
    // test can go on and report more.
    EXPECT_TRUE(d.complete);
    return d.bytes;
  }

 private:
  std::unique_ptr<store::StoreFile> m_file;
  std::unique_ptr<store::StoreIndex> m_index;
  store::NodeReader m_reader;
};

// The enumerator order must match the kReaders names in readBackName, which are indexed by the
// enum's value.
enum class Reader { Checker, BTree, Sweep };

// Builds the chosen source. The checker parses the whole file from memory, while the other two
// open it and build the index for the given layout. Any failure returns nullptr, which the caller
// asserts against.
std::unique_ptr<NodeSource> openSource(const fs::path& path, store::LayoutKind kind, Reader reader) {
  if (reader == Reader::Checker) {
    auto view = test::PstView::open(test::readWholeFile(path));
    return view ? std::make_unique<CheckerSource>(std::move(*view)) : nullptr;
  }
  std::error_code ec;
  auto file = store::StoreFile::open(path, ec);
  if (!file) return nullptr;
  auto index = reader == Reader::BTree ? store::loadBTreeIndex(*file, store::Layout::of(kind))
                                       : store::buildSweepIndex(*file, store::Layout::of(kind));
  if (!index) return nullptr;
  return std::make_unique<IndexSource>(std::move(file), std::move(index));
}

// Pairs a node source with the layout's block capacity and builds test LTP readers for nodes and
// subnodes.
struct FileView {
  const NodeSource& source;
  std::size_t capacity;

  test::LtpTestReader reader(const NodeRef& ref) const {
    // The callback captures this and the node's subnode block id. It resolves a subnode nid to its
    // data bytes, giving empty bytes when the nid is absent. The FileView must outlive any reader
    // it returns.
    return test::LtpTestReader(source.data(ref.bidData), capacity, [this, sub = ref.bidSub](std::uint32_t nid) {
      const auto e = source.subnode(sub, nid);
      return e ? source.data(e->bidData) : Bytes{};
    });
  }
  std::optional<NodeRef> subnodeEntry(std::uint64_t bidSub, std::uint32_t nid) const {
    return source.subnode(bidSub, nid);
  }
  // A missing node records a failure and then reads an empty NodeRef (block 0) rather than
  // aborting.
  test::LtpTestReader node(std::uint32_t nid) const {
    const auto n = source.node(nid);
    EXPECT_TRUE(n) << nid;
    return reader(n.value_or(NodeRef{}));
  }
};

// Narrows stored text the same way for both layouts: in Unicode files only the first byte of each
// two-byte unit is kept.
std::string text(const Bytes& b, bool unicode) {
  std::string s;
  for (std::size_t i = 0; i < b.size(); i += unicode ? 2 : 1) s.push_back(static_cast<char>(b[i]));
  return s;
}

class PstStoreReadBack : public ::testing::TestWithParam<std::tuple<store::LayoutKind, Reader>> {};

TEST_P(PstStoreReadBack, FoldersMessagesAttachmentsAndEmbeddedMessagesReadBack) {
  TempDir dir;
  const auto file = dir.path / "store.pst";
  const auto [kind, readerKind] = GetParam();
  const Written w = writeSampleStore(file, kind);
  // The structural checker runs before any reader, so a malformed file is reported on its own as
  // well as through the reads.
  const auto report = test::checkPst(test::readWholeFile(file));
  EXPECT_TRUE(report.ok()) << report.text();
  const auto source = openSource(file, kind, readerKind);
  ASSERT_TRUE(source);
  const bool unicode = kind != store::LayoutKind::Ansi;
  // The block capacity handed to the test LTP reader differs for each of the three layouts.
  const std::size_t capacity = kind == store::LayoutKind::Ansi      ? 8180
                               : kind == store::LayoutKind::Unicode ? 8176
                                                                    : 8168;
  const FileView fv{*source, capacity};
  // Table columns are keyed by id << 16 | type. Display name 0x3001 is therefore looked up as
  // 0x3001001F in Unicode files and 0x3001001E in ANSI ones.
  const std::uint32_t stringType = unicode ? 0x001F : 0x001E;

  // Top of Personal Folders lists Deleted Items, Inbox and Calendar.
  const auto top = fv.node(0x802D).tableContext(capacity, unicode);
  std::map<std::string, std::uint32_t> folders;
  for (const auto& row : top.rows)
    folders[text(row.at(0x30010000 | stringType), unicode)] = loadLe32(row.at(0x67F20003).data());
  ASSERT_EQ(folders.size(), 3u);
  ASSERT_TRUE(folders.count("Inbox"));
  const auto inbox = folders["Inbox"];
  const auto inboxPc = fv.node(inbox).propertyContext();
  // Inbox's content count 0x3602 must be 2, matching w.counts, and its subfolders flag 0x360A must
  // be set because of Sub.
  EXPECT_EQ(loadLe32(inboxPc.at(0x3602).value.data()), 2u);
  EXPECT_EQ(inboxPc.at(0x360A).value.at(0), 1);
  // Keeping the index bits and setting type 0x0E selects the contents table: for a folder nid
  // 0x8022 this gives 0x802E.
  const auto contents = fv.node((inbox & ~0x1Fu) | 0x0E).tableContext(capacity, unicode);
  ASSERT_EQ(contents.rows.size(), 2u);

  // The first message: two attachments whose bytes come back.
  const auto first = loadLe32(contents.rows[0].at(0x67F20003).data());
  const auto node = *source->node(first);
  EXPECT_EQ(node.parent, inbox);
  // 0x671 is the nid of the attachment table within a message's subnodes.
  const auto attachTable = fv.subnodeEntry(node.bidSub, 0x671);
  ASSERT_TRUE(attachTable);
  const auto attachments = fv.reader(*attachTable).tableContext(capacity, unicode);
  ASSERT_EQ(attachments.rows.size(), 2u);
  for (const auto& row : attachments.rows) {
    // Each attachment row id is looked up in the message's subnodes. Its 0x3707 file name picks
    // the expected bytes, which are compared against the 0x3701 data.
    const auto a = fv.subnodeEntry(node.bidSub, loadLe32(row.at(0x67F20003).data()));
    ASSERT_TRUE(a);
    const auto pc = fv.reader(*a).propertyContext();
    const std::string name = text(pc.at(0x3707).value, unicode);
    ASSERT_TRUE(w.attachments.count(name)) << name;
    EXPECT_EQ(pc.at(0x3701).value, w.attachments.at(name)) << name;
  }

  // The second: an embedded message holding one holding a file.
  const auto second = loadLe32(contents.rows[1].at(0x67F20003).data());
  // Each pass finds the single attachment and requires 0x3701 to be of type 0x000D. It reads the
  // first four bytes of that value as the nid of the embedded message within the attachment's
  // subnodes, checks its subject, and continues from that message's subnodes. After two passes,
  // sub belongs to inner.
  std::uint64_t sub = source->node(second)->bidSub;
  for (int depth = 0; depth < 2; ++depth) {
    const auto table = fv.subnodeEntry(sub, 0x671);
    ASSERT_TRUE(table) << depth;
    const auto rows = fv.reader(*table).tableContext(capacity, unicode).rows;
    ASSERT_EQ(rows.size(), 1u);
    const auto a = fv.subnodeEntry(sub, loadLe32(rows[0].at(0x67F20003).data()));
    ASSERT_TRUE(a);
    const auto pc = fv.reader(*a).propertyContext();
    ASSERT_EQ(pc.at(0x3701).type, 0x000D);
    const auto inner = fv.subnodeEntry(a->bidSub, loadLe32(pc.at(0x3701).value.data()));
    ASSERT_TRUE(inner);
    const auto msg = fv.reader(*inner).propertyContext();
    EXPECT_EQ(text(msg.at(0x0037).value, unicode), depth == 0 ? "middle" : "inner");
    sub = inner->bidSub;
  }
  // inner's one attachment is the file, whose bytes must equal deep.dat.
  const auto table = fv.subnodeEntry(sub, 0x671);
  ASSERT_TRUE(table);
  const auto rows = fv.reader(*table).tableContext(capacity, unicode).rows;
  ASSERT_EQ(rows.size(), 1u);
  const auto a = fv.subnodeEntry(sub, loadLe32(rows[0].at(0x67F20003).data()));
  ASSERT_TRUE(a);
  EXPECT_EQ(fv.reader(*a).propertyContext().at(0x3701).value, w.attachments.at("deep.dat"));

  // 150 rows: the row matrix of Sub spans several blocks of a subnode.
  const auto subFolder = fv.node((inbox & ~0x1Fu) | 0x0D).tableContext(capacity, unicode);
  ASSERT_EQ(subFolder.rows.size(), 1u);
  const auto subContents =
      fv.node((loadLe32(subFolder.rows[0].at(0x67F20003).data()) & ~0x1Fu) | 0x0E).tableContext(capacity, unicode);
  ASSERT_EQ(subContents.rows.size(), 150u);
  std::set<std::string> subjects;
  // 150 distinct subjects, with the last one present, show that no row was lost or duplicated
  // where the row matrix crosses blocks.
  for (const auto& row : subContents.rows) subjects.insert(text(row.at(0x00370000 | stringType), unicode));
  EXPECT_EQ(subjects.size(), 150u);
  EXPECT_TRUE(subjects.count("bulk 149"));
}

std::string readBackName(const ::testing::TestParamInfo<std::tuple<store::LayoutKind, Reader>>& info) {
  std::string n(store::layoutName(std::get<0>(info.param)));
  n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
  static const char* const kReaders[] = {"checker", "btree", "sweep"};
  return n + "_" + kReaders[static_cast<int>(std::get<1>(info.param))];
}

// Three layouts times three readers give nine instances.
INSTANTIATE_TEST_SUITE_P(Layouts, PstStoreReadBack,
                         ::testing::Combine(::testing::Values(store::LayoutKind::Unicode, store::LayoutKind::Ansi,
                                                              store::LayoutKind::Unicode4k),
                                            ::testing::Values(Reader::Checker, Reader::BTree, Reader::Sweep)),
                         readBackName);

// The external-reader and node-set tests run only for Unicode and ANSI, the two layouts with
// reference fixtures chosen in the node-set test.
INSTANTIATE_TEST_SUITE_P(Layouts, PstStoreReaders,
                         ::testing::Values(store::LayoutKind::Unicode, store::LayoutKind::Ansi),
                         [](const auto& info) { return std::string(store::layoutName(info.param)); });

}  // namespace
}  // namespace qm::mailstore::pst

namespace qm::mailstore::pst {
namespace {

// committedSize is read before close and must bound the final file from above by at most a fifth:
// for a 1,000,000-byte file it must fall between 1,000,000 and 1,200,000. Every fourth message
// carries an attachment of i × 200 bytes, so the first one is empty.
TEST(PstStoreSize, CommittedSizeBoundsTheClosedFile) {
  TempDir dir;
  const auto file = dir.path / "sized.pst";
  PstStoreOptions options;
  auto store = PstStore::create(file, options);
  const auto folder = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
  for (int i = 0; i < 400; ++i) {
    MessageData m = mail("item " + std::to_string(i));
    if (i % 4 == 0) m.attachments.push_back(fileAttachment("f.bin", pattern(static_cast<std::size_t>(i) * 200, 3)));
    store->addMessage(folder, m);
  }
  const auto committed = store->committedSize();
  store->close();
  const auto actual = fs::file_size(file);
  EXPECT_GE(committed, actual);
  EXPECT_LE(committed, actual + actual / 5);
}

// A mail costs the file its stored text and a small fixed overhead (its
// property context, recipient table, subnode block, table row and tree
// entries), not whole blocks or pages per value.
TEST(PstStoreSize, FileGrowsByAboutTheStoredTextPerMail) {
  // Each case gives a layout, a body length in characters and the number of mails to add.
  struct Case {
    store::LayoutKind layout;
    std::size_t bodyChars;
    int mails;
  };
  for (const Case c : {Case{store::LayoutKind::Unicode, 300, 2000}, Case{store::LayoutKind::Ansi, 300, 2000},
                       Case{store::LayoutKind::Unicode, 20000, 200}}) {
    SCOPED_TRACE(std::to_string(c.bodyChars) + " chars, layout " + std::to_string(static_cast<int>(c.layout)));
    TempDir dir;
    // Builds a store holding the given number of mails in its own file and returns that file's
    // size after close.
    auto sizeWith = [&](int mails) {
      const auto file = dir.path / ("m" + std::to_string(mails) + ".pst");
      PstStoreOptions options;
      options.ndb.layout = c.layout;
      auto store = PstStore::create(file, options);
      const auto folder = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
      for (int i = 0; i < mails; ++i) {
        MessageData m = mail("Subject of mail " + std::to_string(i));
        // The body character cycles through a to z, so consecutive bodies differ.
        m.properties.setString(tags::PidTagBody, std::string(c.bodyChars, static_cast<char>('a' + i % 26)));
        store->addMessage(folder, m);
      }
      store->close();
      return static_cast<double>(fs::file_size(file));
    };
    // Subtracting the empty store's size leaves only what the mails add. For 300 Unicode chars the
    // text is 600 bytes, so each mail may cost at most 600 × 1.15 + 2048 = 2738 bytes.
    const double perMail = (sizeWith(c.mails) - sizeWith(0)) / c.mails;
    const double textBytes = static_cast<double>(c.bodyChars) * (c.layout == store::LayoutKind::Ansi ? 1 : 2);
    EXPECT_LT(perMail, textBytes * 1.15 + 2048);
  }
}

// The same seed must produce byte-identical files and a different seed a different file. An
// unknown layout must fail with exit code 2, which appears as 2 << 8 = 512 in the wait status
// returned by run.
TEST(MakeStore, SameSeedGivesTheSameFileAndEveryReaderOpensIt) {
  TempDir dir;
  const auto tool = quoted(test::qmtoolPath());
  for (const char* name : {"a.pst", "b.pst"})
    ASSERT_EQ(run(tool + " make-store " + quoted(dir.path / name) +
                  " --layout ansi --folders 9 --items 60 --attachment-kb 4 --seed 42"),
              0);
  ASSERT_EQ(run(tool + " make-store " + quoted(dir.path / "c.pst") +
                " --layout ansi --folders 9 --items 60 --attachment-kb 4 --seed 43"),
            0);
  const Bytes a = test::readWholeFile(dir.path / "a.pst");
  EXPECT_EQ(a, test::readWholeFile(dir.path / "b.pst"));
  EXPECT_NE(a, test::readWholeFile(dir.path / "c.pst"));
  EXPECT_TRUE(test::checkPst(a).ok());
  EXPECT_EQ(run(tool + " make-store " + quoted(dir.path / "d.pst") + " --layout bogus"), 2 << 8);
  if (qm::test::haveTool("pffexport")) {
    ASSERT_EQ(run("cd " + quoted(dir.path) + " && pffexport -m all -t out a.pst"), 0);
    // Every class folder made it, with its items.
    for (const char* folder : {"Inbox", "Calendar", "Contacts", "Tasks", "Notes", "Journal", "Sent Items",
                               "Inbox/Archive 1", "Inbox/Archive 2"}) {
      std::size_t items = 0;
      for (const auto& e : fs::directory_iterator(dir.path / "out.export" / "Top of Personal Folders" / folder))
        if (e.is_directory() && std::isdigit(static_cast<unsigned char>(e.path().filename().string().back()))) ++items;
      EXPECT_GT(items, 0u) << folder;
    }
  }
}

}  // namespace
}  // namespace qm::mailstore::pst

namespace qm::mailstore::pst {
namespace {

// With a 2 MiB limit and 100000-byte attachments, the store must refuse an add at some point. The
// loop stops at the first refusal.
TEST(PstStoreLimit, AnsiStoreRefusesToGrowPastItsLimitAndStaysUsable) {
  TempDir dir;
  const auto file = dir.path / "full.pst";
  PstStoreOptions options;
  options.ndb.layout = store::LayoutKind::Ansi;
  options.ndb.fileSizeLimit = 2 * 1024 * 1024;
  auto store = PstStore::create(file, options);
  const auto folder = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
  std::size_t added = 0;
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    MessageData m = mail("item " + std::to_string(i));
    m.attachments.push_back(fileAttachment("f.bin", pattern(100000, static_cast<std::uint8_t>(i))));
    try {
      store->addMessage(folder, m);
      ++added;
    } catch (const StoreFullError&) {
      refused = true;
    }
  }
  ASSERT_TRUE(refused);
  EXPECT_GT(added, 5u);
  // The count equals the number of successful adds, so the refused message left no partial item in
  // the folder.
  EXPECT_EQ(store->messageCount(folder), added);
  store->close();
  // After the refusal the closed file must stay within the limit and still pass the structural
  // check.
  EXPECT_LE(fs::file_size(file), options.ndb.fileSizeLimit);
  const Bytes bytes = test::readWholeFile(file);
  const auto report = test::checkPst(bytes);
  EXPECT_TRUE(report.ok()) << report.text();
}

}  // namespace
}  // namespace qm::mailstore::pst

namespace qm::mailstore::pst {
namespace {

// Odd i goes to Keep and even i to Drop, 10 messages each. After Drop is deleted, the file must
// pass the checker and hold exactly 10 normal-message nodes.
TEST(PstStoreDelete, RemovedFolderLeavesNoBlocksBehind) {
  TempDir dir;
  const auto file = dir.path / "deleted.pst";
  auto store = PstStore::create(file, PstStoreOptions{});
  const auto keep = store->createFolder(store->ipmSubtree(), "Keep", "IPF.Note");
  const auto drop = store->createFolder(store->ipmSubtree(), "Drop", "IPF.Note");
  for (int i = 0; i < 20; ++i) {
    MessageData m = mail("item " + std::to_string(i));
    m.attachments.push_back(fileAttachment("f.bin", pattern(20000, static_cast<std::uint8_t>(i))));
    store->addMessage(i % 2 ? keep : drop, m);
  }
  store->deleteFolder(drop);
  store->close();
  const Bytes bytes = test::readWholeFile(file);
  const auto report = test::checkPst(bytes);
  EXPECT_TRUE(report.ok()) << report.text();
  const auto view = test::PstView::open(bytes);
  ASSERT_TRUE(view);
  std::size_t messages = 0;
  // The comparison yields a bool that adds 1 for each normal-message node.
  for (const auto& [nid, node] : view->nodes()) messages += nid.type() == store::disk::NidType::NormalMessage;
  EXPECT_EQ(messages, 10u);
}

}  // namespace
}  // namespace qm::mailstore::pst
