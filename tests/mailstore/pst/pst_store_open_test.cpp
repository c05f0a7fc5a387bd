// Existing stores opened for adding: a store of ours closed, opened, added
// to (a folder, mails into an old and a new folder, a new named property, an
// old folder deleted) and closed again, then read by our reader (both index
// builders), pffexport and readpst; real stores opened and added to, their
// old items still all there; the name-to-id map kept across the reopen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/name_to_id_map.h"
#include "mailstore/pst/pst_store.h"
#include "pst_checker.h"
#include "sample_messages.h"
#include "store/ltp/heap_reader.h"
#include "store/messaging/opened_store.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::mailstore::pst {
namespace {

namespace fs = std::filesystem;
using ::qm::test::pattern;
using ::qm::test::quoted;
using ::qm::test::run;

struct TempDir : ::qm::test::TempDir {
  TempDir() : ::qm::test::TempDir("qm-open") {}
};

// kOldLid is named by numeric id, the other two by string. kOldName is written before the reopen
// and kNewName only after it, so names that must keep their ids and a name that must be added are
// both covered.
const NamedProperty kOldLid{psets::common(), 0x85A1u, {}};
const NamedProperty kOldName{psets::publicStrings(), std::nullopt, "QmOldTag"};
const NamedProperty kNewName{psets::publicStrings(), std::nullopt, "QmNewTag"};

MessageData mail(const std::string& subject, const std::string& messageClass = "IPM.Note") {
  return sampleMail(subject, messageClass);
}
AttachmentData file(const std::string& name, Bytes data) { return sampleFile(name, std::move(data)); }

// What the twice-written store must hold.
struct Expected {
  std::map<std::string, std::set<std::string>> subjects;            // folder path -> subjects
  std::map<std::string, Bytes> attachments;                         // file name -> bytes
  std::map<std::string, std::map<std::string, std::string>> named;  // subject -> named property -> text
};

// A store of ours, then opened and added to.
Expected writeAndAppend(const fs::path& path, store::LayoutKind kind) {
  // The first session builds folder Old with a subfolder, both holding messages meant to be
  // deleted. It also writes messages with a large attachment, an embedded message with its own
  // attachment, and named properties. Each expectation is recorded next to what it describes.
  Expected e;
  {
    PstStoreOptions options;
    options.ndb.layout = kind;
    auto s = PstStore::create(path, options);
    const auto inbox = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note");
    const auto calendar = s->createFolder(s->ipmSubtree(), "Calendar", "IPF.Appointment");
    s->createFolder(s->ipmSubtree(), "Contacts", "IPF.Contact");
    const auto old = s->createFolder(s->ipmSubtree(), "Old", "IPF.Note");
    const auto oldSub = s->createFolder(old, "Old Sub", "IPF.Task");
    s->addMessage(old, mail("gone 1"));
    s->addMessage(oldSub, mail("gone 2", "IPM.Task"));

    MessageData first = mail("old with files");
    first.properties.set(kOldLid, PropValue::string("lid value"));
    first.properties.set(kOldName, PropValue::string("name value"));
    e.attachments["old-big.bin"] = pattern(20000, 3);
    first.attachments.push_back(file("old-big.bin", e.attachments["old-big.bin"]));
    s->addMessage(inbox, first);
    e.named["old with files"] = {{"lid", "lid value"}, {"name", "name value"}};

    MessageData outer = mail("old outer");
    MessageData inner = mail("old inner");
    e.attachments["old-inner.dat"] = pattern(3000, 5);
    inner.attachments.push_back(file("old-inner.dat", e.attachments["old-inner.dat"]));
    AttachmentData embedded;
    embedded.embedded = std::make_unique<MessageData>(inner);
    outer.attachments.push_back(embedded);
    s->addMessage(inbox, outer);

    MessageData meeting = mail("old meeting", "IPM.Appointment");
    meeting.properties.set(NamedProperty{psets::appointment(), 0x8208u, {}}, PropValue::string("Room 7"));
    s->addMessage(calendar, meeting);
    e.named["old meeting"] = {{"location", "Room 7"}};
    s->close();
  }
  {
    // The reopened store is checked for layout, folders, message count, folder class and
    // named-property ids before anything is changed.
    auto s = PstStore::open(path);
    EXPECT_TRUE(s->opened());
    EXPECT_EQ(s->layout().kind, kind);
    const auto inbox = s->findFolder(s->ipmSubtree(), "Inbox");
    const auto old = s->findFolder(s->ipmSubtree(), "Old");
    EXPECT_TRUE(inbox && old);
    // Without both folders the rest cannot run. e.subjects is then still empty, so callers' loops
    // over it check nothing further.
    if (!inbox || !old) return e;
    EXPECT_EQ(s->messageCount(*inbox), 2u);
    EXPECT_EQ(s->folderClass(*s->findFolder(s->ipmSubtree(), "Calendar")), "IPF.Appointment");
    // Names the store had keep their ids; a new one comes after them.
    EXPECT_LT(s->namedPropertyId(kOldName), s->namedPropertyId(kNewName));
    // Deleting Old is expected to take its subfolder and both gone messages with it. That is why
    // neither folder nor either gone subject appears in the expected lists.
    s->deleteFolder(*old);

    MessageData added = mail("new in inbox");
    added.properties.set(kNewName, PropValue::string("new value"));
    // kOldLid is set again with a new value so that the id loaded from the store is reused on a
    // new message.
    added.properties.set(kOldLid, PropValue::string("lid again"));
    e.attachments["new-file.txt"] = Bytes{'n', 'e', 'w'};
    added.attachments.push_back(file("new-file.txt", e.attachments["new-file.txt"]));
    s->addMessage(*inbox, added);
    e.named["new in inbox"] = {{"new", "new value"}, {"lid", "lid again"}};

    const auto fresh = s->createFolder(s->ipmSubtree(), "Fresh", "IPF.Note");
    s->addMessage(fresh, mail("new in fresh"));
    s->close();
  }
  // Filled only after both sessions: the five top-level folders expected afterwards, including
  // Deleted Items, which this function never creates, and without Old.
  e.subjects = {{"Inbox", {"old with files", "old outer", "new in inbox"}},
                {"Calendar", {"old meeting"}},
                {"Contacts", {}},
                {"Deleted Items", {}},
                {"Fresh", {"new in fresh"}}};
  return e;
}

// ----- our reader -------------------------------------------------------------

std::string textOf(const store::PropertyValue* v) {
  // A missing property gives an empty string, so a failed lookup equals an expected empty text.
  // String values are converted from UTF-16LE, and any other type is taken as raw bytes.
  if (!v) return {};
  if (v->type == store::PropType::String) return qm::utf16leToUtf8(v->data);
  return std::string(v->data.begin(), v->data.end());
}

struct ReadFolder {
  std::uint32_t nid = 0;
  std::uint32_t declaredCount = 0;
  std::vector<std::uint32_t> messages;
};

// Folders below the IPM subtree by name path, read through our reader.
std::map<std::string, ReadFolder> readFolders(const store::OpenedStore& st) {
  const auto& tree = st.index->nodeTree();
  std::map<std::string, ReadFolder> out;
  // The store's property 0x35E0 must be exactly 24 bytes. Its last four bytes, read little-endian,
  // give the node id where the walk starts.
  const auto storePc = st.heaps->readPropertyContext(*tree.find(store::disk::kMessageStoreNid));
  const auto* ipm = storePc ? storePc->find(0x35E0) : nullptr;
  if (!ipm || ipm->data.size() != 24) return out;
  std::vector<std::pair<std::uint32_t, std::string>> pending{{loadLe32(ipm->data.data() + 20), ""}};
  // Depth-first walk with an explicit stack. Each folder's hierarchy table lists its child folders
  // as row ids, and each child is pushed with its path so its own children are read in turn. The
  // start folder itself is never added to the result.
  while (!pending.empty()) {
    const auto [nid, path] = pending.back();
    pending.pop_back();
    const auto* h = tree.find(store::NodeId{nid}.withType(store::disk::NidType::HierarchyTable));
    const auto hierarchy = h ? st.heaps->readTable(*h) : std::nullopt;
    if (!hierarchy) continue;
    for (auto child : hierarchy->rowIds) {
      const auto* node = tree.find(store::NodeId{child});
      const auto pc = node ? st.heaps->readPropertyContext(*node) : std::nullopt;
      if (!pc) continue;
      // Paths join names with a slash, so Old Sub below Old becomes "Old/Old Sub", while top-level
      // folders have just their name. Two siblings with the same path share one map entry, and the
      // later one wins.
      const std::string childPath = (path.empty() ? "" : path + "/") + textOf(pc->find(0x3001));
      ReadFolder f;
      f.nid = child;
      // The declared count comes from property 0x3602 only when that reads as a 32-bit value;
      // otherwise it stays 0. Messages are the contents table's row ids, in table order.
      if (const auto* count = pc->find(0x3602); count && count->asUInt32()) f.declaredCount = *count->asUInt32();
      if (const auto* c = tree.find(store::NodeId{child}.withType(store::disk::NidType::ContentsTable)))
        if (const auto contents = st.heaps->readTable(*c)) f.messages = contents->rowIds;
      out[childPath] = f;
      pending.emplace_back(child, childPath);
    }
  }
  return out;
}

void collectAttachments(const store::ItemRecord& r, std::map<std::string, Bytes>& out) {
  for (const auto& a : r.attachments) {
    // Attachments are keyed by long file name, so of two with the same name only the later is
    // kept, and a failed read stores empty bytes. Embedded messages are searched recursively,
    // which is how old-inner.dat is found.
    if (a.longFilename && a.data) out[*a.longFilename] = a.data->read().value_or(Bytes{});
    if (a.embedded) collectAttachments(*a.embedded, out);
  }
}

// The error value is not inspected; callers only check whether a store came back.
std::unique_ptr<store::OpenedStore> openWith(const fs::path& path, store::IndexBuilder builder) {
  store::StoreOpenOptions options;
  options.builder = builder;
  store::StoreOpenError error{};
  return store::openStore(path, options, error);
}

// One message read through our reader: its subject back, its body, its named
// properties and (collected) attachment bytes as expected.
std::string checkMessage(const store::OpenedStore& st, std::uint64_t nid, const Expected& e,
                         std::map<std::string, Bytes>& attachments) {
  const store::NodeRecord* node = nullptr;
  // The node record handed back is what the named-property lookup below reads.
  const auto record = st.messages->read(st.index->nodeTree(), store::NodeId{nid}, &node);
  // An unreadable message counts as a failure and returns an empty subject, which then makes its
  // folder's subject set differ from the expected one.
  if (!record || !record->envelope || !record->envelope->subject || !node) {
    ADD_FAILURE() << "message " << nid << " cannot be read";
    return {};
  }
  const std::string subject = record->envelope->subject->text;
  // Every sample mail is expected to carry the body "Body of " followed by its subject.
  EXPECT_EQ(record->envelope->body.value_or(""), "Body of " + subject);
  collectAttachments(*record, attachments);
  // Named properties resolve to the names they were written under.
  const auto pc = st.heaps->readPropertyContext(*node);
  // Only subjects listed in e.named are checked. "lid", "name" and "new" pick the three named
  // properties above; any other key, here only "location", picks the appointment set's 0x8208.
  // Lookup is by set plus id or name, so the store's map must lead back to the same ids.
  if (pc && e.named.count(subject))
    for (const auto& [what, value] : e.named.at(subject)) {
      const store::PropertyValue* v = what == "lid"    ? pc->findNamed(kOldLid.set, *kOldLid.lid)
                                      : what == "name" ? pc->findNamed(kOldName.set, kOldName.name)
                                      : what == "new"  ? pc->findNamed(kNewName.set, kNewName.name)
                                                       : pc->findNamed(psets::appointment(), 0x8208u);
      EXPECT_EQ(textOf(v), value) << subject << " " << what;
    }
  return subject;
}

class PstStoreOpen : public ::testing::TestWithParam<store::LayoutKind> {};

TEST_P(PstStoreOpen, AppendedStoreReadsBackWithOldAndNewItems) {
  TempDir dir;
  const auto path = dir.path / "store.pst";
  const Expected e = writeAndAppend(path, GetParam());
  // Our own stores are held to Exact map checks.
  const auto report = test::checkPst(path);
  EXPECT_TRUE(report.ok()) << report.text();

  // The B-tree index: folders through their hierarchy and contents tables.
  const auto st = openWith(path, store::IndexBuilder::BTree);
  ASSERT_TRUE(st);
  const auto folders = readFolders(*st);
  std::set<std::string> names;
  for (const auto& [name, f] : folders) names.insert(name);
  // The exact set shows that Old and its subfolder are gone and that no other folder appeared.
  EXPECT_EQ(names, (std::set<std::string>{"Calendar", "Contacts", "Deleted Items", "Fresh", "Inbox"}));
  std::map<std::string, Bytes> attachments;
  std::vector<std::uint32_t> messages;
  for (const auto& [name, subjects] : e.subjects) {
    ASSERT_TRUE(folders.count(name)) << name;
    const auto& f = folders.at(name);
    // Each declared count must match the expected messages. For example, Inbox must say 3: two
    // messages from before the reopen and one added after it.
    EXPECT_EQ(f.declaredCount, subjects.size()) << name;
    std::set<std::string> read;
    for (auto nid : f.messages) {
      const auto* node = st->index->nodeTree().find(store::NodeId{nid});
      ASSERT_TRUE(node) << nid;
      // Each message node's parent must be the folder whose contents table lists it, and its id is
      // kept for the second reader.
      EXPECT_EQ(node->parentNid.value(), f.nid);
      read.insert(checkMessage(*st, nid, e, attachments));
      messages.push_back(nid);
    }
    EXPECT_EQ(read, subjects) << name;
  }
  EXPECT_EQ(attachments, e.attachments);

  // The whole-file sweep sees the same folders (none of the deleted ones, no
  // old folder tables) and every message, old and new, with the same content.
  const auto swept = openWith(path, store::IndexBuilder::Sweep);
  ASSERT_TRUE(swept);
  const auto sweptFolders = readFolders(*swept);
  ASSERT_EQ(sweptFolders.size(), folders.size());
  for (const auto& [name, f] : folders) {
    ASSERT_TRUE(sweptFolders.count(name)) << name;
    EXPECT_EQ(sweptFolders.at(name).messages, f.messages) << name;
  }
  std::map<std::string, Bytes> sweptAttachments;
  for (auto nid : messages) checkMessage(*swept, nid, e, sweptAttachments);
  EXPECT_EQ(sweptAttachments, e.attachments);
}

// Finds every file named `name` (or ending in "_name" / "-name") under `root`.
std::vector<fs::path> findFiles(const fs::path& root, const std::string& name) {
  // A file matches when its name equals the given name, or ends with it right after '_' or '-'.
  // For f.bin, "f.bin" and "2_f.bin" match but "af.bin" does not. The size check guarantees the
  // character before the suffix exists.
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto f = entry.path().filename().string();
    if (f == name || (f.size() > name.size() && f.ends_with(name) &&
                      (f[f.size() - name.size() - 1] == '_' || f[f.size() - name.size() - 1] == '-')))
      out.push_back(entry.path());
  }
  return out;
}

TEST_P(PstStoreOpen, PffExportAndReadpstSeeOldAndNewItems) {
  // Runs with whichever tool is installed and is skipped only when neither is.
  const bool pff = test::haveTool("pffexport"), readpst = test::haveTool("readpst");
  if (!pff && !readpst) GTEST_SKIP() << "neither pffexport nor readpst installed";
  TempDir dir;
  const auto path = dir.path / "store.pst";
  const Expected e = writeAndAppend(path, GetParam());
  if (pff) {
    // pffexport writes into out.export, where Old must be absent and each expected folder must
    // hold one directory per message. These are counted as subdirectories whose name ends in a
    // digit.
    ASSERT_EQ(run("cd " + quoted(dir.path) + " && pffexport -m all -t out store.pst"), 0);
    const fs::path top = dir.path / "out.export" / "Top of Personal Folders";
    EXPECT_FALSE(fs::exists(top / "Old"));
    for (const auto& [folder, subjects] : e.subjects) {
      std::size_t items = 0;
      for (const auto& entry : fs::directory_iterator(top / folder))
        if (entry.is_directory() && std::isdigit(static_cast<unsigned char>(entry.path().filename().string().back())))
          ++items;
      EXPECT_EQ(items, subjects.size()) << folder;
    }
    for (const auto& [name, bytes] : e.attachments) {
      // Each attachment, the embedded message's included, must be exported exactly once with the
      // bytes written.
      const auto found = findFiles(dir.path / "out.export", name);
      ASSERT_EQ(found.size(), 1u) << name;
      EXPECT_EQ(test::readWholeFile(found[0]), bytes) << name;
    }
  }
  if (readpst) {
    fs::create_directory(dir.path / "rp");
    // readpst writes under rp. There an item is a regular file whose name is all digits.
    ASSERT_EQ(run("readpst -j 0 -D -S -o " + quoted(dir.path / "rp") + " " + quoted(path)), 0);
    const fs::path top = dir.path / "rp" / "Personal Folders";
    EXPECT_FALSE(fs::exists(top / "Old"));
    for (const auto& [folder, subjects] : e.subjects) {
      if (subjects.empty()) continue;  // readpst makes no folder for an empty one
      std::size_t items = 0;
      for (const auto& entry : fs::directory_iterator(top / folder)) {
        const auto n = entry.path().filename().string();
        if (entry.is_regular_file() && n.find_first_not_of("0123456789") == std::string::npos) ++items;
      }
      EXPECT_EQ(items, subjects.size()) << folder;
    }
    // Only these two attachments are looked for in readpst's output; old-inner.dat is not.
    for (const std::string name : {"old-big.bin", "new-file.txt"}) {
      const auto found = findFiles(dir.path / "rp", name);
      ASSERT_EQ(found.size(), 1u) << name;
      EXPECT_EQ(test::readWholeFile(found[0]), e.attachments.at(name)) << name;
    }
  }
}

TEST_P(PstStoreOpen, MessagesOfTheOpenedStoreAreFoundAndReadByEntryId) {
  TempDir dir;
  const auto path = dir.path / "store.pst";
  // The entry id is taken in the first session and must still resolve after the reopen.
  Bytes oldId;
  {
    PstStoreOptions options;
    options.ndb.layout = GetParam();
    auto s = PstStore::create(path, options);
    MessageData m = mail("kept");
    m.properties.set(kOldName, PropValue::string("named"));
    MessageData inner = mail("inside");
    AttachmentData a;
    a.embedded = std::make_unique<MessageData>(inner);
    m.attachments.push_back(a);
    m.attachments.push_back(file("f.bin", pattern(9000, 1)));
    oldId = s->entryId(s->addMessage(s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note"), m));
    s->close();
  }
  auto s = PstStore::open(path);
  // The old id must lead to the message and read back its subject, named property and one
  // recipient. Both attachments must come back in written order: the embedded message first, then
  // f.bin's 9000 bytes.
  const auto id = s->messageFromEntryId(oldId);
  ASSERT_TRUE(id);
  const auto old = s->readMessage(*id);
  ASSERT_TRUE(old);
  EXPECT_EQ(*old->properties.find(tags::PidTagSubject.id)->asString(), "kept");
  EXPECT_EQ(*old->properties.find(kOldName)->asString(), "named");
  ASSERT_EQ(old->recipients.size(), 1u);
  EXPECT_EQ(*old->recipients[0].find(tags::PidTagEmailAddress.id)->asString(), "receiver@example.com");
  ASSERT_EQ(old->attachments.size(), 2u);
  ASSERT_TRUE(old->attachments[0].embedded);
  EXPECT_EQ(*old->attachments[0].embedded->properties.find(tags::PidTagSubject.id)->asString(), "inside");
  EXPECT_EQ(old->attachments[1].data, pattern(9000, 1));

  // A message added now reads back the same way, before close.
  const auto added = s->addMessage(*s->findFolder(s->ipmSubtree(), "Inbox"), mail("added"));
  const auto again = s->readMessage(*s->messageFromEntryId(s->entryId(added)));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->properties.find(tags::PidTagBody.id)->asString(), "Body of added");
  // Folder ids and ids of other stores are no messages.
  EXPECT_FALSE(s->messageFromEntryId(s->entryId(s->ipmSubtree())));
  Bytes foreign = oldId;
  // Flipping one byte of a valid message id must make it resolve to nothing.
  foreign[5] ^= 0xFF;
  EXPECT_FALSE(s->messageFromEntryId(foreign));
  s->close();
}

TEST_P(PstStoreOpen, UnchangedFoldersAndAnUngrownNameMapKeepTheirNodes) {
  TempDir dir;
  const auto path = dir.path / "store.pst";
  // Node ids from the first session; the second session adds only to inbox.
  store::NodeId inbox, calendar;
  {
    PstStoreOptions options;
    options.ndb.layout = GetParam();
    auto s = PstStore::create(path, options);
    inbox = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note").nid;
    calendar = s->createFolder(s->ipmSubtree(), "Calendar", "IPF.Appointment").nid;
    s->addMessage(FolderId{calendar}, mail("meeting", "IPM.Appointment"));
    s->close();
  }
  using store::disk::NidType;
  // Nodes the second session has no reason to touch: the calendar folder and its three tables, the
  // name-to-id map and the store node.
  const std::vector<store::NodeId> unchanged{calendar,
                                             calendar.withType(NidType::HierarchyTable),
                                             calendar.withType(NidType::ContentsTable),
                                             calendar.withType(NidType::AssocContentsTable),
                                             store::disk::kNameToIdMapNid,
                                             store::disk::kMessageStoreNid};
  std::vector<store::NodeId> watched = unchanged;
  watched.push_back(inbox);
  // Data block of each node of interest.
  auto dataBids = [&] {
    // Opens a fresh reader each time, so the block ids come from the file on disk. A node that is
    // not found is left out, and the .at lookups below then throw, failing the test.
    std::map<store::NodeId, store::BlockId> out;
    const auto st = openWith(path, store::IndexBuilder::BTree);
    EXPECT_TRUE(st);
    for (const auto nid : watched)
      if (const auto* node = st->index->nodeTree().find(nid)) out[nid] = node->dataBid;
    return out;
  };
  const auto before = dataBids();
  {
    auto s = PstStore::open(path);
    s->addMessage(FolderId{inbox}, mail("new mail"));  // names the store has already
    s->close();
  }
  auto after = dataBids();
  // The new mail gives inbox's node a new data block, while every other watched node keeps its
  // block id. So the reopen must rewrite only what changed, the name map included, since no new
  // name was used.
  EXPECT_NE(after.at(inbox), before.at(inbox));
  for (const auto nid : unchanged) EXPECT_EQ(after.at(nid), before.at(nid)) << std::hex << nid;
}

// Instances are named Ansi and Unicode after their layout.
INSTANTIATE_TEST_SUITE_P(Layouts, PstStoreOpen, ::testing::Values(store::LayoutKind::Unicode, store::LayoutKind::Ansi),
                         [](const auto& info) { return info.param == store::LayoutKind::Ansi ? "Ansi" : "Unicode"; });

// ----- real stores ------------------------------------------------------------

// Every file pffexport writes for a store (into `dir`/`name`.export), by path
// below the export folder.
std::map<std::string, Bytes> exportOf(const fs::path& dir, const std::string& name, const fs::path& store) {
  // Runs pffexport inside dir so its output lands in dir/name.export. Every exported file is keyed
  // by its path relative to that folder. If the folder is missing the map is empty, which the
  // caller rejects.
  EXPECT_EQ(run("cd " + quoted(dir) + " && pffexport -m all -t " + name + " " + quoted(store)), 0);
  std::map<std::string, Bytes> files;
  const auto root = dir / (name + ".export");
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::readWholeFile(entry.path());
  return files;
}

class RealStoreOpen : public ::testing::TestWithParam<const char*> {};

TEST_P(RealStoreOpen, AMailAddedKeepsEveryOldItem) {
  QM_REQUIRE_FIXTURE(original, GetParam());
  if (!test::haveTool("pffexport")) GTEST_SKIP() << "pffexport (pff-tools) not installed";
  TempDir dir;
  const auto copy = dir.path / "copy.pst";
  // The fixture is worked on as a copy, with owner write added in case the copy is read-only.
  fs::copy_file(original, copy);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  const auto before = exportOf(dir.path, "before", copy);
  ASSERT_FALSE(before.empty());
  {
    auto s = PstStore::open(copy);
    s->addMessage(s->ipmSubtree(), mail("added to a real store"));
    s->close();
  }
  // Real stores get Lenient map checks even after our write.
  const auto report = test::checkPst(copy, test::MapCheck::Lenient);
  EXPECT_TRUE(report.ok()) << report.text();
  const auto after = exportOf(dir.path, "after", copy);
  // Every old file is still exported with the same bytes (item numbering
  // of the folder given the mail aside, which pffexport keeps in order).
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    if (name.find("Folder.txt") == std::string::npos && name.find("ItemValues") == std::string::npos)
      EXPECT_EQ(it->second, bytes) << name;
  }
  // The new mail must show up in a file that did not exist before and contains its subject.
  bool found = false;
  for (const auto& [name, bytes] : after)
    if (!before.count(name) &&
        std::string(bytes.begin(), bytes.end()).find("added to a real store") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealStoreOpen,
                         ::testing::Values("pst-unicode/libyal-testdata__outlook.pst",
                                           "pst-unicode/pstsdk__submessage.pst", "pst-ansi/pstsdk__sample2.pst",
                                           "pst-ansi/pst2john__97_outlook_pass12345.pst"));

// ----- the name-to-id map -----------------------------------------------------

TEST(NameToIdMapLoad, ExistingEntriesKeepTheirIdsAndNewOnesFollow) {
  NameToIdMap written;
  const NamedProperty lid{psets::task(), 0x8101u, {}};
  const NamedProperty name{psets::internetHeaders(), std::nullopt, "x-custom"};
  const NamedProperty other{Guid::make(0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}), 0x10u, {}};
  // Three names get ids in a fresh map: one by id in the task set, one string, and one by id in a
  // set made here. The map's three streams are then loaded into a second map.
  const auto lidId = written.idOf(lid), nameId = written.idOf(name), otherId = written.idOf(other);

  const Bytes guids = written.guidStream(), entries = written.entryStream();
  auto loaded = NameToIdMap::fromStreams(guids, entries, written.stringStream());
  EXPECT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded.idOf(lid), lidId);
  EXPECT_EQ(loaded.idOf(name), nameId);
  EXPECT_EQ(loaded.idOf(other), otherId);
  EXPECT_EQ(loaded.nameOf(nameId), name);
  // With three entries loaded, the first new name gets 0x8003, after the loaded ones.
  EXPECT_EQ(loaded.idOf(NamedProperty{psets::publicStrings(), std::nullopt, "later"}), 0x8003);
  // The streams written again are the old ones with the new entry after them.
  const Bytes rewritten = loaded.entryStream();
  // The old entry stream is 24 bytes for 3 entries; one more entry makes 32, with the first 24
  // unchanged.
  ASSERT_EQ(rewritten.size(), 32u);
  EXPECT_EQ(Bytes(rewritten.begin(), rewritten.begin() + 24), entries);

  // A damaged record (GUID index past the stream, a name outside it) keeps
  // its id, unnamed, and does not stop the others.
  Bytes damaged = entries;
  // The GUID index is stored one bit up in this 16-bit field, hence the shift.
  storeLe16(damaged.data() + 4, static_cast<std::uint16_t>(40 << 1));  // entry 0: GUID index 40
  storeLe32(damaged.data() + 8, 0x7000);                               // entry 1: name offset past the stream
  auto partial = NameToIdMap::fromStreams(guids, damaged, written.stringStream());
  EXPECT_EQ(partial.size(), 3u);
  // Both damaged entries keep their slots, so size stays 3, but they lose their names. other still
  // resolves to its old id. lid, no longer known by name, is given the next free id 0x8003 instead
  // of its old one.
  EXPECT_FALSE(partial.nameOf(lidId));
  EXPECT_FALSE(partial.nameOf(nameId));
  EXPECT_EQ(partial.idOf(other), otherId);
  EXPECT_EQ(partial.idOf(lid), 0x8003);
}

// ----- refused files ----------------------------------------------------------

TEST(PstStoreOpenRefused, FilesThatAreNoStoresAreFormatErrors) {
  TempDir dir;
  const auto text = dir.path / "text.pst";
  // Plain text must be refused as a format error.
  std::ofstream(text) << "not a store at all, just some text that is long enough to be read";
  EXPECT_THROW(PstStore::open(text), StoreFormatError);
  // A store cut short: its B-trees are gone.
  const auto whole = dir.path / "whole.pst";
  PstStore::create(whole, {})->close();
  Bytes bytes = test::readWholeFile(whole);
  // Only the first 4096 bytes are kept. Opening must fail as a format error and leave the file
  // byte for byte as it was.
  bytes.resize(4096);
  const auto cut = dir.path / "cut.pst";
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_THROW(PstStore::open(cut), StoreFormatError);
  EXPECT_EQ(test::readWholeFile(cut), bytes);  // left as it was
  // A file that does not exist must raise PstError.
  EXPECT_THROW(PstStore::open(dir.path / "missing.pst"), PstError);
}

}  // namespace
}  // namespace qm::mailstore::pst
