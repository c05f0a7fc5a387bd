// PST targets are made through a temporary profile that lives exactly as
// long as the target: it exists while a save runs and is gone after it, also
// when the set-up fails or the run throws.
#include <gtest/gtest.h>

#include "convert/conversion_engine.h"
#include "convert/engine_fakes.h"
#include "convert/pst_target.h"
#include "outputs/output_test_support.h"
#include "support/real_store.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using outputs::test::TempDir;
using qm::test::FakeIndex;
using qm::test::FakeItems;

// Message store, root, IPM subtree with Deleted Items, Inbox with two mails.
struct SmallSource {
  FakeIndex index;
  FakeItems items;
  // Each index.add links a node id to its parent node id and the item number given to items;
  // messageStore names 0x8022 and 0x8042, the nodes added as the IPM subtree and Deleted Items,
  // and the root is its own parent.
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

// Records the registry's profiles while the save walks the folders; can be
// made to throw there, as a failing run would.
struct WatchingReporter final : convert::Reporter {
  // Held by reference: the registry must outlive the reporter.
  const ProfileRegistry& registry;
  bool throwInWalk = false;
  std::vector<Profile> seen;
  explicit WatchingReporter(const ProfileRegistry& r) : registry(r) {}
  void convertingFolder(const std::optional<std::string>&) override {
    // Overwritten on every folder, so seen holds the profiles as they stood at the last folder
    // walked.
    seen = registry.profiles();
    // Throws only after the snapshot, so a test can see the profile existed before the run
    // unwinds.
    if (throwInWalk) throw std::runtime_error("the run broke off");
  }
};

struct SaveRun {
  TempDir dir;
  // Declared after dir because it is built from dir's path, and members are built in declaration
  // order.
  ProfileRegistry registry{dir / "config" / "profiles.ini"};
  SmallSource source;
  convert::RunOptions options;
  convert::RunState state;

  SaveRun() {
    options.saveType = convert::SaveType::Pst;
    options.destination = dir / "out.pst";
  }
  convert::SaveSummary save(WatchingReporter& reporter) {
    // A new factory per save, bound to this run's registry; the engine gets no item writers.
    convert::PstTargetFactory targets(registry);
    return convert::ConversionEngine(source.index, source.items, options, state, reporter)
        .save(targets, convert::ItemWriters{});
  }
};

TEST(PstTargetProfile, LivesWhileTheSaveRunsAndIsGoneAfterIt) {
  for (const bool unicode : {true, false}) {
    SaveRun run;
    run.options.unicodePst = unicode;
    WatchingReporter reporter(run.registry);
    const auto summary = run.save(reporter);
    ASSERT_TRUE(summary.succeeded) << summary.error;
    ASSERT_EQ(reporter.seen.size(), 1u);
    // The registry starts empty, so the temporary profile takes the first free name, number 0.
    EXPECT_EQ(reporter.seen[0].name, "Quorvel Profile 0");
    ASSERT_EQ(reporter.seen[0].stores.size(), 1u);
    EXPECT_EQ(reporter.seen[0].stores[0].path, summary.parts.at(0));
    EXPECT_EQ(reporter.seen[0].stores[0].provider, unicode ? PstProvider::Unicode : PstProvider::Ansi);
    EXPECT_EQ(reporter.seen[0].stores[0].displayName, "Quillmark");
    // After save returns, the temporary profile has been removed.
    EXPECT_TRUE(run.registry.profiles().empty());
    // The PST the profile's store was made in is complete and readable.
    EXPECT_TRUE(qm::test::RealStore::open(summary.parts.at(0), qm::test::Builder::BTree));
  }
}

TEST(PstTargetProfile, IsGoneAfterARunThatThrew) {
  SaveRun run;
  WatchingReporter reporter(run.registry);
  reporter.throwInWalk = true;
  // The reporter's exception leaves save unchanged, yet the profile is still removed.
  EXPECT_THROW(run.save(reporter), std::runtime_error);
  EXPECT_EQ(reporter.seen.size(), 1u);
  EXPECT_TRUE(run.registry.profiles().empty());
}

TEST(PstTargetProfile, ARunIntoAMissingFolderFailsAndLeavesNoProfile) {
  SaveRun run;
  // A destination under a folder that does not exist: save reports failure instead of throwing,
  // and creates no folder.
  run.options.destination = run.dir / "missing" / "out.pst";
  WatchingReporter reporter(run.registry);
  const auto summary = run.save(reporter);
  EXPECT_FALSE(summary.succeeded);
  EXPECT_FALSE(run.state.saveSucceeded);
  EXPECT_TRUE(run.registry.profiles().empty());
  EXPECT_FALSE(fs::exists(run.dir / "missing"));
}

TEST(PstTargetProfile, IsGoneAfterAFailedSetUpAndAnExistingPathIsLeftAlone) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  // The user already has a profile named as the factory's first free name would be, so the
  // target's profile must take another name and removing it must not touch this one.
  registry.createProfile("Quorvel Profile 0", {dir / "someone-elses.pst"});
  convert::PstTargetFactory targets(registry);
  convert::RunOptions options;
  // Setting up a target under a missing folder throws TargetError.
  EXPECT_THROW(targets.create(dir / "missing" / "out.pst", options), convert::TargetError);
  ASSERT_EQ(registry.profiles().size(), 1u);  // only the user's own profile is left
  EXPECT_EQ(registry.profiles()[0].name, "Quorvel Profile 0");

  std::ofstream(dir / "taken.pst") << "x";
  // A path that already holds a file yields no target, and no profile is added for it.
  EXPECT_EQ(targets.create(dir / "taken.pst", options), nullptr);
  EXPECT_EQ(registry.profiles().size(), 1u);
}

TEST(PstTargetProfile, ATargetDroppedWithoutCloseStillCompletesItsFileAndRemovesItsProfile) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  convert::PstTargetFactory targets(registry);
  convert::RunOptions options;
  {
    // Dropped at the end of this block without close; its destructor must finish the file and
    // remove its profile.
    auto target = targets.create(dir / "t.pst", options);
    ASSERT_TRUE(target);
    EXPECT_EQ(registry.profiles().size(), 1u);
    const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
    EXPECT_EQ(target->folderName(inbox), "Inbox");
    // Messages go in through the target's underlying PstStore.
    mailstore::pst::PstStore* pst = target->pstStore();
    ASSERT_NE(pst, nullptr);
    MessageData m;
    m.properties.setString(PropTag{0x0037, PropType::String}, "kept");
    pst->addMessage({inbox}, m);
    EXPECT_EQ(target->itemCount(inbox), 1u);
  }
  EXPECT_TRUE(registry.profiles().empty());
  EXPECT_TRUE(qm::test::RealStore::open(dir / "t.pst", qm::test::Builder::BTree));
}

}  // namespace
}  // namespace qm::mailstore
