// Outlook Express stores written by DbxStore, read back by Debian's undbx and
// compared with the layout of stores that Outlook Express 6 wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "outputs/dbx_writer.h"
#include "outputs/output_file.h"
#include "outputs/output_test_support.h"

namespace qm::outputs {
namespace {

using test::runCommand;
using test::shellQuote;
using test::TempDir;

// Tests that need the undbx tool skip rather than fail when running "undbx --version" exits with a
// nonzero status.
bool haveUndbx() { return runCommand("undbx --version").status == 0; }

// Builds a CRLF mail whose body holds exactly bodyBytes characters, cycling through fill to
// fill+6, cut into lines of 76. For example, 80 bytes give one line of 76 and one of 4, each
// ending in CRLF, while 0 bytes leave only the headers and the blank line. The Message-ID is built
// from bodyBytes and the subject length.
std::string makeMail(const std::string& subject, std::size_t bodyBytes, char fill = 'x') {
  std::string mail = "From: Alice <alice@example.com>\r\nTo: bob@example.com\r\nSubject: " + subject +
                     "\r\nMessage-ID: <" + std::to_string(bodyBytes) + "." + std::to_string(subject.size()) +
                     "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
  std::string line;
  for (std::size_t i = 0; i < bodyBytes; ++i) {
    line += static_cast<char>(fill + static_cast<char>(i % 7));
    // A line is flushed when it reaches 76 characters or at the last byte, so a non-empty body
    // always ends in CRLF.
    if (line.size() == 76 || i + 1 == bodyBytes) {
      mail += line + "\r\n";
      line.clear();
    }
  }
  return mail;
}

// The view does not own the bytes, so the string must outlive any DbxMessage that holds it.
ByteView view(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Every test message gets the same sender and fixed sent and received times; only the text and
// subject vary.
DbxMessage messageOf(const std::string& mail, const std::string& subject) {
  DbxMessage m;
  m.rfc822 = view(mail);
  m.subject = subject;
  m.senderName = "Alice";
  m.senderAddress = "alice@example.com";
  m.sentTime = 133000000000000000ULL;
  m.receivedTime = 133000000100000000ULL;
  return m;
}

// Every .eml undbx extracts from one .dbx file, as a multiset of contents.
std::multiset<std::string> extractWithUndbx(const std::filesystem::path& dbx, const std::filesystem::path& out) {
  // Both paths are shell-quoted. The run must exit with 0 and report " 0 skipped, 0 errors", so a
  // message undbx cannot read fails the test even if extraction otherwise succeeds.
  const auto result = runCommand("undbx " + shellQuote(dbx.string()) + " " + shellQuote(out.string()));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find(" 0 skipped, 0 errors"), std::string::npos) << result.output;
  // A multiset is used because one folder can hold the same mail twice, as the first test's Inbox
  // does.
  std::multiset<std::string> contents;
  for (auto& entry : std::filesystem::recursive_directory_iterator(out))
    if (entry.is_regular_file() && entry.path().extension() == ".eml") contents.insert(test::readText(entry.path()));
  return contents;
}

// Eight mails go round-robin over four folders: mails 0 and 4 to Inbox, 1 and 5 to the second
// folder, 2 and 6 to the deepest, and 3 and 7 to Sent Items. Inbox then gets mail 2 a second time.
TEST(DbxStore, UndbxExtractsEveryMessageOfNestedFolders) {
  if (!haveUndbx()) GTEST_SKIP() << "undbx is not installed";
  TempDir dir;
  std::vector<std::string> mails;
  // Sizes around the 512-byte block edges, one message of many blocks.
  for (std::size_t size : {0u, 1u, 300u, 511u, 512u, 513u, 5000u})
    mails.push_back(makeMail("size " + std::to_string(size), size));
  // A body of 3 MiB spans thousands of 512-byte blocks.
  mails.push_back(makeMail("large", 3 * 1024 * 1024, 'A'));

  // Keying on folderFile checks that each folder has its own file; the four distinct keys are
  // asserted after the store closes.
  std::map<std::filesystem::path, std::multiset<std::string>> expected;
  {
    DbxStore store(dir.path());
    const auto inbox = store.openFolder({"Inbox"});
    const auto projects = store.openFolder({"Inbox",
                                            "Projekte \xC3\xBC"
                                            "ber"});
    const auto deep = store.openFolder({"Inbox",
                                        "Projekte \xC3\xBC"
                                        "ber",
                                        "\xE6\x97\xA5\xE6\x9C\xAC"});
    const auto sent = store.openFolder({"Sent Items"});
    for (std::size_t i = 0; i < mails.size(); ++i) {
      const auto folder = std::array{inbox, projects, deep, sent}[i % 4];
      store.addMessage(folder, messageOf(mails[i], "m" + std::to_string(i)));
      expected[store.folderFile(folder)].insert(mails[i]);
    }
    // Going back to a folder appends to it.
    store.addMessage(inbox, messageOf(mails[2], "again"));
    expected[store.folderFile(inbox)].insert(mails[2]);
    // folderFile is still queried after finish, so the path stays valid once the store is closed.
    store.finish();
    EXPECT_EQ(store.folderFile(deep).filename().string(), "\xE6\x97\xA5\xE6\x9C\xAC.dbx");
  }
  // Each file is extracted into its own out directory so that .eml files from different folders
  // never mix.
  ASSERT_EQ(expected.size(), 4u);
  int n = 0;
  for (const auto& [file, contents] : expected)
    EXPECT_EQ(extractWithUndbx(file, dir / ("out" + std::to_string(n++))), contents) << file;
}

// A folder of more messages than one index node holds needs inner nodes.
TEST(DbxStore, UndbxWalksAMultiLevelIndexTree) {
  if (!haveUndbx()) GTEST_SKIP() << "undbx is not installed";
  TempDir dir;
  std::vector<std::string> mails;
  // Bodies run from 0 to 899 bytes in a cycle, so 3000 messages repeat sizes but keep distinct
  // subjects.
  for (int i = 0; i < 3000; ++i) mails.push_back(makeMail("n" + std::to_string(i), static_cast<std::size_t>(i % 900)));
  std::filesystem::path file;
  {
    DbxStore store(dir.path());
    const auto folder = store.openFolder({"Many"});
    for (std::size_t i = 0; i < mails.size(); ++i)
      store.addMessage(folder, messageOf(mails[i], "n" + std::to_string(i)));
    store.finish();
    file = store.folderFile(folder);
  }
  EXPECT_EQ(extractWithUndbx(file, dir / "out"), std::multiset<std::string>(mails.begin(), mails.end()));
}

// Offsets past 16 MiB no longer fit in a record entry and go to its data.
TEST(DbxStore, UndbxReadsMessagesPastSixteenMegabytes) {
  if (!haveUndbx()) GTEST_SKIP() << "undbx is not installed";
  TempDir dir;
  // The first body of 17 MiB pushes the second message's offset past 16 MiB.
  const std::vector<std::string> mails = {makeMail("big", 17 * 1024 * 1024, 'a'), makeMail("after", 2000)};
  std::filesystem::path file;
  {
    DbxStore store(dir.path());
    const auto folder = store.openFolder({"Big"});
    for (const auto& mail : mails) store.addMessage(folder, messageOf(mail, "x"));
    store.finish();
    file = store.folderFile(folder);
  }
  EXPECT_EQ(extractWithUndbx(file, dir / "out"), std::multiset<std::string>(mails.begin(), mails.end()));
}

Bytes readAll(const std::filesystem::path& p) { return qm::test::readWholeFile(p); }

// The fields a reader looks for sit where Outlook Express 6 puts them.
TEST(DbxStore, LayoutMatchesOutlookExpressFiles) {
  QM_REQUIRE_FIXTURE(reference, "reference/dbx/DbxOutlookExpress__Inbox.dbx");
  QM_REQUIRE_FIXTURE(referenceFolders, "reference/dbx/DbxOutlookExpress__Folders.dbx");
  TempDir dir;
  const std::string mail = makeMail("one", 100);
  std::filesystem::path file, folders;
  {
    DbxStore store(dir.path());
    const auto folder = store.openFolder({"Inbox"});
    store.addMessage(folder, messageOf(mail, "one"));
    folders = store.finish();
    file = store.folderFile(folder);
  }
  for (const auto& [ours, theirs] :
       {std::pair{readAll(file), readAll(reference)}, std::pair{readAll(folders), readAll(referenceFolders)}}) {
    // This size check keeps the fixed-offset reads of our own file below in range.
    ASSERT_GT(ours.size(), 0x24BCu);
    // The first 20 bytes must match the reference file exactly.
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 20, theirs.begin()));  // signature and file class
    // The four 32-bit little-endian header fields must equal those in the Outlook Express file.
    for (std::size_t field : {0x14u, 0x18u, 0x1Cu, 0x24u})
      EXPECT_EQ(loadLe32(&ours[field]), loadLe32(&theirs[field])) << field;
  }
  const Bytes ours = readAll(file);
  // With one message added, the field at 0xC4 reads 1, and the field at 0x7C must equal the whole
  // file size.
  EXPECT_EQ(loadLe32(&ours[0xC4]), 1u);
  EXPECT_EQ(loadLe32(&ours[0x7C]), ours.size());
  // The root node lists one record whose body offset leads to a block of the text.
  const std::uint32_t root = loadLe32(&ours[0xE4]);
  // Each structure begins with its own file offset, so reading back that offset confirms the
  // pointer lands on the start of a node, record or block.
  EXPECT_EQ(loadLe32(&ours[root]), root);
  // The byte at 0x11 is the node's entry count, which readFolders below also uses.
  EXPECT_EQ(ours[root + 0x11], 1);
  const std::uint32_t record = loadLe32(&ours[root + 0x18]);
  EXPECT_EQ(loadLe32(&ours[record]), record);
  // Each 4-byte entry holds an index in its low seven bits, a direct flag in bit 0x80, and a value
  // in the top 24 bits. A low byte of 0x84 means index 4 stored directly. For example, an entry
  // reading 0x00100084 gives a body offset of 0x1000.
  const std::uint8_t entries = ours[record + 10];
  std::uint32_t body = 0;
  for (std::uint8_t k = 0; k < entries; ++k)
    if (ours[record + 12 + 4 * k] == 0x84) body = loadLe32(&ours[record + 12 + 4 * k]) >> 8;
  ASSERT_NE(body, 0u);
  EXPECT_EQ(loadLe32(&ours[body]), body);
  // The body block stores 0x200 at +4, and its text starts at +16.
  EXPECT_EQ(loadLe32(&ours[body + 4]), 0x200u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ours[body + 16]), 6), "From: ");
  // The folder file's own name is stored after the header, as Outlook Express does.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ours[0x25C1])), "Inbox");
}

// Folder records of a Folders.dbx, read the way the reference files are laid
// out: index tree at 0xE4, records of (index, value) entries.
struct FolderRecord {
  std::uint32_t id = 0, parent = 0;
  std::string name, file;
};

// Walks the index tree depth first. It reads a node's child pointer at +8 first, then, for each of
// its entries, the record pointer at +0x18+12k followed by that entry's child at +4. Records
// therefore come out in tree order. Every read goes through f.at, so a bad offset throws
// std::out_of_range instead of reading past the buffer.
std::vector<FolderRecord> readFolders(const Bytes& f) {
  std::vector<FolderRecord> out;
  auto record = [&](std::uint32_t at) {
    FolderRecord r;
    const std::uint8_t count = f.at(at + 10);
    // Indirect values live in a data area right after the entry table. For example, a record at
    // 0x1000 with 4 entries has its data at 0x101C.
    const std::uint32_t data = at + 12 + 4u * count;
    for (std::uint8_t k = 0; k < count; ++k) {
      const std::uint32_t entry = loadLe32(&f.at(at + 12 + 4u * k));
      const std::uint8_t index = entry & 0x7F;
      const bool direct = entry & 0x80;
      const std::uint32_t value = direct ? entry >> 8 : loadLe32(&f.at(data + (entry >> 8)));
      // The text pointer is formed for every entry but is read only for index 2 (name) and index 3
      // (file), which are NUL-terminated there.
      const char* text = reinterpret_cast<const char*>(&f.at(data + (entry >> 8)));
      if (index == 0) r.id = value;
      if (index == 1) r.parent = value;
      if (index == 2) r.name = text;
      if (index == 3) r.file = text;
    }
    out.push_back(r);
  };
  // The lambda is held in a std::function so that it can call itself for child nodes.
  std::function<void(std::uint32_t)> node = [&](std::uint32_t at) {
    if (const std::uint32_t child = loadLe32(&f.at(at + 8))) node(child);
    for (std::uint8_t k = 0; k < f.at(at + 0x11); ++k) {
      record(loadLe32(&f.at(at + 0x18 + 12u * k)));
      if (const std::uint32_t child = loadLe32(&f.at(at + 0x18 + 12u * k + 4))) node(child);
    }
  };
  node(loadLe32(&f.at(0xE4)));
  return out;
}

// Opening a three-level path also creates its two parents, so with Other this gives four folders.
// Together with the "Outlook Express" root (parent 0xFFFFFFFF) and "Local Folders" (id 1), there
// are six records.
TEST(DbxStore, FoldersFileHoldsTheTree) {
  TempDir dir;
  std::filesystem::path folders;
  {
    DbxStore store(dir.path());
    store.openFolder({"Inbox", "Sub \xC3\xBC", "Deep"});
    store.openFolder({"Inbox", "Other"});
    folders = store.finish();
  }
  const auto records = readFolders(qm::test::readWholeFile(folders));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].name, "Outlook Express");
  EXPECT_EQ(records[0].parent, 0xFFFFFFFFu);
  EXPECT_EQ(records[1].name, "Local Folders");
  EXPECT_EQ(records[1].id, 1u);
  std::map<std::string, FolderRecord> byName;
  // Lookup by name works here only because all six names differ.
  for (const auto& r : records) byName[r.name] = r;
  EXPECT_EQ(byName["Inbox"].parent, 1u);
  EXPECT_EQ(byName["Sub \xC3\xBC"].parent, byName["Inbox"].id);
  EXPECT_EQ(byName["Deep"].parent, byName["Sub \xC3\xBC"].id);
  EXPECT_EQ(byName["Other"].parent, byName["Inbox"].id);
  EXPECT_EQ(byName["Deep"].file, "Deep.dbx");
  // Every record that names a file must have that file in the store directory.
  for (const auto& r : records)
    if (!r.file.empty()) EXPECT_TRUE(std::filesystem::exists(dir / r.file)) << r.file;
}

// An existing Inbox.dbx pushes Inbox to Inbox1.dbx. Separators in a name become "_", and only the
// last path segment names the file, so it lands directly in dir. Both "x?" and "x*" become "x_",
// so the second gets a 1. A folder called Folders is stored as Folders1.dbx.
TEST(DbxStore, FolderFilesAreSanitisedAndNeverOverwrite) {
  TempDir dir;
  test::writeFile(dir / "Inbox.dbx", std::string("not ours"));
  std::filesystem::path inbox, evil, same1, same2;
  {
    DbxStore store(dir.path());
    inbox = store.folderFile(store.openFolder({"Inbox"}));
    evil = store.folderFile(store.openFolder({"../..", "a/b\\c"}));
    same1 = store.folderFile(store.openFolder({"x?"}));
    same2 = store.folderFile(store.openFolder({"x*"}));
    const auto folders = store.openFolder({"Folders"});
    store.finish();
    EXPECT_EQ(store.folderFile(folders).filename(), "Folders1.dbx");
  }
  EXPECT_EQ(test::readText(dir / "Inbox.dbx"), "not ours");
  EXPECT_EQ(inbox.filename(), "Inbox1.dbx");
  EXPECT_EQ(evil.parent_path(), dir.path());
  EXPECT_EQ(evil.filename(), "a_b_c.dbx");
  EXPECT_EQ(same1.filename(), "x_.dbx");
  EXPECT_EQ(same2.filename(), "x_1.dbx");
  // A second store cannot be written over the first.
  EXPECT_THROW(DbxStore{dir.path()}, OutputFileError);
  // The store directory is used as given, commas and all.
  const auto root = dir / "Save, here?";
  std::filesystem::create_directory(root);
  DbxStore there(root);
  EXPECT_EQ(there.folderFile(there.openFolder({"Inbox"})), root / "Inbox.dbx");
}

// With a 64 KiB limit, the mail of about 200 KB is refused with OutputFileError. The store still
// takes the next small message, and undbx finds exactly the two small ones.
TEST(DbxStore, RefusesAMessageThatWouldPassTheSizeLimit) {
  if (!haveUndbx()) GTEST_SKIP() << "undbx is not installed";
  TempDir dir;
  const std::string small = makeMail("small", 1000), big = makeMail("big", 200000);
  std::filesystem::path file;
  {
    DbxStore store(dir.path());
    store.setMaxFileSize(64 * 1024);
    const auto folder = store.openFolder({"Limited"});
    store.addMessage(folder, messageOf(small, "small"));
    EXPECT_THROW(store.addMessage(folder, messageOf(big, "big")), OutputFileError);
    store.addMessage(folder, messageOf(small, "small again"));
    store.finish();
    file = store.folderFile(folder);
  }
  EXPECT_EQ(extractWithUndbx(file, dir / "out"), (std::multiset<std::string>{small, small}));
}

// A run that ends by an error does not leave stores that no reader opens.
TEST(DbxStore, AnUnfinishedStoreIsCompletedWhenDropped) {
  if (!haveUndbx()) GTEST_SKIP() << "undbx is not installed";
  TempDir dir;
  const std::string mail = makeMail("kept", 3000);
  std::filesystem::path file;
  try {
    DbxStore store(dir.path());
    const auto folder = store.openFolder({"Inbox"});
    store.addMessage(folder, messageOf(mail, "kept"));
    file = store.folderFile(folder);
    throw std::runtime_error("the run fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(extractWithUndbx(file, dir / "out"), std::multiset<std::string>{mail});
}

}  // namespace
}  // namespace qm::outputs

namespace qm::outputs {
namespace {

// A message handed over in pieces goes into the same blocks as the message
// held whole, for texts that end inside, at and past a block and past a
// batch of blocks; one whose writer throws midway is left out, and the
// folder goes on as if it had never been started.
TEST(DbxStore, AMessageInPiecesIsStoredAsTheWholeMessage) {
  struct Case {
    std::size_t body, piece;
  };
  TempDir dir;
  int run = 0;
  // Bodies of 0, 300, 350, 2000 and 200000 bytes are fed in pieces of 7, 1, 512, 4096 and 1000
  // bytes. With 4096 the whole mail arrives in one piece. Each run uses a fresh directory, whole
  // first and then in pieces.
  for (const Case c : {Case{0, 7}, Case{300, 1}, Case{350, 512}, Case{2000, 4096}, Case{200000, 1000}}) {
    const std::string mail = makeMail("pieces", c.body);
    SCOPED_TRACE(std::to_string(mail.size()) + " bytes in pieces of " + std::to_string(c.piece));
    std::vector<Bytes> files;
    for (const bool pieces : {false, true}) {
      const std::filesystem::path folderPath = dir / std::to_string(run++);
      std::filesystem::create_directory(folderPath);
      DbxStore store(folderPath);
      const auto folder = store.openFolder({"Inbox"});
      DbxMessage message = messageOf(mail, "pieces");
      if (pieces) {
        // Pieces are consecutive subspans, and the last one is cut short. For example, 1010 bytes
        // in pieces of 1000 arrive as 1000 and then 10.
        message.write = [&](const std::function<void(ByteView)>& sink) {
          for (std::size_t at = 0; at < mail.size(); at += c.piece)
            sink(view(mail).subspan(at, std::min(c.piece, mail.size() - at)));
        };
        // The failing copy sends the whole text and then throws. addMessage must pass the
        // exception on, and because the final files must be byte-identical, it must leave no trace
        // in the folder.
        DbxMessage failing = message;
        failing.write = [&](const std::function<void(ByteView)>& sink) {
          sink(view(mail));
          throw std::runtime_error("the attachment cannot be read");
        };
        EXPECT_THROW(store.addMessage(folder, failing), std::runtime_error);
      }
      store.addMessage(folder, message);
      store.finish();
      const std::string file = test::readText(store.folderFile(folder));
      files.emplace_back(file.begin(), file.end());
    }
    // The store written in pieces, after one failed message, must match the store written whole
    // byte for byte.
    EXPECT_EQ(files[1], files[0]);
  }
}

}  // namespace
}  // namespace qm::outputs
