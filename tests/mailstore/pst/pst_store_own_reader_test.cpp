// Stores written by the writer read back through our own reader: both index
// builders, the node reader, the heap reader and the name-to-id map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "store/ltp/heap_reader.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/store_file.h"
#include "store/ndb/sweep_index.h"

namespace qm::mailstore::pst {
namespace {

namespace fs = std::filesystem;

// Converts a property value to a narrow string so it can be compared. For PropType::String it
// keeps the first byte of each two-byte unit, so "Inbox" stored in 10 bytes comes back as 5 chars,
// which holds for the ASCII text used here. Any other type copies every byte. A null value gives
// "<missing>", so a failed EXPECT_EQ shows that word instead of dereferencing null.
std::string text(const store::PropertyValue* v) {
  if (!v) return "<missing>";
  std::string s;
  const bool wide = v->type == store::PropType::String;
  for (std::size_t i = 0; i < v->data.size(); i += wide ? 2 : 1) s.push_back(static_cast<char>(v->data[i]));
  return s;
}

// The parameter pairs a layout with the choice of index: true builds it with the sweep, false
// loads the B-tree.
class OwnReaderReadBack : public ::testing::TestWithParam<std::tuple<store::LayoutKind, bool>> {};

TEST_P(OwnReaderReadBack, EveryFolderMessageNamedPropertyAndAttachment) {
  const auto [kind, sweep] = GetParam();
  // mkdtemp rewrites the XXXXXX in place, so the template must live in a writable buffer rather
  // than a temporary string.
  std::string templ = (fs::temp_directory_path() / "qm-own-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  const fs::path file = dir / "store.pst";

  // One named property is keyed by numeric id and the other by string name, so both kinds of
  // name-to-id entries are written and later resolved through findNamed.
  const NamedProperty location{psets::appointment(), 0x8208, {}};
  const NamedProperty custom{psets::publicStrings(), std::nullopt, "QuillmarkCustom"};
  // A period of 251 does not line up with power-of-two block sizes, so a block placed at the wrong
  // offset would change the bytes compared at the end.
  Bytes payload(40000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i % 251);
  // The inbox nid is kept outside the writer's scope because the store object is gone before the
  // file is reopened.
  store::NodeId inboxNid;
  {
    // The writer lives in its own scope so that it is closed and destroyed before the reader opens
    // the same file.
    PstStoreOptions options;
    options.ndb.layout = kind;
    auto store = PstStore::create(file, options);
    const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
    inboxNid = inbox.nid;
    store->createFolder(store->ipmSubtree(), "Calendar", "IPF.Appointment");
    MessageData inner;
    inner.properties.setString(tags::PidTagSubject, "inner");
    AttachmentData file1;
    file1.properties.setString(tags::PidTagAttachLongFilename, "payload.bin");
    file1.data = payload;
    inner.attachments.push_back(file1);
    MessageData outer;
    outer.properties.setString(tags::PidTagSubject, "outer");
    outer.properties.set(location, PropValue::string("Room 7"));
    outer.properties.set(custom, PropValue::int32(77));
    PropertyBag to;
    to.setInt32(tags::PidTagRecipientType, tags::kRecipientCc);
    to.setString(tags::PidTagDisplayName, "Someone");
    outer.recipients.push_back(to);
    AttachmentData embedded;
    // inner is copied only after it has its file attachment, so the 40000 bytes end up two levels
    // down: outer, then embedded inner, then the file.
    embedded.embedded = std::make_unique<MessageData>(inner);
    outer.attachments.push_back(embedded);
    // A file attached by reference: its path, no data.
    AttachmentData reference;
    reference.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByRefOnly);
    reference.properties.setString(tags::PidTagAttachLongFilename, "linked.txt");
    reference.properties.setString(tags::PidTagAttachLongPathname, "/srv/share/linked.txt");
    outer.attachments.push_back(reference);
    store->addMessage(inbox, outer);
    // close must complete before StoreFile::open below, or the reader would see an unfinished
    // file.
    store->close();
  }

  std::error_code ec;
  auto storeFile = store::StoreFile::open(file, ec);
  ASSERT_TRUE(storeFile);
  const auto& layout = store::Layout::of(kind);
  // The same file is indexed either by the B-tree loader or by the sweep, depending on the
  // parameter. Everything after this line is identical for both.
  auto index = sweep ? store::buildSweepIndex(*storeFile, layout) : store::loadBTreeIndex(*storeFile, layout);
  ASSERT_TRUE(index);
  const store::NodeReader nodes(*storeFile, *index);
  // The name map is read before the heap reader is built, because the heap reader is handed it to
  // resolve findNamed. The assert proves the string-named property got an id.
  const auto names = store::readNamedPropertyMap(nodes);
  ASSERT_TRUE(names.idOf(custom).has_value());
  const store::HeapReader heap(nodes, &names);

  const auto* storeNode = index->nodeTree().find(store::disk::kMessageStoreNid);
  ASSERT_TRUE(storeNode);
  // Property 0x3001, the display name, of the message store node must carry the default store
  // name.
  EXPECT_EQ(text(heap.readPropertyContext(*storeNode)->find(0x3001)), "Personal Folders");

  const auto* top = index->nodeTree().find(store::NodeId{0x802D});
  ASSERT_TRUE(top);
  const auto hierarchy = heap.readTable(*top);
  ASSERT_TRUE(hierarchy);
  std::set<std::string> folders;
  for (const auto& row : hierarchy->rows) folders.insert(text(row.find(0x3001)));
  // Deleted Items is not created by the test, so the store adds it on its own.
  EXPECT_EQ(folders, (std::set<std::string>{"Deleted Items", "Inbox", "Calendar"}));

  // The contents table's nid is the folder nid with its type bits swapped for ContentsTable.
  const auto* contentsNode = index->nodeTree().find(inboxNid.withType(store::disk::NidType::ContentsTable));
  ASSERT_TRUE(contentsNode);
  const auto contents = heap.readTable(*contentsNode);
  ASSERT_TRUE(contents);
  ASSERT_EQ(contents->rowIds.size(), 1u);
  // Row ids of a contents table are the nids of the messages it lists, and the single row here is
  // "outer".
  const auto* message = index->nodeTree().find(store::NodeId{contents->rowIds[0]});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->parentNid, inboxNid);
  const auto pc = heap.readPropertyContext(*message);
  ASSERT_TRUE(pc);
  EXPECT_EQ(text(pc->find(0x0037)), "outer");
  EXPECT_EQ(text(pc->findNamed(location.set, *location.lid)), "Room 7");
  const auto* customValue = pc->findNamed(custom.set, custom.name);
  ASSERT_TRUE(customValue);
  // The int32 named value is stored as four little-endian bytes, so 77 reads back through
  // loadLe32.
  EXPECT_EQ(loadLe32(customValue->data.data()), 77u);

  // Recipient and attachment tables are subnodes of the message node, not top-level nodes.
  const auto recipients = heap.readTable(*heap.subnode(*message, store::disk::kRecipientTableNid));
  ASSERT_TRUE(recipients);
  ASSERT_EQ(recipients->rows.size(), 1u);
  EXPECT_EQ(text(recipients->rows[0].find(0x3001)), "Someone");

  const auto attachments = heap.readTable(*heap.subnode(*message, store::disk::kAttachmentTableNid));
  ASSERT_TRUE(attachments);
  // Rows follow push order: row 0 is the embedded message and row 1 is the by-reference
  // attachment.
  ASSERT_EQ(attachments->rowIds.size(), 2u);
  const auto byReference = heap.subnode(*message, store::NodeId{attachments->rowIds[1]});
  ASSERT_TRUE(byReference);
  const auto referencePc = heap.readPropertyContext(*byReference);
  ASSERT_TRUE(referencePc && referencePc->find(0x3705));
  EXPECT_EQ(loadLe32(referencePc->find(0x3705)->data.data()), tags::kAttachByRefOnly);
  EXPECT_EQ(text(referencePc->find(0x370D)), "/srv/share/linked.txt");
  // A by-reference attachment carries a path (0x370D) but no data value under 0x3701.
  EXPECT_FALSE(referencePc->find(0x3701));
  const auto attachment = heap.subnode(*message, store::NodeId{attachments->rowIds[0]});
  ASSERT_TRUE(attachment);
  const auto attachPc = heap.readPropertyContext(*attachment);
  ASSERT_TRUE(attachPc);
  const auto* object = attachPc->find(0x3701);
  ASSERT_TRUE(object);
  // For the embedded attachment, 0x3701 holds an object value. objectSubnode turns it into the
  // embedded message's node within the attachment's subnodes.
  const auto innerNode = heap.objectSubnode(*attachment, *object);
  ASSERT_TRUE(innerNode);
  EXPECT_EQ(text(heap.readPropertyContext(*innerNode)->find(0x0037)), "inner");
  const auto innerAttachments = heap.readTable(*heap.subnode(*innerNode, store::disk::kAttachmentTableNid));
  ASSERT_TRUE(innerAttachments);
  ASSERT_EQ(innerAttachments->rowIds.size(), 1u);
  const auto innerFile = heap.subnode(*innerNode, store::NodeId{innerAttachments->rowIds[0]});
  ASSERT_TRUE(innerFile);
  const auto filePc = heap.readPropertyContext(*innerFile);
  ASSERT_TRUE(filePc);
  ASSERT_TRUE(filePc->find(0x3701));
  // All 40000 bytes are compared, so this covers data that spans more than one block.
  EXPECT_EQ(filePc->find(0x3701)->data, payload);
  EXPECT_EQ(text(filePc->find(0x3707)), "payload.bin");

  // The error_code overload keeps a cleanup failure from throwing at the end of the test.
  fs::remove_all(dir, ec);
}

// gtest parameter names may contain only letters, digits and underscores, so dashes are removed
// from the layout name before the index kind is appended.
std::string ownReaderName(const ::testing::TestParamInfo<std::tuple<store::LayoutKind, bool>>& info) {
  std::string n(store::layoutName(std::get<0>(info.param)));
  n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
  return n + (std::get<1>(info.param) ? "_sweep" : "_btree");
}

// Three layouts times two index builders give six instances.
INSTANTIATE_TEST_SUITE_P(Layouts, OwnReaderReadBack,
                         ::testing::Combine(::testing::Values(store::LayoutKind::Unicode, store::LayoutKind::Ansi,
                                                              store::LayoutKind::Unicode4k),
                                            ::testing::Bool()),
                         ownReaderName);

}  // namespace
}  // namespace qm::mailstore::pst
