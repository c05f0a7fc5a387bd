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
#include "mailstore/eml/eml_writer.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/msg/msg_writer.h"
#include "mailstore/prop_tags.h"
#include "outputs/mbox_output.h"
#include "rtf/lzfu.h"
#include "store/messaging/message_reader.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/disk/ids.h"
#include "support/fixtures.h"
#include "support/same_boundaries.h"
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
    if (!node.firstVersion || store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage) continue;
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
Bytes readWhole(const store::ItemRecord& record, convert::SaveTarget type) {
  writers::WriteSummary summary;
  const auto message = writers::writeMail(record, {}, summary);
  if (type == convert::SaveTarget::Msg) return mailstore::writeMsg(message);
  mailstore::EmlOptions options;
  options.rtfDecompressor = [](ByteView stored) -> std::optional<std::string> {
    auto rtf = rtf::decompressRtf(stored);
    if (!rtf) return std::nullopt;
    return std::move(rtf->text);
  };
  return mailstore::writeEml(message, options);
}

constexpr convert::SaveTarget kStreamedTypes[] = {convert::SaveTarget::Msg, convert::SaveTarget::Eml};

// A source of `size` bytes of a fixed pattern, handed over `piece` bytes at a time.
struct PatternSource final : mailstore::ByteSource {
  std::size_t bytes = 0, piece = 8192;
  std::function<void()> beforeHalf;  // called once, when half the bytes are handed over
  bool exact = true;                 // else the size declared is only a guide, and off
  PatternSource(std::size_t size, std::size_t pieceSize) : bytes(size), piece(pieceSize) {}
  std::uint64_t size() const override { return exact ? bytes : bytes / 2 + 7; }
  bool sizeExact() const override { return exact; }
  bool readChunks(const std::function<bool(ByteView)>& chunk) const override {
    Bytes buffer;
    for (std::size_t done = 0; done < bytes; done += buffer.size()) {
      buffer.resize(std::min(piece, bytes - done));
      for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>((done + i) * 131 >> 3);
      if (beforeHalf && done >= bytes / 2 && done < bytes / 2 + piece) beforeHalf();
      if (!chunk(buffer)) return false;
    }
    return true;
  }
};

mailstore::MessageData messageWith(std::shared_ptr<const mailstore::ByteSource> source) {
  mailstore::MessageData message;
  message.properties.setString(mailstore::tags::PidTagSubject, "large");
  message.properties.setString(mailstore::tags::PidTagBody, "see the attachment");
  mailstore::AttachmentData streamed;
  streamed.properties.setString(mailstore::tags::PidTagAttachLongFilename, "large.bin");
  streamed.source = std::move(source);
  message.attachments.push_back(streamed);
  return message;
}

// The same message with the attachment's bytes held.
mailstore::MessageData held(const mailstore::MessageData& message) {
  mailstore::MessageData out = message;
  out.attachments[0].source.reset();
  out.attachments[0].data = *wholeData(message.attachments[0]);
  return out;
}

class StreamedAttachments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    m_dir = new TempDir("qm-streamed");
    m_path = m_dir->path / "large.pst";
    m_made = run(quoted(qmtoolPath()) + " make-store " + quoted(m_path) +
                 " --layout unicode --encoding none --folders 1 --items 6 --attachment-kb 3000 --seed 5") == 0;
  }
  static void TearDownTestSuite() {
    delete m_dir;
    m_dir = nullptr;
  }

  static TempDir* m_dir;
  static fs::path m_path;
  static bool m_made;
};
TempDir* StreamedAttachments::m_dir = nullptr;
fs::path StreamedAttachments::m_path;
bool StreamedAttachments::m_made = false;

// The MSG and EML saves write the same bytes as before, and read each
// attachment in the store twice, a block at a time: once through to learn
// that it is whole and its size, once into the file.
TEST_F(StreamedAttachments, SavesGiveTheBytesOfTheWholeReadSave) {
  ASSERT_TRUE(m_made);
  const auto opened = openStore(m_path);
  ASSERT_TRUE(opened);
  const auto records = messagesWithAttachments(*opened);
  ASSERT_GE(records.size(), 2u);
  TempDir out("qm-streamed-save");
  const auto dir = outputs::OutputDir::open(out.path);
  for (const auto type : kStreamedTypes)
    for (const auto& record : records) {
      SCOPED_TRACE(std::string(convert::mailFileExtension(type)));
      std::uint64_t dataBytes = 0;
      for (const auto& a : record.attachments)
        if (a.data && a.data->inStore()) dataBytes += a.data->size();
      ASSERT_GE(dataBytes, 2'000'000u);
      const Bytes before = readWhole(record, type);

      const std::uint64_t read = opened->file->bytesRead();
      const auto saved = convert::saveMailAsFile(record, type, dir, {});
      EXPECT_EQ(saved.summary.failed, 0);
      EXPECT_EQ(sameBoundaries(fileBytes(saved.path)), sameBoundaries(before));
      EXPECT_GE(opened->file->bytesRead() - read, 2 * dataBytes);
      EXPECT_FALSE(record.damage.any());
    }
}

// The mbox records written as the message is made equal those of the whole
// message, and a message that fails midway is cut off again, leaving the
// file as it was for the next one.
TEST_F(StreamedAttachments, MboxRecordsAreWrittenAsTheMessageIsMade) {
  ASSERT_TRUE(m_made);
  const auto opened = openStore(m_path);
  ASSERT_TRUE(opened);
  const auto records = messagesWithAttachments(*opened);
  ASSERT_GE(records.size(), 2u);
  TempDir out("qm-streamed-mbox");
  fs::create_directory(out.path / "streamed");
  fs::create_directory(out.path / "whole");
  outputs::MboxOutput streamed(out.path / "streamed"), whole(out.path / "whole");
  for (auto* mbox : {&streamed, &whole}) {
    mbox->setFallbackTime(0);
    mbox->openFolder({"Inbox"});
  }
  for (const auto& record : records) {
    writers::WriteSummary summary;
    writers::WriterContext context;
    context.attachmentSources = true;
    const auto message = writers::writeMail(record, context, summary);
    streamed.appendMessage([&](const auto& sink) { mailstore::writeEml(message, {}, sink); }, "a@example.com", 0);
    whole.appendMessage(mailstore::writeEml(writers::writeMail(record, {}, summary)), "a@example.com", 0);

    const auto before = fs::file_size(out.path / "streamed" / "Inbox");
    EXPECT_THROW(streamed.appendMessage(
                     [&](const auto& sink) {
                       mailstore::writeEml(message, {}, [&](ByteView piece) {
                         sink(piece);
                         throw mailstore::MailStoreError("the data of an attachment cannot be read");
                       });
                     },
                     "a@example.com", 0),
                 mailstore::MailStoreError);
    EXPECT_EQ(fs::file_size(out.path / "streamed" / "Inbox"), before);
  }
  streamed.close();
  whole.close();
  EXPECT_EQ(sameBoundaries(fileBytes(out.path / "streamed" / "Inbox")),
            sameBoundaries(fileBytes(out.path / "whole" / "Inbox")));
}

// What streaming could change in a one-entry archive: the local header's
// CRC and sizes and the entry's data ([APPNOTE] 4.3.7).  Its times are those
// of the writing, for an attachment without times of its own.
Bytes zipPayload(const Bytes& zip) {
  if (zip.size() < 30 || loadLe32(zip.data()) != 0x04034B50) return zip;
  const std::size_t start = 30 + loadLe16(zip.data() + 26) + loadLe16(zip.data() + 28);
  const std::size_t size = loadLe32(zip.data() + 18);
  if (start + size > zip.size()) return zip;
  Bytes out(zip.begin() + 14, zip.begin() + 26);
  out.insert(out.end(), zip.begin() + static_cast<std::ptrdiff_t>(start),
             zip.begin() + static_cast<std::ptrdiff_t>(start + size));
  return out;
}

// Compaction packs or extracts an attachment from its source a block at a
// time: the archives, the extracted files and the messages that carry or link
// them are those of the compaction that reads each attachment whole.
TEST_F(StreamedAttachments, CompactionFromASourceGivesTheSameArchivesAndFiles) {
  ASSERT_TRUE(m_made);
  const auto opened = openStore(m_path);
  ASSERT_TRUE(opened);
  const auto records = messagesWithAttachments(*opened);
  ASSERT_FALSE(records.empty());
  using writers::Compaction;
  for (const Compaction compaction :
       {Compaction::CompressAttachments, Compaction::ExtractAttachments, Compaction::ExtractCompressAttachments}) {
    SCOPED_TRACE(static_cast<int>(compaction));
    TempDir out("qm-streamed-compact");
    std::vector<std::vector<std::pair<std::string, Bytes>>> folders;
    std::vector<std::vector<Bytes>> carried;
    for (const bool sources : {false, true}) {
      const fs::path folder = out.path / (sources ? "sources" : "whole");
      fs::create_directory(folder);
      writers::WriterContext context;
      context.compaction = compaction;
      context.attachmentFolder = outputs::OutputDir::open(folder);
      context.attachmentSources = sources;
      writers::WriteSummary summary;
      const auto message = writers::writeMail(records[0], context, summary);
      EXPECT_EQ(summary.failed, 0);
      carried.emplace_back();
      for (const auto& a : message.attachments) {
        EXPECT_FALSE(a.source);  // packed or extracted: nothing left to read
        carried.back().push_back(zipPayload(a.data));
      }
      folders.emplace_back();
      for (const auto& e : fs::directory_iterator(folder))
        folders.back().emplace_back(e.path().filename().string(), zipPayload(fileBytes(e.path())));
      std::sort(folders.back().begin(), folders.back().end());
    }
    EXPECT_EQ(carried[1], carried[0]);
    EXPECT_EQ(folders[1], folders[0]);
    EXPECT_EQ(folders[0].empty(), compaction == Compaction::CompressAttachments);
  }
}

// A data block of an attachment damaged in a copy of the made store: the
// MSG and the EML leave the attachment out, as the save that reads it whole
// does (no empty or cut part), and the item names the lost attachment once.
TEST_F(StreamedAttachments, ADamagedAttachmentIsLeftOut) {
  ASSERT_TRUE(m_made);
  TempDir work("qm-streamed-damage");
  const fs::path damaged = work.path / "damaged.pst";
  fs::copy_file(m_path, damaged);
  {
    const auto opened = openStore(m_path);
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
    ASSERT_TRUE(store::readAttachmentChunks(records[0], 0,
                                            [&](ByteView p) {
                                              if (start + p.size() > kAt) {
                                                length = p.size();
                                                return false;
                                              }
                                              start += p.size();
                                              return true;
                                            }) ||
                length > 0);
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
  TempDir out("qm-streamed-damage-out");
  const auto dir = outputs::OutputDir::open(out.path);
  for (const auto type : kStreamedTypes) {
    SCOPED_TRACE(std::string(convert::mailFileExtension(type)));
    // The same walk over the same tree: the first message is the damaged one.
    const auto records = messagesWithAttachments(*opened);
    ASSERT_FALSE(records.empty());
    const auto& record = records[0];
    const auto saved = convert::saveMailAsFile(record, type, dir, {});
    EXPECT_TRUE(record.damage.has(store::DamageKind::AttachmentDataMissing));
    EXPECT_EQ(record.damage.lostAttachments.size(), 1u);

    const auto again = messagesWithAttachments(*opened);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(sameBoundaries(fileBytes(saved.path)), sameBoundaries(readWhole(again[0], type)));
    EXPECT_LT(fs::file_size(saved.path), record.attachments[0].data->size());
  }
}

// A source handed to the MSG writer goes to the file as it is read: by the
// time the source has given half of its bytes, the file on disk already holds
// most of them.
TEST(StreamedSources, MsgPutsASourceInTheFileWhileItIsRead) {
  TempDir out("qm-streamed-source");
  const fs::path path = out.path / "a.msg";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  constexpr std::size_t kSize = 2 << 20;
  auto source = std::make_shared<PatternSource>(kSize, 8192);
  std::uint64_t onDiskAtHalf = 0;
  source->beforeHalf = [&] {
    struct stat st {};
    ::fstat(fd.get(), &st);
    onDiskAtHalf = static_cast<std::uint64_t>(st.st_size);
  };
  const auto message = messageWith(source);
  mailstore::writeMsgToFile(message, fd.get());
  EXPECT_GE(onDiskAtHalf, kSize / 2 - 65536);
  EXPECT_EQ(fileBytes(path), mailstore::writeMsg(held(message)));
}

// The EML writer encodes a source as GMime encodes the held bytes, for sizes
// around the 57 bytes of one base64 line and pieces that cut across lines;
// the sink gets the attachment in pieces, never whole.
TEST(StreamedSources, EmlEncodesASourceAsTheHeldBytes) {
  struct Case {
    std::size_t size, piece;
  };
  for (const Case c : {Case{1, 1}, Case{56, 5}, Case{57, 57}, Case{58, 7}, Case{114, 100}, Case{3 * 8192 + 5, 8192},
                       Case{600000, 1000}}) {
    SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(c.piece));
    const auto message = messageWith(std::make_shared<PatternSource>(c.size, c.piece));
    Bytes streamed;
    std::size_t largest = 0;
    mailstore::writeEml(message, {}, [&](ByteView piece) {
      largest = std::max(largest, piece.size());
      streamed.insert(streamed.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(sameBoundaries(streamed), sameBoundaries(mailstore::writeEml(held(message))));
    if (c.size > 200000) EXPECT_LT(largest, c.size);
  }
}

// A message rendered once hands over the same bytes each time, boundaries
// included, and announces their number beforehand: from the size of a source
// that knows it exactly, by reading through one whose size is only a guide.
TEST(StreamedSources, EmlStreamAnnouncesTheSizeOfTheBytesItHandsOver) {
  for (const bool exact : {true, false})
    for (const std::size_t size : {0, 1, 56, 57, 58, 114, 115, 600000}) {
      SCOPED_TRACE(std::to_string(size) + (exact ? " exact" : " guessed"));
      auto source = std::make_shared<PatternSource>(size, 1000);
      source->exact = exact;
      const auto message = messageWith(source);
      const mailstore::EmlStream stream(message);
      Bytes first, second;
      stream.write([&](ByteView piece) { first.insert(first.end(), piece.begin(), piece.end()); });
      stream.write([&](ByteView piece) { second.insert(second.end(), piece.begin(), piece.end()); });
      EXPECT_EQ(stream.size(), first.size());
      EXPECT_EQ(first, second);
      EXPECT_EQ(sameBoundaries(first), sameBoundaries(mailstore::writeEml(held(message))));
    }
}

}  // namespace
}  // namespace qm::test
