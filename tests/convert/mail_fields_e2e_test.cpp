// qmtool convert end to end, mail by mail: every real store converted through
// either engine path (whole-file sweep, B-tree walk) into a Unicode and an
// ANSI PST holds every mail of every folder with the same subject, sender,
// recipients and types, times, read state, importance, bodies, attachments
// (names and bytes) and nested embedded messages, as our reader sees source
// and result; for Unicode targets of the B-tree path pffexport, an
// independent reader, sees the same mails in both files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mail_listing.h"
#include "pffexport_listing.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

bool haveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct Store {
  const char* file;
  bool btree;          // the store's own B-trees can be walked
  const char* srcTop;  // pffexport's folder of the source's user folders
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
    dir_ = fs::temp_directory_path() /
           ("qm-mailfields-" + std::to_string(::getpid()) + "-" + std::to_string(testIndex_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  fs::path dir_;
  static inline int testIndex_ = 0;
};

TEST_P(MailFieldsEndToEnd, EveryMailArrivesWithItsFields) {
  const Case& c = GetParam();
  QM_REQUIRE_FIXTURE(source, c.store.file);
  const fs::path out = dir_ / "out.pst";
  const std::string options = std::string(c.btree ? " --btree" : "") + (c.unicode ? "" : " --ansi");
  ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert" + options + " " + quoted(source) + " " + quoted(out) +
                         " >" + quoted(dir_ / "convert.log") + " 2>&1")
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
    ASSERT_EQ(std::system(("pffexport -q -t " + quoted(dir_ / "src") + " " + quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("pffexport -q -t " + quoted(dir_ / "dst") + " " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
    auto srcMails = pffexportMails(dir_ / "src.export" / c.store.srcTop);
    auto dstMails = pffexportMails(dir_ / "dst.export" / "Top of Personal Folders");
    // The target's Deleted Items has its English name whatever the source calls its own.
    EXPECT_EQ(dstMails, srcMails) << "pffexport";
  }
  if (c.unicode && haveTool("readpst"))
    EXPECT_EQ(std::system(("readpst -j 0 -q -o " + quoted(dir_) + " " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(RealStores, MailFieldsEndToEnd, ::testing::ValuesIn(allCases()), [](const auto& info) {
  std::string name = fs::path(info.param.store.file).stem().string();
  for (auto& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + (info.param.btree ? "_BTree" : "_Sweep") + (info.param.unicode ? "_Unicode" : "_Ansi");
});

}  // namespace
}  // namespace qm::test
