// A save that copies attachment blocks as stored writes the very file the
// save that decodes and encodes every block writes: for each layout and
// encoding of the source, into a new Unicode or ANSI store and into an
// existing store, and for a source whose attachment blocks are damaged,
// where the copy gives up part way and the damage is met and counted as it
// always was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_time.h"
#include "convert/conversion_engine.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/codec.h"
#include "store/ndb/disk/ids.h"
#include "support/fixtures.h"
#include "support/real_store.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
namespace pst = mailstore::pst;

constexpr FileTime kNow{133000000000000000ull};

// PST targets as the save makes them, with a fixed record key and time, so
// that two saves of one source give the same bytes.
class FixedTargets final : public convert::TargetFactory {
 public:
  explicit FixedTargets(bool append) : m_append(append) {}
  std::unique_ptr<convert::TargetStore> create(const fs::path& path, const convert::SaveRequest& options) override {
    if (m_append) {
      pst::PstStoreOpenOptions open;
      open.now = kNow;
      auto target = std::make_unique<convert::PstTarget>(pst::PstStore::open(path, open));
      target->reuseExistingFolders();
      return target;
    }
    if (fs::exists(path)) return nullptr;
    pst::PstStoreOptions store;
    store.ndb.layout = options.layout;
    store.ndb.encoding = store::Encoding::Permute;
    store.displayName = "Quillmark";
    store.providerUid.emplace();
    for (std::size_t i = 0; i < store.providerUid->bytes.size(); ++i)
      store.providerUid->bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    store.now = kNow;
    store.ndb.unique = 0x5EED;
    return std::make_unique<convert::PstTarget>(pst::PstStore::create(path, store));
  }

 private:
  bool m_append;
};

struct Saved {
  convert::SaveSummary summary;
  std::vector<std::string> log;
  Bytes file;
  std::uint64_t copied = 0;  // blocks written as copies
};

// Saves `source` into `out` (a new store, or a copy of `appendTo`), copying
// stored blocks or not.
Saved save(const fs::path& source, const fs::path& out, bool copy, store::LayoutKind layout,
           const fs::path& appendTo = {}) {
  Saved saved;
  const auto opened = openRealStore(source, Builder::BTree);
  EXPECT_TRUE(opened);
  if (!opened) return saved;
  if (!appendTo.empty()) fs::copy_file(appendTo, out);
  convert::StoreItemSource items(*opened->messages);
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.layout = layout;
  options.destination = out;
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::PstItemWriter writer;
  FixedTargets targets(!appendTo.empty());
  pst::setBlockCopy(copy);
  const std::uint64_t before = pst::copiedBlockCount();
  saved.summary = convert::ConversionEngine(*opened->index, items, options, state, reporter)
                      .save(targets, convert::pstItemWriters(writer));
  saved.copied = pst::copiedBlockCount() - before;
  pst::setBlockCopy(true);
  // The log as it would be for a file of one name.
  for (std::string row : reporter.log) {
    if (const auto at = row.find(out.string()); at != std::string::npos) row.replace(at, out.string().size(), "OUT");
    saved.log.push_back(row);
  }
  saved.file = readWholeFile(out);
  return saved;
}

void expectSameSave(const Saved& copied, const Saved& decoded) {
  ASSERT_TRUE(copied.summary.completed()) << copied.summary.error;
  ASSERT_TRUE(decoded.summary.completed()) << decoded.summary.error;
  EXPECT_EQ(decoded.copied, 0u);
  EXPECT_EQ(copied.summary.written, decoded.summary.written);
  EXPECT_EQ(copied.summary.failed, decoded.summary.failed);
  EXPECT_EQ(copied.summary.recoveredInPart, decoded.summary.recoveredInPart);
  EXPECT_EQ(copied.log, decoded.log);
  ASSERT_EQ(copied.file.size(), decoded.file.size());
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < copied.file.size(); ++i)
    if (copied.file[i] != decoded.file[i]) differing.push_back(i);
  EXPECT_TRUE(differing.empty()) << differing.size() << " bytes differ, the first at " << differing.front()
                                 << ", the last at " << differing.back();
}

fs::path makeStore(const fs::path& path, const std::string& layout, const std::string& encoding, int items,
                   int attachmentKb, int seed) {
  EXPECT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(path) + " --layout " + layout + " --encoding " +
                encoding + " --folders 2 --items " + std::to_string(items) + " --attachment-kb " +
                std::to_string(attachmentKb) + " --seed " + std::to_string(seed)),
            0);
  return path;
}

enum class Into { Unicode, Ansi, Existing };

struct Case {
  const char* name;
  const char* layout;    // of the source
  const char* encoding;  // of the source (and of an existing target)
  Into into;
  int attachmentKb;
  bool copies;
};

class BlockCopySameBytes : public ::testing::TestWithParam<Case> {};

TEST_P(BlockCopySameBytes, CopiedAndDecodedSavesAreTheSameFile) {
  const Case& c = GetParam();
  TempDir dir("qm-block-copy-same");
  const fs::path source = makeStore(dir.path / "source.pst", c.layout, c.encoding, 10, c.attachmentKb, 5);
  fs::path existing;
  if (c.into == Into::Existing) existing = makeStore(dir.path / "existing.pst", "unicode", c.encoding, 2, 0, 6);
  const auto layout = c.into == Into::Ansi ? store::LayoutKind::Ansi : store::LayoutKind::Unicode;
  const Saved copied = save(source, dir.path / "copied.pst", true, layout, existing);
  const Saved decoded = save(source, dir.path / "decoded.pst", false, layout, existing);
  expectSameSave(copied, decoded);
  EXPECT_GT(copied.summary.written, 0u);
  if (c.copies)
    EXPECT_GT(copied.copied, 0u);
  else
    EXPECT_EQ(copied.copied, 0u);
}

// Made stores give every second mail one attachment of the size asked and
// embedded ones of a quarter of it.  ANSI blocks hold 8180 bytes, Unicode
// ones 8176 and the 4 KB layout's 8168: across layouts only a value of one
// block is stored alike, and a 6 KB attachment is one.
INSTANTIATE_TEST_SUITE_P(Sources, BlockCopySameBytes,
                         ::testing::Values(Case{"UnicodePermute", "unicode", "permute", Into::Unicode, 40, true},
                                           Case{"UnicodeNoneIntoExisting", "unicode", "none", Into::Existing, 40, true},
                                           Case{"UnicodeNoneIntoNew", "unicode", "none", Into::Unicode, 40, false},
                                           Case{"UnicodeCyclic", "unicode", "cyclic", Into::Unicode, 40, false},
                                           Case{"UnicodeIntoAnsiOneBlock", "unicode", "permute", Into::Ansi, 6, true},
                                           Case{"UnicodeIntoAnsiLong", "unicode", "permute", Into::Ansi, 40, false},
                                           Case{"AnsiPermuteIntoAnsi", "ansi", "permute", Into::Ansi, 40, true},
                                           Case{"AnsiIntoUnicodeOneBlock", "ansi", "permute", Into::Unicode, 6, true},
                                           Case{"AnsiIntoUnicodeLong", "ansi", "permute", Into::Unicode, 40, false},
                                           Case{"FourKPermuteOneBlock", "unicode-4k", "permute", Into::Unicode, 6,
                                                true},
                                           Case{"FourKNoneIntoExisting", "unicode-4k", "none", Into::Existing, 6, true},
                                           Case{"FourKLong", "unicode-4k", "permute", Into::Unicode, 40, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the first stored form of `plain` lies in `file`: its bytes encoded
// as a store of `encoding` keeps them (block ids do not matter to none and
// permute).
std::size_t findStored(const Bytes& file, Bytes plain, store::Encoding encoding) {
  store::encodeBlock(plain, encoding, 0);
  const auto at = std::search(file.begin(), file.end(), plain.begin(), plain.end());
  return at == file.end() ? 0 : static_cast<std::size_t>(at - file.begin());
}

enum class Damage { FirstBlock, ThirdBlock, DataTree };

class BlockCopyDamaged : public ::testing::TestWithParam<Damage> {};

// A block whose CRC does not check out is not copied: the save is the one
// that decodes everything, with the damage counted the same.
TEST_P(BlockCopyDamaged, DamagedAttachmentIsSavedAsWithoutCopying) {
  TempDir dir("qm-block-copy-damaged");
  const fs::path source = makeStore(dir.path / "source.pst", "unicode", "permute", 6, 40, 9);
  Bytes file = readWholeFile(source);
  std::size_t at = 0;
  {
    const auto opened = openRealStore(source, Builder::BTree);
    ASSERT_TRUE(opened);
    std::optional<Bytes> data;
    for (const auto& node : opened->index->nodeTree().nodes) {
      if (data || store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage) continue;
      const auto record = opened->messages->read(node);
      for (std::size_t i = 0; record && !data && i < record->attachments.size(); ++i)
        if (!record->attachments[i].embedded) data = store::readAttachmentData(*record, i);
    }
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 40u * 1024);
    constexpr std::size_t kBlock = 8176;
    switch (GetParam()) {
      case Damage::FirstBlock:
        at = findStored(file, Bytes(data->begin(), data->begin() + 64), store::Encoding::Permute) + 100;
        break;
      case Damage::ThirdBlock:
        at = findStored(file, Bytes(data->begin() + 2 * kBlock, data->begin() + 2 * kBlock + 64),
                        store::Encoding::Permute) +
             100;
        break;
      case Damage::DataTree: {
        // The XBLOCK of a 40 KB value: level 1, six blocks, 40960 bytes.
        const Bytes head{0x01, 0x01, 0x06, 0x00, 0x00, 0xA0, 0x00, 0x00};
        const auto x = std::search(file.begin(), file.end(), head.begin(), head.end());
        ASSERT_NE(x, file.end());
        at = static_cast<std::size_t>(x - file.begin()) + 8;  // the first block id
        break;
      }
    }
  }
  ASSERT_GT(at, 100u);
  file[at] ^= 0x5A;
  const fs::path damaged = dir.path / "damaged.pst";
  {
    std::ofstream out(damaged, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  const Saved copied = save(damaged, dir.path / "copied.pst", true, store::LayoutKind::Unicode);
  const Saved decoded = save(damaged, dir.path / "decoded.pst", false, store::LayoutKind::Unicode);
  expectSameSave(copied, decoded);
  // The damage is still met and told.
  EXPECT_TRUE(copied.summary.withLosses()) << "written " << copied.summary.written;
  // The other attachments are still copied.
  EXPECT_GT(copied.copied, 0u);
}

INSTANTIATE_TEST_SUITE_P(Places, BlockCopyDamaged,
                         ::testing::Values(Damage::FirstBlock, Damage::ThirdBlock, Damage::DataTree),
                         [](const auto& info) {
                           switch (info.param) {
                             case Damage::FirstBlock:
                               return std::string("FirstBlock");
                             case Damage::ThirdBlock:
                               return std::string("ThirdBlock");
                             case Damage::DataTree:
                               return std::string("DataTree");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace qm::test
