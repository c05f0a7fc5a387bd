// Attachment blocks that the target would store exactly as the source does
// (same encoding, one that does not depend on the block id, and blocks of
// the same size: the same layout, or a value of one block) are copied as
// stored, not decoded and encoded again; a cyclic source's are encoded anew.  Either way both independent readers find
// every attachment of the copy with the source's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "convert/conversion_engine.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "mailstore/pst/ndb_writer.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/disk/ids.h"
#include "support/fixtures.h"
#include "support/real_store.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string fileSha256(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return sha256(bytes);
}

struct Case {
  const char* name;
  const char* encoding;  // of the source
  bool append;           // into an existing store of the same encoding (a new one is always permute)
  bool copies;
  const char* layout = "unicode";  // of the source
  bool ansi = false;               // a new ANSI store
  int attachmentKb = 40;
};

class BlockCopy : public ::testing::TestWithParam<Case> {};

TEST_P(BlockCopy, AttachmentsArriveWithTheSourcesBytes) {
  const Case& c = GetParam();
  TempDir dir("qm-block-copy");
  const fs::path source = dir.path / "source.pst";
  const fs::path out = dir.path / "out.pst";
  ASSERT_EQ(
      run(quoted(qmtoolPath()) + " make-store " + quoted(source) + " --layout " + c.layout + " --encoding " +
          c.encoding + " --folders 2 --items 12 --attachment-kb " + std::to_string(c.attachmentKb) + " --seed 21"),
      0);
  if (c.append)
    ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(out) + " --layout unicode --encoding " + c.encoding +
                  " --folders 2 --items 0 --seed 22"),
              0);

  const auto opened = openRealStore(source, Builder::BTree);
  ASSERT_TRUE(opened);
  std::vector<std::string> expected;
  for (const auto& node : opened->index->nodeTree().nodes) {
    if (!node.firstVersion || store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage) continue;
    const auto record = opened->messages->read(node);
    if (!record) continue;
    for (std::size_t i = 0; i < record->attachments.size(); ++i)
      if (!record->attachments[i].embedded) expected.push_back(sha256(*store::readAttachmentData(*record, i)));
  }
  ASSERT_GE(expected.size(), 4u);
  std::sort(expected.begin(), expected.end());

  convert::StoreItemSource items(*opened->messages);
  convert::SaveRequest options;
  options.target = convert::SaveTarget::Pst;
  options.destination = out;
  if (c.ansi) options.layout = store::LayoutKind::Ansi;
  qm::CancelToken state;
  RecordingReporter reporter;
  convert::PstItemWriter writer;
  const std::uint64_t before = mailstore::pst::copiedBlockCount();
  convert::SaveSummary summary;
  if (c.append) {
    convert::PstAppendTargetFactory targets;
    summary = convert::ConversionEngine(*opened->index, items, options, state, reporter)
                  .save(targets, convert::pstItemWriters(writer));
  } else {
    convert::PstTargetFactory targets;
    summary = convert::ConversionEngine(*opened->index, items, options, state, reporter)
                  .save(targets, convert::pstItemWriters(writer));
  }
  ASSERT_TRUE(summary.completed()) << summary.error;
  const std::uint64_t copied = mailstore::pst::copiedBlockCount() - before;
  // 40 KB attachments are six blocks each, 6 KB ones one.
  if (c.copies)
    EXPECT_GE(copied, (c.attachmentKb > 8 ? 6 : 1) * expected.size());
  else
    EXPECT_EQ(copied, 0u);

  if (haveTool("pffexport")) {
    ASSERT_EQ(run("pffexport -q -m items -t " + quoted(dir.path / "pff") + " " + quoted(out)), 0);
    std::vector<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(dir.path / "pff.export"))
      if (e.is_regular_file() && e.path().parent_path().filename() == "Attachments" &&
          e.path().parent_path().parent_path().filename().string().starts_with("Message"))
        got.push_back(fileSha256(e.path()));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "pffexport";
  }
  if (haveTool("readpst")) {
    fs::create_directories(dir.path / "readpst");
    ASSERT_EQ(run("readpst -j 0 -S -q -o " + quoted(dir.path / "readpst") + " " + quoted(out)), 0);
    // Each message's attachments sit beside it as "N-name".
    const std::regex attachment(R"(\d+-file\d+\.bin)");
    std::vector<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(dir.path / "readpst"))
      if (e.is_regular_file() && std::regex_match(e.path().filename().string(), attachment))
        got.push_back(fileSha256(e.path()));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "readpst";
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, BlockCopy,
                         ::testing::Values(Case{"permute", "permute", false, true}, Case{"none", "none", true, true},
                                           Case{"cyclic", "cyclic", false, false},
                                           Case{"AnsiIntoUnicode", "permute", false, true, "ansi", false, 6},
                                           Case{"UnicodeIntoAnsi", "permute", false, true, "unicode", true, 6},
                                           Case{"FourKIntoUnicode", "permute", false, true, "unicode-4k", false, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
