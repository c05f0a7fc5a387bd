// A generated store with what real stores show: folders without a content
// count, a search folder, an older version of a folder (its old name) and of
// an item (its old folder) left in free space, and a deleted item still there.
// Sweep and B-tree walk give the same folders and items; the sweep recovers
// the deleted item into Lost&Found/<its folder>; with the node B-tree's root
// page zeroed the newest versions win and every item goes to its own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "store/heap_builder.h"
#include "store/ltp/property_tags.h"
#include "store/messaging/opened_store.h"
#include "store/store_image.h"
#include "support/store_builder.h"

namespace qm::test {
namespace {

using store::LeafEntry;

Bytes folderContext(const std::u16string& name, const std::u16string& containerClass = {}) {
  std::map<std::uint16_t, std::u16string> texts{{store::PidTagDisplayName, name}};
  if (!containerClass.empty()) texts[store::PidTagContainerClass] = containerClass;
  return textContext(texts);
}
Bytes mailContext(const std::u16string& subject) {
  return textContext({{store::PidTagMessageClass, u"IPM.Note"}, {store::PidTagSubject, subject}});
}

constexpr std::uint32_t kRoot = 0x122, kIpm = 0x8022, kDeleted = 0x8042, kInbox = 0x8062, kTasks = 0x8082,
                        kEmpty = 0x80A2;
constexpr std::uint32_t kSearch = 0x80C3;  // NID_TYPE_SEARCH_FOLDER
constexpr std::uint32_t kKept = 0x200004, kMoved = 0x200024, kDeletedMail = 0x200044;

struct Variant {
  bool zeroNodeTreeRoot = false;
};

// The store's bytes: the live nodes in the B-trees (several node pages, so
// that zeroing the root leaves the leaves for the sweep), then one old node
// leaf page in free space with the older versions and the deleted item.
Bytes buildStore(const Variant& v) {
  StoreBuilder b(store::Layout::unicode());
  // The builder starts right after the header and first maps, where the sweep
  // does not look for blocks yet: the nodes' blocks come after some filler.
  b.addBlock(0x4, Bytes(0x400, 0), false);
  auto node = [&](std::uint32_t nid, std::uint64_t bid, const Bytes& data, std::uint32_t parent) {
    b.addBlock(bid, data);
    b.addNode(nid, bid, 0, parent);
  };
  node(kRoot, 0x100, folderContext(u"Root"), kRoot);
  node(kIpm, 0x104, folderContext(u"Top of Personal Folders"), kRoot);
  node(kDeleted, 0x108, folderContext(u"Deleted Items", u"IPF.Note"), kIpm);
  node(kTasks, 0x110, folderContext(u"Tasks", u"IPF.Task"), kIpm);  // no content count
  node(kEmpty, 0x114, folderContext(u"Empty"), kIpm);
  node(kSearch, 0x118, folderContext(u"Found", u"IPF.Note"), kRoot);
  node(kKept, 0x11C, mailContext(u"kept"), kInbox);
  node(kInbox, 0x200, folderContext(u"Inbox", u"IPF.Note"), kIpm);
  node(kMoved, 0x204, mailContext(u"moved"), kDeleted);
  // Older versions and the deleted item: blocks no B-tree lists.
  b.addBlock(0x10C, folderContext(u"Old Inbox", u"IPF.Note"), false);
  b.addBlock(0x120, mailContext(u"moved"), false);
  b.addBlock(0x124, mailContext(u"deleted"), false);
  Bytes file = b.build(3);

  const store::Layout& layout = b.layout();
  StoreImage stale(layout, layout.pageSize);
  const LeafEntry old[] = {leaf(kInbox, 0x10C, 0, kIpm), leaf(kMoved, 0x120, 0, kInbox),
                           leaf(kDeletedMail, 0x124, 0, kInbox)};
  stale.putLeafPage(0, old);
  file.resize((file.size() + layout.pageSize - 1) / layout.pageSize * layout.pageSize, 0);
  file.insert(file.end(), stale.bytes().begin(), stale.bytes().begin() + layout.pageSize);

  if (v.zeroNodeTreeRoot) {
    const auto root = b.nodePages().front();
    EXPECT_GT(root.level, 0u);
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(root.offset), layout.pageSize, 0);
  }
  return file;
}

// Folder path (below the IPM subtree, or from Lost&Found) -> subjects, as a scan lists them.
using Listing = std::map<std::string, std::multiset<std::string>>;

struct Scanned {
  Listing folders;
  std::set<std::uint64_t> itemNodes;
  std::string inboxName;
};

Scanned scan(const std::filesystem::path& path, bool btree) {
  store::StoreOpenOptions options;
  options.builder = btree ? store::IndexBuilder::BTree : store::IndexBuilder::Sweep;
  store::StoreOpenError error{};
  const auto opened = store::openStore(path, options, error);
  EXPECT_TRUE(opened);
  if (!opened) return {};
  convert::StoreItemSource items(*opened->messages);
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::ConversionEngine engine(*opened->index, items, {}, state, reporter);
  engine.scan();
  EXPECT_EQ(engine.specialFolders().ipmSubtree, kIpm);

  std::map<std::uint64_t, const convert::ScanFolder*> byId;
  for (const auto& f : reporter.folders) byId[f.id] = &f;
  auto pathOf = [&](std::uint64_t id) -> std::optional<std::string> {
    std::string out;
    for (int depth = 0; depth < 16; ++depth) {
      const auto it = byId.find(id);
      if (it == byId.end()) return std::nullopt;
      if (id == kIpm) return out;
      out = out.empty() ? it->second->name : it->second->name + "/" + out;
      if (id == convert::kLostFoundId) return out;
      id = it->second->parentId;
    }
    return std::nullopt;
  };
  Scanned s;
  for (const auto& f : reporter.folders)
    if (const auto p = pathOf(f.id); p && !p->empty()) s.folders[*p];
  for (const auto& i : reporter.items) {
    s.itemNodes.insert(i.item.nodeId);
    if (const auto p = pathOf(i.item.folderId)) s.folders[*p].insert(i.subject);
  }
  if (const auto* inbox = reporter.folder("Inbox")) s.inboxName = inbox->name;
  if (const auto it = byId.find(kInbox); it != byId.end()) s.inboxName = it->second->name;
  return s;
}

TEST(SweepVersions, SweepAndBTreeAgreeAndTheDeletedItemIsRecovered) {
  const TempFile file(buildStore({}), ".pst");
  const Listing user{{"Inbox", {"kept"}}, {"Deleted Items", {"moved"}}, {"Tasks", {}}, {"Empty", {}}};
  Listing recovered = user;
  recovered["Lost&Found"];
  recovered["Lost&Found/Inbox"] = {"deleted"};

  const Scanned btree = scan(file.path(), true);
  EXPECT_EQ(btree.folders, user);
  const Scanned sweep = scan(file.path(), false);
  EXPECT_EQ(sweep.folders, recovered);
  for (const Scanned* s : {&btree, &sweep}) {
    EXPECT_EQ(s->inboxName, "Inbox");
    // Folder nodes, a search folder among them, never become items.
    for (const std::uint64_t nid : {kRoot, kIpm, kDeleted, kTasks, kEmpty, kSearch, kInbox})
      EXPECT_EQ(s->itemNodes.count(nid), 0u) << std::hex << nid;
  }
}

TEST(SweepVersions, WithoutTheNodeBTreeTheNewestVersionsWin) {
  const TempFile file(buildStore({true}), ".pst");
  store::StoreOpenOptions options;
  options.builder = store::IndexBuilder::BTree;
  store::StoreOpenError error{};
  EXPECT_FALSE(store::openStore(file.path(), options, error));  // the walk has no node B-tree

  const Scanned sweep = scan(file.path(), false);
  EXPECT_EQ(sweep.folders,
            (Listing{{"Inbox", {"kept", "deleted"}}, {"Deleted Items", {"moved"}}, {"Tasks", {}}, {"Empty", {}}}));
  EXPECT_EQ(sweep.inboxName, "Inbox");
}

// The save creates the empty folders, with their class, and the recovered item's folder.
TEST(SweepVersions, SaveCreatesEmptyFoldersAndLostAndFound) {
  const TempFile file(buildStore({}), ".pst");
  store::StoreOpenError error{};
  const auto opened = store::openStore(file.path(), {}, error);
  ASSERT_TRUE(opened);
  convert::StoreItemSource items(*opened->messages);
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.destination = std::filesystem::temp_directory_path() / "out.pst";
  options.source.path = file.path();
  qm::CancelToken state;
  RecordingReporter reporter;
  FakeTargets targets;
  RecordingWriter mail;
  convert::ItemWriters writers;
  writers.mail = &mail;
  const auto summary =
      convert::ConversionEngine(*opened->index, items, options, state, reporter).save(targets, writers);
  ASSERT_TRUE(summary.completed()) << summary.error;
  ASSERT_EQ(targets.made.size(), 1u);
  const auto& target = *targets.made[0];
  EXPECT_EQ(target.tree(), (std::multimap<std::string, std::vector<std::string>>{{"Inbox", {"kept"}},
                                                                                 {"Deleted Items", {"moved"}},
                                                                                 {"Tasks", {}},
                                                                                 {"Empty", {}},
                                                                                 {"Lost&Found", {}},
                                                                                 {"Lost&Found/Inbox", {"deleted"}}}));
  for (const auto& [id, folder] : target.folders)
    if (folder.name == "Tasks") EXPECT_EQ(folder.cls, "IPF.Task");
}

}  // namespace
}  // namespace qm::test
