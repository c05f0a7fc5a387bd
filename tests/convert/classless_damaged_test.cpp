// A mail whose block no longer matches its CRC and whose message class
// property is gone is still a mail: a scan lists it, a save writes it and
// reports it recovered in part.  A message read whole without a class (no
// damage) stays left out, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "jobs/store_session.h"
#include "store/heap_builder.h"
#include "store/ltp/property_tags.h"
#include "support/store_builder.h"
#include "support/store_bytes_session.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

constexpr std::uint32_t kRoot = 0x122, kIpm = 0x8022, kInbox = 0x8042;
constexpr std::uint32_t kLive = 0x200004, kClassless = 0x200024;

// Inbox with one whole mail and one message without a message class, whose
// block has one byte of its body changed when `damaged`.
Bytes buildStore(bool damaged) {
  StoreBuilder b(store::Layout::unicode(), store::Encoding::None);
  b.addBlock(0x4, Bytes(0x400, 0), false);  // the sweep looks past the first maps
  auto node = [&](std::uint32_t nid, std::uint64_t bid, const Bytes& data, std::uint32_t parent) {
    const store::BlockRef ref = b.addBlock(bid, data);
    b.addNode(nid, bid, 0, parent);
    return ref;
  };
  node(kRoot, 0x100, textContext({{store::PidTagDisplayName, u"Root"}}), kRoot);
  node(kIpm, 0x104, textContext({{store::PidTagDisplayName, u"Top of Personal Folders"}}), kRoot);
  node(kInbox, 0x108, textContext({{store::PidTagDisplayName, u"Inbox"}, {store::PidTagContainerClass, u"IPF.Note"}}),
       kIpm);
  node(kLive, 0x10C, textContext({{store::PidTagMessageClass, u"IPM.Note"}, {store::PidTagSubject, u"live"}}), kInbox);
  const Bytes body = utf16(u"Quarterly numbers attached");
  const store::BlockRef ref = node(
      kClassless, 0x110,
      textContext({{store::PidTagSubject, u"report"}, {store::PidTagBody, u"Quarterly numbers attached"}}), kInbox);
  Bytes file = b.build(3);
  if (damaged) {
    const auto at = file.begin() + static_cast<std::ptrdiff_t>(ref.offset.value());
    const auto text = std::search(at, at + ref.size, body.begin(), body.end());
    EXPECT_NE(text, at + ref.size);
    text[2] = 'X';  // "Quarterly" becomes "QXarterly": the text still reads, the CRC fails
  }
  return file;
}

TEST(ClasslessDamagedMail, IsScannedAndSavedOnlyWhenItsBlockIsDamaged) {
  for (const bool damaged : {false, true}) {
    TempDir dir;
    const auto path = dir.path / "store.pst";
    const Bytes bytes = buildStore(damaged);
    const auto opened = openStoreBytes(path, bytes);
    jobs::CancelToken cancel;
    ASSERT_EQ(opened.status, jobs::OpenStatus::Opened) << opened.reason;
    const jobs::StoreSession& session = *opened.session;

    jobs::JobSink sink;
    const auto scanned = session.scan(sink, jobs::noProgress(), cancel);
    EXPECT_EQ(scanned.items, damaged ? 2u : 1u) << damaged;
    EXPECT_EQ(scanned.recoveredInPart, damaged ? 1u : 0u) << damaged;

    jobs::SaveRequest request;
    request.target = jobs::SaveTarget::Pst;
    request.destination = dir.path / "out.pst";
    const jobs::SaveJob job(session);
    const auto saved = job.run(request, jobs::noProgress(), cancel);
    EXPECT_EQ(saved.written, damaged ? 2u : 1u) << damaged;
    EXPECT_EQ(saved.recoveredInPart, damaged ? 1u : 0u) << damaged;

    // The saved copy reads as a mail with its text.
    const auto out =
        jobs::StoreSession::open(request.destination, {jobs::IndexKind::BTree, 0}, jobs::noProgress(), cancel);
    ASSERT_EQ(out.status, jobs::OpenStatus::Opened) << out.reason;
    std::vector<std::string> subjects;
    for (const auto& folder : out.session->folders())
      for (const auto& row : out.session->rows(folder.nodeId)) subjects.push_back(row.subject);
    std::sort(subjects.begin(), subjects.end());
    const std::vector<std::string> expected =
        damaged ? std::vector<std::string>{"live", "report"} : std::vector<std::string>{"live"};
    EXPECT_EQ(subjects, expected);
  }
}

}  // namespace
}  // namespace qm::test
