// PST targets drive the PST writer themselves: a save writes its file and
// nothing else (no profile, no configuration file), a set-up that fails
// leaves nothing behind, a path that exists is never touched, a target
// dropped without close still completes its file, and a target adding to an
// existing store finds that store's folders whatever the case of their names
// and takes a run whole or not at all.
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
    qm::test::addStoreTop(index, items);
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

// A user's store with an Inbox, made by the writer.
fs::path userStore(const TempDir& dir) {
  const fs::path path = dir / "user.pst";
  auto made = mailstore::pst::PstStore::create(path, {});
  made->createFolder(made->ipmSubtree(), "Inbox", "IPF.Note");
  made->close();
  return path;
}

TEST(PstAppendTarget, FindsTheStoresFoldersWhateverTheirCaseAndChecksItsPassword) {
  TempDir dir;
  userStore(dir);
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

// Writes each mail into the store; after the first, ends the run as `end`
// says: by the token (a user's stop), by a storage failure on the next mail,
// or not at all.
enum class RunEnd { Completes, Stopped, DiskRefuses };
class MailsThenEnd final : public ItemWriter {
 public:
  MailsThenEnd(RunEnd end, CancelToken& cancel) : m_end(end), m_cancel(cancel) {}
  WriteResult write(const WriteContext& context, const store::ItemRecord& record) override {
    if (m_written == 1 && m_end == RunEnd::DiskRefuses)
      throw TargetError("No space left on device", FailureScope::Target);
    mailstore::MessageData m;
    (void)record;
    m.properties.setString(mailstore::PropTag{0x0037, mailstore::PropType::String}, "added");
    context.target.pstStore()->addMessage(pstFolderOf(context.folder), m);
    if (++m_written == 1 && m_end == RunEnd::Stopped) m_cancel.cancel();
    return WriteOutcome::Written;
  }

 private:
  RunEnd m_end;
  CancelToken& m_cancel;
  int m_written = 0;
};

// A run into an existing store that is stopped or fails part way leaves the
// file byte for byte as it was, counts nothing as written and says so; one
// that completes keeps everything.
TEST(PstAppendTarget, ARunThatDoesNotCompleteGivesBackAllItAdded) {
  struct Case {
    const char* name;
    RunEnd end;
    SaveOutcome outcome;
    std::uint64_t written, failed;
    const char* errorStart;  // empty: no error
  };
  const Case cases[] = {
      {"completes", RunEnd::Completes, SaveOutcome::Saved, 2, 0, ""},
      {"stopped", RunEnd::Stopped, SaveOutcome::Cancelled, 0, 1, "Error in closing "},
      {"disk refuses", RunEnd::DiskRefuses, SaveOutcome::Failed, 0, 2, "No space left on device; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path into = userStore(dir);
    const Bytes before = qm::test::readWholeFile(into);
    SmallSource source;
    SaveRequest options;
    options.target = SaveTarget::ExistingPst;
    options.destination = into;
    CancelToken cancel;
    JobSink reporter;
    MailsThenEnd writer(c.end, cancel);
    ItemWriters writers;
    writers.mail = &writer;
    PstAppendTargetFactory targets;
    const auto summary = ConversionEngine(source.index, source.items, options, cancel, reporter).save(targets, writers);
    EXPECT_EQ(summary.outcome, c.outcome);
    EXPECT_EQ(summary.written, c.written);
    EXPECT_EQ(summary.failed, c.failed);
    ASSERT_TRUE(summary.error.starts_with(c.errorStart)) << summary.error;
    EXPECT_EQ(summary.targetUnchanged, c.end != RunEnd::Completes);
    if (c.end == RunEnd::Completes) {
      EXPECT_TRUE(summary.error.empty()) << summary.error;
      EXPECT_NE(qm::test::readWholeFile(into), before);
      auto reopened = mailstore::pst::PstStore::open(into);
      const auto inbox = reopened->subfolders(reopened->ipmSubtree());
      ASSERT_EQ(inbox.size(), 2u);  // Deleted Items and Inbox
      EXPECT_EQ(reopened->messageCount(inbox[0]) + reopened->messageCount(inbox[1]), 2u);
      continue;
    }
    EXPECT_TRUE(summary.error.ends_with("; nothing was added: " + into.string() + " is as it was")) << summary.error;
    EXPECT_TRUE(summary.parts.empty());
    EXPECT_TRUE(qm::test::readWholeFile(into) == before) << "the store changed";
  }
}

// A target dropped without close (a run that ended by throwing) leaves the
// user's store as it was.
TEST(PstAppendTarget, ATargetDroppedWithoutCloseLeavesTheStoreAsItWas) {
  TempDir dir;
  const fs::path into = userStore(dir);
  const Bytes before = qm::test::readWholeFile(into);
  {
    auto target = PstAppendTargetFactory().create(into, SaveRequest{});
    ASSERT_TRUE(target);
    const auto archive = target->createFolder(target->ipmRoot(), "Archive", "IPF.Note");
    mailstore::MessageData m;
    m.properties.setString(mailstore::PropTag{0x0037, mailstore::PropType::String}, "dropped");
    target->pstStore()->addMessage(pstFolderOf(archive), m);
    EXPECT_EQ(target->itemCount(archive), 1u);
  }
  EXPECT_TRUE(qm::test::readWholeFile(into) == before) << "the store changed";
  EXPECT_EQ(entriesBelow(dir.path), std::vector<std::string>{"user.pst"});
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
