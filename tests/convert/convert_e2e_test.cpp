// qmtool convert end to end: the PST it writes from a real store holds the
// same user folders and items as the source, as an independent reader
// (pffexport) sees both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "convert/pffexport_listing.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::qm::test::quoted;

// Every folder below `root` of a pffexport tree, as relative paths.
std::set<std::string> foldersBelow(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) continue;
    const std::string name = it->path().filename().string();
    // pffexport's own folders of an item (Message00001, Attachments ...).
    if (isItemFolder(name) || name == "Attachments" || name == "Recipients") {
      it.disable_recursion_pending();
      continue;
    }
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

// Lost&Found as pffexport names it ('&' becomes '_'), or a folder below it.
bool inLostFound(const std::string& path) { return path == "Lost_Found" || path.starts_with("Lost_Found/"); }

struct Case {
  const char* file;
  const char* ipmSubtree;  // where pffexport puts the source's user folders
  const char* options;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class ConvertEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertEndToEnd, TargetHoldsTheSourcesUserFolders) {
  QM_REQUIRE_FIXTURE(source, GetParam().file);
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  const fs::path dir = fs::temp_directory_path() / ("qm-convert-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                    "-" + fs::path(GetParam().file).stem().string());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path out = dir / "out.pst";
  ASSERT_EQ(std::system((quoted(qmtoolPath()) + " convert " + GetParam().options + " " + quoted(source) + " " +
                         quoted(out) + " >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(fs::exists(out));
  ASSERT_EQ(std::system(("pffexport -q -t " + quoted(dir / "src") + " " + quoted(source) + " >/dev/null 2>&1").c_str()),
            0);
  ASSERT_EQ(std::system(("pffexport -q -t " + quoted(dir / "dst") + " " + quoted(out) + " >/dev/null 2>&1").c_str()),
            0);
  const auto expected = foldersBelow(dir / "src.export" / GetParam().ipmSubtree);
  // Items the sweep recovers from free space (deleted ones) arrive in
  // Lost&Found only; the user's folders are the source's.
  auto actual = foldersBelow(dir / "dst.export" / "Top of Personal Folders");
  std::erase_if(actual, inLostFound);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(actual, expected);
  // Both index builders list what the store's own tables hold, so every
  // folder arrives with as many items as the independent reader sees in the
  // source.
  auto items = itemsPerFolder(dir / "dst.export" / "Top of Personal Folders");
  std::erase_if(items, [](const auto& folder) { return inLostFound(folder.first); });
  EXPECT_EQ(items, itemsPerFolder(dir / "src.export" / GetParam().ipmSubtree));
  if (haveTool("readpst"))
    EXPECT_EQ(std::system(("readpst -j 0 -q -o " + quoted(dir) + " " + quoted(out) + " >/dev/null 2>&1").c_str()), 0);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertEndToEnd,
    ::testing::Values(Case{"ost/aspose-net__SampleOstFile.ost", "Root - Mailbox/IPM_SUBTREE", "--btree"},
                      Case{"ost/aspose-net__SampleOstFile.ost", "Root - Mailbox/IPM_SUBTREE", "--ansi"},
                      Case{"pst-ansi/pst2john__97_outlook_pass12345.pst", "Top of Personal Folders", ""},
                      Case{"pst-ansi/pst2john__97_outlook_pass12345.pst", "Top of Personal Folders", "--btree --ansi"},
                      Case{"pst-unicode/pstreader-swift__hughbe_Outlook.pst", "Top of Personal Folders", ""},
                      Case{"pst-unicode/pstsdk__test_unicode.pst", "Top of Personal Folders", "--btree"},
                      Case{"pst-unicode/aspose-net__SampleContacts.pst", "Top of Personal Folders", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace qm::test
