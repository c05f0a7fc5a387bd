// The engine over stores our own writer made: scan both index builders,
// save into a new PST through the PST target, read the result back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "convert/conversion_engine.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "support/real_store.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace qm::mailstore;

// A store with the engine's item source over its message reader.
struct Opened {
  // The source below is built from this store's message reader; as the first member it is
  // destroyed after items.
  std::unique_ptr<store::OpenedStore> store;
  std::unique_ptr<convert::StoreItemSource> items;
};

// Opens with the B-tree index builder when btree is true, else the sweep builder, and gives
// nullopt when the store cannot be opened.
std::optional<Opened> openStore(const fs::path& path, bool btree) {
  auto s = openRealStore(path, btree ? Builder::BTree : Builder::Sweep);
  if (!s) return std::nullopt;
  auto items = std::make_unique<convert::StoreItemSource>(*s->messages);
  return Opened{std::move(s), std::move(items)};
}

// Delivery time given only to message "v"; the date-split case uses its local day as both ends of
// the range.
constexpr qm::FileTime kVDelivered{133200000000000000ull};

// A plain note whose body is "body of " followed by the subject, so each message is told apart by
// subject alone.
MessageData mail(const std::string& subject) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagBody, "body of " + subject);
  return m;
}

// "parent/name" of every folder the engine lists below the IPM subtree, with
// its item count.
std::map<std::string, std::size_t> userFolders(const fs::path& path, bool btree) {
  // A failed open is reported and gives an empty map, so the caller's comparison fails instead of
  // the run crashing.
  auto s = openStore(path, btree);
  EXPECT_TRUE(s) << path;
  if (!s) return {};
  qm::CancelToken state;
  RecordingReporter reporter;
  // Default options: only the scan runs, and the reporter records every folder and item it lists.
  convert::ConversionEngine engine(*s->store->index, *s->items, {}, state, reporter);
  engine.scan();
  const auto ipm = engine.specialFolders().ipmSubtree;
  EXPECT_TRUE(ipm);
  std::map<std::uint64_t, std::string> names;
  std::map<std::string, std::size_t> out;
  std::map<std::uint64_t, std::uint64_t> parents;
  // Names and parents are gathered first, so the climb below works whatever order the folders were
  // reported in.
  for (const auto& f : reporter.folders) {
    names[f.id] = f.name;
    parents[f.id] = f.parentId;
  }
  for (const auto& f : reporter.folders) {
    if (!ipm || f.id == *ipm) continue;
    std::string path = f.name;
    std::uint64_t at = f.parentId;
    // Prefixes ancestor names until it reaches the IPM subtree, a zero parent or 64 steps; the cap
    // ends a loop in parent links. For Views under Inbox under the subtree the path becomes
    // "Inbox/Views". An unknown id looked up in parents reads as 0 and ends the climb.
    for (int depth = 0; at != *ipm && at != 0 && depth < 64; ++depth, at = parents[at]) path = names[at] + "/" + path;
    // Folders whose climb ended at zero or at the cap, such as the root, are dropped.
    if (at != *ipm) continue;  // not a user folder
    std::size_t n = 0;
    for (const auto& i : reporter.items) n += i.item.folderId == f.id;
    // Added rather than assigned, so sibling folders of one name share one entry: the two "Same"
    // folders give {"Same", 2}.
    out[path] += n;
  }
  return out;
}

// The parameter picks the index builder: false for sweep, true for B-tree.
class EnginePst : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The process id and builder suffix keep each run's directory apart from the other builder's
    // and from other processes'.
    m_dir = fs::temp_directory_path() / ("qm-engine-pst-" + std::to_string(::getpid()) + (GetParam() ? "-b" : "-s"));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Source store: Inbox with Views below it, two sibling folders both named "Same", an empty
    // Calendar, and six messages including one in Deleted Items.
    auto store = pst::PstStore::create(m_dir / "source.pst", {});
    const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
    const auto views = store->createFolder(inbox, "Views", "IPF.Note");
    const auto same1 = store->createFolder(store->ipmSubtree(), "Same", "IPF.Note");
    const auto same2 = store->createFolder(store->ipmSubtree(), "Same", "IPF.Note");
    store->createFolder(store->ipmSubtree(), "Calendar", "IPF.Appointment");
    store->addMessage(inbox, mail("a"));
    store->addMessage(inbox, mail("b"));
    auto dated = mail("v");
    // Only "v" carries a delivery time, so the one-day split selects it alone.
    dated.properties.setTime(tags::PidTagMessageDeliveryTime, FileTime{kVDelivered.ticks});
    store->addMessage(views, dated);
    store->addMessage(same1, mail("s1"));
    store->addMessage(same2, mail("s2"));
    store->addMessage(store->deletedItems(), mail("d"));
    // Closed before any case reopens the file for reading.
    store->close();
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

// Deleted Items counts as a user folder because it sits below the IPM subtree; the two "Same"
// folders appear merged as 2.
TEST_P(EnginePst, ScanListsTheWritersFolders) {
  EXPECT_EQ(userFolders(m_dir / "source.pst", GetParam()),
            (std::map<std::string, std::size_t>{
                {"Inbox", 2}, {"Inbox/Views", 1}, {"Same", 2}, {"Calendar", 0}, {"Deleted Items", 1}}));
}

TEST_P(EnginePst, SaveRebuildsTheFolderTreeUnderAFreeName) {
  auto s = openStore(m_dir / "source.pst", GetParam());
  ASSERT_TRUE(s);
  // A file already at out.pst makes the engine choose the free name out1.pst.
  std::ofstream(m_dir / "out.pst") << "taken";
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.destination = m_dir / "out.pst";
  // The B-tree run writes an ANSI layout and the sweep run a Unicode one, so both output layouts
  // are read back.
  options.layout = GetParam() ? store::LayoutKind::Ansi : store::LayoutKind::Unicode;  // ANSI targets too
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::PstTargetFactory targets;
  // Empty ItemWriters: folders are made but no item has a writer.
  const auto summary = convert::ConversionEngine(*s->store->index, *s->items, options, state, reporter)
                           .save(targets, convert::ItemWriters{});
  ASSERT_TRUE(summary.completed()) << summary.error;
  ASSERT_EQ(summary.parts.size(), 1u);
  ASSERT_EQ(summary.parts[0].path, m_dir / "out1.pst");
  // All six messages lack a writer, so each counts as skipped.
  EXPECT_EQ(summary.skipped, 6u);  // no writers: every item counted as skipped
  EXPECT_EQ(summary.written, 0u);
  // Two sibling folders of one name stay two folders.
  EXPECT_EQ(userFolders(m_dir / "out1.pst", true),
            (std::map<std::string, std::size_t>{
                {"Inbox", 0}, {"Inbox/Views", 0}, {"Same", 0}, {"Calendar", 0}, {"Deleted Items", 0}}));
  // userFolders merges same-named siblings, so the two "Same" folders are counted here by reading
  // every node's folder info.
  auto out = openStore(m_dir / "out1.pst", true);
  ASSERT_TRUE(out);
  std::size_t sames = 0;
  for (const auto& n : out->store->index->nodeTree().nodes)
    if (auto r = out->store->messages->read(n);
        r && r->folderInfo && r->displayName == std::optional<std::string>("Same"))
      ++sames;
  EXPECT_EQ(sames, 2u);
}

TEST_P(EnginePst, DateSplitWritesOnlyFoldersThatTookItems) {
  auto s = openStore(m_dir / "source.pst", GetParam());
  ASSERT_TRUE(s);
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.destination = m_dir / "out.pst";
  // From and to the same local day, both ends included, so only "v" passes the filter.
  options.split.from = options.split.to = writers::localDay(kVDelivered);
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::PstTargetFactory targets;
  // A real item writer, so the message that passes the filter is written into the new store.
  convert::PstItemWriter writer;
  const auto summary = convert::ConversionEngine(*s->store->index, *s->items, options, state, reporter)
                           .save(targets, convert::pstItemWriters(writer));
  ASSERT_TRUE(summary.completed()) << summary.error;
  EXPECT_EQ(summary.written, 1u);
  // Deleted Items stays, though empty, as the expected map below shows.
  EXPECT_EQ(summary.foldersRemoved, 3u);  // Same, Same, Calendar; Inbox stays above Views
  EXPECT_EQ(userFolders(m_dir / "out.pst", GetParam()),
            (std::map<std::string, std::size_t>{{"Inbox", 0}, {"Inbox/Views", 1}, {"Deleted Items", 0}}));
}

// Names the instances "Sweep" and "BTree" after the parameter.
INSTANTIATE_TEST_SUITE_P(Builders, EnginePst, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BTree" : "Sweep"; });

// An ANSI target's code page: the one the source's items declare most (by
// PidTagMessageCodepage or PidTagInternetCodepage), else 1252, unless the run
// names one; each written message names it, and its texts read back whole.
struct CodePageCase {
  // Used in the case name and in the temporary directory name.
  const char* name;
  std::vector<std::pair<std::uint16_t, std::int32_t>> declared;  // per item: property id and code page
  const char* subject;                                           // of every item
  std::uint32_t chosen;                                          // SaveRequest::ansiCodePage
  // The code page every written message must declare.
  std::uint32_t expected;
};

class AnsiCodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(AnsiCodePage, TargetTakesTheSourcesCodePage) {
  const auto& c = GetParam();
  // One directory per case, so the cases' stores never meet.
  const fs::path dir = fs::temp_directory_path() / ("qm-engine-cp-" + std::to_string(::getpid()) + "-" + c.name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    auto store = pst::PstStore::create(dir / "source.pst", {});
    const auto inbox = store->createFolder(store->ipmSubtree(), "Inbox", "IPF.Note");
    // One message per declared pair; a zero property id leaves the message without a code page, as
    // in NoneDeclared.
    for (const auto& [id, cp] : c.declared) {
      auto m = mail(c.subject);
      // Stores the code page as a 32-bit integer under the given property id.
      if (id) m.properties.setInt32(PropTag{id, PropType::Int32}, cp);
      store->addMessage(inbox, m);
    }
    store->close();
  }
  auto s = openStore(dir / "source.pst", true);
  ASSERT_TRUE(s);
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.destination = dir / "out.pst";
  // The ANSI layout is what makes the target pick a code page; a chosen value of 0 leaves the
  // choice to the source's items.
  options.layout = store::LayoutKind::Ansi;
  options.ansiCodePage = c.chosen;
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::PstTargetFactory targets;
  convert::PstItemWriter writer;
  const auto summary = convert::ConversionEngine(*s->store->index, *s->items, options, state, reporter)
                           .save(targets, convert::pstItemWriters(writer));
  ASSERT_TRUE(summary.completed()) << summary.error;
  auto out = openStore(dir / "out.pst", true);
  ASSERT_TRUE(out);
  std::size_t items = 0;
  for (const auto& n : out->store->index->nodeTree().nodes) {
    // Only normal message nodes are checked; folders and other nodes are passed over.
    if (n.nid.type() != store::disk::NidType::NormalMessage) continue;
    const auto r = out->store->messages->read(n);
    ASSERT_TRUE(r && r->envelope && r->envelope->subject);
    ++items;
    EXPECT_EQ(r->envelope->messageCodepage, static_cast<std::int32_t>(c.expected));
    // The subject must read back equal to the source's text, so it survived the code page without
    // loss.
    EXPECT_EQ(r->envelope->subject->text, c.subject);
  }
  // Every source message reached the target.
  EXPECT_EQ(items, c.declared.size());
  fs::remove_all(dir);
}

// Property ids of PidTagMessageCodepage and PidTagInternetCodepage.
constexpr std::uint16_t kMessageCp = 0x3FFD, kInternetCp = 0x3FDE;

// MostItems declares 1251 twice and 1250 once and expects 1251. InternetCodepage declares 50220
// and expects 932, so the chosen page is not always the declared value. NoneDeclared falls back to
// 1252, and Chosen keeps 1250 over a declared 1251.
INSTANTIATE_TEST_SUITE_P(
    Sources, AnsiCodePage,
    ::testing::Values(
        CodePageCase{"MostItems", {{kMessageCp, 1251}, {kMessageCp, 1251}, {kMessageCp, 1250}}, "Привет", 0, 1251},
        CodePageCase{"InternetCodepage", {{kInternetCp, 50220}}, "コム ドット", 0, 932},
        CodePageCase{"NoneDeclared", {{0, 0}, {0, 0}}, "Café", 0, 1252},
        CodePageCase{"Chosen", {{kMessageCp, 1251}}, "Łódź", 1250, 1250}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
