// The messaging layer over an in-memory node database: the node set of a new
// store, folders and their tables, messages with recipients, attachments and
// nested embedded messages, entry ids, named properties, ANSI text.
#include <gtest/gtest.h>

#include <set>

#include "fake_ndb_writer.h"
#include "ltp_test_reader.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/heap_writer.h"
#include "mailstore/pst/pst_store.h"
#include "mailstore/pst/text_encoding.h"
#include "nbt_walk.h"
#include "support/fixtures.h"

namespace qm::mailstore::pst {
namespace {

using test::FakeNdbWriter;
using test::LtpTestReader;
using test::ReadProperty;
using BlockId = store::disk::BlockId;
using NodeId = store::disk::NodeId;
using store::disk::NidType;

// Pairs the store with a raw pointer to the fake database it owns, so tests can inspect what was
// written. The pointer stays valid only while `store` holds the writer.
struct Opened {
  std::unique_ptr<PstStore> store;
  FakeNdbWriter* ndb;
};

// The provider uid and time are fixed, so two stores opened with the same layout can be compared
// byte for byte, as `expectSameNodes` does.
Opened openStore(store::LayoutKind kind) {
  auto fake = std::make_unique<FakeNdbWriter>(kind);
  // The raw pointer is taken before `fake` is moved into the store; after the move the unique_ptr
  // is empty.
  auto* raw = fake.get();
  PstStoreOptions options;
  options.ndb.layout = kind;
  options.providerUid = psets::fromString("11223344-5566-7788-99AA-BBCCDDEEFF00");
  options.now = FileTime{0x01D0000000000000};
  return {PstStore::create(std::move(fake), options), raw};
}

// Reads nodes and subnodes of the fake database with the test reader.
struct NodeView {
  // Referenced, not copied, so a view must not outlive the `Opened` whose database it reads.
  const FakeNdbWriter& ndb;
  // Passed to the test reader and to every table read. The Unicode tests use 8176 and the ANSI
  // test uses 8180.
  std::size_t capacity;

  // Searches the subnode list linearly for `nid`. A miss records a test failure but returns empty
  // bytes, so the reader goes on and later checks report what broke.
  Bytes subnodeData(BlockId subnodeBid, std::uint32_t nid) const {
    for (const auto& r : ndb.subnodes(subnodeBid))
      if (r.nid == NodeId{nid}) return ndb.data(r.dataBid);
    ADD_FAILURE() << "no subnode " << std::hex << nid;
    return {};
  }
  // Returns a pointer into the writer's own subnode list, or null when `nid` is absent. Callers
  // test it with ASSERT_NE before use.
  const SubnodeRef* subnode(BlockId subnodeBid, std::uint32_t nid) const {
    for (const auto& r : ndb.subnodes(subnodeBid))
      if (r.nid == NodeId{nid}) return &r;
    return nullptr;
  }
  // The lambda resolves subnode references only when the reader meets one. It captures `this`, so
  // the view must outlive the reader it returns.
  LtpTestReader reader(BlockId dataBid, BlockId subnodeBid) const {
    return LtpTestReader(ndb.data(dataBid), capacity,
                         [this, subnodeBid](std::uint32_t nid) { return subnodeData(subnodeBid, nid); });
  }
  // `at` throws when the node does not exist, so a missing node fails the test rather than reading
  // garbage.
  LtpTestReader node(NodeId nid) const {
    const auto& n = ndb.nodes().at(nid);
    return reader(n.dataBid, n.subnodeBid);
  }
};

// Keeps the low byte of each little-endian two-byte unit, so only ASCII text survives; for example
// 'A',0,'B',0 gives "AB". An odd trailing byte is dropped.
std::string utf16(const Bytes& b) {
  std::string s;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char>(b[i]));
  return s;
}

TEST(PstStore, NewStoreHasTheNodeSetOfRealNewStores) {
  for (auto [kind, fixture] : {std::pair{store::LayoutKind::Unicode, "pst-unicode/pstsdk__test_unicode.pst"},
                               std::pair{store::LayoutKind::Ansi, "pst-ansi/pstsdk__test_ansi.pst"}}) {
    QM_REQUIRE_FIXTURE(path, fixture);
    auto s = openStore(kind);
    s.store->close();
    std::set<std::uint32_t> ours;
    // Collects every node id the new store wrote, with no filtering.
    for (const auto& [nid, node] : s.ndb->nodes()) ours.insert(static_cast<std::uint32_t>(nid.value()));
    // The reference store also holds one user folder ("Folder", 0x8082 with its
    // three tables) and messages: everything else is the set of a new store.
    std::set<std::uint32_t> theirs;
    // The first test drops every id whose low five bits are 0x04. The second drops 0x8080 through
    // 0x809F, which takes 0x8082 and the ids that differ from it only in those low five bits.
    for (auto nid : test::storeNodeIds(test::readWholeFile(path)))
      if ((nid & 0x1F) != 0x04 && (nid & ~0x1Fu) != 0x8080) theirs.insert(nid);
    EXPECT_EQ(ours, theirs) << fixture;
  }
}

TEST(PstStore, FixedFoldersAndStoreProperties) {
  auto s = openStore(store::LayoutKind::Unicode);
  const auto inbox = s.store->createFolder(s.store->ipmSubtree(), "Inbox", "IPF.Note");
  s.store->close();
  // Read only after close, so everything the store buffered has reached the fake database.
  NodeView view{*s.ndb, 8176};

  // The store's property context, checked against the entry ids the store itself reports for its
  // fixed folders.
  const auto storePc = view.node(store::disk::kMessageStoreNid).propertyContext();
  EXPECT_EQ(utf16(storePc.at(0x3001).value), "Personal Folders");
  EXPECT_EQ(storePc.at(0x35E0).value, s.store->entryId(s.store->ipmSubtree()));
  EXPECT_EQ(storePc.at(0x35E3).value, s.store->entryId(s.store->deletedItems()));
  EXPECT_EQ(storePc.at(0x35E7).value, s.store->entryId(s.store->searchRoot()));
  // Copied into Bytes so both sides of the comparison have the same type.
  const auto& rk = s.store->recordKey().bytes;
  EXPECT_EQ(storePc.at(0x0FF9).value, Bytes(rk.begin(), rk.end()));

  // Root hierarchy: Top of Personal Folders, Search Root, the spam search folder.
  const auto root = view.node(store::disk::kRootFolderNid.withType(NidType::HierarchyTable)).tableContext(8176, true);
  std::set<std::string> names;
  for (const auto& row : root.rows) names.insert(utf16(row.at(0x3001001F)));
  EXPECT_EQ(names, (std::set<std::string>{"Top of Personal Folders", "Search Root", "SPAM Search Folder 2"}));

  // The first byte of this property is expected to be 1.
  const auto top = view.node(s.store->ipmSubtree().nid).propertyContext();
  EXPECT_EQ(top.at(0x360A).value.at(0), 1);
  const auto topTable = view.node(s.store->ipmSubtree().nid.withType(NidType::HierarchyTable)).tableContext(8176, true);
  // Two rows: the fixed Deleted Items folder and the new Inbox, which comes second.
  ASSERT_EQ(topTable.rows.size(), 2u);
  EXPECT_EQ(utf16(topTable.rows[1].at(0x3613001F)), "IPF.Note");
  EXPECT_EQ(s.ndb->nodes().at(inbox.nid).parent, s.store->ipmSubtree().nid);
  // Round trips through entry id, name lookup, parent and class must all give back the folder just
  // created.
  EXPECT_EQ(s.store->folderFromEntryId(s.store->entryId(inbox)), inbox);
  EXPECT_EQ(s.store->findFolder(s.store->ipmSubtree(), "Inbox"), inbox);
  EXPECT_EQ(s.store->parentFolder(inbox), s.store->ipmSubtree());
  EXPECT_EQ(s.store->folderClass(inbox), "IPF.Note");
  // Closing the store must also close the writer it owns.
  EXPECT_TRUE(s.ndb->closed());
}

// Builds a message that embeds another down to depth 3. Depth 1 and 2 have three attachments, and
// depth 3 has only the small and large ones. The 5000-char body is checked as 10000 stored bytes.
MessageData sampleMessage(int depth) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
  m.properties.setString(tags::PidTagSubject, "Level " + std::to_string(depth));
  m.properties.setString(tags::PidTagBody, std::string(5000, 'b'));
  m.properties.setInt32(tags::PidTagMessageFlags, 1);
  // One named property with a numeric name and one with a string name, so the checks cover both
  // kinds.
  m.properties.set(NamedProperty{psets::common(), 0x8580, {}}, PropValue::string("named " + std::to_string(depth)));
  m.properties.set(NamedProperty{psets::publicStrings(), std::nullopt, "Keywords"}, PropValue::strings({"a", "bc"}));
  for (int r = 0; r < 3; ++r) {
    PropertyBag rcpt;
    // Recipient types run 1, 2, 3. The check on rows[2] expects 3.
    rcpt.setInt32(tags::PidTagRecipientType, r + 1);
    rcpt.setString(tags::PidTagDisplayName, "Person " + std::to_string(r));
    rcpt.setString(tags::PidTagEmailAddress, "p" + std::to_string(r) + "@example.com");
    rcpt.setString(tags::PidTagAddressType, "SMTP");
    m.recipients.push_back(rcpt);
  }
  AttachmentData small;
  small.properties.setString(tags::PidTagAttachLongFilename, "small.txt");
  small.data = Bytes{'h', 'e', 'l', 'l', 'o'};
  m.attachments.push_back(small);
  AttachmentData large;
  large.properties.setString(tags::PidTagAttachLongFilename, "large.bin");
  large.data.resize(200000);
  for (std::size_t i = 0; i < large.data.size(); ++i)
    large.data[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(depth));
  m.attachments.push_back(large);
  if (depth < 3) {
    AttachmentData embedded;
    embedded.properties.setString(tags::PidTagDisplayName, "Inner");
    // The recursion stops at depth 3, so the outer message carries two levels of embedded
    // messages.
    embedded.embedded = std::make_unique<MessageData>(sampleMessage(depth + 1));
    m.attachments.push_back(std::move(embedded));
  }
  return m;
}

// Checks one written message (node or embedded subnode) against its data.
void checkMessage(const NodeView& view, BlockId dataBid, BlockId subBid, const MessageData& m, PstStore& store,
                  int depth) {
  // Recurses once per embedded level, and the trace tells failures at different levels apart.
  SCOPED_TRACE("depth " + std::to_string(depth));
  const auto pc = view.reader(dataBid, subBid).propertyContext();
  EXPECT_EQ(utf16(pc.at(0x0037).value), *m.properties.find(tags::PidTagSubject.id)->asString());
  // 5000 one-byte characters stored as two-byte units give 10000 bytes.
  EXPECT_EQ(pc.at(0x1000).value.size(), 10000u);
  EXPECT_EQ(loadLe32(pc.at(0x0E07).value.data()) & 0x10, 0x10u) << "has attachments";
  // The large attachment alone is 200000 bytes, so the message size must exceed it.
  EXPECT_GT(loadLe32(pc.at(0x0E08).value.data()), 200000u) << "size counts the attachments";
  // The named ids are asked of the store after close, so its name map must stay readable after
  // close.
  const auto named = store.namedPropertyId(NamedProperty{psets::common(), 0x8580, {}});
  EXPECT_EQ(utf16(pc.at(named).value), "named " + std::to_string(depth));
  const auto keywords = pc.at(store.namedPropertyId(NamedProperty{psets::publicStrings(), std::nullopt, "Keywords"}));
  // The first four bytes of this multi-valued value hold its count: two strings, "a" and "bc".
  EXPECT_EQ(keywords.type, 0x101F);
  EXPECT_EQ(loadLe32(keywords.value.data()), 2u);

  // Recipient table subnode 0x692 is looked up twice: once for its data block and once for its own
  // subnode tree.
  const auto recipients = view.reader(view.subnode(subBid, 0x692)->dataBid, view.subnode(subBid, 0x692)->subnodeBid)
                              .tableContext(view.capacity, true);
  ASSERT_EQ(recipients.rows.size(), 3u);
  EXPECT_EQ(utf16(recipients.rows[2].at(0x3003001F)), "p2@example.com");
  // Row order follows the order the recipients were added, so rows[2] has type 3.
  EXPECT_EQ(loadLe32(recipients.rows[2].at(0x0C150003).data()), 3u);

  const auto* attachTable = view.subnode(subBid, 0x671);
  ASSERT_NE(attachTable, nullptr);
  const auto attachments = view.reader(attachTable->dataBid, attachTable->subnodeBid).tableContext(view.capacity, true);
  ASSERT_EQ(attachments.rows.size(), m.attachments.size());
  for (std::size_t i = 0; i < m.attachments.size(); ++i) {
    // The 0x67F20003 column of each row holds the nid of that attachment's subnode within the
    // message's subnode tree.
    const auto nid = loadLe32(attachments.rows[i].at(0x67F20003).data());
    const auto* node = view.subnode(subBid, nid);
    ASSERT_NE(node, nullptr);
    const auto apc = view.reader(node->dataBid, node->subnodeBid).propertyContext();
    const auto& a = m.attachments[i];
    if (a.embedded) {
      // The embedded attachment holds a type 0x000D value whose first four bytes name the inner
      // message's subnode. That subnode lives in the attachment's own subnode tree, not the
      // message's.
      EXPECT_EQ(loadLe32(apc.at(0x3705).value.data()), 5u);
      ASSERT_EQ(apc.at(0x3701).type, 0x000D);
      const auto inner = loadLe32(apc.at(0x3701).value.data());
      const auto* msg = view.subnode(node->subnodeBid, inner);
      ASSERT_NE(msg, nullptr);
      checkMessage(view, msg->dataBid, msg->subnodeBid, *a.embedded, store, depth + 1);
    } else {
      // A by-value attachment stores its bytes directly in 0x3701.
      EXPECT_EQ(loadLe32(apc.at(0x3705).value.data()), 1u);
      EXPECT_EQ(apc.at(0x3701).value, a.data);
      // The table row's 0x0E20 column must agree with the same property in the attachment's own
      // context.
      EXPECT_EQ(loadLe32(attachments.rows[i].at(0x0E200003).data()), loadLe32(apc.at(0x0E20).value.data()));
    }
  }
}

TEST(PstStore, MessagesWithRecipientsAttachmentsAndNestedEmbeddedMessages) {
  auto s = openStore(store::LayoutKind::Unicode);
  const auto folder = s.store->createFolder(s.store->ipmSubtree(), "Inbox", "IPF.Note");
  const MessageData message = sampleMessage(1);
  const auto id = s.store->addMessage(folder, message);
  MessageData unread;
  unread.properties.setString(tags::PidTagSubject, "unread");
  // A second message without the flag value 1. The folder counts then read two messages and one of
  // them unread.
  s.store->addMessage(folder, unread);
  const auto sizeBefore = s.store->committedSize();
  s.store->close();
  // The store's committed size before close is never below what the fake holds after it.
  EXPECT_GE(sizeBefore, s.ndb->committedSize());

  NodeView view{*s.ndb, 8176};
  const auto& node = s.ndb->nodes().at(id.nid);
  EXPECT_EQ(node.parent, folder.nid);
  checkMessage(view, node.dataBid, node.subnodeBid, message, *s.store, 1);
  EXPECT_EQ(s.store->messageFromEntryId(s.store->entryId(id)), id);

  const auto fpc = view.node(folder.nid).propertyContext();
  EXPECT_EQ(loadLe32(fpc.at(0x3602).value.data()), 2u);
  EXPECT_EQ(loadLe32(fpc.at(0x3603).value.data()), 1u);
  const auto contents = view.node(folder.nid.withType(NidType::ContentsTable)).tableContext(8176, true);
  ASSERT_EQ(contents.rows.size(), 2u);
  EXPECT_EQ(utf16(contents.rows[0].at(0x0037001F)), "Level 1");
  // Rows follow insertion order, so row 0 is the first message added.
  EXPECT_EQ(NodeId{loadLe32(contents.rows[0].at(0x67F20003).data())}, id.nid);

  // The name-to-id map holds both named properties, and the ids are stable.
  const auto map = view.node(store::disk::kNameToIdMapNid).propertyContext();
  EXPECT_EQ(loadLe32(map.at(0x0001).value.data()), 251u);
  const auto named = s.store->namedPropertyId(NamedProperty{psets::common(), 0x8580, {}});
  // Named ids start at 0x8000, and each map entry is 8 bytes. For example, id 0x8003 gives index
  // 3, whose entry spans bytes 24 to 31.
  const std::size_t index = named - 0x8000u;
  const Bytes& entries = map.at(0x0003).value;
  ASSERT_LE(8 * (index + 1), entries.size());
  // Bytes 0 to 3 of an entry hold the numeric name and bytes 6 to 7 hold the index again.
  EXPECT_EQ(loadLe32(entries.data() + 8 * index), 0x8580u);
  EXPECT_EQ(loadLe16(entries.data() + 8 * index + 6), index);
  // Bytes 4 to 5 hold the set index shifted left by one. Indices below 3 do not point into the set
  // stream, and index 3 is its first 16-byte entry.
  const auto guidIndex = loadLe16(entries.data() + 8 * index + 4) >> 1;
  ASSERT_GE(guidIndex, 3);
  const Bytes& guids = map.at(0x0002).value;
  EXPECT_TRUE(
      std::equal(psets::common().bytes.begin(), psets::common().bytes.end(), guids.begin() + 16 * (guidIndex - 3)));
}

// Bytes handed over a piece at a time, as a store's attachment data is;
// with `failAfter`, the source turns out damaged after that many pieces.
class PieceSource final : public ByteSource {
 public:
  // A source over `bytes` that hands them out in pieces of `piece` bytes, and can fail after a
  // given number of pieces.
  PieceSource(Bytes bytes, std::size_t piece, std::optional<std::size_t> failAfter = std::nullopt)
      : m_bytes(std::move(bytes)), m_piece(piece), m_failAfter(failAfter) {}
  std::uint64_t size() const override { return m_bytes.size(); }
  // The reported size is exact even when reading later fails.
  bool sizeExact() const override { return true; }
  // With `failAfter` k, the first k pieces are handed out and then the read returns false. For
  // example, 20000 bytes in 4096-byte pieces with k = 2 yields 8192 bytes, then failure.
  bool readChunks(const std::function<bool(ByteView)>& chunk) const override {
    std::size_t n = 0;
    for (std::size_t at = 0; at < m_bytes.size(); at += m_piece, ++n) {
      if (m_failAfter && n == *m_failAfter) return false;
      // The last piece is cut to what remains; a callback returning false stops the read.
      if (!chunk(ByteView(m_bytes).subspan(at, std::min(m_piece, m_bytes.size() - at)))) return false;
    }
    // An empty source with `failAfter` 0 still fails. A count equal to the number of pieces fails
    // after handing out every byte.
    return !m_failAfter || n < *m_failAfter;
  }

 private:
  Bytes m_bytes;
  std::size_t m_piece;
  std::optional<std::size_t> m_failAfter;
};

// Two subnode trees hold the same subnodes with the same bytes, at every
// level.
void expectSameSubnodes(const FakeNdbWriter& a, BlockId aBid, const FakeNdbWriter& b, BlockId bBid) {
  // Compares child lists position by position, so both trees must list their subnodes in the same
  // order. It then recurses into each child's own tree.
  const auto& subs = a.subnodes(aBid);
  const auto& otherSubs = b.subnodes(bBid);
  ASSERT_EQ(subs.size(), otherSubs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) {
    SCOPED_TRACE(subs[i].nid);
    EXPECT_EQ(subs[i].nid, otherSubs[i].nid);
    EXPECT_EQ(a.data(subs[i].dataBid), b.data(otherSubs[i].dataBid));
    expectSameSubnodes(a, subs[i].subnodeBid, b, otherSubs[i].subnodeBid);
  }
}

// Two stores hold the same nodes with the same bytes (block ids may differ).
void expectSameNodes(const FakeNdbWriter& a, const FakeNdbWriter& b) {
  ASSERT_EQ(a.nodes().size(), b.nodes().size());
  for (const auto& [nid, node] : a.nodes()) {
    SCOPED_TRACE(nid);
    const auto& other = b.nodes().at(nid);
    // Each node either has data in both stores or has it in neither. Block ids are not compared,
    // only the bytes they hold.
    ASSERT_EQ(!node.dataBid, !other.dataBid);
    if (node.dataBid) EXPECT_EQ(a.data(node.dataBid), b.data(other.dataBid));
    expectSameSubnodes(a, node.subnodeBid, b, other.subnodeBid);
  }
}

// A message prepared ahead of adding it (on a reader thread, in a save)
// gives the store what it writes without that, in every layout.  A Unicode
// store takes every bag of converted properties (recipients, attachments,
// at each level of embedded messages, also of an attachment left out as
// damaged) and numbers named properties new to it in the same order as
// without; it takes the recipient tables built for its page size, setting
// their row versions.  Recipients with a named property, or too many for
// the table's heap, get no table built ahead.  An ANSI store takes nothing
// (it writes its code page).
TEST(PstStore, MessagesPreparedAheadWriteWhatTheStoreWritesWithout) {
  MessageData message = sampleMessage(1);
  // A non-ASCII display name, so converted text is part of what the prepared bags must match.
  message.recipients[0].setString(tags::PidTagDisplayName, std::string(100, 'r') + "\xC3\xA9");
  // This recipient's named property keeps the first level's recipients from having a table built
  // ahead.
  message.recipients[1].set(NamedProperty{psets::common(), 0x85A0, {}}, PropValue::string("first named"));
  message.attachments[0].properties.setString(tags::PidTagAttachLongFilename, std::string(80, 'f') + ".txt");
  message.attachments[0].properties.set(NamedProperty{psets::publicStrings(), std::nullopt, "x-attached"},
                                        PropValue(PropType::Int32, std::int32_t{7}));
  AttachmentData cut;
  cut.properties.setString(tags::PidTagAttachLongFilename, "cut.bin");
  cut.properties.set(NamedProperty{psets::common(), 0x85A1, {}}, PropValue::string("of a damaged one"));
  // 20000 bytes in 4096-byte pieces failing after 2, so this attachment is dropped as damaged. Its
  // bag is still prepared.
  cut.source = std::make_shared<PieceSource>(Bytes(20000, 'c'), 4096, 2);
  message.attachments.insert(message.attachments.begin() + 1, std::move(cut));
  MessageData& second = *message.attachments.back().embedded;
  second.properties.set(NamedProperty{psets::common(), 0x85A2, {}}, PropValue::strings({"inner", "named"}));
  second.recipients[2].setString(tags::PidTagDisplayName, std::string(1700, 'x'));  // still in the heap
  MessageData& third = *second.attachments.back().embedded;
  // Takes the third level to 100 recipients, too many for a table's heap, so that level gets no
  // table built ahead.
  for (int r = 3; r < 100; ++r) {
    PropertyBag rcpt;
    rcpt.setInt32(tags::PidTagRecipientType, 2);
    rcpt.setString(tags::PidTagEmailAddress, "many" + std::to_string(r) + "@example.com");
    third.recipients.push_back(rcpt);
  }
  // Levels one to three: 8, 7 and 103 bags; the second level's recipient
  // table is built ahead.
  constexpr std::size_t kBags = 118, kTableBags = 3;

  struct Case {
    store::LayoutKind store;
    std::optional<store::LayoutKind> preparedFor;  // the layout given to prepareMessage
    bool bagsTaken, tableTaken;
  };
  using store::LayoutKind;
  const Case cases[] = {
      {LayoutKind::Unicode, LayoutKind::Unicode, true, true},
      {LayoutKind::Unicode4k, LayoutKind::Unicode4k, true, true},
      {LayoutKind::Unicode4k, LayoutKind::Unicode, true, false},  // pages of another size
      {LayoutKind::Unicode, std::nullopt, true, false},
      {LayoutKind::Ansi, LayoutKind::Unicode, false, false},
      {LayoutKind::Ansi, LayoutKind::Ansi, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.store));
    SCOPED_TRACE(c.preparedFor ? static_cast<int>(*c.preparedFor) : -1);
    auto plain = openStore(c.store);
    auto ahead = openStore(c.store);
    // A null layout still converts bags but builds no recipient tables.
    MessageAhead prepared = prepareMessage(message, c.preparedFor ? &store::Layout::of(*c.preparedFor) : nullptr);
    // Tables are built only when a non-ANSI layout is given.
    const bool tables = c.preparedFor && *c.preparedFor != LayoutKind::Ansi;
    ASSERT_EQ(prepared.bags.size(), tables ? kBags - kTableBags : kBags);
    ASSERT_EQ(prepared.recipientTables.size(), tables ? 1u : 0u);
    // Both stores get the same folder and the same two adds. The only difference is the prepared
    // data handed to `ahead`.
    for (auto* s : {&plain, &ahead}) {
      const auto folder = s->store->createFolder(s->store->ipmSubtree(), "Inbox", "IPF.Note");
      s->store->addMessage(folder, message, false, s == &ahead ? &prepared : nullptr);
      s->store->addMessage(folder, message, true, s == &ahead ? &prepared : nullptr);  // all taken before: none left
      s->store->close();
    }
    // A bag the store took has its `of` emptied, so the count of empty ones is the count taken.
    const auto taken = std::count_if(prepared.bags.begin(), prepared.bags.end(), [](auto& b) { return !b.of; });
    EXPECT_EQ(static_cast<std::size_t>(taken), c.bagsTaken ? prepared.bags.size() : 0u);
    if (tables) EXPECT_EQ(!prepared.recipientTables[0].of, c.tableTaken);
    // The prepared path must not change a single written byte, whether or not the store took what
    // was prepared.
    expectSameNodes(*plain.ndb, *ahead.ndb);
  }
}

// Attachment data read from a source while it is written: each attachment
// comes out as the same bytes held whole would (a subnode, a heap value when
// small, an OLE object's storage), and one whose source turns out damaged is
// left out as if the message never had it, its numbers closing up.
TEST(PstStore, AttachmentSourcesWriteWhatHeldDataWritesAndDamagedOnesAreLeftOut) {
  struct Case {
    const char* name;
    std::size_t size;
    std::int32_t method;
    std::optional<std::size_t> failAfter;
  };
  // Pieces are 5000 bytes. "cut.bin" yields 15000 bytes before failing, "cut-early.txt" fails
  // before any, and "empty.txt" has no pieces at all.
  const std::vector<Case> cases{
      {"large.bin", 200000, tags::kAttachByValue, std::nullopt},
      {"cut.bin", 100000, tags::kAttachByValue, 3},  // after blocks were written for it
      {"small.txt", 100, tags::kAttachByValue, std::nullopt},
      {"object.ole", 30000, tags::kAttachOle, std::nullopt},
      {"cut-early.txt", 2000, tags::kAttachByValue, 0},
      {"empty.txt", 0, tags::kAttachByValue, std::nullopt},
  };
  MessageData streamed, held;
  streamed.properties.setString(tags::PidTagSubject, "sources");
  held.properties = streamed.properties;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    AttachmentData a;
    a.properties.setString(tags::PidTagAttachLongFilename, cases[i].name);
    a.properties.setInt32(tags::PidTagAttachMethod, cases[i].method);
    Bytes bytes(cases[i].size);
    // Adding `i` gives each attachment different bytes, so swapped attachments would not compare
    // equal.
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(b * 7 + i);
    // Copied before `source` is set, so the held copy carries its bytes in `data` only.
    AttachmentData h = a;
    a.source = std::make_shared<PieceSource>(bytes, 5000, cases[i].failAfter);
    streamed.attachments.push_back(std::move(a));
    // Damaged cases are left out of `held`, which therefore has the four attachments the streamed
    // message should keep.
    if (cases[i].failAfter) continue;
    h.data = std::move(bytes);
    held.attachments.push_back(std::move(h));
  }
  MessageData allCut;
  // A copy of the damaged attachment sharing its source. The read is const, so it fails in the
  // same way again.
  allCut.attachments.push_back(streamed.attachments[1]);

  auto s = openStore(store::LayoutKind::Unicode);
  auto t = openStore(store::LayoutKind::Unicode);
  const auto sid = s.store->addMessage(s.store->ipmSubtree(), streamed);
  const auto cutId = s.store->addMessage(s.store->ipmSubtree(), allCut);
  const auto tid = t.store->addMessage(t.store->ipmSubtree(), held);
  s.store->close();
  t.store->close();

  NodeView sv{*s.ndb, 8176}, tv{*t.ndb, 8176};
  const auto& sn = s.ndb->nodes().at(sid.nid);
  const auto& tn = t.ndb->nodes().at(tid.nid);
  const auto spc = sv.reader(sn.dataBid, sn.subnodeBid).propertyContext();
  const auto tpc = tv.reader(tn.dataBid, tn.subnodeBid).propertyContext();
  // Flags and size must match the held message, so a dropped attachment counts toward neither.
  for (std::uint16_t tag : {0x0E07, 0x0E08}) EXPECT_EQ(spc.at(tag).value, tpc.at(tag).value) << std::hex << tag;

  // Gathers each attachment's property context in table order, or nothing when the message has no
  // attachment table.
  auto attachments = [](const NodeView& v, const FakeNdbWriter::Node& n) {
    const auto* table = v.subnode(n.subnodeBid, 0x671);
    std::vector<std::map<std::uint16_t, ReadProperty>> out;
    if (!table) return out;
    for (const auto& row : v.reader(table->dataBid, table->subnodeBid).tableContext(v.capacity, true).rows) {
      const auto* node = v.subnode(n.subnodeBid, loadLe32(row.at(0x67F20003).data()));
      auto pc = v.reader(node->dataBid, node->subnodeBid).propertyContext();
      // An OLE object names its storage's subnode: compared by its bytes.
      if (auto it = pc.find(0x3701); it != pc.end() && it->second.type == 0x000D) {
        // The four-byte subnode nid is swapped for the storage's bytes, so OLE attachments compare
        // by content rather than by nid.
        const Bytes storage = v.subnodeData(node->subnodeBid, loadLe32(it->second.value.data()));
        it->second.value.erase(it->second.value.begin(), it->second.value.begin() + 4);
        it->second.value.insert(it->second.value.end(), storage.begin(), storage.end());
      }
      out.push_back(std::move(pc));
    }
    return out;
  };
  const auto got = attachments(sv, sn);
  const auto want = attachments(tv, tn);
  ASSERT_EQ(got.size(), 4u);
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Attach numbers run 0 to 3 with no gaps where the damaged ones were.
    EXPECT_EQ(loadLe32(got[i].at(0x0E21).value.data()), i) << "attach number";
    ASSERT_EQ(got[i].size(), want[i].size());
    for (const auto& [tag, p] : want[i]) {
      EXPECT_EQ(got[i].at(tag).type, p.type) << i << " " << std::hex << tag;
      EXPECT_EQ(got[i].at(tag).value, p.value) << i << " " << std::hex << tag;
    }
  }

  // A message whose only attachment is lost has none: no table, no flag.
  const auto& cut = s.ndb->nodes().at(cutId.nid);
  // With its only attachment dropped, the message gets no attachment table and its 0x10 flag bit
  // is clear.
  EXPECT_EQ(sv.subnode(cut.subnodeBid, 0x671), nullptr);
  EXPECT_EQ(loadLe32(sv.reader(cut.dataBid, cut.subnodeBid).propertyContext().at(0x0E07).value.data()) & 0x10, 0u);
}

TEST(PstStore, AnsiStoresWriteTextInTheirCodePage) {
  auto s = openStore(store::LayoutKind::Ansi);
  const auto folder = s.store->createFolder(s.store->ipmSubtree(), "Caf\xC3\xA9", "IPF.Note");
  MessageData m;
  m.properties.setString(tags::PidTagSubject, "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xE4\xB8\xAD");
  s.store->addMessage(folder, m);
  s.store->close();
  // ANSI stores are read with capacity 8180 and with the flag false.
  NodeView view{*s.ndb, 8180};
  const auto fpc = view.node(folder.nid).propertyContext();
  EXPECT_EQ(fpc.at(0x3001).type, 0x001E);
  // The UTF-8 input "Café" is stored as one byte per character, with é as 0xE9.
  EXPECT_EQ(fpc.at(0x3001).value, (Bytes{'C', 'a', 'f', 0xE9}));
  const auto contents = view.node(folder.nid.withType(NidType::ContentsTable)).tableContext(8180, false);
  ASSERT_EQ(contents.rows.size(), 1u);
  // CP1252: u-umlaut, sharp s, euro; the CJK character has no byte there.
  EXPECT_EQ(contents.rows[0].at(0x0037001E), (Bytes{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, ' ', '?'}));
}

TEST(PstStore, DeletedFoldersTakeTheirSubfoldersAndMessagesWithThem) {
  auto s = openStore(store::LayoutKind::Unicode);
  const auto keep = s.store->createFolder(s.store->ipmSubtree(), "Keep", "IPF.Note");
  const auto drop = s.store->createFolder(s.store->ipmSubtree(), "Drop", "IPF.Note");
  const auto child = s.store->createFolder(drop, "Child", "IPF.Note");
  const auto kept = s.store->addMessage(keep, sampleMessage(3));
  const auto gone = s.store->addMessage(child, sampleMessage(3));
  s.store->deleteFolder(drop);
  // Entry ids of a deleted subfolder and its message no longer resolve, even before close.
  EXPECT_FALSE(s.store->folderFromEntryId(s.store->entryId(child)));
  EXPECT_FALSE(s.store->messageFromEntryId(s.store->entryId(gone)));
  // A fixed folder cannot be deleted.
  EXPECT_THROW(s.store->deleteFolder(s.store->deletedItems()), UsageError);
  s.store->close();
  const auto& nodes = s.ndb->nodes();
  EXPECT_TRUE(nodes.count(kept.nid));
  // The deleted folder's subfolder, its message and its contents table node are all gone from the
  // database.
  for (auto nid : {gone.nid, drop.nid, child.nid, drop.nid.withType(NidType::ContentsTable)})
    EXPECT_FALSE(nodes.count(nid)) << nid;
  NodeView view{*s.ndb, 8176};
  const auto top = view.node(s.store->ipmSubtree().nid.withType(NidType::HierarchyTable)).tableContext(8176, true);
  // Only Deleted Items and Keep stay under the top folder.
  EXPECT_EQ(top.rows.size(), 2u) << "Deleted Items and Keep";
}

TEST(PstStore, RejectsMisuse) {
  auto s = openStore(store::LayoutKind::Unicode);
  // The search root refuses messages.
  EXPECT_THROW(s.store->addMessage(s.store->searchRoot(), MessageData{}), UsageError);
  // A folder id the store never created is refused.
  EXPECT_THROW(s.store->createFolder(FolderId{NodeId{0x12345}}, "x", ""), UsageError);
  // Ids from 0x8000 up are the numbered named range, so setting one by bare tag is refused.
  EXPECT_THROW(PropertyBag{}.set(PropTag{0x8001, PropType::Int32}, PropValue::int32(1)), PropertyError);
  // The subject takes only its declared string type.
  EXPECT_THROW(PropertyBag{}.set(tags::PidTagSubject, PropValue::int32(1)), PropertyError);
  s.store->close();
  // After close, any change is refused.
  EXPECT_THROW(s.store->createFolder(s.store->ipmSubtree(), "late", ""), UsageError);
}

}  // namespace
}  // namespace qm::mailstore::pst
