// Damaged copies of real stores, made at test time: qmtool convert names
// every item it lost in part or whole, counts them, ends "saved with
// losses", prints nothing on stderr, and what it wrote still opens in an
// independent reader.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "base/bytes.h"
#include "base/crc.h"
#include "store/ltp/heap_reader.h"
#include "store/ltp/named_map.h"
#include "store/messaging/message_reader.h"
#include "support/fixtures.h"
#include "support/real_store.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct ToolOutput {
  std::string out, err;
  int status = -1;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ToolOutput runTool(const std::string& args, const TempDir& dir) {
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string command = quoted(qmtoolPath()) + " " + args + " >" + quoted(out) + " 2>" + quoted(err);
  const int status = std::system(command.c_str());
  return {slurp(out), slurp(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::uint64_t count(const std::string& out, const std::string& label) {
  const auto at = out.find("\n" + label + ": ");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(out.substr(at + label.size() + 3));
}

std::size_t rows(const std::string& out, const std::string& prefix) {
  std::size_t n = 0;
  for (std::size_t at = out.find("\nlog " + prefix); at != std::string::npos; at = out.find("\nlog " + prefix, at + 1))
    ++n;
  return n;
}

std::string hex(std::uint64_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
  return buf;
}

std::size_t find(ByteView hay, ByteView needle) {
  const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

Bytes utf16(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// Where to damage one mail of a store: its property block, the block its
// body text lies in, the block of one attachment's data.
struct Target {
  std::uint64_t nid = 0;
  store::BlockRef data, body, attachment;
  std::size_t bodyAt = 0;  // the body's offset inside `body`
  std::string attachmentName;
};

// The first mail with a body and an attachment whose data fits one block.
std::optional<Target> locate(const fs::path& path) {
  auto s = RealStore::open(path, Builder::BTree);
  if (!s) return std::nullopt;
  for (const auto& node : s->index->nodeTree().nodes) {
    if (node.nid.type() != store::disk::NidType::NormalMessage || !node.data || !node.subnodes) continue;
    const auto record = s->messages->read(node);
    if (!record || !record->envelope || !record->envelope->body || record->envelope->body->size() < 16) continue;
    const std::string& text = *record->envelope->body;
    Target t;
    t.nid = node.nid.value();
    t.data = *node.data;
    // Candidate blocks: the property block, every single-block subnode, and
    // the first leaf of each subnode held in a data tree (XBLOCK).
    std::vector<store::BlockRef> blocks{*node.data};
    for (const auto& sub : s->nodes->readSubnodeTree(*node.subnodes)) {
      if ((sub.data.id.value() & 0x2) == 0) {
        blocks.push_back(sub.data);
        continue;
      }
      const Bytes tree = s->file->read(sub.data.offset.value(), sub.data.size);
      if (tree.size() >= 16 && tree[0] == 0x01 && tree[1] == 1)
        if (const auto leaf = s->index->findBlock(store::BlockId{loadLe64(tree.data() + 8)})) blocks.push_back(*leaf);
    }
    const Bytes body8(text.begin(), text.begin() + 16), body16 = utf16(text.substr(0, 16));
    for (const auto& b : blocks) {
      const Bytes bytes = s->nodes->readData(b).bytes;
      for (const Bytes* needle : {&body16, &body8})
        if (t.body.id.value() == 0)
          if (const auto at = find(bytes, *needle); at != std::string::npos) {
            t.body = b;
            t.bodyAt = at;
          }
      for (const auto& a : record->attachments) {
        if (t.attachment.id || !a.data || a.data->size() < 64 || !a.longFilename) continue;
        const Bytes data = a.data->read().value_or(Bytes{});
        const std::size_t n = std::min(bytes.size(), data.size());
        if (n >= 64 && std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), data.begin())) {
          t.attachment = b;
          t.attachmentName = *a.longFilename;
        }
      }
    }
    if (t.body.id && t.attachment.id) return t;
  }
  return std::nullopt;
}

enum class Damage { CutHalf, ZeroDataRun, FlipBody, ZeroAttachment };

struct Case {
  const char* file;
  Damage damage;
  const char* name;
  // The B-tree walk reads the block the B-tree names, damaged or not; the
  // default sweep may find an older version of the node elsewhere.
  bool btree = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DamagedStore : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedStore, ConvertCountsAndNamesWhatWasLost) {
  const Case& c = GetParam();
  QM_REQUIRE_FIXTURE(source, c.file);
  const auto target = locate(source);
  ASSERT_TRUE(target) << "no mail with a body and an attachment in " << c.file;
  TempDir dir("qm-damage");
  Bytes bytes = readWholeFile(source);
  // The whole span of a block: data, padding and trailer.
  const auto span = [&](const store::BlockRef& b) {
    const std::size_t align = 64, trailer = 16;  // Unicode stores
    return (b.size + trailer + align - 1) / align * align;
  };
  std::string expectRow;
  switch (c.damage) {
    case Damage::CutHalf:
      bytes.resize(bytes.size() / 2);
      break;
    case Damage::ZeroDataRun:
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(target->data.offset.value()),
                  std::min<std::size_t>(4096, bytes.size() - target->data.offset.value()), 0);
      expectRow = "Unreadable item " + hex(target->nid) + ": ";
      break;
    case Damage::FlipBody:
      for (std::size_t i = 0; i < 16; ++i) bytes[target->body.offset.value() + target->bodyAt + 2 * i] ^= 0x5A;
      expectRow = "Recovered in part: item " + hex(target->nid) + " ";
      break;
    case Damage::ZeroAttachment:
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(target->attachment.offset.value()),
                  span(target->attachment), 0);
      expectRow = "Recovered in part: item " + hex(target->nid) + " ";
      break;
  }
  const fs::path intactCopy = dir / "intact.pst", damaged = dir / "damaged.pst";
  {
    std::ofstream(intactCopy, std::ios::binary)
        .write(reinterpret_cast<const char*>(readWholeFile(source).data()),
               static_cast<std::streamsize>(fs::file_size(source)));
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const std::string mode = c.btree ? " --btree --verbose" : " --verbose";
  const ToolOutput intact = runTool("convert " + quoted(intactCopy) + " " + quoted(dir / "intact-out.pst") + mode, dir);
  ASSERT_EQ(intact.status, 0) << intact.out << intact.err;
  EXPECT_NE(intact.out.find("\nitems recovered in part: 0\nfolders damaged: 0\nresult: saved\n"), std::string::npos)
      << intact.out;

  const ToolOutput damagedRun = runTool("convert " + quoted(damaged) + " " + quoted(dir / "out.pst") + mode, dir);
  EXPECT_EQ(damagedRun.status, 0) << damagedRun.out;
  EXPECT_EQ(damagedRun.err, "");
  EXPECT_NE(damagedRun.out.find("\nresult: saved with losses\n"), std::string::npos) << damagedRun.out;
  const std::uint64_t failed = count(damagedRun.out, "items failed");
  const std::uint64_t partial = count(damagedRun.out, "items recovered in part");
  const std::uint64_t written = count(damagedRun.out, "items written");
  EXPECT_GE(failed + partial, 1u) << damagedRun.out;
  // One row per item lost in part or whole; items whose node is gone too are
  // counted per folder.
  std::uint64_t vanished = 0;
  static const std::regex kMissing("\nlog Missing items in folder [^\n]*: ([0-9]+) its item count");
  for (std::sregex_iterator it(damagedRun.out.begin(), damagedRun.out.end(), kMissing), end; it != end; ++it)
    vanished += std::stoull((*it)[1].str());
  EXPECT_EQ(rows(damagedRun.out, "Unreadable item ") + vanished, failed) << damagedRun.out;
  EXPECT_EQ(rows(damagedRun.out, "Recovered in part: item "), partial) << damagedRun.out;
  if (c.damage != Damage::CutHalf) {
    // The damaged item is named, unless its node entry went with the run.
    if (c.damage != Damage::ZeroDataRun || vanished == 0)
      EXPECT_NE(damagedRun.out.find("\nlog " + expectRow), std::string::npos) << damagedRun.out;
    // Every item the intact copy saved is saved or counted as failed.
    EXPECT_EQ(written + failed, count(intact.out, "items written")) << damagedRun.out;
  }
  if (c.damage == Damage::FlipBody) {
    EXPECT_EQ(failed, 0u);
    EXPECT_NE(damagedRun.out.find(hex(target->nid) + " "), std::string::npos);
    EXPECT_NE(damagedRun.out.find("block CRC mismatch"), std::string::npos) << damagedRun.out;
  }
  if (c.damage == Damage::ZeroAttachment) {
    EXPECT_EQ(failed, 0u);
    EXPECT_NE(damagedRun.out.find("attachment data missing (" + target->attachmentName + ")"), std::string::npos)
        << damagedRun.out;
  }
  if (haveTool("pffexport"))
    EXPECT_EQ(run("pffexport -q -t " + quoted(dir / "pff") + " " + quoted(dir / "out.pst")), 0);
  if (haveTool("readpst")) {
    fs::create_directories(dir / "readpst");
    EXPECT_EQ(run("readpst -j 0 -o " + quoted(dir / "readpst") + " " + quoted(dir / "out.pst")), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealCopies, DamagedStore,
    ::testing::Values(
        Case{"pst-unicode/pst2john__2003_no-encryption_quickquick.pst", Damage::CutHalf, "QuickquickCutHalf"},
        Case{"pst-unicode/pst2john__2003_no-encryption_quickquick.pst", Damage::ZeroDataRun, "QuickquickZeroed4k",
             true},
        Case{"pst-unicode/pst2john__2003_no-encryption_quickquick.pst", Damage::FlipBody, "QuickquickFlippedBody"},
        Case{"pst-unicode/pst2john__2003_no-encryption_quickquick.pst", Damage::ZeroAttachment,
             "QuickquickZeroedAttachment"},
        Case{"pst-unicode/pstsdk__sample1.pst", Damage::ZeroDataRun, "Sample1Zeroed4k", true},
        Case{"pst-unicode/pstsdk__sample1.pst", Damage::FlipBody, "Sample1FlippedBody"},
        Case{"pst-unicode/pstsdk__sample1.pst", Damage::ZeroAttachment, "Sample1ZeroedAttachment"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Damage made at test time in a store our writer makes (mails with
// recipients and attachments, appointments, contacts ...): each kind of loss
// is counted where it happens (item, folder, store), named in one log row,
// and the result says "saved with losses".
enum class Made { SubnodesZeroed, SubnodesPastEof, MapGone, InboxRecord, InboxContents, CutHalf, CutBeforeNodePages };

struct MadeCase {
  Made damage;
  const char* name;
  bool btree;
  const char* row;      // the log row that names the loss starts so
  const char* counted;  // the count line that holds it: "items recovered in part", "folders damaged", "store loss"
};
void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }

class DamagedMadeStore : public ::testing::TestWithParam<MadeCase> {};

// The offset of the 512-byte page whose trailer follows `at`, with its CRC
// made to match again after an edit ([MS-PST] 2.2.2.7.1 PAGETRAILER).
void resealPage(Bytes& bytes, std::size_t at) {
  const std::size_t page = at & ~std::size_t{511};
  storeLe32(bytes.data() + page + 496 + 4, computeCrc(ByteView(bytes).subspan(page, 496)));
}

TEST_P(DamagedMadeStore, CountsNamesAndResultSayWhatWasLost) {
  const MadeCase& c = GetParam();
  TempDir dir("qm-damage-made");
  const fs::path source = dir / "made.pst";
  ASSERT_EQ(
      run(quoted(qmtoolPath()) + " make-store " + quoted(source) + " --layout unicode --encoding none --items 40"), 0);
  Bytes bytes = readWholeFile(source);
  const auto span = [](const store::BlockRef& b) { return (b.size + 16 + 63) / 64 * 64; };
  const auto zero = [&](const store::BlockRef& b) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b.offset.value()), span(b), 0);
  };
  std::string row = c.row;
  {
    auto s = RealStore::open(source, Builder::BTree);
    ASSERT_TRUE(s);
    const auto& tree = s->index->nodeTree();
    const store::NodeRecord* mail = nullptr;
    for (const auto& node : tree.nodes)
      if (node.nid.type() == store::disk::NidType::NormalMessage && node.subnodes)
        if (const auto r = s->messages->read(node); r && !r->recipients.empty() && !r->attachments.empty()) {
          mail = &node;
          break;
        }
    ASSERT_NE(mail, nullptr);
    switch (c.damage) {
      case Made::SubnodesZeroed:
        zero(*mail->subnodes);
        row += hex(mail->nid.value());
        break;
      case Made::SubnodesPastEof: {
        // The block B-tree's entry of the subnode block (BREF: id, offset)
        // moved past the end of the file.
        Bytes bref;
        appendLe64(bref, mail->subnodes->id.value());
        appendLe64(bref, mail->subnodes->offset.value());
        const std::size_t at = find(bytes, bref);
        ASSERT_NE(at, std::string::npos);
        storeLe64(bytes.data() + at + 8, bytes.size() + 0x10000);
        resealPage(bytes, at);
        row += hex(mail->nid.value());
        break;
      }
      case Made::MapGone:
        zero(*tree.find(store::kNameToIdMapNid)->data);
        break;
      case Made::InboxRecord: {
        const store::NodeRecord* inbox = nullptr;
        for (const auto& node : tree.nodes)
          if (node.nid.type() == store::disk::NidType::NormalFolder)
            if (const auto r = s->messages->read(node); r && r->displayName == "Inbox") inbox = &node;
        ASSERT_NE(inbox, nullptr);
        zero(*inbox->data);
        // The sweep finds no block for the node and drops it; the B-tree
        // walk reads the zeroed block.
        row += hex(inbox->nid.value()) + (c.btree ? ": its record does not read (" : ": its node is missing; its ");
        break;
      }
      case Made::InboxContents: {
        // The Inbox record reads; its contents table (NID_TYPE_CONTENTS_TABLE)
        // does not, or is not found at all.
        const store::NodeRecord* inbox = nullptr;
        for (const auto& node : tree.nodes)
          if (node.nid.type() == store::disk::NidType::NormalFolder)
            if (const auto r = s->messages->read(node); r && r->displayName == "Inbox") inbox = &node;
        ASSERT_NE(inbox, nullptr);
        const store::NodeRecord* table = tree.find(inbox->nid.withType(store::disk::NidType::ContentsTable));
        ASSERT_TRUE(table && table->data);
        zero(*table->data);
        row += hex(inbox->nid.value()) + " \"Inbox\": its contents table " + (c.btree ? "does not read" : "is missing");
        break;
      }
      case Made::CutHalf:
        bytes.resize(bytes.size() / 2);
        break;
      case Made::CutBeforeNodePages: {
        // The first node B-tree page (ptype 0x81 twice in its trailer).
        std::size_t first = bytes.size();
        for (std::size_t page = 0x4400; page + 512 <= bytes.size(); page += 512)
          if (bytes[page + 496] == 0x81 && bytes[page + 497] == 0x81) {
            first = page;
            break;
          }
        ASSERT_LT(first, bytes.size());
        bytes.resize(first);
        break;
      }
    }
  }
  const fs::path damaged = dir / "damaged.pst";
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const ToolOutput r = runTool(
      "convert " + quoted(damaged) + " " + quoted(dir / "out.pst") + " --verbose" + (c.btree ? " --btree" : ""), dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\nresult: saved with losses\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nlog " + row), std::string::npos) << row << "\n" << r.out;
  const std::string counted = c.counted;
  if (counted == "store loss")
    EXPECT_NE(r.out.find("\nstore loss: " + std::string(c.row)), std::string::npos) << r.out;
  else
    EXPECT_GE(count(r.out, counted), 1u) << r.out;
  // A store-level loss is one row, however many items it touches.
  if (counted == "store loss") EXPECT_EQ(rows(r.out, c.row), 1u) << r.out;
  if (c.damage == Made::CutHalf || c.damage == Made::CutBeforeNodePages) {
    // The probe the window runs before its scan takes the store the scan
    // recovers from, whether or not a node page is left.
    const ToolOutput probed = runTool("probe " + quoted(damaged), dir);
    EXPECT_EQ(probed.status, 0) << probed.out;
    EXPECT_EQ(probed.out, "layout: unicode\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generated, DamagedMadeStore,
    ::testing::Values(
        MadeCase{Made::SubnodesZeroed, "SubnodeBlockMissing", false, "Recovered in part: item ",
                 "items recovered in part"},
        MadeCase{Made::SubnodesPastEof, "SubnodeBlockPastEof", true, "Recovered in part: item ",
                 "items recovered in part"},
        MadeCase{Made::MapGone, "NameToIdMapGone", false, "Name-to-id map (node 0x61) unreadable", "store loss"},
        MadeCase{Made::InboxRecord, "InboxRecordDamaged", false, "Damaged folder ", "folders damaged"},
        MadeCase{Made::InboxRecord, "InboxRecordDamagedBTree", true, "Damaged folder ", "folders damaged"},
        MadeCase{Made::InboxContents, "InboxContentsTableGone", false, "Damaged folder ", "folders damaged"},
        MadeCase{Made::InboxContents, "InboxContentsTableDamagedBTree", true, "Damaged folder ", "folders damaged"},
        MadeCase{Made::CutHalf, "CutAtHalf", false, "File truncated: ", "store loss"},
        MadeCase{Made::CutHalf, "CutAtHalfBTree", true, "File truncated: ", "store loss"},
        MadeCase{Made::CutBeforeNodePages, "CutBeforeTheFirstNodePage", false, "File truncated: ", "store loss"},
        MadeCase{Made::CutBeforeNodePages, "CutBeforeTheFirstNodePageBTree", true, "File truncated: ", "store loss"}),
    [](const ::testing::TestParamInfo<MadeCase>& info) { return std::string(info.param.name); });

// `show` of an item read only in part ends with what was lost and why: one
// mail of a made store without its attachment's data, another without its
// subnode tree.  The same item of the intact store shows no damage.
TEST(DamagedItemShown, ShowNamesThePartsLostAndWhy) {
  TempDir dir("qm-damage-show");
  const fs::path source = dir / "made.pst";
  ASSERT_EQ(
      run(quoted(qmtoolPath()) + " make-store " + quoted(source) + " --layout unicode --encoding none --items 40"), 0);
  const auto target = locate(source);
  ASSERT_TRUE(target);
  std::uint64_t other = 0;
  store::BlockRef otherSubnodes;
  {
    auto s = RealStore::open(source, Builder::BTree);
    ASSERT_TRUE(s);
    for (const auto& node : s->index->nodeTree().nodes)
      if (node.nid.type() == store::disk::NidType::NormalMessage && node.subnodes && node.nid.value() != target->nid)
        if (const auto r = s->messages->read(node); r && !r->recipients.empty()) {
          other = node.nid.value();
          otherSubnodes = *node.subnodes;
          break;
        }
  }
  ASSERT_NE(other, 0u);
  Bytes bytes = readWholeFile(source);
  for (const store::BlockRef& b : {target->attachment, otherSubnodes})
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b.offset.value()), (b.size + 16 + 63) / 64 * 64, 0);
  const fs::path damaged = dir / "damaged.pst";
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const ToolOutput intact = runTool("show " + quoted(source) + " " + hex(target->nid), dir);
  ASSERT_EQ(intact.status, 0) << intact.err;
  EXPECT_EQ(intact.out.find("\ndamage."), std::string::npos) << intact.out;

  const ToolOutput attachment = runTool("show " + quoted(damaged) + " " + hex(target->nid), dir);
  ASSERT_EQ(attachment.status, 0) << attachment.err;
  EXPECT_NE(attachment.out.find("\ndamage.text: "), std::string::npos) << attachment.out;
  EXPECT_NE(attachment.out.find("attachment data missing (" + target->attachmentName + ")\n"), std::string::npos)
      << attachment.out;
  EXPECT_NE(attachment.out.find("\ndamage.lostAttachments.0: " + target->attachmentName + "\n"), std::string::npos)
      << attachment.out;
  static const std::regex kKind("\ndamage\\.kinds\\.[0-9]+: attachment-data-missing\n");
  EXPECT_TRUE(std::regex_search(attachment.out, kKind)) << attachment.out;
  // The damage comes last, after every field of the record.
  EXPECT_TRUE(std::regex_search(attachment.out, std::regex("\ndamage\\.[^\n]*\n$"))) << attachment.out;

  const ToolOutput subnodes = runTool("show " + quoted(damaged) + " " + hex(other) + " --json", dir);
  ASSERT_EQ(subnodes.status, 0) << subnodes.err;
  EXPECT_NE(subnodes.out.find(",\"damage\":{\"text\":\"subnode tree missing (body, RTF, recipients and attachments "
                              "kept there lost)\",\"kinds\":[\"subnodes-missing\"]}}\n"),
            std::string::npos)
      << subnodes.out;
}

// Every attachment part of the EML files has bytes, none is a nameless
// "fileno" stand-in, and none carries the name `lost`.
bool attachmentPartsHoldData(const std::vector<fs::path>& files, const std::string& lost, const TempDir& dir) {
  const fs::path script = dir / "parts.py";
  std::ofstream(script) << "import email, sys\n"
                           "from email import policy\n"
                           "lost = sys.argv[1]\n"
                           "for name in sys.argv[2:]:\n"
                           "    with open(name, 'rb') as f:\n"
                           "        m = email.message_from_binary_file(f, policy=policy.default)\n"
                           "    for part in m.walk():\n"
                           "        if part.is_multipart() or part.get_content_disposition() != 'attachment':\n"
                           "            continue\n"
                           "        fn = part.get_filename() or ''\n"
                           "        if fn.startswith('fileno') or (lost and fn == lost) or \\\n"
                           "                not part.get_payload(decode=True):\n"
                           "            sys.exit(1)\n";
  std::string command = "python3 " + quoted(script) + " " + quoted(fs::path(lost));
  for (const auto& f : files) command += " " + quoted(f);
  return run(command) == 0;
}

std::vector<fs::path> emlFiles(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".eml") out.push_back(e.path());
  return out;
}

// An attachment whose data block is gone (zeroed with its trailer, so the
// sweep cannot find it) is left out of the EML, named in a note and a log
// row; nothing reaches stderr.
TEST(DamagedAttachment, IsLeftOutOfEmlWithARowAndNothingOnStderr) {
  QM_REQUIRE_FIXTURE(source, "pst-unicode/pst2john__2003_no-encryption_quickquick.pst");
  const auto target = locate(source);
  ASSERT_TRUE(target);
  TempDir dir("qm-damage");
  Bytes bytes = readWholeFile(source);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(target->attachment.offset.value()),
              (target->attachment.size + 16 + 63) / 64 * 64, 0);
  const fs::path damaged = dir / "damaged.pst";
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string lostRow = "attachment data missing (" + target->attachmentName + ")";

  fs::create_directories(dir / "one");
  const ToolOutput one =
      runTool("save-item " + quoted(damaged) + " " + hex(target->nid) + " " + quoted(dir / "one") + " --to eml", dir);
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_NE(one.out.find("\nnote recovered in part: "), std::string::npos) << one.out;
  EXPECT_NE(one.out.find(lostRow + "\n"), std::string::npos) << one.out;
  const auto oneFiles = emlFiles(dir / "one");
  ASSERT_EQ(oneFiles.size(), 1u);
  if (haveTool("python3")) EXPECT_TRUE(attachmentPartsHoldData(oneFiles, target->attachmentName, dir));

  fs::create_directories(dir / "all");
  const ToolOutput all = runTool("convert " + quoted(damaged) + " " + quoted(dir / "all") + " --to eml --verbose", dir);
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(all.err, "");
  EXPECT_NE(all.out.find("\nresult: saved with losses\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("Recovered in part: item " + hex(target->nid) + " "), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(lostRow), std::string::npos) << all.out;
  // (other mails may hold an attachment of the same name)
  if (haveTool("python3")) EXPECT_TRUE(attachmentPartsHoldData(emlFiles(dir / "all"), "", dir));
}

}  // namespace
}  // namespace qm::test
