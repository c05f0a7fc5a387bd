// An OLE object attachment (attach method 6) keeps its storage: the PST
// writer puts the bytes in a subnode named by PidTagAttachDataObject, the
// message reader hands them back as the attachment's data, and the mail
// writer keeps the method (or attaches the bytes as a ZIP when compacting).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "store/messaging/message_reader.h"
#include "support/real_store.h"
#include "writers/item_writers.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace qm::mailstore;

struct OleCase {
  store::LayoutKind layout;
  Builder builder;
  std::size_t size;  // in the heap, or in a subnode of its own
};

class OleAttachment : public ::testing::TestWithParam<OleCase> {};

TEST_P(OleAttachment, StorageBytesSurviveWriteAndRead) {
  const auto& c = GetParam();
  const fs::path path =
      fs::temp_directory_path() / ("qm-ole-" + std::to_string(::getpid()) + "-" + std::to_string(c.size) + "-" +
                                   std::to_string(static_cast<int>(c.layout)) + ".pst");
  fs::remove(path);
  Bytes storage(c.size);
  for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<std::uint8_t>(i * 7 + 3);
  {
    pst::PstStoreOptions options;
    options.ndb.layout = c.layout;
    auto pst = pst::PstStore::create(path, options);
    MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, "with an object");
    AttachmentData a;
    a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachOle);
    a.properties.setString(tags::PidTagDisplayName, "Picture (Device Independent Bitmap)");
    a.data = storage;
    m.attachments.push_back(a);
    pst->addMessage(pst->createFolder(pst->ipmSubtree(), "Inbox", "IPF.Note"), m);
    pst->close();
  }
  auto opened = RealStore::open(path, c.builder);
  ASSERT_TRUE(opened);
  store::MessageReader reader(*opened->heaps);
  int found = 0;
  for (const auto& node : opened->index->nodeTree().nodes) {
    auto r = reader.read(node);
    if (!r || !r->envelope || !r->envelope->subject || r->envelope->subject->text != "with an object") continue;
    ++found;
    ASSERT_EQ(r->attachments.size(), 1u);
    const auto& a = r->attachments[0];
    EXPECT_EQ(a.method, std::optional<std::int32_t>(tags::kAttachOle));
    EXPECT_FALSE(a.embedded);
    ASSERT_TRUE(a.data);
    EXPECT_EQ(*a.data, storage);

    // Written again: still an OLE object with the same bytes; compacted: a ZIP.
    writers::WriteSummary summary;
    const auto again = writers::writeMail(*r, {}, summary);
    ASSERT_EQ(again.attachments.size(), 1u);
    EXPECT_EQ(again.attachments[0].properties.find(tags::PidTagAttachMethod.id)->asInteger(), tags::kAttachOle);
    EXPECT_EQ(again.attachments[0].data, storage);
    writers::WriterContext zip;
    zip.compaction = writers::Compaction::CompressAttachments;
    const auto zipped = writers::writeMail(*r, zip, summary);
    ASSERT_EQ(zipped.attachments.size(), 1u);
    EXPECT_EQ(zipped.attachments[0].properties.find(tags::PidTagAttachMethod.id)->asInteger(), tags::kAttachByValue);
    EXPECT_EQ(summary.failed, 0);
  }
  EXPECT_EQ(found, 1);
  fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OleAttachment,
                         ::testing::Values(OleCase{store::LayoutKind::Unicode, Builder::BTree, 600},
                                           OleCase{store::LayoutKind::Unicode, Builder::Sweep, 30000},
                                           OleCase{store::LayoutKind::Ansi, Builder::BTree, 30000},
                                           OleCase{store::LayoutKind::Unicode4k, Builder::Sweep, 600}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace qm::test
