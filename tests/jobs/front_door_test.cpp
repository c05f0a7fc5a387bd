// The front door: store sessions over the real stores (both index kinds),
// typed open results, cancellation of every phase, display rows read without
// attachment data, and one session read from several threads while a save
// runs on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "jobs/session_access.h"
#include "jobs/store_session.h"
#include "store/messaging/opened_store.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

using jobs::IndexKind;
using jobs::OpenStatus;
using jobs::Phase;

// Paths of the real stores, relative to the fixture root, covering OST, ANSI PST and Unicode PST
// layouts. A fixture() that returns an empty path is skipped, so the list may name stores that are
// not on disk.
const char* const kStores[] = {
    "ost/aspose-net__SampleOstFile.ost",
    "pst-ansi/go-pst__32-bit.pst",
    "pst-ansi/pst-extractor__contacts97-2002.pst",
    "pst-ansi/pst2john__2k_outlook_qwerty1234.pst",
    "pst-ansi/pst2john__97_outlook_pass12345.pst",
    "pst-ansi/pstreader-swift__Outlook98Backup.pst",
    "pst-ansi/pstsdk__sample2.pst",
    "pst-ansi/pstsdk__test_ansi.pst",
    "pst-unicode/aspose-net__SampleContacts.pst",
    "pst-unicode/java-libpst__dist-list.pst",
    "pst-unicode/libyal-testdata__outlook.pst",
    "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst",
    "pst-unicode/pst2john__2003_high-encryption_quickquick.pst",
    "pst-unicode/pst2john__2003_no-encryption_quickquick.pst",
    "pst-unicode/pstreader-swift__hughbe_Outlook.pst",
    "pst-unicode/pstsdk__sample1.pst",
    "pst-unicode/pstsdk__submessage.pst",
    "pst-unicode/pstsdk__test_unicode.pst",
};
// Used only by the open-status test, where the two index kinds must give different results on this
// one file.
constexpr const char* kDamaged = "damaged/aspose-net__AddingBulkMessagesWithImprovedPerformance.pst";
// The store shared by the cancel, save and thread tests; the existing-store save also copies it as
// its target.
constexpr const char* kManyMails = "pst-ansi/pst2john__97_outlook_pass12345.pst";

// Reads the whole file into a string through stream iterators; a file that cannot be opened gives
// an empty string. Used to prove a refused save left the target byte for byte as it was.
std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens with a token nobody cancels and no progress sink, so any status other than Opened comes
// from the file itself.
jobs::OpenResult openWith(const std::filesystem::path& path, IndexKind kind) {
  jobs::CancelToken cancel;
  return jobs::StoreSession::open(path, {kind, 0}, jobs::noProgress(), cancel);
}

// Records every progress call; cancels the token at the first call of one phase.
struct Recorder final : jobs::Progress {
  // One recorded progress call, kept in arrival order.
  struct Call {
    std::uint64_t done, total;
    Phase phase;
  };
  std::vector<Call> calls;
  // Left empty, an optional never compares equal to a phase, so the Recorder then only records.
  std::optional<Phase> cancelIn;
  jobs::CancelToken* token = nullptr;
  // The call is recorded before the token is cancelled, so the call that triggers the cancel is
  // itself in calls, which the cancel test checks with saw(). A null token also means record only.
  void progress(std::uint64_t done, std::uint64_t total, Phase phase) override {
    calls.push_back({done, total, phase});
    if (cancelIn == phase && token) token->cancel();
  }
  bool saw(Phase phase) const {
    return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.phase == phase; });
  }
};

// Parameterised by index kind, so the same body runs once over the sweep index and once over the
// B-tree index.
class FrontDoorStores : public ::testing::TestWithParam<IndexKind> {};

TEST_P(FrontDoorStores, EveryRealStoreOpensAndItsRowsMatchTheFullRecords) {
  std::size_t opened = 0;
  for (const char* name : kStores) {
    const auto path = fixture(name);
    // A store not present is skipped. The test skips only when none opened, so a partial fixture
    // set still checks what it has.
    if (path.empty()) continue;
    const auto result = openWith(path, GetParam());
    ASSERT_EQ(result.status, OpenStatus::Opened) << name << ": " << result.reason;
    ASSERT_TRUE(result.session) << name;
    const jobs::StoreSession& session = *result.session;
    ++opened;
    EXPECT_FALSE(session.folders().empty()) << name;
    std::size_t rows = 0;
    for (const auto& folder : session.folders()) {
      for (const auto& row : session.rows(folder.nodeId)) {
        ++rows;
        EXPECT_EQ(row.folderId, folder.nodeId) << name;
        // item() fills parent through the pointer; starting at 0 makes a call that leaves it unset
        // fail the comparison below.
        std::uint64_t parent = 0;
        const auto record = session.item(row.nodeId, &parent);
        // A row's readable flag must match whether the full record can be read. An unreadable row
        // has no record to compare against, so it is passed over.
        ASSERT_EQ(row.readable, record.has_value()) << name << " node " << row.nodeId;
        if (!record) continue;
        EXPECT_EQ(parent, folder.nodeId) << name << " node " << row.nodeId;
        // The same fields taken from the full record: a row read without
        // attachment data must not differ from it.
        jobs::ItemRow expected = jobs::itemRowOf(*record);
        // Node and folder ids are set from the row and folder, so the equality tests only the
        // fields itemRowOf takes from the record.
        expected.nodeId = row.nodeId;
        expected.folderId = folder.nodeId;
        EXPECT_EQ(row, expected) << name << " node " << row.nodeId;
      }
    }
    // Only rows of listed folders are counted, so they may fall short of messageCount but must
    // never exceed it.
    EXPECT_LE(rows, session.messageCount()) << name;
  }
  // Skipping after the loop reports a run without fixtures as skipped rather than as a pass that
  // checked nothing.
  if (opened == 0) GTEST_SKIP() << "no real stores found";
}

INSTANTIATE_TEST_SUITE_P(BothIndexKinds, FrontDoorStores, ::testing::Values(IndexKind::Sweep, IndexKind::BTree));

// Lines of "a.b: value" for the texts and numbers a field sink is given.
struct FieldLines final : preview::FieldSink {
  std::vector<std::string> lines;
  std::vector<std::string> path;
  // Joins the keys of the open objects and arrays with dots, e.g. path {"a","b"} and key "c" gives
  // "a.b.c".
  std::string at(std::string_view key) const {
    std::string out;
    for (const auto& p : path) out += p + ".";
    return out + std::string(key);
  }
  void text(std::string_view key, std::string_view value) override {
    lines.push_back(at(key) + ": " + std::string(value));
  }
  void number(std::string_view key, std::int64_t value) override {
    lines.push_back(at(key) + ": " + std::to_string(value));
  }
  // Reals, booleans and nulls are dropped, so lines hold only text and number fields.
  void real(std::string_view, double) override {}
  void boolean(std::string_view, bool) override {}
  void null(std::string_view) override {}
  // Objects and arrays share one path stack, so the replay must close each one it opens.
  void beginObject(std::string_view key) override { path.emplace_back(key); }
  void endObject() override { path.pop_back(); }
  void beginArray(std::string_view key) override { path.emplace_back(key); }
  void endArray() override { path.pop_back(); }
};

// One item whole through the session, as the reading pane and qmtool show
// take it: its preview and its fields agree with its row, and a node the
// store does not hold gives neither.
TEST(FrontDoorItems, APreviewAndTheFieldsOfAMailAgreeWithItsRow) {
  // The test needs a store holding at least one readable mail with a subject; without the fixture
  // it skips.
  const auto path = fixture(kManyMails);
  if (path.empty()) GTEST_SKIP() << "real fixtures not present";
  const auto opened = openWith(path, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  const jobs::StoreSession& session = *opened.session;
  std::optional<jobs::ItemRow> mail;
  for (const auto& folder : session.folders())
    for (const auto& row : session.rows(folder.nodeId))
      if (!mail && row.readable && row.classCode == store::ItemClassCode::Mail && !row.subject.empty()) mail = row;
  ASSERT_TRUE(mail);

  const auto shown = session.previewItem(mail->nodeId);
  ASSERT_TRUE(shown && shown->preview);
  // The preview is a variant; get_if gives null when the item was previewed as some other kind.
  const auto* preview = std::get_if<preview::MailPreview>(&*shown->preview);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->subject, mail->subject);

  const auto fields = session.itemFields(mail->nodeId);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->parentId, mail->folderId);
  FieldLines lines;
  fields->fields.replay(lines);
  ASSERT_FALSE(lines.lines.empty());
  // The class field must be the first one replayed.
  EXPECT_EQ(lines.lines.front(), "class: mail");
  // The subject may appear under any key; the test asks only that some field's value is the
  // subject.
  EXPECT_NE(std::find_if(lines.lines.begin(), lines.lines.end(),
                         [&](const std::string& l) { return l.ends_with(": " + mail->subject); }),
            lines.lines.end());
  // Replayed twice, the same calls.
  FieldLines again;
  fields->fields.replay(again);
  EXPECT_EQ(again.lines, lines.lines);

  // The assert proves this id is not in the store, so the empty results below mean an absent node
  // rather than a failed read.
  constexpr std::uint64_t kAbsent = 0x7fffffe4;
  ASSERT_FALSE(session.hasNode(kAbsent));
  EXPECT_FALSE(session.previewItem(kAbsent));
  EXPECT_FALSE(session.itemFields(kAbsent));
}

TEST(FrontDoorOpen, TellsDamagedNotAStoreAndUnreadableApart) {
  QM_REQUIRE_FIXTURE(damaged, kDamaged);
  // The sweep trusts nothing in the header and reads the store; the header's
  // B-trees of this file lead nowhere.
  EXPECT_EQ(openWith(damaged, IndexKind::Sweep).status, OpenStatus::Opened);
  // The B-tree open must fail as Damaged with a reason and no session, while the sweep over the
  // same file opens.
  const auto broken = openWith(damaged, IndexKind::BTree);
  EXPECT_EQ(broken.status, OpenStatus::Damaged);
  EXPECT_FALSE(broken.reason.empty());
  EXPECT_FALSE(broken.session);

  TempDir dir;
  const auto text = dir.path / "notes.txt";
  // A text file of 0x6000 = 24576 bytes must be reported as NotAStore, not as Damaged or IoError.
  std::ofstream(text) << std::string(0x6000, 'x');
  EXPECT_EQ(openWith(text, IndexKind::Sweep).status, OpenStatus::NotAStore);

  // A missing file gives IoError carrying errno ENOENT and the path that was asked for.
  const auto missing = openWith(dir.path / "missing.pst", IndexKind::Sweep);
  EXPECT_EQ(missing.status, OpenStatus::IoError);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.path, dir.path / "missing.pst");
}

TEST(FrontDoorCancel, AnOpenCancelledInTheProbeOrTheIndexIsCancelledNotDamaged) {
  QM_REQUIRE_FIXTURE(path, kManyMails);
  // Every pair of phase and index kind: the Recorder cancels at the first progress call of that
  // phase. The result must be Cancelled without a session, and a cancel during the probe must stop
  // the open before any index progress.
  for (const Phase phase : {Phase::Probe, Phase::Index}) {
    for (const IndexKind kind : {IndexKind::Sweep, IndexKind::BTree}) {
      jobs::CancelToken cancel;
      Recorder progress;
      progress.cancelIn = phase;
      progress.token = &cancel;
      const auto result = jobs::StoreSession::open(path, {kind, 0}, progress, cancel);
      EXPECT_TRUE(progress.saw(phase));
      EXPECT_EQ(result.status, OpenStatus::Cancelled) << jobs::phaseName(phase);
      EXPECT_FALSE(result.session);
      if (phase == Phase::Probe) EXPECT_FALSE(progress.saw(Phase::Index));
    }
  }
  // The token is cancelled before the call, so probe must notice it without any progress callback
  // having fired.
  jobs::CancelToken cancel;
  cancel.cancel();
  EXPECT_EQ(jobs::StoreSession::probe(path, jobs::noProgress(), cancel).status, OpenStatus::Cancelled);
}

TEST(FrontDoorCancel, ACancelledSaveOrScanSaysCancelledAndClaimsNoSave) {
  QM_REQUIRE_FIXTURE(path, kManyMails);
  const auto opened = openWith(path, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  const jobs::StoreSession& session = *opened.session;
  // Both targets: the PST target is given a file path, the EML target a directory.
  for (const jobs::SaveTarget target : {jobs::SaveTarget::Pst, jobs::SaveTarget::Eml}) {
    TempDir dir;
    jobs::SaveRequest request;
    request.target = target;
    request.destination = target == jobs::SaveTarget::Pst ? dir.path / "out.pst" : dir.path;
    jobs::CancelToken cancel;
    Recorder progress;
    progress.cancelIn = Phase::Save;
    progress.token = &cancel;
    const jobs::SaveJob job(session);
    const auto summary = job.run(request, progress, cancel);
    EXPECT_EQ(summary.outcome, jobs::SaveOutcome::Cancelled);
    EXPECT_FALSE(summary.completed());
    // itemTotal counts the items the request would save; the cancel must land before all of them
    // are written.
    EXPECT_LT(summary.written, job.itemTotal(request));
  }
  jobs::CancelToken cancel;
  Recorder progress;
  // The scan is cancelled the same way, in its own phase, and must stop short of messageCount
  // items.
  progress.cancelIn = Phase::Scan;
  progress.token = &cancel;
  jobs::JobSink sink;
  const auto scanned = session.scan(sink, progress, cancel);
  EXPECT_EQ(scanned.outcome, jobs::ScanOutcome::Cancelled);
  EXPECT_LT(scanned.items, session.messageCount());
}

TEST(FrontDoorSave, ProgressCountsTheCheckedItemsAndTheSummaryListsTheParts) {
  QM_REQUIRE_FIXTURE(path, kManyMails);
  const auto opened = openWith(path, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  TempDir dir;
  jobs::SaveRequest request;
  // The request keeps its default target, which the request test expects to be a PST.
  request.destination = dir.path / "out.pst";
  jobs::CancelToken cancel;
  Recorder progress;
  const jobs::SaveJob job(*opened.session);
  const auto summary = job.run(request, progress, cancel);
  ASSERT_TRUE(summary.completed()) << summary.error;
  // No split is requested, so exactly one part is expected, and its reported size must match the
  // file on disk.
  ASSERT_EQ(summary.parts.size(), 1u);
  EXPECT_EQ(summary.parts[0].path, request.destination);
  EXPECT_EQ(summary.parts[0].size, std::filesystem::file_size(request.destination));
  EXPECT_GT(summary.written, 0u);
  ASSERT_FALSE(progress.calls.empty());
  const std::uint64_t total = job.itemTotal(request);
  // Every call must be in the Save phase with done never past total and total at least itemTotal.
  // The last call must have done equal to total, so progress ends full.
  for (const auto& c : progress.calls) {
    EXPECT_EQ(c.phase, Phase::Save);
    EXPECT_LE(c.done, c.total);
    EXPECT_GE(c.total, total);
  }
  EXPECT_EQ(progress.calls.back().done, progress.calls.back().total);
}

// Each written item is named to the sink once, with its subject (or its
// name), just before its progress step.
struct ItemLog final : jobs::JobSink, jobs::Progress {
  std::vector<jobs::SavedItem> items;
  std::size_t namedWithoutStep = 0;  // items named twice in a row without a step between
  // Set by each itemSaved and cleared by the next progress call.
  bool stepPending = false;
  // A second item named while a step is still pending counts one violation.
  void itemSaved(const jobs::SavedItem& item) override {
    if (stepPending) ++namedWithoutStep;
    items.push_back(item);
    stepPending = true;
  }
  // Any progress call clears the flag, whatever its numbers.
  void progress(std::uint64_t, std::uint64_t, Phase) override { stepPending = false; }
};

TEST(FrontDoorSave, EachWrittenItemIsNamedBeforeItsStep) {
  QM_REQUIRE_FIXTURE(path, kManyMails);
  const auto opened = openWith(path, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  TempDir dir;
  jobs::SaveRequest request;
  request.destination = dir.path / "out.pst";
  jobs::CancelToken cancel;
  ItemLog log;
  // The log serves as both the progress sink and the item sink, so both kinds of call land in one
  // place in order.
  const auto summary = jobs::SaveJob(*opened.session).run(request, log, cancel, &log);
  ASSERT_TRUE(summary.completed()) << summary.error;
  // One named item per written item.
  ASSERT_EQ(log.items.size(), summary.written);
  EXPECT_EQ(log.namedWithoutStep, 0u);
  std::set<std::uint64_t> seen;
  std::size_t withSubject = 0;
  for (const auto& item : log.items) {
    // insert returns false for a node already seen, which catches an item named twice.
    EXPECT_TRUE(seen.insert(item.nodeId).second) << item.nodeId;
    const auto record = opened.session->item(item.nodeId);
    ASSERT_TRUE(record) << item.nodeId;
    EXPECT_EQ(item.classCode, record->classCode);
    // The expected name is the envelope subject when both envelope and subject exist, else the
    // display name, else empty. A contact with only a display name, for example, expects that
    // name.
    const std::string expected = record->envelope && record->envelope->subject ? record->envelope->subject->text
                                 : record->displayName                         ? *record->displayName
                                                                               : std::string();
    EXPECT_EQ(item.subject, expected) << item.nodeId;
    // At least one name must be non-empty, so all-empty names cannot pass the equality above.
    withSubject += !item.subject.empty();
  }
  EXPECT_GT(withSubject, 0u);
}

// A save into an existing store: a wrong password fails with the sign-in
// text and leaves the store as it was; the right one adds every mail.
TEST(FrontDoorSave, AnExistingStoreTakesTheSaveOnlyWithItsPassword) {
  QM_REQUIRE_FIXTURE(original, kManyMails);
  QM_REQUIRE_FIXTURE(sourcePath, "pst-unicode/pstsdk__sample1.pst");
  TempDir dir;
  const auto target = dir.path / "target.pst";
  // The fixture is copied so the save writes into the copy and the fixture itself stays unchanged.
  std::filesystem::copy_file(original, target);
  const auto before = readBytes(target);
  const auto opened = openWith(sourcePath, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  const jobs::SaveJob job(*opened.session);

  jobs::SaveRequest request;
  request.target = jobs::SaveTarget::ExistingPst;
  request.destination = target;
  // A wrong password is tried first; it must fail with the sign-in text, write nothing and leave
  // the bytes unchanged.
  request.remote.secret = std::make_shared<const mailstore::remote::Secret>("wrong");
  jobs::CancelToken cancel;
  const auto refused = job.run(request, jobs::noProgress(), cancel);
  EXPECT_EQ(refused.outcome, jobs::SaveOutcome::Failed);
  EXPECT_NE(refused.error.find("Login to selected MS Outlook profile failed."), std::string::npos) << refused.error;
  EXPECT_EQ(refused.written, 0u);
  EXPECT_EQ(readBytes(target), before);

  // The same job and request run again with the store's own password.
  request.remote.secret = std::make_shared<const mailstore::remote::Secret>("pass12345");
  const auto saved = job.run(request, jobs::noProgress(), cancel);
  ASSERT_EQ(saved.outcome, jobs::SaveOutcome::Saved) << saved.error;
  // Every item the request counts must be written, and the target must grow.
  EXPECT_EQ(saved.written, job.itemTotal(request));
  EXPECT_GT(std::filesystem::file_size(target), before.size());
}

// Items the save did not write reach the summary with their node and the
// reason the run gave: here contacts, which an mbox file cannot hold, left out.
TEST(FrontDoorSave, ItemsNotWrittenCarryTheirNodeAndReason) {
  QM_REQUIRE_FIXTURE(path, "pst-unicode/aspose-net__SampleContacts.pst");
  // Opened with the B-tree index, unlike the other save tests.
  const auto opened = openWith(path, IndexKind::BTree);
  ASSERT_TRUE(opened);
  TempDir dir;
  jobs::SaveRequest request;
  request.target = jobs::SaveTarget::Mbox;
  request.destination = dir.path;
  jobs::CancelToken cancel;
  ItemLog log;
  const auto summary = jobs::SaveJob(*opened.session).run(request, log, cancel, &log);
  ASSERT_TRUE(summary.completed()) << summary.error;
  // Left-out items are not skipped items, and they do not turn the outcome into a failure.
  ASSERT_GT(summary.leftOut, 0u);
  EXPECT_EQ(summary.skipped, 0u);
  EXPECT_EQ(summary.outcome, jobs::SaveOutcome::Saved);
  // Only written items are named.
  EXPECT_EQ(log.items.size(), summary.written);
  for (const auto& item : log.items) EXPECT_NE(item.classCode, store::ItemClassCode::Contact);
  // Each left-out item has one failure entry, and each entry names a node that really is a
  // contact.
  ASSERT_EQ(summary.failures.size(), summary.leftOut);
  for (const auto& f : summary.failures) {
    EXPECT_EQ(f.kind, "left out");
    EXPECT_EQ(f.reason, "contact item: an mbox file holds mail only");
    const auto item = opened.session->item(f.nodeId);
    ASSERT_TRUE(item) << f.nodeId;
    EXPECT_EQ(item->classCode, store::ItemClassCode::Contact);
  }
}

// A made store whose mails carry large attachments: listing rows must not
// read their data, reading the items whole must.
TEST(FrontDoorRows, RowsLeaveAttachmentDataInTheStore) {
  TempDir dir;
  const auto path = dir.path / "attachments.pst";
  // Builds the store with qmtool: 3 folders, 12 items, attachments of the given size, and a fixed
  // seed so the content repeats on every run.
  ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(path) +
                " --layout unicode --folders 3 --items 12 --attachment-kb 256 --seed 7"),
            0);
  const auto opened = openWith(path, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  const jobs::StoreSession& session = *opened.session;
  // SessionAccess reaches the session's store file, whose bytesRead counter measures each pass
  // below.
  const store::StoreFile& file = *jobs::SessionAccess::store(session)->file;

  std::vector<std::uint64_t> nids;
  std::size_t attachments = 0;
  // Each pass is measured as the difference in bytesRead taken around it.
  const std::uint64_t beforeRows = file.bytesRead();
  for (const auto& folder : session.folders())
    for (const auto& row : session.rows(folder.nodeId)) {
      nids.push_back(row.nodeId);
      attachments += row.attachments;
    }
  const std::uint64_t rowBytes = file.bytesRead() - beforeRows;

  std::uint64_t attachmentBytes = 0;
  const std::uint64_t beforeItems = file.bytesRead();
  for (const std::uint64_t nid : nids) {
    const auto record = session.item(nid);
    ASSERT_TRUE(record);
    for (const auto& a : record->attachments)
      if (a.data) attachmentBytes += a.data->read().value_or(Bytes{}).size();
  }
  const std::uint64_t itemBytes = file.bytesRead() - beforeItems;

  ASSERT_GT(attachments, 0u);
  ASSERT_GE(attachmentBytes, 256u * 1024u);
  // Rows must read less than a quarter of the attachment data; e.g. with 262144 attachment bytes,
  // rows may read at most 65535. Reading the items whole must cover both.
  EXPECT_LT(rowBytes, attachmentBytes / 4);
  EXPECT_GE(itemBytes, rowBytes + attachmentBytes);
}

// Two threads list rows while a third saves, all on one session (run under
// ThreadSanitizer by the CI's thread build).
TEST(FrontDoorThreads, RowsReadWhileASaveRunsOnTheSameSession) {
  QM_REQUIRE_FIXTURE(path, kManyMails);
  const auto opened = openWith(path, IndexKind::Sweep);
  ASSERT_TRUE(opened);
  // The session is copied into a local, and all three threads below share that one object.
  const jobs::StoreSession session = *opened.session;
  // The baseline rows are read before any thread starts.
  std::vector<std::vector<jobs::ItemRow>> expected;
  for (const auto& folder : session.folders()) expected.push_back(session.rows(folder.nodeId));

  TempDir dir;
  // Both readers increment this, hence the atomic.
  std::atomic<int> mismatches{0};
  auto reader = [&] {
    for (int round = 0; round < 3; ++round) {
      // Rows are compared to the baseline by folder index, so folders() must return the same order
      // on every call.
      const auto& folders = session.folders();
      for (std::size_t i = 0; i < folders.size(); ++i)
        if (session.rows(folders[i].nodeId) != expected[i]) ++mismatches;
    }
  };
  // Written only by the saver thread and read only after the joins.
  jobs::SaveSummary saved;
  std::thread first(reader), second(reader);
  std::thread saver([&] {
    jobs::SaveRequest request;
    request.destination = dir.path / "out.pst";
    jobs::CancelToken cancel;
    saved = jobs::SaveJob(session).run(request, jobs::noProgress(), cancel);
  });
  // All three threads are joined before any result is checked.
  first.join();
  second.join();
  saver.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(saved.completed()) << saved.error;
  EXPECT_GT(saved.written, 0u);
}

TEST(FrontDoorRequest, TheTargetAndQmtoolsNumbersMapInOnePlace) {
  using convert::SaveTarget;
  struct Case {
    jobs::SaveRequest request;
    SaveTarget target;
    bool compacting;  // attachments packed, extracted or removed, no block copy
  };
  jobs::SaveRequest pst, compacted, emptied, split, eml, csv;
  compacted.compaction = jobs::Compaction::RemoveAttachments;
  emptied.emptyDeletedItems = true;
  // 1 << 20 = 1048576 bytes per part; with compression this case still counts as not compacting.
  split.split.maxPartBytes = 1 << 20;
  split.compaction = jobs::Compaction::CompressAttachments;
  eml.target = jobs::SaveTarget::Eml;
  eml.emptyDeletedItems = true;
  csv.target = jobs::SaveTarget::ContactsCsv;
  // Each request must map to its target. Only removing attachments or emptying deleted items makes
  // a PST save compacting; an EML save with emptied deleted items does not.
  for (const auto& c : {Case{pst, SaveTarget::Pst, false}, Case{compacted, SaveTarget::Pst, true},
                        Case{emptied, SaveTarget::Pst, true}, Case{split, SaveTarget::Pst, false},
                        Case{eml, SaveTarget::Eml, false}, Case{csv, SaveTarget::ContactsCsv, false}}) {
    EXPECT_EQ(c.request.target, c.target);
    EXPECT_EQ(c.request.compacting(), c.compacting) << static_cast<int>(c.target);
  }

  // Each accepted code must map to a compaction and back to the same code; the neighbouring codes
  // below are rejected.
  for (const int code : {1071, 1073, 1074, 1076}) {
    const auto compaction = jobs::compactionOfCode(code);
    ASSERT_TRUE(compaction) << code;
    EXPECT_EQ(jobs::compactionCode(*compaction), code);
  }
  for (const int code : {1070, 1072, 1075, 1077}) EXPECT_FALSE(jobs::compactionOfCode(code)) << code;
  // Naming codes 1 to 7 map to the enum value of the same number; 0 and 8 fall outside.
  for (int code = 1; code <= 7; ++code) EXPECT_EQ(static_cast<int>(*jobs::namingOfCode(code)), code);
  EXPECT_FALSE(jobs::namingOfCode(0));
  EXPECT_FALSE(jobs::namingOfCode(8));
  // Only lowercase names of file targets are accepted; a PST, a name that is not a file target, an
  // empty name and an uppercase name all give nothing.
  EXPECT_EQ(jobs::fileTargetOfName("csv"), jobs::SaveTarget::ContactsCsv);
  EXPECT_EQ(jobs::fileTargetOfName("pdf"), jobs::SaveTarget::Pdf);
  for (const char* name : {"pst", "office365", "", "EML"}) EXPECT_FALSE(jobs::fileTargetOfName(name)) << name;
}

}  // namespace
}  // namespace qm::test
