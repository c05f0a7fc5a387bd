// qmtool convert end to end, mail by mail: every real store converted through
// either engine path (whole-file sweep, B-tree walk) into a Unicode and an
// ANSI PST holds every mail of every folder with the same subject, sender,
// recipients and types, times, read state, importance, bodies, attachments
// (names and bytes) and nested embedded messages, as our reader sees source
// and result; for Unicode targets of the B-tree path pffexport, an
// independent reader, sees the same mails in both files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "mail_listing.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "pffexport_listing.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::qm::test::quoted;

// The items readpst says it converted ("N items done" per folder), summed;
// nullopt when it fails.
std::optional<long> readpstItemsDone(const fs::path& pst, const fs::path& outDir) {
  fs::create_directories(outDir);
  const fs::path log = outDir / "readpst.log";
  if (std::system(("readpst -j 0 -o " + quoted(outDir) + " " + quoted(pst) + " >" + quoted(log) + " 2>&1").c_str()) !=
      0)
    return std::nullopt;
  std::ifstream in(log);
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(" items done");
    if (at == std::string::npos) continue;
    const auto dash = line.rfind("- ", at);
    if (dash != std::string::npos) total += std::atol(line.c_str() + dash + 2);
  }
  return total;
}

struct Store {
  const char* file;
  bool btree;                   // the store's own B-trees can be walked
  const char* srcTop;           // pffexport's folder of the source's user folders
  const char* holds = nullptr;  // a line the written mails must show
};

// Every real store of the fixture set.  The damaged store's header does not
// check, so only the sweep reads it (and pffexport refuses it).
constexpr Store kStores[] = {
    {"ost/aspose-net__SampleOstFile.ost", true, "Root - Mailbox/IPM_SUBTREE",
     "attachment: Picture (Device Independent Bitmap) 260096 bytes"},  // an OLE object,
    {"pst-ansi/pstsdk__test_ansi.pst", true, "Top of Personal Folders"},
    {"pst-ansi/pstsdk__sample2.pst", true, "Top of Outlook data file"},
    {"pst-ansi/pst2john__97_outlook_pass12345.pst", true, "Top of Personal Folders"},
    {"pst-ansi/pst2john__2k_outlook_qwerty1234.pst", true, "Top of Personal Folders"},
    {"pst-ansi/go-pst__32-bit.pst", true, "Top of Personal Folders"},
    {"pst-ansi/pst-extractor__contacts97-2002.pst", true, nullptr},  // root named in CP932
    {"pst-ansi/pstreader-swift__Outlook98Backup.pst", true, "Top of Personal Folders"},
    {"pst-unicode/pstsdk__test_unicode.pst", true, "Top of Personal Folders"},
    {"pst-unicode/pstsdk__sample1.pst", true, "Top of Outlook data file"},
    {"pst-unicode/pstsdk__submessage.pst", true, "Top of Outlook data file",
     "\n    subject: This is an embedded message\n"},
    {"pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst", true, "Outlook データ ファイルのトップ",
     "\n            subject: Delta\n"},  // three levels down,
    {"pst-unicode/java-libpst__dist-list.pst", true, "Top of Personal Folders"},
    {"pst-unicode/pstreader-swift__hughbe_Outlook.pst", true, "Top of Personal Folders"},
    {"pst-unicode/pst2john__2003_no-encryption_quickquick.pst", true, "Top of Personal Folders"},
    {"pst-unicode/pst2john__2003_high-encryption_quickquick.pst", true, "Top of Personal Folders"},
    {"pst-unicode/libyal-testdata__outlook.pst", true, "Top of Personal Folders"},
    {"pst-unicode/aspose-net__SampleContacts.pst", true, "Top of Personal Folders"},
    {"damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst", false, nullptr},
};

struct Case {
  Store store;
  bool btree;
  bool unicode;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.store.file << (c.btree ? " --btree" : "") << (c.unicode ? "" : " --ansi");
}

std::vector<Case> allCases() {
  std::vector<Case> out;
  for (const auto& s : kStores)
    for (bool btree : {false, true})
      for (bool unicode : {true, false})
        if (!btree || s.btree) out.push_back({s, btree, unicode});
  return out;
}

class MailFieldsEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("qm-mailfields-" + std::to_string(::getpid()) + "-" + std::to_string(m_testIndex++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(m_dir);
  }
  fs::path m_dir;
  static inline int m_testIndex = 0;
};

TEST_P(MailFieldsEndToEnd, EveryMailArrivesWithItsFields) {
  const Case& c = GetParam();
  QM_REQUIRE_FIXTURE(source, c.store.file);
  const fs::path out = m_dir / "out.pst";
  const std::string options = std::string(c.btree ? " --btree" : "") + (c.unicode ? "" : " --ansi");
  ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert" + options + " " + quoted(source) + " " + quoted(out) + " >" +
                         quoted(m_dir / "convert.log") + " 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(fs::exists(out));

  // An ANSI target keeps 8-bit text in its code page.
  const TextForm form = c.unicode ? TextForm{} : TextForm{1252};
  const Builder builder = c.btree ? Builder::BTree : Builder::Sweep;
  const MailListing expected = listMails(source, builder, form);
  const MailListing written = listMails(out, Builder::BTree, form);
  expectSameMails(expected, written, "our reader");
  if (c.store.holds) {
    bool found = false;
    for (const auto& [folder, mails] : written)
      for (const auto& m : mails) found = found || m.text.find(c.store.holds) != std::string::npos;
    EXPECT_TRUE(found) << "no written mail shows \"" << c.store.holds << "\"";
  }
  // Both index builders read the written store alike.
  expectSameMails(written, listMails(out, Builder::Sweep, form), "sweep of the written store");

  if (c.btree && c.unicode && c.store.srcTop && haveTool("pffexport")) {
    ASSERT_EQ(
        std::system(("pffexport -q -t " + quoted(m_dir / "src") + " " + quoted(source) + " >/dev/null 2>&1").c_str()),
        0);
    ASSERT_EQ(
        std::system(("pffexport -q -t " + quoted(m_dir / "dst") + " " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
    auto srcMails = pffexportMails(m_dir / "src.export" / c.store.srcTop);
    auto dstMails = pffexportMails(m_dir / "dst.export" / "Top of Personal Folders");
    // The target's Deleted Items has its English name whatever the source calls its own.
    EXPECT_EQ(dstMails, srcMails) << "pffexport";
  }
  if (c.unicode && haveTool("readpst")) {
    // readpst reads at least as many items of the written store as of the
    // source (it skips some classes it does not know in both).
    const auto done = readpstItemsDone(out, m_dir / "readpst-dst");
    ASSERT_TRUE(done) << "readpst failed on the written store";
    if (c.btree && c.store.srcTop)
      if (const auto read = readpstItemsDone(source, m_dir / "readpst-src")) EXPECT_GE(*done, *read);
  }
}

INSTANTIATE_TEST_SUITE_P(RealStores, MailFieldsEndToEnd, ::testing::ValuesIn(allCases()), [](const auto& info) {
  std::string name = fs::path(info.param.store.file).stem().string();
  for (auto& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + (info.param.btree ? "_BTree" : "_Sweep") + (info.param.unicode ? "_Unicode" : "_Ansi");
});

// ---- Compaction ---------------------------------------------------------------

// What a compacted save must do to the attachments or the folders.
enum class Expect { Zipped, Linked, LinkedZips, Removed, FolderCounts };

struct CompactCase {
  const char* name;
  const char* options;
  Expect expect;
  const char* counts = nullptr;  // FolderCounts: "folder=n;..." of the written store
};

void PrintTo(const CompactCase& c, std::ostream* os) { *os << c.options; }

// "name size fnv" of every attachment the compaction works on (top-level file
// attachments that are not inline), and of the inline ones it keeps as copies.
struct Attachments {
  std::multiset<std::string> compacted, kept;
};

std::string fnv(const Bytes& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (auto b : bytes) h = (h ^ b) * 1099511628211ull;
  return std::to_string(bytes.size()) + " " + std::to_string(h);
}

Bytes fileBytes(const fs::path& p) { return readWholeFile(p); }

// Every entry of every ZIP archive in `dir` as "name size fnv", after unzip
// and python's zipfile have both tested the archive.
std::multiset<std::string> zipEntries(const fs::path& dir) {
  std::multiset<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(std::system(("unzip -tqq " + quoted(e.path()) + " >/dev/null 2>&1").c_str()), 0) << e.path();
  }
  const fs::path listing = dir.parent_path() / (dir.filename().string() + ".entries");
  const std::string script =
      "import sys, zipfile, os\n"
      "for f in sorted(os.listdir(sys.argv[1])):\n"
      "    z = zipfile.ZipFile(os.path.join(sys.argv[1], f))\n"
      "    assert z.testzip() is None, f\n"
      "    for i in z.infolist():\n"
      "        d = z.read(i); h = 1469598103934665603\n"
      "        for b in d: h = ((h ^ b) * 1099511628211) % (1 << 64)\n"
      "        print('%s %d %d' % (i.filename, len(d), h))\n";
  EXPECT_EQ(std::system(("python3 -c \"" + script + "\" " + quoted(dir) + " >" + quoted(listing)).c_str()), 0);
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

class CompactionEndToEnd : public ::testing::TestWithParam<CompactCase> {
 protected:
  static void SetUpTestSuite() {
    // A small store with mail in Inbox, Junk E-mail and Deleted Items.
    m_folders = fs::temp_directory_path() / ("qm-compact-folders-" + std::to_string(::getpid()) + ".pst");
    fs::remove(m_folders);
    auto store = mailstore::pst::PstStore::create(m_folders, {});
    auto mail = [](const std::string& subject) {
      mailstore::MessageData m;
      m.properties.setString(mailstore::tags::PidTagMessageClass, "IPM.Note");
      m.properties.setString(mailstore::tags::PidTagSubject, subject);
      return m;
    };
    store->addMessage(store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note"), mail("kept"));
    store->addMessage(store->createFolder(store->ipmSubtree(), "Junk E-mail", "IPF.Note"), mail("junk"));
    store->addMessage(store->deletedItems(), mail("deleted"));
    store->close();
  }
  static void TearDownTestSuite() { fs::remove(m_folders); }
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qm-compact-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(m_dir);
  }
  fs::path m_dir;
  static inline fs::path m_folders;
};

TEST_P(CompactionEndToEnd, AttachmentsAndFoldersAsTheOptionSays) {
  const CompactCase& c = GetParam();
  QM_REQUIRE_FIXTURE(ost, "ost/aspose-net__SampleOstFile.ost");
  if (!haveTool("unzip") || !haveTool("python3")) GTEST_SKIP() << "unzip or python3 missing";
  const fs::path source = c.expect == Expect::FolderCounts ? m_folders : ost;
  const fs::path out = m_dir / "out.pst";
  const fs::path log = m_dir / "convert.log";
  ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert --btree " + c.options + " " + quoted(source) + " " +
                         quoted(out) + " >" + quoted(log) + " 2>&1")
                            .c_str()),
            0);
  std::string attachmentFolder;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("attachments ")) attachmentFolder = line.substr(12);
  }

  if (c.expect == Expect::FolderCounts) {
    std::map<std::string, int> counts;
    visitMails(out, Builder::BTree, [&](const std::string& folder, const store::ItemRecord&) { ++counts[folder]; });
    std::string text;
    for (const auto& [folder, n] : counts) text += folder + "=" + std::to_string(n) + ";";
    EXPECT_EQ(text, c.counts);
    return;
  }

  // What the source holds and what the written store holds instead.
  auto attachmentsOf = [](const fs::path& path) {
    Attachments a;
    visitMails(path, Builder::BTree, [&](const std::string& folder, const store::ItemRecord& r) {
      if (folder.starts_with("<outside>")) return;
      for (const auto& x : r.attachments) {
        if (x.embedded || (!x.data && x.method && *x.method != 1 && *x.method != 6)) continue;
        std::string name = x.longFilename.value_or(x.filename.value_or(x.displayName.value_or("")));
        if (name.empty()) name = x.filename.value_or(x.displayName.value_or(""));
        const bool inline_ = x.contentId && !x.contentId->empty();
        (inline_ ? a.kept : a.compacted).insert(name + " " + fnv(x.data ? x.data->read().value_or(Bytes{}) : Bytes{}));
      }
    });
    return a;
  };
  const Attachments source_ = attachmentsOf(ost);
  ASSERT_FALSE(source_.compacted.empty());
  if (c.expect == Expect::Linked || c.expect == Expect::LinkedZips) ASSERT_FALSE(attachmentFolder.empty());

  std::multiset<std::string> kept, inFolder, linked, zipped;
  bool anyAttachment = false;
  const fs::path zips = m_dir / "zips";
  fs::create_directories(zips);
  int n = 0;
  visitMails(out, Builder::BTree, [&](const std::string& folder, const store::ItemRecord& r) {
    if (folder.starts_with("<outside>")) return;
    for (const auto& x : r.attachments) {
      anyAttachment = true;
      if (x.embedded) continue;
      const std::string name = x.longFilename.value_or(x.displayName.value_or(""));
      if (x.contentId && !x.contentId->empty()) {
        kept.insert(name + " " + fnv(x.data ? x.data->read().value_or(Bytes{}) : Bytes{}));
      } else if (x.method == 4) {
        // Linked: the file exists in the attachment folder.
        EXPECT_FALSE(x.data && x.data->size() != 0) << name;
        ASSERT_TRUE(x.longPathname) << name;
        const fs::path file = *x.longPathname;
        EXPECT_TRUE(file.string().starts_with(attachmentFolder + "/")) << file << " outside " << attachmentFolder;
        ASSERT_TRUE(fs::exists(file)) << file;
        linked.insert(file.string());
        if (c.expect == Expect::LinkedZips) {
          EXPECT_EQ(file.extension(), ".zip") << file;
          fs::copy_file(file, zips / (std::to_string(n++) + ".zip"));
        } else {
          inFolder.insert(fnv(fileBytes(file)));
        }
      } else {
        EXPECT_TRUE(name.ends_with(".zip")) << name;
        const Bytes zip = x.data->read().value_or(Bytes{});
        std::ofstream(zips / (std::to_string(n++) + ".zip"), std::ios::binary)
            .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
        zipped.insert(name);
      }
    }
  });

  switch (c.expect) {
    case Expect::Removed:
      EXPECT_FALSE(anyAttachment);
      break;
    case Expect::Zipped:
    case Expect::LinkedZips:
      // Each archive holds the original file under its own name.
      EXPECT_EQ(zipEntries(zips), source_.compacted);
      EXPECT_EQ(kept, source_.kept);
      if (c.expect == Expect::LinkedZips) EXPECT_EQ(linked.size(), source_.compacted.size());
      break;
    case Expect::Linked: {
      std::multiset<std::string> bytes;
      for (const auto& a : source_.compacted) bytes.insert(a.substr(a.rfind(' ', a.rfind(' ') - 1) + 1));
      EXPECT_EQ(inFolder, bytes);
      EXPECT_EQ(kept, source_.kept);
      // Each link names a file of its own.
      EXPECT_EQ(std::set<std::string>(linked.begin(), linked.end()).size(), linked.size());
      break;
    }
    case Expect::FolderCounts:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CompactionEndToEnd,
    ::testing::Values(CompactCase{"zip", "--compact 1071", Expect::Zipped},
                      CompactCase{"extract", "--compact 1073", Expect::Linked},
                      CompactCase{"extractzip", "--compact 1074", Expect::LinkedZips},
                      CompactCase{"remove", "--compact 1076", Expect::Removed},
                      CompactCase{"emptydeleted", "--empty-deleted", Expect::FolderCounts, "Inbox=1;Junk E-mail=1;"},
                      CompactCase{"emptyjunk", "--empty-junk", Expect::FolderCounts, "<Deleted Items>=1;Inbox=1;"},
                      CompactCase{"both", "--empty-deleted --empty-junk", Expect::FolderCounts, "Inbox=1;"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
