// One item opened on its own from a real store: a mail saved into the dated
// output folder or previewed, other classes refused with their reason.
#include "convert/single_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "convert/store_item_source.h"
#include "outputs/output_test_support.h"
#include "store/messaging/message_reader.h"
#include "support/real_store.h"

namespace qm::convert {
namespace {

using outputs::test::TempDir;

// The reader is built from the store's heaps and the item source from the reader, so the tests
// keep all three together in one value; reader and items sit behind unique_ptr, which keeps their
// addresses when an Opened is moved.
struct Opened {
  test::RealStore store;
  std::unique_ptr<store::MessageReader> reader;
  std::unique_ptr<StoreItemSource> items;
};

// Empty when the store can't be opened with the sweep builder; reader and items are made only
// after the store is moved into `o`, so they are built from `o.store` and not from the local `s`.
std::optional<Opened> openStore(const std::filesystem::path& path) {
  auto s = test::RealStore::open(path, test::Builder::Sweep);
  if (!s) return std::nullopt;
  Opened o{std::move(*s), nullptr, nullptr};
  o.reader = std::make_unique<store::MessageReader>(*o.store.heaps);
  o.items = std::make_unique<StoreItemSource>(*o.reader);
  return o;
}

// ASSERT_TRUE returns from the enclosing function on failure, so this macro works only in a void
// test body; `var` ends up as a const reference into the optional named `var##Opt`.
#define QM_OPEN(var, relative)             \
  QM_REQUIRE_FIXTURE(var##Path, relative); \
  auto var##Opt = openStore(var##Path);    \
  ASSERT_TRUE(var##Opt) << var##Path;      \
  const Opened& var = *var##Opt

// Tests count these entries to see how many items were handed on, and read node and folder ids
// from them; an item whose record has no envelope or no subject is kept with an empty subject.
struct RecordingSink final : JobSink {
  std::vector<std::pair<ListedItem, std::string>> items;  // item and subject
  void recordListed(const ItemRow& row, const store::ItemRecord& record) override {
    items.emplace_back(row.listed(), record.envelope && record.envelope->subject ? record.envelope->subject->text : "");
  }
};

// Per the cases below, the folder node is refused as NotHandled and the missing node as
// NoSuchNode.
constexpr store::NodeId kMail{0x200024}, kFolder{0x8082}, kMissing{0x7FFFFFE4};

TEST(SingleItem, SavesAMailIntoTheDatedOutputFolder) {
  QM_OPEN(s, "pst-unicode/pstsdk__sample1.pst");
  TempDir dest;
  // mktime reads these fields as local time: tm_mon is zero-based, so 2 is March, and tm_isdst -1
  // lets mktime decide daylight saving.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  SingleItemRequest request;
  request.saveAs = convert::SaveTarget::Eml;
  request.destinationFolder = dest.path();
  request.now = std::mktime(&tm);
  request.file.naming = NamingConvention::Subject;
  // The folder name writes the time as day_month_year_hour_minute_second, with the month one-based
  // and no zero padding: 14 March 2024 at 09:05:07 gives {14_3_2024_9_5_7}.
  const auto folder = dest / "converted {14_3_2024_9_5_7}";
  // The first save takes the subject as its file name; because that file now exists, the second
  // save of the same mail gets a 0 appended.
  for (const char* name : {"Here is a sample message.eml", "Here is a sample message0.eml"}) {
    // The second save within the same second uses the same folder.
    const SingleItemResult r = openSearchedItem(*s.store.index, *s.items, kMail, request, nullptr);
    ASSERT_EQ(r.status, SingleItemStatus::Saved) << r.error;
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.outputFolder, folder);
    EXPECT_EQ(r.path, folder / name);
    EXPECT_GT(std::filesystem::file_size(r.path), 1000u);
    EXPECT_EQ(r.summary.subject, "Here is a sample message");
  }
}

TEST(SingleItem, FailuresAreReportedNeverAsSuccess) {
  QM_OPEN(s, "pst-unicode/pstsdk__sample1.pst");
  TempDir dest;
  RecordingSink sink;
  struct Case {
    const char* what;
    store::NodeId node;
    std::optional<convert::SaveTarget> saveAs;
    std::filesystem::path destination;
    SingleItemStatus status;
  };
  // Each case fails at a different point: the node's class, its lookup, the chosen format, or
  // writing to a folder that does not exist.
  const Case cases[] = {
      {"folder node", kFolder, convert::SaveTarget::Msg, dest.path(), SingleItemStatus::NotHandled},
      {"missing node", kMissing, convert::SaveTarget::Msg, dest.path(), SingleItemStatus::NoSuchNode},
      {"as DBX", kMail, convert::SaveTarget::Dbx, dest.path(), SingleItemStatus::BadSelection},
      {"as a new PST", kMail, convert::SaveTarget::Pst, dest.path(), SingleItemStatus::BadSelection},
      {"destination missing", kMail, convert::SaveTarget::Rtf, dest / "no" / "such", SingleItemStatus::OutputFailed},
  };
  for (const Case& c : cases) {
    SingleItemRequest request;
    request.saveAs = c.saveAs;
    request.destinationFolder = c.destination;
    const SingleItemResult r = openSearchedItem(*s.store.index, *s.items, c.node, request, &sink);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.error;
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
    EXPECT_TRUE(r.path.empty()) << c.what;
  }
  // This holds only if no case made the dated folder before failing.
  EXPECT_TRUE(std::filesystem::is_empty(dest.path())) << "nothing written, no folder made";
  EXPECT_TRUE(sink.items.empty());
}

TEST(SingleItem, PreviewHandsTheItemOnAndWritesNothing) {
  QM_OPEN(s, "pst-unicode/pstreader-swift__hughbe_Outlook.pst");
  RecordingSink sink;
  SingleItemRequest request;  // no saveAs: a preview
  // Since this folder does not exist, a preview that tried to write would fail.
  request.destinationFolder = "/nonexistent";
  const SingleItemResult mail = openSearchedItem(*s.store.index, *s.items, store::NodeId{0x200084}, request, &sink);
  EXPECT_EQ(mail.status, SingleItemStatus::Previewed) << mail.error;
  ASSERT_EQ(sink.items.size(), 1u);
  EXPECT_EQ(sink.items[0].first.nodeId, 0x200084u);
  EXPECT_EQ(sink.items[0].first.folderId, 0x81c2u);  // Drafts

  // The mail entry previews mails only; the other entry appointments, tasks and journal entries.
  struct Case {
    store::NodeId node;
    SingleItemStatus mailEntry, taskEntry;
  };
  // Each node is tried through both entries; a status of NotHandled from both means neither entry
  // previews that item.
  for (const Case& c : {Case{store::NodeId{0x2000a4}, SingleItemStatus::NotHandled, SingleItemStatus::Previewed},
                        Case{store::NodeId{0x200104}, SingleItemStatus::NotHandled, SingleItemStatus::Previewed},
                        Case{store::NodeId{0x200124}, SingleItemStatus::NotHandled, SingleItemStatus::Previewed},
                        Case{store::NodeId{0x2000e4}, SingleItemStatus::NotHandled, SingleItemStatus::NotHandled},
                        Case{store::NodeId{0x200084}, SingleItemStatus::Previewed, SingleItemStatus::NotHandled}}) {
    sink.items.clear();
    EXPECT_EQ(openSearchedItem(*s.store.index, *s.items, c.node, request, &sink).status, c.mailEntry) << c.node.value();
    EXPECT_EQ(previewTaskJournalItem(*s.store.index, *s.items, c.node, sink).status, c.taskEntry) << c.node.value();
    // Each bool adds 0 or 1, so this expects exactly one sink entry for each Previewed status and
    // none for NotHandled.
    const std::size_t shown =
        (c.mailEntry == SingleItemStatus::Previewed) + (c.taskEntry == SingleItemStatus::Previewed);
    EXPECT_EQ(sink.items.size(), shown) << c.node.value();
  }
}

}  // namespace
}  // namespace qm::convert
