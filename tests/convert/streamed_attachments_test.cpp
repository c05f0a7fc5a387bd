// Attachments written from their source a block at a time: a file save of a
// made store with large attachments gives the bytes the save that reads each
// attachment whole gives, and an attachment whose data turns out damaged is
// left out, with the loss on the item, rather than written cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "convert/mail_file.h"
#include "mailstore/msg/msg_writer.h"
#include "mailstore/prop_tags.h"
#include "store/message_reader.h"
#include "store/node_kind.h"
#include "store/opened_store.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "writers/item_writers.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

Bytes fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<store::OpenedStore> openStore(const fs::path& path) {
  store::StoreOpenError error{};
  auto opened = store::openStore(path, {}, error);
  EXPECT_EQ(error, store::StoreOpenError::None);
  return opened;
}

// The messages of a store that have attachment data left in the store.
std::vector<store::ItemRecord> messagesWithAttachments(const store::OpenedStore& opened) {
  std::vector<store::ItemRecord> records;
  for (const auto& node : opened.index->nodeTree().nodes) {
    if (!node.firstVersion || store::nodeKindOf(node.nid) != store::NodeKind::Message) continue;
    auto record = opened.messages->read(node);
    if (!record) continue;
    const bool left = std::any_of(record->attachments.begin(), record->attachments.end(),
                                  [](const auto& a) { return a.data && a.data->inStore(); });
    if (left) records.push_back(std::move(*record));
  }
  return records;
}

// The file as the save wrote it before attachments were streamed: the
// message built with every attachment read whole, then written in memory.
Bytes msgReadWhole(const store::ItemRecord& record) {
  writers::WriteSummary summary;
  return mailstore::writeMsg(writers::writeMail(record, {}, summary));
}

class StreamedAttachments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("qm-streamed");
    path_ = dir_->path / "large.pst";
    made_ = run(quoted(qmtoolPath()) + " make-store " + quoted(path_) +
                " --layout unicode --encoding none --folders 1 --items 6 --attachment-kb 3000 --seed 5") == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static TempDir* dir_;
  static fs::path path_;
  static bool made_;
};
TempDir* StreamedAttachments::dir_ = nullptr;
fs::path StreamedAttachments::path_;
bool StreamedAttachments::made_ = false;

// The MSG save writes the same bytes as before, and reads each attachment in
// the store twice, a block at a time: once through to learn that it is whole
// and its size, once into the file.
TEST_F(StreamedAttachments, MsgSaveGivesTheBytesOfTheWholeReadSave) {
  ASSERT_TRUE(made_);
  const auto opened = openStore(path_);
  ASSERT_TRUE(opened);
  const auto records = messagesWithAttachments(*opened);
  ASSERT_GE(records.size(), 2u);
  TempDir out("qm-streamed-msg");
  const auto dir = outputs::OutputDir::open(out.path);
  for (const auto& record : records) {
    std::uint64_t dataBytes = 0;
    for (const auto& a : record.attachments)
      if (a.data && a.data->inStore()) dataBytes += a.data->size();
    ASSERT_GE(dataBytes, 2'000'000u);
    const Bytes before = msgReadWhole(record);

    const std::uint64_t read = opened->file->bytesRead();
    const auto saved = convert::saveMailAsFile(record, convert::MailFileType::Msg, dir, {});
    EXPECT_EQ(saved.summary.failed, 0);
    EXPECT_EQ(fileBytes(saved.path), before);
    EXPECT_GE(opened->file->bytesRead() - read, 2 * dataBytes);
    EXPECT_FALSE(record.damage.any());
  }
}

// One byte of an attachment's data block changed in a copy of the made
// store: the block no longer passes its check when the save reads it.  The
// MSG leaves the attachment out, as the save that reads it whole does, and
// the item names the lost attachment once.
TEST_F(StreamedAttachments, ADamagedAttachmentIsLeftOutOfTheMsg) {
  ASSERT_TRUE(made_);
  TempDir work("qm-streamed-damage");
  const fs::path damaged = work.path / "damaged.pst";
  fs::copy_file(path_, damaged);
  {
    const auto opened = openStore(path_);
    ASSERT_TRUE(opened);
    const auto records = messagesWithAttachments(*opened);
    ASSERT_FALSE(records.empty());
    const auto bytes = store::readAttachmentData(records[0], 0);
    ASSERT_TRUE(bytes && bytes->size() > 30000);
    // The block that holds byte 20000 of the data, found in the file (the
    // store is written without encoding); its trailer's block id is changed
    // ([MS-PST] 2.2.2.8.1: 16 bytes at the end of the block, the id last).
    constexpr std::size_t kAt = 20000;
    std::size_t start = 0, length = 0;
    ASSERT_TRUE(store::readAttachmentChunks(records[0], 0, [&](ByteView p) {
      if (start + p.size() > kAt) {
        length = p.size();
        return false;
      }
      start += p.size();
      return true;
    }) || length > 0);
    const Bytes piece(bytes->begin() + kAt, bytes->begin() + kAt + 64);
    const Bytes file = fileBytes(damaged);
    const auto at = std::search(file.begin(), file.end(), piece.begin(), piece.end());
    ASSERT_NE(at, file.end());
    const auto block = static_cast<std::size_t>(at - file.begin()) - (kAt - start);
    const std::size_t trailer = block + (length + 16 + 63) / 64 * 64 - 16;
    std::fstream out(damaged, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(trailer + 9));
    out.put(static_cast<char>(file[trailer + 9] ^ 0x5A));
  }
  const auto opened = openStore(damaged);
  ASSERT_TRUE(opened);
  // The same walk over the same tree: the first message is the damaged one.
  auto records = messagesWithAttachments(*opened);
  ASSERT_FALSE(records.empty());
  const auto record = records.begin();
  TempDir out("qm-streamed-damage-out");
  const auto saved =
      convert::saveMailAsFile(*record, convert::MailFileType::Msg, outputs::OutputDir::open(out.path), {});
  EXPECT_TRUE(record->damage.has(store::DamageKind::AttachmentDataMissing));
  EXPECT_EQ(record->damage.lostAttachments.size(), 1u);

  const auto again = messagesWithAttachments(*opened);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(fileBytes(saved.path), msgReadWhole(again[0]));
  EXPECT_LT(fs::file_size(saved.path), record->attachments[0].data->size());
}

// A source handed to the MSG writer goes to the file as it is read: by the
// time the source has given half of its bytes, the file on disk already holds
// most of them.
TEST(StreamedMsg, ASourceGoesToTheFileWhileItIsRead) {
  constexpr std::size_t kPiece = 8192, kPieces = 256;  // 2 MiB
  struct Counting final : mailstore::ByteSource {
    int fd = -1;
    mutable std::uint64_t onDiskAtHalf = 0;
    std::uint64_t size() const override { return kPiece * kPieces; }
    bool sizeExact() const override { return true; }
    bool readChunks(const std::function<bool(ByteView)>& chunk) const override {
      Bytes piece(kPiece);
      for (std::size_t i = 0; i < kPieces; ++i) {
        std::fill(piece.begin(), piece.end(), static_cast<std::uint8_t>(i));
        if (i == kPieces / 2) {
          struct stat st {};
          ::fstat(fd, &st);
          onDiskAtHalf = static_cast<std::uint64_t>(st.st_size);
        }
        if (!chunk(piece)) return false;
      }
      return true;
    }
  };
  TempDir out("qm-streamed-source");
  const fs::path path = out.path / "a.msg";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  auto source = std::make_shared<Counting>();
  source->fd = fd.get();

  mailstore::MessageData message;
  message.properties.setString(mailstore::tags::PidTagSubject, "large");
  mailstore::AttachmentData streamed;
  streamed.properties.setString(mailstore::tags::PidTagAttachLongFilename, "large.bin");
  streamed.source = source;
  message.attachments.push_back(streamed);
  mailstore::writeMsgToFile(message, fd.get());
  EXPECT_GE(source->onDiskAtHalf, kPiece * kPieces / 2 - 65536);

  // The same message with the bytes held gives the same file.
  mailstore::MessageData held = message;
  held.attachments[0].source.reset();
  held.attachments[0].data = *wholeData(message.attachments[0]);
  EXPECT_EQ(fileBytes(path), mailstore::writeMsg(held));
}

}  // namespace
}  // namespace qm::test
