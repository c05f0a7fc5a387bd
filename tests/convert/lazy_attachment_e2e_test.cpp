// Items are read without their attachments' bytes: a message read whole
// leaves each attachment's data in the store, and the writer reads it when it
// writes the attachment.  A made store with large attachments shows both
// halves: reading every item costs a small part of the file, and a convert
// still carries every byte (pffexport reads the copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/messaging/message_reader.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/disk/ids.h"
#include "support/fixtures.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

Bytes fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LazyAttachments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    m_dir = new TempDir("qm-lazy");
    m_path = m_dir->path / "attachments.pst";
    m_made = run(quoted(qmtoolPath()) + " make-store " + quoted(m_path) +
                 " --layout unicode --folders 2 --items 16 --attachment-kb 300 --seed 11") == 0;
  }
  static void TearDownTestSuite() {
    delete m_dir;
    m_dir = nullptr;
  }
  std::unique_ptr<store::OpenedStore> open() const {
    store::StoreOpenError error{};
    auto opened = store::openStore(m_path, {}, error);
    EXPECT_EQ(error, store::StoreOpenError::None);
    return opened;
  }

  static TempDir* m_dir;
  static fs::path m_path;
  static bool m_made;
};
TempDir* LazyAttachments::m_dir = nullptr;
fs::path LazyAttachments::m_path;
bool LazyAttachments::m_made = false;

// Every message read whole costs under a tenth of the file; each attachment's
// data is then read on demand, whole or block by block, with the size the
// store declares for it.
TEST_F(LazyAttachments, ItemsReadWholeLeaveAttachmentDataUntilAsked) {
  ASSERT_TRUE(m_made);
  const auto opened = open();
  ASSERT_TRUE(opened);
  const std::uint64_t fileSize = fs::file_size(m_path);
  const std::uint64_t before = opened->file->bytesRead();
  std::vector<store::ItemRecord> records;
  for (const auto& node : opened->index->nodeTree().nodes)
    if (node.firstVersion && store::disk::NodeId{node.nid}.type() == store::disk::NidType::NormalMessage)
      if (auto record = opened->messages->read(node)) records.push_back(std::move(*record));
  const std::uint64_t itemBytes = opened->file->bytesRead() - before;

  std::size_t left = 0;
  std::uint64_t dataBytes = 0;
  for (const auto& record : records)
    for (std::size_t i = 0; i < record.attachments.size(); ++i) {
      const auto& data = record.attachments[i].data;
      if (!data || !data->inStore()) continue;
      ++left;
      const auto bytes = store::readAttachmentData(record, i);
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(data->sizeExact());
      EXPECT_EQ(data->size(), bytes->size());
      dataBytes += bytes->size();
      Bytes joined;
      std::size_t largest = 0;
      EXPECT_TRUE(store::readAttachmentChunks(record, i, [&](ByteView piece) {
        largest = std::max(largest, piece.size());
        joined.insert(joined.end(), piece.begin(), piece.end());
        return true;
      }));
      EXPECT_EQ(joined, *bytes);
      EXPECT_LE(largest, 8192u);  // one data block at a time
      EXPECT_FALSE(record.damage.any());
    }
  ASSERT_GE(left, 8u);
  EXPECT_GE(dataBytes, fileSize / 2);  // the store is mostly attachment data
  EXPECT_LT(itemBytes, fileSize / 10);
  EXPECT_GE(opened->file->bytesRead() - before, itemBytes + dataBytes);
}

// A reader that stops a chunked read is no damage to the item.
TEST_F(LazyAttachments, AStoppedChunkedReadIsNotCountedAsDamage) {
  ASSERT_TRUE(m_made);
  const auto opened = open();
  ASSERT_TRUE(opened);
  for (const auto& node : opened->index->nodeTree().nodes) {
    if (!node.firstVersion || store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage) continue;
    const auto record = opened->messages->read(node);
    if (!record || record->attachments.empty() || !record->attachments[0].data ||
        !record->attachments[0].data->inStore())
      continue;
    int pieces = 0;
    EXPECT_FALSE(store::readAttachmentChunks(*record, 0, [&](ByteView) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
    EXPECT_FALSE(record->damage.any());
    return;
  }
  FAIL() << "no message with an attachment left in the store";
}

// The copy holds every attachment byte for byte: the SHA-256 of each
// attachment as our reader reads it equals that of a file pffexport exports.
TEST_F(LazyAttachments, ConvertCarriesEveryAttachmentByte) {
  ASSERT_TRUE(m_made);
  if (!haveTool("pffexport")) GTEST_SKIP() << "pffexport not installed";
  std::vector<std::string> source;
  {
    const auto opened = open();
    ASSERT_TRUE(opened);
    for (const auto& node : opened->index->nodeTree().nodes) {
      if (!node.firstVersion || store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage) continue;
      const auto record = opened->messages->read(node);
      if (!record) continue;
      for (std::size_t i = 0; i < record->attachments.size(); ++i) {
        if (record->attachments[i].embedded) continue;
        const auto bytes = store::readAttachmentData(*record, i);
        ASSERT_TRUE(bytes);
        source.push_back(sha256(*bytes));
      }
    }
  }
  ASSERT_GE(source.size(), 8u);

  TempDir work("qm-lazy-convert");
  const fs::path out = work.path / "out.pst";
  ASSERT_EQ(run(quoted(qmtoolPath()) + " convert " + quoted(m_path) + " " + quoted(out)), 0);
  ASSERT_EQ(run("pffexport -q -m items -t " + quoted(work.path / "pff") + " " + quoted(out)), 0);
  std::vector<std::string> copied;
  for (const auto& e : fs::recursive_directory_iterator(work.path / "pff.export"))
    if (e.is_regular_file() && e.path().parent_path().filename() == "Attachments" &&
        e.path().parent_path().parent_path().filename().string().starts_with("Message"))
      copied.push_back(sha256(fileBytes(e.path())));
  std::sort(source.begin(), source.end());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, source);
}

}  // namespace
}  // namespace qm::test
