/*
 * Drives ConversionEngine over in-memory fakes and checks both of its phases. scan() walks the
 * node index, rebuilds folder parentage, puts orphans under Lost&Found and hands rows to a sink in
 * batches. save() writes the chosen items through writers into targets made by a factory.
 * SampleStore and SplitStore build the fake stores, and SaveRun bundles the options, fake targets
 * and a recording mail writer for one save. Further cases cover size and date splits, pruning of
 * empty folders, failure kinds that stop or go on, damaged reads, and read-ahead that must match a
 * save reading items in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include "base/error.h"
#include "convert/read_ahead.h"
#include "convert/remote_save.h"
#include "engine_fakes.h"
#include "mailstore/pst/pst_error.h"
#include "mailstore/remote/imap_mailbox.h"
#include "outputs/output_file.h"

namespace qm::test {
namespace {

using convert::CheckState;
using convert::ConversionEngine;
using convert::SaveRequest;

using convert::SaveTarget;
using Tree = std::multimap<std::string, std::vector<std::string>>;

// Part paths in the order the summary lists them.
std::vector<std::filesystem::path> partPaths(const convert::SaveSummary& summary) {
  std::vector<std::filesystem::path> paths;
  for (const auto& part : summary.parts) paths.push_back(part.path);
  return paths;
}

// A small store: message store node, root, IPM subtree with Deleted Items,
// Inbox (with a user folder "Views" below it), two sibling folders of the same
// name, an internal "Finder" beside the IPM subtree, and orphans.
struct SampleStore {
  FakeIndex index;
  FakeItems items;
  SampleStore() {
    // Adds the store's top nodes; the special folders checked below are the IPM subtree at 0x8022
    // and Deleted Items at 0x8042.
    addStoreTop(index, items);
    items.folder(9, "Finder");
    // Finder hangs under 0x122, beside the IPM subtree, so no save rebuilds it.
    index.add(0x8082, 0x122, 9);
    items.folder(5, "Inbox");
    // Each add pairs a node id with its parent's node id and the data id that FakeItems keys its
    // record by.
    index.add(0x8202, 0x8022, 5);
    items.mail(10, "a");
    index.add(0x200004, 0x8202, 10);
    items.mail(11, "b");
    index.add(0x200024, 0x8202, 11);
    items.folder(6, "Views");
    index.add(0x8222, 0x8202, 6);
    items.mail(12, "v");
    index.add(0x200044, 0x8222, 12);
    items.folder(7, "Same");
    index.add(0x8242, 0x8022, 7);
    items.mail(13, "s1");
    index.add(0x200064, 0x8242, 13);
    items.folder(8, "Same");
    index.add(0x8262, 0x8022, 8);
    items.mail(14, "s2");
    index.add(0x200084, 0x8262, 14);
    items.mail(15, "d");
    index.add(0x2000A4, 0x8042, 15);
    // Orphans: two of a missing folder 0x1A2, one without any parent.
    items.mail(16, "o1");
    // Parent 0x1A2 is never indexed, so these two land in a Lost&Found folder named after that
    // parent.
    index.add(0x2000C4, 0x1A2, 16);
    items.mail(17, "o2");
    index.add(0x2000E4, 0x1A2, 17);
    items.mail(18, "o3");
    // A parent of 0 puts this one directly in Lost&Found.
    index.add(0x200104, 0, 18);
  }
};

// One engine's default options, stop token and recording reporter.
struct EngineRun {
  SaveRequest options;
  CancelToken state;
  RecordingReporter reporter;
};

std::vector<std::string> subjects(const RecordingReporter& reporter) {
  std::vector<std::string> out;
  for (const auto& i : reporter.items) out.push_back(i.subject);
  return out;
}

TEST(EngineScan, ListsFolderTreeItemsAndOrphansOnce) {
  SampleStore s;
  EngineRun r;
  ConversionEngine engine(s.index, s.items, r.options, r.state, r.reporter);
  const auto summary = engine.scan(r.reporter, 9);

  // Items follow the folder walk (Deleted Items, Inbox, Views, then the two "Same" folders), and
  // orphans come last.
  EXPECT_EQ(subjects(r.reporter), (std::vector<std::string>{"d", "a", "b", "v", "s1", "s2", "o1", "o2", "o3"}));
  EXPECT_EQ(summary.items, 9u);
  EXPECT_EQ(summary.lostFound, 3u);
  ASSERT_TRUE(r.reporter.folder("Lost&Found"));
  ASSERT_TRUE(r.reporter.folder("Lost&Found_1a2"));
  // The per-parent orphan folder is nested under the top Lost&Found folder.
  EXPECT_EQ(r.reporter.folder("Lost&Found_1a2")->parentId, r.reporter.folder("Lost&Found")->id);
  EXPECT_EQ(
      std::count_if(r.reporter.folders.begin(), r.reporter.folders.end(), [](const auto& f) { return f.lostFound; }),
      2);
  // The root is self-parented in the store; it is listed at the top.
  ASSERT_TRUE(r.reporter.folder("Root"));
  EXPECT_EQ(r.reporter.folder("Root")->parentId, 0u);
  EXPECT_EQ(r.reporter.folder("Inbox")->parentId, 0x8022u);
  // Index 6 is "o1", and index 8 is "o3", the one without a parent.
  EXPECT_EQ(r.reporter.items[6].item.folderId, r.reporter.folder("Lost&Found_1a2")->id);
  EXPECT_EQ(r.reporter.items[8].item.folderId, r.reporter.folder("Lost&Found")->id);
  EXPECT_TRUE(r.reporter.items[8].item.inLostFound);
  EXPECT_EQ(r.reporter.events.front(), "root");
  // Every row was delivered by the end, with its progress step.
  EXPECT_EQ(r.reporter.rowsDelivered, 9u);
  ASSERT_FALSE(r.reporter.steps.empty());
  // The last progress step reads 9 done out of 9.
  EXPECT_EQ(r.reporter.steps.back(), (std::pair<std::uint64_t, std::uint64_t>{9, 9}));
  EXPECT_NE(std::find(r.reporter.events.begin(), r.reporter.events.end(), "converting <Lost&Found>"),
            r.reporter.events.end());
  EXPECT_EQ(engine.specialFolders().ipmSubtree, 0x8022u);
  EXPECT_EQ(engine.specialFolders().deletedItems, 0x8042u);
}

TEST(EngineScan, ItemsFindTheirFolderThroughAnyReadableVersionOfIt) {
  FakeIndex index;
  FakeItems items;
  items.mail(1, "early");
  // The mail is indexed before its folder, yet it still resolves to Inbox.
  index.add(0x200004, 0x8202, 1);  // its folder's node comes later in the walk
  items.folder(2, "Inbox");
  index.add(0x8202, 0x8022, 2);
  // Data id 3 has no record in FakeItems, so this version of Sub is unreadable.
  index.add(0x8222, 0x8202, 3);  // this version of "Sub" cannot be read ...
  items.mail(4, "in sub");
  index.add(0x200024, 0x8222, 4);
  items.folder(5, "Sub");
  index.add(0x8222, 0x8202, 5, false);  // ... a later one can
  EngineRun r;
  ConversionEngine(index, items, r.options, r.state, r.reporter).scan();
  // Every item found its folder, so no Lost&Found folder is made.
  EXPECT_EQ(r.reporter.folder("Lost&Found"), nullptr);
  ASSERT_EQ(r.reporter.items.size(), 2u);
  EXPECT_EQ(r.reporter.items[0].item.folderId, 0x8202u);
  EXPECT_EQ(r.reporter.items[1].item.folderId, 0x8222u);
  // Sub is listed once even though two versions of it are indexed.
  EXPECT_EQ(std::count_if(r.reporter.folders.begin(), r.reporter.folders.end(),
                          [](const auto& f) { return f.name == "Sub"; }),
            1);
}

TEST(EngineScan, OnlyOrdinaryMessagesOfOtherClassesAreListed) {
  FakeIndex index;
  FakeItems items;
  items.folder(1, "Inbox");
  index.add(0x8202, 0x8022, 1);
  items.mail(2, "report");
  items.at(2).classCode = store::ItemClassCode::Other;
  // Node 0x200004 is a normal message, so its item of class Other is listed.
  index.add(0x200004, 0x8202, 2);  // a normal message
  items.mail(3, "view settings");
  items.at(3).classCode = store::ItemClassCode::Other;
  // The folder-associated node is left out even though its class matches the listed one.
  index.add(0x100008, 0x8202, 3);  // folder-associated
  EngineRun r;
  ConversionEngine(index, items, r.options, r.state, r.reporter).scan();
  EXPECT_EQ(subjects(r.reporter), std::vector<std::string>{"report"});
}

TEST(EngineScan, VersionsOfOneBlockAreListedOnceAndCopiesAreOnlyFallbacks) {
  FakeIndex index;
  FakeItems items;
  items.folder(1, "Inbox");
  index.add(0x8202, 0x8022, 1);
  items.folder(2, "Top");
  // The top folder comes after Inbox in the index.
  index.add(0x8022, 0, 2);  // after Inbox: Inbox stays listed at the top
  items.mail(10, "same block");
  index.add(0x200004, 0x8202, 10);
  // A second version with the same data id adds no second row.
  index.add(0x200004, 0x8202, 10, false);  // a further version from the same block
  items.mail(11, "new");
  index.add(0x200024, 0x8202, 11);
  items.mail(12, "old");
  // A version with another data id is listed too, after "new".
  index.add(0x200024, 0x8202, 12, false);  // an older version: another block
  // The block as indexed is unreadable; a copy elsewhere in the file holds it.
  index.add(0x200044, 0x8202, 13);
  // Data id 13 has no record, so the copy at 5000 supplies "from copy".
  index.addCopy(13, 5000);
  items.mail(0, "from copy", 5000);
  // A readable block: its copy is never read.
  items.mail(14, "first");
  index.add(0x200064, 0x8202, 14);
  // Block 14 reads, so "second copy" never appears in the expected list.
  index.addCopy(14, 6000);
  items.mail(0, "second copy", 6000);

  EngineRun r;
  ConversionEngine(index, items, r.options, r.state, r.reporter).scan();
  EXPECT_EQ(subjects(r.reporter), (std::vector<std::string>{"same block", "new", "old", "from copy", "first"}));
}

TEST(EngineScan, LoopsInTheNodeLinksEnd) {
  FakeIndex index;
  FakeItems items;
  items.folder(1, "A");
  const auto a = index.add(0x8022, 0, 1);
  items.folder(2, "B");
  const auto b = index.add(0x8042, 0x8022, 2);
  items.mail(3, "m");
  index.add(0x200004, 0x8042, 3);
  auto& nodes = index.tree().nodes;
  // Points A's parent at B, which is A's child, so climbing parents from either one cycles.
  nodes[a].parent = b;  // B lists A as its child, A's parent is B
  index.tree().topLevel = {a};
  index.tree().finish();
  EngineRun r;
  r.options.target = SaveTarget::Pst;
  r.options.emptyDeletedItems = true;  // climbs parent links
  ConversionEngine engine(index, items, r.options, r.state, r.reporter);
  engine.scan();
  // The walk still ends, and the one mail is listed once.
  EXPECT_EQ(subjects(r.reporter), std::vector<std::string>{"m"});
}

// Rows reach the sink in batches of at most JobSink::kRowBatch, each row
// after its folder was reported and every pending row before the next
// folder, with one progress step per row delivered.
TEST(EngineScan, RowsComeInBatchesAfterTheirFolder) {
  SampleStore s;
  // Two full batches plus ten more rows, so at least three batches are delivered and the last is
  // partial.
  constexpr std::size_t kMore = 2 * convert::JobSink::kRowBatch + 10;
  for (std::size_t k = 0; k < kMore; ++k) {
    s.items.mail(100 + k, "m" + std::to_string(k));
    // Node ids step by 0x20 from 0x210004, clear of the sample store's ids; all the mails sit in
    // Inbox.
    s.index.add(0x210004 + (k << 5), 0x8202, 100 + k);  // Inbox
  }
  // Acts as both the row sink and the progress reporter, so one object sees rows, folders and
  // steps in order.
  struct Trace final : convert::JobSink, convert::Progress {
    std::set<std::uint64_t> folders;
    std::vector<std::size_t> batches;
    std::size_t rowsBeforeTheirFolder = 0, listedNotDelivered = 0;
    std::uint64_t lastDone = 0;
    void folderFound(const convert::ScanFolder& f) override {
      // A folder reported while rows are listed but not delivered would break the ordering rule.
      EXPECT_EQ(listedNotDelivered, 0u) << f.name;
      folders.insert(f.id);
    }
    void recordListed(const convert::ItemRow&, const store::ItemRecord&) override { ++listedNotDelivered; }
    void itemsListed(std::span<const convert::ItemRow> rows) override {
      batches.push_back(rows.size());
      // Counts delivered rows whose folder had not been reported yet.
      for (const auto& row : rows) rowsBeforeTheirFolder += !folders.count(row.folderId);
      // Listed minus delivered must be zero at the end: no row is left behind.
      listedNotDelivered -= rows.size();
    }
    void progress(std::uint64_t done, std::uint64_t, convert::Phase phase) override {
      EXPECT_EQ(phase, convert::Phase::Scan);
      lastDone = done;
    }
  } trace;
  CancelToken state;
  const auto summary = ConversionEngine(s.index, s.items, {}, state, trace).scan(trace);
  // The sample's nine items plus the added ones.
  EXPECT_EQ(summary.items, 9u + kMore);
  EXPECT_EQ(trace.listedNotDelivered, 0u);
  EXPECT_EQ(trace.rowsBeforeTheirFolder, 0u);
  EXPECT_EQ(trace.lastDone, 9u + kMore);
  ASSERT_FALSE(trace.batches.empty());
  // The largest batch equals kRowBatch, so batches fill to the limit and never exceed it.
  EXPECT_EQ(*std::max_element(trace.batches.begin(), trace.batches.end()), convert::JobSink::kRowBatch);
}

TEST(EngineScan, StopEndsTheWalkBeforeAnyItem) {
  SampleStore s;
  EngineRun r;
  // Stopped before the scan begins.
  r.state.cancel();
  const auto summary = ConversionEngine(s.index, s.items, r.options, r.state, r.reporter).scan(r.reporter);
  EXPECT_EQ(summary.outcome, convert::ScanOutcome::Cancelled);
  EXPECT_TRUE(r.reporter.items.empty());
  EXPECT_EQ(r.reporter.rowsDelivered, 0u);
  EXPECT_TRUE(r.reporter.steps.empty());
  // The root is still reported before the walk ends.
  EXPECT_EQ(r.reporter.events.front(), "root");
}

// --- saves -------------------------------------------------------------------

struct SaveRun : EngineRun {
  // The fake factory records each target it makes, and the recording mail writer is the only
  // writer set.
  FakeTargets targets;
  RecordingWriter mail;
  convert::ItemWriters writers;
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  SaveRun() {
    options.target = SaveTarget::Pst;
    options.destination = dir / "out.pst";
    // The source file's stem, "mailbox", names the attachment folder in the extraction case.
    options.source.path = "/src/mailbox.ost";
    writers.mail = &mail;
  }
  // The reporter also serves as the save's progress sink.
  convert::SaveSummary save(SampleStore& s) {
    return ConversionEngine(s.index, s.items, options, state, reporter).save(targets, writers, reporter);
  }
};

TEST(EngineSave, RebuildsUserFoldersBySourceIdWithoutInternalOnes) {
  SampleStore s;
  SaveRun r;
  const auto summary = r.save(s);
  ASSERT_TRUE(summary.completed()) << summary.error;
  ASSERT_EQ(r.targets.made.size(), 1u);
  // A multimap keeps both "Same" folders apart. Finder and the root are absent, and the orphans
  // keep their Lost&Found nesting.
  EXPECT_EQ(r.targets.made[0]->tree(), (Tree{{"Deleted Items", {"d"}},
                                             {"Inbox", {"a", "b"}},
                                             {"Inbox/Views", {"v"}},
                                             {"Same", {"s1"}},
                                             {"Same", {"s2"}},
                                             {"Lost&Found", {"o3"}},
                                             {"Lost&Found/Lost&Found_1a2", {"o1", "o2"}}}));
  EXPECT_TRUE(r.targets.made[0]->closed);
  EXPECT_EQ(summary.written, 9u);
  EXPECT_EQ(r.reporter.saved.size(), 9u);
  // One saved report and one progress step per written item.
  EXPECT_EQ(r.reporter.steps.size(), 9u);
}

TEST(EngineSave, CompactionLeavesOutDeletedItemsContentOnly) {
  SampleStore s;
  SaveRun r;
  r.options.target = SaveTarget::Pst;
  r.options.compaction = writers::Compaction::CompressAttachments;
  r.options.emptyDeletedItems = true;
  // A user folder named like the special folder is kept whole.
  s.items.folder(30, "Deleted Items");
  // A user folder named "Deleted Items" below Inbox.
  s.index.add(0x8302, 0x8202, 30);
  s.items.mail(31, "kept");
  s.index.add(0x200204, 0x8302, 31);
  const auto summary = r.save(s);
  ASSERT_TRUE(summary.completed());
  const auto tree = r.targets.made[0]->tree();
  // The special Deleted Items is kept but emptied.
  EXPECT_EQ(tree.find("Deleted Items")->second, std::vector<std::string>{});
  EXPECT_EQ(tree.find("Inbox/Deleted Items")->second, std::vector<std::string>{"kept"});
  // Ten items minus "d", which was left out of the emptied folder, gives nine written.
  EXPECT_EQ(summary.written, 9u);
}

TEST(EngineSave, JunkEmailFoundBelowTheIpmSubtreeIsEmptied) {
  SampleStore s;
  SaveRun r;
  r.options.emptyJunkEmail = true;
  s.items.folder(40, "Junk E-mail");
  s.index.add(0x8402, 0x8022, 40);
  s.items.mail(41, "spam");
  s.index.add(0x200404, 0x8402, 41);
  r.save(s);
  const auto tree = r.targets.made[0]->tree();
  ASSERT_NE(tree.find("Junk E-mail"), tree.end());
  // The folder is made, but its content is dropped.
  EXPECT_TRUE(tree.find("Junk E-mail")->second.empty());
}

TEST(EngineSave, CheckedFoldersSnapshotChoosesWhatConverts) {
  SampleStore s;
  SaveRun r;
  r.options.checkedFolders = {
      {0x8202, CheckState::Partial}, {0x8222, CheckState::Unchecked}, {0x8262, CheckState::Checked}};
  r.save(s);
  // Deleted Items is made without its item, and only folders chosen in the snapshot take content.
  EXPECT_EQ(r.targets.made[0]->tree(), (Tree{{"Deleted Items", {}}, {"Inbox", {"a", "b"}}, {"Same", {"s2"}}}));
}

TEST(EngineSave, SplitBySizeMakesPartsWithinTheLimitHoldingEveryItemOnce) {
  FakeIndex index;
  FakeItems items;
  items.messageStore(1, 0x8022, std::nullopt);
  index.add(0x21, 0, 1);
  items.folder(2, "Top");
  index.add(0x8022, 0, 2);
  items.folder(3, "Inbox");
  index.add(0x8202, 0x8022, 3);
  // Holds no item, so no part may keep it.
  items.folder(4, "Empty");  // no part keeps it
  index.add(0x8222, 0x8022, 4);
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    const std::string subject = "m" + std::to_string(i);
    items.mail(100 + i, subject);
    index.add(0x200004 + 0x20 * i, 0x8202, 100 + i);
    expected.push_back(subject);
  }
  struct Case {
    std::uint64_t limit;
    std::uint64_t step;  // the file grows in steps: a limit between two steps must not be passed
  };
  // A 30,000-byte limit without steps, and a 25,000-byte limit with 10,000-byte growth steps.
  for (const Case c : {Case{30000, 0}, Case{25000, 10000}}) {
    SaveRun r;
    r.options.target = SaveTarget::Pst;
    r.options.split.maxPartBytes = c.limit;
    // Larger than any limit, so m7 takes a part to itself and that part is exempt from the size
    // check below.
    r.mail.sizes["m7"] = 100000;  // larger than any part: a part of its own
    r.targets.step = c.step;
    // The destination is taken, so numbering starts at out1.pst.
    r.targets.existing.insert(r.options.destination);  // the first name is taken
    const auto summary = ConversionEngine(index, items, r.options, r.state, r.reporter).save(r.targets, r.writers);
    ASSERT_TRUE(summary.completed());
    ASSERT_GE(r.targets.made.size(), 4u);
    EXPECT_EQ(r.targets.made[0]->path, r.dir / "out1.pst");
    EXPECT_EQ(r.targets.made[1]->path, r.dir / "out2.pst");
    std::vector<std::string> all;
    for (const auto& part : r.targets.made) {
      const auto tree = part->tree();
      std::size_t n = 0;
      for (const auto& [path, list] : tree) {
        all.insert(all.end(), list.begin(), list.end());
        n += list.size();
      }
      // No part is made without an item.
      EXPECT_GE(n, 1u) << part->path;
      EXPECT_EQ(tree.count("Empty"), 0u) << part->path;
      const bool giant =
          tree.find("Inbox") != tree.end() && tree.find("Inbox")->second == std::vector<std::string>{"m7"};
      // Each part's stepped size must stay within the limit.
      if (!giant) EXPECT_LE(part->stepped(part->size), c.limit) << part->path << " step " << c.step;
      EXPECT_TRUE(part->closed);
    }
    // Joined over the parts in order, the items give m0 to m19 exactly once each and in source
    // order.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(summary.parts.size(), r.targets.made.size());
    EXPECT_EQ(r.reporter.parts.size(), r.targets.made.size());
  }
}

// Twenty mails of 5,000 bytes in one folder: about four to a part of 30,000.
struct SplitStore {
  FakeIndex index;
  FakeItems items;
  SplitStore() {
    items.messageStore(1, 0x8022, std::nullopt);
    index.add(0x21, 0, 1);
    items.folder(2, "Top");
    index.add(0x8022, 0, 2);
    items.folder(3, "Inbox");
    index.add(0x8202, 0x8022, 3);
    for (int i = 0; i < 20; ++i) {
      items.mail(100 + i, "m" + std::to_string(i));
      index.add(0x200004 + 0x20 * i, 0x8202, 100 + i);
    }
  }
};

TEST(EngineSave, SplitStopsAtThePartThatCannotBeCreatedAndKeepsTheClosedOnes) {
  SplitStore s;
  SaveRun r;
  r.options.target = SaveTarget::Pst;
  r.options.split.maxPartBytes = 30000;
  // Refused from the third part on.
  r.targets.refuseFrom = 2;  // the disk is full when the third part is made
  const auto summary = ConversionEngine(s.index, s.items, r.options, r.state, r.reporter).save(r.targets, r.writers);
  EXPECT_FALSE(summary.completed());
  EXPECT_NE(summary.outcome, convert::SaveOutcome::Cancelled);
  EXPECT_NE(summary.error.find("No space left on device"), std::string::npos) << summary.error;
  ASSERT_EQ(r.targets.made.size(), 2u);
  // The destination was free here, so the parts are out.pst and then out1.pst.
  EXPECT_EQ(partPaths(summary), (std::vector<std::filesystem::path>{r.dir / "out.pst", r.dir / "out1.pst"}));
  std::size_t kept = 0;
  for (const auto& part : r.targets.made) {
    EXPECT_TRUE(part->closed);
    kept += part->itemTotal();
  }
  // Only items in closed parts count as written, and not all twenty got there.
  EXPECT_EQ(summary.written, kept);
  EXPECT_LT(kept, 20u);
}

TEST(EngineSave, APartThatCannotBeClosedIsNoPartAndItsItemsFail) {
  SplitStore s;
  SaveRun r;
  r.options.target = SaveTarget::Pst;
  r.options.split.maxPartBytes = 30000;
  r.targets.onMade = [&](TargetState& t) {
    // The second target fails when it is closed.
    if (r.targets.made.size() == 2) t.closeError = "cannot write: No space left on device";
  };
  const auto summary = ConversionEngine(s.index, s.items, r.options, r.state, r.reporter).save(r.targets, r.writers);
  EXPECT_FALSE(summary.completed());
  EXPECT_NE(summary.error.find("No space left on device"), std::string::npos) << summary.error;
  ASSERT_EQ(r.targets.made.size(), 2u);  // nothing after the part that failed
  // The part that could not be closed is not listed, and no part follows it.
  EXPECT_EQ(partPaths(summary), std::vector<std::filesystem::path>{r.dir / "out.pst"});
  EXPECT_EQ(summary.written, r.targets.made[0]->itemTotal());
  // Items of the unclosed part count as failed.
  EXPECT_EQ(summary.failed, r.targets.made[1]->itemTotal());
  EXPECT_EQ(r.reporter.parts.size(), 1u);
}

TEST(EngineSave, SplitFiltersKeepOnlyFoldersThatTookItems) {
  SampleStore s;
  const qm::FileTime jan{133000000000000000ull}, jun{133200000000000000ull};
  s.items.at(10).envelope->messageDeliveryTime = jan;                 // a
  s.items.at(12).envelope->messageDeliveryTime = jun;                 // v
  s.items.at(11).envelope->senderEmailAddress = "Alice@Example.com";  // b
  // An appointment dated outside the range: one date rule for every class.
  s.items.folder(50, "Calendar", store::ItemClassCode::Appointment);
  s.index.add(0x8502, 0x8022, 50);
  s.items.mail(51, "meeting");
  s.items.at(51).classCode = store::ItemClassCode::Appointment;
  s.items.at(51).appointment.emplace().startWhole = jan;
  s.index.add(0x200504, 0x8502, 51);
  {
    SaveRun r;
    r.options.target = SaveTarget::Pst;
    // One day in June, both ends included: only "v" passes.
    r.options.split.from = r.options.split.to = writers::localDay(jun);  // one day, both ends included
    const auto summary = r.save(s);
    EXPECT_EQ(r.targets.made[0]->tree(), (Tree{{"Deleted Items", {}}, {"Inbox", {}}, {"Inbox/Views", {"v"}}}));
    // Nine of the ten items, the meeting among them, are filtered out.
    EXPECT_EQ(summary.filtered, 9u);
    EXPECT_EQ(summary.skipped, 0u);  // the appointment was left out by its date, not for want of a writer
    // Empty folders are removed, but Inbox stays because Views below it took "v".
    EXPECT_EQ(r.targets.made[0]->removed, (std::vector<std::string>{"Same", "Same", "Calendar"}));
    EXPECT_EQ(summary.foldersRemoved, 3u);
  }
  {
    SaveRun r;
    r.options.target = SaveTarget::Pst;
    r.options.split.addresses = {"alice@example.com"};
    r.save(s);
    EXPECT_EQ(r.targets.made[0]->tree(), (Tree{{"Deleted Items", {}}, {"Inbox", {"b"}}}));
  }
}

TEST(EngineSave, PlainSavesKeepEmptySourceFoldersSplitPartsDropThem) {
  SampleStore s;
  s.items.folder(60, "Empty");
  s.index.add(0x8602, 0x8022, 60);
  s.items.folder(61, "Nested");
  s.index.add(0x8622, 0x8602, 61);
  SaveRun plain;
  plain.save(s);
  const auto kept = plain.targets.made[0]->tree();
  EXPECT_EQ(kept.count("Empty"), 1u);
  EXPECT_EQ(kept.count("Empty/Nested"), 1u);
  EXPECT_TRUE(plain.targets.made[0]->removed.empty());

  SaveRun split;
  split.options.target = SaveTarget::Pst;
  // A limit of 1 GiB holds everything in one part, yet a split save still removes empty folders.
  split.options.split.maxPartBytes = 1u << 30;
  const auto summary = split.save(s);
  // Children are removed before their parents.
  EXPECT_EQ(split.targets.made[0]->removed, (std::vector<std::string>{"Empty/Nested", "Empty"}));
  EXPECT_EQ(summary.written, 9u);
}

TEST(EngineRemoval, RemovesEmptyFoldersChildrenFirstAndKeepsWhatItCannotJudge) {
  auto state = std::make_shared<TargetState>();
  FakeTarget target(state);
  const auto archive = target.createFolder(2, "Archive", "IPF.Note");
  const auto old = target.createFolder(archive, "Old", "IPF.Note");
  target.createFolder(old, "Drafts", "IPF.Note");
  const auto keep = target.createFolder(2, "Keep", "IPF.Note");
  const auto sub = target.createFolder(keep, "Sub", "IPF.Note");
  // Sub holds an item, so Sub and Keep are kept.
  state->folders[sub].items = {"m"};
  const auto unknown = target.createFolder(2, "Unknown", "IPF.Note");
  const auto broken = target.createFolder(unknown, "Broken", "IPF.Note");
  target.createFolder(broken, "Below", "IPF.Note");
  // Counting Broken fails, so Broken is kept, along with Unknown above it and Below under it.
  state->countFails = {broken};
  CancelToken run;
  run.cancel();  // a stop that ended the walk does not stop this pass
  RecordingReporter reporter;
  // Only the three folders of the Archive chain are removed, deepest first.
  EXPECT_EQ(convert::removeEmptyFolders(target, run, reporter), 3u);
  EXPECT_EQ(state->removed, (std::vector<std::string>{"Archive/Old/Drafts", "Archive/Old", "Archive"}));
  EXPECT_EQ(state->tree(), (Tree{{"Deleted Items", {}},
                                 {"Keep", {}},
                                 {"Keep/Sub", {"m"}},
                                 {"Unknown", {}},
                                 {"Unknown/Broken", {}},
                                 {"Unknown/Broken/Below", {}}}));
}

TEST(EngineRemoval, AStopDuringThePassKeepsFoldersNotFullyCounted) {
  auto state = std::make_shared<TargetState>();
  FakeTarget target(state);
  const auto a = target.createFolder(2, "A", "IPF.Note");
  const auto a1 = target.createFolder(a, "A1", "IPF.Note");
  target.createFolder(a, "A2", "IPF.Note");
  target.createFolder(2, "B", "IPF.Note");
  CancelToken run;
  state->onCount = [&](convert::TargetFolderId f) {
    // The stop comes while A1 is counted.
    if (f == a1) run.cancel();
  };
  RecordingReporter reporter;
  // A1 had been counted empty and is removed; A, A2 and B are kept.
  EXPECT_EQ(convert::removeEmptyFolders(target, run, reporter), 1u);
  EXPECT_EQ(state->removed, std::vector<std::string>{"A/A1"});
  EXPECT_EQ(state->tree(), (Tree{{"Deleted Items", {}}, {"A", {}}, {"A/A2", {}}, {"B", {}}}));
}

TEST(EngineSave, ItemsWithoutAWriterOrWithAFailingOneAreCountedNeverSuccess) {
  SampleStore s;
  // "b" becomes a task, for which no writer is set.
  s.items.at(11).classCode = store::ItemClassCode::Task;
  SaveRun r;
  r.mail.outcome = convert::WriteOutcome::Failed;
  const auto summary = r.save(s);
  EXPECT_EQ(summary.written, 0u);
  // The other eight mails reach the failing writer.
  EXPECT_EQ(summary.skipped, 1u);  // the task: no writer yet
  EXPECT_EQ(summary.failed, 8u);
  EXPECT_TRUE(r.reporter.saved.empty());   // no item named as written
  EXPECT_EQ(r.reporter.steps.size(), 9u);  // but each one a progress step
  EXPECT_FALSE(r.reporter.log.empty());
}

TEST(EngineSave, EveryItemNotWrittenKeepsItsNodeAndReason) {
  using convert::WriteOutcome;
  struct Case {
    const char* name;
    WriteOutcome outcome;
    const char* reason;
    // Run by the writer when it writes, so a case can throw from inside a write.
    std::function<void()> instead;
    const char* kind;      // of the mails
    const char* expected;  // their reason
  };
  const Case cases[] = {
      {"refused", WriteOutcome::Failed, "too large for the store", {}, "failed", "too large for the store"},
      {"skipped without a word", WriteOutcome::Skipped, "", {}, "skipped", "skipped by its writer"},
      {"threw", WriteOutcome::Written, "", [] { throw std::runtime_error("the store refused"); }, "failed",
       "the store refused"},
      // Not derived from std::exception: counted like any failure, the walk goes on.
      {"threw something else", WriteOutcome::Written, "", [] { throw 42; }, "failed", "unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStore s;
    s.items.at(11).classCode = store::ItemClassCode::Task;
    SaveRun r;
    r.mail.outcome = c.outcome;
    r.mail.reason = c.reason;
    r.mail.instead = c.instead;
    const auto summary = r.save(s);
    EXPECT_EQ(summary.written, 0u);
    EXPECT_EQ(summary.failed + summary.skipped, 9u);
    std::map<std::uint64_t, convert::ItemFailure> byNode;
    // Each node appears in failures exactly once.
    for (const auto& f : summary.failures) EXPECT_TRUE(byNode.emplace(f.nodeId, f).second) << f.nodeId;
    EXPECT_TRUE(r.reporter.saved.empty());
    ASSERT_EQ(byNode.size(), 9u);
    for (const auto& [nodeId, f] : byNode) {
      // Node 0x200024 is "b", made a task above.
      if (nodeId == 0x200024)
        EXPECT_EQ(f, (convert::ItemFailure{nodeId, "skipped", "no writer for task"}));
      else
        EXPECT_EQ(f, (convert::ItemFailure{nodeId, c.kind, c.expected}));
    }
  }
}

// A failure of one step is counted and the walk goes on; one that leaves the
// target unusable ends the save at the item that met it, whatever its class.
TEST(EngineSave, AStepFailureGoesOnAndAnUnusableTargetStops) {
  namespace remote = mailstore::remote;
  struct Case {
    const char* name;
    std::function<void()> fail;
    bool stops;
  };
  // Running out of disk space ends the save whether a file or the store met it.
  const auto noSpace = std::make_error_code(std::errc::no_space_on_device);
  const Case cases[] = {
      {"a step", [] { throw Error("one item refused"); }, false},
      {"a file refused",
       [] {
         throw outputs::OutputFileError("cannot create", "/x/a.eml",
                                        std::make_error_code(std::errc::permission_denied));
       },
       false},
      {"a full disk under a file", [&] { throw outputs::OutputFileError("cannot write", "/x/a.eml", noSpace); }, true},
      {"a full disk under the store", [&] { throw mailstore::pst::PstIoError("cannot write", noSpace); }, true},
      {"a store grown to its limit", [] { throw mailstore::pst::StoreFullError("the store is full"); }, false},
      {"a command the server refused",
       [] { throw remote::RemoteError(remote::RemoteError::Kind::Rejected, "over quota"); }, false},
      {"a sign-in the server refused",
       [] { throw remote::RemoteError(remote::RemoteError::Kind::SignIn, "bad password"); }, true},
      {"a target refused", [] { throw convert::TargetRefused("in use"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStore s;
    s.items.at(11).classCode = store::ItemClassCode::Task;  // no writer: skipped, no attempt
    SaveRun r;
    std::string text;
    std::size_t attempts = 0;
    r.mail.instead = [&] {
      ++attempts;
      try {
        c.fail();
      } catch (const std::exception& e) {
        text = e.what();
        throw;
      }
    };
    const auto summary = r.save(s);
    // A save that stops is not completed; one that goes on completes with its losses.
    EXPECT_EQ(summary.completed(), !c.stops);  // a save that went on ends saved with losses
    EXPECT_EQ(summary.written, 0u);
    // A stop comes at the first mail; otherwise all eight mails are tried.
    EXPECT_EQ(attempts, c.stops ? 1u : 8u);
    EXPECT_GE(summary.failed, 1u);
    if (c.stops) EXPECT_EQ(summary.error, text);
  }
}

TEST(EngineSave, RefusesWhatItCannotDo) {
  SampleStore s;
  SaveRun r;
  // A bare file name without a folder is refused before any target is made.
  r.options.destination = "out.pst";  // no folder
  const auto summary = r.save(s);
  EXPECT_FALSE(summary.completed());
  EXPECT_TRUE(r.targets.made.empty());
  EXPECT_EQ(r.reporter.messages.size(), 1u);
}

TEST(EngineSave, MailboxSignInFailuresGiveTheirOwnMessage) {
  SampleStore s;
  for (const SaveTarget type : {SaveTarget::Office365, SaveTarget::Exchange, SaveTarget::ExistingPst}) {
    SaveRun r;
    r.options.target = type;
    // With the destination listed as existing, the factory makes no target, which these kinds
    // report as a sign-in failure.
    r.targets.existing.insert(r.options.destination);  // the factory makes nothing
    const auto summary = r.save(s);
    EXPECT_FALSE(summary.completed());
    ASSERT_EQ(r.reporter.messages.size(), 1u);
    EXPECT_EQ(r.reporter.messages[0], convert::signInFailureText(type));
    EXPECT_EQ(summary.written, 0u);
  }
}

TEST(EngineSave, ClassesAMailboxCannotHoldAreLeftOutOncePerFolder) {
  SampleStore s;
  s.items.at(11).classCode = store::ItemClassCode::Task;
  s.items.at(12).classCode = store::ItemClassCode::Contact;
  SaveRun r;
  r.options.target = SaveTarget::Exchange;
  // Items the mail writer does not take are left out with this reason instead of being skipped.
  r.writers.leftOutReason = "mail only";
  const auto summary = r.save(s);
  EXPECT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.leftOut, 2u);
  EXPECT_EQ(summary.skipped, 0u);
  std::uint64_t logged = 0;
  for (const auto& row : r.reporter.log)
    if (row.starts_with("Left out ")) {
      EXPECT_NE(row.find(": mail only"), std::string::npos) << row;
      // The nine characters of "Left out " are skipped and the count that follows is read.
      logged += std::stoull(row.substr(9));
    }
  EXPECT_EQ(logged, summary.leftOut);
}

TEST(EngineSave, ExtractingCompactionMakesANumberedAttachmentFolderMirroringFolders) {
  SampleStore s;
  SaveRun r;
  const auto dir = std::filesystem::temp_directory_path() / ("qm-engine-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // A directory named after the source's stem already exists.
  std::filesystem::create_directories(dir / "mailbox");  // the first name is taken
  r.options.destination = dir / "out.pst";
  r.options.target = SaveTarget::Pst;
  r.options.compaction = writers::Compaction::ExtractAttachments;
  const auto summary = r.save(s);
  ASSERT_TRUE(summary.completed()) << summary.error;
  // The taken name moves the attachment folder to mailbox0.
  EXPECT_EQ(summary.attachmentFolder, dir / "mailbox0");
  EXPECT_NE(
      std::find(r.mail.attachmentFolders.begin(), r.mail.attachmentFolders.end(), dir / "mailbox0" / "Inbox" / "Views"),
      r.mail.attachmentFolders.end());
  std::filesystem::remove_all(dir);
}

TEST(EngineNames, DatedRootAndNumberedPst) {
  // Number 0 keeps the path, a number n goes before the extension, and a path without an extension
  // gets ".pst".
  EXPECT_EQ(ConversionEngine::numberedPstPath("/d/x.pst", 0), std::filesystem::path("/d/x.pst"));
  EXPECT_EQ(ConversionEngine::numberedPstPath("/d/x.pst", 3), std::filesystem::path("/d/x3.pst"));
  EXPECT_EQ(ConversionEngine::numberedPstPath("/d/x", 1), std::filesystem::path("/d/x1.pst"));
  std::tm tm{};
  tm.tm_mday = 5;
  tm.tm_mon = 0;
  // tm_year counts from 1900, so 126 is 2026, and tm_mon 0 is January.
  tm.tm_year = 126;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // -1 lets mktime decide daylight saving time for the local zone.
  tm.tm_isdst = -1;
  // Day, month, year, hour, minute and second, unpadded and joined by underscores inside braces.
  EXPECT_EQ(ConversionEngine::datedOutputRoot("/d", std::mktime(&tm)),
            std::filesystem::path("/d/converted {5_1_2026_7_8_9}"));
}

// --- damage ------------------------------------------------------------------

// The sample store's items with damage: some read in part (their record says
// what was lost), some not at all (the read met a missing block), one whose
// read runs out of memory.
class DamagingItems final : public convert::ItemSource {
 public:
  explicit DamagingItems(const FakeItems& items) : m_items(items) {}
  std::optional<store::ItemRecord> read(const store::NodeRecord& node) const override {
    // The node's data id picks which damage, if any, this read suffers.
    const std::uint64_t bid = node.dataBid.value();
    // Logged by the engine as "data past its size limit".
    if (exhausting.count(bid)) throw std::bad_alloc();
    if (lost.count(bid)) {
      // Marks the missing block for the engine to report before the read gives nothing.
      store::DamageScope::note(store::DamageKind::BlockMissing);
      return std::nullopt;
    }
    auto record = m_items.read(node);
    // A readable record takes the partial damage set for its data id.
    if (auto it = partial.find(bid); record && it != partial.end()) record->damage = it->second;
    return record;
  }
  bool concurrentReads() const override { return concurrent; }
  std::set<std::uint64_t> exhausting, lost;
  std::map<std::uint64_t, store::ItemDamage> partial;
  bool concurrent = false;  // read on several threads at once, as a store is

 private:
  // Held by reference, so the FakeItems must outlive this source.
  const FakeItems& m_items;
};

TEST(EngineDamage, ItemsLostInPartOrWholeAreCountedAndNamed) {
  SampleStore s;
  DamagingItems items(s.items);
  store::ItemDamage attachmentGone;
  attachmentGone.add(store::DamageKind::AttachmentDataMissing);
  attachmentGone.lostAttachments = {"plan.pdf"};
  items.partial[10] = attachmentGone;  // "a"
  items.lost = {11};                   // "b"
  items.exhausting = {12};             // "v"

  EngineRun scanRun;
  const auto scanned = ConversionEngine(s.index, items, scanRun.options, scanRun.state, scanRun.reporter).scan();
  // Nine items minus the two that could not be read.
  EXPECT_EQ(scanned.items, 7u);
  EXPECT_EQ(scanned.recoveredInPart, 1u);
  EXPECT_EQ(scanned.failedItems, 2u);
  const auto& scanLog = scanRun.reporter.log;
  EXPECT_NE(std::find(scanLog.begin(), scanLog.end(),
                      "Recovered in part: item 0x200004 \"a\": attachment data missing (plan.pdf)"),
            scanLog.end());
  EXPECT_NE(std::find(scanLog.begin(), scanLog.end(), "Unreadable item 0x200024: block missing"), scanLog.end());
  EXPECT_NE(std::find(scanLog.begin(), scanLog.end(), "Unreadable item 0x200044: data past its size limit"),
            scanLog.end());

  SaveRun r;
  const auto saved = ConversionEngine(s.index, items, r.options, r.state, r.reporter).save(r.targets, r.writers);
  EXPECT_TRUE(saved.completed());
  // The partly recovered item is written along with six others.
  EXPECT_EQ(saved.written, 7u);
  EXPECT_EQ(saved.recoveredInPart, 1u);
  EXPECT_EQ(saved.failed, 2u);
  // "b" and "v" fail as unreadable.
  EXPECT_EQ(saved.unreadable, 2u);
  EXPECT_TRUE(saved.withLosses());

  // A selection leaves the losses of the folders it does not hold uncounted.
  SaveRun only;
  // Only the second "Same", holding "s2", is chosen, so the damage in Inbox and Views is out of
  // scope.
  only.options.checkedFolders[0x8262] = CheckState::Checked;
  const auto part =
      ConversionEngine(s.index, items, only.options, only.state, only.reporter).save(only.targets, only.writers);
  EXPECT_EQ(part.failed, 0u);
  EXPECT_EQ(part.recoveredInPart, 0u);
  EXPECT_FALSE(part.withLosses());
}

// --- read-ahead --------------------------------------------------------------

// A save whose source is read on threads of their own (one, or several for a
// source that may be read on several at once), ahead of the writer, gives
// what a save reading each item when it writes it gives: the same target,
// counts, failures, log rows and reports, in the same order.  What the
// writer prepares on those threads reaches it with the record it was made of.
TEST(ReadAhead, SavesWhatASaveReadingEachItemInTurnSaves) {
  struct Case {
    const char* name;
    std::function<void(SampleStore&, DamagingItems&, SaveRequest&)> setUp;
  };
  const Case cases[] = {
      {"plain", [](SampleStore&, DamagingItems&, SaveRequest&) {}},
      {"emptied folders",
       [](SampleStore& s, DamagingItems&, SaveRequest& o) {
         o.target = SaveTarget::Pst;
         o.emptyDeletedItems = true;
         o.emptyJunkEmail = true;
         s.items.folder(40, "Junk E-mail");
         s.index.add(0x8402, 0x8022, 40);
         s.items.mail(41, "spam");
         s.index.add(0x200404, 0x8402, 41);
       }},
      {"damage",
       [](SampleStore&, DamagingItems& items, SaveRequest&) {
         store::ItemDamage gone;
         gone.add(store::DamageKind::AttachmentDataMissing);
         items.partial[10] = gone;
         items.lost = {11};
         // Node data 16 is orphan "o1", so damage also reaches Lost&Found.
         items.exhausting = {12, 16};
       }},
      {"selection",
       [](SampleStore&, DamagingItems& items, SaveRequest& o) {
         items.exhausting = {13};
         // The damaged item 13 sits in the first "Same", which is chosen here.
         o.checkedFolders = {{0x8202, CheckState::Checked}, {0x8242, CheckState::Checked}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      convert::SaveSummary summary;
      Tree tree;
      std::vector<std::string> log, events, saved;
      std::size_t prepared = 0, preparedAmiss = 0;
    };
    // Each run builds a fresh store and items, so runs share nothing; a read-ahead of 0 reads each
    // item when it is written.
    auto save = [&](std::uint64_t readAhead, bool concurrent) {
      SampleStore s;
      DamagingItems items(s.items);
      items.concurrent = concurrent;
      SaveRun r;
      r.mail.prepares = true;  // on the reading threads, when there are any
      c.setUp(s, items, r.options);
      ConversionEngine engine(s.index, items, r.options, r.state, r.reporter);
      engine.setReadAhead(readAhead);
      // The tree of the first part.
      Outcome out{
          engine.save(r.targets, r.writers), r.targets.made.at(0)->tree(), r.reporter.log, r.reporter.events, {}};
      out.prepared = r.mail.preparedWritten;
      out.preparedAmiss = r.mail.preparedAmiss;
      for (const auto& report : r.reporter.saved)
        out.saved.push_back(std::to_string(report.nodeId) + " " + report.subject);
      return out;
    };
    const Outcome inTurn = save(0, false);
    EXPECT_EQ(inTurn.prepared, 0u);  // nothing reads ahead to prepare
    // A one-byte budget and the default, each with one reader and with concurrent readers.
    for (const auto& [bytes, concurrent] :
         {std::pair{std::uint64_t{1}, false}, std::pair{convert::ReadAhead::kDefaultBytes, false},
          std::pair{std::uint64_t{1}, true}, std::pair{convert::ReadAhead::kDefaultBytes, true}}) {
      SCOPED_TRACE(std::to_string(bytes) + (concurrent ? " bytes, several readers" : " bytes, one reader"));
      const Outcome ahead = save(bytes, concurrent);
      // Items come to their writer with what was prepared of that very
      // record, which stayed where it was in between.
      EXPECT_GT(ahead.prepared, 0u);
      EXPECT_EQ(ahead.preparedAmiss, 0u);
      EXPECT_EQ(ahead.tree, inTurn.tree);
      EXPECT_EQ(ahead.log, inTurn.log);
      EXPECT_EQ(ahead.events, inTurn.events);
      EXPECT_EQ(ahead.saved, inTurn.saved);
      EXPECT_EQ(ahead.summary.failures, inTurn.summary.failures);
      EXPECT_EQ(ahead.summary.written, inTurn.summary.written);
      EXPECT_EQ(ahead.summary.failed, inTurn.summary.failed);
      EXPECT_EQ(ahead.summary.filtered, inTurn.summary.filtered);
      EXPECT_EQ(ahead.summary.recoveredInPart, inTurn.summary.recoveredInPart);
      EXPECT_EQ(ahead.summary.unreadable, inTurn.summary.unreadable);
    }
  }
}

// A stop asked for while an item is written ends the save before the next
// item, however far the reader has read.
TEST(ReadAhead, AStopDuringAWriteEndsTheSaveAtTheNextItem) {
  SampleStore s;
  SaveRun r;
  // Stops during the first item's write.
  r.mail.instead = [&r] { r.state.cancel(); };
  const auto summary = ConversionEngine(s.index, s.items, r.options, r.state, r.reporter).save(r.targets, r.writers);
  EXPECT_EQ(summary.outcome, convert::SaveOutcome::Cancelled);
  // The item being written completes, and nothing after it is written.
  EXPECT_EQ(summary.written, 1u);
  EXPECT_EQ(r.targets.made.at(0)->itemTotal(), 1u);
}

}  // namespace
}  // namespace qm::test
