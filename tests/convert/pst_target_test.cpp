// PST targets drive the PST writer themselves: a save writes its file and
// nothing else (no profile, no configuration file), a set-up that fails
// leaves nothing behind, a path that exists is never touched, a target
// dropped without close still completes its file, and a target adding to an
// existing store finds that store's folders whatever the case of their names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "convert/conversion_engine.h"
#include "convert/engine_fakes.h"
#include "convert/pst_target.h"
#include "mailstore/pst/pst_store.h"
#include "support/fixtures.h"
#include "support/real_store.h"
#include "support/temp_dir.h"

namespace qm::convert {
namespace {

namespace fs = std::filesystem;
using qm::test::quoted;
using qm::test::TempDir;

// Every file and folder below `dir`, as paths relative to it.
std::vector<std::string> entriesBelow(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

// Message store, root, IPM subtree with Deleted Items, Inbox with two mails.
struct SmallSource {
  qm::test::FakeIndex index;
  qm::test::FakeItems items;
  SmallSource() {
    items.messageStore(1, 0x8022, 0x8042);
    index.add(0x21, 0, 1);
    items.folder(2, "Root");
    index.add(0x122, 0x122, 2);
    items.folder(3, "Top of Personal Folders");
    index.add(0x8022, 0x122, 3);
    items.folder(4, "Deleted Items");
    index.add(0x8042, 0x8022, 4);
    items.folder(5, "Inbox");
    index.add(0x8202, 0x8022, 5);
    items.mail(10, "a");
    index.add(0x200004, 0x8202, 10);
    items.mail(11, "b");
    index.add(0x200024, 0x8202, 11);
  }
};

TEST(PstTarget, ARunIntoAMissingFolderFailsAndMakesNothing) {
  TempDir dir;
  SmallSource source;
  SaveRequest options;
  options.target = SaveTarget::Pst;
  options.destination = dir / "missing" / "out.pst";
  CancelToken state;
  JobSink reporter;
  PstTargetFactory targets;
  const auto summary =
      ConversionEngine(source.index, source.items, options, state, reporter).save(targets, ItemWriters{});
  EXPECT_FALSE(summary.completed());
  EXPECT_TRUE(entriesBelow(dir.path).empty());
  EXPECT_THROW(targets.create(dir / "missing" / "out.pst", options), TargetError);
}

TEST(PstTarget, APathThatExistsIsLeftAlone) {
  TempDir dir;
  std::ofstream(dir / "taken.pst") << "x";
  fs::create_symlink(dir / "nowhere", dir / "link.pst");
  PstTargetFactory targets;
  EXPECT_EQ(targets.create(dir / "taken.pst", SaveRequest{}), nullptr);
  EXPECT_EQ(targets.create(dir / "link.pst", SaveRequest{}), nullptr);
  EXPECT_EQ(fs::file_size(dir / "taken.pst"), 1u);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(PstTarget, ATargetDroppedWithoutCloseStillCompletesItsFile) {
  for (const bool unicode : {true, false}) {
    TempDir dir;
    SaveRequest options;
    options.layout = unicode ? store::LayoutKind::Unicode : store::LayoutKind::Ansi;
    {
      auto target = PstTargetFactory().create(dir / "t.pst", options);
      ASSERT_TRUE(target);
      const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
      EXPECT_EQ(target->folderName(inbox), "Inbox");
      EXPECT_EQ(target->subfolders(target->ipmRoot()).size(), 2u);  // Deleted Items and Inbox
      mailstore::pst::PstStore* pst = target->pstStore();
      ASSERT_NE(pst, nullptr);
      EXPECT_EQ(pst->unicode(), unicode);
      EXPECT_EQ(pst->displayName(), "Quillmark");
      mailstore::MessageData m;
      m.properties.setString(mailstore::PropTag{0x0037, mailstore::PropType::String}, "kept");
      pst->addMessage(pstFolderOf(inbox), m);
      EXPECT_EQ(target->itemCount(inbox), 1u);
      EXPECT_THROW(target->createFolder(target->ipmRoot(), "", "IPF.Note"), TargetError);
      EXPECT_THROW(target->folderName(0x7777), TargetError);
    }
    EXPECT_EQ(entriesBelow(dir.path), std::vector<std::string>{"t.pst"});
    EXPECT_TRUE(qm::test::RealStore::open(dir / "t.pst", qm::test::Builder::BTree));
  }
}

TEST(PstAppendTarget, FindsTheStoresFoldersWhateverTheirCaseAndChecksItsPassword) {
  TempDir dir;
  {
    auto made = mailstore::pst::PstStore::create(dir / "user.pst", {});
    made->createFolder(made->ipmSubtree(), "Inbox", "IPF.Note");
    made->close();
  }
  SaveRequest options;
  {
    PstAppendTargetFactory targets;
    auto target = targets.create(dir / "user.pst", options);
    ASSERT_TRUE(target);
    const auto inbox = target->createFolder(target->ipmRoot(), "INBOX", "IPF.Note");
    EXPECT_EQ(target->folderName(inbox), "Inbox");
    EXPECT_EQ(target->subfolders(target->ipmRoot()).size(), 2u);  // no second Inbox
    target->createFolder(target->ipmRoot(), "Archive", "IPF.Note");
    target->close();
    EXPECT_EQ(target->path(), dir / "user.pst");
  }
  // The folder made is in the file; the password checked against the
  // store's own is the empty one's: a store without a password takes any.
  PstAppendTargetFactory again(mailstore::remote::Secret("anything"));
  auto target = again.create(dir / "user.pst", options);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->subfolders(target->ipmRoot()).size(), 3u);
  EXPECT_FALSE(again.wrongPassword());
  target->close();

  EXPECT_THROW(PstAppendTargetFactory().create(dir / "none.pst", options), TargetError);
  std::ofstream(dir / "junk.pst") << "not a store";
  EXPECT_THROW(PstAppendTargetFactory().create(dir / "junk.pst", options), TargetRefused);
  EXPECT_EQ(fs::file_size(dir / "junk.pst"), 11u);
}

// qmtool with HOME and XDG_CONFIG_HOME set to one empty folder of its own;
// its exit status.
int qmtoolWithHome(const fs::path& home, const std::string& args) {
  const std::string command = "HOME=" + quoted(home) + " XDG_CONFIG_HOME=" + quoted(home) + " " +
                              quoted(qm::test::qmtoolPath()) + " " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PstSave, WritesNothingOutsideItsDestination) {
  QM_REQUIRE_FIXTURE(source, "pst-ansi/pst2john__2k_outlook_qwerty1234.pst");
  QM_REQUIRE_FIXTURE(other, "pst-unicode/pstsdk__sample1.pst");
  struct Case {
    const char* name;
    const char* flags;
  };
  const Case cases[] = {
      {"plain", ""},
      {"ansi", "--ansi"},
      {"split", "--split-size 1"},
      {"compacted", "--compact 1071"},
      {"compacted-ansi", "--ansi --compact 1074"},  // attachments go to files beside the PST
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home("qm-home");
    TempDir out;
    ASSERT_EQ(qmtoolWithHome(home.path,
                             std::string("convert ") + c.flags + " " + quoted(source) + " " + quoted(out / "out.pst")),
              0);
    EXPECT_TRUE(entriesBelow(home.path).empty());
    const auto written = entriesBelow(out.path);
    ASSERT_FALSE(written.empty());
    if (std::string(c.name) == "split") EXPECT_GT(written.size(), 1u);

    // Adding another store to the one just written.
    ASSERT_EQ(qmtoolWithHome(home.path, "convert " + quoted(other) + " --to pst-append " + quoted(out / "out.pst")), 0);
    EXPECT_TRUE(entriesBelow(home.path).empty());
    EXPECT_EQ(entriesBelow(out.path), written);
  }
}

}  // namespace
}  // namespace qm::convert
