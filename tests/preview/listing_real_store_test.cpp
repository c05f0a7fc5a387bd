// The listing loader over a real store: every item the scan lists gives one
// record, mails agree with the front door's rows, and previews read.
#include <gtest/gtest.h>

#include <map>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "jobs/session_access.h"
#include "jobs/store_session.h"
#include "preview/loaders.h"
#include "store/messaging/opened_store.h"
#include "support/fixtures.h"

namespace qm::preview {
namespace {

// Discards progress reports, which these checks do not look at.
struct NoProgress final : jobs::Progress {
  void progress(std::uint64_t, std::uint64_t, jobs::Phase) override {}
};

struct CountingSink final : jobs::JobSink {
  std::map<std::uint64_t, jobs::ItemRow> rows;
  // Keyed by node id, so a row listed twice keeps its last copy.
  void itemsListed(std::span<const jobs::ItemRow> listed) override {
    for (const auto& row : listed) rows[row.nodeId] = row;
  }
};

TEST(ListingRealStoreTest, EveryListedItemGivesARecordThatAgreesWithTheRows) {
  const auto path = test::fixture("ost/aspose-net__SampleOstFile.ost");
  if (path.empty()) GTEST_SKIP() << "real OST fixture not present";
  NoProgress progress;
  jobs::CancelToken cancel;
  auto opened = jobs::StoreSession::open(path, {}, progress, cancel);
  ASSERT_TRUE(opened);
  const jobs::StoreSession& session = *opened.session;

  // The front door's scan, for the rows to agree with.
  CountingSink rows;
  // The session's own scan supplies the reference rows that the loader's records are compared
  // against.
  const jobs::ScanSummary scanned = session.scan(rows, progress, cancel);
  ASSERT_GT(scanned.items, 0u);

  // The same scan with the listing loader as its sink.
  std::vector<ListedRecord> listed;
  ListingLoader loader([&](ListedRecord&& r) { listed.push_back(std::move(r)); });
  store::MessageReadOptions options;
  // Attachment bytes are not read for the listing; the preview check below reads the item again
  // through session.item.
  options.attachmentData = false;
  const store::MessageReader reader(*jobs::SessionAccess::store(session)->heaps, options);
  convert::StoreItemSource items(reader);
  convert::SaveRequest run;
  run.source.path = path;
  qm::CancelToken state;
  convert::ConversionEngine engine(jobs::SessionAccess::index(session), items, run, state, loader);
  engine.scan();

  // One record per scanned item: the loader neither drops nor splits items.
  ASSERT_EQ(listed.size(), scanned.items);
  std::size_t mails = 0;
  std::size_t withDate = 0;
  for (const ListedRecord& r : listed) {
    SCOPED_TRACE(r.item.nodeId);
    const auto it = rows.rows.find(r.item.nodeId);
    ASSERT_NE(it, rows.rows.end());
    const jobs::ItemRow& row = it->second;
    EXPECT_EQ(r.classCode, row.classCode);
    EXPECT_EQ(r.attachmentCount, row.attachments);
    if (const auto* mail = std::get_if<MailRow>(&r.details)) {
      ++mails;
      if (!row.subject.empty()) EXPECT_EQ(mail->subject, row.subject);
      // The listed date follows the sent time when the row has one, else the received time.
      if (row.sent)
        EXPECT_EQ(mail->date, FileTime{*row.sent});
      else if (row.received)
        EXPECT_EQ(mail->date, FileTime{*row.received});
      if (mail->date) ++withDate;
      // Bit 1 of the message flags set means read, so the mail is unread when it is clear.
      if (row.flags) EXPECT_EQ(mail->unread, (*row.flags & 1) == 0);
    } else {
      EXPECT_FALSE(r.summary.empty()) << "a typed item of the sample store lists its fields";
    }
  }
  EXPECT_GE(mails, 80u);
  // Every mail in the sample store must get a date.
  EXPECT_EQ(withDate, mails);

  // A mail with attachments previews with their bytes and a body.
  bool previewed = false;
  for (const ListedRecord& r : listed) {
    // Only the first mail with attachments is previewed; the loop breaks after it.
    if (r.classCode != store::ItemClassCode::Mail || r.attachmentCount == 0) continue;
    auto record = session.item(r.item.nodeId);
    ASSERT_TRUE(record);
    const auto preview = itemPreviewOf(*record);
    ASSERT_TRUE(preview);
    const auto& mail = std::get<MailPreview>(*preview);
    EXPECT_NE(mail.body.kind, PreviewBody::Kind::None);
    ASSERT_EQ(mail.attachments.size(), r.attachmentCount);
    bool anyBytes = false;
    for (const auto& a : mail.attachments) anyBytes = anyBytes || !a.bytes.empty();
    EXPECT_TRUE(anyBytes);
    previewed = true;
    break;
  }
  EXPECT_TRUE(previewed);
}

}  // namespace
}  // namespace qm::preview
