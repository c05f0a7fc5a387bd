// Items found outside the node B-tree: a session counts as recovered only
// the nodes a scan takes into Lost&Found.  A deleted node whose blocks were
// written over, or that holds no listable message, is not a recovered item.
#include <gtest/gtest.h>

#include <map>

#include "jobs/store_session.h"
#include "store/heap_builder.h"
#include "store/ltp/property_tags.h"
#include "store/store_image.h"
#include "support/store_builder.h"
#include "support/store_bytes_session.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

constexpr std::uint32_t kRoot = 0x122, kIpm = 0x8022, kInbox = 0x8042;
constexpr std::uint32_t kLive = 0x200004, kDeleted = 0x200024, kOverwritten = 0x200044, kEmptyNote = 0x200064;

// A live mail in Inbox; in free space one node leaf page naming three more
// message nodes of Inbox: a deleted mail, one whose block no longer holds a
// property context, and an IPM.Note without subject or body.
Bytes buildStore() {
  StoreBuilder b(store::Layout::unicode());
  b.addBlock(0x4, Bytes(0x400, 0), false);  // the sweep looks past the first maps
  auto node = [&](std::uint32_t nid, std::uint64_t bid, const Bytes& data, std::uint32_t parent) {
    b.addBlock(bid, data);
    b.addNode(nid, bid, 0, parent);
  };
  node(kRoot, 0x100, textContext({{store::PidTagDisplayName, u"Root"}}), kRoot);
  node(kIpm, 0x104, textContext({{store::PidTagDisplayName, u"Top of Personal Folders"}}), kRoot);
  node(kInbox, 0x108, textContext({{store::PidTagDisplayName, u"Inbox"}, {store::PidTagContainerClass, u"IPF.Note"}}),
       kIpm);
  node(kLive, 0x10C, textContext({{store::PidTagMessageClass, u"IPM.Note"}, {store::PidTagSubject, u"live"}}), kInbox);
  b.addBlock(0x110, textContext({{store::PidTagMessageClass, u"IPM.Note"}, {store::PidTagSubject, u"deleted"}}), false);
  b.addBlock(0x114, Bytes(96, 0x5A), false);
  b.addBlock(0x118, textContext({{store::PidTagMessageClass, u"IPM.Note"}}), false);
  Bytes file = b.build(3);

  const store::Layout& layout = b.layout();
  StoreImage stale(layout, layout.pageSize);
  const store::LeafEntry old[] = {leaf(kDeleted, 0x110, 0, kInbox), leaf(kOverwritten, 0x114, 0, kInbox),
                                  leaf(kEmptyNote, 0x118, 0, kInbox)};
  stale.putLeafPage(0, old);
  file.resize((file.size() + layout.pageSize - 1) / layout.pageSize * layout.pageSize, 0);
  file.insert(file.end(), stale.bytes().begin(), stale.bytes().begin() + layout.pageSize);
  return file;
}

TEST(RecoveredItems, OnlyTheNodesAScanRecoversCount) {
  TempDir dir;
  const auto path = dir.path / "deleted.pst";
  const Bytes bytes = buildStore();
  const auto opened = openStoreBytes(path, bytes);
  jobs::CancelToken cancel;
  ASSERT_EQ(opened.status, jobs::OpenStatus::Opened) << opened.reason;
  const jobs::StoreSession& session = *opened.session;
  EXPECT_EQ(session.unlistedMessageCount(), 3u);
  EXPECT_EQ(session.recoveredItemCount(), 1u);

  jobs::JobSink sink;
  const auto scanned = session.scan(sink, jobs::noProgress(), cancel);
  EXPECT_EQ(scanned.lostFound, session.recoveredItemCount());
  EXPECT_EQ(scanned.items, 2u);
}

}  // namespace
}  // namespace qm::test
