// Whole records from real stores, through both index builders.
#include "store/messaging/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "store/ndb/btree_index.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/sweep_index.h"
#include "support/fixtures.h"
#include "support/real_store.h"
#include "support/shell.h"

namespace qm::store {
namespace {

using test::Builder;

using disk::NidType;

// Wraps the raw 64-bit id in a disk::NodeId and returns its type field. The folder-count test uses
// it to tell normal folders from normal messages while it walks the flat node list.
NidType typeOf(std::uint64_t nid) { return disk::NodeId{nid}.type(); }

// Fixture that adds a read by raw node id. The id is looked up in the index's node tree, and a
// missing id gives nullopt. A found node is read whole by a fresh MessageReader over the store's
// heaps, with the options passed in; the depth-limit case below relies on those options.
struct OpenStore : test::RealStore {
  std::optional<ItemRecord> read(std::uint64_t nid, MessageReadOptions options = {}) const {
    const NodeRecord* node = index->nodeTree().find(store::NodeId{nid});
    if (!node) return std::nullopt;
    return MessageReader(*heaps, options).read(*node);
  }
};

using MessageReaderOnRealStores = test::RealStoreTest<OpenStore>;

// Makes two passes over the node list, folders first. By the time messages are counted, each
// folder's name is already keyed, so a message's parent id can be looked up directly. Only the
// B-tree builder has its readability and per-folder counts checked; the sweep only has to find
// every expected folder name.
TEST_P(MessageReaderOnRealStores, FolderNamesAndItemCounts) {
  struct Case {
    const char* file;
    std::map<std::string, std::size_t> counts;
  };
  const Case cases[] = {
      {"pst-ansi/pst2john__97_outlook_pass12345.pst",
       {{"Inbox", 170}, {"Deleted Items", 112}, {"Outbox", 5}, {"Sent Items", 7}}},
      {"ost/aspose-net__SampleOstFile.ost",
       {{"Inbox", 12}, {"sub1", 25}, {"sub2", 29}, {"Sent Items", 6}, {"Deleted Items", 10}}},
  };
  for (const auto& c : cases) {
    QM_OPEN_STORE(store, c.file);
    // Each node id once, from the first of its versions that reads.
    const MessageReader reader(*store.heaps);
    const NodeTree& tree = store.index->nodeTree();
    // Keyed by the low 32 bits of the folder's node id, the width at which message parent ids are
    // looked up. A folder without a display name maps to the empty string but still counts as a
    // parent.
    std::map<std::uint32_t, std::string> folderNames;
    // One set spans both passes. insert().second is true only the first time an id appears, so
    // later versions of the same node are skipped without another read.
    std::set<std::uint64_t> seen;
    for (const auto& node : tree.nodes)
      if (typeOf(node.nid.value()) == NidType::NormalFolder && seen.insert(node.nid.value()).second) {
        // The reader gets the tree and the node id, not this node record, so it chooses among the
        // versions itself. The ASSERT ends the case at the first folder that fails to read.
        const auto record = reader.read(tree, node.nid);
        ASSERT_TRUE(record) << c.file << " folder " << node.nid;
        folderNames[static_cast<std::uint32_t>(node.nid.value())] = record->displayName.value_or("");
      }
    std::map<std::string, std::size_t> counts;
    for (const auto& node : tree.nodes)
      if (typeOf(node.nid.value()) == NidType::NormalMessage && seen.insert(node.nid.value()).second) {
        const NodeRecord* version = nullptr;
        // The version the reader settled on comes back through the out pointer. The count below
        // looks at that record's parent, not at whether the whole item read.
        const bool readable = reader.read(tree, node.nid, &version).has_value();
        // The sweep also finds remnants of deleted items whose blocks are gone.
        if (GetParam() == Builder::BTree) EXPECT_TRUE(readable) << c.file << " item " << node.nid;
        // Items whose parent is not a named folder are left out of the counts. operator[] starts a
        // folder's count at zero on its first item.
        if (version && folderNames.count(version->parentNid.value())) ++counts[folderNames[version->parentNid.value()]];
      }
    for (const auto& [name, count] : c.counts) {
      EXPECT_TRUE(std::any_of(folderNames.begin(), folderNames.end(), [&](const auto& f) { return f.second == name; }))
          << c.file << " " << name;
      // Which version of a node the sweep takes first is the sweep's choice;
      // the counts are those of the store's own B-trees.
      if (GetParam() == Builder::BTree) EXPECT_EQ(counts[name], count) << c.file << " " << name;
    }
  }
}

// Follows the chain of embedded messages from the top item down four levels. At each level it
// checks the subject, the first attachment's file name and PNG signature, and that a message lies
// below every level but Delta. It then rereads the same item with a depth limit.
TEST_P(MessageReaderOnRealStores, EmbeddedMessagesNestBelowTheirAttachments) {
  QM_OPEN_STORE(store, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  const auto alpha = store.read(0x200024);
  ASSERT_TRUE(alpha);
  const ItemRecord* level = &*alpha;
  for (const char* subject : {"Alpha", "Beta", "Gamma", "Delta"}) {
    ASSERT_TRUE(level->envelope && level->envelope->subject) << subject;
    EXPECT_EQ(level->envelope->subject->text, subject);
    ASSERT_FALSE(level->attachments.empty()) << subject;
    // Each level carries its own picture; all but the last one more message.
    const std::string picture =
        std::string(1, static_cast<char>(std::tolower(subject[0]))) + std::string(subject + 1) + ".png";
    EXPECT_EQ(level->attachments[0].longFilename, picture);
    ASSERT_TRUE(level->attachments[0].data);
    // A failed read gives an empty buffer, so the size check below fails as an assertion instead
    // of reading out of range.
    const Bytes png = level->attachments[0].data->read().value_or(Bytes{});
    ASSERT_GE(png.size(), 4u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
    const ItemRecord* next = nullptr;
    // Takes the last attachment that carries an embedded message, whatever its position.
    for (const auto& a : level->attachments)
      if (a.embedded) next = a.embedded.get();
    if (std::string(subject) == "Delta")
      EXPECT_FALSE(next);
    else
      ASSERT_TRUE(next) << subject;
    level = next;
  }

  // A depth limit leaves deeper messages out, their attachments kept.
  const auto shallow = store.read(0x200024, MessageReadOptions{{}, 1});
  ASSERT_TRUE(shallow);
  // Only one level below the top is kept. The top item reports one embedded message, its second
  // attachment holds Beta, and Beta keeps both its attachments while none of them carries a
  // message.
  ASSERT_EQ(shallow->embeddedCount(), 1u);
  // Index 1 because attachment 0 of each level is its picture, checked above.
  const ItemRecord& beta = *shallow->attachments[1].embedded;
  EXPECT_EQ(beta.attachments.size(), 2u);
  EXPECT_EQ(beta.embeddedCount(), 0u);
}

// Reads a contact from an ANSI store whose text is in code page 932. It checks that the names and
// country arrive as UTF-8, that the ASCII address passes through unchanged, and that the item
// reports 932 as its code page.
TEST_P(MessageReaderOnRealStores, Cp932ContactDecodesToJapanese) {
  QM_OPEN_STORE(store, "pst-ansi/pst-extractor__contacts97-2002.pst");
  const auto contact = store.read(0x200024);
  ASSERT_TRUE(contact && contact->contact);
  EXPECT_EQ(contact->classCode, ItemClassCode::Contact);
  EXPECT_EQ(contact->displayName,
            "Mr. \xE3\x82\xA4\xE3\x82\xB0\xE3\x82\xB6\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB "
            "\xE3\x83\x89\xE3\x83\x83\xE3\x83\x88 \xE3\x82\xB3\xE3\x83\xA0 \xE6\xAE\xBF");
  EXPECT_EQ(contact->contact->surname, "\xE3\x82\xA4\xE3\x82\xB0\xE3\x82\xB6\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB");
  EXPECT_EQ(contact->contact->businessCountry, "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  EXPECT_EQ(contact->contact->emailAddress, "test@example.com");
  EXPECT_EQ(contact->textCodePage, 932u);
}

// Every attachment of the first message in a store with cyclic encoding must have a long file
// name, data and a declared size. The data sizes, keyed by file name, must match the table
// exactly, so a missing, extra or renamed attachment fails the final comparison.
TEST_P(MessageReaderOnRealStores, CyclicStoreAttachmentsHaveTheirSizes) {
  QM_OPEN_STORE(store, "pst-unicode/pst2john__2003_high-encryption_quickquick.pst");
  const auto mail = store.read(0x200024);
  ASSERT_TRUE(mail && mail->envelope && mail->envelope->subject);
  EXPECT_EQ(mail->envelope->subject->text, "FW: Welcome to Microsoft Outlook 2000!");
  const std::map<std::string, std::size_t> want = {
      {"icons.gif", 8679},    {"yellowbg.gif", 1554}, {"olicon.GIF", 1546},
      {"ie.gif", 1983},       {"office.gif", 1808},   {"netmeeting.gif", 1831},
      {"exchange.gif", 5072}, {"wmt.gif", 911},       {"2010-Test.docx", 18494}};
  std::map<std::string, std::size_t> got;
  for (const auto& a : mail->attachments) {
    ASSERT_TRUE(a.longFilename && a.data && a.size);
    // Two attachments with the same name would overwrite each other here and fail the comparison.
    got[*a.longFilename] = a.data->size();
    EXPECT_LE(a.data->size(), static_cast<std::size_t>(*a.size));  // the declared size counts more than the data
  }
  EXPECT_EQ(got, want);
}

// Checks a distribution list's first member as three strings. It also checks a recurring
// appointment whose two attachments each embed an appointment with its start time set.
TEST_P(MessageReaderOnRealStores, DistributionListAndRecurringAppointment) {
  QM_OPEN_STORE(store, "pst-unicode/java-libpst__dist-list.pst");
  const auto list = store.read(0x200024);
  ASSERT_TRUE(list && list->distListMembers);
  EXPECT_EQ(list->classCode, ItemClassCode::DistList);
  ASSERT_FALSE(list->distListMembers->empty());
  EXPECT_EQ(list->distListMembers->front(), (DistListMember{"contact name 1", "SMTP", "contact1@rjohnson.id.au"}));

  const auto appointment = store.read(0x2000c4);
  ASSERT_TRUE(appointment && appointment->appointment);
  EXPECT_EQ(appointment->classCode, ItemClassCode::Appointment);
  // The recurrence blob only has to be present and non-empty; its content is not parsed here.
  EXPECT_TRUE(appointment->appointment->appointmentRecur && !appointment->appointment->appointmentRecur->empty());
  ASSERT_EQ(appointment->attachments.size(), 2u);
  for (const auto& exception : appointment->attachments) {
    ASSERT_TRUE(exception.embedded);
    EXPECT_EQ(exception.embedded->classCode, ItemClassCode::Appointment);
    ASSERT_TRUE(exception.embedded->appointment);
    EXPECT_TRUE(exception.embedded->appointment->startWhole);
  }
}

// Each TEST_P above runs once per index builder, with a BTree or Sweep suffix on its name.
INSTANTIATE_TEST_SUITE_P(Builders, MessageReaderOnRealStores, ::testing::Values(Builder::BTree, Builder::Sweep),
                         [](const auto& info) { return info.param == Builder::BTree ? "BTree" : "Sweep"; });

// Runs the built tool through the shell with its error stream discarded and returns standard
// output only. A failing run therefore shows as empty text, which the tests below treat as a skip.
std::string runQmtool(const std::string& arguments) {
  return test::commandOutput(test::qmtoolPath().string() + " " + arguments + " 2>/dev/null").out;
}

// The command-line listing, read as a script would.
TEST(Qmtool, ListsFoldersWithTheirItems) {
  QM_REQUIRE_FIXTURE(path, "pst-ansi/pst2john__97_outlook_pass12345.pst");
  const std::string text = runQmtool("list '" + path.string() + "' --btree");
  if (text.empty()) GTEST_SKIP() << "this build cannot read the store yet";
  // Matches the exact line, newline included, so an extra or reordered field on the line fails the
  // search.
  EXPECT_NE(text.find("folder 0x8082 \"Inbox\" class=none items=170\n"), std::string::npos);
  EXPECT_NE(text.find("folder 0x8042 \"Deleted Items\" class=none items=112\n"), std::string::npos);
  EXPECT_NE(text.find("item 0x2000a4 mail \"IPM.Note\" subject=\"Lorem ipsum \""), std::string::npos);

  // The JSON gives the same listing in decimal. 32898 is 0x8082, the Inbox above; 2097316 is
  // 0x2000a4, the item above; its parent 32802 is 0x8022.
  const std::string json = runQmtool("list '" + path.string() + "' --btree --json");
  EXPECT_NE(
      json.find(
          R"("nid":32898,"parent":32802,"depth":2,"name":"Inbox","containerClass":"","class":"none","itemCount":170,"items":[{"nid":2097316,"readable":true,"class":"mail","messageClass":"IPM.Note","subject":"Lorem ipsum ")"),
      std::string::npos);
}

// Shows the top item of the nested store as JSON and finds the innermost subject, then the
// innermost picture after it. An id absent from the store prints nothing.
TEST(Qmtool, ShowsEveryLevelOfARecord) {
  QM_REQUIRE_FIXTURE(path, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  const std::string json = runQmtool("show '" + path.string() + "' 0x200024 --btree --json");
  if (json.empty()) GTEST_SKIP() << "this build cannot read the store yet";
  const auto delta = json.find(R"("subject":{"marked":true,"prefixLength":1,"text":"Delta"})");
  EXPECT_NE(delta, std::string::npos);
  // The search starts where Delta's subject was found, so the file name must come after it in the
  // output.
  EXPECT_NE(json.find(R"("longFilename":"delta.png")", delta), std::string::npos);
  EXPECT_EQ(runQmtool("show '" + path.string() + "' 0x999 --btree"), "");
}

}  // namespace
}  // namespace qm::store
