// Existing store files in a session: a profile whose store exists is opened
// for adding, a foreign store is opened by path (its password checked), files
// that are no stores are refused, and messages found by entry id carry their
// content.
#include <gtest/gtest.h>

#include <fstream>

#include "mailstore/prop_tags.h"
#include "mailstore/save_as_test_support.h"
#include "mailstore/session/session.h"
#include "store/opened_store.h"
#include "support/fixtures.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::codeOf;

// A writable copy of a real store in `dir`; empty when the fixture is absent.
fs::path copyOf(const std::string& fixture, const TempDir& dir) {
  // An empty path from the fixture lookup means the file is absent, which callers turn into a
  // skip.
  const auto original = qm::test::fixture(fixture);
  if (original.empty()) return {};
  const auto copy = dir / fs::path(fixture).filename().string();
  fs::copy_file(original, copy);
  // The copy keeps the original's permission bits, so owner write is added for the session to open
  // it for adding.
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  return copy;
}

TEST(SessionOpen, LogonToAProfileWhoseStoreExistsAddsToIt) {
  // Each provider runs three sessions on one profile; each inner block ends its session so the
  // next one reopens the file from disk.
  for (const auto provider : {PstProvider::Unicode, PstProvider::Ansi}) {
    TempDir dir;
    ProfileRegistry registry(dir / "profiles.ini");
    registry.createProfile("P", ProfileStore{dir / "s.pst", provider, "Quillmark", std::nullopt});
    {
      Session session(registry);
      session.logon("P");
      Message m = session.defaultStore().ipmRoot().addSubfolder("Inbox", "IPF.Note").addItem("IPM.Note");
      m.setSubject("first run");
      m.save();
    }
    Bytes firstId;
    {
      Session session(registry);
      session.logon("P");
      // A store reopened by logon keeps the provider it was made with.
      EXPECT_EQ(session.defaultStore().unicode(), provider == PstProvider::Unicode);
      auto inbox = session.defaultStore().ipmRoot().findSubfolder("Inbox");
      ASSERT_TRUE(inbox);
      EXPECT_EQ(inbox->itemCount(), 1u);
      Message m = inbox->addItem("IPM.Note");
      m.setSubject("second run");
      m.save();
      session.defaultStore().ipmRoot().addSubfolder("Later", "IPF.Task");
      // firstId holds the id of the message saved in this second run, which the third session
      // looks up.
      firstId = m.entryId();
    }
    Session session(registry);
    session.logon("P");
    const Folder root = session.defaultStore().ipmRoot();
    ASSERT_TRUE(root.findSubfolder("Inbox") && root.findSubfolder("Later"));
    EXPECT_EQ(root.findSubfolder("Inbox")->itemCount(), 2u);
    EXPECT_EQ(root.findSubfolder("Later")->containerClass(), "IPF.Task");
    EXPECT_EQ(session.messageFromEntryId(firstId).subject(), "second run");
  }
}

TEST(SessionOpen, AForeignStoreIsOpenedByPathAndKeptAmongTheStores) {
  TempDir dir;
  const auto path = copyOf("pst-unicode/pstsdk__sample1.pst", dir);
  if (path.empty()) GTEST_SKIP() << "fixture pstsdk__sample1.pst absent";
  // Its one mail, found through our reader.
  std::uint32_t oldNid = 0;
  {
    store::StoreOpenOptions options;
    // The B-tree index builder reads the store apart from the session.
    options.builder = store::IndexBuilder::BTree;
    store::StoreOpenError error{};
    const auto st = store::openStore(path, options, error);
    ASSERT_TRUE(st);
    for (const auto& node : st->index->nodeTree().nodes)
      if ((node.nid & 0x1F) == 0x04 && node.parentNid != 0) oldNid = static_cast<std::uint32_t>(node.nid);
  }
  ASSERT_NE(oldNid, 0u);

  ProfileRegistry registry(dir / "profiles.ini");
  registry.createProfile("P", ProfileStore{dir / "own.pst", PstProvider::Unicode, "Quillmark", std::nullopt});
  Bytes oldId(4, 0);
  {
    Session session(registry);
    session.logon("P");
    const Store foreign = session.openStore(path);
    // The foreign store joins the profile's own store, and opening the same path again returns the
    // one already open.
    EXPECT_EQ(session.stores().size(), 2u);
    EXPECT_EQ(session.openStore(path).filePath(), path);  // the same store again
    auto sample = foreign.ipmRoot().findSubfolder("Sample1");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->itemCount(), 1u);
    Message m = sample->addItem("IPM.Note");
    m.setSubject("added by a session");
    m.save();

    // The entry id is built by hand: four zero flag bytes, the store's entry id, then the node id
    // in little-endian order.
    const Bytes key = foreign.entryId();
    oldId.insert(oldId.end(), key.begin(), key.end());
    appendLe32(oldId, oldNid);
    // An entry id for a message the session did not write still opens it, with its subject and
    // attachment.
    Message old = session.messageFromEntryId(oldId);
    EXPECT_EQ(old.subject(), "Here is a sample message");
    EXPECT_EQ(old.attachments().count(), 1u);
  }
  // Closed at log-off; the next session finds both mails.
  Session again(registry);
  // No logon is needed to open a store by path, and the mail added earlier was written when the
  // first session logged off.
  const Store reopened = again.openStore(path);
  EXPECT_EQ(reopened.ipmRoot().findSubfolder("Sample1")->itemCount(), 2u);
  EXPECT_EQ(again.messageFromEntryId(oldId).subject(), "Here is a sample message");
}

TEST(SessionOpen, AProtectedStoreNeedsItsPassword) {
  TempDir dir;
  const auto path = copyOf("pst-ansi/pst2john__97_outlook_pass12345.pst", dir);
  if (path.empty()) GTEST_SKIP() << "fixture pst2john__97_outlook_pass12345.pst absent";
  const Bytes before = qm::test::readWholeFile(path);
  Session session;
  // A wrong password and no password are both refused; nothing joins the store list and the file's
  // bytes stay the same.
  EXPECT_EQ(codeOf([&] { session.openStore(path, "wrong"); }), StoreErrorCode::WrongPassword);
  EXPECT_EQ(codeOf([&] { session.openStore(path); }), StoreErrorCode::WrongPassword);
  EXPECT_TRUE(session.stores().empty());
  EXPECT_EQ(qm::test::readWholeFile(path), before);  // a refused store is left as it was
  // The right password opens it, an ANSI store, and it joins the list.
  EXPECT_FALSE(session.openStore(path, "pass12345").unicode());
  EXPECT_EQ(session.stores().size(), 1u);
}

TEST(SessionOpen, FilesThatAreNoStoresAreInvalidArguments) {
  TempDir dir;
  const auto text = dir / "notes.pst";
  // Three paths that are not stores follow: plain text, a store cut to its first 4096 bytes, and a
  // directory.
  std::ofstream(text) << "plain text, not a store";
  const auto cut = dir / "cut.pst";
  {
    ProfileRegistry registry(dir / "profiles.ini");
    registry.createProfile("P", ProfileStore{dir / "whole.pst", PstProvider::Unicode, "Quillmark", std::nullopt});
    // Logging on creates whole.pst; leaving the block ends the session so the file is complete
    // before it is read.
    Session session(registry);
    session.logon("P");
  }
  Bytes bytes = qm::test::readWholeFile(dir / "whole.pst");
  bytes.resize(4096);  // the header, none of the B-trees
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  fs::create_directory(dir / "folder.pst");

  Session session;
  // Each is refused as InvalidArgument, none joins the list, and the cut file is left unchanged.
  for (const auto& path : {text, cut, dir / "folder.pst"})
    EXPECT_EQ(codeOf([&] { session.openStore(path); }), StoreErrorCode::InvalidArgument) << path;
  EXPECT_TRUE(session.stores().empty());
  EXPECT_EQ(qm::test::readWholeFile(cut), bytes);

  // A profile whose store is such a file fails to log on and keeps the file.
  ProfileRegistry registry(dir / "profiles2.ini");
  registry.createProfile("Bad", ProfileStore{text, PstProvider::Unicode, "Quillmark", std::nullopt});
  Session bad(registry);
  // A profile pointing at the text file fails logon the same way, and the file is not removed.
  EXPECT_EQ(codeOf([&] { bad.logon("Bad"); }), StoreErrorCode::InvalidArgument);
  EXPECT_TRUE(fs::exists(text));
}

TEST(SessionOpen, AMessageFoundByEntryIdCarriesItsContent) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  registry.createProfile("P", ProfileStore{dir / "s.pst", PstProvider::Unicode, "Quillmark", std::nullopt});
  const NamedProperty category{psets::publicStrings(), std::nullopt, "QmCategory"};
  // 12000 bytes cover every byte value and then the repeating pattern.
  const Bytes blob = test::binaryBlob(12000);
  Bytes id;
  std::uint32_t categoryTag = 0;
  {
    Session session(registry);
    session.logon("P");
    Message m = session.defaultStore().ipmRoot().addSubfolder("Inbox", "IPF.Note").addItem("IPM.Note");
    m.setSubject("with content");
    m.setBody("the body");
    m.recipients().add("Ann <ann@example.com>");
    m.recipients().add("Ben <ben@example.com>", RecipientKind::Cc);
    m.set(category, PropValue::string("blue"));
    // The tag the store gave the name is kept to check it still works in a later session.
    categoryTag = m.namedPropertyTag(category, PropType::String);
    m.attachments().addBytes("data.bin", blob);
    Message inner = m.attachments().addEmbedded("IPM.Note");
    inner.setSubject("inner mail");
    inner.save();
    m.save();
    id = m.entryId();

    // Found again in the same session, before the store is closed.
    const Message same = session.messageFromEntryId(id);
    EXPECT_EQ(same.subject(), "with content");
    EXPECT_EQ(same.get(category), PropValue::string("blue"));
  }
  Session session(registry);
  session.logon("P");
  Message m = session.messageFromEntryId(id);
  EXPECT_EQ(m.subject(), "with content");
  EXPECT_EQ(m.body(), "the body");
  // to() and cc() give recipient names only.
  EXPECT_EQ(m.to(), "Ann");
  EXPECT_EQ(m.cc(), "Ben");
  EXPECT_EQ(m.recipients().count(), 2u);
  EXPECT_EQ(m.recipients().item(1).address, "ben@example.com");
  EXPECT_EQ(m.get(category), PropValue::string("blue"));
  // The tag recorded in the first session still reads the value, so the name-to-id mapping was
  // written to the file.
  EXPECT_EQ(m.get(PropTag::fromValue(categoryTag)), PropValue::string("blue"));  // the store's id for the name
  ASSERT_EQ(m.attachments().count(), 2u);
  EXPECT_EQ(m.attachments().item(0).fileName(), "data.bin");
  EXPECT_EQ(m.attachments().item(0).bytes(), blob);
  // The second attachment opens as the embedded message.
  const auto inner = m.attachments().item(1).embeddedMessage();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->subject(), "inner mail");
  // Read-only: changes are refused; save-as writes what was read.
  EXPECT_EQ(codeOf([&] { m.setSubject("changed"); }), StoreErrorCode::InvalidArgument);
  // Though the message refuses changes, saveAs still writes its content as EML.
  m.saveAs(dir / "copy.eml", SaveFormat::Eml);
  std::ifstream eml(dir / "copy.eml");
  const std::string text((std::istreambuf_iterator<char>(eml)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Subject: with content"), std::string::npos);
}

}  // namespace
}  // namespace qm::mailstore
