// The heap reader over real stores, through both index builders.
#include "store/ltp/heap_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "store/heap_builder.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/sweep_index.h"
#include "support/fixtures.h"
#include "support/real_store.h"

namespace qm::store {
namespace {

using test::utf16;

// These are property ids, the high 16 bits of a tag. A full tag for findTag is the id shifted left
// 16 and ORed with the type code.
constexpr std::uint16_t PidTagDisplayName = 0x3001, PidTagSubject = 0x0037, PidTagAttachLongFilename = 0x3707,
                        PidTagAttachDataBinary = 0x3701, PidTagLtpRowId = 0x67F2;
// These are node ids the tests start from: the root folder, and the subnode ids of a message's
// recipient and attachment tables.
constexpr std::uint32_t kRootFolder = 0x122, kRecipientTable = 0x692, kAttachmentTable = 0x671;

using test::Builder;

// This adds lookups that work by node id, folder name and item count to the opened store's index,
// heaps and name map.
struct OpenStore : test::RealStore {
  // This overload takes raw numbers, so tests can pass hex literals straight in.
  const NodeRecord& node(std::uint64_t nid) const { return node(NodeId{nid}); }
  const NodeRecord& node(NodeId nid) const {
    const NodeRecord* n = index->nodeTree().find(nid);
    // It throws rather than returning null, so a missing node fails the test at once instead of
    // being dereferenced.
    if (!n) throw std::runtime_error("node missing");
    return *n;
  }
  // Text of a string property in either width (ASCII test data only).
  static std::string text(const PropertyValue* v) {
    if (!v) return "(none)";
    std::string out;
    // UTF-16LE text keeps the low byte of each code unit and skips a trailing odd byte, so bytes
    // "s\0a\0" give "sa". Other types are taken byte for byte.
    if (v->type == PropType::String) {
      for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) out.push_back(static_cast<char>(v->data[i]));
    } else {
      out.assign(v->data.begin(), v->data.end());
    }
    return out;
  }
  // Child folders of a folder by name, from its hierarchy table.
  std::map<std::string, std::uint32_t> childFolders(std::uint32_t folder) const {
    std::map<std::string, std::uint32_t> out;
    // The hierarchy table's node id is the folder's id with its type bits replaced through
    // withType.
    const NodeRecord* h = index->nodeTree().find(NodeId{folder}.withType(disk::NidType::HierarchyTable));
    // A missing hierarchy node and an unreadable table both give an empty map.
    auto table = h ? heaps->readTable(*h) : std::nullopt;
    if (!table) return out;
    for (std::uint32_t id : table->rowIds)
      if (auto pc = heaps->readPropertyContext(node(id))) out[text(pc->find(PidTagDisplayName))] = id;
    return out;
  }
  // Rows of a folder's contents table.  The sweep keeps every version of a
  // node it finds, older ones included; in these stores items were only ever
  // added, so the current version is the one with the most rows.
  std::size_t itemCount(std::uint32_t folder) const {
    std::size_t most = 0;
    const NodeTree& tree = index->nodeTree();
    // versions gives positions into the tree's nodes. Each version's contents table that reads is
    // counted, and the largest row count is kept.
    for (std::uint32_t position : tree.versions(NodeId{folder}.withType(disk::NidType::ContentsTable)))
      if (auto table = heaps->readTable(tree.nodes[position])) most = std::max(most, table->rows.size());
    return most;
  }
};

using HeapReaderOnRealStores = test::RealStoreTest<OpenStore>;

TEST_P(HeapReaderOnRealStores, MessageStoreHasItsDisplayName) {
  struct Case {
    const char* file;
    const char* name;
  };
  // The stores cover both string widths, so text() is exercised on ANSI bytes and on UTF-16 code
  // units.
  for (const auto& c : {Case{"pst-unicode/pstsdk__sample1.pst", "sample1"},
                        Case{"pst-ansi/pst2john__97_outlook_pass12345.pst", "Personal Folders"},
                        Case{"pst-unicode/pst2john__2003_high-encryption_quickquick.pst", "quickquick"}}) {
    QM_OPEN_STORE(store, c.file);
    auto pc = store.heaps->readPropertyContext(store.node(0x21));
    ASSERT_TRUE(pc) << c.file;
    EXPECT_EQ(OpenStore::text(pc->find(PidTagDisplayName)), c.name) << c.file;
  }
}

TEST_P(HeapReaderOnRealStores, FolderTablesListFoldersAndItems) {
  {
    QM_OPEN_STORE(store, "pst-ansi/pst2john__97_outlook_pass12345.pst");
    // at() throws when a name is missing, which turns a lost folder into a test failure instead of
    // undefined access.
    const auto top = store.childFolders(kRootFolder);
    ASSERT_TRUE(top.count("Top of Personal Folders"));
    const auto folders = store.childFolders(top.at("Top of Personal Folders"));
    const std::map<std::string, std::size_t> want{
        {"Inbox", 170}, {"Deleted Items", 112}, {"Outbox", 5}, {"Sent Items", 7}};
    for (const auto& [name, count] : want) {
      ASSERT_TRUE(folders.count(name)) << name;
      EXPECT_EQ(store.itemCount(folders.at(name)), count) << name;
    }
    // The Inbox's contents table is a heap of several pages, and its row
    // matrix a subnode of several blocks with padding after the last whole
    // row of each: every row still carries its own row id.
    const NodeRecord& inboxContents = store.node(NodeId{folders.at("Inbox")}.withType(disk::NidType::ContentsTable));
    ASSERT_TRUE(inboxContents.data);
    // More than one page shows that allocations spread over several heap pages are resolved.
    EXPECT_GT(readHeapPages(*store.nodes, *inboxContents.data).size(), 1u);
    auto inbox = store.heaps->readTable(inboxContents);
    ASSERT_TRUE(inbox);
    for (std::size_t i = 0; i < inbox->rows.size(); ++i) {
      const PropertyValue* rowId = inbox->rows[i].find(PidTagLtpRowId);
      ASSERT_NE(rowId, nullptr) << i;
      // Each row's own row-id property must match the row id the table lists at the same position,
      // so no row is misaligned by block padding.
      EXPECT_EQ(rowId->asUInt32(), inbox->rowIds[i]) << i;
    }
  }
  {
    QM_OPEN_STORE(store, "ost/aspose-net__SampleOstFile.ost");
    // This store nests its folders one level deeper, under a mailbox root and IPM_SUBTREE, before
    // the usual folders.
    const auto mailbox = store.childFolders(store.childFolders(kRootFolder).at("Root - Mailbox"));
    const auto ipm = store.childFolders(mailbox.at("IPM_SUBTREE"));
    const auto inbox = store.childFolders(ipm.at("Inbox"));
    EXPECT_EQ(store.itemCount(ipm.at("Inbox")), 12u);
    EXPECT_EQ(store.itemCount(inbox.at("sub1")), 25u);
    EXPECT_EQ(store.itemCount(inbox.at("sub2")), 29u);
    EXPECT_EQ(store.itemCount(ipm.at("Sent Items")), 6u);
    EXPECT_EQ(store.itemCount(ipm.at("Deleted Items")), 10u);
  }
}

TEST_P(HeapReaderOnRealStores, NameMapsOfEveryKindOfStore) {
  struct Case {
    const char* file;
    std::size_t entries;
    NamedProperty property;
    std::uint16_t id;
  };
  // This named property is identified by a name string and has no numeric id.
  const NamedProperty contentClass{psets::InternetHeaders, std::nullopt, "content-class"};
  // This named property is identified by a numeric id instead of a name.
  const NamedProperty sideEffects{psets::Common, 0x8510u, {}};
  for (const auto& c : {Case{"pst-unicode/pstsdk__sample1.pst", 172, contentClass, 0x8009},
                        Case{"pst-ansi/pst2john__97_outlook_pass12345.pst", 78, sideEffects, 0x8000},
                        Case{"pst-unicode/pst2john__2003_high-encryption_quickquick.pst", 75, contentClass, 0x8000},
                        // 1082 entries: an entry stream of two blocks, read whole.
                        Case{"ost/aspose-net__SampleOstFile.ost", 1082, contentClass, 0x800A},
                        // The sweep finds an older copy of this map with 9 entries first.
                        Case{"pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst", 179, contentClass, 0x8009}}) {
    QM_OPEN_STORE(store, c.file);
    // idOf maps a property to its id and find maps the id back, so both directions of the map must
    // agree.
    EXPECT_EQ(store.names->size(), c.entries) << c.file;
    EXPECT_EQ(store.names->idOf(c.property), c.id) << c.file;
    ASSERT_NE(store.names->find(c.id), nullptr) << c.file;
    EXPECT_EQ(*store.names->find(c.id), c.property) << c.file;
  }
}

TEST_P(HeapReaderOnRealStores, MessageWithRecipientAndMultiBlockAttachment) {
  QM_OPEN_STORE(store, "pst-unicode/pstsdk__sample1.pst");
  const NodeRecord& message = store.node(0x200024);
  auto pc = store.heaps->readPropertyContext(message);
  ASSERT_TRUE(pc);
  // The two leading 0x01 bytes are part of the stored subject and are kept as is.
  EXPECT_EQ(OpenStore::text(pc->find(PidTagSubject)), "\x01\x01Here is a sample message");  // marked subject, as stored
  std::size_t named = 0;
  // Counts values whose property is named; each bool adds 0 or 1.
  for (const auto& v : pc->values) named += v.isNamed();
  EXPECT_GT(named, 0u);

  // subnode looks the table up by node id among the message's own subnodes.
  auto recipients = store.heaps->subnode(message, NodeId{kRecipientTable});
  ASSERT_TRUE(recipients);
  auto recipientRows = store.heaps->readTable(*recipients);
  ASSERT_TRUE(recipientRows);
  EXPECT_EQ(recipientRows->rows.size(), 1u);

  auto attachments = store.heaps->subnode(message, NodeId{kAttachmentTable});
  ASSERT_TRUE(attachments);
  auto table = store.heaps->readTable(*attachments);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rowIds.size(), 1u);
  // The attachment table's row id is the node id of the attachment's subnode under the message.
  auto attachment = store.heaps->subnode(message, NodeId{table->rowIds[0]});
  ASSERT_TRUE(attachment);
  auto apc = store.heaps->readPropertyContext(*attachment);
  ASSERT_TRUE(apc);
  EXPECT_EQ(OpenStore::text(apc->find(PidTagAttachLongFilename)), "leah_thumper.jpg");
  // findTag matches id and type together, so the Binary form of this property is chosen.
  const PropertyValue* data = apc->findTag((std::uint32_t{PidTagAttachDataBinary} << 16) | code(PropType::Binary));
  ASSERT_NE(data, nullptr);
  // 93142 bytes is more than one block holds, so the value had to be joined from several blocks.
  EXPECT_EQ(data->data.size(), 93142u);  // a data tree of several blocks, read whole
  EXPECT_EQ(data->data[0], 0xFF);        // a JPEG
  EXPECT_EQ(data->data[1], 0xD8);
}

TEST_P(HeapReaderOnRealStores, EmbeddedMessageThroughTheAttachmentsSubnodes) {
  QM_OPEN_STORE(store, "pst-unicode/pstsdk__submessage.pst");
  const NodeRecord& message = store.node(0x200024);
  auto table = store.heaps->readTable(*store.heaps->subnode(message, NodeId{kAttachmentTable}));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rowIds.size(), 1u);
  auto attachment = store.heaps->subnode(message, NodeId{table->rowIds[0]});
  ASSERT_TRUE(attachment);
  auto apc = store.heaps->readPropertyContext(*attachment);
  ASSERT_TRUE(apc);
  const PropertyValue* object = apc->findTag((std::uint32_t{PidTagAttachDataBinary} << 16) | code(PropType::Object));
  ASSERT_NE(object, nullptr);
  // objectSubnode resolves the object value's node id among the attachment's subnodes.
  auto embedded = store.heaps->objectSubnode(*attachment, *object);
  ASSERT_TRUE(embedded);
  // The object's node id is a subnode of the attachment, not a block id.
  const store::BlockId asBlock{object->objectNid()->value()};
  // Read as a block id, the same number must not reach the embedded message's data, which shows
  // the lookup went through the subnodes.
  EXPECT_FALSE(store.index->findBlock(asBlock) && store.index->findBlock(asBlock)->offset == embedded->data.offset);
  auto epc = store.heaps->readPropertyContext(*embedded);
  ASSERT_TRUE(epc);
  // The embedded message keeps its own marked subject, which shows its property context was read
  // from the subnode.
  EXPECT_EQ(OpenStore::text(epc->find(PidTagSubject)), "\x01\x01This is an embedded message");
  auto erecipients = store.heaps->subnode(*embedded, NodeId{kRecipientTable});
  ASSERT_TRUE(erecipients);
  EXPECT_TRUE(store.heaps->readTable(*erecipients));
}

// Every test above runs once per index builder, named by the suffix "BTree" or "Sweep".
INSTANTIATE_TEST_SUITE_P(Builders, HeapReaderOnRealStores, ::testing::Values(Builder::BTree, Builder::Sweep),
                         [](const auto& info) { return info.param == Builder::BTree ? "BTree" : "Sweep"; });

}  // namespace
}  // namespace qm::store
