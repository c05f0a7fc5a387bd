// Stores whose data claims far more than it holds, made at test time from a
// 4 KB-page store our writer made: each leaf of a large value's data tree is
// turned into a small zlib stream of megabytes of zeros.  qmtool lists, shows
// and converts them in bounded memory, names the item hit and why, and
// writes none of the inflated bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/crc.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/disk/internal_block.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
namespace tags = mailstore::tags;
using store::BlockRef;

enum class Bomb {
  PropertyData,  // a binary property of the mail, read with its properties
  Attachment,    // the data of its attachment
  FalseTotal,    // the attachment's leaves inflate within their bounds, past the XBLOCK's total
};

constexpr std::size_t kLeaves = 450;
constexpr std::size_t kLeafData = 8192 - 24;  // a full 4 KB-layout block
constexpr mailstore::PropTag kPayloadTag{0x6701, mailstore::PropType::Binary};

Bytes noise(std::size_t size) {
  Bytes out(size);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

Bytes zlibZeros(std::size_t size) {
  const Bytes zeros(size, 0);
  uLongf packedSize = compressBound(zeros.size());
  Bytes packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, zeros.data(), zeros.size(), Z_DEFAULT_COMPRESSION), Z_OK);
  packed.resize(packedSize);
  return packed;
}

// A store with the mail "bomb" (its payload fills kLeaves plain blocks:
// noise does not compress) and the mail "intact" beside it in one folder.
// Returns the node id of "bomb".
store::NodeId writeStore(const fs::path& path, Bomb bomb) {
  mailstore::pst::PstStoreOptions options;
  options.ndb.layout = store::LayoutKind::Unicode4k;
  options.ndb.encoding = store::Encoding::None;
  auto pst = mailstore::pst::PstStore::create(path, options);
  const auto inbox = pst->createFolder(pst->ipmSubtree(), "Inbox", "IPF.Note");
  auto mail = [](const std::string& subject) {
    mailstore::MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, subject);
    m.properties.setString(tags::PidTagBody, "the " + subject + " mail");
    return m;
  };
  mailstore::MessageData m = mail("bomb");
  Bytes payload = noise(kLeaves * kLeafData);
  if (bomb == Bomb::PropertyData) {
    m.properties.setBinary(kPayloadTag, std::move(payload));
  } else {
    mailstore::AttachmentData a;
    a.properties.setString(tags::PidTagAttachLongFilename, "payload.bin");
    a.data = std::move(payload);
    m.attachments.push_back(std::move(a));
  }
  const auto id = pst->addMessage(inbox, m);
  mailstore::MessageData intact = mail("intact");
  mailstore::AttachmentData small;
  small.properties.setString(tags::PidTagAttachLongFilename, "small.txt");
  small.data = Bytes(100, 'x');
  intact.attachments.push_back(std::move(small));
  pst->addMessage(inbox, intact);
  pst->close();
  return id.nid;
}

Bytes fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Rewrites the block at `at` to hold `stored` (no longer than its size),
// with its trailer's CRC and inflated size to match.
void restore(Bytes& file, const BlockRef& at, ByteView stored, std::uint32_t inflated) {
  const auto& layout = store::Layout::unicode4k();
  ASSERT_LE(stored.size(), at.size);
  std::uint8_t* p = file.data() + at.offset.value();
  std::fill(p, p + at.size, 0);
  std::copy(stored.begin(), stored.end(), p);
  std::uint8_t* t = p + layout.blockSpan(at.size) - layout.blockTrailer;
  storeLe32(t + 4, computeCrc(ByteView(p, at.size)));
  storeLe32(t + 18, inflated);
}

// Makes the bomb in the store at `path`: the large value of mail `nid` is a
// data tree (XBLOCK) whose leaves are rewritten in place.
void plant(const fs::path& path, store::NodeId nid, Bomb bomb) {
  BlockRef tree{};
  std::optional<store::disk::DataTreeBlock> x;
  std::vector<BlockRef> leaves;
  {
    store::StoreOpenError error{};
    auto opened = store::openStore(path, {store::IndexBuilder::BTree}, error);
    ASSERT_TRUE(opened);
    const store::NodeRecord* node = opened->index->nodeTree().find(nid);
    ASSERT_TRUE(node && node->subnodes);
    for (const auto& sub : opened->nodes->readSubnodeTree(*node->subnodes))
      if (store::disk::isInternal(sub.data.id)) tree = sub.data;
    ASSERT_NE(tree.id.value(), 0u);
    x = store::disk::decodeDataTreeBlock(opened->file->read(tree.offset.value(), tree.size),
                                         store::Layout::unicode4k());
    ASSERT_TRUE(x && x->cLevel == 1);
    ASSERT_EQ(x->rgbid.size(), kLeaves);
    for (const auto bid : x->rgbid) leaves.push_back(*opened->index->findBlock(bid));
  }
  Bytes file = fileBytes(path);
  // 8 MB of zeros fits one block as a stream; the trailer claims it all.
  // Within bounds: 60,000 bytes a leaf, 100,000 for the tree.
  const std::size_t inflated = bomb == Bomb::FalseTotal ? 60000 : 8u << 20;
  const Bytes stream = zlibZeros(inflated);
  for (const auto& leaf : leaves) restore(file, leaf, stream, static_cast<std::uint32_t>(inflated));
  if (bomb == Bomb::FalseTotal) {
    x->lcbTotal = 100000;
    restore(file, tree, store::disk::encodeDataTreeBlock(*x, store::Layout::unicode4k()), tree.size);
  }
  writeFile(path, file);
}

struct ToolRun {
  std::string out, err;
  int status = -1;
  long maxRssKb = 0;  // the child's peak resident size
};

std::string slurp(const fs::path& p) {
  const Bytes b = fileBytes(p);
  return {b.begin(), b.end()};
}

ToolRun runQmtool(const std::vector<std::string>& args, const TempDir& dir) {
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string tool = qmtoolPath().string();
  std::vector<std::string> words{tool};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string locale = "LC_ALL=C.UTF-8";
  std::vector<char*> envp{locale.data(), nullptr};
  const std::string outPath = out.string(), errPath = err.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    ::execve(tool.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ToolRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.maxRssKb = usage.ru_maxrss;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// Peak memory of the child.  Under AddressSanitizer the child's memory is
// mostly the sanitizer's own (shadow and a quarantine of freed blocks), so
// the bound is checked in builds without it only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kRssBoundKb = 0;
#else
constexpr long kRssBoundKb = 256 * 1024;
#endif
void expectBoundedMemory(long maxRssKb) {
  if (kRssBoundKb > 0) EXPECT_LT(maxRssKb, kRssBoundKb);
}

struct Case {
  Bomb bomb;
  const char* name;
};

class InflationBomb : public ::testing::TestWithParam<Case> {};

TEST_P(InflationBomb, BoundedInMemoryNamedAndKeptOutOfTheOutput) {
  const TempDir dir("qm-bomb");
  const fs::path source = dir / "bomb.ost";
  const store::NodeId nid = writeStore(source, GetParam().bomb);
  plant(source, nid, GetParam().bomb);
  const auto sourceSize = fs::file_size(source);
  char hexNid[16];
  std::snprintf(hexNid, sizeof hexNid, "0x%llx", static_cast<unsigned long long>(nid.value()));

  // The listing names both mails.
  const ToolRun list = runQmtool({"list", source.string()}, dir);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  expectBoundedMemory(list.maxRssKb);
  EXPECT_NE(list.out.find("\"bomb\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"intact\""), std::string::npos) << list.out;

  // The mail shows without the value that does not read.
  const ToolRun show = runQmtool({"show", source.string(), hexNid, "--json"}, dir);
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.err, "");
  expectBoundedMemory(show.maxRssKb);
  EXPECT_NE(show.out.find("bomb"), std::string::npos) << show.out;
  // No attachment is shown; one that does not read is named as lost.
  EXPECT_NE(show.out.find("\"attachments\":[]"), std::string::npos) << show.out;
  if (GetParam().bomb == Bomb::PropertyData)
    EXPECT_EQ(show.out.find("payload.bin"), std::string::npos) << show.out;
  else
    EXPECT_NE(show.out.find("\"lostAttachments\":[\"payload.bin\"]"), std::string::npos) << show.out;

  // The save names the mail and what it lost; the other mail is saved
  // whole, and the new store holds nothing of the inflated data.
  const fs::path target = dir / "out.pst";
  const ToolRun saved = runQmtool({"convert", source.string(), target.string(), "--verbose"}, dir);
  EXPECT_EQ(saved.err, "");
  expectBoundedMemory(saved.maxRssKb);
  EXPECT_NE(saved.out.find(std::string("Recovered in part: item ") + hexNid + " \"bomb\": "), std::string::npos)
      << saved.out;
  EXPECT_NE(saved.out.find("data past its size limit"), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find("\nitems recovered in part: 1\n"), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find("result: saved with losses"), std::string::npos) << saved.out;
  ASSERT_TRUE(fs::exists(target));
  EXPECT_LT(fs::file_size(target), sourceSize / 4);

  // The saved store reads back: "intact" with its attachment, "bomb" without the value.
  const ToolRun back = runQmtool({"list", target.string()}, dir);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.out.find("\"intact\""), std::string::npos) << back.out;
  EXPECT_NE(back.out.find("\"bomb\""), std::string::npos) << back.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, InflationBomb,
                         ::testing::Values(Case{Bomb::PropertyData, "PropertyData"},
                                           Case{Bomb::Attachment, "Attachment"}, Case{Bomb::FalseTotal, "FalseTotal"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
